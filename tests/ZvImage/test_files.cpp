// Image files with resolution: round trips, JFIF density, broken headers.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "Helper/zv_codecs.h"
#include "PdfJpeg.h"
#include "ZvImage/ZvImageApi.h"
#include "picture_claims.h"
#include "temp_dir.h"

namespace {

struct Handle {
    KImage* p;
    explicit Handle(KImage* h) : p(h) {}
    ~Handle() { yktReleaseImage(&p); }
};

std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) out += buf;
        pclose(f);
    }
    return out;
}

cv::Mat scene(int type) {
    cv::Mat m(40, 60, type, cv::Scalar::all(0));
    cv::rectangle(m, cv::Rect(10, 10, 20, 15), cv::Scalar(200, 100, 50, 255), cv::FILLED);
    return m;
}

// A JPEG whose APP0 carries the given units and densities.
std::string jpegWithDensity(const std::string& path, int units, int xd, int yd) {
    std::vector<uchar> bytes;
    zvutil::codecs::imencode(".jpg", scene(CV_8UC3), bytes);
    bytes[13] = static_cast<uchar>(units);
    bytes[14] = static_cast<uchar>(xd >> 8);
    bytes[15] = static_cast<uchar>(xd);
    bytes[16] = static_cast<uchar>(yd >> 8);
    bytes[17] = static_cast<uchar>(yd);
    zvtest::writeFile(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

TEST(Files, JpegDensityReadOnLoad) {
    zvtest::TempDir dir;
    struct Case { int units, xd, yd, wantX, wantY; };
    // dots per centimetre convert with 2.54 cm per inch (118 dpcm = 299.7 dpi)
    for (const Case& c : {Case{1, 300, 300, 300, 300}, Case{2, 118, 118, 299, 299}, Case{0, 1, 1, 1, 1},
                          Case{1, 300, 150, 300, 150}}) {
        std::string p = jpegWithDensity(dir.file("d.jpg"), c.units, c.xd, c.yd);
        Handle h(yktLoadImage(&p[0], 0, 0));
        ASSERT_NE(h.p, nullptr);
        EXPECT_EQ(h.p->xDPI, c.wantX) << c.units;
        EXPECT_EQ(h.p->yDPI, c.wantY) << c.units;
        EXPECT_EQ(h.p->channel, 3);
        EXPECT_EQ(h.p->width, 60);
    }
}

TEST(Files, OnlyJpgAndUpperJpgHaveTheirDensityRead) {
    zvtest::TempDir dir;
    for (auto name : {"a.jpeg", "a.Jpg", "a.JPG"}) {
        std::string p = jpegWithDensity(dir.file(name), 1, 300, 300);
        Handle h(yktLoadImage(&p[0], 0, 0));
        ASSERT_NE(h.p, nullptr) << name;
        EXPECT_EQ(h.p->xDPI, std::string(name) == "a.JPG" ? 300 : 96) << name;
    }
}

TEST(Files, SaveAt300DpiPatchesJfif) {
    zvtest::TempDir dir;
    Handle h(CAdapter::Mat2kimg(scene(CV_8UC3)));
    std::string p = dir.file("out.jpg");
    ASSERT_TRUE(yktSaveImage(&p[0], h.p, 300, 300, 90, false));
    std::string bytes = zvtest::readFile(p);
    ASSERT_GT(bytes.size(), 18u);
    EXPECT_EQ(bytes.substr(13, 5), std::string("\x01\x01\x2C\x01\x2C", 5));
    EXPECT_EQ(run("identify -format '%x %y %U' " + p), "300 300 PixelsPerInch");
    Handle back(yktLoadImage(&p[0], 0, 0));
    ASSERT_NE(back.p, nullptr);
    EXPECT_EQ(back.p->xDPI, 300);
    EXPECT_EQ(back.p->yDPI, 300);
    // No temporary file is left beside it.
    EXPECT_EQ(run("ls -A " + dir.path()), "out.jpg\n");
}

TEST(Files, MinusOneTakesBothFromHandle) {
    zvtest::TempDir dir;
    Handle h(CAdapter::Mat2kimg(scene(CV_8UC3)));
    h.p->xDPI = 150;
    h.p->yDPI = 250;
    std::string p = dir.file("o.JPG");
    ASSERT_TRUE(yktSaveImage(&p[0], h.p, -1, 200, 80, false));
    EXPECT_EQ(run("exiftool -s3 -XResolution -YResolution " + p), "150\n250\n");
}

TEST(Files, RoundTripsOfEachFormat) {
    zvtest::TempDir dir;
    struct Case { const char* name; int type; bool lossless; };
    for (const Case& c : {Case{"g.png", CV_8UC1, true}, Case{"c.png", CV_8UC3, true}, Case{"a.png", CV_8UC4, true},
                          Case{"w.png", CV_16UC3, true}, Case{"c.bmp", CV_8UC3, true}, Case{"g.bmp", CV_8UC1, true},
                          Case{"c.tif", CV_8UC3, true}, Case{"w.tif", CV_16UC1, true}, Case{"a.tif", CV_8UC4, true},
                          Case{"c.jpg", CV_8UC3, false}, Case{"g.jpg", CV_8UC1, false}}) {
        cv::Mat m = scene(c.type);
        Handle h(CAdapter::Mat2kimg(m));
        std::string p = dir.file(c.name);
        ASSERT_TRUE(yktSaveImage(&p[0], h.p, 200, 200, 95, false)) << c.name;
        Handle back(yktLoadImage(&p[0], 0, 0));
        ASSERT_NE(back.p, nullptr) << c.name;
        cv::Mat r = CAdapter::kimg2Mat(back.p);
        EXPECT_EQ(r.type(), m.type()) << c.name;
        EXPECT_EQ(r.size(), m.size()) << c.name;
        if (c.lossless) EXPECT_EQ(cv::norm(r, m, cv::NORM_INF), 0) << c.name;
        else EXPECT_LT(cv::norm(r, m, cv::NORM_L1) / m.total(), 6.0) << c.name;  // lossy, mean error
        const bool jpeg = std::string(c.name).find(".jpg") != std::string::npos;
        EXPECT_EQ(back.p->xDPI, jpeg ? 200 : 96) << c.name;
    }
}

TEST(Files, PngKeepsAlphaAt96) {
    zvtest::TempDir dir;
    std::string p = dir.file("t.png");
    zvutil::codecs::imwrite(p, scene(CV_8UC4));
    Handle h(yktLoadImage(&p[0], 0, 0));
    ASSERT_NE(h.p, nullptr);
    EXPECT_EQ(h.p->channel, 4);
    EXPECT_EQ(h.p->xDPI, 96);
}

TEST(Files, FailuresGiveNullOrFalse) {
    zvtest::TempDir dir;
    Handle h(CAdapter::Mat2kimg(scene(CV_8UC3)));
    char shortPath[] = "a.j";
    EXPECT_EQ(yktLoadImage(shortPath, 0, 0), nullptr);
    EXPECT_FALSE(yktSaveImage(shortPath, h.p, 300, 300, 90, false));
    EXPECT_EQ(yktLoadImage(nullptr, 0, 0), nullptr);
    std::string missing = dir.file("missing.jpg");
    EXPECT_EQ(yktLoadImage(&missing[0], 0, 0), nullptr);
    std::string garbage = dir.file("garbage.jpg");
    zvtest::writeFile(garbage, "\xFF\xD8\xFF\xE0 not really a jpeg");
    EXPECT_EQ(yktLoadImage(&garbage[0], 0, 0), nullptr);
    std::string p = dir.file("x.png");
    EXPECT_FALSE(yktSaveImage(&p[0], nullptr, 300, 300, 90, false));
    EXPECT_FALSE(yktSaveImage(nullptr, h.p, 300, 300, 90, false));
    std::string noDir = dir.file("nodir/x.jpg");
    EXPECT_FALSE(yktSaveImage(&noDir[0], h.p, 300, 300, 90, false));
    std::string unknown = dir.file("x.qqq");
    EXPECT_FALSE(yktSaveImage(&unknown[0], h.p, 300, 300, 90, false));
    EXPECT_EQ(run("ls -A " + dir.path()), "garbage.jpg\n");
}

TEST(Files, FailedWriteKeepsExistingFile) {
    zvtest::TempDir dir;
    std::string p = dir.file("keep.jpg");
    zvtest::writeFile(p, "old contents");
    chmod(p.c_str(), 0640);
    // A two-channel picture has no JPEG writer.
    Handle bad(CAdapter::Mat2kimg(cv::Mat(4, 4, CV_8UC2, cv::Scalar(1, 2))));
    EXPECT_FALSE(yktSaveImage(&p[0], bad.p, 300, 300, 90, false));
    EXPECT_EQ(zvtest::readFile(p), "old contents");
    Handle good(CAdapter::Mat2kimg(scene(CV_8UC3)));
    ASSERT_TRUE(yktSaveImage(&p[0], good.p, 300, 300, 90, false));
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(run("ls -A " + dir.path()), "keep.jpg\n");
}

// Names that look like pictures but are no regular files load as nothing,
// at once (a FIFO without writer would block an open for reading).
TEST(Files, OnlyRegularFilesLoad) {
    zvtest::TempDir dir;
    std::string folder = dir.file("x.jpg");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string fifo = dir.file("x.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string fifoJpg = dir.file("y.jpg");
    ASSERT_EQ(mkfifo(fifoJpg.c_str(), 0644), 0);
    for (std::string* p : {&folder, &fifo, &fifoJpg}) EXPECT_EQ(yktLoadImage(&(*p)[0], 0, 0), nullptr) << *p;
    // A link to a picture is followed.
    std::string real = dir.file("real.png");
    ASSERT_TRUE(zvutil::codecs::imwrite(real, scene(CV_8UC3)));
    std::string link = dir.file("link.png");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    Handle h(yktLoadImage(&link[0], 0, 0));
    ASSERT_NE(h.p, nullptr);
    EXPECT_EQ(h.p->width, 60);
}

// Replacing goes through a rename, which the target's own mode does not
// stop. A target whose mode gives this user no write permission is kept,
// also for the superuser (the tests run as root, so the mode is what counts).
TEST(Files, ReadOnlyTargetIsKept) {
    zvtest::TempDir dir;
    Handle good(CAdapter::Mat2kimg(scene(CV_8UC3)));
    for (const char* name : {"ro.jpg", "ro.png", "ro.tif"}) {
        std::string p = dir.file(name);
        ASSERT_TRUE(zvtest::writeFile(p, "old contents"));
        ASSERT_EQ(chmod(p.c_str(), 0444), 0);
        EXPECT_FALSE(yktSaveImage(&p[0], good.p, 300, 300, 90, false)) << name;
        EXPECT_EQ(zvtest::readFile(p), "old contents") << name;
        struct stat st;
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0444u) << name;
    }
    EXPECT_EQ(run("ls -A " + dir.path()), "ro.jpg\nro.png\nro.tif\n");
    // Once the owner may write it again, it is replaced and keeps its mode.
    std::string p = dir.file("ro.png");
    ASSERT_EQ(chmod(p.c_str(), 0644), 0);
    ASSERT_TRUE(yktSaveImage(&p[0], good.p, 300, 300, 90, false));
    EXPECT_NE(zvtest::readFile(p), "old contents");
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// The codec library, with its hundred-odd libraries, is loaded by the first
// picture file read or written, not by loading the image library or working
// on pictures in memory. Checked in a fresh process: other cases of this
// program may have loaded it already.
bool codecsLoaded() {
    void* lib = dlopen(ZV_IMGCODECS_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (lib) dlclose(lib);
    return lib != nullptr;
}

int codecsOnFirstFile() {
    if (codecsLoaded()) return 10;
    Handle h(CAdapter::Mat2kimg(scene(CV_8UC3)));
    Handle grey(yktGrayStyle(h.p));
    if (!grey.p || codecsLoaded()) return 11;
    zvtest::TempDir dir;
    std::string p = dir.file("first.png");
    if (!yktSaveImage(&p[0], grey.p, 300, 300, 90, false)) return 12;
    if (!codecsLoaded() || zvutil::codecs::unavailable()) return 13;
    Handle back(yktLoadImage(&p[0], 0, 0));
    if (!back.p) return 14;
    return cv::norm(CAdapter::kimg2Mat(back.p), CAdapter::kimg2Mat(grey.p), cv::NORM_INF) == 0 ? 0 : 15;
}

TEST(Files, CodecsLoadWithTheFirstPictureFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child starts afresh
    EXPECT_EXIT(std::exit(codecsOnFirstFile()), ::testing::ExitedWithCode(0), "");
}

// The process's mapped size in bytes (VmSize), 0 when unknown.
size_t mappedBytes() {
    size_t kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmSize: %zu kB", &kb) == 1) break;
        std::fclose(f);
    }
    return kb * 1024;
}

// A first load that fails (too little address space left for the codec
// library's hundred-odd libraries) is not remembered: once the limit is
// lifted the next call loads it, also when four threads make that call at
// once.
int codecsAfterAFailedLoad() {
    if (codecsLoaded()) return 10;
    const cv::Mat picture = scene(CV_8UC3);
    struct rlimit old;
    if (getrlimit(RLIMIT_AS, &old) != 0 || mappedBytes() == 0) return 11;
    struct rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(mappedBytes() + (size_t(32) << 20));
    if (setrlimit(RLIMIT_AS, &tight) != 0) return 12;
    std::vector<uchar> bytes;
    const bool first = zvutil::codecs::imencode(".png", picture, bytes);
    const char* why = zvutil::codecs::unavailable();
    const std::string reason = why ? why : "";
    const bool second = zvutil::codecs::imencode(".png", picture, bytes);
    if (setrlimit(RLIMIT_AS, &old) != 0) return 13;
    if (first || second || reason.empty() || codecsLoaded()) return 14;

    std::promise<void> start;
    std::shared_future<void> go = start.get_future().share();
    std::atomic<int> encoded{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&]() {
            go.wait();
            std::vector<uchar> b;
            if (zvutil::codecs::imencode(".png", picture, b) && !b.empty()) ++encoded;
        });
    start.set_value();
    for (std::thread& t : threads) t.join();
    if (encoded != 4) return 15;
    if (zvutil::codecs::unavailable() || !codecsLoaded()) return 16;
    return 0;
}

TEST(Files, AFailedCodecLoadIsTriedAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child starts afresh
    EXPECT_EXIT(std::exit(codecsAfterAFailedLoad()), ::testing::ExitedWithCode(0), "");
}

// Whether the decoders refuse bytes by their size check.
bool refusedBySize(const std::vector<uchar>& bytes) {
    try {
        zvutil::codecs::imdecode(bytes, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception& e) {
        return e.code == cv::Error::StsAssert;
    }
    return false;
}

// Gives the decoder limit variable a value for a death test's child, which
// is this program started afresh with the environment of the moment and
// runs the test body again: there (told by a marker) nothing is set, so
// the child sees the value as the program's start found it.
class LimitForChild {
public:
    explicit LimitForChild(const char* value) {
        if (std::getenv(kMarker)) return;
        const char* was = std::getenv(zvutil::codecs::kPixelLimitVariable);
        m_had = was != nullptr;
        m_was = was ? was : "";
        m_set = setenv(zvutil::codecs::kPixelLimitVariable, value, 1) == 0 && setenv(kMarker, "1", 1) == 0;
    }
    ~LimitForChild() {
        if (!m_set) return;
        unsetenv(kMarker);
        if (m_had) setenv(zvutil::codecs::kPixelLimitVariable, m_was.c_str(), 1);
        else unsetenv(zvutil::codecs::kPixelLimitVariable);
    }
    LimitForChild(const LimitForChild&) = delete;
    LimitForChild& operator=(const LimitForChild&) = delete;

private:
    static constexpr const char* kMarker = "ZVTEST_LIMIT_CHILD";
    bool m_had = false, m_set = false;
    std::string m_was;
};

// Started with OPENCV_IO_MAX_IMAGE_PIXELS=5000: the smaller limit is kept
// and reaches the decoders.
int decodersUnderASmallerLimit() {
    const char* value = std::getenv(zvutil::codecs::kPixelLimitVariable);
    if (!value || std::string(value) != "5000") return 10;
    std::vector<uchar> inside, above;
    if (!zvutil::codecs::imencode(".png", cv::Mat(48, 64, CV_8UC1, cv::Scalar(7)), inside)) return 11;
    if (!zvutil::codecs::imencode(".png", cv::Mat(100, 100, CV_8UC1, cv::Scalar(7)), above)) return 12;
    if (zvutil::codecs::imdecode(inside, cv::IMREAD_UNCHANGED).size() != cv::Size(64, 48)) return 13;
    return refusedBySize(above) ? 0 : 14;
}

// Started with a value the codec library cannot parse (it would end the
// process while being loaded): it is replaced by the program's own limit.
int decodersUnderAMalformedLimit() {
    const char* value = std::getenv(zvutil::codecs::kPixelLimitVariable);
    if (!value || std::string(value) != "100000000") return 10;
    std::vector<uchar> inside;
    if (!zvutil::codecs::imencode(".png", cv::Mat(100, 100, CV_8UC1, cv::Scalar(7)), inside)) return 11;
    if (zvutil::codecs::imdecode(inside, cv::IMREAD_UNCHANGED).size() != cv::Size(100, 100)) return 12;
    return refusedBySize(zvtest::pngClaiming(10001, 10000)) ? 0 : 13;
}

TEST(Files, ASmallerLimitTheProgramStartsWithIsKept) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LimitForChild limit("5000");
    EXPECT_EXIT(std::exit(decodersUnderASmallerLimit()), ::testing::ExitedWithCode(0), "");
}

TEST(Files, AMalformedLimitTheProgramStartsWithIsReplaced) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LimitForChild limit("lots");
    EXPECT_EXIT(std::exit(decodersUnderAMalformedLimit()), ::testing::ExitedWithCode(0), "");
}

// A codec library that is missing, or that lacks an entry, gives no entry
// at all and says why; the real one gives all four.
TEST(Files, CodecEntriesAreAllOrNone) {
    struct Case { const char* library; const char* reasonNames; };
    for (const Case& c : {Case{"libzv-no-such-codecs.so.1", "libzv-no-such-codecs.so.1"},
                          Case{"libc.so.6", "libc.so.6 lacks _ZN2cv6imread"}}) {
        const zvutil::codecs::Table t = zvutil::codecs::load(c.library);
        EXPECT_EQ(t.read, nullptr) << c.library;
        EXPECT_EQ(t.write, nullptr) << c.library;
        EXPECT_EQ(t.decode, nullptr) << c.library;
        EXPECT_EQ(t.encode, nullptr) << c.library;
        EXPECT_NE(t.error.find(c.reasonNames), std::string::npos) << t.error;
    }
    const zvutil::codecs::Table real = zvutil::codecs::load(ZV_IMGCODECS_LIBRARY);
    EXPECT_EQ(real.error, "");
    EXPECT_TRUE(real.read && real.write && real.decode && real.encode);
}

// A valid JFIF header and its scan result.
std::vector<unsigned char> validHeader() {
    std::vector<uchar> bytes;
    zvutil::codecs::imencode(".jpg", scene(CV_8UC3), bytes);
    bytes[13] = 1;
    bytes[14] = 0x01; bytes[15] = 0x2C;
    bytes[16] = 0x00; bytes[17] = 0x96;
    return bytes;
}

TEST(JpegHeader, ScanOfValidFile) {
    std::vector<unsigned char> b = validHeader();
    PdfJpeg j;
    EXPECT_EQ(j.GetSize(b.data(), static_cast<long>(b.size())), 1);
    EXPECT_EQ(j.m_nWidth, 60);
    EXPECT_EQ(j.m_nHeight, 40);
    EXPECT_FLOAT_EQ(j.GetWDpi(), 300);
    EXPECT_FLOAT_EQ(j.GetHDpi(), 150);
    EXPECT_FLOAT_EQ(j.JepgSize(2), 2.54f);
    EXPECT_FLOAT_EQ(j.JepgSize(0), 1.0f);
}

TEST(JpegHeader, BrokenInputsStayInsideTheBuffer) {
    std::vector<unsigned char> b = validHeader();
    struct Case { std::vector<unsigned char> bytes; int want; };
    std::vector<Case> cases = {
        {{}, -1},
        {{0xFF}, -1},
        {{0x89, 'P', 'N', 'G'}, -1},
        {{0xFF, 0xD8}, -1},
        {{0xFF, 0xD8, 0xFF}, -1},
        {{0xFF, 0xD8, 0xFF, 0xFF, 0xFF}, -1},
        {{0xFF, 0xD8, 0xFF, 0xE0}, -1},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0x00}, -1},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF, 'J'}, -1},          // length past the end
        {{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00}, -1},               // length 0
        {{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x03, 0x08}, -1},         // SOF too short for its fields
        {{0xFF, 0xD8, 0xFF, 0xD0, 0xFF, 0x01, 0xFF, 0x00}, -1},   // markers without length
        {{0xFF, 0xD8, 0xFF, 0xD9}, -1},
        {std::vector<unsigned char>(b.begin(), b.begin() + 15), -1},   // APP0 cut short
        {std::vector<unsigned char>(b.begin(), b.begin() + 20), 0},    // APP0 complete, nothing after
        {std::vector<unsigned char>(b.begin(), b.begin() + 200), 1},   // cut inside the tables
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // Copy into an exact-size heap block so that any overread is caught.
        std::vector<unsigned char> exact(cases[i].bytes);
        PdfJpeg j;
        EXPECT_EQ(j.GetSize(exact.empty() ? nullptr : exact.data(), static_cast<long>(exact.size())),
                  cases[i].want)
            << "case " << i;
    }
}

