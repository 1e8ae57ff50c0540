// Fills of a masked area from the picture around it: four passes (columns
// of the middle band down and up, every row right and left), each copying
// unmarked pixels into the marked runs of its lines.
#include "ExtendedServices/imgColorEnhanceW.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

namespace {

enum class RunRule {
    Mirror,      // a run after an unmarked pixel takes the reflection of the pixels before it
    Repeat,      // ... a shifted copy of the pixels before it
    EdgeMirror,  // only a run at the line's start, the reflection of the pixels after it
};

// One line of a pass, indexed along the scan direction.
struct Line {
    uchar* pixel;       // position 0
    std::ptrdiff_t pixelStep;
    uchar* mark;        // pass mask at position 0
    std::ptrdiff_t markStep;
    int length;

    uchar* px(int i) const { return pixel + i * pixelStep; }
    uchar& mk(int i) const { return mark[i * markStep]; }
};

class PassEngine {
public:
    PassEngine(RunRule rule, bool only255Blocks) : rule_(rule), only255_(only255Blocks) {}

    void run(cv::Mat& image, cv::Mat& marks) const {
        const int h = image.rows, w = image.cols;
        const int margin = w / 20;
        const std::ptrdiff_t ps = static_cast<std::ptrdiff_t>(image.step[0]);
        const std::ptrdiff_t ms = static_cast<std::ptrdiff_t>(marks.step[0]);
        // Filling only clears marks: a line without marks is skipped.
        for (int pass = 0; pass < 4; ++pass) {
            const bool reverse = pass % 2 == 1;
            if (pass < 2) {
                cv::Mat marked;
                cv::reduce(marks, marked, 0, cv::REDUCE_MAX);
                for (int c = margin; c < w - margin; ++c) {
                    if (marked.at<uchar>(0, c) == 0) continue;
                    Line l{image.ptr<uchar>(0) + 3 * c, ps, marks.ptr<uchar>(0) + c, ms, h};
                    scan(reversed(l, reverse));
                }
            } else {
                for (int r = 0; r < h; ++r) {
                    if (cv::countNonZero(marks.row(r)) == 0) continue;
                    Line l{image.ptr<uchar>(r), 3, marks.ptr<uchar>(r), 1, w};
                    scan(reversed(l, reverse));
                }
            }
        }
    }

private:
    static Line reversed(Line l, bool reverse) {
        if (!reverse) return l;
        return Line{l.px(l.length - 1), -l.pixelStep, &l.mk(l.length - 1), -l.markStep, l.length};
    }

    bool usable(uchar v) const { return only255_ ? v != 255 : v == 0; }

    // Step t of a run: target and source inside the line, target marked,
    // source usable.
    bool fits(const Line& l, int target, int source) const {
        return target >= 0 && target < l.length && source >= 0 && source < l.length && l.mk(target) != 0 &&
               usable(l.mk(source));
    }

    static void copyPixel(const Line& l, int target, int source) {
        std::copy_n(l.px(source), 3, l.px(target));
        l.mk(target) = 0;
    }

    void scan(const Line& l) const {
        if (rule_ == RunRule::EdgeMirror) {
            if (l.mk(0) == 0) return;
            for (int p = 0; p < l.length; ++p) {
                int t = 0;
                while (fits(l, p - t, p + 1 + t)) {
                    copyPixel(l, p - t, p + 1 + t);
                    ++t;
                }
                if (t > 0) return;
            }
            return;
        }
        int p = 0;
        while (p < l.length) {
            if (l.mk(p) == 0) {  // no run starts at an unmarked pixel
                ++p;
                continue;
            }
            int t = 0;
            if (rule_ == RunRule::Mirror) {
                while (fits(l, p + t, p - 1 - t)) {
                    copyPixel(l, p + t, p - 1 - t);
                    ++t;
                }
            } else {
                while (fits(l, p + t, p - 1 - t)) {
                    l.mk(p + t) = 0;
                    ++t;
                }
                for (int i = 0; i < t; ++i) std::copy_n(l.px(p + i - t), 3, l.px(p + i));
            }
            p += t + 1;
        }
    }

    RunRule rule_;
    bool only255_;
};

bool acceptable(const cv::Mat& picture, const cv::Mat& mask) {
    if (picture.empty() || picture.type() != CV_8UC3 || mask.empty()) return false;
    return mask.depth() == CV_8U && (mask.channels() == 1 || mask.channels() == 3) && mask.size() == picture.size();
}

cv::Mat firstChannel(const cv::Mat& mask) {
    if (mask.channels() == 1) return mask.clone();
    cv::Mat first;
    cv::extractChannel(mask, first, 0);
    return first;
}

cv::Mat darkestChannel(const cv::Mat& picture) {
    return minSrc2Gray(picture.isContinuous() ? picture : picture.clone());
}

// Mirror fill that takes nothing from dark content or its surroundings.
cv::Mat guardedMirror(const cv::Mat& picture, const cv::Mat& work) {
    const cv::Mat grey = darkestChannel(picture);
    cv::Mat local, scaled, dark;
    cv::blur(grey, local, cv::Size(15, 15), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    local.convertTo(scaled, CV_8U, 0.85);
    dark = (scaled > grey) | (grey < 80);
    cv::bitwise_or(dark, work, dark);
    const int s = std::min(picture.rows, picture.cols) < 1000 ? 5 : 15;
    cv::Mat marks;
    cv::dilate(dark, marks, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(s, s)));
    cv::Mat filled = picture.clone();
    PassEngine(RunRule::Mirror, false).run(filled, marks);
    return filled;
}

// Dark spots (more than 5 levels below their local mean) of a filled
// picture replaced by the reflection of their surroundings.
cv::Mat spotsRemoved(const cv::Mat& filled) {
    const cv::Mat grey = darkestChannel(filled);
    int k = std::min(filled.rows, filled.cols) / 10;
    if (k % 2 == 0) ++k;
    cv::Mat local, marks;
    cv::blur(grey, local, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    cv::subtract(local, cv::Scalar(5), local);
    marks = local > grey;
    cv::Mat out = filled.clone();
    PassEngine(RunRule::Mirror, true).run(out, marks);
    return out;
}

cv::Mat edgeFill(const cv::Mat& picture, const cv::Mat& mask, int method, bool edgeMirror) {
    if (!acceptable(picture, mask)) return picture;
    cv::Mat work = firstChannel(mask);
    cv::Mat result = picture.clone();
    switch (method) {
    case 0:
        cv::inpaint(picture, work, result, 3.0, cv::INPAINT_NS);
        break;
    case 1:
    case 2: {
        const RunRule rule = method == 2 ? RunRule::Repeat : (edgeMirror ? RunRule::EdgeMirror : RunRule::Mirror);
        PassEngine(rule, false).run(result, work);
        break;
    }
    case 3:
        guardedMirror(picture, work).copyTo(result, work);
        break;
    case 4:
        spotsRemoved(CimgColorEnhanceW::edgeFillMaskW(picture, mask, 1)).copyTo(result, work);
        break;
    default:
        break;
    }
    return result;
}

}  // namespace

cv::Mat CimgColorEnhanceW::edgeFillMaskW(cv::Mat picture, cv::Mat mask, int method) {
    return edgeFill(picture, mask, method, false);
}

cv::Mat CimgColorEnhanceW::edgeMirrorFillMaskW(cv::Mat picture, cv::Mat mask, int method) {
    return edgeFill(picture, mask, method, true);
}
