// Frame comparison keeps the edges of the frames it has seen: the answers
// must be those of a comparison that starts afresh, also when a caller
// reuses one buffer for new pictures.
#include "Feature/Compare.h"
#include "scene_kit.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

cv::Mat frame(double dx, double angle = 12, std::uint64_t seed = 3)
{
    zvtest::SceneParams p;
    p.size = {480, 270};
    p.seed = seed;
    p.angleDeg = angle;
    p.pageShare = 0.7;
    p.centre = {240.3 + dx, 135.6};
    return zvtest::drawScene(p).image;
}

// On a thread of its own: nothing kept from earlier calls.
bool fresh(const cv::Mat& current, const cv::Mat& previous)
{
    bool r = false;
    std::thread t([&] { r = CCompare::Compare1(current.clone(), previous.clone(), 180, {}); });
    t.join();
    return r;
}

TEST(CompareEdgeCache, PreviewLoopAnswersAsAFreshComparison)
{
    // Still, then sliding, then a new page, then still again.
    std::vector<cv::Mat> frames = {frame(0), frame(0), frame(0), frame(6), frame(12), frame(12),
                                   frame(12, 40, 9), frame(12, 40, 9)};
    int changes = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        const bool cached = CCompare::Compare1(frames[i], frames[i - 1], 180, {});
        EXPECT_EQ(cached, fresh(frames[i], frames[i - 1])) << i;
        changes += !cached;
    }
    EXPECT_GE(changes, 2);
    EXPECT_LE(changes, 4);
}

TEST(CompareEdgeCache, ReusedBufferWithNewPictureIsNotTakenForTheOldOne)
{
    cv::Mat previous = frame(0), current = frame(0);
    ASSERT_TRUE(CCompare::Compare1(current, previous, 180, {}));
    // The caller draws the next picture into the same buffers.
    frame(0, 40, 9).copyTo(previous);
    EXPECT_FALSE(CCompare::Compare1(current, previous, 180, {}));
    EXPECT_FALSE(fresh(current, previous));
    frame(0, 40, 9).copyTo(current);
    EXPECT_TRUE(CCompare::Compare1(current, previous, 180, {}));
}

}  // namespace
