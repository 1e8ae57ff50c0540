// Joining two shots by template matching: a band of the second shot's left
// sixth is found at half scale in the first shot's right part; the second
// shot is placed by translation, blended in, and the rows both cover kept.
#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"
#include "ShotFusion/ShotFusion.h"

namespace zvfusion {

bool findTemplate(const cv::Mat& part, const cv::Mat& templ, cv::Point& at, double& score)
{
    const cv::Size halfT = halfSize(templ.size()), halfP = halfSize(part.size());
    // Checked before resizing, since cv::resize throws on an empty output; a template that fits
    // also proves the half-scale part is not empty.
    if (halfT.area() <= 0 || halfT.width > halfP.width || halfT.height > halfP.height)
        return false;
    cv::Mat smallT, smallP, map;
    cv::resize(templ, smallT, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
    cv::resize(part, smallP, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
    cv::matchTemplate(smallP, smallT, map, cv::TM_CCOEFF_NORMED);
    cv::Point best;
    cv::minMaxLoc(map, nullptr, &score, nullptr, &best);
    // Doubling returns to full scale, so the position is even in both axes and can be a pixel off
    // the true one.
    at = best * 2;
    return true;
}

}  // namespace zvfusion

// Each early exit returns `first`, which shares its pixels with the caller's picture, while
// success returns a new one. The unnamed parameters are ignored.
cv::Mat CimgColorEnhanceW::imgSpFusionOCRXW(cv::Mat first, cv::Mat, cv::Mat second, cv::Mat)
{
    if (first.empty() || second.empty() || first.cols < second.cols / 6)
        return first;
    // The canvas holds both shots: they must be pictures of one type.
    if (first.type() != second.type() || first.depth() != CV_8U)
        return first;
    const int WA = first.cols, HA = first.rows, WB = second.cols, HB = second.rows;
    const int PW = std::min(WA, WB), LW = std::max(0, WA - WB);
    // The band skips about an eighth of the common height at each end: m = 800 gives rows 100 to
    // 699. With WB below 6 the band has no columns.
    const int TW = WB / 6, m = std::min(HB, HA), TH = m - m / 4;
    if (TW <= 0 || TH <= 0)
        return first;
    const cv::Mat P = first(cv::Rect(LW, 0, PW, HA)).clone();
    const cv::Mat L = LW > 0 ? first(cv::Rect(0, 0, LW, HA)).clone() : cv::Mat();
    const cv::Mat T = second(cv::Rect(0, m / 8, TW, TH)).clone();
    cv::Point at;
    double vmax = 0;
    if (!zvfusion::findTemplate(P, T, at, vmax))
        return first;
    const int px = at.x, py = at.y;
    // PW - px is the width left for the overlap; the negated test also rejects a NaN score.
    if (PW - px < std::min(200, TW / 6) || !(vmax >= 0.1))
        return first;

    // The template was cut m / 8 rows down, so that is taken off to place the second shot's own
    // top: py = 130 with m = 800 gives a shift of 30.
    const cv::Mat M = (cv::Mat_<double>(2, 3) << 1, 0, px, 0, 1, py - m / 8);
    std::array<cv::Point2f, 4> w;
    if (!zvfusion::cornersPlausible(M, WB, HB, w))
        return first;
    float minX = 0.f, minY = 0.f;
    float maxX = static_cast<float>(PW - 1), maxY = static_cast<float>(HA - 1);
    zvfusion::widenBounds(w, minX, minY, maxX, maxY);
    // Bounds are inclusive pixel positions, hence the 1: PW = 600 with a 600-wide second shot at
    // px = 450 gives maxX = 1049 and W = 1050.
    const int W = static_cast<int>(maxX - minX + 1.0), H = static_cast<int>(maxY - minY + 1.0);
    const double tx = M.at<double>(0, 2) - minX, ty = M.at<double>(1, 2) - minY;

    const cv::Rect partAt(static_cast<int>(-minX), static_cast<int>(-minY), PW, HA);
    const cv::Rect secondAt(static_cast<int>(tx), static_cast<int>(ty), WB, HB);
    const cv::Rect whole(0, 0, W, H);
    // A rectangle reaching outside the canvas would make the submatrix calls below throw.
    if ((partAt & whole) != partAt || (secondAt & whole) != secondAt)
        return first;
    cv::Mat canvas = cv::Mat::zeros(H, W, first.type());
    P.copyTo(canvas(partAt));
    // The second shot goes on top; firstSide keeps the part it covers, so seamBlend can still mix
    // both.
    second.copyTo(canvas(secondAt));
    cv::Mat firstSide = cv::Mat::zeros(H, W, first.type());
    P.copyTo(firstSide(partAt));
    zvfusion::seamBlend(canvas, firstSide, secondAt.x, static_cast<double>(std::min(100, WB / 4)));

    cv::Mat Z = cv::Mat::zeros(H, LW + W, first.type());
    // The columns cut off before matching return at the part's row offset, so they line up with
    // it.
    if (!L.empty())
        L.copyTo(Z(cv::Rect(0, partAt.y, LW, HA)));
    canvas.copyTo(Z(cv::Rect(LW, 0, W, H)));

    // Rows that both shots cover.
    const float top = std::max(-minY, std::max(w[0].y, w[1].y));
    // Subtracting minY turns this into a canvas row. The top needs no such shift: w[0].y is either
    // at least 0 with minY 0, or equal to a negative minY, where -minY wins. For HA = HB = 800, a
    // shift of -30 gives top 30, bottom 799 and 769 rows.
    const float bottom = std::min(std::min(w[2].y, w[3].y), static_cast<float>(HA)) - minY;
    const int rows = static_cast<int>(bottom - top);
    if (rows <= 0)
        return first;
    const cv::Rect crop = cv::Rect(0, static_cast<int>(top), Z.cols, rows) & cv::Rect(0, 0, Z.cols, Z.rows);
    if (crop.area() <= 0)
        return first;
    return Z(crop).clone();
}
