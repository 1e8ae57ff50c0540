// Document capture modes end to end: the simulated camera shows a page with
// text and a seal, the SDK's still chain runs the chosen mode through the
// real image library, and the written file is what the mode names.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>
#include <vector>

#include "Helper/zv_codecs.h"
#include "ZvCaptureSDK.h"
#include "qvxcamera_types.h"
#include "camera_seam.h"
#include "enhance_scenes.h"
#include "sim/simcamera.h"
#include "temp_dir.h"

namespace {

// Shows drawn document pages to the SDK through a simulated camera, captures a still in each mode
// under test and measures the written file with the masks that came with the drawing. A test draws
// and encodes a page with showPage, opens the camera on it, sets the mode and captures; the paper,
// text and seal areas are then averaged separately. The preview callback serves just to count
// frames, under g_frames, so that open can wait on that count. Devices are closed by the tests
// themselves, before TearDown shuts the library down.
const bool kSimulatedEnh = [] { return setenv("ZV_SIMULATED_CAMERA", "1", 1) == 0; }();

constexpr int kW = 1280, kH = 720;

std::mutex g_frames;
int g_frameCount = 0;

bool onFrame(unsigned char*, long, long, long, void*) {
    std::lock_guard<std::mutex> lock(g_frames);
    ++g_frameCount;
    return true;
}

// Here n is a total since SetUp reset the count, not a number of further frames. The count is
// tested before the deadline, so even a zero timeout gets one look, and the lock is released
// before the sleep so that onFrame can count.
bool waitFrames(int n, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(g_frames);
            if (g_frameCount >= n) return true;
        }
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The seal colour is in OpenCV's blue, green, red order: {40, 40, 210} is a red seal.
zvtest::DocPage pageWithSeal(cv::Scalar seal) {
    zvtest::DocPage p;
    p.size = {kW, kH};
    p.lightRight = 0.75;
    p.sealRadius = 110;
    p.seal = seal;
    return p;
}

// The drawn page and its MJPG frame.
struct ShownPage {
    zvtest::DocScene scene;
    std::shared_ptr<const std::vector<uint8_t>> jpeg;
};

ShownPage showPage(const zvtest::DocPage& p) {
    ShownPage s;
    s.scene = zvtest::drawDocPage(p);
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    zvutil::codecs::imencode(".jpg", s.scene.image, *bytes, {cv::IMWRITE_JPEG_QUALITY, 95});
    s.jpeg = bytes;
    return s;
}

class SdkEnhanceE2E : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kSimulatedEnh);
        cam = sim.addCamera();
        sim.install();
        {
            // The count outlives a fixture object, so it is set back before this test's callback
            // is registered.
            std::lock_guard<std::mutex> lock(g_frames);
            g_frameCount = 0;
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
    // Opens the camera showing `page`; every frame is that page.
    void open(const ShownPage& page) {
        // The provider shares ownership of the bytes, so they stay valid when the caller's page
        // goes out of scope.
        auto jpeg = page.jpeg;
        cam->setFrameProvider([jpeg](uint64_t, uint32_t, int, int) { return *jpeg; });
        ASSERT_EQ(camRegCallBackPreviewImage(0, onFrame), 0);
        ASSERT_EQ(camOpenDev(0, MEDIA_TYPE_MJPG, kW, kH, 30), 0);
        ASSERT_TRUE(waitFrames(3, 30000)) << "no preview frames";
    }
    cv::Mat capture(const std::string& name) {
        char path[ZVSDK_CAPTURE_PATH_SIZE] = {};
        std::strcpy(path, dir.file(name).c_str());
        EXPECT_EQ(camCaptureImageFile(0, path), 0);
        // Reads the name found in the buffer after the call. IMREAD_UNCHANGED keeps the stored
        // channel count, so a single-channel file would not be turned into colour unnoticed before
        // the three-channel checks.
        return zvutil::codecs::imread(path, cv::IMREAD_UNCHANGED);
    }

    zvsim::SimPlatform sim;
    std::shared_ptr<zvsim::SimCamera> cam;
    zvtest::TempDir dir;
};

