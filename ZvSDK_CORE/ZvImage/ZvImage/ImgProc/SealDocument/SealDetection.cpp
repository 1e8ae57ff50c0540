// Seal detection shared by the stamped-page filters.
#include "SealDocument/SealDetection.h"

#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"

namespace zvseal {

// Finds a red seal on a page, narrowing from whole-page statistics to single pixels. detectSeal
// has balancePage even out the paper, derives a redness threshold from the page itself, gathers
// the red pixels into large components and keeps the red pixels of those that pass; sealLevels
// then measures that result for the final pass. regionBoxes, outermostBoxes and regionTest are a
// second chain, used in that order to sort boxes of strokes into seals and other markings.
bool usablePage(const cv::Mat& src) {
    if (src.empty() || src.channels() != 3 || src.depth() != CV_8U) {
        zvext::reportBadPicture();
        return false;
    }
    // The block size in balancePage is a twentieth of the shorter side, so 20 is the smallest side
    // that gives a block of 1; 19 / 20 would be 0.
    return std::min(src.rows, src.cols) >= 20;
}

cv::Mat balancePage(cv::Mat& page, bool paperLimitFromMean) {
    page = docWhitBalance11(page);
    cv::Mat hsv;
    cv::cvtColor(page, hsv, cv::COLOR_BGR2HSV);
    std::vector<cv::Mat> planes;
    cv::split(hsv, planes);
    int limit = 80;
    if (paperLimitFromMean) {
        const int m = static_cast<int>(cv::mean(planes[2])[0]);
        // The limit follows a dark page down so that its paper can still pass: a mean V of 60
        // gives 30, a mean of 80 or more keeps 80.
        if (m < 80) limit = m / 2;
    }
    cv::Mat paper = ((planes[1] < 60) & (planes[2] > limit)) / 255;  // 0/1
    const int d = std::min(page.rows, page.cols) / 20;
    // The page header is assigned anew, so the result may sit in another buffer than the caller's
    // picture; ContinuousPage::commit hands it back.
    page = docWhitBalance1(page, d, d, planes[2], paper);
    return planes[0];
}

Detection detectSeal(cv::Mat& page, const Variant& v) {
    const SizeClass size = sizeClass(std::max(page.rows, page.cols));
    // The returned H plane predates the block balance, so it is dropped here and the hue is taken
    // again from the finished page.
    balancePage(page, v.paperLimitFromMean);

    Detection d;
    cv::Mat hsv;
    cv::cvtColor(page, hsv, cv::COLOR_BGR2HSV);
    d.hue.create(page.size(), CV_8UC1);
    cv::extractChannel(hsv, d.hue, 0);

    // Redness, keep mask and the red mask in one pass.
    d.redness.create(page.size(), CV_32SC1);
    cv::Mat keep(page.size(), CV_8UC1);
    // The sums are 64-bit because about 8.4 million pixels of value 255 already fill a signed
    // 32-bit one.
    long long redSum = 0, kept = 0;
    for (int y = 0; y < page.rows; ++y) {
        const std::uint8_t* p = page.ptr<std::uint8_t>(y);
        int* red = d.redness.ptr<int>(y);
        std::uint8_t* k = keep.ptr<std::uint8_t>(y);
        for (int x = 0; x < page.cols; ++x, p += 3) {
            red[x] = redness(p[0], p[1], p[2]);
            k[x] = keepPixel(p[0], p[2], red[x], v.dropBluish) ? 1 : 0;
            if (k[x]) {
                redSum += red[x];
                ++kept;
            }
        }
    }
    const int meanRed = kept ? static_cast<int>(static_cast<double>(redSum) / static_cast<double>(kept)) : 0;
    // A mean of 12 gives reference 12 and threshold 22; a mean of 21 or more drops both to 10; a
    // negative mean gives 0 and 10.
    const RedLevels levels = redLevels(meanRed);
    d.ref = levels.ref;
    cv::Mat redMask(page.size(), CV_8UC1);
    // This needs a second pass, since the threshold depends on the mean of the whole first one.
    for (int y = 0; y < page.rows; ++y) {
        const int* red = d.redness.ptr<int>(y);
        const std::uint8_t* k = keep.ptr<std::uint8_t>(y);
        std::uint8_t* m = redMask.ptr<std::uint8_t>(y);
        for (int x = 0; x < page.cols; ++x) m[x] = (k[x] && red[x] > levels.threshold) ? 255 : 0;
    }

    // Components of the red mask, gathered by a large dilation.
    cv::Mat gathered;
    // Erosion removes specks and thin lines first; otherwise the 100 x 100 dilation would blow
    // each of them up and tie it to its neighbours.
    cv::erode(redMask, gathered, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(size.erosion, size.erosion)));
    cv::dilate(gathered, gathered, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(100, 100)));
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(gathered, labels, stats, centroids, 8, CV_32S);

    // Mean redness and R of each component over the kept pixels, one pass.
    std::vector<long long> sumRed(count, 0), sumR(count, 0), n(count, 0);
    for (int y = 0; y < page.rows; ++y) {
        const std::uint8_t* p = page.ptr<std::uint8_t>(y);
        const int* red = d.redness.ptr<int>(y);
        const int* lab = labels.ptr<int>(y);
        const std::uint8_t* k = keep.ptr<std::uint8_t>(y);
        for (int x = 0; x < page.cols; ++x) {
            // The means cover all kept pixels of the gathered area, including paper between the
            // strokes, not just the red mask.
            if (!lab[x] || !k[x]) continue;
            sumRed[lab[x]] += red[x];
            sumR[lab[x]] += p[x * 3 + 2];
            ++n[lab[x]];
        }
    }
    std::vector<std::uint8_t> accepted(count, 0);
    for (int i = 1; i < count; ++i) {
        // A lone surviving pixel grows to 100 x 100, which is 10000 pixels and below every minimum
        // area. Heights under 100 arise only where the page edge cuts the dilation, so a page with
        // fewer than 100 rows yields no seal.
        if (stats.at<int>(i, cv::CC_STAT_AREA) <= size.minArea || stats.at<int>(i, cv::CC_STAT_HEIGHT) < 100)
            continue;
        const double c = static_cast<double>(n[i]);
        const int mr = n[i] ? static_cast<int>(static_cast<double>(sumRed[i]) / c) : 0;
        const int mR = n[i] ? static_cast<int>(static_cast<double>(sumR[i]) / c) : 0;
        accepted[i] = acceptComponent(mr, mR, d.ref, v) ? 1 : 0;
    }

    // The seal is made of the red pixels of the accepted components.
    d.seal.create(page.size(), CV_8UC1);
    for (int y = 0; y < page.rows; ++y) {
        const int* lab = labels.ptr<int>(y);
        const std::uint8_t* m = redMask.ptr<std::uint8_t>(y);
        std::uint8_t* s = d.seal.ptr<std::uint8_t>(y);
        // Testing the uneroded mask brings back thin strokes inside an accepted component. Label
        // 0, the background, is never accepted because the loop above starts at 1.
        for (int x = 0; x < page.cols; ++x) s[x] = (m[x] && accepted[lab[x]]) ? 255 : 0;
    }
    return d;
}

