// Joining two shots by features: upright features of contrast-stretched
// half-scale pictures, matched, filtered to one consistent offset, turned
// into an affine transform of the first shot, then composed and straightened.
#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"
#include "ShotFusion/ShotFusion.h"
#include "Surf/Surf.h"

namespace zvfusion {

namespace {

// Joins two overlapping shots, the first on the left, into one picture. imgSpFusionXW drives the
// steps: matchingImages prepares half-scale pictures, features are detected inside a mask,
// featureTransform turns their matches into a transform from the first shot to the second, and
// joinByTransform composes and straightens the result. Matching works in half-scale coordinates of
// a possibly cropped first shot, while the transform is in full-scale ones. A failure at any step
// gives the first shot back.
constexpr int kMaxQuery = 1000;      // descriptors of the first shot matched
constexpr int kMaxExamined = 500;    // closest matches looked at
// Required twice: of the candidates at similar height, and again of those that agree on the
// offset.
constexpr int kMinMatches = 5;

// Half scale, grey, stretched against a 15 x 15 box estimate of the paper.
cv::Mat stretched(const cv::Mat& halfScale)
{
    cv::Mat grey;
    if (halfScale.channels() == 3)
        cv::cvtColor(halfScale, grey, cv::COLOR_BGR2GRAY);
    else
        grey = halfScale.clone();
    cv::Mat background;
    // The reflected border keeps the estimate near the edges made of real picture values rather
    // than a constant.
    cv::blur(grey, background, cv::Size(15, 15), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    return stretchBwW(grey, background);
}

}  // namespace

bool matchingImages(const cv::Mat& first, const cv::Mat& second, MatchingPair& pair)
{
    const int cn = first.channels();
    if (cn != second.channels() || (cn != 3 && cn != 1))
        return false;
    const cv::Size ha = halfSize(first.size()), hb = halfSize(second.size());
    // Checked ahead of the resize, which raises an error when its target would be empty.
    if (ha.area() <= 0 || hb.area() <= 0)
        return false;
    cv::Mat a, b;
    cv::resize(first, a, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
    cv::resize(second, b, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
    if (a.cols >= b.cols)
        a = a.colRange(a.cols - b.cols, a.cols);
    pair.a = stretched(a);
    pair.b = stretched(b);
    pair.wa = pair.a.cols;
    pair.ha = pair.a.rows;
    pair.wb = pair.b.cols;
    pair.hb = pair.b.rows;
    return true;
}

void detectionMask(cv::Size size, cv::Mat& dst)
{
    dst.create(size, CV_8UC1);
    dst.setTo(cv::Scalar::all(0));
    const int h = size.height, top = h / 20;
    // Leaves out strips at the top and bottom: a height of 200 opens rows 10 to 189.
    dst.rowRange(top, std::min(h, top + (9 * h) / 10)).setTo(cv::Scalar::all(255));
}

bool featureTransform(const MatchingPair& pair, int firstWidth, const std::vector<cv::KeyPoint>& ka,
                      const cv::Mat& da, const std::vector<cv::KeyPoint>& kb, const cv::Mat& db, cv::Mat& M)
{
    const int n = std::min({da.rows, db.rows, kMaxQuery});
    // Without descriptors on either side there is nothing to index, so this returns before the
    // matcher is used.
    if (n <= 0)
        return false;
    const cv::Mat query = da.rowRange(0, n).clone(), train = db.clone();
    cv::FlannBasedMatcher matcher(cv::makePtr<cv::flann::KDTreeIndexParams>(), cv::makePtr<cv::flann::SearchParams>());
    std::vector<cv::DMatch> matches;
    matcher.match(query, train, matches);
    // Sorting first makes the examined matches below the closest ones.
    std::sort(matches.begin(), matches.end(),
              [](const cv::DMatch& p, const cv::DMatch& q) { return p.distance < q.distance; });

    // Candidates: matches at about the same height share of both pictures.
    const float wa = static_cast<float>(pair.wa), ha = static_cast<float>(pair.ha);
    const float hb = static_cast<float>(pair.hb);
    std::vector<double> X, Y;
    std::vector<cv::DMatch> G;
    const std::size_t examined = std::min<std::size_t>(matches.size(), kMaxExamined);
    for (std::size_t i = 0; i < examined; ++i) {
        const cv::Point2f pA = ka[matches[i].queryIdx].pt, pB = kb[matches[i].trainIdx].pt;
        // With both heights 400, rows 100 and 115 differ by 0.0375 and pass; rows 100 and 125
        // differ by 0.0625 and do not.
        if (!(std::fabs(pA.y / ha - pB.y / hb) < 0.05f))
            continue;
        // Measured as if the second picture stood to the right of the first: with wa 500, pA.x 400
        // and pB.x 50, dx is 150. The true shift of -350 returns when wa is subtracted later.
        const float dx = (pB.x + wa) - pA.x, dy = pB.y - pA.y;
        X.push_back(dx);
        Y.push_back(dy);
        G.push_back(matches[i]);
    }
    if (G.size() < static_cast<std::size_t>(kMinMatches))
        return false;
    double mx = 0, my = 0;
    if (!densestOffset(X, mx) || !densestOffset(Y, my))
        return false;
    const double limit = pair.hb / 50;
    if (my > limit)
        return false;

    // Consensus on the mean offsets, then the highest and lowest match.
    cv::Point2f topB(0.f, hb), botB(0.f, 0.f), topA(0.f, 0.f), botA(0.f, 0.f);
    int agreeing = 0;
    for (std::size_t k = 0; k < G.size(); ++k) {
        // A match has to agree on both axes, within about two percent of the second picture's
        // height; 400 rows allow less than 8.
        if (!(std::fabs(X[k] - mx) < limit && std::fabs(Y[k] - my) < limit))
            continue;
        ++agreeing;
        const cv::Point2f pA = ka[G[k].queryIdx].pt, pB = kb[G[k].trainIdx].pt;
        if (pB.y < topB.y) {
            topB = pB;
            topA = pA;
        }
        if (pB.y > botB.y) {
            botB = pB;
            botA = pA;
        }
    }
    if (agreeing < kMinMatches)
        return false;
    const float half = static_cast<float>(pair.wa / 2);
    const cv::Point2f p3A(0.f, half);
    // The third anchor is no match but a point on the left edge of a, moved by the mean offset. It
    // gives the affine transform its sideways reach, as the other two mainly span the height.
    const cv::Point2f p3B(static_cast<float>(mx - pair.wa), static_cast<float>(half + my));

    // Full scale: a begins at column oX of the first shot.
    const float oX = static_cast<float>(firstWidth - 2 * pair.wa);
    // Matches spread over a fifth of the height or less would tie the affine transform down
    // poorly, so a plain shift is used then.
    if (static_cast<float>(pair.hb / 5) < botB.y - topB.y) {
        const cv::Point2f src[3] = {{2 * topA.x + oX, 2 * topA.y}, {2 * botA.x + oX, 2 * botA.y},
                                    {2 * p3A.x + oX, 2 * p3A.y}};
        const cv::Point2f dst[3] = {2 * topB, 2 * botB, 2 * p3B};
        // Collinear anchors admit no affine transform.
        const double cross = static_cast<double>(src[1].x - src[0].x) * (src[2].y - src[0].y) -
                             static_cast<double>(src[1].y - src[0].y) * (src[2].x - src[0].x);
        if (!(std::fabs(cross) > 1e-6))
            return false;
        M = cv::getAffineTransform(src, dst);
    } else {
        // With mean 150, wa 500 and oX 200 the shift is 2 * -350 - 200 = -900, which takes column
        // 1000 of the first shot to column 100 of the second.
        M = (cv::Mat_<double>(2, 3) << 1, 0, 2 * (mx - pair.wa) - oX, 0, 1, 2 * my);
    }
    // Rejects a matrix with infinite or NaN entries before anything is warped.
    return cv::checkRange(M);
}

bool joinByTransform(const cv::Mat& first, const cv::Mat& second, const cv::Mat& M, cv::Mat& out)
{
    std::array<cv::Point2f, 4> w;
    if (!cornersPlausible(M, first.cols, first.rows, w))
        return false;
    // The canvas is laid out in the second shot's coordinates, so the bounds start as that shot's
    // own rectangle.
    float minX = 0.f, minY = 0.f;
    float maxX = static_cast<float>(second.cols), maxY = static_cast<float>(second.rows);
    widenBounds(w, minX, minY, maxX, maxY);
    const int W = static_cast<int>(maxX - minX), H = static_cast<int>(maxY - minY);
    if (W <= 0 || H <= 0)
        return false;
    cv::Mat shifted = M.clone();
    // Moves the origin to the canvas corner: with minX -900 the second shot starts at column 900
    // and the first is shifted by the same amount.
    shifted.at<double>(0, 2) -= minX;
    shifted.at<double>(1, 2) -= minY;

    cv::Mat warped;
    cv::warpAffine(first, warped, shifted, cv::Size(W, H), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    const cv::Rect secondAt(static_cast<int>(-minX), static_cast<int>(-minY), second.cols, second.rows);
    // A rectangle reaching beyond the canvas would make the view below throw, so it is refused
    // here.
    if ((secondAt & cv::Rect(0, 0, W, H)) != secondAt)
        return false;
    // The copy keeps the warped first shot intact, because the blend needs it beside the canvas
    // that the second shot overwrites.
    cv::Mat canvas = warped.clone();
    second.copyTo(canvas(secondAt));
    seamBlend(canvas, warped, std::max(W - second.cols, 0), 100.0);

    const cv::Point2f offset(minX, minY);
    // Only the left corners of the warped first shot are pulled to the canvas corners; the right
    // ones map to themselves, which straightens the left edge and holds the right.
    const std::vector<cv::Point2f> from = {w[0] - offset, {W - 1.f, 0.f}, {W - 1.f, H - 1.f}, w[3] - offset};
    const std::vector<cv::Point2f> to = {{0.f, 0.f}, {W - 1.f, 0.f}, {W - 1.f, H - 1.f}, {0.f, H - 1.f}};
    const cv::Mat H2 = cv::findHomography(from, to, cv::RANSAC, 3.0, cv::noArray(), 2000, 0.995);
    if (H2.empty())
        return false;
    cv::warpPerspective(canvas, out, H2, canvas.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return true;
}

}  // namespace zvfusion

cv::Mat CimgColorEnhanceW::imgSpFusionXW(cv::Mat first, cv::Mat firstMask, cv::Mat second, cv::Mat secondMask)
{
    if (first.empty() || second.empty() || first.depth() != CV_8U || second.depth() != CV_8U)
        return first;
    zvfusion::MatchingPair pair;
    if (!zvfusion::matchingImages(first, second, pair))
        return first;
    // The incoming mask contents are not used. The parameter shares its pixels with the caller's
    // Mat, so a mask of fitting size and type is overwritten there too.
    zvfusion::detectionMask(pair.a.size(), firstMask);
    zvfusion::detectionMask(pair.b.size(), secondMask);

    zv::surf::Params params;
    params.hessianThreshold = 10000;
    params.octaves = 4;
    params.layers = 1;
    std::vector<cv::KeyPoint> ka, kb;
    cv::Mat da, db;
    // Key points and descriptor rows correspond by index, and featureTransform depends on that, so
    // neither may be filtered or sorted alone.
    zv::surf::detectAndCompute(pair.a, firstMask, ka, da, params);
    zv::surf::detectAndCompute(pair.b, secondMask, kb, db, params);

    cv::Mat M, joined;
    if (!zvfusion::featureTransform(pair, first.cols, ka, da, kb, db, M))
        return first;
    if (!zvfusion::joinByTransform(first, second, M, joined))
        return first;
    return joined;
}
