// Half-size frame comparison by grey-level change, with the edges inside the
// first frame's page border for moderate changes.
#include "Compare.h"
#include "Enhancement/AutoLevel.h"
#include "Threshold/AdaptiveThreshold.h"

#include <algorithm>
#include <cmath>

// Compares two frames at half size by counting the pixels whose grey level changed by more than a
// threshold. Without rectangles, few changes pass at once, moderate ones also need matching page
// borders and similar edges inside the first border, and many fail. With rectangles, the greys are
// equalised first and each rectangle must stay nearly unchanged. DetectBorder finds the page, crop
// cuts it out upright and AdjustLevelAuto1 spreads the grey levels. The check made here runs
// first, so the later steps can rely on 8-bit frames of one size and channel count.
bool comparableFrames(const cv::Mat& a, const cv::Mat& b)
{
    if (a.empty() || b.empty() || a.rows != b.rows || a.cols != b.cols || a.channels() != b.channels())
        return false;
    const int ch = a.channels();
    return a.depth() == CV_8U && b.depth() == CV_8U && (ch == 1 || ch == 3 || ch == 4);
}

// The threshold is taken from target itself; source only has to be non-empty, and Compare2 passes
// the same picture for both. True is also returned when the levels are left as they were.
bool AdjustLevelAuto1(cv::Mat source, cv::Mat& target)
{
    if (source.empty() || target.empty() || target.depth() != CV_8U)
        return false;
    const int t = CAdaptiveThreshold::OptimalThreshold(target, 0, nullptr);
    // A threshold of 0 (values 0 and 1 only) leaves no range to spread.
    if (t <= 0)
        return true;
    CAutoLevel::StrechHistogram(target.data, target.cols, target.rows, 8 * target.channels(),
                                static_cast<int>(target.step[0]), 50, t, 0, 255);
    return true;
}

// Returns a box of zero size at the origin when nothing is found, which crop later turns into an
// empty picture.
cv::RotatedRect DetectBorder(cv::Mat image)
{
    cv::RotatedRect result(cv::Point2f(0, 0), cv::Size2f(0, 0), 0);
    if (image.empty() || image.depth() != CV_8U)
        return result;
    cv::Mat dilated;
    // Two 3 x 3 passes grow bright areas by two pixels on each side, closing dark gaps up to four
    // pixels wide, so that a broken page edge gives one outline.
    cv::dilate(image, dilated, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)), cv::Point(-1, -1), 2,
               cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    cv::Mat padded = cv::Mat::zeros(image.rows + 2, image.cols + 2, image.type());
    dilated.copyTo(padded(cv::Rect(1, 1, image.cols, image.rows)));
    cv::Mat grey;
    if (padded.channels() == 3)
        cv::cvtColor(padded, grey, cv::COLOR_RGB2GRAY);
    else if (padded.channels() == 4)
        cv::cvtColor(padded, grey, cv::COLOR_RGBA2GRAY);
    else if (padded.channels() == 1)
        grey = padded.clone();
    else
        return result;
    const int t = CAdaptiveThreshold::OptimalThreshold(grey, 0, nullptr);
    cv::Mat mask;
    cv::threshold(grey, mask, t, 255, cv::THRESH_BINARY);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    // With CHAIN_APPROX_NONE every outline pixel is a point, so this picks the longest outline
    // rather than the largest area; on a tie the first one stays. pick points into contours, which
    // must not change before it is used.
    std::size_t most = 0;
    const std::vector<cv::Point>* pick = nullptr;
    for (const auto& c : contours) {
        if (c.size() > most) {
            most = c.size();
            pick = &c;
        }
    }
    if (pick)
        result = zv::minAreaRect(*pick);
    return result;
}