// Must run after detection and before the page is recoloured, as it reads R from the page. A mean
// redness of 100 and a mean R of 180 give rs 75 and RS 90.
SealLevels sealLevels(const cv::Mat& page, const Detection& d) {
    long long sumRed = 0, sumR = 0, n = 0;
    for (int y = 0; y < page.rows; ++y) {
        const std::uint8_t* p = page.ptr<std::uint8_t>(y);
        const int* red = d.redness.ptr<int>(y);
        const std::uint8_t* s = d.seal.ptr<std::uint8_t>(y);
        for (int x = 0; x < page.cols; ++x) {
            if (!s[x]) continue;
            sumRed += red[x];
            sumR += p[x * 3 + 2];
            ++n;
        }
    }
    SealLevels l;
    if (n) {
        const double c = static_cast<double>(n);
        l.rs = static_cast<int>(static_cast<double>(sumRed) / c * 3.0 / 4.0);
        l.RS = static_cast<int>(static_cast<double>(sumR) / c / 2.0);
    }
    return l;
}

std::vector<cv::Rect> regionBoxes(const cv::Mat& mask, int g, bool erodeFirst, bool denseOnly) {
    cv::Mat grown;
    if (erodeFirst)
        cv::erode(mask, grown, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2, 2)));
    else
        grown = mask;
    cv::dilate(grown, grown, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(g, g)));
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(grown, labels, stats, centroids, 8, CV_32S);
    std::vector<cv::Rect> boxes;
    for (int i = 1; i < count; ++i) {
        const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                           stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        const int area = stats.at<int>(i, cv::CC_STAT_AREA);
        // One pixel dilated away from the edge already has g * g pixels, so a group can fall short
        // only where the picture's edge cuts it.
        if (area < g * g) continue;
        if (denseOnly && area < box.area() / 3) continue;
        boxes.push_back(box);
    }
    return boxes;
}

std::vector<cv::Rect> outermostBoxes(std::vector<cv::Rect> boxes) {
    std::sort(boxes.begin(), boxes.end(), areaSortAes);
    std::vector<cv::Rect> kept;
    for (size_t i = 0; i < boxes.size(); ++i) {
        bool inside = false;
        // A box equals its intersection with another only when it lies inside it. Of identical
        // boxes the last one survives, since each is compared with later ones only.
        for (size_t j = i + 1; j < boxes.size() && !inside; ++j) inside = (boxes[i] & boxes[j]) == boxes[i];
        if (!inside) kept.push_back(boxes[i]);
    }
    return kept;
}

void regionTest(cv::Mat& region, const std::vector<cv::Rect>& boxes, bool denseIsSeal) {
    cv::Mat labels, stats, centroids, smear;
    for (const cv::Rect& box : boxes) {
        cv::Mat part = region(box);
        // The part is judged on its own: smears read nothing outside the box.
        const cv::Mat alone = part.clone();
        const int count = cv::connectedComponentsWithStats(alone, labels, stats, centroids, 8, CV_32S);
        int n = 0;
        for (int i = 1; i < count; ++i) n += stats.at<int>(i, cv::CC_STAT_AREA) >= 25 ? 1 : 0;
        const int w = box.width, h = box.height;
        // Integer ratio: a 90 x 40 box gives 2.
        const int a = std::max(w, h) / std::min(w, h);
        cv::dilate(alone, smear, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, h)));
        // The count includes the background label, so a value below 3 means at most one smeared
        // group.
        const int nv = cv::connectedComponents(smear, labels, 8, CV_32S);
        cv::dilate(alone, smear, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(w, 1)));
        const int nh = cv::connectedComponents(smear, labels, 8, CV_32S);
        // Writes through to the region image. With n 12, a 2, nv 3 and nh 3 the box is filled with
        // 255, because a is at least 2 and nv + nh reaches 6.
        part.setTo(sealBox(n, a, nv, nh, denseIsSeal) ? 0 : 255);
    }
}

}  // namespace zvseal
