// Artistic effects and the effect service for effect numbers 3 to 9.
#include "Effects/FilterEffect.h"

#include "ZvServices.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Applies artistic effects to 8-bit BGR pictures, either by remixing colours, by combining
// neighbouring pixels or by moving pixels through the shared warp. Effects that need signed or
// fractional values work on a float copy and come back through to8, which rounds and saturates.
// The service at the end turns grey and BGRA input into BGR and picks an effect by number. The
// effects it calls do not check the pixel type themselves, so they depend on that conversion,
// while the warps return an empty Mat for other input.
cv::Mat toFloat(const cv::Mat& m)
{
    cv::Mat f;
    m.convertTo(f, CV_32F);
    return f;
}

cv::Mat to8(const cv::Mat& f)
{
    cv::Mat out;
    f.convertTo(out, CV_8U);  // rounds and saturates
    return out;
}

bool isBgr8(const cv::Mat& m)
{
    return !m.empty() && m.type() == CV_8UC3;
}

constexpr double kPi = 3.14159265358979323846;

// Geometric warp: dst(x, y) from the source position the rule gives for
// dx = x - cx, dy = cy - y (y upwards); false keeps the input pixel.
template <class Rule>
cv::Mat warp(const cv::Mat& src, Rule rule)
{
    if (!isBgr8(src))
        return cv::Mat();
    // Starting from a copy means that pixels the rule declines already hold their input value.
    cv::Mat out = src.clone();
    // Interpolation reads a 2x2 neighbourhood, so a single row or column cannot be warped.
    if (src.cols < 2 || src.rows < 2)
        return out;
    const int cx = src.cols / 2, cy = src.rows / 2;
    for (int y = 0; y < src.rows; ++y) {
        cv::Vec3b* o = out.ptr<cv::Vec3b>(y);
        for (int x = 0; x < src.cols; ++x) {
            double sx = 0, sy = 0;
            // Values that are not finite must be dropped here, as converting them to int below is
            // undefined.
            if (!rule(static_cast<double>(x - cx), static_cast<double>(cy - y), cx, cy, sx, sy) ||
                !std::isfinite(sx) || !std::isfinite(sy))
                continue;
            // Positions are held so that ix + 1 and iy + 1 stay inside the picture. With 100
            // columns, 99.5 becomes 98 and columns 98 and 99 are read.
            sx = sx < 0 ? 0 : (sx >= src.cols - 1 ? src.cols - 2 : sx);
            sy = sy < 0 ? 0 : (sy >= src.rows - 1 ? src.rows - 2 : sy);
            const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
            const double fx = sx - ix, fy = sy - iy;
            const cv::Vec3b& p00 = src.at<cv::Vec3b>(iy, ix);
            const cv::Vec3b& p01 = src.at<cv::Vec3b>(iy, ix + 1);
            const cv::Vec3b& p10 = src.at<cv::Vec3b>(iy + 1, ix);
            const cv::Vec3b& p11 = src.at<cv::Vec3b>(iy + 1, ix + 1);
            for (int k = 0; k < 3; ++k) {
                // Each neighbour weighs by its closeness: fx = 0.25 and fy = 0 give 0.75 * p00 +
                // 0.25 * p01.
                const double v = (1 - fx) * (1 - fy) * p00[k] + fx * (1 - fy) * p01[k] + (1 - fx) * fy * p10[k] +
                                 fx * fy * p11[k];
                o[x][k] = static_cast<uchar>(std::min(255.0, std::max(0.0, v)));
            }
        }
    }
    return out;
}

// Polar angle of (dx, dy) as the warps measure it.
double polar(double dx, double dy, double e)
{
    // atan covers only the right half plane, so pi is added for negative dx. The small e avoids a
    // division by zero on the centre column, where dx is 0.
    return std::atan(dy / (dx + e)) + (dx < 0 ? kPi : 0.0);
}

}  // namespace

