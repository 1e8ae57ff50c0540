// Upright box-filter features: where they are found, how they repeat under
// a shift and a change of scale, and whether their descriptors match.
#include <gtest/gtest.h>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

#include "Surf/Surf.h"
#include "fusion_scenes.h"

namespace {

using zv::surf::detectAndCompute;
using zv::surf::Params;

// Row i of the descriptors belongs to keypoint i; the matching test looks keypoints up by
// descriptor row.
struct Features {
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
};

// One interior layer per octave, as the shot fusion uses it, unless told.
Features featuresOf(const cv::Mat& grey, const cv::Mat& mask = cv::Mat(), double threshold = 1000, int layers = 1)
{
    Params p;
    p.hessianThreshold = threshold;
    p.layers = layers;
    Features f;
    detectAndCompute(grey, mask, f.keypoints, f.descriptors, p);
    return f;
}

// Share of `from` keypoints inside `valid` (after mapping) that have a keypoint
// of `to` within `radius` pixels of their mapped position.
template <class Map>
double repeatability(const std::vector<cv::KeyPoint>& from, const std::vector<cv::KeyPoint>& to, Map map,
                     cv::Rect2f valid, double radius, int* considered = nullptr)
{
    // Each keypoint counts at most once, but two of them may be satisfied by the same keypoint of
    // `to`. Points mapped outside `valid` are left out of the total, so those moved off the
    // picture do not lower the share.
    int total = 0, found = 0;
    for (const cv::KeyPoint& k : from) {
        const cv::Point2f p = map(k.pt);
        if (!valid.contains(p))
            continue;
        ++total;
        for (const cv::KeyPoint& q : to)
            if (std::hypot(q.pt.x - p.x, q.pt.y - p.y) <= radius) {
                ++found;
                break;
            }
    }
    if (considered)
        *considered = total;
    // With nothing to consider the share is 0, which avoids a division by zero and fails the
    // callers' lower bounds.
    return total ? static_cast<double>(found) / total : 0.0;
}

// The picture is drawn once for the whole suite and shared by its tests, so they must leave it
// unchanged; one that wrote to it would alter the input of those after it.
class SurfTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { picture_ = zvtest::drawTexturedGrey(cv::Size(640, 480), 11); }
    static void TearDownTestSuite() { picture_.release(); }
    static cv::Mat picture_;
};
cv::Mat SurfTest::picture_;

TEST_F(SurfTest, KeypointsAreOrderedInsideTheMaskWithUnitDescriptors)
{
    cv::Mat mask = cv::Mat::zeros(picture_.size(), CV_8UC1);
    mask(cv::Rect(100, 80, 300, 250)).setTo(255);
    const Features all = featuresOf(picture_);
    const Features f = featuresOf(picture_, mask);
    ASSERT_GT(f.keypoints.size(), 50u);
    EXPECT_LT(f.keypoints.size(), all.keypoints.size());
    ASSERT_EQ(f.descriptors.rows, static_cast<int>(f.keypoints.size()));
    ASSERT_EQ(f.descriptors.cols, 64);
    ASSERT_EQ(f.descriptors.type(), CV_32F);
    for (std::size_t i = 0; i < f.keypoints.size(); ++i) {
        const cv::KeyPoint& k = f.keypoints[i];
        // The mask applies to the keypoint's centre, rounded to the nearest pixel, not to its
        // whole extent.
        EXPECT_NE(mask.at<uchar>(cvRound(k.pt.y), cvRound(k.pt.x)), 0) << k.pt;
        EXPECT_GT(k.response, 1000.f);
        EXPECT_GE(k.size, 9.f * 0.5f);
        if (i > 0) {
            // Strongest first. The disc test depends on this order when it takes k[0] as the
            // strongest keypoint.
            EXPECT_GE(f.keypoints[i - 1].response, k.response);
        }
        EXPECT_NEAR(cv::norm(f.descriptors.row(static_cast<int>(i))), 1.0, 1e-4);
    }
    // Several scales are found.
    int octaves[4] = {0, 0, 0, 0};
    // Octaves outside 0 to 3 are clamped so that the index stays within the array.
    for (const cv::KeyPoint& k : all.keypoints)
        ++octaves[std::min(3, std::max(0, k.octave))];
    EXPECT_GT(octaves[0], 0);
    EXPECT_GT(octaves[1], 0);
}