cv::Mat crop(cv::RotatedRect rect, cv::Mat image)
{
    if (image.empty())
        return cv::Mat();
    cv::Point2f p[4];
    cv::Point2f target[4];
    int W, H;
    if (rect.size.width < rect.size.height) {
        // The same rectangle is described with its sides swapped, so the cut turns it by the
        // smaller angle: 100 x 200 at -80 degrees becomes 200 x 100 at 10 degrees.
        if (rect.angle > -90 && rect.angle < -45) {
            rect.angle += 90;
            std::swap(rect.size.width, rect.size.height);
        }
        rect.points(p);
        W = static_cast<int>(rect.size.width);
        H = static_cast<int>(rect.size.height);
        target[0] = cv::Point2f(0, static_cast<float>(H));
        target[1] = cv::Point2f(0, 0);
        target[2] = cv::Point2f(static_cast<float>(W), 0);
        target[3] = cv::Point2f(static_cast<float>(W), static_cast<float>(H));
    } else {
        rect.points(p);
        // A box at least as wide as it is high comes out standing: 300 x 200 gives a picture 200
        // wide and 300 high. At angle 0, p[0] is the bottom-left corner and goes to the bottom
        // right, a quarter turn counter-clockwise. The order of target must match that of
        // RotatedRect::points.
        W = static_cast<int>(rect.size.height);
        H = static_cast<int>(rect.size.width);
        target[0] = cv::Point2f(static_cast<float>(W), static_cast<float>(H));
        target[1] = cv::Point2f(0, static_cast<float>(H));
        target[2] = cv::Point2f(0, 0);
        target[3] = cv::Point2f(static_cast<float>(W), 0);
    }
    // A rectangle without area has nothing to cut.
    if (W < 1 || H < 1)
        return cv::Mat();
    const cv::Mat M = cv::getPerspectiveTransform(p, target);
    cv::Mat out;
    cv::warpPerspective(image, out, M, cv::Size(W, H), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return out;
}

namespace {

bool bordersAgree(const cv::RotatedRect& a, const cv::RotatedRect& b, float centre, float side)
{
    // The limits are exclusive, and the angles are not compared.
    return std::fabs(a.center.x - b.center.x) < centre && std::fabs(a.center.y - b.center.y) < centre &&
           std::fabs(a.size.width - b.size.width) < side && std::fabs(a.size.height - b.size.height) < side;
}

// Edge pixels of the first cut (k1) and of the edge difference (k2); the
// rows plus columns of the cut in span.
void edgeCounts(const cv::RotatedRect& border, const cv::Mat& a, const cv::Mat& b, int& k1, int& k2, int& span)
{
    // Both frames are cut with the same border, so equal positions in the cuts are equal positions
    // in the frames and movement shows up in the edge difference.
    const cv::Mat c1 = crop(border, a), c2 = crop(border, b);
    k1 = k2 = span = 0;
    // Without a usable cut all three counts stay 0, and both tests in Compare2 pass on zeros.
    if (c1.empty() || c2.empty() || c1.size() != c2.size())
        return;
    cv::Mat e1, e2, d;
    cv::Canny(c1, e1, 50, 150, 3, false);
    cv::Canny(c2, e2, 50, 150, 3, false);
    cv::absdiff(e1, e2, d);
    k1 = cv::countNonZero(e1);
    k2 = cv::countNonZero(d);
    span = c1.rows + c1.cols;
}

// The part of r inside whole, computed without overflow.
cv::Rect clipped(const CvRect& r, const cv::Rect& whole)
{
    // Sums are taken in 64 bits because r.x + r.width may exceed an int. A rectangle from x = -10
    // with width 30 is cut to 0..20; a negative width ends as an empty rectangle.
    const long long x0 = std::max<long long>(r.x, whole.x), y0 = std::max<long long>(r.y, whole.y);
    const long long x1 = std::min<long long>(static_cast<long long>(r.x) + r.width, whole.x + whole.width);
    const long long y1 = std::min<long long>(static_cast<long long>(r.y) + r.height, whole.y + whole.height);
    if (x1 <= x0 || y1 <= y0)
        return cv::Rect();
    return cv::Rect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
}

cv::Mat greyOf(const cv::Mat& m)
{
    cv::Mat g;
    // The clone gives the grey picture its own buffer, so later in-place level changes do not
    // reach m.
    if (m.channels() == 1)
        g = m.clone();
    else
        cv::cvtColor(m, g, cv::COLOR_BGR2GRAY);
    return g;
}

}  // namespace

// threshold is a grey difference that a pixel must exceed to count as changed. False means either
// a change or frames that cannot be compared.
bool CCompare::Compare2(cv::Mat first, cv::Mat second, int threshold, std::vector<CvRect> rects)
{
    if (!comparableFrames(first, second))
        return false;

    const int ch = first.channels();
    // A frame with a side of one pixel has nothing left at half size.
    if (first.rows < 2 || first.cols < 2)
        return false;
    cv::Mat h1, h2;
    cv::resize(first, h1, cv::Size(0, 0), 0.5, 0.5, cv::INTER_LINEAR);
    cv::resize(second, h2, cv::Size(0, 0), 0.5, 0.5, cv::INTER_LINEAR);
    if (h1.empty() || h2.empty())
        return false;
    cv::Mat g1 = greyOf(h1), g2 = greyOf(h2);

    if (rects.empty()) {
        cv::Mat c1, c2;
        if (ch == 1) {
            cv::cvtColor(h1, c1, cv::COLOR_GRAY2BGR);
            cv::cvtColor(h2, c2, cv::COLOR_GRAY2BGR);
        } else if (ch == 4) {
            cv::cvtColor(h1, c1, cv::COLOR_BGRA2BGR);
            cv::cvtColor(h2, c2, cv::COLOR_BGRA2BGR);
        } else {
            c1 = h1.clone();
            c2 = h2.clone();
        }
        // The borders come from the colour copies, so the level stretch that follows on g1 and g2
        // has no effect on them.
        const cv::RotatedRect r1 = DetectBorder(c1), r2 = DetectBorder(c2);
        AdjustLevelAuto1(g1, g1);
        AdjustLevelAuto1(g2, g2);
        cv::GaussianBlur(g1, g1, cv::Size(3, 3), 0, 0, cv::BORDER_DEFAULT);
        cv::GaussianBlur(g2, g2, cv::Size(3, 3), 0, 0, cv::BORDER_DEFAULT);
        cv::Mat D;
        cv::absdiff(g1, g2, D);
        const double n = cv::countNonZero(D > threshold);
        // The limits grow with rows plus columns, not with area. For an 800 x 600 half-size
        // picture S is 1400: fewer than 2800 changed pixels pass at once, fewer than 20300 get the
        // tight border test, fewer than 112000 the loose one, and the rest fail.
        const double S = D.rows + D.cols;
        int k1, k2, span;
        if (n < 14.5 * S) {
            if (n < 2 * S)
                return true;
            if (!bordersAgree(r1, r2, 10, 20))
                return false;
            edgeCounts(r1, c1, c2, k1, k2, span);
            return k2 - k1 >= -899 && k2 - k1 <= 899;
        }
        if (n < 80 * S) {
            if (!bordersAgree(r1, r2, 20, 40))
                return false;
            edgeCounts(r1, c1, c2, k1, k2, span);
            // The allowance grows with the cut: a 700 x 500 cut accepts a gap of up to 1200 edge
            // pixels.
            return std::abs(k2 - k1) <= span;
        }
        return false;
    }

    cv::GaussianBlur(g1, g1, cv::Size(5, 5), 0, 0, cv::BORDER_DEFAULT);
    cv::GaussianBlur(g2, g2, cv::Size(5, 5), 0, 0, cv::BORDER_DEFAULT);
    // Equalising each frame after the blur reduces the effect of an overall brightness shift on
    // the difference.
    cv::equalizeHist(g1, g1);
    cv::equalizeHist(g2, g2);
    cv::Mat D;
    cv::absdiff(g1, g2, D);
    const cv::Mat changed = D > threshold;
    // Rectangles are counted on their part inside the half-size frames.
    const cv::Rect whole(0, 0, D.cols, D.rows);
    for (const CvRect& r : rects) {
        const cv::Rect part = clipped(r, whole);
        const double n = part.area() > 0 ? cv::countNonZero(changed(part)) : 0;
        // The limit uses the full size of the rectangle, even if it was clipped. For 210 x 100 it
        // is 15.5, so 15 changed pixels pass and 16 fail. One failing rectangle decides the
        // result.
        if (!(n < 0.05 * (static_cast<double>(r.width) + r.height)))
            return false;
    }
    return true;
}
