/*
 * Turns document pictures into pages with dark text on white. black_whiteEnhance makes a grey
 * picture, either sharpens it or evens its light with unevenLightCompensate, and asks im2bw for a
 * text mask and a surface of local thresholds. It then measures how far the masked pixels lie
 * below an estimated paper tone and maps that difference through an S-curve. im2grad supplies the
 * edges that seed text in im2bw and outline dark regions in unevenLightCompensate. No state is
 * kept between calls, but several steps overwrite their input, so copies and step order matter.
 */
#include "newColorEnhance.h"

#include "ContourFrame.h"
#include "EnhanceTables.h"
#include "Feature/DetectRectByContours_new.h"
#include "cv3compat.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace zv {
namespace enh {

// Applies a linear 78..178 stretch twice, which narrows the ramp: 108 and below become 0, 148 and
// above become 255. Level 128 goes to 127, then to 124.
std::array<std::uint8_t, 256> doubleStretchTable()
{
    const float lo = 78.0f, hi = 178.0f;
    auto stretch = [&](int v) -> int {
        if (v <= lo)
            return 0;
        if (v >= hi)
            return 255;
        return static_cast<int>((static_cast<float>(v) - lo) / (hi - lo) * (255.0f - 0.0f) + 0.0f);
    };
    std::array<std::uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v)
        t[v] = static_cast<std::uint8_t>(stretch(stretch(v)));
    return t;
}

// S-curve centred on 165, which maps to 128. The cuts at 80 and 245 hide the tails, where the
// formula would give about 2 and 253 instead of pure black and white.
std::array<std::uint8_t, 256> sCurveTable()
{
    std::array<std::uint8_t, 256> c{};
    for (int v = 0; v < 256; ++v) {
        if (v <= 80) {
            c[v] = 0;
        } else if (v >= 245) {
            c[v] = 255;
        } else {
            const float e = static_cast<float>(0.06 * (165 - v));
            const float p = std::pow(2.714f, e);
            c[v] = cv::saturate_cast<uchar>(255.0 / (static_cast<double>(p) + 1.0));
        }
    }
    return c;
}

// Estimates the paper level from the page mean. Text pulls that mean down, so once the mask mean
// passes 20 it is divided by the share of unmasked pixels: mask mean 51 and grey mean 160 give 160
// x 0.9 x 255 / 204 = 180. The corrected value is capped at 220, and the result is at least 128.
float paperTone(float maskMean, float greyMean)
{
    float mS = greyMean;
    if (maskMean > 20.0f)
        mS = static_cast<float>(std::min(220.0, mS * 0.9 * 255.0 / (255.0 - maskMean)));
    return mS > 128.0f ? mS : 128.0f;
}

// Grows 8-connected components through cand from each edge pixel and writes the accepted ones to
// out. cand and edge are used up as visited marks, so callers must not need them afterwards. The
// three planes must have the same size, with out zeroed beforehand.
void growTextComponents(cv::Mat& cand, cv::Mat& edge, cv::Mat& out)
{
    const int W = cand.cols, H = cand.rows;
    std::vector<cv::Point> list;
    // Seeds skip the outermost pixels, though growth may still reach them.
    for (int y = 1; y < H - 1; ++y) {
        for (int x = 1; x < W - 1; ++x) {
            if (!edge.at<uchar>(y, x))
                continue;
            list.clear();
            list.emplace_back(x, y);
            out.at<uchar>(y, x) = 255;
            edge.at<uchar>(y, x) = 0;
            cand.at<uchar>(y, x) = 0;
            // The seed itself is not counted as an edge, so a component with no further edge pixel
            // has edges == 0 and is dropped.
            int size = 1, edges = 0;
            for (size_t k = 0; k < list.size(); ++k) {
                // Copied, not referenced: emplace_back below may move the list's storage.
                const cv::Point p = list[k];
                for (int ny = p.y - 1; ny <= p.y + 1; ++ny) {
                    if (ny < 0 || ny >= H)
                        continue;
                    uchar* c = cand.ptr<uchar>(ny);
                    uchar* e = edge.ptr<uchar>(ny);
                    uchar* o = out.ptr<uchar>(ny);
                    for (int nx = p.x - 1; nx <= p.x + 1; ++nx) {
                        if (nx < 0 || nx >= W || !c[nx])
                            continue;
                        list.emplace_back(nx, ny);
                        o[nx] = 255;
                        if (e[nx]) {
                            e[nx] = 0;
                            ++edges;
                        }
                        // Clearing the pixel keeps it from entering the list twice, which also
                        // bounds the loop.
                        c[nx] = 0;
                        ++size;
                    }
                }
            }
            // Drops large smooth blobs: 900 pixels with 40 edges give 22.5 and go, while 1500 with
            // 60 edges stay because 60 is not below 50.
            const bool tooFewEdges =
                edges == 0 || (static_cast<float>(size) / static_cast<float>(edges) > 20.0f && edges < 50);
            if (size < 10 || tooFewEdges)
                for (const cv::Point& p : list)
                    out.at<uchar>(p) = 0;
        }
    }
}

// Halves pictures whose shorter side exceeds 1500, keeping the aspect ratio: 4000 x 3000 becomes
// 2000 x 1500.
cv::Size textMaskWorkingSize(cv::Size picture)
{
    if (std::min(picture.width, picture.height) <= 1500)
        return picture;
    const int h = static_cast<int>(picture.height * 0.5);
    return cv::Size(h * picture.width / picture.height, h);
}

}  // namespace enh
}  // namespace zv

namespace {

cv::Mat lutOf(const std::array<std::uint8_t, 256>& t)
{
    cv::Mat lut(1, 256, CV_8UC1);
    std::copy(t.begin(), t.end(), lut.ptr<uchar>(0));
    return lut;
}

bool supported(const cv::Mat& m)
{
    return !m.empty() && m.depth() == CV_8U && (m.channels() == 1 || m.channels() == 3);
}

// Threshold of one block of the 20 x 20 grid.
uchar blockThreshold(const cv::Mat& grey, const cv::Rect& r, uchar coarse)
{
    double m = 0.0, s = 0.0;
    if (r.width > 0 && r.height > 0) {
        cv::Scalar mean, dev;
        cv::meanStdDev(grey(r), mean, dev);
        m = mean[0];
        s = dev[0];
    }
    double t;
    // Dark or empty blocks get a floor of 80. A flat block darker than its coarse surroundings
    // takes its level from them: mean 100, deviation 10 and coarse 160 give 128, so the block
    // itself counts as dark. Otherwise the threshold is 90 percent of the block's mean.
    if (m < 80.0)
        t = 80.0;
    else if (s < 30.0 || m > 150.0)
        t = m < coarse ? 0.8 * coarse : 0.9 * m;
    else
        t = 0.9 * m;
    return static_cast<uchar>(std::min(255.0, t));
}

}  // namespace

cv::Mat CnewColorEnhance::black_whiteEnhance(cv::Mat src, bool compensate)
{
    if (!supported(src))
        return cv::Mat();
    cv::Mat grey;
    if (src.channels() == 3) {
        cv::cvtColor(src, grey, cv::COLOR_BGR2GRAY);
        if (!compensate) {
            cv::Mat mean;
            cv::blur(grey, mean, cv::Size(10, 10), cv::Point(-1, -1), cv::BORDER_DEFAULT);
            // Twice the picture minus its local mean, which strengthens strokes against their
            // surroundings.
            cv::addWeighted(grey, 2.0, mean, -1.0, 0.0, grey);
        }
    } else {
        grey = src;  // worked in the caller's pixels
    }

    if (compensate) {
        unevenLightCompensate(grey, 100);
        // Paper was levelled to 150, which this table turns into 255.
        cv::LUT(grey, lutOf(zv::enh::doubleStretchTable()), grey);
        cv::blur(grey, grey, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_DEFAULT);
    }

    cv::Mat threshold;
    const cv::Mat mask = im2bw(grey, threshold);

    const float mR = static_cast<float>(cv::mean(mask)[0]);
    const float mS = static_cast<float>(cv::mean(grey)[0]);
    const float paper = zv::enh::paperTone(mR, mS);

    cv::Mat reference = grey.clone();
    // Masked pixels become paper and the others keep their own value, so the difference below is
    // non-zero just under the mask.
    reference.setTo(cv::Scalar(paper), mask);
    // Must be taken before grey is overwritten by the difference.
    const cv::Mat background = threshold < grey;

    cv::absdiff(reference, grey, grey);
    // Masked pixels brighter than the local threshold are not ink; zero becomes white after the
    // inversion.
    grey.setTo(cv::Scalar(0), background);
    cv::bitwise_not(grey, grey);
    // With paper 200, ink of 60 differs by 140, inverts to 115 and maps to 12. Unmasked pixels go
    // from 0 to 255.
    cv::LUT(grey, lutOf(zv::enh::sCurveTable()), grey);
    return grey;
}

// Marks a pixel as candidate when it is darker than the block surface or the wide local mean, or
// lies on an edge. growTextComponents then keeps the components that contain enough edges. Both
// results are scaled back to the size of src.
cv::Mat CnewColorEnhance::im2bw(cv::Mat src, cv::Mat& threshold)
{
    if (!supported(src)) {
        threshold.release();
        return cv::Mat();
    }
    cv::Mat grey;
    if (src.channels() == 3)
        cv::cvtColor(src, grey, cv::COLOR_BGR2GRAY);
    else
        grey = src.clone();

    const cv::Size working = zv::enh::textMaskWorkingSize(grey.size());
    if (working != grey.size()) {
        cv::Mat half;
        cv::resize(grey, half, working, 0, 0, cv::INTER_LINEAR);
        grey = half;
    }
    const int W = grey.cols, H = grey.rows;

    uchar coarse[4][4];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            // Edges are computed from i * W / 4, so the blocks tile the page without gaps: a width
            // of 10 gives widths 2, 3, 2, 3.
            const cv::Rect r(i * W / 4, j * H / 4, (i + 1) * W / 4 - i * W / 4, (j + 1) * H / 4 - j * H / 4);
            coarse[j][i] = r.area() > 0 ? static_cast<uchar>(cv::mean(grey(r))[0]) : 0;
        }

    cv::Mat grid(20, 20, CV_8UC1);
    for (int j = 0; j < 20; ++j)
        for (int i = 0; i < 20; ++i) {
            const cv::Rect r(i * W / 20, j * H / 20, W / 20, H / 20);
            // Each coarse block covers 5 x 5 cells of this grid.
            grid.at<uchar>(j, i) = blockThreshold(grey, r, coarse[j / 5][i / 5]);
        }
    cv::Mat surface;
    cv::resize(grid, surface, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);

    cv::Mat scaled;
    surface.convertTo(scaled, CV_8U, 0.95);
    cv::Mat cand = grey < scaled;
    cv::Mat bg;
    cv::blur(grey, bg, cv::Size(60, 60), cv::Point(-1, -1), cv::BORDER_DEFAULT);
    cv::blur(bg, bg, cv::Size(60, 60), cv::Point(-1, -1), cv::BORDER_DEFAULT);
    bg.convertTo(scaled, CV_8U, 0.95);
    cand |= grey < scaled;

    cv::Mat grad;
    im2grad(grey, grad);
    const double edgeT = std::max(50.0, 1.5 * cv::mean(grad)[0]);
    cv::Mat edge = grad > edgeT;
    // Edge pixels join the candidates so that growth can pass through them and count them.
    cand |= edge;
    const int frame = std::max(60, std::min(W, H) / 15);
    // Clears edges near the border, so no component starts there. The line is centred on the
    // outline, so about half its thickness falls inside. Candidates in this frame can still be
    // reached from further in.
    cv::rectangle(edge, cv::Rect(0, 0, W - 1, H - 1), cv::Scalar(0), frame, cv::LINE_8);

    cv::Mat out = cv::Mat::zeros(H, W, CV_8UC1);
    zv::enh::growTextComponents(cand, edge, out);

    cv::Mat result;
    cv::resize(out, result, src.size(), 0, 0, cv::INTER_LINEAR);
    // The caller gets the surface without the 0.95 factor used for the candidates.
    cv::resize(surface, threshold, src.size(), 0, 0, cv::INTER_LINEAR);
    return result;
}

// Shifts each pixel by the gap between its local mean and 150 and clips at 150. Dark regions with
// strong edges are first located on a quarter-size copy and excluded, since levelling would wash
// them out.
int CnewColorEnhance::unevenLightCompensate(cv::Mat& img, int blockSize)
{
    const int paper = 150;
    if (img.empty())
        return paper;
    if (img.channels() == 3)
        cv::cvtColor(img, img, cv::COLOR_BGR2GRAY);
    const double m = cv::mean(img)[0];
    const double darkBound = std::min(100.0, 0.7 * m);

    cv::Mat protect = cv::Mat::zeros(img.size(), CV_8UC1);
    const int qw = cvRound(img.cols * 0.25), qh = cvRound(img.rows * 0.25);
    cv::Mat quarter;
    if (qw > 0 && qh > 0)
        cv::resize(img, quarter, cv::Size(), 0.25, 0.25, cv::INTER_LINEAR);
    cv::Mat grad;
    if (!quarter.empty() && im2grad(quarter, grad)) {
        const float g = static_cast<float>(cv::mean(grad)[0]);
        const float edgeT = std::max(40.0f, 2.0f * g);
        cv::Mat edge = grad > edgeT;
        cv::Mat dark = quarter < darkBound;
        const cv::Mat k2 = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2, 2));
        const cv::Mat k5 = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
        cv::dilate(dark, dark, k2, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
        cv::dilate(edge, edge, k2, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
        // Opening removes dark parts narrower than 5 pixels here, about 20 at full size, so thin
        // strokes do not count as picture regions.
        cv::morphologyEx(dark, dark, cv::MORPH_OPEN, k5, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                         cv::morphologyDefaultBorderValue());
        cv::Mat region;
        cv::bitwise_and(dark, edge, region);
        CDetectRectByContours_new::fillHole(region.clone(), region);
        const auto contours = zv::externalContoursInside(region);
        std::vector<std::vector<cv::Point>> kept;
        for (const auto& c : contours) {
            const cv::RotatedRect box = zv::minAreaRect(c);
            // 30 pixels at quarter size are about 120 in the full picture.
            if (box.size.width > 30.0f && box.size.height > 30.0f)
                kept.push_back(c);
        }
        if (!kept.empty()) {
            cv::Mat drawn = cv::Mat::zeros(quarter.size(), CV_8UC1);
            zv::fillOutlines(drawn, kept, cv::Scalar(255));
            cv::resize(drawn, protect, img.size(), 0, 0, cv::INTER_LINEAR);
        }
    }

    const int bs = std::max(1, blockSize);
    cv::Mat background;
    cv::blur(img, background, cv::Size(bs, bs), cv::Point(-1, -1), cv::BORDER_DEFAULT);
    // With the background set to 150 the shift below is zero, so protected pixels keep their level
    // apart from the clip at 150.
    background.setTo(cv::Scalar(paper), protect);

    for (int r = 0; r < img.rows; ++r) {
        uchar* p = img.ptr<uchar>(r);
        const uchar* b = background.ptr<uchar>(r);
        for (int c = 0; c < img.cols; ++c) {
            // A pixel of 90 on a background of 180 gives -90 and ends at 60; one at or above its
            // background ends at 150.
            const float d = static_cast<float>(p[c]) - static_cast<float>(b[c]);
            const uchar v = cv::saturate_cast<uchar>(static_cast<double>(d) + paper);
            p[c] = std::min<uchar>(v, paper);
        }
    }
    return paper;
}

bool CnewColorEnhance::im2grad(cv::Mat src, cv::Mat& grad)
{
    if (src.empty())
        return false;
    cv::Mat grey;
    if (src.channels() == 3)
        cv::cvtColor(src, grey, cv::COLOR_BGR2GRAY);
    else
        grey = src.clone();
    cv::Mat gx, gy, ax, ay;
    // Signed 16-bit output is needed because slopes can be negative and exceed 255;
    // convertScaleAbs then takes the magnitude and clamps it.
    cv::Sobel(grey, gx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_DEFAULT);
    cv::Sobel(grey, gy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_DEFAULT);
    cv::convertScaleAbs(gx, ax, 1, 0);
    cv::convertScaleAbs(gy, ay, 1, 0);
    cv::addWeighted(ax, 0.5, ay, 0.5, 0, grad);
    return true;
}

bool CnewColorEnhance::imsubtract(cv::Mat a, cv::Mat& b)
{
    if (a.empty() || b.empty() || a.size() != b.size() || a.type() != CV_8UC1 || b.type() != CV_8UC1)
        return false;
    cv::subtract(a, b, b);
    return true;
}