// Each output channel is a fixed mix of all three inputs, which gives a sepia tone. White keeps
// full green and red but only about 239 in blue, because the blue weights sum to 0.937.
cv::Mat CFilterEffect::nostalgic(cv::Mat src)
{
    std::vector<cv::Mat> p;
    cv::split(src, p);
    const cv::Mat &B = p[0], &G = p[1], &R = p[2];
    auto plane = [&](double wr, double wg, double wb) {
        cv::Mat two, out;
        cv::addWeighted(R, wr, G, wg, 0, two, CV_8U);
        cv::addWeighted(two, 1.0, B, wb, 0, out, CV_8U);
        return out;
    };
    cv::Mat out;
    cv::merge(std::vector<cv::Mat>{plane(0.272, 0.534, 0.131), plane(0.349, 0.686, 0.168),
                                   plane(0.393, 0.769, 0.189)},
              out);
    return out;
}

cv::Mat CFilterEffect::sketchEffect(cv::Mat src)
{
    cv::Mat y;
    cv::cvtColor(toFloat(src), y, cv::COLOR_BGR2GRAY);
    y /= 255.0;
    cv::Mat n = 1.0 - y, bn;
    cv::GaussianBlur(n, bn, cv::Size(25, 25), 0, 0, cv::BORDER_DEFAULT);
    // This equals the blurred grey plus 0.01, which keeps the division below from meeting zero. An
    // even area of 0.5 gives 0.5 / 0.51, nearly white, while a 0.25 line within it gives about
    // 0.49, so only detail darker than its surroundings shows.
    cv::Mat dn = 1.0 - bn + 0.01;
    cv::Mat d = y / dn;
    cv::Mat three;
    cv::merge(std::vector<cv::Mat>{d, d, d}, three);
    return to8(three * 255.0);
}

cv::Mat CFilterEffect::glowingEdgeEffect(cv::Mat src)
{
    // Gradients can be negative, and 8-bit filtering would cut those to 0 before the absolute
    // value is taken.
    const cv::Mat f = toFloat(src);
    const cv::Mat kx = (cv::Mat_<float>(3, 3) << -1, 0, 1, -3, 0, 3, -1, 0, 1);
    const cv::Mat ky = (cv::Mat_<float>(3, 3) << -1, -3, -1, 0, 0, 0, 1, 3, 1);
    cv::Mat gx, gy;
    cv::filter2D(f, gx, -1, kx, {-1, -1}, 0, cv::BORDER_DEFAULT);
    cv::filter2D(f, gy, -1, ky, {-1, -1}, 0, cv::BORDER_DEFAULT);
    // An upright edge with a step of 50 gives gx = (1 + 3 + 1) * 50 = 250 and gy = 0, so it is
    // drawn at 125.
    return to8(0.5 * cv::abs(gx) + 0.5 * cv::abs(gy));
}

// Brightness runs through black, blue, cyan and white, as each channel starts a third later than
// the one before. At y = 0.5 blue is full, green is half and red is 0.
cv::Mat CFilterEffect::shade2Effect(cv::Mat src)
{
    cv::Mat out(src.size(), CV_8UC3);
    for (int r = 0; r < src.rows; ++r)
        for (int c = 0; c < src.cols; ++c) {
            const cv::Vec3b p = src.at<cv::Vec3b>(r, c);
            // Blue weighs 0.144, so the weights sum to 1.03 and white reaches y 1.03.
            const float y = (0.144f * p[0] + 0.587f * p[1] + 0.299f * p[2]) / 255.0f;
            out.at<cv::Vec3b>(r, c) = cv::Vec3b(cv::saturate_cast<uchar>(3 * y * 255.0f),
                                                cv::saturate_cast<uchar>((3 * y - 1) * 255.0f),
                                                cv::saturate_cast<uchar>((3 * y - 2) * 255.0f));
        }
    return out;
}

