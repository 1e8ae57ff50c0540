// Camera object: recording fed from the preview thread.
#ifndef __STDC_CONSTANT_MACROS
#define __STDC_CONSTANT_MACROS
#endif
extern "C" {
#include <libavutil/avutil.h>
}

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "clip_helpers.h"
#include "poll_until.h"
#include "small_disk.h"
#include "temp_dir.h"
#include "write_limit.h"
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
    long fedAtPause = 0, acceptedAtPause = 0;
    dev->recordCounts(fedAtPause, acceptedAtPause);
    EXPECT_TRUE(zvtest::pollUntil([&] {
        long fed = 0, accepted = 0;
        dev->recordCounts(fed, accepted);
        return fed >= fedAtPause + 3;
    })) << "the recording stopped with the preview";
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

namespace {

// Size of the largest file this process holds open in dir other than
// `except` (the new file of a recording, named or not yet), -1 when none.
long long openFileSizeIn(const std::string& dir, const std::string& except) {
    long long size = -1;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            char target[4096];
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = '\0';
            const std::string t(target);
            if (t.compare(0, dir.size() + 1, dir + "/") != 0 || t == except) continue;
            struct stat st {};
            if (stat(link.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > size) size = st.st_size;
        }
        closedir(d);
    }
    return size;
}

bool waitUntil(const std::function<bool()>& done, int ms) {
    // The recording's file grows only as the camera serves frames: looked
    // at again after each frame the preview gets.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        const long n = Preview::get().at(0).frames;
        if (left.count() <= 0 || !Preview::get().waitFrames(0, n + 1, static_cast<int>(left.count()))) return false;
    }
    return true;
}

// A file size limit for the whole process (SIGXFSZ ignored, so a write
// past it fails as on a full disk), lifted at scope end.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        struct rlimit rl = old_;
        rl.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_FSIZE, &rl) == 0;
    }
    ~FileSizeLimit() { lift(); }
    void lift() {
        if (!set_) return;
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldHandler_);
        set_ = false;
    }
    bool set() const { return set_; }

private:
    struct rlimit old_ {};
    sighandler_t oldHandler_ = SIG_DFL;
    bool set_ = false;
};

enum class Fault { SizeLimit, FullDisk, Rename };

}  // namespace

class CamDevRecordFault : public CamDevRecord, public ::testing::WithParamInterface<Fault> {};

// A recording that cannot be completed: the stop says so and logs it, the
// camera is no longer recording and nothing is left beside the old file.
TEST_P(CamDevRecordFault, UnwritableRecordingIsReported) {
    const Fault fault = GetParam();
    constexpr rlim_t kLimit = 16384;
    std::unique_ptr<zvtest::SmallDisk> disk;
    if (fault == Fault::FullDisk) {
        disk = std::make_unique<zvtest::SmallDisk>(tmp.path(), 65536);
        if (!disk->mounted()) GTEST_SKIP() << "no small tmpfs here: " << disk->why();
    }
    sim.addCamera();
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    ASSERT_EQ(dev->openDev(0, MEDIA_TYPE_MJPG, 640, 480, 30), 0);
    ASSERT_TRUE(Preview::get().waitFrames(0, 2, 30000));

    const std::string folder = disk ? disk->path() : tmp.path();
    const std::string old = folder + "/old.mkv";
    ASSERT_TRUE(zvtest::writeFile(old, "previous recording"));
    // The old file is the target, except where a folder takes a new name.
    std::string target = fault == Fault::Rename ? folder + "/rec.mkv" : old;
    // Kept until the recording has stopped: a write that reached the limit
    // part way is retried, and must not find the limit lifted.
    FileSizeLimit limit(fault == Fault::SizeLimit ? kLimit : RLIM_INFINITY);
    ASSERT_TRUE(limit.set());
    {
        ASSERT_EQ(dev->startRecord(-1, 0, &target[0]), 0);
        ASSERT_GE(openFileSizeIn(folder, old), 0) << "the recording's new file is open";
        struct statvfs vfs {};
        switch (fault) {
        case Fault::SizeLimit:  // the new file stops at the limit
            ASSERT_TRUE(waitUntil([&] { return openFileSizeIn(folder, old) >= static_cast<long long>(kLimit); }, 30000));
            break;
        case Fault::FullDisk:
            ASSERT_TRUE(waitUntil([&] { return statvfs(folder.c_str(), &vfs) == 0 && vfs.f_bavail == 0; }, 30000));
            break;
        case Fault::Rename: {
            long n = Preview::get().at(0).frames;
            ASSERT_TRUE(Preview::get().waitFrames(0, n + 3, 30000));
            ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
            ASSERT_TRUE(zvtest::writeFile(target + "/inside", "x"));
            break;
        }
        }
    }
    testing::internal::CaptureStdout();
    const long stopped = dev->stopRecord();
    const std::string log = testing::internal::GetCapturedStdout();
    limit.lift();
    EXPECT_EQ(stopped, ERR_INVALIDPATH);
    EXPECT_NE(log.find("the recording was not saved: " + target), std::string::npos) << log;
    EXPECT_FALSE(dev->isRecording());
    EXPECT_EQ(dev->stopRecord(), ERR_UNKNOW);
    std::vector<std::string> left = {"old.mkv"};
    if (fault == Fault::Rename) left.push_back("rec.mkv");
    EXPECT_EQ(zvtest::folderNames(folder), left) << "no new file left";
    EXPECT_EQ(zvtest::readFile(old), "previous recording");

    // The camera records again once the file can be written.
    std::string good = tmp.path() + "/good.mkv";
    ASSERT_EQ(dev->startRecord(-1, 0, &good[0]), 0);
    long n = Preview::get().at(0).frames;
    ASSERT_TRUE(Preview::get().waitFrames(0, n + 3, 30000));
    EXPECT_EQ(dev->stopRecord(), ERR_NONE);
    EXPECT_TRUE(cliptest::probeClip(good).opened);
    EXPECT_EQ(dev->closeDev(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, CamDevRecordFault,
                         ::testing::Values(Fault::SizeLimit, Fault::FullDisk, Fault::Rename),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             return std::string(info.param == Fault::SizeLimit  ? "FileSizeLimit"
                                                : info.param == Fault::FullDisk ? "FullDisk"
                                                                                : "FailedRename");
                         });
