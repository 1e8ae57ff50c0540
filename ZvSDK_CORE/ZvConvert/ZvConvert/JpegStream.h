#pragma once
// A JPEG stream as the document's JPEG reader (libharu) reads it. That
// reader expects each marker right after the one segment before it; the
// decoders pass over what may lie between: fill bytes (any number of FF
// before a marker code), stray bytes up to the next marker, markers without
// data outside a scan (TEM, RSTn and FF 00). Dropping these changes no
// pixel, so the page holds the same JPEG.
#include <cstddef>
#include <vector>

namespace zvconvert {

// The n bytes at data without what the decoders pass over between
// segments, and within a scan one FF before each marker code (FF 00
// stuffing and RSTn alike). From the start-of-image marker to the
// end-of-image marker, segment by segment, by their lengths (a length
// below 2 taken as 2, as the decoders take it); in a scan up to the marker
// that ends it. Whatever cannot be followed (a segment that runs past the
// data, the data ending in fill bytes or stray bytes) is kept as it is, and
// so are data that do not start with FF D8 FF, which the decoders do not
// take for a JPEG. False, and clean left
// empty, when nothing is dropped: the bytes are the stream as they are.
bool cleanJpegStream(const unsigned char* data, size_t n, std::vector<unsigned char>& clean);

}  // namespace zvconvert
