// Fingers at a page's free side: detection, mask correction, the page
// colour test, and the fill with the colour of the paper around them.
#include "Book/BookProcess.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "Feature/DetectRectByContours_new.h"
#include "Threshold/DetectionWhitePage.h"

namespace {

// Any size other than 3 x 3 gets the 4 x 3 element, so a caller needing a third size has to add it
// here. The elements are built once and shared.
const cv::Mat& rectElement(int w, int h)
{
    static const cv::Mat e3 = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    static const cv::Mat e43 = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(4, 3));
    return w == 3 && h == 3 ? e3 : e43;
}

void dilateOnce(cv::Mat& m, int w, int h)
{
    cv::dilate(m, m, rectElement(w, h), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
}

// Region of `mask` 8-connected to (0, 0) after a line down its left border.
cv::Mat borderConnected(cv::Mat mask, int thickness, int lineType)
{
    // The line guarantees that the seed (0, 0) is set and joins everything touching the left
    // border to it. It is drawn into the caller's pixels, because a Mat passed by value still
    // shares its data.
    cv::line(mask, cv::Point(0, 0), cv::Point(0, mask.rows - 1), cv::Scalar(255), thickness, lineType);
    return CDetectionWhitePage::bwlabel_mask(mask, cv::Point(0, 0));
}

}  // namespace

// Returns a copy of the image in which only pixels with chroma inside a fixed ellipse keep their
// colour; the others are black. Input with fewer than three channels has no chroma and yields an
// all-zero single-channel mask.
cv::Mat CBookProcess::YCrCb_detect(cv::Mat& image)
{
    if (image.empty())
        return cv::Mat();
    if (image.channels() < 3)
        return cv::Mat::zeros(image.size(), CV_8UC1);
    cv::Mat plane = cv::Mat::zeros(256, 256, CV_8UC1);
    // The plane is indexed by Cr as the row and Cb as the column, so the centre Point(113, 155)
    // means Cb 113 and Cr 155. Swapping the indices in the loop below would test the wrong
    // colours.
    cv::ellipse(plane, cv::Point(113, 155), cv::Size(23, 15), 43.0, 0.0, 360.0, cv::Scalar(255, 255, 255), -1, 8, 0);
    cv::Mat ycrcb;
    cv::cvtColor(image, ycrcb, cv::COLOR_BGR2YCrCb);
    cv::Mat skin = cv::Mat::zeros(image.size(), CV_8UC1);
    for (int y = 0; y < ycrcb.rows; ++y) {
        const cv::Vec3b* row = ycrcb.ptr<cv::Vec3b>(y);
        uchar* out = skin.ptr<uchar>(y);
        for (int x = 0; x < ycrcb.cols; ++x)
            if (plane.at<uchar>(row[x][1], row[x][2])) out[x] = 255;
    }
    cv::Mat result = cv::Mat::zeros(image.size(), image.type());
    image.copyTo(result, skin);
    return result;
}

cv::Mat CBookProcess::detection(cv::Mat image)
{
    cv::Mat grey;
    if (image.channels() == 3)
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    else
        grey = image.clone();
    const double m = cv::mean(grey)[0];
    // The limit follows the exposure of the region: with a mean grey of 150, pixels below 120 are
    // marked.
    return grey < 0.8 * m;
}

