// Camera object: capture parameters, capture requests and the photo thread,
// automatic capture.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <future>
#include <string>

#include "Helper/zv_codecs.h"
#include "poll_until.h"
#include "temp_dir.h"
#include "test_camdev_fixture.h"

using namespace camdevtest;

namespace {

// Fixture for tests that run one camera object over a simulated camera, from preview frames to the
// files a capture writes. A test adds its cameras first, because startLibrary installs only those
// added so far. makeDev then registers the preview callback, so that the frame counts in Preview
// tell a test how far the convert thread has got. Requests run either on the test's own thread or
// through std::async when the test has to act while one is pending.
class CamDevCapture : public CamDevTest {
protected:
    // Uses EXPECT because the ASSERT macros need a void function, so the camera is returned even
    // when a step failed. Two counted frames show that the stream is running before a test pauses
    // or captures.
    CamCameraDev* openCamera(long type = MEDIA_TYPE_MJPG, long w = 1280, long h = 720) {
        sim.addCamera();
        startLibrary();
        CamCameraDev* dev = makeDev(0);
        EXPECT_TRUE(dev->hasImageHelper()) << "image library not loaded";
        EXPECT_EQ(dev->openDev(0, type, w, h, 30), 0);
        EXPECT_TRUE(Preview::get().waitFrames(0, 2));
        return dev;
    }
    // Pauses while the convert thread is held after a frame's requests were
    // dealt with: no frame is past the pause check once this returns.
    static void pauseBetweenFrames(CamCameraDev* dev) {
        // The gate replaces any preview hook set before and clears it when it goes. Its destructor
        // also lets the held callback go on, after pause has taken effect, or after a failed
        // assertion has left this function early.
        ConvertGate gate;
        gate.close();
        ASSERT_TRUE(gate.waitHeld(30000));
        ASSERT_EQ(dev->pause(1), 0);
    }
    // A member, so it is destroyed only after TearDown has deleted the camera objects.
    zvtest::TempDir tmp;
};

}  // namespace

