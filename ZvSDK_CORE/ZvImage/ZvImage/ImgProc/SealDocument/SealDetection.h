#pragma once
// Seal detection shared by the stamped-page filters: the white balance of the
// page, the red components that make up a seal, the boxes of red strokes and
// the test that tells a seal box from other red markings, and the per-pixel
// rules of the final passes. Pictures are 8-bit three-channel and continuous;
// the seal colour is the third channel (the callers exchange channels first).
#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>

namespace zvseal {

// How a filter's detection differs from the plain one.
struct Variant {
    bool paperLimitFromMean = true;  // V limit of the paper mask: 80, or half the mean V of a dark page
    bool dropBluish = true;          // pixels with R + 20 < B never belong to a seal
    int refBonus = 0;                // added to the reference redness of the component test
    bool acceptEqualAtHighRef = false;  // a component at exactly u passes when u >= 21
};

// Minimum component area and erosion size by the longer side.
struct SizeClass {
    int minArea;
    int erosion;
};
inline SizeClass sizeClass(int longerSide) {
    if (longerSide > 3000) return {40000, 5};
    if (longerSide > 1500) return {30000, 3};
    return {20000, 3};
}

inline int redness(int b, int g, int r) { return r - (b + g) / 2; }

// Whether a pixel may belong to a seal at all.
inline bool keepPixel(int b, int r, int red, bool dropBluish) {
    if (red < 10 && r >= 221) return false;
    return !(dropBluish && r + 20 < b);
}

// Red mask threshold (pixels with redness above it) and the reference that
// the component test compares with, both from the mean redness of the kept pixels.
struct RedLevels {
    int ref;
    int threshold;
};
inline RedLevels redLevels(int meanRedness) {
    const int ref = std::max(0, meanRedness);
    if (ref >= 21) return {10, 10};
    return {ref, ref + 10};
}

inline bool acceptComponent(int meanRed, int meanR, int ref, const Variant& v) {
    const int u = ref + v.refBonus;
    const bool redEnough = meanRed > u || (v.acceptEqualAtHighRef && u >= 21 && meanRed >= u);
    return redEnough && meanR >= 81;
}

// Seal mask, redness and the levels of the final pass on a balanced page.
struct Detection {
    cv::Mat redness;  // CV_32S, R - (B + G) / 2
    cv::Mat seal;     // 255 on seal pixels
    cv::Mat hue;      // H plane of the balanced page
    int ref = 0;
};

// The page's two white balances: the global one, then the block balance on
// the paper (S < 60 and V above the limit). Returns the H plane taken between them.
cv::Mat balancePage(cv::Mat& page, bool paperLimitFromMean);

// Balances the page (in place) and finds the red components of a seal.
Detection detectSeal(cv::Mat& page, const Variant& v);

// Thresholds of the seal pixels' final pass: three quarters of the mean
// redness and half the mean R over the seal mask (0 for an empty mask).
struct SealLevels {
    int rs = 0;
    int RS = 0;
};
SealLevels sealLevels(const cv::Mat& page, const Detection& d);

inline bool strongSealPixel(int red, int r, const SealLevels& l) { return red > l.rs || r > l.RS; }

// Pushes a seal pixel (B, G, R) towards pure red by half its redness.
inline void strengthen(unsigned char* p, int red) {
    const int h = red / 2;
    p[0] = cv::saturate_cast<unsigned char>(p[0] - h);
    p[1] = cv::saturate_cast<unsigned char>(p[1] - h);
    p[2] = cv::saturate_cast<unsigned char>(p[2] + h);
}

// A page pixel away from the seal: bright ones (R >= 201) are lifted by a
// tenth of R, to a neutral grey when `neutral`; the others lose half the
// distance of R to white on every channel. R is channel rc of the pixel.
inline void tonePage(unsigned char* p, bool neutral, int rc = 2) {
    const int r = p[rc];
    if (r >= 201) {
        const int a = r / 10;
        if (neutral) {
            p[0] = p[1] = p[2] = cv::saturate_cast<unsigned char>(r + a);
        } else {
            for (int c = 0; c < 3; ++c) p[c] = cv::saturate_cast<unsigned char>(p[c] + a);
        }
    } else {
        const int b = (255 - r) / 2;
        for (int c = 0; c < 3; ++c) p[c] = cv::saturate_cast<unsigned char>(p[c] - b);
    }
}

// A page pixel away from the seal on the grey page: bright ones (R >= 181)
// become a grey a tenth above R, the others their darkest channel.
inline void greyPage(unsigned char* p) {
    const int r = p[2];
    const unsigned char g = r >= 181 ? cv::saturate_cast<unsigned char>(r + r / 10) : std::min(p[0], std::min(p[1], p[2]));
    p[0] = p[1] = p[2] = g;
}

// Seal removal with R as the first channel: a seal pixel turns white, or,
// where writing runs under it (`underWriting`), the grey of its R.
inline void removeSealPixel(unsigned char* p, bool underWriting) {
    if (underWriting)
        p[1] = p[2] = p[0];
    else
        p[0] = p[1] = p[2] = 255;
}

// A red marking that is not a seal, R first: R up by 30, G and B down by 30.
inline void strengthenMarking(unsigned char* p) {
    p[0] = cv::saturate_cast<unsigned char>(p[0] + 30);
    p[1] = cv::saturate_cast<unsigned char>(p[1] - 30);
    p[2] = cv::saturate_cast<unsigned char>(p[2] - 30);
}

// Bounding boxes of the groups of mask pixels: the mask (eroded 2 x 2 first
// when `erodeFirst`) dilated g x g and labelled; a group needs g * g pixels,
// and with `denseOnly` a third of its own box.
std::vector<cv::Rect> regionBoxes(const cv::Mat& mask, int g, bool erodeFirst, bool denseOnly);

// Sorted by area, smallest first; a box inside a later one is dropped.
std::vector<cv::Rect> outermostBoxes(std::vector<cv::Rect> boxes);

// Verdict on one box: true for a seal. n components of 25 pixels or more,
// a the ratio of the longer to the shorter side, nv and nh the label counts
// of the box smeared over its full height and width. With `denseIsSeal` a box
// crowded with more than 20 * a components is a seal too.
inline bool sealBox(int n, int a, int nv, int nh, bool denseIsSeal) {
    if (nv < 3 && nh < 3 && a < 5) return true;
    if (denseIsSeal && n > 20 * a) return true;
    if (n < 5 * a || a >= 6 || (a >= 2 && nv + nh >= 6)) return false;
    return true;
}

// Sets every box of the region image, in order, to 0 (seal) or 255 (marking),
// each judged on the region image as the earlier boxes left it.
void regionTest(cv::Mat& region, const std::vector<cv::Rect>& boxes, bool denseIsSeal);

// Entry of a filter: false (after the message for bad input) when the page
// is returned unchanged. Bad input: no data, not three channels, not 8 bits.
// A page whose shorter side is under 20 pixels is returned silently.
bool usablePage(const cv::Mat& src);

// The page as one continuous run: the page itself, or a copy of a view that
// `commit` writes back.
class ContinuousPage {
public:
    explicit ContinuousPage(cv::Mat& src) : src_(src), copied_(!src.isContinuous()) {
        work = copied_ ? src.clone() : src;
    }
    void commit() {
        if (copied_)
            work.copyTo(src_);
        else
            src_ = work;
    }
    cv::Mat work;

private:
    cv::Mat& src_;
    bool copied_;
};

}  // namespace zvseal