// Works on a copy about 500 rows high, and the returned mask has that size, not the image's;
// FingerMaskCorrect scales it back. The image must have three channels for the colour conversions.
cv::Mat CBookProcess::FingerDetection(cv::Mat image, int)
{
    const double s = 500.0 / image.rows;
    cv::Mat work;
    cv::resize(image, work, cv::Size(static_cast<int>(image.cols * s), static_cast<int>(image.rows * s)), 0, 0,
               cv::INTER_LINEAR);
    const int W = work.cols, H = work.rows;
    // Only the left quarter of the middle half is searched. A 400 x 500 copy gives columns 0..99
    // and rows 125..374.
    const cv::Rect strip(0, H / 4, W / 4, H / 2);
    cv::Mat result = cv::Mat::zeros(H, W, CV_8UC1);
    if (strip.width < 1 || strip.height < 1)
        return result;
    cv::Mat S = work(strip).clone();

    cv::Mat D = detection(S);
    cv::Mat K = YCrCb_detect(S);
    cv::cvtColor(K, K, cv::COLOR_BGR2GRAY);
    // Turns the colour-picked pixels into a 0/255 mask so they can be united with the dark ones.
    cv::threshold(K, K, 2.0, 255, cv::THRESH_BINARY);
    D |= K;
    cv::Mat E;
    cv::Canny(S, E, 50, 150, 3, false);
    // Edges are added before hole filling so that outlines left open by the two colour tests can
    // close.
    E |= D;
    CDetectRectByContours_new::fillHole(E, D);
    // Kept because borderConnected draws its line into D. The AND below then removes line pixels
    // that were not foreground before.
    const cv::Mat C = D.clone();
    cv::Mat R = borderConnected(D, 2, 8);
    R &= C;
    dilateOnce(R, 3, 3);
    CDetectRectByContours_new::fillHole(R, R);
    R.copyTo(result(strip));
    return result;
}

// Trims the mask where page content reaches into it, softens its edge and returns it at the
// image's size. The mask passed in is changed on the way, since its pixels are shared.
cv::Mat CBookProcess::FingerMaskCorrect(cv::Mat image, cv::Mat mask, int, int& column)
{
    const int W = mask.cols, H = mask.rows;
    cv::Mat P;
    cv::resize(image, P, mask.size(), 0, 0, cv::INTER_LINEAR);

    // Finger extent inside the zone.
    const int zoneTop = H / 4, zoneBottom = (3 * H) / 4, zoneRight = W / 4;
    // Stays 0 when the zone holds no mask pixel, and column then becomes 2.
    int maxX = 0;
    for (int y = zoneTop; y < zoneBottom; ++y) {
        const uchar* row = mask.ptr<uchar>(y);
        for (int x = 0; x < zoneRight; ++x)
            if (row[x] && x > maxX) maxX = x;
    }

    // Where the page content starts, above and below the finger zone.
    const cv::Point A(0, (H - 1) / 7), B((W - 1) / 4, (H - 1) / 4 + 50);
    const cv::Point C(0, (H - 1) - (H - 1) / 4 - 50), D((W - 1) / 4, (H - 1) - (H - 1) / 7);
    auto band = [&](cv::Point a, cv::Point b, cv::Point lineTop) {
        cv::Mat m = GradientAdaptiveThreshold_Rect(P, a, b, 1.6f);
        m = bwlabel(m, 20);
        dilateOnce(m, 4, 3);
        // The thick line down the band's right edge links the content touching it to the start
        // point from which bwlabel_min_x searches.
        cv::line(m, lineTop, b, cv::Scalar(255), 5, 8);
        return bwlabel_min_x(m, lineTop).x;
    };
    const int xT = band(A, B, cv::Point((W - 1) / 4, (H - 1) / 7));
    const int xU = band(C, D, cv::Point((W - 1) / 4, (H - 1) - (H - 1) / 4 - 50));
    int x = std::min(xT, xU);
    // A start this close to the border is not accepted as the page edge, so the other band
    // decides. At W = 400 the limit is 26.
    if (x < W / 15)
        x = std::max(xT, xU);

    column = maxX + 2;
    // Content starting left of the finger's extent means the mask covers part of the page. With x
    // = 60 and maxX = 80, columns 61..90 of the zone are cleared and column is 62.
    if (x < maxX) {
        column = x + 2;
        const int from = std::max(0, x + 1), to = std::min(W - 1, maxX + 10);
        if (to >= from)
            mask(cv::Rect(from, zoneTop, to - from + 1, zoneBottom - zoneTop)).setTo(0);
    }
    dilateOnce(mask, 3, 3);
    // The blur leaves a ramp between 0 and 255 at the mask's edge. FingerFill needs it twice: the
    // values 1..127 select the paper to sample, and the whole ramp serves as blending weight.
    cv::blur(mask, mask, cv::Size(5, 10), cv::Point(-1, -1), cv::BORDER_DEFAULT);
    cv::Mat out;
    cv::resize(mask, out, image.size(), 0, 0, cv::INTER_LINEAR);
    return out;
}

