// A program that reads and writes pictures with OpenCV's codecs itself
// (linked, so loaded before its own code runs) and opens the image library
// afterwards: the codec library has read its limits from the environment
// before the image library could set them.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "../../lib/ZvDecode/DecodeTesting.h"  // the decode client's seams, reached through the image library
#include "Helper/zv_codec_limits.h"
#include "Helper/zv_codecs.h"
#include "ZvImage/KImage.h"
#include "child_limits.h"
#include "picture_claims.h"
#include "private_tmp.h"
#include "temp_dir.h"

namespace {

using zvtest::Bytes;

// The image library's file entries, opened from the staged tree.
struct ImageLibrary {
    void* handle = nullptr;
    KImage* (*create)(int, int, int, char*, bool) = nullptr;
    KImage* (*load)(char*, long, long) = nullptr;
    bool (*save)(char*, KImage*, int, int, int, bool) = nullptr;
    void (*release)(KImage**) = nullptr;
    unsigned char* (*data)(KImage*) = nullptr;
    int (*widthStep)(KImage*) = nullptr;
    // The decode client's test seams, from libZvDecode, which the image
    // library loads.
    zvdec::testing::Counters (*decodeCounters)() = nullptr;
    void (*setWorkerMemoryBytes)(unsigned long long) = nullptr;

    static std::string path() { return zvtest::stageDir() + "/ZvImage/libZvImage.so"; }

    bool open() {
        handle = dlopen(path().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return false;
        create = reinterpret_cast<decltype(create)>(dlsym(handle, "yktCreateImageFromArray"));
        load = reinterpret_cast<decltype(load)>(dlsym(handle, "yktLoadImage"));
        save = reinterpret_cast<decltype(save)>(dlsym(handle, "yktSaveImage"));
        release = reinterpret_cast<decltype(release)>(dlsym(handle, "yktReleaseImage"));
        data = reinterpret_cast<decltype(data)>(dlsym(handle, "yktGetImageData"));
        widthStep = reinterpret_cast<decltype(widthStep)>(dlsym(handle, "yktGetWidthStep"));
        decodeCounters = reinterpret_cast<decltype(decodeCounters)>(dlsym(handle, "_ZN5zvdec7testing8countersEv"));
        setWorkerMemoryBytes = reinterpret_cast<decltype(setWorkerMemoryBytes)>(
            dlsym(handle, "_ZN5zvdec7testing20setWorkerMemoryBytesEy"));
        return create && load && save && release && data && widthStep && decodeCounters && setWorkerMemoryBytes;
    }

    // Whether the picture at path loads; its handle is released again.
    bool loads(std::string path) {
        KImage* image = load(&path[0], 0, 0);
        const bool got = image != nullptr;
        release(&image);
        return got;
    }

    // Whether image holds the picture own (its size, channels and, for
    // 8-bit pictures, its pixels).
    bool same(KImage* image, const cv::Mat& own) {
        if (!image || own.empty() || image->width != own.cols || image->height != own.rows ||
            image->channel != own.channels())
            return false;
        if (own.depth() != CV_8U) return true;
        for (int y = 0; y < own.rows; ++y)
            if (std::memcmp(data(image) + static_cast<size_t>(y) * widthStep(image), own.ptr(y),
                            own.cols * own.elemSize()) != 0)
                return false;
        return true;
    }
};

// The work this process did on pictures itself: decodes handed to the
// codecs, and decodes the decode client ran here for want of a worker. Pictures from outside are decoded in the worker, so a
// load adds none of them.
struct OwnWork {
    unsigned long long decodes, inProcess;
    static OwnWork now(ImageLibrary& lib) { return {zvutil::codecs::decodeCount(), lib.decodeCounters().inProcess}; }
    bool operator==(const OwnWork& o) const { return decodes == o.decodes && inProcess == o.inProcess; }
};

// The exit code of a child that decoded a picture in its own process.
constexpr int kDecodedInTheCaller = 255;
// Wider pictures are reported as this wide.
constexpr int kWidestReported = 249;

// What a decode worker of a hostile-file case may hold: a bound the case
// reaches quickly where a decoder misbehaves.
constexpr unsigned long long kSmallWorker = 256ull << 20;

// Whether name was in the environment the program started with.
bool startedWith(const char* name) {
    std::string all;
    if (FILE* f = std::fopen("/proc/self/environ", "re")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
        std::fclose(f);
    }
    const std::string key = std::string(name) + "=";
    for (size_t at = 0; at < all.size(); at = all.find('\0', at) + 1) {
        if (all.compare(at, key.size(), key) == 0) return true;
        if (all.find('\0', at) == std::string::npos) break;
    }
    return false;
}

cv::Mat scene(int type) {
    cv::Mat m(48, 64, type, cv::Scalar::all(40));
    m(cv::Rect(16, 12, 32, 24)).setTo(cv::Scalar(200, 100, 50));
    return m;
}

// The program's own use of the codecs, then the image library opened, as
// every case here starts.
class CodecsFirst : public ::testing::Test {
protected:
    void SetUp() override {
        if (startedWith("OPENCV_IO_MAX_IMAGE_PIXELS")) GTEST_SKIP() << "started with a pixel limit of its own";
        // The file layer set the limit when it was loaded, after the codecs.
        ASSERT_TRUE(zvutil::codecs::decodersLimitedAtLoad());
        std::vector<uchar> bytes;
        ASSERT_TRUE(cv::imencode(".png", scene(CV_8UC3), bytes));
        ASSERT_EQ(cv::imdecode(bytes, cv::IMREAD_UNCHANGED).size(), cv::Size(64, 48));
        ASSERT_TRUE(lib.open()) << ImageLibrary::path() << ": " << dlerror();
    }

    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(zvtest::writeBytes(path, bytes)) << path;
        return path;
    }

    // Loads path in a child whose rise in resident memory is measured,
    // its decode workers bounded to workerMemory (where given). Exit code:
    // the width of the picture it gave (0: none; at most kWidestReported),
    // kDecodedInTheCaller where the child decoded anything itself,
    // kNotAsDecoded where the picture is not `own` (where given).
    static constexpr int kNotAsDecoded = 254;
    zvtest::MeasuredChild measuredLoad(std::string path, const cv::Mat& own,
                                       unsigned long long workerMemory = 0) {
        return zvtest::runMeasured(
            [&]() {
                if (workerMemory) lib.setWorkerMemoryBytes(workerMemory);
                const OwnWork before = OwnWork::now(lib);
                KImage* image = lib.load(&path[0], 0, 0);
                const int width = image ? image->width : 0;
                const bool same = !image || own.empty() || lib.same(image, own);
                lib.release(&image);
                if (!(OwnWork::now(lib) == before)) return kDecodedInTheCaller;
                return same ? std::min(width, kWidestReported) : kNotAsDecoded;
            },
            size_t(1) << 30, 60);
    }

    // The program's own decode of the file at path (IMREAD_UNCHANGED),
    // with the codecs it linked; empty where they give nothing.
    static cv::Mat ownDecode(const std::string& path) {
        try {
            return cv::imread(path, cv::IMREAD_UNCHANGED);
        } catch (const cv::Exception&) {
            return cv::Mat();
        }
    }

    ImageLibrary lib;
    zvtest::TempDir dir;
};

// Every format the codecs here write is saved through the image library and
// loaded back, with its size, channels and (lossless ones) its pixels; an
// OpenEXR file the program wrote loads too. The reason the limit is held by
// the header reader alone is logged once.
TEST_F(CodecsFirst, PicturesOfEveryFormatAreWrittenAndRead) {
    const struct {
        const char* name;
        int type;
        bool lossless;
    } cases[] = {
        {"c.jpg", CV_8UC3, false}, {"c.png", CV_8UC3, true}, {"c.bmp", CV_8UC3, true},
        {"g.tif", CV_8UC1, true},  {"c.tif", CV_8UC3, true}, {"c.webp", CV_8UC3, false},
        {"g.pgm", CV_8UC1, true},  {"c.ppm", CV_8UC3, true}, {"c.jp2", CV_8UC3, false},
        {"c.hdr", CV_8UC3, false},
    };
    const std::string log = dir.file("log");
    const zvtest::ChildResult r = zvtest::runLimited(
        [&]() {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (out < 0 || dup2(out, STDOUT_FILENO) < 0) return 2;
            int code = 0;
            for (const auto& c : cases) {
                cv::Mat m = scene(c.type);
                KImage* image = lib.create(m.cols, m.rows, m.channels(), reinterpret_cast<char*>(m.data), false);
                std::string path = dir.file(c.name);
                const bool saved = image && lib.save(&path[0], image, 200, 200, 95, false);
                lib.release(&image);
                KImage* back = saved ? lib.load(&path[0], 0, 0) : nullptr;
                bool same = back && back->width == 64 && back->height == 48 && back->channel == m.channels();
                if (same && c.lossless) {
                    const int step = lib.widthStep(back);
                    for (int y = 0; y < m.rows && same; ++y)
                        same = std::memcmp(lib.data(back) + static_cast<size_t>(y) * step, m.ptr(y),
                                           m.cols * m.elemSize()) == 0;
                }
                lib.release(&back);
                if (!same) {
                    std::fprintf(stderr, "%s: %s\n", c.name, saved ? "not loaded as saved" : "not saved");
                    code = 3;
                }
            }
            cv::Mat wide;
            scene(CV_8UC3).convertTo(wide, CV_32FC3, 1.0 / 255);
            std::vector<uchar> exr;
            if (cv::imencode(".exr", wide, exr)) {
                const std::string path = dir.file("w.exr");
                if (!zvtest::writeBytes(path, exr) || !lib.loads(path)) code = 4;
            }
            return code;
        },
        size_t(4) << 30, 60);
    EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
    const std::string text = zvtest::readFile(log);
    const std::string note = " was loaded already, with the limits it read from the environment then";
    const size_t first = text.find(note);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(note, first + 1), std::string::npos) << text;
    EXPECT_NE(text.find("no picture is decoded with them in this process"), std::string::npos);
}