TEST_F(CamDevCapture, SettersStoreTheirValues) {
    sim.addCamera();
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    // Read before any setter is called, so these are the values a new camera object starts with.
    OwnedImageParam fresh = dev->copyImageParam();
    EXPECT_EQ(fresh.param.nCropType, CROP_NONE);
    EXPECT_EQ(fresh.param.nJpgQuality, 55);
    EXPECT_FLOAT_EQ(fresh.param.nXDPI, 96.0f);
    EXPECT_EQ(fresh.param.waterParam.szWaterContent, nullptr);

    // The array holds the shown width and height, then left, top, right and bottom for each
    // rectangle. One rectangle therefore takes 2 + 4 = 6 values.
    int pos[] = {1280, 720, 100, 50, 500, 350};
    ASSERT_EQ(dev->setImageManualCrop(pos, 6), 0);
    OwnedImageParam p = dev->copyImageParam();
    EXPECT_EQ(p.param.nCropType, CROP_MANUAL);
    EXPECT_EQ(p.param.nShowWidth, 1280);
    EXPECT_EQ(p.param.nShowHeight, 720);
    EXPECT_EQ(p.param.manualCrop[0].dLeft, 100);
    EXPECT_EQ(p.param.manualCrop[0].dTop, 50);
    EXPECT_EQ(p.param.manualCrop[0].dRight, 500);
    EXPECT_EQ(p.param.manualCrop[0].dBottom, 350);
    EXPECT_EQ(p.param.manualCrop[1].dRight, 0);

    // Longer than the record, shorter than one rectangle, or none: refused.
    std::vector<int> tooLong(2 + 4 * 11, 10);
    // Eleven rectangles make 2 + 4 * 11 = 46 values, one rectangle more than the ten that fit. The
    // 5 values in the next call leave only three for a rectangle that needs four.
    EXPECT_EQ(dev->setImageManualCrop(tooLong.data(), static_cast<int>(tooLong.size())), ERR_PARAM);
    EXPECT_EQ(dev->setImageManualCrop(pos, 5), ERR_PARAM);
    EXPECT_EQ(dev->setImageManualCrop(nullptr, 6), ERR_PARAM);
    // Ten rectangles fit; a following shorter call ends the list after its own.
    std::vector<int> ten(2 + 4 * 10, 20);
    EXPECT_EQ(dev->setImageManualCrop(ten.data(), static_cast<int>(ten.size())), 0);
    // The ten rectangles before this left 20 in every slot. Unless the shorter call ended the
    // list, slot 1 would still hold a right edge of 20 and count as a second crop.
    EXPECT_EQ(dev->setImageManualCrop(pos, 6), 0);
    EXPECT_EQ(dev->copyImageParam().param.manualCrop[1].dRight, 0);

    EXPECT_EQ(dev->setImageDPI(300, 600), 0);
    long x = 0, y = 0;
    EXPECT_EQ(dev->getImageDPI(x, y), 0);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 600);
    EXPECT_EQ(dev->setImageRotateMode(3), 0);
    long r = 0;
    EXPECT_EQ(dev->getImageRotateMode(r), 0);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(dev->setImageJPGQuanlity(80), 0);
    long q = 0;
    EXPECT_EQ(dev->getImageJPGQuanlity(q), 0);
    EXPECT_EQ(q, 80);
    EXPECT_EQ(dev->setImageAutoCrop(CROP_SINGLE_IMAGE), 0);
    long c = 0;
    EXPECT_EQ(dev->getImageAutoCrop(c), 0);
    EXPECT_EQ(c, CROP_SINGLE_IMAGE);
    EXPECT_EQ(dev->setImageAdjust(ADJUST_GRAY), 0);
    EXPECT_EQ(dev->setImageOffsetCorrection(1), 0);
    EXPECT_EQ(dev->setImageFillBorder(2), 0);
    EXPECT_EQ(dev->setImageDenoise(true), 0);
    EXPECT_EQ(dev->setImageColorStyle(COLOR_STYLE_GRAY), 0);
    // setRemoveFinger and setPunchHold write the same field, nForeignRemovalType, so the later
    // call decides. setPunchHold(0) sets it to REMOVE_NONE and thereby also ends the finger
    // removal chosen here.
    EXPECT_EQ(dev->setRemoveFinger(1234), 0);
    EXPECT_EQ(dev->copyImageParam().param.nForeignRemovalType, REMOVE_FINGER);
    EXPECT_EQ(dev->setPunchHold(0), 0);
    // Copied after the whole run of setters, so it also shows that a later setter leaves the
    // earlier fields as they were.
    p = dev->copyImageParam();
    EXPECT_EQ(p.param.nForeignRemovalType, REMOVE_NONE);
    EXPECT_EQ(p.param.nImageAdjust, ADJUST_GRAY);
    EXPECT_EQ(p.param.nOffsetCorrection, 1);
    EXPECT_EQ(p.param.nFillType, 2);
    EXPECT_TRUE(p.param.bImageDenoise);
    EXPECT_EQ(p.param.nColorStyle, COLOR_STYLE_GRAY);
    EXPECT_EQ(dev->setImageFileSign(0, true), 0);
}

