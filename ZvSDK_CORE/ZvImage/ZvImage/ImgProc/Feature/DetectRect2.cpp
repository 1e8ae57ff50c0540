// Second-chance card detector: colour, contrast and red masks narrowed by a
// closed edge mask, and the card binarisation against the background.
#include "DetectRectByContours_new.h"
#include "DetectRectShared.h"

#include <algorithm>
#include <cmath>

using namespace zvdetect;

namespace {

cv::Mat rectKernel(int n)
{
    return cv::getStructuringElement(cv::MORPH_RECT, cv::Size(n, n));
}

// 255 where a > f * b (f * b saturated to 8 bits), else 0.
cv::Mat gtScaled(const cv::Mat& a, const cv::Mat& b, double f)
{
    cv::Mat t, m;
    b.convertTo(t, CV_8U, f);
    cv::compare(a, t, m, cv::CMP_GT);
    return m;
}

// 255 where a < f * b, else 0. With f = 0.9 and b = 100 the limit is 90, so 89 passes and 90 does
// not.
cv::Mat ltScaled(const cv::Mat& a, const cv::Mat& b, double f)
{
    cv::Mat t, m;
    b.convertTo(t, CV_8U, f);
    cv::compare(a, t, m, cv::CMP_LT);
    return m;
}

cv::Mat cmp(const cv::Mat& a, double v, int op)
{
    cv::Mat m;
    cv::compare(a, v, m, op);
    return m;
}

cv::Mat filled(const cv::Mat& m)
{
    cv::Mat out;
    CDetectRectByContours_new::fillHole(m, out);
    return out;
}

void jut(cv::Mat& m, int x, int y)
{
    CDetectRectByContours_new::delete_jut(m, m, x, y, 1);
}

// Side length rounded down to an even number, not half of it: 101.9 gives 100, and a side shorter
// than 2 gives 0, which callers must not divide by.
int halfSide(const cv::Point2f& a, const cv::Point2f& b)
{
    return 2 * static_cast<int>(cv::norm(a - b) / 2);
}

// The smallest picture whose background moves stay inside it.
constexpr int kMinCardSide = 46;

}  // namespace

// Estimates the background from a ring around the mask, carries it inwards, and keeps the mask
// pixels that differ from it. Unusable input gives a black mask, in which the caller finds no box.
cv::Mat CDetectRectByContours_new::im2bw_CardID(cv::Mat img, cv::Mat mask)
{
    if (img.empty() || img.depth() != CV_8U || img.channels() < 3 || mask.size() != img.size() ||
        mask.type() != CV_8UC1)
        return cv::Mat::zeros(img.size(), CV_8UC1);
    // The moves below shift halves by 23 pixels. With 45 rows h2 would be 22 and h2 - 23 negative,
    // a rectangle outside the picture, on which OpenCV throws.
    if (img.rows < kMinCardSide || img.cols < kMinCardSide)
        return cv::Mat::zeros(img.size(), CV_8UC1);
    cv::Mat bgr;
    if (img.channels() == 4)
        cv::cvtColor(img, bgr, cv::COLOR_BGRA2BGR);
    else
        bgr = img;
    const int h2 = bgr.rows / 2, w2 = bgr.cols / 2;

    cv::Mat band;
    // A 91 kernel reaches 45 pixels outwards, so subtracting the mask leaves a ring up to 45
    // pixels wide.
    cv::dilate(mask, band, rectKernel(91), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
               cv::morphologyDefaultBorderValue());
    cv::subtract(band, mask, band);

    cv::Mat est = cv::Mat::zeros(bgr.size(), bgr.type());
    bgr.copyTo(est, band);
    cv::blur(est, est, cv::Size(21, 21), cv::Point(-1, -1), cv::BORDER_DEFAULT);
    // Near the ring's edge the 21 x 21 mean mixes in the zeros around it. Eroding by 11 pixels a
    // side, one more than the blur's reach of 10, leaves only means made wholly of background.
    cv::erode(band, band, rectKernel(23), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
              cv::morphologyDefaultBorderValue());
    est.setTo(cv::Scalar::all(0), band == 0);
    const cv::Mat kept = est.clone();

    // The clone is needed because source and target overlap in the same picture.
    auto move = [&est](const cv::Rect& from, const cv::Rect& to) {
        const cv::Mat src = est(from).clone();
        src.copyTo(est(to));
    };
    // Away from the picture's edges the strip left is about 23 wide (45 - 2 * 11). Moving it 23
    // towards the centre puts the copy beside the original, about 12 pixels into the mask. The
    // four moves build on one another, so their order matters.
    move({0, 0, bgr.cols, h2}, {0, 23, bgr.cols, h2});
    move({0, 0, w2, bgr.rows}, {23, 0, w2, bgr.rows});
    move({0, h2, bgr.cols, h2}, {0, h2 - 23, bgr.cols, h2});
    move({w2, 0, w2, bgr.rows}, {w2 - 23, 0, w2, bgr.rows});
    cv::add(est, kept, est);

    cv::Mat diff, greyEst;
    cv::absdiff(bgr, est, diff);
    cv::cvtColor(est, greyEst, cv::COLOR_BGR2GRAY);
    std::vector<cv::Mat> d;
    cv::split(diff, d);
    // A pixel counts as card when one channel is more than 10 off the background, or when there is
    // no estimate there (grey 0). The latter also marks the area outside the ring, which the later
    // AND with the mask removes.
    cv::Mat raw = cmp(d[0], 10, cv::CMP_GT) | cmp(d[1], 10, cv::CMP_GT) | cmp(d[2], 10, cv::CMP_GT) |
                  cmp(greyEst, 1, cv::CMP_LT);

    cv::Mat result = bwlabel(raw, 20);
    jut(result, 5, 5);
    result &= mask;
    jut(result, 5, 5);
    return result;
}

