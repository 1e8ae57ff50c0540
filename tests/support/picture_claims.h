#pragma once
// Small real picture files whose headers claim another size: what a
// decompression bomb looks like to a reader.
#include <string>
#include <vector>

namespace zvtest {

using Bytes = std::vector<unsigned char>;

// Offset of the length field of the first frame segment of a JPEG stream
// (FF C0..CF bar C4, C8, CC); 0 when there is none.
size_t jpegFrameOffset(const Bytes& jpeg);

// A 16 x 16 JPEG whose frame claims width x height.
Bytes jpegClaiming(int width, int height, bool progressive = false);

// A 16 x 16 colour PNG whose header claims width x height, with a valid
// check sum, so that a decoder believes it.
Bytes pngClaiming(int width, int height);

bool writeBytes(const std::string& path, const Bytes& bytes);

}  // namespace zvtest
