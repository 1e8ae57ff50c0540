/*
 * Feeds FramePacer invented millisecond timestamps and checks the flag next() returns: 0 while
 * frames keep up with the rate given to reset(), 1 when a frame has to count twice. The last test
 * swaps the clock behind nowMs().
 */
#include <gtest/gtest.h>

#include <sys/time.h>

#include <vector>

#include "FramePacer.h"

TEST(FramePacer, FullRateNeverAppends) {
    FramePacer p;
    p.reset(30);
    int appended = 0;
    for (int i = 0; i < 90; ++i) appended += p.next(1000000 + i * 20);  // 50 frames a second
    EXPECT_EQ(appended, 0);
}

TEST(FramePacer, HalfRateCountsFramesTwice) {
    FramePacer p;
    p.reset(30);
    std::vector<int> flags;
    // Integer division gives steps of 66 or 67 ms, half the nominal rate; flags 1 to 3 are left
    // unchecked.
    for (int i = 0; i < 60; ++i) flags.push_back(p.next(1000000 + i * 1000 / 15));
    EXPECT_EQ(flags[0], 0);
    for (int i = 4; i < 60; ++i) EXPECT_EQ(flags[i], 1) << "frame " << i;
}

TEST(FramePacer, SameMillisecondDoesNotDivideByZero) {
    FramePacer p;
    p.reset(30);
    EXPECT_EQ(p.next(5000), 0);
    EXPECT_EQ(p.next(5000), 0);
}

namespace {
int64_t fixedClock() { return 42; }
}  // namespace

TEST(FramePacer, ClockIsTheWallClockUnlessReplaced) {
    auto wallMs = [] {
        timeval tv{};
        gettimeofday(&tv, nullptr);
        return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
    };
    const int64_t before = wallMs();
    const int64_t now = FramePacer::nowMs();
    const int64_t after = wallMs();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    FramePacer::setClock(&fixedClock);
    EXPECT_EQ(FramePacer::nowMs(), 42);
    // The clock is static state, so nullptr restores it for later tests.
    FramePacer::setClock(nullptr);
    EXPECT_GE(FramePacer::nowMs(), after);
}