// A PNG whose picture data inflates far past its rows (256 MiB of zeros
// after them) gives what the decoder gives, decoded in the worker, whose
// bounds are kept small here; the same rows without the data past them
// load as well. The caller, a child whose rise in resident memory is
// measured, decodes nothing itself and does not grow.
TEST_F(CodecsFirst, PngDataPastItsRowsCostsTheCallerNothing) {
    using zvtest::PngDeflate;
    const std::string rows = write("rows.png", zvtest::pngOfRows(2048, 2048, 1, 0, false, PngDeflate::Best, 0, 0, true));
    const std::string past =
        write("past.png", zvtest::pngOfRows(2048, 2048, 1, 0, false, PngDeflate::Best, 256, 0, true));
    const cv::Mat ownRows = ownDecode(rows), ownPast = ownDecode(past);
    ASSERT_EQ(ownRows.size(), cv::Size(2048, 2048));
    for (const auto* c : {&rows, &past}) {
        SCOPED_TRACE(*c);
        const cv::Mat& own = c == &rows ? ownRows : ownPast;
        const zvtest::MeasuredChild m = measuredLoad(*c, own, kSmallWorker);
        EXPECT_TRUE(m.result.exited && m.result.code == (own.empty() ? 0 : kWidestReported)) << m.result.describe();
        EXPECT_LT(m.peakGrowthBytes, size_t(32) << 20);
    }
}

