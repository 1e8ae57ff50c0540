// Artistic effects and the effect service for effect numbers 3 to 9.
#include "Effects/FilterEffect.h"

#include "ZvServices.h"

#include <opencv2/imgproc.hpp>

#include <cstdlib>

namespace {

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

}  // namespace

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
    cv::Mat dn = 1.0 - bn + 0.01;
    cv::Mat d = y / dn;
    cv::Mat three;
    cv::merge(std::vector<cv::Mat>{d, d, d}, three);
    return to8(three * 255.0);
}

cv::Mat CFilterEffect::glowingEdgeEffect(cv::Mat src)
{
    const cv::Mat f = toFloat(src);
    const cv::Mat kx = (cv::Mat_<float>(3, 3) << -1, 0, 1, -3, 0, 3, -1, 0, 1);
    const cv::Mat ky = (cv::Mat_<float>(3, 3) << -1, -3, -1, 0, 0, 0, 1, 3, 1);
    cv::Mat gx, gy;
    cv::filter2D(f, gx, -1, kx, {-1, -1}, 0, cv::BORDER_DEFAULT);
    cv::filter2D(f, gy, -1, ky, {-1, -1}, 0, cv::BORDER_DEFAULT);
    return to8(0.5 * cv::abs(gx) + 0.5 * cv::abs(gy));
}

cv::Mat CFilterEffect::shade2Effect(cv::Mat src)
{
    cv::Mat out(src.size(), CV_8UC3);
    for (int r = 0; r < src.rows; ++r)
        for (int c = 0; c < src.cols; ++c) {
            const cv::Vec3b p = src.at<cv::Vec3b>(r, c);
            const float y = (0.114f * p[0] + 0.587f * p[1] + 0.299f * p[2]) / 255.0f;
            out.at<cv::Vec3b>(r, c) = cv::Vec3b(cv::saturate_cast<uchar>(3 * y * 255.0f),
                                                cv::saturate_cast<uchar>((3 * y - 1) * 255.0f),
                                                cv::saturate_cast<uchar>((3 * y - 2) * 255.0f));
        }
    return out;
}

cv::Mat CFilterEffect::mosaicEffect(cv::Mat src)
{
    cv::Mat w = toFloat(src);
    for (int i = 9; i < src.rows - 10; i += 9)
        for (int j = 9; j < src.cols - 10; j += 9) {
            const float r1 = static_cast<float>(std::rand() % 100) / 100.0f - 0.5f;
            const float r2 = static_cast<float>(std::rand() % 100) / 100.0f - 0.5f;
            const int sr = static_cast<int>(i + 17 * r1) % src.rows;
            const int sc = static_cast<int>(j + 17 * r2) % src.cols;
            const cv::Vec3b p = src.at<cv::Vec3b>(sr, sc);
            w(cv::Rect(j - 9, i - 9, 18, 18)).setTo(cv::Scalar(p[0], p[1], p[2]));
        }
    return to8(w);
}

cv::Mat CFilterEffect::fragmentEffect(cv::Mat src)
{
    if (src.rows < 6 || src.cols < 6)
        return src.clone();
    const cv::Mat g = toFloat(src);
    cv::Mat a = g.clone(), b = g.clone(), c = g.clone(), d = g.clone();
    const int R = g.rows, C = g.cols;
    g.rowRange(0, R - 6).copyTo(a.rowRange(5, R - 1));
    g.rowRange(5, R - 1).copyTo(b.rowRange(0, R - 6));
    g.colRange(5, C - 1).copyTo(c.colRange(0, C - 6));
    g.colRange(0, C - 6).copyTo(d.colRange(5, C - 1));
    return to8(0.25 * (a + b + c + d));
}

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
    if (w < 1 || h < 1)
        return src.clone();
    cv::Mat small, out;
    cv::resize(src, small, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    painterly(small);
    cv::resize(small, out, src.size(), 0, 0, cv::INTER_LINEAR);
    return out;
}

namespace zvsvc {

cv::Mat filterEffect(const cv::Mat& m, int effect)
{
    if (m.empty() || m.depth() != CV_8U || effect < 3 || effect > 9)
        return cv::Mat();
    // The effects walk three channels: other pictures are converted first.
    cv::Mat bgr = m;
    if (m.channels() == 1)
        cv::cvtColor(m, bgr, cv::COLOR_GRAY2BGR);
    else if (m.channels() == 4)
        cv::cvtColor(m, bgr, cv::COLOR_BGRA2BGR);
    else if (m.channels() != 3)
        return cv::Mat();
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