cv::Mat CFilterEffect::mosaicEffect(cv::Mat src)
{
    cv::Mat w = toFloat(src);
    // The bounds keep each 18x18 tile inside the picture. Tiles start 9 pixels apart, so later
    // ones partly cover earlier ones, and a picture with fewer than 20 rows or columns comes back
    // unchanged.
    for (int i = 9; i < src.rows - 10; i += 9)
        for (int j = 9; j < src.cols - 10; j += 9) {
            const float r1 = static_cast<float>(std::rand() % 100) / 100.0f - 0.5f;
            const float r2 = static_cast<float>(std::rand() % 100) / 100.0f - 0.5f;
            // The offset lies between -8.5 and 8.33, so with i at least 9 the row is never
            // negative.
            const int sr = static_cast<int>(i + 17 * r1) % src.rows;
            const int sc = static_cast<int>(j + 17 * r2) % src.cols;
            // Colours come from src, not w, so tiles already painted do not affect later ones.
            const cv::Vec3b p = src.at<cv::Vec3b>(sr, sc);
            w(cv::Rect(j - 9, i - 9, 18, 18)).setTo(cv::Scalar(p[0], p[1], p[2]));
        }
    return to8(w);
}

cv::Mat CFilterEffect::fragmentEffect(cv::Mat src)
{
    // Below 6 the ranges ending at R - 6 or C - 6 would be negative.
    if (src.rows < 6 || src.cols < 6)
        return src.clone();
    const cv::Mat g = toFloat(src);
    cv::Mat a = g.clone(), b = g.clone(), c = g.clone(), d = g.clone();
    const int R = g.rows, C = g.cols;
    // The four copies are shifted by 5 pixels down, up, left and right, then averaged. Border
    // strips that a shift does not reach keep their input pixels from the clone.
    g.rowRange(0, R - 6).copyTo(a.rowRange(5, R - 1));
    g.rowRange(5, R - 1).copyTo(b.rowRange(0, R - 6));
    g.colRange(5, C - 1).copyTo(c.colRange(0, C - 6));
    g.colRange(0, C - 6).copyTo(d.colRange(5, C - 1));
    return to8(0.25 * (a + b + c + d));
}

// Works in place on the caller's pixels, since a Mat passed by value shares its data; painterly2
// relies on this and ignores the return value. Pixels are read only from the next two rows, which
// the scan has not yet changed, and the last two rows and columns stay as they are.
cv::Mat CFilterEffect::painterly(cv::Mat src)
{
    for (int i = 0; i <= src.rows - 3; ++i)
        for (int j = 0; j <= src.cols - 3; ++j) {
            const int si = (std::rand() % 2 == 0) ? i + 1 : i + 2;
            const int sj = (std::rand() % 2 == 0) ? j + 1 : j + 2;
            src.at<cv::Vec3b>(i, j) = src.at<cv::Vec3b>(si, sj);
        }
    return src;
}

