// Dark-channel dehazing: dark channel, atmospheric light, transmission and
// recovery.
#include "Repair/ImageRepair.h"

#include <algorithm>
#include <cstdint>

#include <opencv2/imgproc.hpp>

// Estimates haze from the darkest channel and removes it, in steps that the caller chains.
// Producedarkimg builds the dark map and smooths it with minValueSmoothing; getatmospheric_light
// uses that map and the picture to choose a light colour; getTransmission_dark turns map and light
// into a refined transmission, which delFog uses to recover the picture. Map, transmission and
// picture must keep the same size throughout, and light is an array of three values in the
// picture's channel order. The comparison here ranks the dark samples, largest first.
bool cmp(const Pixel& a, const Pixel& b) { return a.val > b.val; }

cv::Mat CImageRepair::minValueSmoothing(cv::Mat dark, int ksize) {
    if (dark.channels() != 1) return cv::Mat();
    // For ksize 15, r is 7 and the window reaches from 7 before to 6 after the pixel. A ksize
    // below 3 gives r = 0 or less and an all-zero map.
    const int r = (ksize - 1) / 2;
    cv::Mat out(dark.size(), CV_8UC1, cv::Scalar(0));
    if (r <= 0 || dark.empty()) return out;  // empty windows
    // Minimum over rows i - r .. i + r - 1 and columns j - r .. j + r - 1,
    // clipped to the picture: an erosion with a 2r x 2r kernel anchored at
    // (r, r), the border never taking part.
    cv::Mat src8;
    dark.convertTo(src8, CV_8U);
    cv::erode(src8, out, cv::Mat::ones(2 * r, 2 * r, CV_8U), cv::Point(r, r), 1, cv::BORDER_CONSTANT,
              cv::morphologyDefaultBorderValue());
    return out;
}

cv::Mat CImageRepair::Producedarkimg(cv::Mat picture, int ksize) {
    // An empty result marks an unsupported picture, so callers should test for it before using the
    // map.
    if (picture.empty() || picture.channels() != 3 || picture.depth() != CV_8U) return cv::Mat();
    cv::Mat dark(picture.size(), CV_8UC1);
    for (int y = 0; y < picture.rows; ++y) {
        const std::uint8_t* p = picture.ptr<std::uint8_t>(y);
        std::uint8_t* d = dark.ptr<std::uint8_t>(y);
        for (int x = 0; x < picture.cols; ++x, p += 3) d[x] = std::min({p[0], p[1], p[2]});
    }
    return minValueSmoothing(dark, ksize);
}

std::vector<int> CImageRepair::getatmospheric_light(cv::Mat& dark, cv::Mat& picture, int /*ksize*/) {
    std::vector<int> light{0, 0, 0};
    // Pictures that do not match yield a light of 0, 0, 0, which getTransmission_dark cannot
    // divide by.
    if (dark.empty() || dark.type() != CV_8UC1 || picture.type() != CV_8UC3 || dark.size() != picture.size())
        return light;
    // The brightest n dark values, at least one; equal values in row order.
    const long long total = static_cast<long long>(dark.rows) * dark.cols;
    const long long n = std::max<long long>(1, total / 1000);
    long long hist[256] = {0};
    for (int y = 0; y < dark.rows; ++y) {
        const std::uint8_t* d = dark.ptr<std::uint8_t>(y);
        for (int x = 0; x < dark.cols; ++x) ++hist[d[x]];
    }
    // Finds the value at which n samples are reached, without sorting the whole map. With n = 800
    // and counts of 300, 400 and 500 at 255, 254 and 253, the walk stops at cut = 253 with above =
    // 700, leaving 100 to take there.
    int cut = 255;
    long long above = 0;  // records with a value above cut
    while (cut > 0 && above + hist[cut] < n) above += hist[cut--];
    long long atCut = n - above;  // records taken at the cut value
    std::vector<Pixel> top;
    top.reserve(static_cast<size_t>(n));
    for (int y = 0; y < dark.rows; ++y) {
        const std::uint8_t* d = dark.ptr<std::uint8_t>(y);
        for (int x = 0; x < dark.cols; ++x) {
            // The counter drops only for samples equal to the cut, so exactly n samples are
            // collected.
            if (d[x] > cut || (d[x] == cut && atCut-- > 0)) {
                Pixel p;
                p.i = y;
                p.j = x;
                p.val = d[x];
                top.push_back(p);
            }
        }
    }
    // A stable sort keeps equal dark values in row order, which decides ties in the search below.
    std::stable_sort(top.begin(), top.end(), cmp);
    // The first record of the largest mean; the search starts below every
    // mean, so a dark picture still picks one.
    int best = -1;
    cv::Vec3b chosen(0, 0, 0);
    for (const Pixel& p : top) {
        const cv::Vec3b v = picture.at<cv::Vec3b>(p.i, p.j);
        const int mean = (v[0] + v[1] + v[2]) / 3;
        if (mean > best) {
            best = mean;
            chosen = v;
        }
    }
    light = {chosen[0], chosen[1], chosen[2]};
    return light;
}