// True tells FingerHidding to leave the picture alone, false to fill. The early returns do not
// touch colourMask.
bool CBookProcess::ColorIdentification(cv::Mat image, cv::Mat mask, cv::Mat& colourMask, int width)
{
    if (image.empty())
        return false;
    // The mask's weight expressed in fully set pixels; below 20 there is no finger worth filling.
    const float n = static_cast<float>(cv::mean(mask)[0] * mask.cols * mask.rows / 255.0);
    if (n < 20)
        return true;
    // The region left of the bound, kept inside the picture.
    width = std::max(1, std::min(width, image.cols));
    const cv::Rect q(0, image.rows / 4, width, image.rows / 2);
    if (q.height < 1)
        return false;
    std::vector<cv::Mat> hsv;
    cv::Mat h;
    cv::cvtColor(image(q), h, cv::COLOR_BGR2HSV);
    cv::split(h, hsv);
    cv::Mat K = cv::Mat::zeros(q.size(), CV_8UC1);
    K = (hsv[1] > 63.75) | K;
    K = K & (hsv[2] > 70);
    K = bwlabel(K, 50);
    cv::Mat notM;
    cv::bitwise_not(mask(q), notM);
    // Pixels under the full mask are removed, so the finger's own colour does not count towards
    // the 5 per cent test below.
    K &= notM;
    colourMask = K;
    return cv::mean(K)[0] / 255 > 0.05;
}

// Blends the masked area towards the mean colour of its soft rim. It works on a clone and changes
// only the left quarter of the middle half, so the caller's image stays intact.
cv::Mat CBookProcess::FingerFill(cv::Mat image, cv::Mat mask, int)
{
    cv::Mat result = image.clone();
    if (cv::mean(mask)[0] <= 0.01)
        return result;
    const cv::Rect zone(0, image.rows / 4, image.cols / 4, image.rows / 2);
    if (zone.width < 1 || zone.height < 1)
        return result;
    const cv::Mat Z = image(zone), MZ = mask(zone);
    const cv::Mat ring = (MZ > 0) & (MZ < 128);
    const double ringMean = cv::mean(ring)[0];
    // No paper around the finger: no colour to fill with.
    if (ringMean <= 0)
        return result;
    std::vector<cv::Mat> ch;
    cv::split(Z, ch);
    cv::Mat ringF, alpha, keep;
    ring.convertTo(ringF, CV_32F, 1.0 / 255);
    MZ.convertTo(alpha, CV_32F, 1.0 / 255);
    MZ.convertTo(keep, CV_32F, -1.0 / 255, 1.0);
    std::vector<cv::Mat> masked(ch.size());
    for (size_t i = 0; i < ch.size(); ++i) {
        cv::Mat f;
        ch[i].convertTo(f, CV_32F);
        cv::Mat prod = f.mul(ringF);
        prod.convertTo(masked[i], CV_8U);
    }
    cv::Mat merged;
    cv::merge(masked, merged);
    cv::Scalar mean, stddev;
    cv::meanStdDev(merged, mean, stddev);
    std::vector<cv::Mat> blended(ch.size());
    for (size_t i = 0; i < ch.size(); ++i) {
        // The mean was taken over the whole zone, zeros included, so it is divided by the share
        // the ring covers. If the ring is a tenth of the zone, ringMean is 25.5 and a mean of 18
        // becomes a fill of 180.
        const double fill = mean[static_cast<int>(i)] * 255.0 / ringMean;
        cv::Mat f;
        ch[i].convertTo(f, CV_32F);
        // A mask value of 51 has weight 0.2: fill 180 over a pixel of 60 gives 36 + 48 = 84.
        cv::Mat v = alpha * fill + f.mul(keep);
        v.convertTo(blended[i], CV_8U);
    }
    cv::Mat out;
    cv::merge(blended, out);
    out.copyTo(result(zone));
    return result;
}