// Narrows a filled edge mask by colour and contrast and boxes what remains. If that gives no box,
// or one of the wrong shape, im2bw_CardID gets a second try with the untouched edge mask.
bool CDetectRectByContours_new::DetectRect_2(cv::Mat img, float& status, cv::Point* corners, cv::Rect roi,
                                             bool useLargestContour)
{
    // Hue and saturation need colour: a grey picture is refused.
    if (!corners || !searchable(img, true))
        return false;
    const int W = img.cols, H = img.rows;

    float scale = 1.0f;
    const cv::Mat P = workingPicture(img, roi, scale);
    const int w = P.cols, h = P.rows;
    // Below 8 pixels the w / 8 or h / 8 sample would be empty.
    if (w < 8 || h < 8)
        return false;

    cv::Mat edge, work = P.clone();
    grad(work, edge, 45);
    if (edge.size() != P.size())
        return false;
    edge = bwlabel(edge, 30);
    // Bridges gaps in the outline narrower than the kernel, so that the hole filling has a closed
    // shape to work on.
    cv::morphologyEx(edge, edge, cv::MORPH_CLOSE, rectKernel(20));
    cv::Mat card = filled(edge);
    jut(card, 45, 6);
    // card is changed in place from here on, while the fallback needs this rough mask as it
    // stands.
    const cv::Mat edgeCopy = card.clone();

    cv::Mat hsv, Y, L;
    cv::cvtColor(P, hsv, cv::COLOR_BGR2HSV);
    std::vector<cv::Mat> hs;
    cv::split(hsv, hs);
    const cv::Mat &Hue = hs[0], &S = hs[1], &V = hs[2];
    cv::cvtColor(P, Y, cv::COLOR_BGR2GRAY);
    cv::blur(Y, L, cv::Size(20, 20), cv::Point(-1, -1), cv::BORDER_REFLECT_101);

    // A patch an eighth of each side, starting a fifth of the way in: for 640 x 400 it is 80 x 50
    // at (128, 80). Its brightness picks an absolute cut or a contrast test against the
    // neighbourhood.
    const cv::Rect sample(static_cast<int>(0.2 * w), static_cast<int>(0.2 * h), w / 8, h / 8);
    const float m = static_cast<float>(cv::mean(Y(sample))[0]);

    cv::Mat content;
    if (m > 50) {
        content = cmp(V, 180, cv::CMP_GT);
    } else {
        content = gtScaled(Y, L, 1.1) | ltScaled(Y, L, 0.9);
        content = filled(bwlabel(content, 10));
        content &= cmp(V, 120, cv::CMP_GT);
    }
    // Keeps pixels whose neighbourhood is below 85% of their own brightness: for Y = 200 the mean
    // must be under 170.
    cv::Mat highlight = ltScaled(L, Y, 0.85);
    highlight = bwlabel(highlight, 10);
    highlight &= cmp(Y, 30, cv::CMP_GT);
    cv::dilate(highlight, highlight, rectKernel(5));

    const cv::Mat colour = gtScaled(S, V, 0.45) & cmp(V, 70, cv::CMP_GT);
    content |= colour;
    const float t = static_cast<float>(cv::mean(card & colour)[0]);
    // The mean is over the whole picture, so 8 means about 3% of its pixels are both coloured and
    // in card. Pale pixels are then dropped unless very bright.
    if (t > 8) {
        content &= cmp(S, 30, cv::CMP_GT);
        content |= cmp(V, 200, cv::CMP_GT);
    }

    // OpenCV's 8-bit hue runs from 0 to 179 and red lies at both ends, hence two ranges joined by
    // OR.
    cv::Mat red = (cmp(Hue, 165, cv::CMP_GT) | cmp(Hue, 15, cv::CMP_LT)) & cmp(V, 120, cv::CMP_GT) &
                  cmp(S, 50, cv::CMP_GT);
    cv::dilate(red, red, rectKernel(5));
    red = filled(red);
    // Red leaves content before its protrusions are trimmed and returns afterwards, so a trimmed
    // part cannot survive through content.
    cv::subtract(content, red, content);
    cv::subtract(highlight, red, highlight);
    jut(red, 15, 15);
    content |= red;

    const float u = static_cast<float>(cv::mean(card & content)[0]);
    if (u < 11)
        content |= highlight;

    card &= content;
    card = filled(card);
    card = bwlabel(card, 20);
    jut(card, 8, 8);
    cv::morphologyEx(card, card, cv::MORPH_CLOSE, rectKernel(5));
    IDcard(card);
    card = filled(card);

    std::vector<cv::Point2f> list;
    bool found = false;
    if (!useLargestContour) {
        found = findMaxConyours1(card, list, 0);
        if (found && list.size() >= 4) {
            const int a = halfSide(list[0], list[1]);
            const int b = halfSide(list[2], list[1]);
            // Accepts side ratios from 1.2 to 1.75: 300 by 190 (1.58) passes, 300 by 260 (1.15)
            // does not. A refusal sets status to -1 and leads on to the fallback.
            const float r = static_cast<float>(std::max(a, b)) / static_cast<float>(std::max(1, std::min(a, b)));
            if (std::min(a, b) <= 0 || static_cast<double>(r) < 1.2 || r > 1.75f) {
                found = false;
                status = -1.0f;
            }
        }
    } else {
        found = largestBoxCorners(card, list);
    }
    if (found) {
        // A box that was found but fails the size check ends the search; the fallback is for no
        // box at all.
        if (list.size() < 4 || !sizeCheck(list))
            return false;
        return mapCornersHalf(list, scale, roi, W, H, true, corners);
    }

    // Card binarisation against the background next to the rough mask.
    if (w < kMinCardSide || h < kMinCardSide)
        return false;
    const cv::Mat refined = im2bw_CardID(P, edgeCopy);
    std::vector<cv::Point2f> second;
    found = findMaxConyours1(refined, second, 0);
    // When the refined mask yields nothing, the rough edge mask itself is boxed.
    if (!found)
        found = findMaxConyours1(edgeCopy.clone(), second, 0);
    if (!found || second.size() < 4 || !sizeCheck(second))
        return false;
    return mapCornersHalf(second, scale, roi, W, H, true, corners);
}