TEST_F(CamDevCapture, WatermarkTextsAreDeepCopies) {
    sim.addCamera();
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    char font[] = "/nowhere/simhei.ttf";
    // Text and font are both required: a null for either one is refused, whatever the other
    // arguments are.
    EXPECT_EQ(dev->setImageWaterMark(nullptr, 1, 20, font, false, false, false, 0, 0.5f, 1, 2, 3,
                                     true),
              ERR_PARAM);
    char msg[] = "first";
    EXPECT_EQ(dev->setImageWaterMark(msg, 3, 20, nullptr, false, false, false, 0, 0.5f, 1, 2, 3,
                                     true),
              ERR_PARAM);
    ASSERT_EQ(dev->setImageWaterMark(msg, 3, 20, font, false, false, false, 0, 0.5f, 10, 20, 30,
                                     true),
              0);
    // Overwrites the caller's buffer with a text of the same length, which fits its six bytes. Had
    // the setter kept the pointer, the copy taken next would read "xxxxx" instead of "first".
    std::strcpy(msg, "xxxxx");
    OwnedImageParam held = dev->copyImageParam();
    char second[] = "second";
    ASSERT_EQ(dev->setImageWaterMark(second, 1, 12, font, false, false, false, 0, 1.0f, 1, 2, 3,
                                     false),
              0);
    // The earlier copy keeps its own texts after the setter freed the camera's.
    EXPECT_STREQ(held.param.waterParam.szWaterContent, "first");
    EXPECT_STREQ(held.param.waterParam.szWaterFont, "/nowhere/simhei.ttf");
    EXPECT_EQ(held.param.waterParam.nPositionCode, 3);
    EXPECT_EQ(held.param.waterParam.nFontR, 10);
    EXPECT_TRUE(held.param.waterParam.bIsWater);
    OwnedImageParam now = dev->copyImageParam();
    // The new text is stored although the last argument turned the watermark off, so bIsWater has
    // to be looked at and not whether a text is there.
    EXPECT_STREQ(now.param.waterParam.szWaterContent, "second");
    EXPECT_FALSE(now.param.waterParam.bIsWater);
    EXPECT_FLOAT_EQ(now.param.waterParam.fOpacity, 1.0f);
}

