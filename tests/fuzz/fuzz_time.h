#pragma once
// The CPU time a fuzz input costs, against a model of what a plain decode
// of a picture of its pixels and of its input's length costs: a read above
// the model times kMargin, and above a floor, is a finding. The model is,
// per format, a cost a pixel and a cost a byte, each the largest that plain
// decodes of real files took through the same entry (how they were
// measured is told above the tables), so that a usual file comes to at most
// one model.
//
// The floor keeps noise from ever being a finding: a busy machine makes a
// read cost more CPU time (shared caches, other processes' interrupts),
// never ten times more, and a read of a few milliseconds is never timed
// against a model of microseconds. In the libFuzzer hunts it is half a
// second; in the seeded runs of every test build (ZV_FUZZ_SMOKE) 30
// seconds, far above what any of their small inputs costs, so that they
// stay free of timing failures while the oracle still runs.
//
// With ZV_FUZZ_TIME_REPORT set in the environment each read is written to
// standard error as "time <format> <bytes> <pixels> <seconds> <model>":
// run an entry on a folder of files (libFuzzer takes files as arguments
// and runs each once) to calibrate it or to see how far an input is.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace zvfuzz {

// The formats the model tells apart.
enum class Format { None, Jpeg, Png, Gif, Bmp, Tiff, Webp, Pnm, Pam, Pfm, Sun, Jpeg2000, Radiance, Exr, Dicom, Nitf, Dted };

// The format of an input by its leading bytes, the signatures the decoders
// are chosen by (DICOM's and DTED's marks lie past the start); None for
// none of them.
inline Format formatOf(const unsigned char* d, size_t n) {
    auto at = [&](size_t off, const char* mark) {
        const size_t len = std::strlen(mark);
        return n >= off + len && std::memcmp(d + off, mark, len) == 0;
    };
    if (at(128, "DICM")) return Format::Dicom;
    if (at(140, "DTED")) return Format::Dted;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return Format::Jpeg;
    if (at(0, "\x89PNG")) return Format::Png;
    if (at(0, "GIF8")) return Format::Gif;
    if (at(0, "BM")) return Format::Bmp;
    if (n >= 4 && ((d[0] == 'I' && d[1] == 'I' && (d[2] == 42 || d[2] == 43) && d[3] == 0) ||
                   (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 42 || d[3] == 43))))
        return Format::Tiff;
    if (at(0, "RIFF") && at(8, "WEBP")) return Format::Webp;
    if (at(0, "P7")) return Format::Pam;
    if (at(0, "PF") || at(0, "Pf")) return Format::Pfm;
    if (n >= 2 && d[0] == 'P' && d[1] >= '1' && d[1] <= '6') return Format::Pnm;
    if (n >= 4 && d[0] == 0x59 && d[1] == 0xA6 && d[2] == 0x6A && d[3] == 0x95) return Format::Sun;
    if ((n >= 4 && d[0] == 0xFF && d[1] == 0x4F && d[2] == 0xFF && d[3] == 0x51) || at(4, "jP  "))
        return Format::Jpeg2000;
    if (at(0, "#?")) return Format::Radiance;
    if (n >= 4 && d[0] == 0x76 && d[1] == 0x2F && d[2] == 0x31 && d[3] == 0x01) return Format::Exr;
    if (at(0, "NITF") || at(0, "NSIF")) return Format::Nitf;
    return Format::None;
}

// Costs of a plain decode, in nanoseconds of CPU time.
struct DecodeCost {
    double perPixel;
    double perByte;
};

constexpr int kFormats = static_cast<int>(Format::Dted) + 1;

// A cost for each format (by Format), and a floor a read.
struct CostModel {
    DecodeCost byFormat[kFormats];
};

constexpr double kMargin = 10;
#ifdef ZV_FUZZ_SMOKE
constexpr double kFloorSeconds = 30;
#else
constexpr double kFloorSeconds = 0.5;
#endif

