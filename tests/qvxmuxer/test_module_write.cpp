// Recordings whose file cannot be completed: the release says so, the
// recorder is gone all the same, and nothing is left but what was there.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "clip_helpers.h"
#include "qvxmuxer.h"
#include "shared_folder.h"
#include "small_disk.h"
#include "temp_dir.h"
#include "write_limit.h"

using cliptest::Bytes;

namespace {

int openDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

struct Clip {
    const char* name;
    MediaType media;
    const char* file;
};

void PrintTo(const Clip& c, std::ostream* os) { *os << c.name; }

constexpr int kW = 320, kH = 240, kFrames = 40;

// What a recording through the exports came to.
struct Outcome {
    int created = 0;
    int released = -1;
    int releasedAgain = -1;  // a second release of the same key
    int fedAfter = -1;       // a frame for the released key
};

// Bits of an Outcome, for a result that has to cross from a child process.
long pack(const Outcome& o) {
    return (o.created ? 1 : 0) | (o.released == 1 ? 2 : 0) | (o.releasedAgain == 1 ? 4 : 0) | (o.fedAfter == 1 ? 8 : 0);
}

// Records kFrames frames of the clip's kind into path; `during` runs after
// the last frame, before the release.
Outcome record(const Clip& c, const std::string& path, const std::function<void()>& during = nullptr) {
    Outcome o;
    char key[20] = {0};
    std::string p = path;
    o.created = qvxmuxer_create_muxer(key, &p[0], kW, kH, c.media, 30, 30, 0, 2, 96000, 16);
    if (!o.created) return o;
    std::vector<Bytes> aus;
    if (c.media == MEDIA_TYPE_H264) aus = cliptest::annexBStream(false, kW, kH, kFrames, 10);
    for (int i = 0; i < kFrames; ++i) {
        Bytes data = c.media == MEDIA_TYPE_YUY2 ? cliptest::yuyvPicture(kW, kH, i) : aus.at(static_cast<size_t>(i));
        // Offered once: the encoder's queue holds more pictures than the
        // clip has, and a write that fails (the file's) is not retried.
        qvxmuxer_muxer(key, data.data(), static_cast<int>(data.size()), 0);
    }
    if (during) during();
    o.released = qvxmuxer_release_muxer(key);
    o.releasedAgain = qvxmuxer_release_muxer(key);
    Bytes pic = cliptest::yuyvPicture(kW, kH, 0);
    o.fedAfter = qvxmuxer_muxer(key, pic.data(), static_cast<int>(pic.size()), 0);
    return o;
}

class ModuleWrite : public ::testing::TestWithParam<Clip> {
protected:
    void SetUp() override { ASSERT_EQ(qvxmuxer_init(), 1); }
    void TearDown() override { qvxmuxer_uninit(); }

    // Size of the complete recording of the clip, which the failures below
    // are made to cut short.
    long long fullSize() {
        zvtest::TempDir d;
        const std::string path = d.file(GetParam().file);
        Outcome o = record(GetParam(), path);
        if (o.released != 1) return -1;
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    }
    zvtest::TempDir dir;
};

}  // namespace

TEST_P(ModuleWrite, FileSizeLimitFailsTheReleaseAndKeepsTheOldFile) {
    const long long full = fullSize();
    ASSERT_GT(full, 8192) << "the complete recording is the yardstick";
    const Clip c = GetParam();
    const std::string fresh = dir.file(c.file);
    const std::string old = dir.file(std::string("old-") + c.file);
    ASSERT_TRUE(zvtest::writeFile(old, "previous recording"));
    for (const std::string& path : {fresh, old}) {
        SCOPED_TRACE(path);
        const long bits = zvtest::underFileSizeLimit(static_cast<long>(full / 2), [&] { return pack(record(c, path)); });
        ASSERT_NE(bits, zvtest::kNoResult);
        EXPECT_EQ(bits, 1) << "created; release 0; the key is gone";
    }
    EXPECT_EQ(zvtest::folderNames(dir.path()), std::vector<std::string>{"old-" + std::string(c.file)});
    EXPECT_EQ(zvtest::readFile(old), "previous recording");
}

