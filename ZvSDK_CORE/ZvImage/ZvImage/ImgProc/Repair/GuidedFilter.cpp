// Guided filters: single precision with checked arguments, and the double
// precision members with a window side of their own.
#include "Repair/ImageRepair.h"

#include <iostream>

#include <opencv2/imgproc.hpp>

namespace {

// Normalised mean over the window. An even side has no middle pixel: with 4, the default anchor is
// 2, so the window spans offsets -2 to +1.
cv::Mat boxMean(const cv::Mat& m, int depth, cv::Size window) {
    cv::Mat out;
    cv::boxFilter(m, out, depth, window, cv::Point(-1, -1), true, cv::BORDER_DEFAULT);
    return out;
}

// q = mean(a) * I + mean(b) with a = cov(I, p) / (var(I) + eps), all in the
// depth of I and p.
cv::Mat guidedCore(const cv::Mat& I, const cv::Mat& p, cv::Size window, double eps) {
    // Needs floating-point input of equal type, because the products, differences and quotients
    // below stay in this depth.
    const int depth = I.depth();
    cv::Mat Ip, II;
    cv::multiply(I, p, Ip, 1.0);
    cv::multiply(I, I, II, 1.0);
    const cv::Mat meanI = boxMean(I, depth, window), meanP = boxMean(p, depth, window);
    const cv::Mat meanIp = boxMean(Ip, depth, window), meanII = boxMean(II, depth, window);
    cv::Mat covIp = meanIp - meanI.mul(meanP);
    cv::Mat varI = meanII - meanI.mul(meanI);
    // Keeps the divisor above zero on flat areas, where a becomes 0 and the result is the local
    // mean.
    varI += eps;
    cv::Mat a;
    cv::divide(covIp, varI, a, 1.0);
    cv::Mat b = meanP - a.mul(meanI);
    const cv::Mat meanA = boxMean(a, depth, window), meanB = boxMean(b, depth, window);
    return meanA.mul(I) + meanB;
}

}  // namespace

// Float input is shared, not copied, and nothing is rescaled, so epsilon must suit the source's
// own value range.
void makeDepth32f(cv::Mat& source, cv::Mat& depth32f) {
    if (source.depth() == CV_32F)
        depth32f = source;
    else
        source.convertTo(depth32f, CV_32F, 1.0, 0.0);
}

void guidedFilter(cv::Mat& source, cv::Mat& guided_image, cv::Mat& output, int radius, float epsilon) {
    CV_Assert(radius >= 2 && epsilon > 0);
    CV_Assert(source.data != NULL && source.channels() == 1);
    CV_Assert(guided_image.channels() == 1);
    CV_Assert(source.rows == guided_image.rows && source.cols == guided_image.cols);

    cv::Mat guided = guided_image.data == source.data ? guided_image.clone() : guided_image;
    cv::Mat p, I;
    makeDepth32f(source, p);
    makeDepth32f(guided, I);
    const int side = 2 * radius + 1;
    output = guidedCore(I, p, cv::Size(side, side), epsilon);
}

// Converts both arguments in place, leaving the caller's matrices as CV_64F. size is the full
// window side, not a radius.
cv::Mat CImageRepair::guidedfilterIn(cv::Mat& guide, cv::Mat& input, int size, double eps) {
    guide.convertTo(guide, CV_64F, 1.0);
    input.convertTo(input, CV_64F, 1.0);
    return guidedCore(guide, input, cv::Size(size, size), eps);
}

// Converts into locals, so the caller's pixels stay untouched, unlike guidedfilterIn.
cv::Mat CImageRepair::testXT(cv::Mat guide, cv::Mat input, int size) {
    cv::Mat I, p;
    guide.convertTo(I, CV_64F, 1.0);
    input.convertTo(p, CV_64F, 1.0);
    return guidedCore(I, p, cv::Size(size, size), 0.00001);
}

cv::Mat CImageRepair::guidedfilter(cv::Mat picture) {
    if (picture.empty()) {
        std::cout << "读入图片错误！" << std::endl;
        return cv::Mat();
    }
    // Scaling to 0..1 gives eps 0.01 its meaning: at a standard deviation of 25.5 grey levels the
    // variance is also 0.01, so a = 0.01 / 0.02 = 0.5.
    auto selfGuided = [](const cv::Mat& plane) {
        cv::Mat c;
        plane.convertTo(c, CV_64F, 1.0 / 255);
        cv::Mat input = c.clone();
        cv::Mat q = guidedfilterIn(c, input, 4, 0.01);
        cv::Mat out;
        // Rounds and saturates, so values outside 0..1 clamp to 0 or 255.
        q.convertTo(out, CV_8U, 255.0);
        return out;
    };
    // Planes are filtered apart because adding a scalar eps to a multi-channel matrix reaches only
    // its first channel.
    if (picture.channels() == 3) {
        std::vector<cv::Mat> planes;
        cv::split(picture, planes);
        for (cv::Mat& plane : planes) plane = selfGuided(plane);
        cv::Mat out;
        cv::merge(planes, out);
        return out;
    }
    return selfGuided(picture);
}
