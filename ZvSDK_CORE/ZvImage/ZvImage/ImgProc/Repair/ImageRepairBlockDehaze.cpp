// Block-wise dehazing on image records, its interactive callbacks and the
// block dark channel.
#include "Repair/BlockDehazeSettings.h"
#include "Repair/ImageRepair.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <opencv2/core/core_c.h>

#include "Display.h"
#include "Helper/zv_log.h"

// Removes haze from 8-bit colour records using one dark value per block. MinFilter reduces each
// block to the lowest sample of its first three channels; quw takes the atmospheric light from
// where that map peaks and pushes the pixels away from it. The globals below are shared with the
// trackbar callbacks: on_trackbar1 derives w from w1 before the run, while on_trackbar2 reuses the
// w stored last. Both go through dehazeAndShow, which reads src and replaces dst.
int block = 500;
int w1 = 100;
// Stays 0 until on_trackbar1 runs; with weight 0 the transmission is 1 and quw returns an
// unchanged copy.
double w = 0;
IplImage* src = nullptr;
IplImage* dst = nullptr;

namespace {

bool isColourRecord(const IplImage* img) {
    return img && img->imageData && img->depth == IPL_DEPTH_8U && img->nChannels >= 3 && img->width > 0 &&
           img->height > 0;
}

std::uint8_t roundByte(double v) {
    // Clamping comes before the cast because recovered values can fall below 0 or above 255.
    return static_cast<std::uint8_t>(std::min(255.0, std::max(0.0, std::nearbyint(v))));
}

// Runs the dehazing of the callbacks and shows the result where a display is.
void dehazeAndShow() {
    if (!src) return;
    IplImage* result = CImageRepair::quw(src, block, w);
    if (!result) return;
    // The old result is released only after a new one exists, so a failed run leaves the previous
    // dst in place.
    if (dst) cvReleaseImage(&dst);
    dst = result;
    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) {
        zvdisplay::imshow("目的图像", cv::cvarrToMat(dst));
        zvdisplay::waitKey(30);
    }
}

}  // namespace

// The ROI of image serves as the block cursor and is cleared on return, so callers must pass a
// record without an ROI of their own.
IplImage* MinFilter(IplImage* image, int blockHeight, int blockWidth) {
    if (!isColourRecord(image) || blockHeight < 1 || blockWidth < 1) return nullptr;
    IplImage* dark = cvCreateImage(cvGetSize(image), image->depth, 1);
    IplImage* buffer = cvCreateImage(cvSize(blockWidth, blockHeight), image->depth, image->nChannels);
    IplImage* level = cvCreateImage(cvSize(blockWidth, blockHeight), image->depth, 1);
    // The inclusive bounds pick up the remainder strip: height 1200 with blocks of 500 gives rows
    // at 0, 500 and 1000, the last 200 high. At height 1000 the third row starts outside and is
    // skipped.
    for (int by = 0; by <= image->height / blockHeight; ++by) {
        for (int bx = 0; bx <= image->width / blockWidth; ++bx) {
            const int x = bx * blockWidth, y = by * blockHeight;
            if (x >= image->width || y >= image->height) continue;
            const CvRect cell = cvRect(x, y, std::min(blockWidth, image->width - x), std::min(blockHeight, image->height - y));
            const CvRect part = cvRect(0, 0, cell.width, cell.height);
            cvSetImageROI(image, cell);
            cvSetImageROI(buffer, part);
            cvCopy(image, buffer);
            cvResetImageROI(image);
            double m = 255.0;
            for (int coi = 1; coi <= 3; ++coi) {
                // cvMinMaxLoc accepts only one channel, so the channel of interest selects each in
                // turn.
                cvSetImageCOI(buffer, coi);
                double lo = 0, hi = 0;
                cvMinMaxLoc(buffer, &lo, &hi);
                m = std::min(m, lo);
            }
            cvSetImageCOI(buffer, 0);
            cvResetImageROI(buffer);
            cvSet(level, cvScalar(m));
            cvSetImageROI(level, part);
            cvSetImageROI(dark, cell);
            cvCopy(level, dark);
            cvResetImageROI(dark);
            cvResetImageROI(level);
        }
    }
    cvReleaseImage(&buffer);
    cvReleaseImage(&level);
    return dark;
}

IplImage* CImageRepair::quw(IplImage* image, int blockSide, double weight) {
    if (!isColourRecord(image) || image->nChannels != 3 || blockSide < 1) return nullptr;
    // Block dark channel; the strips beyond the whole blocks get shortened
    // edge blocks.
    IplImage* dark = MinFilter(image, blockSide, blockSide);
    if (!dark) return nullptr;

    double lo = 0, hi = 0;
    CvPoint minAt, maxAt;
    cvMinMaxLoc(dark, &lo, &hi, &minAt, &maxAt);
    ZV_LOG_INFO("haze: brightest dark value at %d %d", maxAt.x, maxAt.y);

    IplImage* planes[3];
    for (IplImage*& p : planes) p = cvCreateImage(cvGetSize(image), IPL_DEPTH_8U, 1);
    cvSplit(image, planes[0], planes[1], planes[2], nullptr);
    // Cut at the borders: in a picture 1200 wide, a peak at x = 1000 with blocks of 500 leaves a
    // window 200 wide.
    const CvRect window = cvRect(maxAt.x, maxAt.y, std::min(blockSide, image->width - maxAt.x),
                                 std::min(blockSide, image->height - maxAt.y));
    double light[3];
    for (int c = 0; c < 3; ++c) {
        cvSetImageROI(planes[c], window);
        double pmin = 0, pmax = 0;
        cvMinMaxLoc(planes[c], &pmin, &pmax);
        // Each channel keeps its own maximum, so the three light values may come from different
        // pixels.
        light[c] = pmax;
        cvResetImageROI(planes[c]);
        cvReleaseImage(&planes[c]);
    }
    ZV_LOG_INFO("haze: atmospheric light %g %g %g", light[0], light[1], light[2]);

    IplImage* result = cvCreateImage(cvGetSize(image), IPL_DEPTH_8U, 3);
    for (int y = 0; y < image->height; ++y) {
        const auto* d = reinterpret_cast<const std::uint8_t*>(dark->imageData + y * dark->widthStep);
        const auto* p = reinterpret_cast<const std::uint8_t*>(image->imageData + y * image->widthStep);
        auto* r = reinterpret_cast<std::uint8_t*>(result->imageData + y * result->widthStep);
        for (int x = 0; x < image->width; ++x, p += 3, r += 3) {
            const std::uint8_t transmission = roundByte(255.0 - d[x] * weight);
            double t = transmission / 255.0;
            // The floor limits the stretch to ten times. For d = 100 and weight 1, t is 155 / 255,
            // about 0.61; a sample of 150 under light 200 then becomes 118.
            if (t < 0.1) t = 0.1;
            for (int c = 0; c < 3; ++c) r[c] = roundByte((p[c] - light[c]) / t + light[c]);
        }
    }
    cvReleaseImage(&dark);
    return result;
}

IplImage* CImageRepair::defogTest(IplImage* image) { return quw(image, block, w1 / 100.0); }

void on_trackbar1(int /*position*/) {
    w = w1 / 100.0;
    dehazeAndShow();
}

void on_trackbar2(int /*position*/) { dehazeAndShow(); }