// Erosion by a 5 x 5 square drops mask pixels within two pixels of an edge, so blurred borders do
// not count in the means.
cv::Mat inner(const cv::Mat& mask) {
    cv::Mat core;
    cv::erode(mask, core, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    return core;
}

TEST_F(SdkEnhanceE2E, BlackAndWhiteDocumentIsTwoLevelOnWhitePaper) {
    const ShownPage page = showPage(pageWithSeal({40, 40, 210}));
    open(page);
    // Two ways to the same result: route 0 uses the document adjustment with colour style, route 1
    // no adjustment with the black-and-white style. Both settings are written in each pass, so the
    // first route cannot carry over into the second.
    for (int route = 0; route < 2; ++route) {
        ASSERT_EQ(camSetImageAdjust(0, route == 0 ? ADJUST_DOCUMENT_BW : ADJUST_NONE), 0);
        ASSERT_EQ(camSetImageColorStyle(0, route == 0 ? COLOR_STYLE_COLOR : COLOR_STYLE_BLACK_WHILE), 0);
        const cv::Mat img = capture("bw" + std::to_string(route) + ".jpg");
        ASSERT_FALSE(img.empty());
        ASSERT_EQ(img.size(), cv::Size(kW, kH));
        cv::Mat grey;
        cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
        // Three equal channels, whatever the JPEG left of them.
        std::vector<cv::Mat> ch;
        cv::split(img, ch);
        // The L1 norm divided by the pixel count is the mean gap between blue and red, which is
        // near zero for a grey picture.
        EXPECT_LE(cv::norm(ch[0], ch[2], cv::NORM_L1) / grey.total(), 2.0);
        EXPECT_GE(cv::mean(grey, page.scene.paperMask)[0], 245.0) << route;
        EXPECT_LE(cv::mean(grey, inner(page.scene.textMask))[0], 70.0) << route;
        EXPECT_GE(zvtest::twoLevelShare(grey, 40, 215), 0.95) << route;
    }
    EXPECT_EQ(camCloseDev(0), 0);
}

TEST_F(SdkEnhanceE2E, SealModesKeepTheSealColourOnWhitePaper) {
    // keep is the channel index of the seal's colour: 2 for red, 0 for blue.
    struct Mode { long adjust; cv::Scalar seal; int keep; };
    const Mode modes[] = {{ADJUST_DOCUMENT_RED, {40, 40, 210}, 2}, {ADJUST_DOCUMENT_BLUE, {200, 60, 40}, 0}};
    for (const Mode& m : modes) {
        const ShownPage page = showPage(pageWithSeal(m.seal));
        open(page);
        ASSERT_EQ(camSetImageAdjust(0, m.adjust), 0);
        const cv::Mat img = capture("seal" + std::to_string(m.adjust) + ".jpg");
        ASSERT_EQ(img.size(), cv::Size(kW, kH));
        const cv::Scalar paper = cv::mean(img, page.scene.paperMask);
        // Testing the channels one by one catches tinted paper that a grey average could pass.
        for (int c = 0; c < 3; ++c) EXPECT_GE(paper[c], 235.0) << m.adjust << " " << paper;
        const cv::Scalar seal = cv::mean(img, inner(page.scene.sealMask));
        for (int c = 0; c < 3; ++c) {
            if (c != m.keep) {
                EXPECT_LT(seal[c], seal[m.keep] - 80) << m.adjust << " seal " << seal;
            }
        }
        // No channel stands above the kept one (up to the JPEG's rounding).
        std::vector<cv::Mat> ch;
        cv::split(img, ch);
        cv::Mat over = cv::Mat::zeros(img.size(), CV_8UC1);
        // The addition saturates at 255, so a pixel whose kept channel is 231 or more cannot be
        // marked and white paper passes. The limit of 0.002 allows 1843 of the 921600 pixels.
        for (int c = 0; c < 3; ++c)
            if (c != m.keep) over |= ch[c] > ch[m.keep] + 24;
        EXPECT_LT(cv::countNonZero(over), 0.002 * img.total()) << m.adjust;
        // Closed within the loop because the next pass opens the device again with another page.
        EXPECT_EQ(camCloseDev(0), 0);
    }
}

TEST_F(SdkEnhanceE2E, ColourDocumentPhotoBillAndDenoiseKeepColour) {
    const ShownPage page = showPage(pageWithSeal({40, 40, 210}));
    open(page);
    struct Mode { long adjust; bool denoise; double paperAtLeast; };
    const Mode modes[] = {{ADJUST_DOCUMENT_COLOR, false, 235.0},
                          {ADJUST_PICTURE_COLOR, false, 200.0},
                          {ADJUST_BILL_ENHANCE, false, 200.0},
                          {ADJUST_NONE, true, 150.0}};
    for (const Mode& m : modes) {
        // Both settings are written for each mode, so the last entry tests denoising with no
        // adjustment left over.
        ASSERT_EQ(camSetImageAdjust(0, m.adjust), 0);
        ASSERT_EQ(camSetImageDenoise(0, m.denoise), 0);
        const cv::Mat img = capture("colour" + std::to_string(m.adjust) + ".jpg");
        ASSERT_EQ(img.size(), cv::Size(kW, kH)) << m.adjust;
        cv::Mat grey;
        cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
        EXPECT_GE(cv::mean(grey, page.scene.paperMask)[0], m.paperAtLeast) << m.adjust;
        const cv::Scalar seal = cv::mean(img, inner(page.scene.sealMask));
        // Grey output has equal channels and would fail this, so the red seal shows that colour
        // was kept.
        EXPECT_GT(seal[2], seal[1] + 60) << m.adjust << " seal " << seal;
        EXPECT_LT(cv::mean(grey, inner(page.scene.textMask))[0], 110.0) << m.adjust;
    }
    EXPECT_EQ(camCloseDev(0), 0);
}

}  // namespace
