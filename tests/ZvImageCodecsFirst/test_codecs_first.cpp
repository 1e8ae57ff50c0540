// A program that reads and writes pictures with OpenCV's codecs itself
// (linked, so loaded before its own code runs) and opens the image library
// afterwards: the codec library has read its limits from the environment
// before the image library could set them.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "Helper/zv_codec_limits.h"
#include "Helper/zv_codecs.h"
#include "PictureHeader.h"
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
        return create && load && save && release && data && widthStep;
    }

    // Whether the picture at path loads; its handle is released again.
    bool loads(std::string path) {
        KImage* image = load(&path[0], 0, 0);
        const bool got = image != nullptr;
        release(&image);
        return got;
    }
};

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
    EXPECT_NE(text.find("only pictures whose header gives a size within that limit are decoded"), std::string::npos);
}

// A PNG whose picture data inflates far past its rows is refused here too,
// by the image library's PNG reader, which holds the data to its rows.
// The same rows without the data past them load.
TEST_F(CodecsFirst, PngDataPastItsRowsIsRefused) {
    using zvtest::PngDeflate;
    const std::string rows = write("rows.png", zvtest::pngOfRows(2048, 2048, 1, 0, false, PngDeflate::Best, 0, 0, true));
    const std::string past =
        write("past.png", zvtest::pngOfRows(2048, 2048, 1, 0, false, PngDeflate::Best, 256, 0, true));
    EXPECT_TRUE(lib.loads(rows));
    EXPECT_FALSE(lib.loads(past));
}

// A PNG is inflated once here too: the decoders' sizes are measured when
// the codec library is found loaded already, so the image library's own
// reader decodes it, and no OpenCV decoder is handed it; it gives the
// pixels the program's own reading gives.
TEST_F(CodecsFirst, APngIsInflatedOnce) {
    const int width = 512, height = 384;
    const std::string path =
        write("once.png", zvtest::pngOfRows(width, height, 8, 2, false, zvtest::PngDeflate::Best));
    ASSERT_TRUE(lib.loads(path));  // the codecs loaded and measured
    EXPECT_TRUE(zvutil::codecs::decoderSizeLimits().known);
    const unsigned long long decodes = zvutil::codecs::decodeCount(), inflated = zvimg::inflatedBytes();
    KImage* image = lib.load(&std::string(path)[0], 0, 0);
    ASSERT_NE(image, nullptr);
    const unsigned long long rows = static_cast<unsigned long long>(height) * (1 + width * 3);
    EXPECT_GE(zvimg::inflatedBytes() - inflated, rows);
    EXPECT_LT(zvimg::inflatedBytes() - inflated, 2 * rows);
    EXPECT_EQ(zvutil::codecs::decodeCount(), decodes);
    const cv::Mat own = cv::imread(path, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(own.size(), cv::Size(width, height));
    ASSERT_EQ(image->width, width);
    ASSERT_EQ(image->height, height);
    ASSERT_EQ(image->channel, 3);
    bool same = true;
    for (int y = 0; y < height && same; ++y)
        same = std::memcmp(lib.data(image) + static_cast<size_t>(y) * lib.widthStep(image), own.ptr(y),
                           own.cols * own.elemSize()) == 0;
    EXPECT_TRUE(same);
    lib.release(&image);
}

// The limit still holds: pictures above it, of formats whose size the
// header gives, and a DICOM file, whose size is not read before decoding,
// are refused at once, in a child that may only grow by 128 MB; so is a
// small DICOM file, which the decoders could only measure by decoding it.
TEST_F(CodecsFirst, PicturesAboveTheLimitOrOfUnmeasuredSizeAreRefused) {
    const std::string small = write("small.png", [] {
        std::vector<uchar> b;
        cv::imencode(".png", scene(CV_8UC3), b);
        return b;
    }());
    ASSERT_TRUE(lib.loads(small));  // the codecs are loaded and measured before the child starts
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"repeated-width.png", zvtest::packedTiff(30000, 30000, 16)},
        {"wide.tif", zvtest::packedTiff(10500, 10000)},
        {"wide.hdr", zvtest::radianceRle(10500, 10000)},
        {"big.dcm", zvtest::dicomPicture(20000, 20000, 3600)},
        {"small.dcm", zvtest::dicomPicture(64, 48, 64 * 48)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.bytes);
        const zvtest::ChildResult r =
            zvtest::runLimited([&]() { return lib.loads(path) ? 1 : 0; }, size_t(128) << 20, 60);
        EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
    }
}

// No copy of a picture is made in a folder here either, for the formats
// whose decoders read only files.
TEST_F(CodecsFirst, NoCopyOfAPictureIsMadeInAFolder) {
    cv::Mat wide;
    scene(CV_8UC3).convertTo(wide, CV_32FC3, 1.0 / 255);
    std::vector<uchar> exr, hdr;
    cv::imencode(".exr", wide, exr);
    ASSERT_TRUE(cv::imencode(".hdr", wide, hdr));
    const struct {
        const char* name;
        Bytes bytes;
        bool loads;
    } cases[] = {
        {"small.hdr", hdr, true},
        {"wide.hdr", zvtest::radianceRle(10500, 10000), false},
        {"small.exr", exr, true},
        {"small.dcm", zvtest::dicomPicture(64, 48, 64 * 48), false},
    };
    const zvtest::ChildResult r = zvtest::runWithPrivateTmp(
        [&](const std::string& folder) {
            int code = 0;
            for (const auto& c : cases) {
                if (c.bytes.empty()) continue;  // no OpenEXR writer in this build
                const std::string path = folder + "/" + c.name;
                if (!zvtest::writeBytes(path, c.bytes)) return 2;
                if (lib.loads(path) != c.loads) {
                    std::fprintf(stderr, "%s: %s\n", c.name, c.loads ? "not loaded" : "loaded");
                    code = 3;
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
