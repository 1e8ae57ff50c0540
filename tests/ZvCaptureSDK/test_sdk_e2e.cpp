// The SDK end to end through the real camera, media and image libraries on
// the simulated document camera: enumerate, open, preview, stills, book
// pages, automatic capture, hot plug and close.
#include <gtest/gtest.h>
#include <linux/usb/video.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Helper/zv_codecs.h"
#include "ZvCaptureSDK.h"
#include "qvxcamera_types.h"
#include "camera_seam.h"
#include "sim/simcamera.h"
#include "sim/simscene.h"
#include "book_scenes.h"
#include "stdout_capture.h"
#include "temp_dir.h"
#include "write_calls.h"
#include "write_limit.h"

namespace {

// Every test of this program runs as the packaged program would on a machine
// without a camera.
const bool kSimulated = [] { return setenv("ZV_SIMULATED_CAMERA", "1", 1) == 0; }();

bool waitFor(const std::function<bool()>& done, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// What the preview callback has seen.
struct PreviewLog {
    std::mutex mutex;
    int frames = 0;
    long width = 0, height = 0, size = 0, user = -1;
    std::vector<unsigned char> last;
};
PreviewLog g_preview;

bool onPreview(unsigned char* data, long width, long height, long size, void* user) {
    std::lock_guard<std::mutex> lock(g_preview.mutex);
    ++g_preview.frames;
    g_preview.width = width;
    g_preview.height = height;
    g_preview.size = size;
    g_preview.user = user ? *static_cast<long*>(user) : -1;
    g_preview.last.assign(data, data + size);
    return true;
}

int previewFrames() {
    std::lock_guard<std::mutex> lock(g_preview.mutex);
    return g_preview.frames;
}

// Hot-plug events seen.
std::mutex g_plugMutex;
std::vector<ZVSDK_DEVCHANGE> g_plugEvents;
std::vector<std::string> g_plugNames;
void onDevChange(ZVSDK_DEVCHANGE event, const char* name) {
    std::lock_guard<std::mutex> lock(g_plugMutex);
    g_plugEvents.push_back(event);
    g_plugNames.push_back(name ? name : "(null)");
}
size_t plugCount(ZVSDK_DEVCHANGE e) {
    std::lock_guard<std::mutex> lock(g_plugMutex);
    size_t n = 0;
    for (auto x : g_plugEvents) n += x == e;
    return n;
}

// Automatic capture: states seen, and the answer of a capture asked for from
// inside the callback.
std::mutex g_acMutex;
std::vector<long> g_acStates;
std::atomic<long> g_acInnerCapture{-100};
std::atomic<long> g_acDevIndex{0};
bool onAutoCapture(long state) {
    {
        std::lock_guard<std::mutex> lock(g_acMutex);
        g_acStates.push_back(state);
    }
    if (state == 1 && g_acInnerCapture.load() == -100) {
        char path[ZVSDK_CAPTURE_PATH_SIZE] = "/nonexistent/inner.jpg";
        g_acInnerCapture.store(camCaptureImageFile(g_acDevIndex.load(), path));
    }
    return true;
}
std::vector<long> acStates() {
    std::lock_guard<std::mutex> lock(g_acMutex);
    return g_acStates;
}

// Horizontal density of a JPEG's JFIF header; -1 without one.
int jfifDensity(const std::string& path, int* units = nullptr) {
    std::string b = zvtest::readFile(path);
    if (b.size() < 18 || static_cast<unsigned char>(b[0]) != 0xFF || static_cast<unsigned char>(b[1]) != 0xD8 ||
        b.compare(6, 5, std::string("JFIF\0", 5)) != 0)
        return -1;
    if (units) *units = static_cast<unsigned char>(b[13]);
    return (static_cast<unsigned char>(b[14]) << 8) | static_cast<unsigned char>(b[15]);
}

// Names in a capture result ("a.jpg" or "a.jpg;b.jpg;").
std::vector<std::string> names(const char* result) {
    std::vector<std::string> out;
    std::string s(result), cur;
    for (char c : s) {
        if (c == ';') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

constexpr long kW = 1280, kH = 720;

// The SDK on a simulated camera the test can script (the same camera the
// environment variable gives).
class SdkE2E : public testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(kSimulated);
        cam = sim.addCamera();
        sim.install();
        {
            std::lock_guard<std::mutex> lock(g_preview.mutex);
            g_preview.frames = 0;
        }
        ASSERT_EQ(camInitCameraLib(), 0);
        long count = 0;
        ASSERT_EQ(camGetDevCount(count), 0);
        ASSERT_EQ(count, 1);
    }
    void TearDown() override {
        EXPECT_EQ(camUnInitCameraLib(), 0);
        setCameraSeam(nullptr);
    }
    void open(long type = MEDIA_TYPE_MJPG, long w = kW, long h = kH, long fps = 30) {
        ASSERT_EQ(camRegCallBackPreviewImage(0, onPreview), 0);
        ASSERT_EQ(camOpenDev(0, type, w, h, fps), 0);
        ASSERT_TRUE(waitFor([] { return previewFrames() >= 3; }, 30000)) << "no preview frames";
    }
    // Lamp writes (ISP register, value) sent to the camera so far.
    std::vector<std::pair<int, int>> lampWrites() const {
        std::vector<std::pair<int, int>> out;
        for (const auto& r : cam->xuRequests())
            if (r.unit == 2 && r.selector == 10 && r.query == UVC_SET_CUR && r.data.size() > 10)
                out.push_back({r.data[5], r.data[10]});
        return out;
    }

    zvsim::SimPlatform sim;
    std::shared_ptr<zvsim::SimCamera> cam;
    zvtest::TempDir dir;
};

TEST_F(SdkE2E, EnumeratesTheCameraItsFormatsAndSizes) {
    char name[ZVSDK_DEVNAME_SIZE];
    ASSERT_EQ(camGetDevName(0, name), 0);
    EXPECT_STREQ(name, "ZV Simulated Document Camera");
    char vid[ZVSDK_IDTEXT_SIZE], pid[ZVSDK_IDTEXT_SIZE];
    ASSERT_EQ(camGetDevVid(0, vid), 0);
    ASSERT_EQ(camGetDevPid(0, pid), 0);
    EXPECT_STREQ(vid, "2e5a");
    EXPECT_STREQ(pid, "2021");
    int mode = -1;
    EXPECT_EQ(camGetCamMode(0, mode), 0);
    EXPECT_EQ(mode, 0);
    long light = -1, book = -1, ai = -1;
    EXPECT_EQ(camLightSupport(0, light), 0);
    EXPECT_EQ(camCaptureIsBook(0, book), 0);
    EXPECT_EQ(camIsAutoAICapture(0, ai), 0);
    EXPECT_EQ(light, 1);
    EXPECT_EQ(book, 1);
    EXPECT_EQ(ai, 1);

    long types = 0;
    ASSERT_EQ(camGetMediaTypeCount(0, types), 0);
    ASSERT_EQ(types, 2);
    std::vector<std::string> typeNames;
    for (long i = 0; i < types; ++i) {
        char t[ZVSDK_MEDIANAME_SIZE] = {};
        long type = 0;
        ASSERT_EQ(camGetMediaTypeName(0, i, t), 0);
        ASSERT_EQ(camGetMediaType(0, i, type), 0);
        EXPECT_EQ(std::string(t), type == MEDIA_TYPE_MJPG ? "MJPG" : "YUY2");
        typeNames.push_back(t);
    }
    EXPECT_EQ(typeNames, (std::vector<std::string>{"MJPG", "YUY2"}));

    long sizes = 0;
    ASSERT_EQ(camGetResolutionCount(0, MEDIA_TYPE_MJPG, sizes), 0);
    ASSERT_EQ(sizes, 4);
    long w = 0, h = 0;
    ASSERT_EQ(camGetResolution(0, MEDIA_TYPE_MJPG, 0, w, h), 0);
    EXPECT_EQ(w, 2592);  // widest first
    EXPECT_EQ(h, 1944);
    ASSERT_EQ(camGetResolution(0, MEDIA_TYPE_MJPG, 3, w, h), 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(camGetResolution(0, MEDIA_TYPE_MJPG, 4, w, h), 1);
    long rates = 0, fps = 0;
    ASSERT_EQ(camGetFPSCount(0, MEDIA_TYPE_MJPG, 640, 480, rates), 0);
    ASSERT_GT(rates, 0);
    ASSERT_EQ(camGetFPS(0, MEDIA_TYPE_MJPG, 640, 480, 0, fps), 0);
    EXPECT_TRUE(fps == 30 || fps == 15) << fps;

    char dim[ZVSDK_DIMENSION_SIZE];
    EXPECT_EQ(camGetDevDimension(0, dim), 0);
    EXPECT_STREQ(dim, "A4");
    long st = 0;
    EXPECT_EQ(camGetCurPreviewResolution(0, st, w, h, fps), 11);  // not open
}

TEST_F(SdkE2E, PreviewDeliversBgrFramesAndTheRedCardStaysRed) {
    open();
    long st = 0, w = 0, h = 0, fps = 0;
    ASSERT_EQ(camGetCurPreviewResolution(0, st, w, h, fps), 0);
    EXPECT_EQ(st, MEDIA_TYPE_MJPG);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    EXPECT_EQ(camOpenDev(0, MEDIA_TYPE_MJPG, kW, kH, 30), 13);

    std::vector<unsigned char> frame;
    {
        std::lock_guard<std::mutex> lock(g_preview.mutex);
        ASSERT_EQ(g_preview.width, kW);
        ASSERT_EQ(g_preview.height, kH);
        ASSERT_EQ(g_preview.size, kW * kH * 3);
        EXPECT_EQ(g_preview.user, 0);
        frame = g_preview.last;
    }
    zvsim::SceneLayout l = zvsim::sceneLayout(kW, kH);
    auto px = [&](int x, int y) { return &frame[(static_cast<size_t>(y) * kW + x) * 3]; };
    const unsigned char* red = px(l.redMark.x + l.redMark.width / 2, l.redMark.y + l.redMark.height / 2);
    EXPECT_GT(red[2], 170) << "R";  // bytes B, G, R
    EXPECT_LT(red[1], 80) << "G";
    EXPECT_LT(red[0], 80) << "B";
    const unsigned char* paper = px(l.page.x + 4, l.page.y + l.page.height - 6);
    EXPECT_GT(paper[0], 200);
    EXPECT_GT(paper[1], 200);
    EXPECT_GT(paper[2], 200);
    const unsigned char* desk = px(20, 20);
    EXPECT_LT(desk[0], desk[2]);  // brown desk: more red than blue

    // Paused: no more frames; resumed: frames again.
    ASSERT_EQ(camPause(0, 1), 0);
    int before = previewFrames();
    // The camera goes on serving while paused; of all it serves, only a frame
    // already past the pause check may still reach the preview.
    ASSERT_TRUE(cam->waitFramesServed(cam->framesServed() + 20, 30000));
    EXPECT_LE(previewFrames(), before + 1);
    ASSERT_EQ(camPause(0, 0), 0);
    EXPECT_TRUE(waitFor([&] { return previewFrames() > before + 2; }, 30000));
    EXPECT_EQ(camCloseDev(0), 0);
    EXPECT_EQ(camPause(0, 0), 11);
}

TEST_F(SdkE2E, YuyvStreamIsPreviewedToo) {
    open(MEDIA_TYPE_YUY2, 640, 480, 15);
    std::lock_guard<std::mutex> lock(g_preview.mutex);
    EXPECT_EQ(g_preview.width, 640);
    EXPECT_EQ(g_preview.size, 640 * 480 * 3);
    zvsim::SceneLayout l = zvsim::sceneLayout(640, 480);
    const unsigned char* red =
        &g_preview.last[(static_cast<size_t>(l.redMark.y + l.redMark.height / 2) * 640 + l.redMark.x +
                         l.redMark.width / 2) * 3];
    EXPECT_GT(red[2], 160);
    EXPECT_LT(red[0], 90);
}

TEST_F(SdkE2E, StillWithSingleCropIsThePageWithItsDpi) {
    open();
    ASSERT_EQ(camSetImageAutoCrop(0, CROP_SINGLE_IMAGE), 0);
    ASSERT_EQ(camSetImageDPI(0, 300, 600), 0);
    long x = 0, y = 0;
    ASSERT_EQ(camGetImageDPI(0, x, y), 0);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 600);
    char path[ZVSDK_CAPTURE_PATH_SIZE] = {};
    std::string want = dir.file("page.jpg");
    std::strcpy(path, want.c_str());
    ASSERT_EQ(camCaptureImageFile(0, path), 0);
    auto written = names(path);
    ASSERT_EQ(written.size(), 1u) << path;
    cv::Mat img = zvutil::codecs::imread(written[0]);
    ASSERT_FALSE(img.empty()) << written[0];

    zvsim::SceneLayout l = zvsim::sceneLayout(kW, kH);
    EXPECT_NEAR(img.cols, l.page.width, 8);
    EXPECT_NEAR(img.rows, l.page.height, 8);
    // Nothing of the desk is left: the border rows and columns are paper.
    cv::Scalar top = cv::mean(img.row(2)), left = cv::mean(img.col(2));
    EXPECT_GT(top[0], 180);
    EXPECT_GT(left[0], 180);
    int units = 0;
    EXPECT_EQ(jfifDensity(written[0], &units), 300);
    EXPECT_EQ(units, 1);
    EXPECT_EQ(camCloseDev(0), 0);
}

TEST_F(SdkE2E, BookCaptureWritesBothPages) {
    open();
    ASSERT_EQ(camSetImageAutoCrop(0, CROP_SINGLE_IMAGE), 0);
    const int mask = 0;
    char left[ZVSDK_BOOK_PATH_SIZE] = {}, right[ZVSDK_BOOK_PATH_SIZE] = {};
    std::strcpy(left, dir.file("left.jpg").c_str());
    std::strcpy(right, dir.file("right.jpg").c_str());
    EXPECT_EQ(camCaptureBookEx(0, left, right, mask), 6);  // not in book crop mode

    ASSERT_EQ(camSetImageAutoCrop(0, CROP_BOOK), 0);
    ASSERT_EQ(camCaptureBookEx(0, left, right, mask), 0);
    cv::Mat l = zvutil::codecs::imread(left), r = zvutil::codecs::imread(right);
    ASSERT_FALSE(l.empty()) << left;
    ASSERT_FALSE(r.empty()) << right;
    EXPECT_GT(l.cols, 50);
    EXPECT_GT(r.cols, 50);
    EXPECT_EQ(camCloseDev(0), 0);
}

// The book scene at one frame size, captured as two pages: each flattened
// page has its text lines on one row across it, where the camera saw them
// bent by tens of pixels, and stays flat on its spine-side third.
void expectTwoFlatPages(SdkE2E& t, long w, long h, long fps) {
    t.cam->setScene(zvsim::SceneKind::BookSpread);
    t.open(MEDIA_TYPE_MJPG, w, h, fps);
    ASSERT_EQ(camSetImageAutoCrop(0, CROP_BOOK), 0);
    char left[ZVSDK_BOOK_PATH_SIZE] = {}, right[ZVSDK_BOOK_PATH_SIZE] = {};
    std::strcpy(left, t.dir.file("left.jpg").c_str());
    std::strcpy(right, t.dir.file("right.jpg").c_str());
    ASSERT_EQ(camCaptureBookEx(0, left, right, 0), 0);
    for (const char* path : {left, right}) {
        cv::Mat page = zvutil::codecs::imread(path);
        ASSERT_FALSE(page.empty()) << path;
        std::vector<std::vector<double>> rows;
        for (int b = 1; b <= 3; ++b) {
            const int x = b * page.cols / 5;
            rows.push_back(zvtest::textLineRows(page, x - page.cols / 16, x + page.cols / 16));
        }
        ASSERT_GE(rows[0].size(), 18u) << path;
        for (int b = 1; b < 3; ++b) {
            ASSERT_EQ(rows[b].size(), rows[0].size()) << path;
            for (size_t i = 0; i < rows[0].size(); ++i) EXPECT_NEAR(rows[b][i], rows[0][i], 4) << path << " " << i;
        }
        const zvtest::SpineSide spine = zvtest::spineSide(page, path == left);
        EXPECT_EQ(spine.ended, spine.lines) << path << ": lines without their spine-side end";
        EXPECT_LE(spine.lean, 4) << path << ": the spine-side margin leans";
        EXPECT_LT(spine.curl, 0.1) << path << ": line ends curl at the spine";
    }
    EXPECT_EQ(camCloseDev(0), 0);
}

TEST_F(SdkE2E, BookSceneGivesTwoFlatPages) { expectTwoFlatPages(*this, 1920, 1080, 30); }

// The program's default still size, the widest the camera serves.
TEST_F(SdkE2E, BookSceneGivesTwoFlatPagesAtTheDefaultStillSize) { expectTwoFlatPages(*this, 2592, 1944, 15); }

TEST_F(SdkE2E, ConcurrentRequestsEachGetTheirOwnFile) {
    open();
    ASSERT_EQ(camSetImageAutoCrop(0, CROP_NONE), 0);
    char a[ZVSDK_CAPTURE_PATH_SIZE] = {}, b[ZVSDK_CAPTURE_PATH_SIZE] = {};
    std::strcpy(a, dir.file("a.jpg").c_str());
    std::strcpy(b, dir.file("b.jpg").c_str());
    long ra = -1, rb = -1;
    std::thread ta([&] { ra = camCaptureImageFile(0, a); });
    std::thread tb([&] { rb = camCaptureImageFile(0, b); });
    ta.join();
    tb.join();
    ASSERT_EQ(ra, 0);
    ASSERT_EQ(rb, 0);
    auto na = names(a), nb = names(b);
    ASSERT_EQ(na.size(), 1u) << a;
    ASSERT_EQ(nb.size(), 1u) << b;
    EXPECT_NE(na[0], nb[0]);
    EXPECT_EQ(na[0], dir.file("a.jpg"));
    EXPECT_EQ(nb[0], dir.file("b.jpg"));
    for (const auto& n : {na[0], nb[0]}) {
        cv::Mat img = zvutil::codecs::imread(n);
        ASSERT_FALSE(img.empty()) << n;
        EXPECT_EQ(img.cols, kW);
        EXPECT_EQ(img.rows, kH);
        // The red card is red in the saved file too.
        zvsim::SceneLayout l = zvsim::sceneLayout(kW, kH);
        cv::Vec3b red = img.at<cv::Vec3b>(l.redMark.y + l.redMark.height / 2, l.redMark.x + l.redMark.width / 2);
        EXPECT_GT(red[2], 160) << n;
        EXPECT_LT(red[1], 90) << n;
        EXPECT_LT(red[0], 90) << n;
    }
    EXPECT_EQ(camCloseDev(0), 0);
}

TEST_F(SdkE2E, ManualCropCutsTheGivenRectangle) {
    open();
    int rect[6] = {static_cast<int>(kW), static_cast<int>(kH), 100, 50, 500, 350};
    ASSERT_EQ(camSetImageManualCrop(0, rect, 6), 0);
    char path[ZVSDK_CAPTURE_PATH_SIZE] = {};
    std::strcpy(path, dir.file("manual.jpg").c_str());
    ASSERT_EQ(camCaptureImageFile(0, path), 0);
    auto written = names(path);
    ASSERT_EQ(written.size(), 1u) << path;
    cv::Mat img = zvutil::codecs::imread(written[0]);
    ASSERT_FALSE(img.empty());
    EXPECT_NEAR(img.cols, 400, 2);
    EXPECT_NEAR(img.rows, 300, 2);
    EXPECT_EQ(camCloseDev(0), 0);
}

// The log line of a save that failed for reason, once for each file.
std::string saveFailedLine(const std::string& what, const std::string& path, int reason) {
    return "saving " + what + path + " failed: " + std::strerror(reason);
}

// A disk that fails the save (a full disk, a failed flush or rename), made
// from here through the file layer's one table, reaches the image library
// the SDK loaded: the capture names no file written and leaves none, and
// says why: the SDK's log names the reason once and the caller gets it as
// errno. Once the disk works again the same capture writes its picture.
TEST_F(SdkE2E, StillOnAFailingDiskNamesNoFileAndLeavesNone) {
    open(MEDIA_TYPE_MJPG, 640, 480, 30);
    char path[ZVSDK_CAPTURE_PATH_SIZE] = {};
    const std::string page = dir.file("page.jpg");
    for (const zvtest::WriteFault f : zvtest::kWriteFaults) {
        SCOPED_TRACE(zvtest::describe(f));
        zvtest::StdoutCapture log;
        {
            zvtest::WriteFaultScope fault(f);
            std::strcpy(path, page.c_str());
            errno = 0;
            EXPECT_EQ(camCaptureImageFile(0, path), 0);
            EXPECT_EQ(errno, zvtest::errorOf(f));
        }
        EXPECT_STREQ(path, "");
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
        const std::string& text = log.text();
        EXPECT_EQ(zvtest::occurrences(text, saveFailedLine("", page, zvtest::errorOf(f))), 1u) << text;
        EXPECT_EQ(zvtest::occurrences(text, std::strerror(zvtest::errorOf(f))), 1u) << text;
    }
    std::strcpy(path, page.c_str());
    errno = EIO;
    ASSERT_EQ(camCaptureImageFile(0, path), 0);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(names(path), std::vector<std::string>{page});
    EXPECT_FALSE(zvutil::codecs::imread(page).empty());
    EXPECT_EQ(camCloseDev(0), 0);
}

// A save folder where no file may grow beyond a few bytes, as on a full
// disk (a write past the limit fails with EFBIG), for every file type and
// for the captures that save several pictures: no file is left, no name
// is reported, errno is EFBIG and the log names the reason once for each
// picture. A picture small enough to fit is saved and reported with the
// reason of the one that was not.
TEST_F(SdkE2E, StillsUnderAFileSizeLimitSayWhyInEveryFormat) {
    open(MEDIA_TYPE_MJPG, 640, 480, 30);
    const int oneRect[6] = {640, 480, 100, 50, 500, 350};
    const int twoRects[10] = {640, 480, 20, 20, 300, 240, 320, 20, 620, 240};
    const int smallAndLarge[10] = {640, 480, 20, 20, 36, 36, 100, 50, 500, 350};
    const struct {
        const char* name;
        const int* rects;  // manual rectangles, or none for the whole picture
        int length;
        std::vector<std::string> failed, saved;  // file names
    } cases[] = {
        {"page.jpg", nullptr, 0, {"page.jpg"}, {}},
        {"page.png", nullptr, 0, {"page.png"}, {}},
        {"page.bmp", nullptr, 0, {"page.bmp"}, {}},
        {"page.tiff", nullptr, 0, {"page.tiff"}, {}},
        {"cut.png", oneRect, 6, {"cut_1.png"}, {}},
        {"two.jpg", twoRects, 10, {"two_1.jpg", "two_2.jpg"}, {}},
        {"mixed.jpg", smallAndLarge, 10, {"mixed_2.jpg"}, {"mixed_1.jpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rects) {
            ASSERT_EQ(camSetImageManualCrop(0, const_cast<int*>(c.rects), c.length), 0);
        } else {
            ASSERT_EQ(camSetImageAutoCrop(0, CROP_NONE), 0);
        }
        char path[ZVSDK_CAPTURE_PATH_SIZE] = {};
        std::strcpy(path, dir.file(c.name).c_str());
        zvtest::StdoutCapture log;
        long rc = -1;
        int reason = 0;
        {
            zvtest::FileSizeLimitScope limit(2048);
            ASSERT_TRUE(limit.active());
            errno = 0;
            rc = camCaptureImageFile(0, path);
            reason = errno;
        }
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(reason, EFBIG) << std::strerror(reason);
        std::vector<std::string> saved;
        for (const std::string& n : c.saved) saved.push_back(dir.file(n));
        EXPECT_EQ(names(path), saved);
        EXPECT_EQ(zvtest::folderNames(dir.path()), c.saved);
        const std::string& text = log.text();
        for (const std::string& n : c.failed)
            EXPECT_EQ(zvtest::occurrences(text, saveFailedLine("", dir.file(n), EFBIG)), 1u) << n << "\n" << text;
        EXPECT_EQ(zvtest::occurrences(text, std::strerror(EFBIG)), c.failed.size()) << text;
        for (const std::string& n : c.saved) ASSERT_EQ(unlink(dir.file(n).c_str()), 0);
    }
    EXPECT_EQ(camCloseDev(0), 0);
}

// Book pages under the same limit, as two pages and merged into one file:
// no page is left nor reported, errno is EFBIG, and each page's save is
// logged with the reason once. When only the save folder is full, the
// pages of a merge are written elsewhere first, the merged file is not:
// its reason is logged once and given as errno.
TEST_F(SdkE2E, BookPagesOnAFullDiskSayWhy) {
    open(MEDIA_TYPE_MJPG, 640, 480, 30);
    ASSERT_EQ(camSetImageAutoCrop(0, CROP_BOOK), 0);
    const std::string leftName = dir.file("left.jpg"), rightName = dir.file("right.jpg");
    char left[ZVSDK_BOOK_PATH_SIZE] = {}, right[ZVSDK_BOOK_PATH_SIZE] = {};
    const auto capture = [&](const std::string& l, const std::string& r, int mask, int& reason) {
        std::strcpy(left, l.c_str());
        std::strcpy(right, r.c_str());
        errno = 0;
        const long rc = camCaptureBookEx(0, left, right, mask);
        reason = errno;
        return rc;
    };
    {
        zvtest::StdoutCapture log;
        int reason = 0;
        {
            zvtest::FileSizeLimitScope limit(2048);
            ASSERT_TRUE(limit.active());
            EXPECT_EQ(capture(leftName, rightName, 0, reason), 0);
        }
        EXPECT_EQ(reason, EFBIG) << std::strerror(reason);
        EXPECT_STREQ(left, "");
        EXPECT_STREQ(right, "");
        const std::string& text = log.text();
        EXPECT_EQ(zvtest::occurrences(text, saveFailedLine("book page ", leftName, EFBIG)), 1u) << text;
        EXPECT_EQ(zvtest::occurrences(text, saveFailedLine("book page ", rightName, EFBIG)), 1u) << text;
        EXPECT_EQ(zvtest::occurrences(text, std::strerror(EFBIG)), 2u) << text;
    }
    {
        zvtest::StdoutCapture log;
        int reason = 0;
        {
            zvtest::FullFolderScope full(dir.path());
            EXPECT_EQ(capture(dir.file("book.jpg"), "", 2, reason), 0);
        }
        EXPECT_EQ(reason, ENOSPC) << std::strerror(reason);
        const std::string& text = log.text();
        EXPECT_EQ(zvtest::occurrences(text, saveFailedLine("the merged book pages ", dir.file("book.jpg"), ENOSPC)),
                  1u)
            << text;
        EXPECT_EQ(zvtest::occurrences(text, std::strerror(ENOSPC)), 1u) << text;
        // The pages are handed back from where they were written.
        for (const char* page : {left, right}) {
            if (*page == '\0') continue;
            EXPECT_NE(std::string(page).rfind(dir.path(), 0), 0u) << page;
            std::string folder = std::filesystem::path(page).parent_path();
            EXPECT_EQ(unlink(page), 0) << page;
            rmdir(folder.c_str());
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_EQ(camCloseDev(0), 0);
}

TEST_F(SdkE2E, AutomaticCaptureFiresOnceWhenThePageComesToRest) {
    // The page lies off its place (the reference) until frames are compared,
    // however long that takes to begin; then it slides in and rests.
    cam->setPoses({zvsim::ScenePose{0.2, 0.1}});
    open(MEDIA_TYPE_MJPG, 640, 480, 30);
    g_acDevIndex.store(0);
    ASSERT_EQ(camStartAutoCapture(0, 0, 0, onAutoCapture, false), 0);
    EXPECT_EQ(camStartAutoCapture(0, 0, 0, onAutoCapture, false), 13);
    EXPECT_EQ(camStartAutoCapture(0, 0, 0, nullptr, false), 6);  // the callback is checked first
    // Frames are worked on in turn: the second one handed over from now was
    // taken up after the start, so compared.
    const int started = previewFrames();
    ASSERT_TRUE(waitFor([&] { return previewFrames() >= started + 2; }, 30000)) << "no preview";
    cam->continueWith(zvsim::moveThenRest(12, 0.2, 0.1));

    ASSERT_TRUE(waitFor(
        [] {
            auto s = acStates();
            return std::find(s.begin(), s.end(), 1L) != s.end();
        },
        30000))
        << "no still signal";
    // The page keeps resting for many more compared frames.
    const int still = previewFrames();
    ASSERT_TRUE(waitFor([&] { return previewFrames() >= still + 20; }, 30000)) << "the preview stopped";
    auto s = acStates();
    EXPECT_EQ(std::count(s.begin(), s.end(), 1L), 1);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.front(), 0);  // a change came first
    EXPECT_EQ(s.back(), 1);
    // The capture asked for inside the callback was refused, not deadlocked.
    EXPECT_NE(g_acInnerCapture.load(), 0);
    EXPECT_NE(g_acInnerCapture.load(), -100);

    EXPECT_EQ(camStopAutoCapture(0), 0);
    EXPECT_EQ(camCloseDev(0), 0);
}

TEST_F(SdkE2E, CloseSwitchesTheLampsOffAndEndsTheRecording) {
    open();
    std::string rec = dir.file("rec.mkv");
    std::vector<char> recPath(rec.begin(), rec.end());
    recPath.push_back('\0');
    ASSERT_EQ(camStartUVCRecord(0, -1, 0, recPath.data()), 0);
    EXPECT_EQ(camStartUVCRecord(0, -1, 0, recPath.data()), 13);
    EXPECT_EQ(camZooIn(0), 8);
    const int recording = previewFrames();
    ASSERT_TRUE(waitFor([&] { return previewFrames() >= recording + 10; }, 30000)) << "no frames to record";
    size_t lampsBefore = lampWrites().size();

    ASSERT_EQ(camCloseDev(0), 0);
    auto lamps = lampWrites();
    ASSERT_EQ(lamps.size(), lampsBefore + 3);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lamps[lampsBefore + i].first, static_cast<int>(i));
        EXPECT_EQ(lamps[lampsBefore + i].second, 0);
    }
    EXPECT_EQ(camStopUVCRecord(0), 1);  // nothing left recording
    std::string bytes = zvtest::readFile(rec);
    EXPECT_GT(bytes.size(), 1000u);
    EXPECT_EQ(camCloseDev(0), 0);  // closing a closed camera
    EXPECT_EQ(camStartUVCRecord(0, -1, 0, recPath.data()), 11);
}

// A recording whose file cannot be put under its name (a folder took it):
// the stop and the close that ends it both report it, and the camera
// records again afterwards.
TEST_F(SdkE2E, UnsavedRecordingIsReported) {
    open();
    std::string rec = dir.file("rec.mkv");
    std::vector<char> recPath(rec.begin(), rec.end());
    recPath.push_back('\0');
    for (bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "ended by closing the camera" : "stopped");
        ASSERT_EQ(camStartUVCRecord(0, -1, 0, recPath.data()), 0);
        const long before = previewFrames();
        ASSERT_TRUE(waitFor([&] { return previewFrames() >= before + 3; }, 30000));
        ASSERT_EQ(mkdir(rec.c_str(), 0755), 0);
        ASSERT_TRUE(zvtest::writeFile(rec + "/inside", "x"));
        testing::internal::CaptureStdout();
        const long result = byClose ? camCloseDev(0) : camStopUVCRecord(0);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, byClose ? 0 : 7);
        EXPECT_NE(log.find("the recording was not saved: " + rec), std::string::npos) << log;
        EXPECT_EQ(camStopUVCRecord(0), 1);
        EXPECT_EQ(zvtest::readFile(rec + "/inside"), "x");
        std::filesystem::remove_all(rec);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no new file left";
    }
    open();
    ASSERT_EQ(camStartUVCRecord(0, -1, 0, recPath.data()), 0);
    const long before = previewFrames();
    ASSERT_TRUE(waitFor([&] { return previewFrames() >= before + 3; }, 30000));
    EXPECT_EQ(camStopUVCRecord(0), 0);
    EXPECT_GT(zvtest::readFile(rec).size(), 1000u);
    EXPECT_EQ(camCloseDev(0), 0);
}

