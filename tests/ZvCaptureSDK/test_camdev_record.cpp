// Camera object: recording fed from the preview thread.
#ifndef __STDC_CONSTANT_MACROS
#define __STDC_CONSTANT_MACROS
#endif
extern "C" {
#include <libavutil/avutil.h>
}

#include <string>

#include "clip_helpers.h"
#include "temp_dir.h"
#include "test_camdev_fixture.h"

using namespace camdevtest;

namespace {

class CamDevRecord : public CamDevTest {
protected:
    zvtest::TempDir tmp;
};

}  // namespace

TEST_F(CamDevRecord, StartChecksComeInOrder) {
    sim.addCamera();
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    std::string file = tmp.path() + "/rec.mp4";
    EXPECT_EQ(dev->startRecord(0, 1, nullptr), ERR_NONSUPPORT);  // sub-stream before anything
    EXPECT_EQ(dev->startRecord(0, 0, nullptr), ERR_PARAM);
    EXPECT_EQ(dev->startRecord(0, 0, &file[0]), ERR_UNOPENED);
    EXPECT_EQ(dev->stopRecord(), ERR_UNKNOW);
    ASSERT_EQ(dev->openDev(0, MEDIA_TYPE_MJPG, 640, 480, 30), 0);
    std::string bad = tmp.path() + "/missing-folder/rec.mp4";
    EXPECT_EQ(dev->startRecord(-1, 0, &bad[0]), ERR_UNKNOW);
    EXPECT_FALSE(dev->isRecording());
    EXPECT_EQ(dev->closeDev(), 0);
}

struct RecordCase {
    long type;
    long width, height;
    int expW, expH;
};

class CamDevRecordFormats : public CamDevRecord,
                            public ::testing::WithParamInterface<RecordCase> {};

TEST_P(CamDevRecordFormats, RecordedFileHoldsTheFedFrames) {
    const RecordCase c = GetParam();
    auto cam = sim.addCamera(cameraWith({simSize(640, 480, {30}), simSize(4208, 3120, {5})},
                                        {simSize(640, 480, {30})}));
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    ASSERT_EQ(dev->openDev(0, c.type, c.width, c.height, 0), 0);
    ASSERT_TRUE(Preview::get().waitFrames(0, 2, 30000));
    std::string file = tmp.path() + "/rec.mp4";
    const uint64_t before = cam->framesServed();
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(dev->startRecord(-1, 0, &file[0]), 0);
    EXPECT_TRUE(dev->isRecording());
    EXPECT_EQ(dev->startRecord(-1, 0, &file[0]), ERR_EXISTED);
    // No zoom while recording; the zoom stays as it was.
    EXPECT_EQ(dev->zoomIn(), ERR_NONSUPPORT);
    EXPECT_EQ(dev->zoomOut(), ERR_NONSUPPORT);
    EXPECT_EQ(dev->originalPreview(), ERR_NONSUPPORT);
    EXPECT_EQ(dev->getZoomValue(), 100);
    // Recording goes on while the preview is paused.
    long n = Preview::get().at(0).frames;
    ASSERT_TRUE(Preview::get().waitFrames(0, n + 6, 30000));
    ASSERT_EQ(dev->pause(1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(dev->stopRecord(), 0);
    uint64_t served = cam->framesServed() - before;
    long fed = 0, accepted = 0;
    dev->recordCounts(fed, accepted);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    long sub, w, h, fps = 0;
    dev->getPreviewResolution(sub, w, h, fps);
    EXPECT_EQ(dev->stopRecord(), ERR_UNKNOW);
    EXPECT_FALSE(dev->isRecording());
    EXPECT_EQ(dev->closeDev(), 0);

    cliptest::ClipInfo clip = cliptest::probeClip(file);
    ASSERT_TRUE(clip.opened) << file;
    const cliptest::StreamInfo* video = clip.find(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->width, c.expW);
    EXPECT_EQ(video->height, c.expH);
    // Frames reached the recorder while it ran (at most those served, give
    // or take the camera's buffer queue of 8; a busy preview thread may
    // see fewer).
    EXPECT_GE(fed, 6);
    EXPECT_LE(fed, static_cast<long>(served) + 8);
    EXPECT_EQ(accepted, fed);
    // The file holds them; the recorder repeats frames to keep real time
    // when the camera falls behind its rate.
    EXPECT_GE(video->decodedFrames, accepted) << "served " << served;
    EXPECT_LE(video->decodedFrames, static_cast<int>(accepted + secs * fps) + 2);
}

INSTANTIATE_TEST_SUITE_P(Formats, CamDevRecordFormats,
                         ::testing::Values(RecordCase{MEDIA_TYPE_MJPG, 640, 480, 640, 480},
                                           RecordCase{MEDIA_TYPE_YUY2, 640, 480, 640, 480},
                                           RecordCase{MEDIA_TYPE_MJPG, 4208, 3120, 2104, 1560}),
                         [](const ::testing::TestParamInfo<RecordCase>& info) {
                             return std::string(info.param.type == MEDIA_TYPE_MJPG ? "Mjpg" : "Yuy2") +
                                    std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });
