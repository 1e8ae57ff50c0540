// Book page enhancement: flattened illumination, then gamma, local
// contrast, sharpening or a background-relative tone curve.
#include "Book/BookProcess.h"
#include "Book/BookShared.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Feature/DetectRectByContours_new.h"

namespace {

// The returned matrix owns its pixels in both branches, because a colour picture is converted into
// a new matrix and any other is cloned. Gamma_Enhance and BrightnessBalance rely on this when they
// blur it in place.
cv::Mat greyOf(const cv::Mat& picture)
{
    cv::Mat g;
    if (picture.channels() == 3)
        cv::cvtColor(picture, g, cv::COLOR_BGR2GRAY);
    else
        g = picture.clone();
    return g;
}

cv::Mat toBgr(const cv::Mat& grey)
{
    cv::Mat out;
    cv::cvtColor(grey, out, cv::COLOR_GRAY2BGR);
    return out;
}

// Text mask: the largest region of the gradient mask, widened by a 5 x 2 ellipse.
cv::Mat textMask(const cv::Mat& picture, bool fill)
{
    // The mask is taken from the picture as it was passed in, so Gamma_Enhance, which blurs only
    // its own grey copy, still gets text edges from the unblurred pixels.
    cv::Mat m = CBookProcess::bwlabel(CBookProcess::GradientAdaptiveThreshold(picture, 1.8f), 20);
    if (fill)
        CDetectRectByContours_new::fillHole(m, m);
    cv::dilate(m, m, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 2)), cv::Point(-1, -1), 1,
               cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    return m;
}

}  // namespace

void CBookProcess::IM_illumination_processing(cv::Mat picture, cv::Mat& output)
{
    cv::Mat plane;
    std::vector<cv::Mat> hsv;
    if (picture.channels() == 3) {
        cv::Mat h;
        cv::cvtColor(picture, h, cv::COLOR_BGR2HSV);
        cv::split(h, hsv);
        plane = hsv[2];
    } else {
        // Shares the caller's pixels; this is harmless because the plane is only read below and
        // the result goes to a new matrix.
        plane = picture;
    }
    cv::Mat bg;
    // A 100 x 100 mean is wide enough for thin strokes to fade into it, which leaves an estimate
    // of the paper brightness around each pixel.
    cv::blur(plane, bg, cv::Size(100, 100), cv::Point(-1, -1), cv::BORDER_DEFAULT);
    cv::Mat pf, bf;
    plane.convertTo(pf, CV_32F);
    bg.convertTo(bf, CV_32F);
    cv::Mat out;
    // Paper that equals its background lands on 138, whatever the lighting. With a background of
    // 200, a pixel of 200 gives 200 - 190 + 128 = 138, and ink of 60 gives -2, which the 8-bit
    // conversion clips to 0.
    cv::Mat(pf - (bf - 10) + 128).convertTo(out, CV_8U);
    if (picture.channels() == 3) {
        // Only the brightness plane is replaced, so hue and saturation survive the flattening.
        hsv[2] = out;
        cv::Mat merged;
        cv::merge(hsv, merged);
        cv::cvtColor(merged, output, cv::COLOR_HSV2BGR);
    } else {
        output = out;
    }
}

cv::Mat CBookProcess::Gamma_Enhance(cv::Mat picture)
{
    cv::Mat g = greyOf(picture);
    cv::GaussianBlur(g, g, cv::Size(3, 3), 1.5, 1.5, cv::BORDER_DEFAULT);
    const cv::Mat mask = textMask(picture, false);
    cv::Mat f(g.size(), CV_32F);
    for (int y = 0; y < g.rows; ++y) {
        const uchar* gr = g.ptr<uchar>(y);
        const uchar* mr = mask.ptr<uchar>(y);
        float* fr = f.ptr<float>(y);
        // Dark pixels and pixels of the text mask are squared, and the rest become 19600, the
        // square of 140, which makes the paper uniform. If the values span 0 to 19600, grey 70
        // becomes 4900 and the stretch below maps it to about 64, darker than before.
        for (int x = 0; x < g.cols; ++x) fr[x] = gr[x] < 101 || mr[x] ? static_cast<float>(gr[x]) * gr[x] : 19600.f;
    }
    cv::normalize(f, f, 0, 255, cv::NORM_MINMAX);
    cv::Mat out;
    cv::convertScaleAbs(f, out, 1, 0);
    return out;
}

