// Drawing and display entries.
#include <cstdlib>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "Display.h"
#include "ImageDecoder.h"
#include "ZvEntryGuard.h"
#include "ZvImage/ZvImageApi.h"

using zvimg::zvGuard;
using zvimg::zvGuardVoid;

namespace {
cv::Scalar toScalar(const KColor& c) { return cv::Scalar(c.m_nB, c.m_nG, c.m_nR, 0); }
cv::Point toPoint(const KPoint& p) { return cv::Point(p.x, p.y); }

// True when either display variable is set and not empty, unless Qt is told to draw offscreen;
// that setting wins even if DISPLAY is set, because it is tested first.
bool haveDisplay() {
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    if (qpa && std::strcmp(qpa, "offscreen") == 0) return false;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}
}  // namespace

bool yktDrawLine(KImage* image, KPoint from, KPoint to, KColor colour, int thickness) {
    return zvGuard(false, [&]() {
        if (!image) return false;
        cv::Mat m = CAdapter::kimg2Mat(image);
        // A handle without a picture counts as drawn: false is kept for a null handle or a failure
        // raised while drawing.
        if (m.empty()) return true;
        cv::line(m, toPoint(from), toPoint(to), toScalar(colour), thickness, cv::LINE_8, 0);
        return true;
    });
}

bool yktDrawRectR(KImage* image, KRectR quad, KColor colour, int thickness) {
    return zvGuard(false, [&]() {
        if (!image) return false;
        cv::Mat m = CAdapter::kimg2Mat(image);
        if (m.empty()) return true;
        // Each side joins corner i to corner (i + 1) % 4, so the last one, i = 3, runs back to
        // corner 0 and closes the outline. Corners must therefore come in order around the shape.
        for (int i = 0; i < 4; ++i)
            cv::line(m, toPoint(quad.m_pt[i]), toPoint(quad.m_pt[(i + 1) % 4]), toScalar(colour), thickness,
                     cv::LINE_8, 0);
        return true;
    });
}

void yktDrawLineOnImageBuffer(char* buffer, char* colour, KPoint* ends, int* info) {
    zvGuardVoid([&]() {
        // ends must point to two points, since both ends[0] and ends[1] are read; only null
        // pointers are caught here.
        if (!buffer || !colour || !ends || !info) return;
        CImageDecoder::drawLineOnImgBuf(buffer, colour, ends[0], ends[1], info);
    });
}

void yktShowImage(KImage* image) {
    zvGuardVoid([&]() {
        cv::Mat m = CAdapter::kimg2Mat(image);
        // Waiting for a key needs a window someone can see.
        if (m.empty() || !haveDisplay()) return;
        zvdisplay::namedWindow("yktShowImage", 0);
        zvdisplay::imshow("yktShowImage", m);
        zvdisplay::waitKey(0);
    });
}
