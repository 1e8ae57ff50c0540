// The device capability file.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "DeviceConfig.h"
#include "temp_dir.h"

namespace {

std::string fixture(const char* name) { return std::string(ZV_SDK_FIXTURES) + "/" + name; }

// A wrong result is recorded but does not stop the test, so callers check devices.size() with
// ASSERT before they index the list.
DevConfigFile parse(const std::string& path, bool expectOk = true) {
    DevConfigFile f;
    EXPECT_EQ(CDeviceConfig::ParseDevConfigFile(path.c_str(), &f), expectOk) << path;
    return f;
}

// These values stand for entries a record leaves out, so code using a record has to expect 99 as
// camMode and -1 as a resolution.
TEST(DeviceConfig, DefaultsOfARecord) {
    DevConfig c;
    EXPECT_EQ(c.wVID, 0u);
    EXPECT_EQ(c.camMode, 99);
    EXPECT_EQ(c.m_strDimension, "A4");
    EXPECT_EQ(c.m_strFWVersion, "V1.0.0.0");
    EXPECT_EQ(c.m_strLensModel, "R3900-C");
    EXPECT_EQ(c.xDPI, -1.0f);
    EXPECT_EQ(c.xDPIR, -1);
    EXPECT_FALSE(c.bIsBookSupport);
}

TEST(DeviceConfig, FullRecordAnyRootName) {
    DevConfigFile f = parse(fixture("devmode_full.xml"));
    EXPECT_FLOAT_EQ(f.outImageDPIX, 300.5f);
    EXPECT_FLOAT_EQ(f.outImageDPIY, 200.0f);
    // A wrong count must stop the test here, as the records are indexed below.
    ASSERT_EQ(f.devices.size(), 3u);  // NotADev is not a record

    const DevConfig& a = f.devices[0];
    EXPECT_EQ(a.wVID, 0x0C45u);
    EXPECT_EQ(a.wPID, 0x6366u);
    EXPECT_EQ(a.camDesignType, 8);
    EXPECT_EQ(a.defaultSubtype, 2);
    EXPECT_EQ(a.camMode, 1);
    ASSERT_EQ(a.caputreResolutionList.size(), 2u);  // zero sizes skipped
    EXPECT_EQ(a.caputreResolutionList[0].width, 4160);
    EXPECT_EQ(a.caputreResolutionList[0].height, 3120);
    EXPECT_EQ(a.caputreResolutionList[1].width, 2592);
    ASSERT_EQ(a.disableResolutionList.size(), 1u);
    EXPECT_EQ(a.disableResolutionList[0].height, 480);
    EXPECT_TRUE(a.stillpinSupport);
    EXPECT_EQ(a.capturePinWidth, 3264);
    EXPECT_EQ(a.capturePinHeight, 2448);
    EXPECT_EQ(a.previewWidth, 1280);
    EXPECT_EQ(a.previewHeight, 720);
    EXPECT_TRUE(a.bIsSetLamp);
    EXPECT_FALSE(a.doublepinSupport);
    // The flags follow two rules. Light is read as a number, so 0 means off, while Book is on as
    // soon as the element has text, even "0" or "no".
    EXPECT_FALSE(a.bIsLightSupport);  // Light 0: number counts
    EXPECT_TRUE(a.bIsBookSupport);    // Book 0: any text counts
    EXPECT_TRUE(a.IsTurboDevice);
    EXPECT_FALSE(a.bIsPZTSupport);    // empty element
    EXPECT_TRUE(a.bIsAutoAiCapture);  // "no" is text
    EXPECT_FALSE(a.bIsFingleTrans);
    EXPECT_FLOAT_EQ(a.xDPI, 299.5f);
    EXPECT_FLOAT_EQ(a.yDPI, 12.0f);  // leading number only
    EXPECT_EQ(a.xDPI2, -1.0f);
    EXPECT_EQ(a.xDPIR, 300);
    EXPECT_EQ(a.yDPIR, -1);
    EXPECT_EQ(a.nStartPreviewSleep, 500);
    EXPECT_TRUE(a.m_CameraType);
    EXPECT_EQ(a.m_strDimension, "A3");
    EXPECT_EQ(a.m_nDimensionChangeIndex, 3);
    EXPECT_EQ(a.m_strFWVersion, "V2.1.0.0");
    EXPECT_EQ(a.m_strLensModel, "R3900-C");
    EXPECT_EQ(a.m_DeviceRotate, 90);
    EXPECT_EQ(a.m_DeviceBrightness, 7);

    // The second record has its own defaults: camMode 1, the A3 dimension and the book flag of the
    // first do not carry over.
    const DevConfig& b = f.devices[1];
    EXPECT_EQ(b.wVID, 0x3141u);  // hexadecimal without prefix
    EXPECT_EQ(b.wPID, 0x2021u);
    EXPECT_EQ(b.camMode, 99);
    EXPECT_TRUE(b.bIsLightSupport);
    EXPECT_FALSE(b.bIsBookSupport);
    EXPECT_EQ(b.m_strDimension, "A4");
}

TEST(DeviceConfig, BrokenFilesFail) {
    zvtest::TempDir dir;
    // Malformed, empty and missing files are treated alike: the parse fails, the list stays empty
    // and an [ERROR] line is printed.
    for (const std::string& path : {fixture("devmode_broken.xml"), fixture("devmode_empty.xml"),
                                    dir.file("missing.xml")}) {
        testing::internal::CaptureStdout();
        DevConfigFile f = parse(path, false);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(f.devices.empty());
        EXPECT_NE(out.find("[ERROR]"), std::string::npos) << path;
    }
    DevConfigFile f;
    EXPECT_FALSE(CDeviceConfig::ParseDevConfigFile(nullptr, &f));
}

// A well-formed file without records counts as success, unlike the broken files above, and only
// prints a notice.
TEST(DeviceConfig, RootWithoutDevGivesEmptyList) {
    testing::internal::CaptureStdout();
    DevConfigFile f = parse(fixture("devmode_no_dev.xml"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(f.devices.empty());
    EXPECT_NE(out.find("lists no Dev entry"), std::string::npos) << out;
}

TEST(DeviceConfig, BadValuesAreBounded) {
    DevConfigFile f = parse(fixture("devmode_bad_values.xml"));
    ASSERT_EQ(f.devices.size(), 1u);
    const DevConfig& c = f.devices[0];
    EXPECT_EQ(c.wVID, 0u);  // no hex digits
    EXPECT_EQ(c.wPID, 0u);  // beyond 32 bits
    // Decimal numbers out of range stop at the limits of int, whereas a hexadecimal id that is too
    // large becomes 0 like one without digits.
    EXPECT_EQ(c.camDesignType, INT_MAX);
    EXPECT_EQ(c.camMode, INT_MIN);
    // The bound is loose on purpose of range: both the largest float and infinity pass.
    EXPECT_GT(c.xDPI, 1e37f);
    EXPECT_EQ(c.yDPI, 0.0f);
    ASSERT_EQ(c.caputreResolutionList.size(), 0u);  // negative, zero and non-numeric sizes

    // The old text shows that a refused copy empties the buffer instead of leaving what was there.
    // The dimension in this fixture does not fit in 8 bytes with its terminator.
    char small[8] = "junk";
    EXPECT_FALSE(c.copyDimension(small, sizeof small));
    EXPECT_STREQ(small, "");
    char big[128];
    EXPECT_TRUE(c.copyDimension(big, sizeof big));
    EXPECT_EQ(std::string(big), c.m_strDimension);
    EXPECT_FALSE(c.copyDimension(nullptr, 10));
}

TEST(DeviceConfig, ThousandsOfEntriesAreCapped) {
    zvtest::TempDir dir;
    std::string xml = "<DevMode>";
    const std::size_t n = CDeviceConfig::kMaxDevices + 100;
    for (std::size_t i = 0; i < n; ++i) xml += "<Dev><VID>1</VID><PID>" + std::to_string(i) + "</PID></Dev>";
    // This record lies past the cap and is dropped with its 300 sizes, so the cap on sizes needs
    // the second file below, with a single record.
    xml += "<Dev><VID>1</VID><PID>0</PID><CusResolution>";
    for (int i = 0; i < 300; ++i) xml += "<Resolution Width=\"10\" Height=\"10\"/>";
    xml += "</CusResolution></Dev></DevMode>";
    ASSERT_TRUE(zvtest::writeFile(dir.file("many.xml"), xml));
    testing::internal::CaptureStdout();
    DevConfigFile f = parse(dir.file("many.xml"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(f.devices.size(), CDeviceConfig::kMaxDevices);
    EXPECT_NE(out.find("the rest ignored"), std::string::npos);

    std::string one = "<R><Dev><CusResolution>";
    for (int i = 0; i < 300; ++i) one += "<Resolution Width=\"10\" Height=\"10\"/>";
    one += "</CusResolution></Dev></R>";
    ASSERT_TRUE(zvtest::writeFile(dir.file("res.xml"), one));
    testing::internal::CaptureStdout();
    f = parse(dir.file("res.xml"));
    // Takes the captured output away unchecked; each capture has to be ended before another can
    // start.
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(f.devices.size(), 1u);
    EXPECT_EQ(f.devices[0].caputreResolutionList.size(), CDeviceConfig::kMaxResolutions);
}

// The process-wide list is filled once; each test case runs in its own process.
TEST(DeviceConfig, LoadOncePerProcessAndLookupPidFirst) {
    zvtest::TempDir dir;
    std::string path = dir.file("DevMode.xml");
    // Works on a copy of the fixture, because the file is overwritten later in the test.
    ASSERT_TRUE(zvtest::writeFile(path, zvtest::readFile(fixture("devmode_full.xml"))));

    ASSERT_TRUE(CDeviceConfig::LoadDevConfig(path.c_str()));
    EXPECT_FLOAT_EQ(CDeviceConfig::m_OutImageDPIX, 300.5f);
    // The product id comes first and the vendor id second. The swapped call below finds nothing.
    DevConfig* c = CDeviceConfig::GetDevConfig(0x6366, 0x0C45);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->camMode, 1);  // the first of two duplicates
    EXPECT_EQ(CDeviceConfig::GetDevConfig(0x0C45, 0x6366), nullptr);
    EXPECT_EQ(CDeviceConfig::GetDevConfig(0x1111, 0x2222), nullptr);

    // A second load does not read the file again, even when it changed.
    ASSERT_TRUE(zvtest::writeFile(path, "<DevMode/>"));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(CDeviceConfig::LoadDevConfig(path.c_str()));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("LoadDevConfig --Out--size > 0;"), std::string::npos);
    // The same pointer comes back, so a record handed out earlier stays in place across a repeated
    // load.
    EXPECT_EQ(CDeviceConfig::GetDevConfig(0x6366, 0x0C45), c);
}

// Only a list with records ends the loading. After a missing file, which fails, and an empty one,
// which succeeds, the next call reads the path again.
TEST(DeviceConfig, EmptyListIsReadAgain) {
    zvtest::TempDir dir;
    std::string path = dir.file("DevMode.xml");
    EXPECT_FALSE(CDeviceConfig::LoadDevConfig(path.c_str()));  // missing
    ASSERT_TRUE(zvtest::writeFile(path, "<DevMode/>"));
    EXPECT_TRUE(CDeviceConfig::LoadDevConfig(path.c_str()));
    EXPECT_EQ(CDeviceConfig::GetDevConfig(0x2021, 0x2E5A), nullptr);
    // The ids are hexadecimal without a prefix, so 2E5A here matches 0x2E5A in the lookup.
    ASSERT_TRUE(zvtest::writeFile(path, "<DevMode><Dev><VID>2E5A</VID><PID>2021</PID></Dev></DevMode>"));
    EXPECT_TRUE(CDeviceConfig::LoadDevConfig(path.c_str()));
    EXPECT_NE(CDeviceConfig::GetDevConfig(0x2021, 0x2E5A), nullptr);
}

TEST(DeviceConfig, StagedFileListsTheSimulatedCamera) {
    std::string path = CDeviceConfig::defaultFilePath();
    // The default path lies in the stage folder, so this test needs DevMode.xml to be staged there
    // before it runs.
    EXPECT_EQ(path, zvtest::stageDir() + "/ZvCapture/DevMode.xml");
    ASSERT_TRUE(CDeviceConfig::LoadDevConfig(path.c_str()));
    DevConfig* c = CDeviceConfig::GetDevConfig(0x2021, 0x2E5A);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->camDesignType, 8);
    EXPECT_TRUE(c->bIsLightSupport);
}

}  // namespace
