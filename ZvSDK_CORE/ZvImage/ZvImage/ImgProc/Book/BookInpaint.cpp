// Dark border regions of a flattened page, filled from the paper around
// them (Navier-Stokes inpainting; grey pages take their mean grey).
#include "Book/BookProcess.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <algorithm>

#include "Threshold/DetectionWhitePage.h"

namespace {

cv::Mat ellipse(int n) { return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(n, n)); }

void dilateWith(cv::Mat& m, const cv::Mat& element)
{
    cv::dilate(m, m, element, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
}

// Keeps the dark pixels whose region reaches the picture border, widened.
void borderConnection(cv::Mat& M, int thickness)
{
    // The copy remembers which pixels were dark, because the frame drawn next also turns unmarked
    // pixels to 255; the AND further down takes those out again.
    const cv::Mat C = M.clone();
    // The frame ties every dark region that touches the border to one component, so a single label
    // seeded at (0, 0), which lies on the frame, reaches them all. The line is centred on the
    // outermost pixels: a thickness of 5 covers about 3 pixels inside the picture, so regions
    // ending just short of the border join as well.
    cv::rectangle(M, cv::Point(0, 0), cv::Point(M.cols - 1, M.rows - 1), cv::Scalar(255), thickness, 1);
    M = CDetectionWhitePage::bwlabel_mask(M, cv::Point(0, 0));
    M &= C;
    // Widening by 2 pixels on each side also covers the half-dark fringe around a region, which
    // would otherwise bleed into the fill.
    dilateWith(M, ellipse(5));
}

// Clears the mask inside a border band b wide.
void keepBand(cv::Mat& M, int b)
{
    // With a band so wide that no interior is left, nothing is cleared and the whole mask stays.
    const cv::Rect inner(b, b, M.cols - 2 * b, M.rows - 2 * b);
    if (inner.width > 0 && inner.height > 0)
        M(inner).setTo(0);
}

void repairEdgeRows(cv::Mat& m)
{
    // The row goes first, so the corner pixel ends up with the value of pixel (1, 1).
    if (m.rows > 1) m.row(1).copyTo(m.row(0));
    if (m.cols > 1) m.col(1).copyTo(m.col(0));
}

// Marked pixels of a mask brought to `size`.
cv::Mat markedAt(const cv::Mat& M, cv::Size size)
{
    cv::Mat big;
    cv::resize(M, big, size, 0, 0, cv::INTER_LINEAR);
    // Interpolation leaves greys between 0 and 255 around each marked pixel. Counting all of them
    // as marked makes an enlarged region grow slightly instead of losing its rim.
    return big > 0;
}

// The inpainted working copy at full size where the mask marks, the input
// everywhere else.
cv::Mat compose(const cv::Mat& input, const cv::Mat& inpainted, const cv::Mat& M)
{
    cv::Mat out;
    cv::resize(inpainted, out, input.size(), 0, 0, cv::INTER_LINEAR);
    cv::Mat unmarked;
    cv::bitwise_not(markedAt(M, input.size()), unmarked);
    // Unmarked pixels come straight from the input and so keep the sharpness that the trip through
    // the 600-row copy costs the filled ones.
    input.copyTo(out, unmarked);
    return out;
}

// True as soon as more than 15 % of the mask is marked, far less than half. With 20 % marked, the
// unmarked share is 0.80, which is below 0.85.
bool mostlyMarked(const cv::Mat& M)
{
    cv::Mat notM;
    cv::bitwise_not(M, notM);
    return cv::mean(notM)[0] / 255 < 0.85;
}

}  // namespace

// Calls a page coloured when one connected saturated region covers more than 5 % of it. Scattered
// coloured specks don't add up, since bwlabel keeps a single region, but holes inside that region
// do count because it is filled.
bool CBookProcess::ColorIdentification_all(cv::Mat picture)
{
    if (picture.empty() || picture.channels() == 1)
        return false;
    const double s = 500.0 / picture.rows;
    cv::Mat small, hsv;
    cv::resize(picture, small,
               cv::Size(std::max(1, static_cast<int>(picture.cols * s)), std::max(1, static_cast<int>(picture.rows * s))),
               0, 0, cv::INTER_LINEAR);
    cv::cvtColor(small, hsv, cv::COLOR_BGR2HSV);
    std::vector<cv::Mat> p;
    cv::split(hsv, p);
    // Saturation must exceed a quarter of its range. The brightness limit leaves out near-black
    // pixels, whose saturation is mostly noise.
    cv::Mat mask = (p[1] > 63.75) & (p[2] > 30);
    mask = bwlabel(mask.clone(), 50);
    return cv::mean(mask)[0] / 255 > 0.05;
}