// The later steps look only at the left side, so a nonzero side is mirrored first and flipped back
// at the end. Pictures that are too small or not three-channel come back unchanged.
cv::Mat CBookProcess::FingerHidding(cv::Mat image, int side)
{
    if (image.empty() || image.cols < 20 || image.rows < 20 || image.channels() != 3)
        return image;
    // Mirrored into a new matrix: the caller's pixels stay as they are.
    if (side != 0) {
        cv::Mat mirrored;
        cv::flip(image, mirrored, 1);
        image = mirrored;
    }
    const int cols = image.cols, rows = image.rows;

    // The saturated background beside the page, in two bands.
    const int bw = cols / 7, bh = rows / 10;
    // Points left at (0, 0) fail the x > 20 test below, which skips the straightening.
    cv::Point pT(0, 0), pB(0, 0);
    if (bw >= 1 && bh >= 1) {
        cv::Mat hsv;
        cv::cvtColor(image(cv::Rect(0, 0, bw, rows)), hsv, cv::COLOR_BGR2HSV);
        std::vector<cv::Mat> planes;
        cv::split(hsv, planes);
        auto edgeOf = [&](int top) {
            cv::Mat b = planes[1](cv::Rect(0, top, bw, bh)) > 63.75;
            b = borderConnected(b, 3, cv::LINE_AA);
            cv::Point p(0, 0);
            for (int y = 0; y < b.rows; ++y) {
                const uchar* row = b.ptr<uchar>(y);
                for (int x = 0; x < b.cols; ++x)
                    if (row[x] > 2 && x > p.x) p = cv::Point(x, y);
            }
            p.y += top;
            return p;
        };
        pT = edgeOf(rows / 4 - rows / 10);
        pB = edgeOf((3 * rows) / 4);
    }

    // Straighten the free edge onto the left border.
    if (pT.x > 20 && pT.x < bw - 50 && pB.x > 20 && pB.x < bw - 50) {
        if (std::abs(pB.x - pT.x) > 30)
            pT.x = pB.x = std::max(pT.x, pB.x);
        cv::Point2f top, bottom;
        bool straighten = true;
        if (pT.x == pB.x) {
            top = cv::Point2f(static_cast<float>(pT.x), 0);
            bottom = cv::Point2f(static_cast<float>(pB.x), rows - 1.f);
        } else {
            const float k = static_cast<float>((pB.y - pT.y) / (pB.x - pT.x));
            straighten = k != 0;
            if (straighten) {
                // Extends the line through both points to the picture's top and bottom. From (30,
                // 200) to (40, 800) the slope is 60, so the top x is 30 - 200 / 60, about 26.7.
                top = cv::Point2f(pT.x - pT.y / k, 0);
                bottom = cv::Point2f(pB.x + (rows - pB.y) / k, rows - 1.f);
            }
        }
        if (straighten) {
            const std::vector<cv::Point2f> src{top, {cols - 1.f, 0}, {cols - 1.f, rows - 1.f}, bottom};
            // The right corners map to themselves, so only the left edge is pulled to x = 0.
            const std::vector<cv::Point2f> dst{{0, 0}, {cols - 1.f, 0}, {cols - 1.f, rows - 1.f}, {0, rows - 1.f}};
            const cv::Mat H = cv::findHomography(src, dst, 0);
            if (!H.empty()) {
                cv::Mat warped;
                cv::warpPerspective(image, warped, H, image.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                                    cv::Scalar::all(0));
                image = warped;
            }
        }
    }

    cv::Mat M = FingerDetection(image, 0);
    int column = 0;
    M = FingerMaskCorrect(image, M, 0, column);
    cv::Mat scratch;
    if (!ColorIdentification(image, M, scratch, column))
        image = FingerFill(image, M, 0);
    if (side != 0)
        cv::flip(image, image, 1);
    return image;
}