// Nothing is checked here: light needs three values whose sum is not 0, and picture must be colour
// and as large as dark.
cv::Mat CImageRepair::getTransmission_dark(cv::Mat& picture, cv::Mat& dark, int* light, int ksize) {
    const float a = static_cast<float>((light[0] + light[1] + light[2]) / 3.0);
    cv::Mat coarse(dark.size(), CV_32FC1);
    for (int y = 0; y < dark.rows; ++y) {
        const std::uint8_t* d = dark.ptr<std::uint8_t>(y);
        float* t = coarse.ptr<float>(y);
        // The factor 0.95 leaves some haze in place: a dark value of 100 under light 200 gives 1 -
        // 0.5 * 0.95 = 0.525.
        for (int x = 0; x < dark.cols; ++x) t[x] = 1.0f - (static_cast<float>(d[x]) / a) * 0.95f;
    }
    cv::Mat grey;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    cv::Mat guide;
    grey.convertTo(guide, CV_32F, 1.0 / 255.0);
    cv::Mat result;
    // The grey picture guides the filter so that the coarse map follows its edges. The radius
    // grows with ksize: 15 gives 90, a window of side 181. A ksize of 0 or less fails the filter's
    // radius check.
    guidedFilter(coarse, guide, result, 6 * ksize, 0.001f);
    cv::GaussianBlur(result, result, cv::Size(11, 11), 0, 0, cv::BORDER_DEFAULT);
    return result;
}

cv::Mat CImageRepair::delFog(cv::Mat& picture, cv::Mat& transmission, int* light, int ksize) {
    if (picture.empty() || picture.type() != CV_8UC3 || transmission.type() != CV_32FC1 ||
        transmission.size() != picture.size())
        return cv::Mat();
    // Rows and columns within r of the border stay black; ksize 15 leaves a frame 7 pixels wide.
    const int r = std::max(0, (ksize - 1) / 2);
    cv::Mat out(picture.size(), CV_8UC3, cv::Scalar::all(0));
    for (int i = r; i < picture.rows - r; ++i) {
        const cv::Vec3b* p = picture.ptr<cv::Vec3b>(i);
        const float* t = transmission.ptr<float>(i);
        cv::Vec3b* o = out.ptr<cv::Vec3b>(i);
        for (int j = r; j < picture.cols - r; ++j) {
            float tt = t[j];
            // Written as a negated test so that NaN also becomes 0.1, as do the zero or negative
            // values the linear formula can give.
            if (!(tt > 0.1f)) tt = 0.1f;
            for (int c = 0; c < 3; ++c) {
                const float a = static_cast<float>(light[c]);
                // The cast drops the fraction, and clamping follows while the value is still an
                // int. A sample of 150 under light 200 at transmission 0.5 becomes -100 + 200 =
                // 100.
                const int v = static_cast<int>((static_cast<float>(p[j][c]) - a) / tt + a);
                o[j][c] = static_cast<std::uint8_t>(std::min(255, std::max(0, v)));
            }
        }
    }
    return out;
}

int CImageRepair::calculateTransmissivity(cv::Mat& image) {
    cv::Mat unused = cv::Mat::zeros(image.size(), CV_32FC1);
    (void)unused;
    return 1;
}