TEST_F(CamDevCapture, RequestsAreCheckedBeforeTheyWait) {
    sim.addCamera();
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    char path[1024] = "/tmp/x.jpg";
    // The argument check comes before the open check: a null path gives ERR_PARAM even on a closed
    // camera, while a valid path gives ERR_UNOPENED.
    EXPECT_EQ(dev->captureImageFile(nullptr), ERR_PARAM);
    EXPECT_EQ(dev->captureImageFile(path), ERR_UNOPENED);
    char left[2048] = "l.jpg", right[2048] = "r.jpg";
    EXPECT_EQ(dev->captureBookEx(nullptr, right, 0), ERR_PARAM);
    EXPECT_EQ(dev->captureBookEx(left, right, 0), ERR_UNOPENED);
    // Opened from here on, so the refusals that follow come from the crop mode and the path length
    // and not from a closed camera.
    ASSERT_EQ(dev->openDev(0, MEDIA_TYPE_MJPG, 640, 480, 30), 0);
    // Not in book crop mode: refused, nothing left pending.
    ASSERT_EQ(dev->setImageAutoCrop(CROP_SINGLE_IMAGE), 0);
    EXPECT_EQ(dev->captureBookEx(left, right, 0), ERR_PARAM);
    std::string longPath(1100, 'a');
    EXPECT_EQ(dev->captureImageFile(&longPath[0]), ERR_PARAM);
    long v = 0;
    // makeDev passes no device record, and without one the book capability reads 0.
    EXPECT_EQ(dev->captureIsBook(v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(dev->captureIsLight(v), 0);
    EXPECT_EQ(dev->captureIsAutoAiCaptrue(v), 0);
    EXPECT_EQ(dev->closeDev(), 0);
}

TEST_F(CamDevCapture, CapabilitiesComeFromTheDeviceRecord) {
    sim.addCamera();
    startLibrary();
    DevConfig cfg;
    cfg.bIsBookSupport = true;
    cfg.bIsLightSupport = true;
    cfg.bIsAutoAiCapture = true;
    // Built directly because makeDev passes a null record. As a local it is destroyed before
    // TearDown shuts the camera library down.
    CamCameraDev dev(0, &cfg);
    long v = 0;
    EXPECT_EQ(dev.captureIsBook(v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(dev.captureIsLight(v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(dev.captureIsAutoAiCaptrue(v), 0);
    EXPECT_EQ(v, 1);
}

TEST_F(CamDevCapture, PausedPreviewEndsARequestAfterABoundedWait) {
    CamCameraDev* dev = openCamera();
    // The first value limits the wait for a frame, the second the wait for the photo thread. They
    // lie far apart so that the time taken and the log both show which wait ended the request.
    CamCameraDev::setCaptureTimeouts(300, 120000);
    ASSERT_NO_FATAL_FAILURE(pauseBetweenFrames(dev));
    std::string want = tmp.path() + "/paused.jpg";
    char path[1024];
    std::snprintf(path, sizeof path, "%s", want.c_str());
    // Capturing starts before the request so that its message is not missed. The text is fetched
    // before the first assertion, since a failed ASSERT would return with stdout still redirected.
    testing::internal::CaptureStdout();
    auto res = std::async(std::launch::async, [&] { return dev->captureImageFile(path); });
    const bool ended = res.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended) << "the request waited on";
    EXPECT_EQ(res.get(), ERR_UNKNOW);
    // It ended by the wait it was given for a frame, once, and not by the
    // wait for the photo thread.
    auto count = [&log](const std::string& what) {
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("no preview frame within 300 ms"), 1u) << log;
    EXPECT_EQ(count("capture request not finished"), 0u) << log;
    // A failed request clears the caller's buffer, so the wanted name does not remain there as if
    // a file had been written.
    EXPECT_STREQ(path, "");
    // Withdrawn: the frames after the pause find no request to take.
    EXPECT_EQ(dev->pendingRequests(), 0u);
    ASSERT_EQ(dev->pause(0), 0);
    ASSERT_TRUE(Preview::get().waitFrames(0, Preview::get().at(0).frames + 3, 30000));
    EXPECT_EQ(dev->pendingRequests(), 0u);
    EXPECT_EQ(dev->closeDev(), 0);
}

TEST_F(CamDevCapture, ClosingWakesAPendingRequestWithAnEmptyResult) {
    CamCameraDev* dev = openCamera();
    // A request the close did not wake ends by this timeout, with an error.
    CamCameraDev::setCaptureTimeouts(30000, 120000);
    ASSERT_NO_FATAL_FAILURE(pauseBetweenFrames(dev));
    std::string want = tmp.path() + "/pending.jpg";
    char path[1024];
    // The buffer carries the wanted name in and the result out. It is declared before the future,
    // whose destructor waits for the async call, so the request cannot outlive the buffer on an
    // early return.
    std::snprintf(path, sizeof path, "%s", want.c_str());
    auto res = std::async(std::launch::async, [&] { return dev->captureImageFile(path); });
    // Closing before the request is queued would test the wrong path, as a closed camera answers
    // ERR_UNOPENED at once.
    ASSERT_TRUE(zvtest::pollUntil([&] { return dev->pendingRequests() == 1; }));
    EXPECT_EQ(dev->closeDev(), 0);
    // Waits longer than the 30 s frame timeout, so a request the close failed to wake shows up as
    // an error code rather than as a hang.
    ASSERT_EQ(res.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // Success with an empty path means that no file was written, so a caller has to check the path
    // as well as the return value.
    EXPECT_EQ(res.get(), 0);
    EXPECT_STREQ(path, "");
}

TEST_F(CamDevCapture, CaptureFromThePreviewCallbackIsRefused) {
    CamCameraDev* dev = openCamera();
    // Static because the hook captures nothing, and atomic because the convert thread writes the
    // results while the test thread reads them. The value -100 stands for "not called yet" and is
    // set again on entry, as statics survive a repeated run.
    static std::atomic<long> got, closeGot;
    static CamCameraDev* target;
    got = -100;
    closeGot = -100;
    target = dev;
    Preview::get().hook = [](long) {
        if (got != -100) return;
        char path[1024] = "/tmp/never.jpg";
        got = target->captureImageFile(path);
        closeGot = target->closeDev();
    };
    long n = Preview::get().at(0).frames;
    // A frame is counted before its hook runs, so frame n + 1 alone does not show that the calls
    // have returned. Frame n + 2 is counted only after the hook of frame n + 1 has finished.
    ASSERT_TRUE(Preview::get().waitFrames(0, n + 2));
    EXPECT_EQ(got.load(), ERR_INUSE);
    EXPECT_EQ(closeGot.load(), ERR_INUSE);
    Preview::get().hook = nullptr;
    // The same call succeeds from the test thread, so the refusal inside the callback left the
    // camera open and able to close.
    EXPECT_EQ(dev->closeDev(), 0);
}

TEST_F(CamDevCapture, StillWithoutCropIsWrittenAndKeepsItsColours) {
    CamCameraDev* dev = openCamera();
    std::string want = tmp.path() + "/still.jpg";
    char path[1024];
    std::snprintf(path, sizeof path, "%s", want.c_str());
    ASSERT_EQ(dev->captureImageFile(path), 0);
    ASSERT_STRNE(path, "");
    cv::Mat img = zvutil::codecs::imread(path);
    ASSERT_FALSE(img.empty()) << path;
    EXPECT_EQ(img.cols, 1280);
    EXPECT_EQ(img.rows, 720);
    auto red = redMarkCentre(img.cols, img.rows);
    // redMarkCentre returns x then y, while Mat::at takes the row first, hence the swapped order.
    // isRed expects B, G, R and uses thresholds because JPEG does not keep exact values; swapped
    // channels would make the mark blue and fail.
    cv::Vec3b px = img.at<cv::Vec3b>(red.second, red.first);
    EXPECT_TRUE(isRed(&px[0])) << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
    EXPECT_EQ(dev->closeDev(), 0);
}

TEST_F(CamDevCapture, TwoConcurrentRequestsEachGetTheirOwnFile) {
    CamCameraDev* dev = openCamera(MEDIA_TYPE_YUY2, 640, 480);
    std::string a = tmp.path() + "/a.jpg", b = tmp.path() + "/b.jpg";
    char pa[1024], pb[1024];
    std::snprintf(pa, sizeof pa, "%s", a.c_str());
    std::snprintf(pb, sizeof pb, "%s", b.c_str());
    // Each request has its own name and buffer, and the buffers are read only after get() has
    // returned for both threads.
    auto fa = std::async(std::launch::async, [&] { return dev->captureImageFile(pa); });
    auto fb = std::async(std::launch::async, [&] { return dev->captureImageFile(pb); });
    ASSERT_EQ(fa.get(), 0);
    ASSERT_EQ(fb.get(), 0);
    EXPECT_STRNE(pa, "");
    EXPECT_STRNE(pb, "");
    EXPECT_STRNE(pa, pb);
    EXPECT_FALSE(zvutil::codecs::imread(pa).empty()) << pa;
    EXPECT_FALSE(zvutil::codecs::imread(pb).empty()) << pb;
    EXPECT_EQ(dev->closeDev(), 0);
}

TEST_F(CamDevCapture, ReducedPreviewStillsAreFullSize) {
    // cameraWith drops the default formats, so this camera offers just one MJPG size at 5 frames
    // per second. One frame is therefore enough to wait for, with a long limit.
    sim.addCamera(cameraWith({simSize(4208, 3120, {5})}));
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    ASSERT_EQ(dev->openDev(0, MEDIA_TYPE_MJPG, 4208, 3120, 5), 0);
    ASSERT_TRUE(Preview::get().waitFrames(0, 1, 30000));
    std::string want = tmp.path() + "/big.jpg";
    char path[1024];
    std::snprintf(path, sizeof path, "%s", want.c_str());
    ASSERT_EQ(dev->captureImageFile(path), 0);
    cv::Mat img = zvutil::codecs::imread(path);
    ASSERT_FALSE(img.empty()) << path;
    EXPECT_EQ(img.cols, 4208);
    EXPECT_EQ(img.rows, 3120);
    auto red = redMarkCentre(img.cols, img.rows);
    cv::Vec3b px = img.at<cv::Vec3b>(red.second, red.first);
    EXPECT_TRUE(isRed(&px[0])) << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
    EXPECT_EQ(dev->closeDev(), 0);
}

TEST_F(CamDevCapture, BookRequestRoundTrip) {
    CamCameraDev* dev = openCamera();
    // Needed before the request, since captureBookEx answers ERR_PARAM in another crop mode.
    ASSERT_EQ(dev->setImageAutoCrop(CROP_BOOK), 0);
    std::string l = tmp.path() + "/left.jpg", r = tmp.path() + "/right.jpg";
    char left[2048], right[2048];
    std::snprintf(left, sizeof left, "%s", l.c_str());
    std::snprintf(right, sizeof right, "%s", r.c_str());
    ASSERT_EQ(dev->captureBookEx(left, right, 0), 0);
    EXPECT_EQ(dev->copyImageParam().param.nBookIndex, 0);
    // The chain names what it wrote; whatever it names exists.
    if (left[0]) {
        EXPECT_FALSE(zvutil::codecs::imread(left).empty()) << left;
    }
    if (right[0]) {
        EXPECT_FALSE(zvutil::codecs::imread(right).empty()) << right;
    }
    EXPECT_EQ(dev->closeDev(), 0);
}

TEST_F(CamDevCapture, AutoCaptureStateMachine) {
    sim.addCamera();
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    auto cb = [](long) { return true; };
    EXPECT_EQ(dev->startAutoCapture(0, 0, nullptr, false), ERR_PARAM);
    EXPECT_EQ(dev->getAutoCaptureStatus(), STATUS_IDLE);
    EXPECT_EQ(dev->pauseAutoCapture(1), 0);  // already stopped: unchanged
    EXPECT_EQ(dev->getAutoCaptureStatus(), STATUS_IDLE);
    // Starting is allowed before the camera is open. The state stays at STATUS_PRE_RUN until
    // frames arrive, and a second start in that state is refused with ERR_EXISTED.
    EXPECT_EQ(dev->startAutoCapture(0, 0, cb, false), 0);
    EXPECT_EQ(dev->getAutoCaptureStatus(), STATUS_PRE_RUN);
    EXPECT_EQ(dev->startAutoCapture(0, 0, cb, false), ERR_EXISTED);
    // Not open: no frame advances the state (frames are handled only by the
    // thread the open starts).
    EXPECT_EQ(dev->getAutoCaptureStatus(), STATUS_PRE_RUN);
    ASSERT_EQ(dev->openDev(0, MEDIA_TYPE_MJPG, 640, 480, 30), 0);
    ASSERT_TRUE(Preview::get().waitFrames(0, 2));
    EXPECT_EQ(dev->getAutoCaptureStatus(), STATUS_RUNNING);
    EXPECT_EQ(dev->pauseAutoCapture(0), 0);  // running: unchanged
    EXPECT_EQ(dev->getAutoCaptureStatus(), STATUS_RUNNING);
    EXPECT_EQ(dev->pauseAutoCapture(1), 0);
    long n = Preview::get().at(0).frames;
    // The state is read only after two more frames. The first may already have been under way when
    // the pause was asked for, while the second comes wholly after it.
    ASSERT_TRUE(Preview::get().waitFrames(0, n + 2));
    EXPECT_EQ(dev->getAutoCaptureStatus(), STATUS_IDLE);
    EXPECT_EQ(dev->pauseAutoCapture(0), 0);  // resume = restart
    n = Preview::get().at(0).frames;
    ASSERT_TRUE(Preview::get().waitFrames(0, n + 2));
    EXPECT_EQ(dev->getAutoCaptureStatus(), STATUS_RUNNING);
    EXPECT_EQ(dev->stopAutoCapture(), 0);
    n = Preview::get().at(0).frames;
    ASSERT_TRUE(Preview::get().waitFrames(0, n + 2));
    EXPECT_EQ(dev->getAutoCaptureStatus(), STATUS_IDLE);
    EXPECT_EQ(dev->stopAutoCapture(), 0);
    EXPECT_EQ(dev->closeDev(), 0);
}

namespace {
// The auto capture callback receives only a state and no user pointer, so its results go through
// these globals. The mutex guards gAcCalls, and gAcChanged signals each addition to it.
std::mutex gAcMutex;
std::condition_variable gAcChanged;
std::vector<long> gAcCalls;
std::atomic<long> gAcCapture{-100};
// Set before auto capture starts and cleared after the camera is closed, so the callback can read
// it without a lock.
CamCameraDev* gAcDev = nullptr;
bool recordAutoCapture(long state) {
    // Tries a capture on the first state 1 only, while the result still holds its start value.
    // This happens before the mutex is taken, so a call that blocked would not also block the test
    // thread on the lock.
    if (state == 1 && gAcDev && gAcCapture == -100) {
        char path[1024] = "/tmp/never-written.jpg";
        gAcCapture = gAcDev->captureImageFile(path);
    }
    {
        std::lock_guard<std::mutex> l(gAcMutex);
        gAcCalls.push_back(state);
    }
    gAcChanged.notify_all();
    return true;
}
}  // namespace

TEST_F(CamDevCapture, AutoCaptureFiresOnceWhenThePageComesToRest) {
    auto cam = sim.addCamera();
    // Off its place until frames are compared, however long that takes.
    cam->setPoses({zvsim::ScenePose{0.25, 0.15}});
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    gAcCalls.clear();
    gAcCapture = -100;
    gAcDev = dev;
    ASSERT_EQ(dev->startAutoCapture(0, 3, recordAutoCapture, false), 0);
    ASSERT_EQ(dev->openDev(0, MEDIA_TYPE_MJPG, 640, 480, 30), 0);
    // Started before the first frame: every frame handed over was compared.
    ASSERT_TRUE(Preview::get().waitFrames(0, 1, 30000));
    cam->continueWith(zvsim::moveThenRest(12, 0.25, 0.15));
    // Moving frames, then rest: value 1 comes once, and no more while the
    // page stays where it is.
    {
        std::unique_lock<std::mutex> l(gAcMutex);
        // The predicate searches the whole list, so a 1 that arrived before this wait began is
        // found as well.
        const bool sawOne = gAcChanged.wait_for(l, std::chrono::seconds(30), [] {
            return std::find(gAcCalls.begin(), gAcCalls.end(), 1L) != gAcCalls.end();
        });
        ASSERT_TRUE(sawOne) << Preview::get().at(0).frames << " frames";
    }
    // Twelve more frames of the resting page give a repeated trigger the chance to show up before
    // the counts are taken.
    ASSERT_TRUE(Preview::get().waitFrames(0, Preview::get().at(0).frames + 12, 30000));
    EXPECT_EQ(dev->closeDev(), 0);
    gAcDev = nullptr;
    std::lock_guard<std::mutex> l(gAcMutex);
    int ones = 0, zeros = 0;
    // Anything other than 1 counts as a zero. Calls of 0, 0, 0, 1 give one and three, and the last
    // entry being 1 shows that nothing followed the trigger.
    for (long s : gAcCalls) (s == 1 ? ones : zeros)++;
    EXPECT_EQ(ones, 1);
    EXPECT_GE(zeros, 1);
    ASSERT_FALSE(gAcCalls.empty());
    EXPECT_EQ(gAcCalls.back(), 1);
    // Asked for from inside the callback: refused instead of a dead lock.
    EXPECT_EQ(gAcCapture.load(), ERR_INUSE);
}

TEST_F(CamDevCapture, CombineImageForwardsToTheHelper) {
    sim.addCamera();
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    std::string a = tmp.path() + "/a.png", b = tmp.path() + "/b.png", out = tmp.path() + "/ab.png";
    // Mat takes rows before columns, so this picture is 100 wide and 50 high, and the next one 60
    // wide and 80 high.
    zvutil::codecs::imwrite(a, cv::Mat(50, 100, CV_8UC3, cv::Scalar(0, 0, 255)));
    zvutil::codecs::imwrite(b, cv::Mat(80, 60, CV_8UC3, cv::Scalar(255, 0, 0)));
    long rc = dev->combineImage(&a[0], &b[0], &out[0], 4, 0, 0, 0, 0);
    cv::Mat joined = zvutil::codecs::imread(out);
    ASSERT_FALSE(joined.empty()) << "combineImage result " << rc;
    // The pictures are joined side by side: the widths add up to 100 + 60 = 160, and the height is
    // the larger of 50 and 80.
    EXPECT_EQ(joined.cols, 160);
    EXPECT_EQ(joined.rows, 80);
}