TEST_F(SdkE2E, HotPlugWhileOpen) {
    ASSERT_EQ(camRegCallBackDeviceChange(0, onDevChange), 0);
    open();
    sim.unplugCamera(cam);
    ASSERT_TRUE(waitFor([] { return plugCount(DEV_REMOVE_COMPLETE) >= 1; }, 30000));
    ASSERT_TRUE(sim.waitUeventsHandled());
    long count = -1;
    EXPECT_EQ(camGetDevCount(count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(camCloseDev(0), 4);  // the camera has gone from the list
    long n = 0;
    EXPECT_EQ(camGetMediaTypeCount(0, n), 4);

    cam = sim.plugCamera();
    ASSERT_TRUE(waitFor([] { return plugCount(DEV_ARRIVAL) >= 1; }, 30000));
    ASSERT_TRUE(sim.waitUeventsHandled());
    EXPECT_EQ(camGetDevCount(count), 0);
    ASSERT_EQ(count, 1);
    {
        std::lock_guard<std::mutex> lock(g_plugMutex);
        for (const auto& name : g_plugNames) EXPECT_EQ(name, "");
    }
    {
        std::lock_guard<std::mutex> lock(g_preview.mutex);
        g_preview.frames = 0;
    }
    open();
    EXPECT_EQ(camCloseDev(0), 0);
}

// Re-enumerating on hot-plug notices keeps an open camera that is still
// attached open and previewing.
TEST_F(SdkE2E, OpenCameraSurvivesAnotherCameraComingAndGoing) {
    ASSERT_EQ(camRegCallBackDeviceChange(0, onDevChange), 0);
    open(MEDIA_TYPE_MJPG, 640, 480, 30);
    zvsim::SimCameraConfig cfg = zvsim::defaultCameraConfig();
    cfg.vid = 0x1234;
    cfg.pid = 0x0001;
    auto other = sim.plugCamera(cfg);
    ASSERT_TRUE(waitFor([] { return plugCount(DEV_ARRIVAL) >= 1; }, 30000));
    ASSERT_TRUE(sim.waitUeventsHandled());
    long count = 0;
    ASSERT_EQ(camGetDevCount(count), 0);
    ASSERT_EQ(count, 2);
    char pid[ZVSDK_IDTEXT_SIZE];
    ASSERT_EQ(camGetDevPid(0, pid), 0);
    EXPECT_STREQ(pid, "2021");
    long st = 0, w = 0, h = 0, fps = 0;
    EXPECT_EQ(camGetCurPreviewResolution(0, st, w, h, fps), 0);  // still open
    int seen = previewFrames();
    EXPECT_TRUE(waitFor([&] { return previewFrames() > seen + 2; }, 30000));

    sim.unplugCamera(other);
    ASSERT_TRUE(waitFor([] { return plugCount(DEV_REMOVE_COMPLETE) >= 1; }, 30000));
    ASSERT_TRUE(sim.waitUeventsHandled());
    ASSERT_EQ(camGetDevCount(count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(camGetCurPreviewResolution(0, st, w, h, fps), 0);
    seen = previewFrames();
    EXPECT_TRUE(waitFor([&] { return previewFrames() > seen + 2; }, 30000));
    EXPECT_EQ(camCloseDev(0), 0);
    EXPECT_EQ(camGetCurPreviewResolution(0, st, w, h, fps), 11);
}

TEST_F(SdkE2E, WatermarkFontIsBelowTheWorkingDirectory) {
    open();
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string stage = zvtest::stageDir();
    ASSERT_EQ(chdir(stage.c_str()), 0);
    testing::internal::CaptureStdout();
    char msg[] = "ZV";
    char font[] = "ignored.ttf";
    long r = camSetImageWaterMark(0, msg, 1, 24, font, false, false, false, 0, 0.6f, 255, 0, 0, true);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(r, 0);
    std::string fontPath = stage + "/ZvCapture/simhei.ttf";
    EXPECT_NE(out.find("getDirPos " + fontPath), std::string::npos) << out;
    EXPECT_EQ(access(fontPath.c_str(), R_OK), 0) << "the staged tree carries the font";

    // A still with the watermark is written.
    char path[ZVSDK_CAPTURE_PATH_SIZE] = {};
    std::strcpy(path, dir.file("marked.jpg").c_str());
    ASSERT_EQ(camCaptureImageFile(0, path), 0);
    EXPECT_FALSE(zvutil::codecs::imread(names(path).at(0)).empty());
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(camCloseDev(0), 0);
}

// Nothing installed: the environment variable alone selects the simulation.
TEST(SdkEnvironment, SimulatedCameraByEnvironmentVariable) {
    ASSERT_TRUE(kSimulated);
    ASSERT_EQ(camInitCameraLib(), 0);
    long count = 0;
    ASSERT_EQ(camGetDevCount(count), 0);
    ASSERT_EQ(count, 1);
    char pid[ZVSDK_IDTEXT_SIZE];
    ASSERT_EQ(camGetDevPid(0, pid), 0);
    EXPECT_STREQ(pid, "2021");
    ASSERT_EQ(camRegCallBackPreviewImage(0, onPreview), 0);
    ASSERT_EQ(camOpenDev(0, MEDIA_TYPE_MJPG, 640, 480, 30), 0);
    EXPECT_TRUE(waitFor([] { return previewFrames() >= 2; }, 30000));
    EXPECT_EQ(camCloseDev(0), 0);
    EXPECT_EQ(camUnInitCameraLib(), 0);
}

}  // namespace