// A PNG is decoded in the worker alone, although the codec library was
// found loaded already without the pixel limit: the image library hands
// it to no decoder in the caller's process, and it gives the pixels the
// program's own reading gives.
TEST_F(CodecsFirst, APngIsDecodedInTheWorkerOnly) {
    const int width = 512, height = 384;
    const std::string path =
        write("once.png", zvtest::pngOfRows(width, height, 8, 2, false, zvtest::PngDeflate::Best));
    ASSERT_TRUE(lib.loads(path));  // a worker started
    const OwnWork before = OwnWork::now(lib);
    KImage* image = lib.load(&std::string(path)[0], 0, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(OwnWork::now(lib) == before);
    const cv::Mat own = cv::imread(path, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(own.size(), cv::Size(width, height));
    ASSERT_EQ(own.channels(), 3);
    EXPECT_TRUE(lib.same(image, own));
    lib.release(&image);
}

// The limit holds although the codec library here was loaded without it:
// pictures above it, of formats whose size the header gives, and a DICOM
// file that declares 20000 x 20000 pixels give NULL at once, decoded in
// the worker, with its usual bounds; a small DICOM file gives what the
// decoders give. The caller, a child whose rise in resident memory is
// measured, decodes nothing itself and does not grow.
TEST_F(CodecsFirst, PicturesAboveTheLimitAreRefusedInTheWorker) {
    const std::string small = write("small.png", [] {
        std::vector<uchar> b;
        cv::imencode(".png", scene(CV_8UC3), b);
        return b;
    }());
    ASSERT_TRUE(lib.loads(small));  // a worker of the parent's runs when the child starts
    const struct {
        const char* name;
        Bytes bytes;
        bool above;  // above the limit; else it gives what the decoders give
    } cases[] = {
        {"repeated-width.png", zvtest::packedTiff(30000, 30000, 16), true},
        {"wide.tif", zvtest::packedTiff(10500, 10000), true},
        {"wide.hdr", zvtest::radianceRle(10500, 10000), true},
        {"big.dcm", zvtest::dicomPicture(20000, 20000, 3600), true},
        {"small.dcm", zvtest::dicomPicture(64, 48, 64 * 48), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.bytes);
        const cv::Mat own = c.above ? cv::Mat() : ownDecode(path);
        const zvtest::MeasuredChild m = measuredLoad(path, own);
        EXPECT_TRUE(m.result.exited && m.result.code == std::min(own.cols, kWidestReported)) << m.result.describe();
        EXPECT_LT(m.peakGrowthBytes, size_t(32) << 20);
    }
}

// No copy of a picture is made in a folder here either, for the formats
// whose decoders read only files: each loads as the program's own decode
// of the same file gives it (one above the limit gives NULL), decoded in
// the worker, not in the caller.
TEST_F(CodecsFirst, NoCopyOfAPictureIsMadeInAFolder) {
    cv::Mat wide;
    scene(CV_8UC3).convertTo(wide, CV_32FC3, 1.0 / 255);
    std::vector<uchar> exr, hdr;
    cv::imencode(".exr", wide, exr);
    ASSERT_TRUE(cv::imencode(".hdr", wide, hdr));
    struct Case {
        const char* name;
        Bytes bytes;
        bool above;    // above the limit
        cv::Mat own;   // the program's own decode of the file
    };
    Case cases[] = {
        {"small.hdr", hdr, false, {}},
        {"wide.hdr", zvtest::radianceRle(10500, 10000), true, {}},
        {"small.exr", exr, false, {}},
        {"small.dcm", zvtest::dicomPicture(64, 48, 64 * 48), false, {}},
    };
    for (Case& c : cases)
        if (!c.above && !c.bytes.empty()) {
            c.own = ownDecode(write(c.name, c.bytes));
            EXPECT_FALSE(c.own.empty()) << c.name;
        }
    const zvtest::ChildResult r = zvtest::runWithPrivateTmp(
        [&](const std::string& folder) {
            int code = 0;
            for (const Case& c : cases) {
                if (c.bytes.empty()) continue;  // no OpenEXR writer in this build
                std::string path = folder + "/" + c.name;
                if (!zvtest::writeBytes(path, c.bytes)) return 2;
                const OwnWork before = OwnWork::now(lib);
                KImage* image = lib.load(&path[0], 0, 0);
                const bool as = c.own.empty() ? image == nullptr : lib.same(image, c.own);
                lib.release(&image);
                if (!as) {
                    std::fprintf(stderr, "%s: not as decoded\n", c.name);
                    code = 3;
                }
                if (!(OwnWork::now(lib) == before)) {
                    std::fprintf(stderr, "%s: decoded in the caller\n", c.name);
                    code = 4;
                }
            }
            return code;
        },
        size_t(4) << 30, 60);
    if (r.exited && r.code == zvtest::kNoPrivateTmp) GTEST_SKIP() << "needs a mount namespace (the superuser)";
    EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
}

// Gives OPENCV_IO_MAX_IMAGE_PIXELS a value for a death test's child, which
// is this program started afresh with the environment of the moment (so the
// linked codec library reads it) and runs the case again: there (told by a
// marker) nothing is changed.
class LimitForChild {
public:
    explicit LimitForChild(const char* value) {
        if (std::getenv(kMarker)) return;
        m_set = setenv("OPENCV_IO_MAX_IMAGE_PIXELS", value, 1) == 0 && setenv(kMarker, "1", 1) == 0;
    }
    ~LimitForChild() {
        if (!m_set) return;
        unsetenv(kMarker);
        unsetenv("OPENCV_IO_MAX_IMAGE_PIXELS");
    }
    LimitForChild(const LimitForChild&) = delete;
    LimitForChild& operator=(const LimitForChild&) = delete;
    static bool inChild() { return std::getenv(kMarker) != nullptr; }

private:
    static constexpr const char* kMarker = "ZVTEST_CODECS_FIRST_CHILD";
    bool m_set = false;
};

// Started with OPENCV_IO_MAX_IMAGE_PIXELS=5000, which the codec library read
// before the image library was loaded: its decoders hold that limit, and
// a picture within ours but above it is refused.
int underTheProgramsSmallerLimit() {
    if (!startedWith("OPENCV_IO_MAX_IMAGE_PIXELS")) return 10;
    zvtest::TempDir dir;
    const std::string folder = dir.path();
    ImageLibrary lib;
    if (!lib.open()) return 11;
    std::vector<uchar> inside, above;
    if (!cv::imencode(".png", cv::Mat(48, 64, CV_8UC1, cv::Scalar(7)), inside)) return 12;
    if (!cv::imencode(".png", cv::Mat(100, 100, CV_8UC1, cv::Scalar(7)), above)) return 13;
    const std::string a = folder + "/inside.png", b = folder + "/above.png";
    if (!zvtest::writeBytes(a, inside) || !zvtest::writeBytes(b, above)) return 14;
    if (!lib.loads(a)) return 15;
    return lib.loads(b) ? 16 : 0;  // 10000 pixels: above the program's limit
}

TEST(CodecsFirstWithALimit, TheProgramsSmallerLimitIsHeldByTheDecoders) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!LimitForChild::inChild() && startedWith("OPENCV_IO_MAX_IMAGE_PIXELS"))
        GTEST_SKIP() << "started with a pixel limit of its own";
    LimitForChild limit("5000");
    EXPECT_EXIT(std::exit(underTheProgramsSmallerLimit()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