// Picks a fill by colour and mode: coloured pages in mode 0 are inpainted at full size, other
// three-channel pages on a copy 600 rows high whose result is scaled back, and grey pages get a
// flat mean grey. Some paths return the input itself, which shares its pixels with the caller's
// picture, so the result can't be assumed to be a separate copy.
cv::Mat CBookProcess::BookStretch_inpaint(cv::Mat picture, int mode)
{
    if (picture.empty() || picture.cols < 20 || picture.rows < 20)
        return picture;
    if (picture.channels() != 1 && picture.channels() != 3)
        return picture;
    const double s = 600.0 / picture.rows;
    cv::Mat work;
    cv::resize(picture, work, cv::Size(static_cast<int>(picture.cols * s), static_cast<int>(picture.rows * s)), 0, 0,
               cv::INTER_LINEAR);
    // A one-channel picture gives false here, so the branch below may rely on three channels.
    const bool colour = ColorIdentification_all(work);

    if (colour && mode == 0) {
        if (work.cols <= 200)
            return picture;
        // Coloured background: grey-dark or very dark regions of a 40-pixel band.
        cv::Mat hsv;
        cv::cvtColor(work, hsv, cv::COLOR_BGR2HSV);
        std::vector<cv::Mat> p;
        cv::split(hsv, p);
        cv::Mat M = ((p[1] < 89) & (p[2] < 50)) | (p[2] < 30);
        // The band is 40 pixels of the input, not of the working copy: at 3000 rows s is 0.2 and b
        // is 8.
        const int b = static_cast<int>(40 * s);
        // Pictures under about 80 pixels in either direction are scaled up so far that two bands
        // no longer fit; the caller then gets a cv::Exception.
        if (work.cols < 2 * b || work.rows < 2 * b)
            CV_Error(cv::Error::StsBadSize, "page too small for its border band");
        keepBand(M, b);
        const cv::Mat band = M.clone();
        cv::rectangle(M, cv::Rect(0, 0, M.cols, M.rows), cv::Scalar(255), 1, 1);
        M = CDetectionWhitePage::bwlabel_mask(M, cv::Point(0, 0));
        M = bwlabel(M, 15);
        dilateWith(M, ellipse(3));
        // Takes out the drawn frame and whatever labelling and widening added beyond the pixels
        // found dark.
        M &= band;
        cv::Mat full = markedAt(M, picture.size());
        dilateWith(full, ellipse(4));
        // The outermost pixels are repainted in any case, even where no dark region was found.
        cv::rectangle(full, cv::Rect(0, 0, picture.cols, picture.rows), cv::Scalar(255), 3, 1);
        cv::Mat out;
        cv::inpaint(picture, full, out, 3.0, cv::INPAINT_NS);
        repairEdgeRows(out);
        return out;
    }

    if (mode == 1 && picture.channels() == 3) {
        // Strict darkness: all three channels below 60 % of their means.
        std::vector<cv::Mat> ch;
        cv::split(work, ch);
        // Starts fully marked, so a pixel survives the ANDs below only if it is dark in all three
        // channels.
        cv::Mat M(work.size(), CV_8UC1, cv::Scalar(255));
        for (const cv::Mat& c : ch) {
            // The limit is cut to a whole number: a channel mean of 181 gives 108.6 and thus 108.
            const double t = static_cast<int>(0.6 * cv::mean(c)[0]);
            M &= c < t;
        }
        borderConnection(M, 5);
        // With this much marked, the dark area is likely content and not a border, so the picture
        // goes back unchanged.
        if (mostlyMarked(M))
            return picture;
        cv::Mat painted;
        cv::inpaint(work, M, painted, 3.0, cv::INPAINT_NS);
        repairEdgeRows(painted);
        return compose(picture, painted, M);
    }

    if (picture.channels() == 3) {
        // Brightness: darker than the neighbourhood or much darker than the page.
        cv::Mat grey, L;
        cv::cvtColor(work, grey, cv::COLOR_BGR2GRAY);
        cv::blur(grey, L, cv::Size(100, 100), cv::Point(-1, -1), cv::BORDER_DEFAULT);
        cv::Mat L95;
        L.convertTo(L95, CV_8U, 0.95);
        // The first test catches soft shadows: at a local mean of 200 a pixel of 185 is marked
        // (limit 190), though the page-wide limit at the same mean would be 120.
        cv::Mat M = (grey < L95) | (grey < 0.6 * cv::mean(grey)[0]);
        // Only mode 0 confines the marks to a 60-pixel band. In the other modes a dark region may
        // reach any distance inwards as long as it is connected to the border.
        if (mode == 0) {
            const int b = static_cast<int>(60 * s);
            if (work.cols < 2 * b || work.rows < 2 * b)
                CV_Error(cv::Error::StsBadSize, "page too small for its border band");
            keepBand(M, b);
        }
        borderConnection(M, 5);
        cv::Mat painted;
        cv::inpaint(work, M, painted, 3.0, cv::INPAINT_NS);
        repairEdgeRows(painted);
        // Mode 5 ignores the mask when composing: the whole 60-pixel margin comes from the
        // rescaled copy and everything inside it from the input. A picture of 120 pixels or less
        // in one direction has no such inside and is returned entirely from the copy.
        if (mode == 5) {
            cv::Mat out;
            cv::resize(painted, out, picture.size(), 0, 0, cv::INTER_LINEAR);
            const cv::Rect inner(60, 60, picture.cols - 120, picture.rows - 120);
            if (inner.width > 0 && inner.height > 0)
                picture(inner).copyTo(out(inner));
            return out;
        }
        return compose(picture, painted, M);
    }

    // Grey page: dark border regions take the page's mean grey.
    cv::Mat M = work < 0.6 * cv::mean(work)[0];
    borderConnection(M, 2);
    if (mode == 1 && mostlyMarked(M))
        return picture;
    cv::Mat out = picture.clone();
    cv::Mat full = markedAt(M, picture.size());
    // A rim along the border turns grey even if nothing dark touches it.
    cv::rectangle(full, cv::Rect(0, 0, picture.cols, picture.rows), cv::Scalar(255), 10, 1);
    // The mean covers the whole picture, dark borders included, so the fill is a little darker
    // than the paper.
    out.setTo(cv::Scalar(static_cast<int>(cv::mean(picture)[0])), full);
    return out;
}
