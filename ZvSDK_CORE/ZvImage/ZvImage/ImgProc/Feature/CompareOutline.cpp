// Stricter frame comparison: grey, brightness and edge changes, checked
// against the page outline found in both frames.
#include "Compare.h"
#include "DetectRectByContours_new.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

cv::Mat above(const cv::Mat& src, double t)
{
    cv::Mat out;
    cv::threshold(src, out, t, 255, cv::THRESH_BINARY);
    return out;
}

// Largest outer contour box of mask (strictly greater truncated area wins,
// starting from 0); false when none has a non-zero truncated area.
bool largestBox(const cv::Mat& mask, cv::RotatedRect& pick)
{
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    int best = 0;
    bool found = false;
    for (const auto& c : contours) {
        const cv::RotatedRect box = zv::minAreaRect(c);
        const int area = static_cast<int>(box.size.width * box.size.height);
        if (area > best) {
            best = area;
            pick = box;
            found = true;
        }
    }
    return found;
}

// Largest corner displacement between two outlines under the best pairing
// of their corners (any starting corner, either direction), so that a page
// at rest is not read as moved when the detector lists its corners
// differently in the two frames.
double outlineShift(const std::array<cv::Point, 4>& a, const std::array<cv::Point, 4>& b)
{
    double best = -1;
    for (int dir = 0; dir < 2; ++dir) {
        for (int start = 0; start < 4; ++start) {
            double worst = 0;
            for (int i = 0; i < 4; ++i) {
                const int j = dir == 0 ? (start + i) % 4 : (start - i + 4) % 4;
                const double dx = static_cast<double>(a[i].x) - b[j].x;
                const double dy = static_cast<double>(a[i].y) - b[j].y;
                worst = std::max(worst, std::sqrt(dx * dx + dy * dy));
            }
            if (best < 0 || worst < best)
                best = worst;
        }
    }
    return best;
}

}  // namespace

bool CCompare::Compare(cv::Mat first, cv::Mat second, int, std::vector<CvRect> rects, bool& outlineFlag)
{
    if (!comparableFrames(first, second))
        return false;

    const float s = 600.0f / static_cast<float>(std::min(first.rows, first.cols));
    const cv::Mat w1 = toWorkingScale(first, s);
    const cv::Mat w2 = toWorkingScale(second, s);
    if (w1.size() != w2.size() || w1.empty())
        return false;
    const cv::Mat g1 = medianGrey(w1);
    const cv::Mat g2 = medianGrey(w2);

    // Grey-change gate.
    cv::Mat d;
    cv::absdiff(g1, g2, d);
    if (cv::mean(above(d, 15))[0] > 10)
        return false;

    // Brightness gate.
    const cv::Mat m1 = above(g1, 80);
    const cv::Mat m2 = above(g2, 80);
    if (static_cast<float>(cv::mean(m1)[0]) > 245.0f || static_cast<float>(cv::mean(m2)[0]) > 245.0f)
        return false;

    // Brightness change: pixels above 80 in exactly one frame whose grey
    // difference exceeds a third of the brighter value (at least 30).
    cv::Mat x, l, t, b;
    cv::bitwise_xor(m1, m2, x);
    cv::max(g1, g2, l);
    l.convertTo(t, CV_8U, 0.33);
    cv::max(t, cv::Scalar(30), t);
    cv::compare(d, t, b, cv::CMP_GT);
    cv::bitwise_and(b, x, b);

    // Edge change.
    cv::Mat e2 = Cgrad(g2);
    cv::Mat ed, e;
    cv::absdiff(Cgrad(g1), e2, ed);
    cv::bitwise_or(above(ed, 20), b, e);

    if (rects.empty()) {
        std::array<cv::Point, 4> c1, c2;
        float st1 = 0.0f, st2 = 0.0f;
        if (!CDetectRectByContours_new::DetectRect(w2.clone(), st2, c2.data(), cv::Rect(0, 0, 0, 0), false))
            return false;
        if (!CDetectRectByContours_new::DetectRect(w1.clone(), st1, c1.data(), cv::Rect(0, 0, 0, 0), false))
            return false;
        if (static_cast<float>(outlineShift(c2, c1)) > 20.0f)
            return false;

        std::vector<cv::Point> quad(c2.begin(), c2.end());
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(e.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        for (const auto& c : contours) {
            const cv::RotatedRect box = zv::minAreaRect(c);
            const int area = static_cast<int>(box.size.width * box.size.height);
            if (area > 1000 && box.size.width > 40 && box.size.height > 40 &&
                cv::pointPolygonTest(quad, box.center, true) >= 0)
                return false;
        }

        if (st2 == -1.0f) {
            outlineFlag = true;
        } else {
            cv::Point2f v[4];
            zv::minAreaRect(quad).points(v);
            const float W = static_cast<float>(w2.cols), H = static_cast<float>(w2.rows);
            for (const cv::Point2f& p : v) {
                if (p.x < -10 || p.y < -10 || p.x > W + 10 || p.y > H + 10)
                    outlineFlag = true;
            }
        }
        return true;
    }

    // Rectangles: some rectangle without movement holds a large still object.
    // A rectangle reaching outside the working image is cut at its edges.
    const cv::Rect whole(0, 0, e.cols, e.rows);
    bool result = false;
    for (const CvRect& r : rects) {
        const cv::Rect part = cv::Rect(r.x, r.y, r.width, r.height) & whole;
        if (part.area() <= 0)
            continue;
        cv::RotatedRect pick;
        if (largestBox(e(part), pick) && pick.size.width > 20 && pick.size.height > 20)
            continue;
        if (largestBox(e2(part), pick) && pick.size.width > 50 && pick.size.height > 50)
            result = true;
    }
    return result;
}
