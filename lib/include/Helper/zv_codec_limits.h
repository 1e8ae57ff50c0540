#pragma once
// The settings OpenCV's codec library reads its size limits from while it
// is being loaded, made safe before it can be: libZvFiles does it while it
// is loaded itself (limitDecoders, below). The program, the SDK, the PDF
// and the image library link libZvFiles, so in the program that is before
// its own threads run (setenv is not safe while other threads read the
// environment); in a program that loads one of the libraries with dlopen,
// it is then. The codec library, loaded later on first use
// (Helper/zv_codecs.h), finds them set, unless the program loaded it first.
namespace zvutil {
namespace codecs {

// The variable the codec library reads its pixel limit from.
constexpr const char* kPixelLimitVariable = "OPENCV_IO_MAX_IMAGE_PIXELS";

// Its other settings that it reads, in the same form, while it is loaded.
constexpr const char* kSizeSettings[] = {"OPENCV_IO_MAX_IMAGE_WIDTH", "OPENCV_IO_MAX_IMAGE_HEIGHT",
                                         "OPENCV_IO_MAX_IMAGE_PARAMS", "OPENCV_IMGCODECS_WEBP_MAX_FILE_SIZE"};

// The number the codec library takes from the text of kPixelLimitVariable
// or of one of kSizeSettings: decimal digits, then nothing, "KB", "Kb",
// "kb" (times 1024) or "MB", "Mb", "mb" (times 1024 * 1024, wrapping as the
// library's does). False for a text it cannot take: it raises while being
// loaded.
bool parsePixelLimit(const char* text, unsigned long long& limit);

// Sets kPixelLimitVariable to kMaxPicturePixels (Helper/zv_readfile.h)
// unless it already holds a limit the codec library takes that is not
// larger, and removes each of kSizeSettings that holds a text the library
// cannot take (it then uses its own default). False when the environment
// had to be changed and could not be.
bool limitDecoders();

// What limitDecoders() gave when libZvFiles was loaded.
bool decodersLimitedAtLoad();

}  // namespace codecs
}  // namespace zvutil