// Stretches each text pixel away from the mean of its (2r + 1)-square neighbourhood. The source
// must be single-channel 8-bit, since pixels are read as uchar. On an empty source dst is left as
// it was.
bool CBookProcess::ACE_Enhance(cv::Mat& src, cv::Mat& dst, unsigned int r, double maxGain)
{
    if (src.empty()) {
        // "No input picture", in the GBK encoding.
        std::fputs("\xC3\xBB\xD3\xD0\xCA\xE4\xC8\xEB\xCD\xBC\xCF\xF1\n", stdout);
        return false;
    }
    const int R = static_cast<int>(r);
    const double m = cv::mean(src)[0];
    // The output starts as a flat sheet of the mean grey; pixels outside the mask or in a rejected
    // box keep that value.
    cv::Mat out(src.size(), CV_8UC1, cv::Scalar(cvRound(m)));
    cv::Mat mask = textMask(src, true);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    const int cols = src.cols, rows = src.rows;
    for (const auto& c : contours) {
        cv::Point2f p[4];
        cv::minAreaRect(c).points(p);
        float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (int k = 1; k < 4; ++k) {
            x0 = std::min(x0, p[k].x);
            x1 = std::max(x1, p[k].x);
            y0 = std::min(y0, p[k].y);
            y1 = std::max(y1, p[k].y);
        }
        // The box is clipped so that the window around every visited pixel stays inside the
        // picture; otherwise the Rect below would throw. With R = 2 and 100 columns, x starts at 2
        // or later and stops at 96 at the latest, whose window ends at column 98.
        x0 = std::max(x0, static_cast<float>(R));
        y0 = std::max(y0, static_cast<float>(R));
        if (x1 > cols - R - 1) x1 = static_cast<float>(cols - R - 2);
        if (y1 > rows - R - 1) y1 = static_cast<float>(rows - R - 2);
        // Drops boxes that clipping left empty, and narrow upright ones: 10 wide by 40 high has a
        // ratio of 4 and is skipped, while a box at least 100 wide passes at any height.
        if (!(x0 < x1 && y0 < y1 && ((y1 - y0) / (x1 - x0) <= 3 || x1 - x0 >= 100)))
            continue;
        for (int y = static_cast<int>(y0); y < y1; ++y)
            for (int x = static_cast<int>(x0); x < x1; ++x) {
                if (!mask.at<uchar>(y, x)) continue;
                cv::Scalar mu, sigma;
                cv::meanStdDev(src(cv::Rect(x - R, y - R, 2 * R + 1, 2 * R + 1)), mu, sigma);
                const uchar s = src.at<uchar>(y, x);
                if (sigma[0] > 0.1) {
                    // The gain falls as local contrast rises, up to the cap. With maxGain 2.5, a
                    // deviation of 50 gives 2, while 20 would give 5 and is held at 2.5. For mean
                    // 120, deviation 50 and pixel 80 the result is 120 - 40 * 2 = 40.
                    const double gain = std::min(100 / sigma[0], maxGain);
                    int v = static_cast<int>(mu[0] + (s - mu[0]) * gain);
                    if (v > 220) v = 255;
                    if (v < 0) v = 0;
                    out.at<uchar>(y, x) = static_cast<uchar>(v);
                } else {
                    // A nearly flat window has no contrast to stretch, and dividing by its
                    // deviation could blow up, so the pixel is copied.
                    out.at<uchar>(y, x) = s;
                }
            }
    }
    dst = out;
    return true;
}

// Adds back detail from three blur scales. r must be odd, as it is itself a Gaussian kernel size;
// r = 5 gives kernels of 5, 9 and 19.
cv::Mat CBookProcess::multiScaleSharpen(cv::Mat picture, int r)
{
    cv::Mat b1, b2, b3;
    cv::GaussianBlur(picture, b1, cv::Size(r, r), 1.0, 1.0, cv::BORDER_DEFAULT);
    cv::GaussianBlur(picture, b2, cv::Size(2 * r - 1, 2 * r - 1), 2.0, 2.0, cv::BORDER_DEFAULT);
    cv::GaussianBlur(picture, b3, cv::Size(4 * r - 1, 4 * r - 1), 4.0, 4.0, cv::BORDER_DEFAULT);
    cv::Mat out(picture.size(), picture.type());
    const int n = static_cast<int>(picture.total() * picture.channels());
    // The loop walks the bytes as one flat array, so a picture with gaps between its rows is first
    // copied into a continuous one.
    const cv::Mat s = picture.isContinuous() ? picture : picture.clone();
    for (int i = 0; i < n; ++i) {
        const int v = s.data[i], v1 = b1.data[i], v2 = b2.data[i], v3 = b3.data[i];
        const int D1 = v - v1, D2 = v1 - v2, D3 = v2 - v3;
        const int sign = D1 > 0 ? 1 : -1;
        // Dark detail is weighted 1.5 and bright detail 0.5, which deepens strokes while limiting
        // halos. With v = 100 and blurs of 110, 112 and 116, the sum is -15 + 1 - 1 + 100 = 85.
        out.data[i] = cv::saturate_cast<uchar>((1 - sign * 0.5) * D1 - 0.5 * D2 + 0.25 * D3 + v);
    }
    cv::GaussianBlur(out, out, cv::Size(3, 3), 1.5, 1.5, cv::BORDER_DEFAULT);
    return out;
}

