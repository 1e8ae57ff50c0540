/*
 * Draws the pictures and masks for masked-fill tests from plain arithmetic and shapes, with no
 * random numbers, so equal arguments give equal pixels. The finger page also returns the geometry
 * and paper colour it was drawn with, so that a result can be compared with them.
 */
#include "masked_fill_scenes.h"

#include <opencv2/imgproc.hpp>

namespace zvtest {

cv::Mat patternPicture(int rows, int cols, int channels) {
    cv::Mat m(rows, cols, CV_MAKETYPE(CV_8U, channels));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int ch = 0; ch < channels; ++ch)
                m.ptr<uchar>(r)[c * channels + ch] = static_cast<uchar>(20 + (r * 13 + c * 7 + ch * 31) % 211);
    // Values stay within 20 to 230. A step right adds 7 and a step down 13, modulo 211, so
    // neighbours differ; row 1, column 2, channel 1 gives 20 + 58 = 78.
    return m;
}

cv::Mat rectMask(cv::Size size, const cv::Rect& r, int value) {
    cv::Mat m = cv::Mat::zeros(size, CV_8UC1);
    // Clipping to the picture first lets r hang over an edge, where taking the submatrix directly
    // would throw.
    m(r & cv::Rect(cv::Point(0, 0), size)).setTo(value);
    return m;
}

FingerPage drawFingerPage(cv::Size size, const cv::Rect& finger, int textLeft) {
    FingerPage p;
    p.paper = cv::Scalar(226, 232, 236);
    p.finger = finger;
    p.textLeft = textLeft;
    p.image = cv::Mat(size, CV_8UC3, p.paper);
    for (int y = 40; y + 12 < size.height - 20; y += 30)
        for (int x = textLeft; x + 10 < size.width - 20; x += 16)
            cv::rectangle(p.image, cv::Rect(x, y, 10, 12), cv::Scalar(30, 30, 35), cv::FILLED);
    if (finger.empty()) return p;
    // Skin: Cr about 160, Cb about 103; a rounded tip towards the page.
    const cv::Scalar skin(120, 150, 210);
    // The straight part stops tip pixels short of the right side, and the half ellipse from -90 to
    // 90 degrees fills that rest, so the finger ends at the rectangle's edge.
    const int tip = finger.height / 2;
    cv::rectangle(p.image, cv::Rect(finger.x, finger.y, finger.width - tip, finger.height), skin, cv::FILLED);
    cv::ellipse(p.image, cv::Point(finger.x + finger.width - tip, finger.y + finger.height / 2),
                cv::Size(tip, finger.height / 2), 0, -90, 90, skin, cv::FILLED);
    return p;
}

cv::Mat drawBandPage(cv::Size size, int bandLeft) {
    cv::Mat m(size, CV_8UC3);
    for (int r = 0; r < size.height; ++r)
        for (int c = 0; c < size.width; ++c) {
            const bool band = c >= bandLeft;
            // The band spans 30 to 49 and the page 200 to 249 before the small channel offsets, so
            // the two never overlap.
            const int v = band ? 30 + (r + c) % 20 : 200 + (r * 3 + c * 5) % 50;
            m.at<cv::Vec3b>(r, c) = cv::Vec3b(static_cast<uchar>(v), static_cast<uchar>(v + 2), static_cast<uchar>(v + 4));
        }
    return m;
}

}  // namespace zvtest