TEST_F(SurfTest, SameInputGivesSameOutput)
{
    const Features a = featuresOf(picture_), b = featuresOf(picture_);
    ASSERT_EQ(a.keypoints.size(), b.keypoints.size());
    for (std::size_t i = 0; i < a.keypoints.size(); ++i)
        EXPECT_EQ(a.keypoints[i].pt, b.keypoints[i].pt);
    // Exact equality, without tolerance: repeated runs must agree to the last bit in both order
    // and values.
    EXPECT_EQ(cv::norm(a.descriptors, b.descriptors, cv::NORM_INF), 0.0);
}

TEST_F(SurfTest, KeypointsRepeatUnderAShift)
{
    // Content moves by (7, -4).
    cv::Mat shifted;
    // warpAffine reads this as the map from source to destination, the same direction as the
    // lambda below. Whole-pixel offsets with nearest-neighbour sampling copy the pixel values
    // unchanged, so only the position differs.
    const cv::Mat t = (cv::Mat_<double>(2, 3) << 1, 0, 7, 0, 1, -4);
    cv::warpAffine(picture_, shifted, t, picture_.size(), cv::INTER_NEAREST, cv::BORDER_REPLICATE);
    const Features a = featuresOf(picture_), b = featuresOf(shifted);
    int n = 0;
    const double r = repeatability(
        a.keypoints, b.keypoints, [](cv::Point2f p) { return p + cv::Point2f(7, -4); },
        cv::Rect2f(40, 40, 560, 400), 1.5, &n);
    // Keeps the share below from resting on a handful of points.
    EXPECT_GT(n, 100);
    EXPECT_GT(r, 0.8);
}

TEST_F(SurfTest, KeypointsRepeatUnderAScaleOfFourFifths)
{
    cv::Mat small;
    cv::resize(picture_, small, cv::Size(512, 384), 0, 0, cv::INTER_AREA);
    // One interior layer leaves gaps between the octaves' scales, so a change
    // of scale is measured with three.
    const Features a = featuresOf(picture_, cv::Mat(), 3000, 3), b = featuresOf(small, cv::Mat(), 3000, 3);
    int n = 0;
    // Maps from the small picture back to the large one. The half pixels are there because resize
    // aligns pixel corners, not centres: column 99.5 becomes 100 / 0.8 - 0.5 = 124.5, while a
    // plain division would give 124.375.
    const double r = repeatability(
        b.keypoints, a.keypoints, [](cv::Point2f p) { return (p + cv::Point2f(0.5f, 0.5f)) / 0.8f - cv::Point2f(0.5f, 0.5f); },
        cv::Rect2f(40, 40, 560, 400), 1.5, &n);
    EXPECT_GT(n, 100);
    EXPECT_GT(r, 0.7);
}

