// Hole removal on stills and the face-crop preview, end to end through the
// staged libraries on a simulated camera serving a drawn page.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>
#include <vector>

#include "Helper/zv_codecs.h"
#include "ZvCaptureSDK.h"
#include "camera_seam.h"
#include "qvxcamera_types.h"
#include "repair_scenes.h"
#include "sim/simcamera.h"
#include "temp_dir.h"

namespace {

// Drives the SDK's calls against a simulated camera that serves one drawn JPEG page, then checks
// stills pixel by pixel and previews byte by byte. The fixture installs the camera, starts the
// library, registers the callback and opens the device; a test then sets modes and captures.
// Preview frames arrive through onFrame, which leaves a count and the latest bytes behind g_mutex
// for the tests to wait on and compare. The environment variable is set during static
// initialisation, so it is in place before a test body starts the library.
const bool kSimulatedRepair = [] { return setenv("ZV_SIMULATED_CAMERA", "1", 1) == 0; }();

constexpr int kW = 1280, kH = 720, kRadius = 16;

std::mutex g_mutex;
int g_frames = 0;
std::vector<unsigned char> g_last;

// Copies the frame under the lock, so a test can compare the bytes after the callback has
// returned.
bool onFrame(unsigned char* data, long, long, long size, void*)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_frames;
    g_last.assign(data, data + size);
    return true;
}

int frames()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_frames;
}

bool waitFrames(int n, int ms = 30000)
{
    // The target is relative to the count at the call. g_frames is not reset between tests, so a
    // fixed total could be met by frames of an earlier test.
    const int target = frames() + n;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (frames() < target) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Everything written to standard output and error while `f` runs.
std::string captureOutput(const std::function<void()>& f, const std::string& file)
{
    // Text still buffered from before the call must go out first, or it would land in the file.
    std::fflush(stdout);
    std::fflush(stderr);
    const int out = dup(1), err = dup(2);
    FILE* sink = std::fopen(file.c_str(), "w");
    dup2(fileno(sink), 1);
    dup2(fileno(sink), 2);
    f();
    // Flushed while descriptors 1 and 2 still point at the file; after the restore, buffered text
    // would miss it.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    std::fclose(sink);
    return zvtest::readFile(file);
}

class SdkRepairE2E : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kSimulatedRepair);
        page = zvtest::drawHoledPage({kW, kH}, kRadius, zvtest::holeColumn(3, kW / 20, kH / 2, kH / 4));
        std::vector<unsigned char> jpeg;
        ASSERT_TRUE(zvutil::codecs::imencode(".jpg", page.image, jpeg, {cv::IMWRITE_JPEG_QUALITY, 95}));
        cam = sim.addCamera();
        // The lambda holds its own copy of the JPEG, because the local vector ends with SetUp
        // while frames are still being served.
        cam->setFrameProvider([jpeg](uint64_t, uint32_t, int, int) { return jpeg; });
        sim.install();
        ASSERT_EQ(camInitCameraLib(), 0);
        long count = 0;
        ASSERT_EQ(camGetDevCount(count), 0);
        ASSERT_EQ(count, 1);
        ASSERT_EQ(camRegCallBackPreviewImage(0, onFrame), 0);
        ASSERT_EQ(camOpenDev(0, MEDIA_TYPE_MJPG, kW, kH, 30), 0);
        ASSERT_TRUE(waitFrames(3)) << "no preview frames";
    }
    void TearDown() override
    {
        EXPECT_EQ(camCloseDev(0), 0);
        EXPECT_EQ(camUnInitCameraLib(), 0);
        setCameraSeam(nullptr);
    }
    cv::Mat capture(const std::string& name)
    {
        char path[ZVSDK_CAPTURE_PATH_SIZE] = {};
        std::strcpy(path, dir.file(name).c_str());
        EXPECT_EQ(camCaptureImageFile(0, path), 0);
        return zvutil::codecs::imread(dir.file(name));
    }
    // Largest distance of a hole disc's pixels from the paper level.
    int worstHole(const cv::Mat& img) const
    {
        int worst = 0;
        for (const cv::Point& c : page.holes)
            for (int y = c.y - kRadius; y <= c.y + kRadius; ++y)
                for (int x = c.x - kRadius; x <= c.x + kRadius; ++x) {
                    // Skips the corners of the bounding square: with radius 16, offset (16,0)
                    // gives 256 and stays, (12,12) gives 288 and is left out.
                    if ((x - c.x) * (x - c.x) + (y - c.y) * (y - c.y) > kRadius * kRadius) continue;
                    const cv::Vec3b v = img.at<cv::Vec3b>(y, x);
                    for (int ch = 0; ch < 3; ++ch)
                        worst = std::max(worst, std::abs(v[ch] - static_cast<int>(page.paper[ch])));
                }
        return worst;
    }

    zvtest::HoledPage page;
    zvsim::SimPlatform sim;
    std::shared_ptr<zvsim::SimCamera> cam;
    zvtest::TempDir dir;
};