// Calibration, in the libFuzzer build on this project's 8-core machine:
// real files written by the encoders the project links (OpenCV's, libtiff's
// and FFmpeg's GIF encoder) of two scenes, a photograph (gradients, a disc
// and sensor noise, which compresses worst) and a document page (dark text
// blocks on white, which compresses best), each of 320 x 240, 1280 x 960 and
// 2300 x 1700 pixels, in every variant the readers here take: JPEG baseline,
// progressive and grey; PNG at compression 1 and 9, 16-bit and grey; TIFF in
// each compression libtiff writes (none, LZW, PackBits, JPEG, both Deflate
// codes, PixarLog, LZMA, ZSTD, WebP, LERC, CCITT RLE, Group 3 and 4) in
// strips and in 256 x 256 tiles; WebP lossy and lossless; JPEG 2000 colour
// and grey; OpenEXR zip, piz, rle, b44 and uncompressed; BMP, binary and
// ASCII PNM, PAM, PFM, Radiance, Sun raster; GIF. Each of the 324 files was
// read three times through each entry with ZV_FUZZ_TIME_REPORT set, the
// least time counting; the two costs of a format are the upper envelope of
// its files (cost a pixel x pixels + cost a byte x bytes at least the time
// of each, the least such sum over them), rounded up, at least 5 ns each
// for a format the entry decodes. The slowest file of a format takes one
// model; the mean is 1 to 3 (TIFF, of many codecs: 8 to 17). OpenEXR files
// in pxr24, b44a, dwaa and dwab, read afterwards, came to at most 0.6 of
// theirs.
// OpenCV's decoders, through the image library (fuzz_picture_decode). The
// formats whose files were refused before they reached a decoder when the
// model was calibrated (DICOM, NITF, DTED) take the costs of an unknown
// one.
constexpr CostModel kOpenCvCosts = {{
    {20, 20},   // none: a decoder the model does not tell apart
    {10, 75},   // jpeg
    {45, 16},   // png
    {5, 5},     // gif: no decoder
    {5, 5},     // bmp
    {55, 65},   // tiff
    {10, 60},   // webp
    {5, 10},    // pnm
    {5, 5},     // pam
    {55, 10},   // pfm
    {10, 5},    // sun raster
    {60, 180},  // jpeg 2000
    {35, 5},    // radiance
    {125, 5},   // openexr
    {20, 20},   // dicom
    {20, 20},   // nitf
    {20, 20},   // dted
}};

// Qt's readers, as the program's browser reads a file (fuzz_qt_picture).
constexpr CostModel kQtCosts = {{
    {0, 5},    // none: no reader
    {10, 55},  // jpeg
    {40, 15},  // png
    {11, 8},   // gif
    {5, 5},    // bmp
    {40, 65},  // tiff
    {10, 55},  // webp
    {5, 35},   // pnm
    {0, 5},    // pam: no reader
    {0, 5},    // pfm: the same
    {0, 5},    // sun raster: the same
    {0, 5},    // jpeg 2000: the same
    {0, 5},    // radiance: the same
    {0, 5},    // openexr: the same
    {0, 5},    // dicom: no reader
    {0, 5},    // nitf: no reader
    {0, 5},    // dted: no reader
}};

inline double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline const char* formatName(Format f) {
    static const char* const kNames[kFormats] = {"none", "jpeg", "png",  "gif",      "bmp",     "tiff",
                                                 "webp", "pnm",  "pam",  "pfm",      "sun",     "jpeg2000",
                                                 "hdr",  "exr",  "dicom", "nitf",    "dted"};
    const int i = static_cast<int>(f);
    return i >= 0 && i < kFormats ? kNames[i] : "?";
}

// Times one read; check() then compares it with the model. otherCpu, where
// given, is the CPU time of the processes the read runs in besides this
// one (the decode workers: fuzz_worker.h), counted as well.
class ReadTimer {
public:
    explicit ReadTimer(double (*otherCpu)() = nullptr)
        : m_otherCpu(otherCpu), m_start(cpuSeconds() + (otherCpu ? otherCpu() : 0)) {}

    // The read of `bytes` bytes of format f, of `pixels` pixels (the larger
    // of those declared and those decoded; 0 where there are none): a
    // finding when it took more than the model allows.
    void check(const CostModel& model, Format f, size_t bytes, double pixels) const {
        const double seconds = cpuSeconds() + (m_otherCpu ? m_otherCpu() : 0) - m_start;
        const int i = static_cast<int>(f);
        const DecodeCost c = i >= 0 && i < kFormats ? model.byFormat[i] : DecodeCost{0, 0};
        const double modelSeconds = (c.perPixel * pixels + c.perByte * double(bytes)) * 1e-9;
        static const bool report = std::getenv("ZV_FUZZ_TIME_REPORT") != nullptr;
        if (report)
            std::fprintf(stderr, "time %s %zu %.0f %.6f %.6f\n", formatName(f), bytes, pixels, seconds, modelSeconds);
        if (seconds > kFloorSeconds && seconds > kMargin * modelSeconds) {
            std::fprintf(stderr,
                         "a %s read of %zu bytes and %.0f pixels took %.2f s of CPU time; its model allows %.3f s "
                         "(%.0f times that above %.1f s)\n",
                         formatName(f), bytes, pixels, seconds, modelSeconds, kMargin, kFloorSeconds);
            std::abort();
        }
    }

private:
    double (*m_otherCpu)();
    double m_start;
};

}  // namespace zvfuzz