TEST_F(SurfTest, OverlappingHalvesMatchAtTheTrueOffset)
{
    // Left: columns 0..399; right: columns 240..639, so a point at column x
    // of the left half lies at x - 240 in the right one.
    const cv::Mat left = picture_.colRange(0, 400).clone(), right = picture_.colRange(240, 640).clone();
    const Features l = featuresOf(left), r = featuresOf(right);
    ASSERT_FALSE(l.keypoints.empty());
    ASSERT_FALSE(r.keypoints.empty());
    cv::BFMatcher matcher(cv::NORM_L2);
    std::vector<cv::DMatch> matches;
    // Finds a nearest right descriptor for every left one, even for points the right half does not
    // contain. Those have to be filtered out by position below.
    matcher.match(l.descriptors, r.descriptors, matches);
    int inOverlap = 0, right_ = 0;
    for (const cv::DMatch& m : matches) {
        const cv::Point2f p = l.keypoints[m.queryIdx].pt, q = r.keypoints[m.trainIdx].pt;
        // The overlap is columns 240 to 399 of the left half. The limits keep 20 columns from the
        // right half's edge and about as many from the left half's.
        if (p.x < 260 || p.x > 380)
            continue;  // away from both pictures' edges, inside the overlap
        ++inOverlap;
        if (std::fabs(p.x - 240 - q.x) < 2 && std::fabs(p.y - q.y) < 2)
            ++right_;
    }
    ASSERT_GT(inOverlap, 30);
    // Integer arithmetic: of 31 matches more than 24 must be right.
    EXPECT_GT(right_, inOverlap * 8 / 10);
}

TEST(Surf, EmptyFlatAndTinyPicturesGiveNoKeypoints)
{
    const cv::Mat cases[] = {cv::Mat(), cv::Mat(200, 200, CV_8UC1, cv::Scalar(128)), cv::Mat(5, 5, CV_8UC1, cv::Scalar(0))};
    for (const cv::Mat& m : cases) {
        // Both outputs start filled, so the checks show that old content is cleared even when
        // there is nothing to detect.
        std::vector<cv::KeyPoint> k(3);
        cv::Mat d(2, 64, CV_32F);
        detectAndCompute(m, cv::Mat(), k, d, Params());
        EXPECT_TRUE(k.empty());
        EXPECT_EQ(d.rows, 0);
    }
}

TEST(Surf, ADarkDiscIsFoundAtItsCentreSizedByItsRadius)
{
    // The radii double from step to step, so the disc has to be found over a wide range of filter
    // sizes.
    for (int radius : {3, 6, 12, 24}) {
        cv::Mat m(200, 200, CV_8UC1, cv::Scalar(230));
        cv::circle(m, cv::Point(100, 97), radius, cv::Scalar(20), -1, cv::LINE_AA);
        std::vector<cv::KeyPoint> k;
        cv::Mat d;
        detectAndCompute(m, cv::Mat(), k, d, Params());
        ASSERT_FALSE(k.empty()) << "radius " << radius;
        // The strongest keypoint is the disc itself.
        EXPECT_LT(std::hypot(k[0].pt.x - 100, k[0].pt.y - 97), 1.0) << "radius " << radius;
        // The size is held to a band around the radius: for radius 6 it must lie between 21 and
        // 33.
        EXPECT_GT(k[0].size, 3.5 * radius) << "radius " << radius;
        EXPECT_LT(k[0].size, 5.5 * radius) << "radius " << radius;
    }
}

TEST(Surf, WrongTypesAreRejected)
{
    std::vector<cv::KeyPoint> k;
    cv::Mat d;
    EXPECT_THROW(detectAndCompute(cv::Mat(50, 50, CV_8UC3, cv::Scalar::all(9)), cv::Mat(), k, d, Params()), cv::Exception);
    // A valid picture, so the exceptions below come from the mask's size, the mask's type and the
    // layer count in turn.
    const cv::Mat grey(50, 50, CV_8UC1, cv::Scalar(9));
    EXPECT_THROW(detectAndCompute(grey, cv::Mat(40, 50, CV_8UC1, cv::Scalar(1)), k, d, Params()), cv::Exception);
    EXPECT_THROW(detectAndCompute(grey, cv::Mat(50, 50, CV_32F, cv::Scalar(1)), k, d, Params()), cv::Exception);
    Params bad;
    bad.layers = 0;
    EXPECT_THROW(detectAndCompute(grey, cv::Mat(), k, d, bad), cv::Exception);
}

}  // namespace
