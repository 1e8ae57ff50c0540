#pragma once
// A JPEG stream as the document's JPEG reader (libharu) reads it. That
// reader walks the segments up to the frame header, each marker right after
// the segment before it; the decoders pass over what may lie between them:
// fill bytes (any number of FF before a marker code), stray bytes up to the
// next marker, markers without data (TEM, RSTn and FF 00). Dropping these
// before the frame changes no pixel. From the frame header on the stream is
// what a viewer decodes, so it is kept byte for byte.
#include <cstddef>
#include <vector>

namespace zvconvert {

// The n bytes at data with the segments before the frame header made plain:
// from the start-of-image marker, segment by segment by their lengths (a
// length below 2 taken as 2, as the decoders take it), without what the
// decoders pass over between them; from the frame header's marker to the
// end, the bytes as they are. Whatever cannot be followed before the frame
// (a segment that runs past the data, a scan or the end before any frame,
// data that do not start with FF D8 FF, which the decoders do not take for a
// JPEG) leaves the stream as it is. False, and plain left empty, when
// nothing is dropped: the bytes are the stream as they are.
bool plainBeforeFrame(const unsigned char* data, size_t n, std::vector<unsigned char>& plain);

}  // namespace zvconvert
