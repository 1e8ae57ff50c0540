// Top and bottom page edges of one book page.
#include "Book/BookProcess.h"
#include "Book/BookShared.h"

#include <algorithm>
#include <cmath>

namespace {

using Curve = std::vector<cv::Point>;

// Chord through two points as y = k x + c; false for a vertical chord.
bool chord(cv::Point a, cv::Point b, float& k, float& c)
{
    if (a.x == b.x)
        return false;
    k = static_cast<float>(b.y - a.y) / static_cast<float>(b.x - a.x);
    c = a.y - k * a.x;
    return true;
}

// The pinch of a page edge at the spine. A page whose edges reach the spine
// side without sagging there (top) or bulging (bottom) is no open book page:
// false drops the curves. Where the test cannot be evaluated it keeps them.
bool spineNotchKept(const Curve& t, const Curve& b, int W, int H)
{
    const int nt = static_cast<int>(t.size()), nb = static_cast<int>(b.size());
    if (std::min(b[nb - 1].x, t[0].x) <= 11 * W / 12 - 30)
        return true;
    const int xA = 2 * W / 3, xB = 9 * W / 12, xM = 5 * W / 6;
    const int bandLo = xA + 40, bandHi = 11 * W / 12 - 50;
    auto inBand = [&](int x) { return x > bandLo && x < bandHi; };

    // a. Top summit, scanning from the outer end.
    int iA = -1, iB = -1, sT = 0;
    float sy = static_cast<float>(H);
    for (int i = nt - 1; i >= 0; --i) {
        if (t[i].x <= xA) iA = i;
        if (t[i].x <= xB) iB = i;
        if (!inBand(t[i].x)) continue;
        if (sT > 0 && t[i].y > sy + 1.0f) break;
        if (t[i].y <= sy) { sy = static_cast<float>(t[i].y); sT = i; }
    }
    // b. Bottom trough.
    int jA = -1, jB = nb - 1, sB = -1;
    float ty = 0;
    for (int j = 0; j < nb; ++j) {
        if (b[j].x <= xA) jA = j;
        if (b[j].x <= xB) jB = j;
        if (!inBand(b[j].x)) continue;
        if (sB >= 0 && b[j].y < ty - 1.0f) break;
        if (b[j].y >= ty) { ty = static_cast<float>(b[j].y); sB = j; }
    }
    if (iA < 0 || iB < 0 || jA < 0)
        return true;
    // c. Even page height between xA and xB: take the extremes at xB.
    if (std::abs((b[jA].y - t[iA].y) - (b[jB].y - t[iB].y)) < 4) {
        sT = iB;
        sB = jB;
    }
    if (sB < 0)
        return true;
    // d-f. Spine-side extremes beyond the mirror of the summits.
    const int dT = xM - t[sT].x, dB = xM - b[sB].x;
    int uT = 0;
    float ry = static_cast<float>(H);
    for (int i = 0; i < nt && i < sT - 100; ++i) {
        if (t[i].x <= xM + dT) continue;
        if (uT >= 2 && t[i].y > ry + 1.0f) break;
        if (t[i].y <= ry) { ry = static_cast<float>(t[i].y); uT = i; }
    }
    int uB = nb - 1;
    ry = 0;
    for (int j = nb - 1; j >= 0 && j > sB + 100; --j) {
        if (b[j].x <= xM + dB) continue;
        if (b[j].y < ry - 1.0f) break;
        if (b[j].y >= ry) { ry = static_cast<float>(b[j].y); uB = j; }
    }
    const int LT = sT - uT, LB = uB - sB;
    if (LT <= 0 || LB <= 0)
        return true;
    // g-h. Sag of the top and bulge of the bottom below their chords.
    float k, c;
    if (!chord(t[uT], t[sT], k, c))
        return true;
    int cT = 0;
    float ST = 0, mT = 0;
    for (int i = uT; i < sT; ++i) {
        const float d = t[i].y - (k * t[i].x + c);
        if (d > 0) { ++cT; ST += d; mT = std::max(mT, d); }
    }
    if (!chord(b[uB], b[sB], k, c))
        return true;
    int cB = 0;
    float SB = 0, mB = 0;
    for (int j = sB + 1; j < uB; ++j) {
        const float d = b[j].y - (k * b[j].x + c);
        if (d < 0) { ++cB; SB += d; mB = std::min(mB, d); }
    }
    // i-j. Both flat: no spine pinch.
    const float lt = static_cast<float>(LT), lb = static_cast<float>(LB);
    const bool flatTop = (cT / lt < 0.5f && ST / lt < 2.0f) || mT < 2.5f;
    const bool flatBottom = (cB / lb < 0.5f && SB / lb > -2.0f) || mB > -2.5f;
    return !(flatTop && flatBottom);
}

}  // namespace

EdgeCurves CBookProcess::DetectEdges(cv::Mat picture, int side)
{
    if (picture.empty())
        return EdgeCurves();
    // Too small or too narrow a strip to hold a page.
    const int lo = std::min(picture.rows, picture.cols), hi = std::max(picture.rows, picture.cols);
    if (lo < 20 || hi > 20 * lo)
        return EdgeCurves();

    cv::Mat crop;
    const cv::Point off = object_detection(picture, crop, side);
    const int cropW = crop.cols;
    double s = 1.0;
    cv::Mat work = Resize(crop, s);
    if (side == 1)
        cv::flip(work, work, 1);
    const cv::Mat mask = Threshold(work);
    const int W = mask.cols, H = mask.rows;

    RawCurves curves = GetBookEdges(mask.clone());
    if (curves.size() == 2 && !spineNotchKept(curves[0], curves[1], W, H))
        curves.clear();
    if (curves.size() == 2) {
        curves = AdjusBookEdges(work, curves, true);
        curves = CheckBookEdges(curves);
    }
    if (curves.size() != 2)
        return EdgeCurves();

    auto map = [&](cv::Point p) {
        const double y = off.y + p.y / s;
        const double x = side == 0 ? off.x + p.x / s : off.x + (cropW - p.x / s);
        return cv::Point2f(static_cast<float>(x), static_cast<float>(y));
    };
    EdgeCurves out(2);
    for (const cv::Point& p : curves[0]) out[0].push_back(map(p));
    for (auto it = curves[1].rbegin(); it != curves[1].rend(); ++it) out[1].push_back(map(*it));
    return out;
}
