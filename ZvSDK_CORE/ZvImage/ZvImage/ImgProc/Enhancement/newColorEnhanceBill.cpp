#include "newColorEnhance.h"

#include "EnhanceTables.h"
#include "Grey.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace zv {
namespace enh {

cv::Mat starKernel(int size, int line)
{
    cv::Mat set = cv::Mat::zeros(size, size, CV_8UC1);
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j)
            if (j == line || i == line || j == i || j == size - 1 - i)
                set.at<uchar>(i, j) = 1;
    const int count = cv::countNonZero(set);
    cv::Mat k = cv::Mat::zeros(size, size, CV_32FC1);
    k.setTo(cv::Scalar(1.0f / static_cast<float>(count)), set);
    return k;
}

uchar billTone(uchar v, uchar m)
{
    if (std::max(0, m - 5) > v)
        return cv::saturate_cast<uchar>(static_cast<float>(v) + 1.5f * (static_cast<float>(v) - m));
    if (v < 90 || v > 245)
        return v;
    if (v <= 100)
        return static_cast<uchar>(2 * (v - 45));
    if (v <= 234)
        return static_cast<uchar>(v + 10);
    return 245;
}

}  // namespace enh
}  // namespace zv

namespace {

void neutralisePaper(cv::Mat& img)
{
    std::vector<cv::Mat> planes;
    cv::split(img, planes);
    const std::vector<float> w = CnewColorEnhance::findThreshold(zv::enh::paperEstimateCopy(img), 200, 0);
    if (w.size() != 3)
        return;
    const float mean = (w[0] + w[1] + w[2]) / 3.0f;
    for (int c = 0; c < 3; ++c)
        planes[c].convertTo(planes[c], -1, static_cast<double>(mean / w[c]));
    cv::merge(planes, img);
}

}  // namespace

cv::Mat CnewColorEnhance::textEnhance(cv::Mat& img)
{
    if (img.empty() || img.depth() != CV_8U)
        return img;

    if (img.channels() == 3) {
        neutralisePaper(img);
        const cv::Mat copy = img.clone();
        cv::bilateralFilter(copy, img, 10, 30, 30, cv::BORDER_REFLECT_101);

        cv::Mat hsv;
        cv::cvtColor(img, hsv, cv::COLOR_BGR2HSV);
        std::vector<cv::Mat> p;
        cv::split(hsv, p);
        p[1].convertTo(p[1], -1, 1.1);
        cv::Mat mean;
        cv::filter2D(p[2], mean, CV_8U, zv::enh::starKernel(25, 13), cv::Point(12, 12), 0, cv::BORDER_REFLECT_101);
        for (int r = 0; r < mean.rows; ++r) {
            uchar* v = p[2].ptr<uchar>(r);
            const uchar* m = mean.ptr<uchar>(r);
            for (int c = 0; c < mean.cols; ++c)
                v[c] = zv::enh::billTone(v[c], m[c]);
        }
        cv::merge(p, hsv);
        cv::cvtColor(hsv, img, cv::COLOR_HSV2BGR);
        return img;
    }

    const cv::Mat grey = zv::greyOf(img).clone();
    cv::Mat mean;
    cv::filter2D(grey, mean, CV_8U, zv::enh::starKernel(51, 25), cv::Point(25, 25), 0, cv::BORDER_REFLECT_101);
    cv::Mat mask(grey.size(), CV_8UC1);
    for (int r = 0; r < grey.rows; ++r) {
        const uchar* g = grey.ptr<uchar>(r);
        const uchar* m = mean.ptr<uchar>(r);
        uchar* o = mask.ptr<uchar>(r);
        for (int c = 0; c < grey.cols; ++c)
            o[c] = std::max(0, m[c] - 8) > g[c] ? 0 : 255;
    }
    cv::Mat soft;
    cv::blur(mask, soft, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    img = soft;
    return img;
}