// Applies an S-shaped tone curve through a lookup table. hi must be greater than lo, and src
// single-channel 8-bit. Levels outside lo..hi keep the table's zero and turn black.
bool CBookProcess::colorEnhance(cv::Mat src, cv::Mat& dst, float centre, float lo, float hi)
{
    const float a = (centre - lo) * 255 / (hi - lo);
    const float b = 255 / (hi - lo);
    float table[256] = {0};
    for (float x = lo; x <= hi; x += 1) {
        const int i = static_cast<int>(x);
        if (i < 0 || i > 255) continue;
        // With lo = 0 and hi = 255 this reduces to centre - x. The centre itself maps to 127, a
        // level 15 above it to 186 and one 15 below it to 68.
        const float num = -((x - lo) * b - a);
        const float e = static_cast<float>(num / 15.0);
        const float p = std::pow(2.718f, e);
        table[i] = static_cast<float>(255.0 / (static_cast<double>(p) + 1));
    }
    dst = src.clone();
    for (int y = 0; y < dst.rows; ++y) {
        uchar* row = dst.ptr<uchar>(y);
        for (int x = 0; x < dst.cols; ++x) row[x] = static_cast<uchar>(static_cast<int>(table[row[x]]));
    }
    return true;
}

cv::Mat CBookProcess::BrightnessBalance(cv::Mat picture)
{
    cv::Mat g = greyOf(picture);
    cv::GaussianBlur(g, g, cv::Size(3, 3), 1.0, 1.0, cv::BORDER_DEFAULT);
    cv::Mat bg;
    cv::blur(g, bg, cv::Size(60, 60), cv::Point(-1, -1), cv::BORDER_DEFAULT);
    cv::Mat gf, bf, t;
    g.convertTo(gf, CV_32F);
    bg.convertTo(bf, CV_32F);
    // Paper at its background level gives 263, clipped to 255, and ink 60 levels darker gives 203,
    // so only what is more than 8 below its surroundings stays below white.
    cv::Mat(255 - ((bf - 8) - gf)).convertTo(t, CV_8U);
    double mn = 0, mx = 0;
    cv::minMaxIdx(t, &mn, &mx);
    float centre = static_cast<float>((mn + mx) * 6.0 / 10.0);
    // A blank page: a centre above every value would turn the paper black.
    if (centre > mx)
        centre = static_cast<float>(mx - 42);
    cv::Mat c;
    colorEnhance(t, c, centre, 0, 255);
    return toBgr(c);
}

// A mode outside 1 to 5 yields an empty matrix. The valid modes start from a grey copy, so colour
// is dropped, and return three equal channels.
cv::Mat CBookProcess::Enhance(cv::Mat picture, int mode)
{
    if (mode < 1 || mode > 5)
        return cv::Mat();
    const cv::Mat grey = greyOf(picture);
    cv::Mat i;
    switch (mode) {
    case 1:
        IM_illumination_processing(grey, i);
        return toBgr(Gamma_Enhance(i));
    case 2: {
        cv::Mat b, a;
        cv::GaussianBlur(grey, b, cv::Size(3, 3), 0, 0, cv::BORDER_DEFAULT);
        ACE_Enhance(b, a, 2, 2.5);
        return toBgr(a);
    }
    case 3:
        IM_illumination_processing(grey, i);
        return toBgr(i);
    case 4:
        IM_illumination_processing(grey, i);
        return toBgr(multiScaleSharpen(i, 5));
    default:
        IM_illumination_processing(grey, i);
        return BrightnessBalance(i);
    }
}
