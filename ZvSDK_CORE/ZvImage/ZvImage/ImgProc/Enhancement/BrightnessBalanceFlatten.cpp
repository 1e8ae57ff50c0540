// Background-flattening brightness balance. Every run keeps its working
// data in its own state, so runs on several threads do not meet.
#include <vector>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include "BrightnessBalance.h"

namespace {

bool usable(const IplImage* img)
{
    return img && img->imageData && img->depth == IPL_DEPTH_8U && (img->nChannels == 1 || img->nChannels == 3) &&
           img->width > 0 && img->height > 0;
}

}  // namespace

bool Global_Init(BrightnessBalanceState& state, CvSize, int)
{
    // 3721 is 61 x 61, so the weights add up to 1 and an even area keeps its value. Size and depth
    // play no part.
    state.kernel = cv::Mat(61, 61, CV_32F, cv::Scalar(1.0f / 3721.0f));
    return true;
}

void histtest(BrightnessBalanceState& state, IplImage* r, IplImage* g, IplImage* b)
{
    // The scan below sets a level only while it is negative, so values from an earlier run must be
    // cleared.
    state.T_bottom = -1;
    state.T_top = -1;
    if (!r)
        return;
    long long hist[256] = {0};
    auto count = [&hist](IplImage* plane) {
        const cv::Mat m = cv::cvarrToMat(plane);
        for (int y = 0; y < m.rows; ++y) {
            const uchar* p = m.ptr<uchar>(y);
            for (int x = 0; x < m.cols; ++x)
                ++hist[p[x]];
        }
    };
    count(r);
    if (g && b) {
        count(g);
        count(b);
    }
    // Shares of three planes' samples, also when only r was counted.
    const float samples = static_cast<float>(3LL * r->width * r->height);
    // For a 1000 x 1000 grey picture samples is 3,000,000 and this limit 48,000, which is 4.8% of
    // the pixels counted.
    const long long lowLimit = static_cast<long long>(samples * 0.016f);
    const long long highLimit = static_cast<long long>(samples * 0.3f);
    long long sum = 0;
    for (int v = 0; v < 256; ++v) {
        sum += hist[v];
        if (state.T_bottom < 0 && sum > lowLimit)
            state.T_bottom = v;
        if (state.T_top < 0 && sum > highLimit)
            state.T_top = v;
    }
}

void GrayStretch(BrightnessBalanceState& state, IplImage* plane)
{
    // The upper end is fixed, whatever histtest measured; only T_bottom shapes the table.
    state.T_top = 245;
    const int bottom = state.T_bottom;
    cv::Mat lut(1, 256, CV_8U);
    for (int v = 0; v < 256; ++v) {
        int out;
        // Tested first so that the last branch runs only with bottom below v and v below 245,
        // which keeps its divisor positive. With bottom = 100, v = 172 gives 72 / 145 * 255,
        // stored as 126.
        if (v >= 245)
            out = 255;  // white stays white, also on a blank page
        else if (v <= bottom)
            out = 0;
        else
            out = static_cast<int>(static_cast<double>(v - bottom) / (245 - bottom) * 255.0);
        lut.at<uchar>(v) = static_cast<uchar>(out);
    }
    cv::Mat m = cv::cvarrToMat(plane);
    cv::LUT(m, lut, m);
}

void ImageBackFilter(BrightnessBalanceState& state, IplImage* img)
{
    if (!usable(img))
        return;
    // A header over img's own pixels, so writing to picture changes the caller's image.
    cv::Mat picture = cv::cvarrToMat(img);
    if (!state.isDoc)
        cv::bitwise_not(picture, picture);

    std::vector<cv::Mat> planes;  // blue, green, red; or the picture itself
    // split copies the planes, so they must be merged back at the end; a single plane shares img's
    // pixels and is changed directly.
    if (picture.channels() == 3)
        cv::split(picture, planes);
    else
        planes.push_back(picture);

    if (state.isDoc) {
        if (state.kernel.empty())
            Global_Init(state, cvSize(img->width, img->height), img->depth);
        for (auto it = planes.rbegin(); it != planes.rend(); ++it) {
            cv::Mat background;
            cv::filter2D(*it, background, -1, state.kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
            // Saturates at 0, so pixels brighter than their surroundings end up white. With a
            // background of 200, ink of 80 gives 120 and then 135 after inversion, while 210 gives
            // 0 and then 255.
            cv::subtract(background, *it, *it);  // how much darker than the background
            cv::bitwise_not(*it, *it);
        }
    }

    // The headers point into the planes' pixels, so planes must outlive them and keep its buffers.
    std::vector<IplImage> headers;
    for (const cv::Mat& p : planes)
        headers.push_back(cvIplImage(p));
    if (headers.size() == 3) {
        // One histogram over all three planes gives one T_bottom, so every channel gets the same
        // table.
        histtest(state, &headers[2], &headers[1], &headers[0]);
        for (int c = 2; c >= 0; --c)
            GrayStretch(state, &headers[c]);
        cv::merge(planes, picture);
    } else {
        histtest(state, &headers[0], nullptr, nullptr);
        GrayStretch(state, &headers[0]);
    }
}

bool CBrightnessBalance::BrightnessBalance(IplImage* img)
{
    if (!usable(img))
        return false;
    BrightnessBalanceState state;
    state.isDoc = true;
    Global_Init(state, cvSize(img->width, img->height), img->depth);
    ImageBackFilter(state, img);
    return true;
}
