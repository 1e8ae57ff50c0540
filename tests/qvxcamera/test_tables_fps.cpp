/*
 * Checks the device tables, which lead from a USB vendor and product id to a camera type and from
 * there to its streams and features, and the helper that works out frame and data rates. The table
 * tests take the two steps one at a time and then ask for features straight from the ids. The rate
 * tests set the elapsed milliseconds by hand so that results are exact, and the last one relies on
 * the clock.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QvxFpsHelper.h"
#include "cameradevicetable.h"

namespace {

struct TypeCase {
    int vid, pid, type;
};

TEST(DeviceTables, CameraTypeFromVidPid) {
    // Type 0 is the answer for ids without a type. The last row swaps the two ids of the type 7
    // camera and must give 0, so their order matters.
    const TypeCase cases[] = {
        {0x2E5A, 0xE011, 1}, {0x2E5A, 0xE206, 2}, {0x2E5A, 0xE256, 2}, {0x2E5A, 0x2066, 3},
        {0x2E5A, 0xE861, 4}, {0x2E5A, 0xEA07, 4}, {0x2E5A, 0xE287, 5}, {0x2757, 0x4003, 6},
        {0x2E5A, 0xE841, 6}, {0x0115, 0x1DF3, 7}, {0x2E5A, 0xE101, 8}, {0x2E5A, 0xE932, 10},
        {0x2E5A, 0xEA14, 11}, {0x2E5A, 0x2021, 0}, {0x2E7E, 0x085C, 0}, {0x1234, 0x5678, 0},
        {0x1DF3, 0x0115, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetCameraTypeFromVidPid(c.vid, c.pid), c.type) << std::hex << c.vid << ":" << c.pid;
}

TEST(DeviceTables, ListCheckersAndThirdParty) {
    EXPECT_TRUE(CheckTavrinHiSilicon3518FromVidPid(0x2E5A, 0xE206));
    EXPECT_TRUE(CheckTavrinHiSilicon3518FromVidPid(0x2E5A, 0xE256));
    EXPECT_FALSE(CheckTavrinHiSilicon3518FromVidPid(0x2E5A, 0xE851));
    // Any 2E5A camera counts as one of ours, whatever its type.
    EXPECT_TRUE(CheckThirdPartyDevice(0x2E5A, 0x0001));
    EXPECT_TRUE(IsTavrinDevice(0x2E5A, 0x0001));
    EXPECT_EQ(GetCameraTypeFromVidPid(0x2E5A, 0x0001), CAMERA_TYPE_OTHER);
    EXPECT_TRUE(CheckThirdPartyDevice(0x2E7E, 0x085C));
    EXPECT_TRUE(CheckThirdPartyDevice(0x2F9D, 0xC802));
    // For this vendor the product id counts as well: 085C is accepted above and 0001 is not.
    EXPECT_FALSE(CheckThirdPartyDevice(0x2E7E, 0x0001));
    EXPECT_TRUE(IsTavrinDevice(0x2757, 0x4003));
    EXPECT_FALSE(IsTavrinDevice(0x1234, 0x5678));
    EXPECT_TRUE(CheckTavrinRv1126FromVidPid(0x2E5A, 0xEA02));
    EXPECT_TRUE(CheckTavrinMC13876FromVidPid(0x2E5A, 0xEA14));
    EXPECT_FALSE(CheckTavrinSonixFromVidPid(0x2E5A, 0xE206));
}

// Rows are filled by position, so the field order must match the columns of the table below.
struct ParamCase {
    int type, multiple, streams;
    bool face, sound, h264, h265;
};

TEST(DeviceTables, ParametersPerType) {
    // Types -1 and 12 lie just outside the range 0 to 11. They must give the same values as type
    // 0, so the lookup can't use the type as an unchecked index.
    const ParamCase cases[] = {
        {0, 0, 1, false, false, false, false},  {1, 1, 2, false, false, false, false},
        {2, 2, 3, false, false, false, false},  {3, 0, 1, false, false, false, false},
        {4, 3, 3, true, true, true, false},     {5, 2, 3, false, false, true, true},
        {6, 0, 1, false, false, false, false},  {7, 2, 3, false, false, false, false},
        {8, 3, 3, false, false, true, true},    {9, 0, 1, false, false, false, false},
        {10, 0, 1, false, false, false, false}, {11, 0, 1, false, false, false, false},
        {-1, 0, 1, false, false, false, false}, {12, 0, 1, false, false, false, false},
    };
    for (const auto& c : cases) {
        CAMERA_PARAMETER p = getDeviceParameter(static_cast<CAMERA_TYPE>(c.type));
        // Adds the type to each failure message from this round of the loop.
        SCOPED_TRACE(c.type);
        EXPECT_EQ(p.multipleStreamType, c.multiple);
        EXPECT_EQ(p.streamCount, c.streams);
        EXPECT_EQ(p.faceTracking, c.face);
        EXPECT_EQ(p.soundTracking, c.sound);
        EXPECT_EQ(p.h264Svct, c.h264);
        EXPECT_EQ(p.h265Svct, c.h265);
        // The two short getters must agree with the full record.
        EXPECT_EQ(GetStreamCountFromCameraType(static_cast<CAMERA_TYPE>(c.type)), c.streams);
        EXPECT_EQ(GetMultipleStreamTypeFromCameraType(static_cast<CAMERA_TYPE>(c.type)), c.multiple);
    }
}

TEST(DeviceTables, FeatureQueriesByVidPid) {
    // The answers follow the per-type rows above: E287 is type 5, with both SVC flags set, while
    // E861 is type 4, with H.264 alone.
    EXPECT_TRUE(isSupportH265SVCT(0x2E5A, 0xE287));   // SigmaStar
    EXPECT_TRUE(isSupportH265SVCT(0x2E5A, 0xE101));   // PZR SigmaStar
    EXPECT_FALSE(isSupportH265SVCT(0x2E5A, 0xE861));  // RV1126
    EXPECT_TRUE(isSupportH264SVCT(0x2E5A, 0xE861));
    EXPECT_TRUE(isSupportFaceTracking(0x2E5A, 0xE863));
    EXPECT_TRUE(isSupportSoundTracking(0x2E5A, 0xE863));
    EXPECT_FALSE(isSupportFaceTracking(0x2E5A, 0xE206));
    // The 3518 record carries SVC flags but is never the answer for E206.
    EXPECT_FALSE(isSupportH264SVCT(0x2E5A, 0xE206));
}

TEST(FpsHelper, RatesOverElapsedTime) {
    CQvxFpsHelper h;
    for (int i = 0; i < 31; ++i) {
        h.AddFrameCount();
        // Amounts are added in whole kilobytes, here 2 per frame, so 31 frames make 62.
        h.AddFrameBit(static_cast<unsigned long>(2048 / 1024.0));
    }
    h.SetFrameTickCount(1000);
    EXPECT_DOUBLE_EQ(h.GetFPS(), 31.0);
    EXPECT_DOUBLE_EQ(h.GetBPS(), 62.0);
    // Adds to the elapsed time, where SetFrameTickCount replaces it: 31 frames over 2000 ms give
    // 15.5.
    h.AddFrameTickCount(1000);
    EXPECT_DOUBLE_EQ(h.GetFPS(), 15.5);
}

TEST(FpsHelper, SmallFramesAddNoKilobytes) {
    CQvxFpsHelper h;
    // The cast cuts 1023 / 1024 to 0 before the helper sees it, so a frame under one kilobyte adds
    // nothing.
    h.AddFrameBit(static_cast<unsigned long>(1023 / 1024.0));
    EXPECT_EQ(h.frameBits, 0u);
    h.AddFrameBit(static_cast<unsigned long>(2048 / 1024.0));
    EXPECT_EQ(h.frameBits, 2u);
}

TEST(FpsHelper, ZeroElapsedTimeGivesZeroNotInfOrNan) {
    CQvxFpsHelper h;
    h.StartTiming();
    h.AddFrameCount();
    h.AddFrameBit(5);
    // Replaces whatever StartTiming led to. One frame divided by zero seconds would be infinite in
    // floating point, so the helper has to treat zero time as its own case.
    h.SetFrameTickCount(0);
    EXPECT_EQ(h.GetFPS(), 0.0);
    EXPECT_EQ(h.GetBPS(), 0.0);
    EXPECT_FALSE(std::isnan(h.GetFPS()));
}

TEST(FpsHelper, TimingUsesTheClockAndResetClears) {
    CQvxFpsHelper h;
    EXPECT_EQ(h.frameCount, 0u);
    h.StartTiming();
    EXPECT_GT(h.startTick, 0u);
    // Both ticks are in milliseconds, so the start may lie up to a second from the clock read
    // here.
    EXPECT_NEAR(static_cast<double>(h.startTick), static_cast<double>(GetTickCount()), 1000.0);
    h.AddFrameCount();
    h.PauseTiming();
    EXPECT_LT(h.frameTickCount, 1000u);
    h.ResetData();
    // The four counters are checked as one sum, so a value left behind in one of them shows.
    EXPECT_EQ(h.frameBits + h.frameCount + h.frameTickCount + h.startTick, 0u);
}

}  // namespace
