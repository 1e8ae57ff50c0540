/*
 * Exercises small helpers against real process state: the environment, the process's ids,
 * temporary folders and heap blocks. The tests share no fixture, so they can run in any order, and
 * one that changes the environment puts it back before it ends. Expected values are mostly written
 * out as literals or captured from standard output. The staged tree and environment checks depend
 * on settings made before the program starts.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Helper/zv_files.h"
#include "Helper/zv_framepool.h"
#include "Helper/zv_log.h"
#include "Helper/zv_strcopy.h"
#include "qvxcamera_types.h"
#include "temp_dir.h"

TEST(StringCopy, BoundedAndTerminated) {
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_TRUE(zvutil::copyString(buf, sizeof buf, "abc"));
    EXPECT_STREQ(buf, "abc");
    // Four characters and the terminator need five bytes, one more than buf has; the copy is
    // refused and buf emptied, not left with a cut "abc".
    EXPECT_FALSE(zvutil::copyString(buf, sizeof buf, "abcd"));
    EXPECT_STREQ(buf, "");
    EXPECT_FALSE(zvutil::copyString(buf, 0, "a"));
    EXPECT_FALSE(zvutil::copyString(nullptr, 4, "a"));
    EXPECT_FALSE(zvutil::copyString(buf, sizeof buf, static_cast<const char*>(nullptr)));
    EXPECT_STREQ(buf, "");
}

TEST(LogLines, LevelFileAndLineThenTheMessage) {
    const char* old = std::getenv("ZV_LOG_DEBUG");
    // Copied because setenv and unsetenv may invalidate the pointer getenv returned; afterwards
    // old only tells set from unset.
    const std::string saved = old ? old : "";
    unsetenv("ZV_LOG_DEBUG");
    testing::internal::CaptureStdout();
    ZV_LOG_INFO("opened %d", 3);
    // Must stay directly below its log call: the expected text takes the line number from here.
    const int infoLine = __LINE__ - 1;
    ZV_LOG_ERROR("lost");
    const int errorLine = __LINE__ - 1;
    ZV_LOG_DEBUG("quiet %s", "by default");
    // The whole output is compared, so a debug line that got through would fail this too.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[INFO] [test_helpers.cpp(" + std::to_string(infoLine) + ")] : opened 3\n[ERROR] [test_helpers.cpp(" +
                  std::to_string(errorLine) + ")] : lost\n");

    // Changed within the running process: a setting remembered program-wide from the suppressed
    // debug line above would fail the next check.
    setenv("ZV_LOG_DEBUG", "1", 1);
    testing::internal::CaptureStdout();
    ZV_LOG_DEBUG("nothing to do for %s", "page 1");
    const int debugLine = __LINE__ - 1;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[DEBUG] [test_helpers.cpp(" + std::to_string(debugLine) + ")] : nothing to do for page 1\n");
    if (old)
        setenv("ZV_LOG_DEBUG", saved.c_str(), 1);
    else
        unsetenv("ZV_LOG_DEBUG");
}

// The write bits of the class this process falls in decide, whoever it is.
TEST(FileChecks, ModeBitsOfTheApplyingClassDecide) {
    const uid_t me = geteuid();
    const gid_t myGroup = getegid();
    // Ids this process neither is nor belongs to.
    const uid_t stranger = me + 4242;
    gid_t otherGroup = myGroup + 4242;
    // With size 0, getgroups only returns the count; max turns its -1 on failure into an empty
    // list.
    std::vector<gid_t> groups(static_cast<size_t>(std::max(0, getgroups(0, nullptr))));
    // An empty list must skip this call: size 0 would ask for the count again and fill no ids.
    if (!groups.empty())
        groups.resize(static_cast<size_t>(std::max(0, getgroups(static_cast<int>(groups.size()), groups.data()))));
    while (std::find(groups.begin(), groups.end(), otherGroup) != groups.end()) ++otherGroup;
    struct Case {
        uid_t uid;
        gid_t gid;
        mode_t mode;
        bool writable;
    };
    const Case cases[] = {
        {me, myGroup, 0644, true},         {me, myGroup, 0444, false},
        {me, myGroup, 0466, false},        // the owner's bits, not the group's or the others'
        {stranger, myGroup, 0664, true},   {stranger, myGroup, 0646, false},
        {stranger, otherGroup, 0646, true}, {stranger, otherGroup, 0664, false},
        {stranger, otherGroup, 0444, false},
    };
    for (const Case& c : cases) {
        // No file is made; a zeroed stat with these three fields set is the whole input, so any
        // owner can be tried without special rights.
        struct stat st {};
        st.st_uid = c.uid;
        st.st_gid = c.gid;
        st.st_mode = S_IFREG | c.mode;
        EXPECT_EQ(zvutil::modeGrantsWrite(st), c.writable) << std::oct << c.mode << " uid " << std::dec << c.uid;
    }
}

// Compares with literal numbers, so a renumbered constant fails here although code using the names
// would still compile.
TEST(MediaTypes, ValuesCrossTheBoundaryUnchanged) {
    EXPECT_EQ(MEDIA_TYPE_MJPG, 2);
    EXPECT_EQ(MEDIA_TYPE_NV21, 7);
    EXPECT_EQ(USB_DEVICE_CHANGE_REMOVE, 2);
    EXPECT_EQ(PUCT_FOCUS, 16);
    EXPECT_EQ(XU_PROPERTY_RESERVED_13, 13);
}

TEST(TempDir, IsPrivateAndRemoved) {
    // Declared outside the block so the path outlives the TempDir, whose removal is checked
    // afterwards.
    std::string p;
    {
        zvtest::TempDir d;
        p = d.path();
        struct stat st{};
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u);
        // The explicit length 2 keeps the leading zero byte; without it the string would be empty
        // and binary content untested.
        EXPECT_TRUE(zvtest::writeFile(d.file("a.bin"), std::string("\0x", 2)));
        EXPECT_EQ(zvtest::readFile(d.file("a.bin")), std::string("\0x", 2));
    }
    struct stat st{};
    EXPECT_NE(stat(p.c_str(), &st), 0);
}

TEST(StagedTree, HoldsTheWatermarkFont) {
    struct stat st{};
    EXPECT_EQ(stat((zvtest::stageDir() + "/ZvCapture/simhei.ttf").c_str(), &st), 0);
    EXPECT_GT(st.st_size, 1000);
}

TEST(TestEnvironment, SanitizerAndStageSettingsReachTheTests) {
    const char* stage = std::getenv("ZV_STAGE_DIR");
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(zvtest::stageDir(), stage);
    const char* lsan = std::getenv("LSAN_OPTIONS");
    ASSERT_NE(lsan, nullptr);
    EXPECT_NE(std::string(lsan).find("lsan.supp"), std::string::npos);
    ASSERT_NE(std::getenv("QT_QPA_PLATFORM"), nullptr);
    EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "offscreen");
}

TEST(FrameBufferPool, GivenBlocksServeTheNextFrames) {
    zv::FrameBufferPool pool(2);
    unsigned char* a = pool.take(4096);
    unsigned char* b = pool.take(4096);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    a[4095] = 1;  // the whole block is usable
    EXPECT_EQ(pool.made(), 2u);
    // A steady stream: each frame gives its block back before the next ones.
    pool.give(a, 4096);
    pool.give(b, 4096);
    for (int frame = 0; frame < 50; ++frame) {
        unsigned char* x = pool.take(4096);
        unsigned char* y = pool.take(4096);
        // Either order passes: the blocks must be reused, but which spare comes first is left
        // open.
        EXPECT_TRUE((x == a && y == b) || (x == b && y == a));
        pool.give(x, 4096);
        pool.give(y, 4096);
    }
    // 102 takes in all, yet still only the first two blocks were made.
    EXPECT_EQ(pool.made(), 2u);
    EXPECT_EQ(pool.spare(), 2u);
}

TEST(FrameBufferPool, KeepsAtMostItsSparesAndOnlyOfTheSizeAskedFor) {
    zv::FrameBufferPool pool(2);
    std::vector<unsigned char*> held;
    for (int i = 0; i < 5; ++i) held.push_back(pool.take(1000));
    for (unsigned char* p : held) pool.give(p, 1000);  // three of them are freed
    EXPECT_EQ(pool.spare(), 2u);
    // Another size (zoom, a new stream) lets the old spares go; a late block
    // of the old size is freed, not kept.
    unsigned char* big = pool.take(3000);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(pool.spare(), 0u);
    // The pool frees this block itself, so what it is given must come from malloc.
    pool.give(static_cast<unsigned char*>(std::malloc(1000)), 1000);
    EXPECT_EQ(pool.spare(), 0u);
    pool.give(big, 3000);
    // Taking the block back out leaves the pool without it, so the free below does not release a
    // spare.
    EXPECT_EQ(pool.take(3000), big);
    // A holder may also free a block itself.
    std::free(big);
    pool.give(nullptr, 3000);
    EXPECT_EQ(pool.take(0), nullptr);
    pool.clear();
    EXPECT_EQ(pool.spare(), 0u);
}
