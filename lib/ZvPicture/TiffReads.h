#pragma once
// What of a TIFF file its readers read, as libtiff itself reads it: no
// plan of our own of where its data lie. The readers of this system all
// read TIFF through libtiff: OpenCV's decoder, Qt's reader (whose count of
// pages reads every directory of the chain whole) and so the PDF job.
#include <cstddef>
#include <cstdint>

namespace zvpic {

class CopySource;

struct TiffReads {
    // libtiff opened the data and was given every byte it asked for.
    bool read = false;
    // libtiff asked for a byte the source could not give (past the budget,
    // a failed read, or not read in a frozen source).
    bool starved = false;
    // A layout whose reads are not followed here (old-style JPEG data):
    // the file is to be read whole.
    bool whole = false;
    // Where the copy ends: the last byte read, or the file's length where
    // libtiff reads the copy otherwise when told it is shorter.
    size_t end = 0;
    // Of a copy read: its first picture is stored in strips, not tiles.
    bool strips = false;
};

// Reads into src what libtiff reads of the TIFF file there: its header,
// every directory of its chain whole, as a count of its pages reads them,
// with the values of their fields, and the data of its first picture's
// strips or tiles where libtiff finds them (its own corrections of missing
// or wrong byte counts included; of uncompressed data what a strip or
// tile holds at least). Before that, entries of fields no reader here uses
// whose values lie outside the entry (an image editor's private data, a
// metadata packet, further directories of their own) are left out of the
// first directory in the copy, so that libtiff, here and in every
// reader, never reads what they point at; a directory that libtiff also
// reads as something else keeps the file's bytes. libtiff is then run
// again over the frozen copy, reading nothing: it must find all it reads
// there, the same pages and the same strips or tiles (starved otherwise:
// the file changed under the reads). src is frozen then: not where
// the file is to be read whole or its first reads were starved.
TiffReads tiffReads(CopySource& src);

}  // namespace zvpic
