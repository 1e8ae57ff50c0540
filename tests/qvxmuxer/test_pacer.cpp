#include <gtest/gtest.h>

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
