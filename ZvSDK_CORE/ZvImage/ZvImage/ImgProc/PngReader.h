#pragma once
// PNG files decoded as OpenCV's decoder decodes them with IMREAD_UNCHANGED
// (the same libpng, with the same transforms, and the same failures on
// damaged files), but with the picture data inflated once: the picture
// check leaves the bound of what it inflates to to this reader
// (zvimg::PngDataBound::ByReader), which holds it there while it inflates.
#include <cstddef>

#include <opencv2/core.hpp>

namespace zvimg {

// Decodes the n bytes of a PNG file that the picture check measured, with
// PngDataBound::ByReader: grey (8 or 16 bits, fewer bits widened to 8),
// BGR, or BGRA where the file has alpha or a transparency chunk of a
// colour or palette picture; 16-bit samples kept. Empty where OpenCV's
// decoder fails on the file, and where the picture data inflates to more
// than pngInflatedLimit (PictureHeader.h), as the check would refuse it.
// The picture's size is not checked here.
cv::Mat decodePng(const unsigned char* data, size_t n);

}  // namespace zvimg