TEST_F(SdkRepairE2E, PunchHoleStillIsWrittenWithTheHolesAtPaperColour)
{
    // Without cropping, the still keeps the page's coordinates, which worstHole and page.text rely
    // on.
    ASSERT_EQ(camSetImageAutoCrop(0, CROP_NONE), 0);
    const cv::Mat plain = capture("plain.jpg");
    ASSERT_FALSE(plain.empty());
    EXPECT_GT(worstHole(plain), 150) << "the holes are there without the removal";

    ASSERT_EQ(camSetImagePunchHold(0, REMOVE_PUNCH_HOLD), 0);
    const cv::Mat repaired = capture("repaired.jpg");
    ASSERT_FALSE(repaired.empty());
    ASSERT_EQ(repaired.size(), cv::Size(kW, kH));
    EXPECT_LE(worstHole(repaired), 30);
    // The text lines are kept.
    cv::Mat a, b;
    cv::cvtColor(plain(page.text), a, cv::COLOR_BGR2GRAY);
    cv::cvtColor(repaired(page.text), b, cv::COLOR_BGR2GRAY);
    // NORM_INF is the largest difference at a single pixel, so one erased letter cannot hide in an
    // average.
    EXPECT_LT(cv::norm(a, b, cv::NORM_INF), 12);
}

TEST_F(SdkRepairE2E, FaceCropPreviewOfAPageDrawsNoOutlineAndLogsNothingPerFrame)
{
    ASSERT_EQ(camSetImageAutoCrop(0, CROP_NONE), 0);
    ASSERT_TRUE(waitFrames(2));
    std::vector<unsigned char> before;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        before = g_last;
    }
    const std::string out = captureOutput(
        [&] {
            // A failed ASSERT here leaves just the lambda, so captureOutput still restores both
            // outputs.
            ASSERT_EQ(camSetImageAutoCrop(0, CROP_FACE), 0);
            ASSERT_TRUE(waitFrames(15));
        },
        dir.file("out.txt"));
    std::vector<unsigned char> after;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        after = g_last;
    }
    ASSERT_EQ(after.size(), before.size());
    // Exact equality is possible because the camera serves the same JPEG for each frame.
    EXPECT_TRUE(after == before) << "an outline was drawn";
    // The face search ran (it names its folder once) and said nothing else.
    size_t lines = 0, paths = 0;
    for (size_t at = 0; (at = out.find('\n', at)) != std::string::npos; ++at) ++lines;
    for (size_t at = 0; (at = out.find("PATH=: ", at)) != std::string::npos; ++at) ++paths;
    EXPECT_EQ(paths, 1u) << out;
    // With at least 15 frames awaited, one message per frame would go well past two lines.
    EXPECT_LE(lines, 2u) << out;
}

}  // namespace