TEST(JpegHeader, RandomMutationsAndTruncations) {
    const std::vector<unsigned char> base = validHeader();
    std::mt19937 rng(12345);
    for (int iter = 0; iter < 4000; ++iter) {
        std::vector<unsigned char> b(base.begin(), base.begin() + std::min<size_t>(base.size(), 64 + rng() % 600));
        const int flips = 1 + rng() % 8;
        for (int k = 0; k < flips; ++k) b[2 + rng() % (b.size() - 2)] = static_cast<unsigned char>(rng());
        b.resize(2 + rng() % (b.size() - 1));
        std::unique_ptr<unsigned char[]> exact(new unsigned char[b.size()]);
        std::copy(b.begin(), b.end(), exact.get());
        PdfJpeg j;
        const int r = j.GetSize(exact.get(), static_cast<long>(b.size()));
        EXPECT_GE(r, -1);
    }
}

TEST(JpegHeader, ReadImageRefusesOtherFiles) {
    zvtest::TempDir dir;
    std::string png = dir.file("x.png");
    PdfJpeg a(&png[0]);
    EXPECT_EQ(a.ReadImage(), -1);
    std::string missing = dir.file("none.jpg");
    PdfJpeg b(&missing[0]);
    EXPECT_EQ(b.ReadImage(), -1);
    PdfJpeg c;
    EXPECT_EQ(c.ReadImage(), -1);
    // A folder opens for reading, but its reported length is no file size.
    std::string folder = dir.file("d.jpg");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    PdfJpeg d(&folder[0]);
    EXPECT_EQ(d.ReadImage(), -1);
    EXPECT_EQ(d.m_nSize, 0);
    std::string empty = dir.file("e.jpg");
    ASSERT_TRUE(zvtest::writeFile(empty, ""));
    PdfJpeg e(&empty[0]);
    EXPECT_EQ(e.ReadImage(), -1);
}

}  // namespace
