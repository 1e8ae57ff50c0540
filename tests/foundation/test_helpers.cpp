#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "Helper/zv_log.h"
#include "Helper/zv_strcopy.h"
#include "qvxcamera_types.h"
#include "temp_dir.h"

TEST(StringCopy, BoundedAndTerminated) {
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_TRUE(zvutil::copyString(buf, sizeof buf, "abc"));
    EXPECT_STREQ(buf, "abc");
    EXPECT_FALSE(zvutil::copyString(buf, sizeof buf, "abcd"));
    EXPECT_STREQ(buf, "");
    EXPECT_FALSE(zvutil::copyString(buf, 0, "a"));
    EXPECT_FALSE(zvutil::copyString(nullptr, 4, "a"));
    EXPECT_FALSE(zvutil::copyString(buf, sizeof buf, static_cast<const char*>(nullptr)));
    EXPECT_STREQ(buf, "");
}

TEST(LogLines, LevelFileAndLineThenTheMessage) {
    const char* old = std::getenv("ZV_LOG_DEBUG");
    const std::string saved = old ? old : "";
    unsetenv("ZV_LOG_DEBUG");
    testing::internal::CaptureStdout();
    ZV_LOG_INFO("opened %d", 3);
    const int infoLine = __LINE__ - 1;
    ZV_LOG_ERROR("lost");
    const int errorLine = __LINE__ - 1;
    ZV_LOG_DEBUG("quiet %s", "by default");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[INFO] [test_helpers.cpp(" + std::to_string(infoLine) + ")] : opened 3\n[ERROR] [test_helpers.cpp(" +
                  std::to_string(errorLine) + ")] : lost\n");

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

TEST(MediaTypes, ValuesCrossTheBoundaryUnchanged) {
    EXPECT_EQ(MEDIA_TYPE_MJPG, 2);
    EXPECT_EQ(MEDIA_TYPE_NV21, 7);
    EXPECT_EQ(USB_DEVICE_CHANGE_REMOVE, 2);
    EXPECT_EQ(PUCT_FOCUS, 16);
    EXPECT_EQ(XU_PROPERTY_RESERVED_13, 13);
}

TEST(TempDir, IsPrivateAndRemoved) {
    std::string p;
    {
        zvtest::TempDir d;
        p = d.path();
        struct stat st{};
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u);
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