TEST_P(ModuleWrite, FullDiskFailsTheRelease) {
    const long long full = fullSize();
    ASSERT_GT(full, 8192);
    zvtest::SmallDisk disk(dir.path(), static_cast<size_t>(full / 2));
    if (!disk.mounted()) GTEST_SKIP() << "no small tmpfs here: " << disk.why();
    const Clip c = GetParam();
    const std::string old = disk.file(std::string("old-") + c.file);
    ASSERT_TRUE(zvtest::writeFile(old, "previous recording"));
    const int fds = openDescriptors();
    for (const std::string& path : {disk.file(c.file), old}) {
        SCOPED_TRACE(path);
        Outcome o = record(c, path);
        EXPECT_EQ(o.created, 1);
        EXPECT_EQ(o.released, 0);
        EXPECT_EQ(o.releasedAgain, 0) << "the key was released";
        EXPECT_EQ(o.fedAfter, 0);
    }
    EXPECT_EQ(openDescriptors(), fds) << "the recorders' files are closed";
    EXPECT_EQ(zvtest::folderNames(disk.path()), std::vector<std::string>{"old-" + std::string(c.file)});
    EXPECT_EQ(zvtest::readFile(old), "previous recording");
}

TEST_P(ModuleWrite, FailedRenameFailsTheRelease) {
    const Clip c = GetParam();
    const std::string path = dir.file(c.file);
    const int fds = openDescriptors();
    // A folder that takes the name while the recording runs: the finished
    // file cannot be renamed over it.
    Outcome o = record(c, path, [&] {
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        ASSERT_TRUE(zvtest::writeFile(path + "/inside", "x"));
    });
    EXPECT_EQ(o.created, 1);
    EXPECT_EQ(o.released, 0);
    EXPECT_EQ(o.releasedAgain, 0);
    EXPECT_EQ(o.fedAfter, 0);
    EXPECT_EQ(openDescriptors(), fds);
    EXPECT_EQ(zvtest::folderNames(dir.path()), std::vector<std::string>{c.file}) << "no new file left beside it";
    EXPECT_EQ(zvtest::folderNames(path), std::vector<std::string>{"inside"});
}

INSTANTIATE_TEST_SUITE_P(Clips, ModuleWrite,
                         ::testing::Values(Clip{"yuy2_mp4", MEDIA_TYPE_YUY2, "enc.mp4"},
                                           Clip{"yuy2_mkv", MEDIA_TYPE_YUY2, "enc.mkv"},
                                           Clip{"h264_copy_mp4", MEDIA_TYPE_H264, "copy.mp4"}),
                         [](const ::testing::TestParamInfo<Clip>& i) { return std::string(i.param.name); });

TEST(ModuleWriteNoKeyFrame, PassthroughWithoutKeyFrameIsNotSaved) {
    ASSERT_EQ(qvxmuxer_init(), 1);
    zvtest::TempDir dir;
    std::string path = dir.file("nokey.mp4");
    char key[20] = {0};
    ASSERT_EQ(qvxmuxer_create_muxer(key, &path[0], 64, 48, MEDIA_TYPE_H264, 30, 30, 0, 2, 96000, 16), 1);
    std::vector<Bytes> aus = cliptest::annexBStream(false, 64, 48, 3, 30);
    ASSERT_EQ(aus.size(), 3u);
    // Only frames after the key frame: none is recorded.
    for (size_t i = 1; i < aus.size(); ++i) EXPECT_EQ(qvxmuxer_muxer(key, aus[i].data(), static_cast<int>(aus[i].size()), 0), 0);
    EXPECT_EQ(qvxmuxer_release_muxer(key), 0);
    EXPECT_EQ(qvxmuxer_release_muxer(key), 0);
    EXPECT_TRUE(zvtest::folderNames(dir.path()).empty());
    qvxmuxer_uninit();
}

// What another user left in a shared folder, a link to a private file or a
// file of its own, is neither followed nor replaced by a recording.
TEST(ModuleWriteTargets, OtherUsersLinksAndFilesInSharedFoldersAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "other users' files need the superuser";
    ASSERT_EQ(qvxmuxer_init(), 1);
    const Clip clip{"yuy2_mp4", MEDIA_TYPE_YUY2, "clip.mp4"};
    zvtest::checkForeignTargetsRefused([&](const std::string& p) { return record(clip, p).released == 1; }, ".mp4");
    qvxmuxer_uninit();
}

