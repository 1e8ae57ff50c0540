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

// A 16 x 16 OpenEXR picture whose data window claims width x height; empty
// where the codecs write no OpenEXR.
Bytes exrClaiming(int width, int height);

// An 8-bit grey TIFF of width x height pixels, all black, PackBits
// compressed, whose strips of 100 rows all share one block of data: a few
// kilobytes for any size, and a decoder takes it whole. With
// repeatedWidth > 0 the directory holds a second ImageWidth tag of that
// value after the first (the decoders take the first).
Bytes packedTiff(int width, int height, int repeatedWidth = 0);

// A Radiance RGBE picture of width x height pixels, all black, run-length
// encoded (some 670 bytes a row).
Bytes radianceRle(int width, int height);

// An 8-bit grey DICOM file (explicit VR, little endian) of width x height
// pixels with pixelBytes bytes of pixel data: width * height for a whole
// picture, fewer for one that only claims its size.
Bytes dicomPicture(int width, int height, size_t pixelBytes);

bool writeBytes(const std::string& path, const Bytes& bytes);

}  // namespace zvtest