cv::Mat CFilterEffect::painterly2(cv::Mat src)
{
    const int w = static_cast<int>(src.cols * 0.5f), h = static_cast<int>(src.rows * 0.5f);
    // cv::resize rejects an empty target size, so a picture one pixel wide or high is returned as
    // a copy.
    if (w < 1 || h < 1)
        return src.clone();
    cv::Mat small, out;
    cv::resize(src, small, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    // Scattering at half size and enlarging afterwards makes the strokes about twice as large.
    painterly(small);
    cv::resize(small, out, src.size(), 0, 0, cv::INTER_LINEAR);
    return out;
}

cv::Mat CFilterEffect::sketchEffect2(cv::Mat src)
{
    return isBgr8(src) ? sketchEffect(src) : cv::Mat();
}

cv::Mat CFilterEffect::reliefEffect(cv::Mat src)
{
    if (!isBgr8(src))
        return cv::Mat();
    // The kernel takes three times the difference between the upper right and lower left
    // neighbours. Even areas come out as 128, and neighbours of 110 and 100 give 128 + 30 = 158.
    const cv::Mat k = (cv::Mat_<float>(3, 3) << 0, 0, 3, 0, 0, 0, -3, 0, 0);
    cv::Mat f;
    cv::filter2D(toFloat(src), f, -1, k, {-1, -1}, 0, cv::BORDER_REFLECT_101);
    // Scalar::all is needed because a plain number would shift only the first channel.
    return to8(f + cv::Scalar::all(128));
}

cv::Mat CFilterEffect::shadeEffect(cv::Mat src)
{
    if (!isBgr8(src))
        return cv::Mat();
    cv::Mat f = toFloat(src);
    const float half = src.cols / 2.0f;
    for (int y = 0; y < f.rows; ++y) {
        cv::Vec3f* row = f.ptr<cv::Vec3f>(y);
        // The factor rises from 0 at the left edge to 1 in the middle and falls again: with 100
        // columns, x = 25 is halved.
        for (int x = 0; x < f.cols; ++x)
            row[x] *= 1.0f - std::fabs(static_cast<float>(x) / half - 1.0f);
    }
    return to8(f);
}

cv::Mat CFilterEffect::overExposureEffect(cv::Mat src)
{
    if (!isBgr8(src))
        return cv::Mat();
    cv::Mat inverse;
    cv::subtract(cv::Scalar::all(255), src, inverse);
    // Levels above the middle are folded back, so 200 becomes 55 while 100 stays 100.
    return cv::min(src, inverse);
}

cv::Mat CFilterEffect::spinBlurEffect(cv::Mat)
{
    return cv::Mat();
}

// Returns a single-channel grey in which each hue has its own weight. The strongest channel picks
// a primary weight and the weakest picks the complementary one.
cv::Mat CFilterEffect::blackSideEffect(cv::Mat src)
{
    if (!isBgr8(src))
        return cv::Mat();
    constexpr float red = 0.4f, yellow = 0.6f, green = 0.4f, cyan = 0.6f, blue = 0.2f, magenta = 0.8f;
    cv::Mat out(src.size(), CV_8UC1);
    for (int y = 0; y < src.rows; ++y) {
        const cv::Vec3b* in = src.ptr<cv::Vec3b>(y);
        uchar* o = out.ptr<uchar>(y);
        for (int x = 0; x < src.cols; ++x) {
            const float B = in[x][0], G = in[x][1], R = in[x][2];
            const float mx = std::max({B, G, R}), mn = std::min({B, G, R}), mid = B + G + R - mx - mn;
            const float w1 = R == mx ? red : (G == mx ? green : blue);
            const float w2 = R == mn ? cyan : (G == mn ? magenta : yellow);
            // For R 200, G 100, B 50 this is 100 * 0.4 + 50 * 0.6 + 50 = 120. Neutral greys have
            // no differences and keep their level.
            o[x] = cv::saturate_cast<uchar>((mx - mid) * w1 + (mid - mn) * w2 + mn);
        }
    }
    return out;
}

cv::Mat CFilterEffect::waterEffect(cv::Mat src)
{
    const double cols = src.cols;
    return warp(src, [cols](double dx, double dy, int cx, int cy, double& sx, double& sy) {
        const double t = polar(dx, dy, 0.00001), r = std::sqrt(dx * dx + dy * dy);
        // The radius swings by 7 percent of the width, with a ring about every 25 pixels (2 * pi /
        // 0.25).
        const double r2 = r + cols * 7 * 0.01 * std::sin(2.5 * 0.1 * r);
        sx = cx + r2 * std::cos(t);
        sy = cy - r2 * std::sin(t);
        return true;
    });
}

cv::Mat CFilterEffect::waveEffect(cv::Mat src)
{
    return warp(src, [](double dx, double dy, int cx, int cy, double& sx, double& sy) {
        // Rows slide sideways and columns up or down by at most 30 pixels, repeating every 128.
        sx = cx + dx + 30 * std::sin(2 * kPi * dy / 128);
        sy = cy - (dy + 30 * std::cos(2 * kPi * dx / 128));
        return true;
    });
}

cv::Mat CFilterEffect::vertexEffect(cv::Mat src)
{
    return warp(src, [](double dx, double dy, int cx, int cy, double& sx, double& sy) {
        // The turn grows with the distance from the centre, reaching one radian at 70 pixels.
        const double r = std::sqrt(dx * dx + dy * dy), t = polar(dx, dy, 0.00001) + r / 70;
        sx = cx + r * std::cos(t);
        sy = cy - r * std::sin(t);
        return true;
    });
}

namespace {

// Bulge (pinch when inverse) inside the ellipse inscribed in the picture.
cv::Mat ellipsoid(const cv::Mat& src, bool inverse)
{
    const float a = src.cols / 2.0f, b = src.rows / 2.0f;
    const float aspect = src.rows > 0 ? static_cast<float>(src.cols) / static_cast<float>(src.rows) : 1.0f;
    return warp(src, [=](double dx, double dy, int cx, int cy, double& sx, double& sy) {
        // Scaling dy by the aspect turns the ellipse into a circle for the angle, so u / a and v /
        // b both measure how far out the pixel lies, with 1 on the rim.
        const double t = polar(dx, dy * aspect, 0.0001);
        const double u = dx / std::cos(t), v = dy / std::sin(t + 0.0001);
        double u2, v2;
        if (!inverse) {
            if (u > a || v > b)
                return false;
            // The rim maps onto itself, so the result joins the untouched outside. A pixel halfway
            // out reads from about 0.71 of the way.
            u2 = a * std::sin(u / a * kPi / 2);
            v2 = b * std::sin(v / b * kPi / 2);
        } else {
            // asin is defined only from -1 to 1, so pixels beyond the rim must leave before it is
            // called.
            if (u / a > 1 || v / b > 1 || u / a < -1 || v / b < -1)
                return false;
            // Here a pixel halfway out reads from a third of the way, as asin(0.5) is pi / 6.
            u2 = std::asin(u / a) * a / (kPi / 2);
            v2 = std::asin(v / b) * b / (kPi / 2);
        }
        sx = cx + u2 * std::cos(t);
        sy = cy - v2 * std::sin(t);
        return true;
    });
}

}  // namespace

cv::Mat CFilterEffect::ellipsoidEffect(cv::Mat src)
{
    return ellipsoid(src, false);
}

cv::Mat CFilterEffect::ellipsoid2Effect(cv::Mat src)
{
    return ellipsoid(src, true);
}

namespace zvsvc {

cv::Mat filterEffect(const cv::Mat& m, int effect)
{
    if (m.empty() || m.depth() != CV_8U || effect < 3 || effect > 9)
        return cv::Mat();
    // The effects walk three channels: other pictures are converted first.
    cv::Mat bgr = m;
    // Three-channel input shares its pixels with m, so an effect called below must not write into
    // its argument; painterly2 scatters only its reduced copy.
    if (m.channels() == 1)
        cv::cvtColor(m, bgr, cv::COLOR_GRAY2BGR);
    else if (m.channels() == 4)
        cv::cvtColor(m, bgr, cv::COLOR_BGRA2BGR);
    else if (m.channels() != 3)
        return cv::Mat();
    // The range check above leaves 9 as the only number that reaches default.
    switch (effect) {
    case 3: return CFilterEffect::painterly2(bgr);
    case 4: return CFilterEffect::nostalgic(bgr);
    case 5: return CFilterEffect::sketchEffect(bgr);
    case 6: return CFilterEffect::glowingEdgeEffect(bgr);
    case 7: return CFilterEffect::shade2Effect(bgr);
    case 8: return CFilterEffect::mosaicEffect(bgr);
    default: return CFilterEffect::fragmentEffect(bgr);
    }
}

}  // namespace zvsvc
