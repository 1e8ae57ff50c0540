// Stamped-page filters: keep the seal on a grey page, split the page into a
// seal layer and the rest, cut the seal out, or remove it.
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "ExtendedServices/imgColorEnhanceW.h"
#include "SealDocument/SealDetection.h"

using zvseal::ContinuousPage;

namespace {

// Four filters that recolour a stamped page in place, sharing one frame: reject unusable input,
// work on a continuous page, balance it, classify the pixels, recolour them in a single pass,
// restore the channel order and commit. Three of them take their seal mask from detectSeal, with
// the seal colour in the third channel; the last builds its own masks with that colour in the
// first channel. Thresholds are measured before any pixel is recoloured, and once channels are
// exchanged every way out passes through the reverse exchange and the commit.
void swapRedBlue(cv::Mat& m) { cv::cvtColor(m, m, cv::COLOR_BGR2RGB); }

// A caller's buffer is reused only if it matches the page exactly, because the layer is written
// row by row in step with the page as three bytes per pixel.
bool isLayerFor(const cv::Mat& layer, const cv::Mat& src) {
    return !layer.empty() && layer.type() == CV_8UC3 && layer.size() == src.size() && layer.isContinuous();
}

const std::uint8_t kWhite[3] = {255, 255, 255};

void put(std::uint8_t* dst, const std::uint8_t* p) { dst[0] = p[0], dst[1] = p[1], dst[2] = p[2]; }

}  // namespace

cv::Mat CimgColorEnhanceW::gimpSealDocEnhanceSigW1(cv::Mat& src, bool swapRB) {
    if (!zvseal::usablePage(src)) return src;
    ContinuousPage page(src);
    cv::Mat& img = page.work;
    if (swapRB) swapRedBlue(img);

    zvseal::Detection d = zvseal::detectSeal(img, zvseal::Variant{});
    // OpenCV's 8-bit hue runs from 0 to 179 and red lies at both ends, hence two ranges: hues 5
    // and 175 stay, 90 goes. This comes before sealLevels so that the removed pixels do not count
    // in its means.
    if (!swapRB) d.seal &= (d.hue < 15) | (d.hue > 150);
    const zvseal::SealLevels l = zvseal::sealLevels(img, d);

    for (int y = 0; y < img.rows; ++y) {
        std::uint8_t* p = img.ptr<std::uint8_t>(y);
        const int* red = d.redness.ptr<int>(y);
        const std::uint8_t* s = d.seal.ptr<std::uint8_t>(y);
        for (int x = 0; x < img.cols; ++x, p += 3) {
            if (s[x] && zvseal::strongSealPixel(red[x], p[2], l)) {
                // The stored redness still fits, as each pixel is changed once: (80, 80, 200) has
                // redness 120, moves by 60 and becomes (20, 20, 255), the last value saturated.
                zvseal::strengthen(p, red[x]);
            } else {
                // Weak seal pixels also end here: (150, 160, 190) turns to grey 209, (40, 60, 100)
                // to grey 40.
                zvseal::greyPage(p);
            }
        }
    }
    if (swapRB) swapRedBlue(img);
    page.commit();
    return src;
}

cv::Mat CimgColorEnhanceW::gimpSealDocEnhanceW(cv::Mat& src, cv::Mat& sealImg, cv::Mat& restImg, bool swapRB) {
    if (!zvseal::usablePage(src)) return src;
    // Every pixel of both layers is written below, so their entry contents
    // (and channel order) do not matter; unfit buffers are replaced.
    if (!isLayerFor(sealImg, src)) sealImg = cv::Mat(src.size(), CV_8UC3);
    // The layers are references, so a replacement buffer reaches the caller.
    if (!isLayerFor(restImg, src)) restImg = cv::Mat(src.size(), CV_8UC3);
    ContinuousPage page(src);
    cv::Mat& img = page.work;
    if (swapRB) swapRedBlue(img);

    zvseal::Variant v;
    // Here the paper limit stays at 80 even on a dark page, and bluish pixels count towards the
    // mean redness that sets the detection levels.
    v.paperLimitFromMean = false;
    v.dropBluish = false;
    const zvseal::Detection d = zvseal::detectSeal(img, v);
    const zvseal::SealLevels l = zvseal::sealLevels(img, d);

    for (int y = 0; y < img.rows; ++y) {
        std::uint8_t* p = img.ptr<std::uint8_t>(y);
        std::uint8_t* sp = sealImg.ptr<std::uint8_t>(y);
        std::uint8_t* rp = restImg.ptr<std::uint8_t>(y);
        const int* red = d.redness.ptr<int>(y);
        const std::uint8_t* s = d.seal.ptr<std::uint8_t>(y);
        for (int x = 0; x < img.cols; ++x, p += 3, sp += 3, rp += 3) {
            if (s[x] && zvseal::strongSealPixel(red[x], p[2], l)) {
                zvseal::strengthen(p, red[x]);
                put(sp, p);
                put(rp, kWhite);
            } else {
                // Toned before the copy, so page and layer agree: (100, 120, 155) loses (255 -
                // 155) / 2 = 50 and becomes (50, 70, 105).
                zvseal::tonePage(p, false);
                put(sp, kWhite);
                put(rp, p);
            }
        }
    }
    if (swapRB) {
        swapRedBlue(img);
        // The layers were filled from the exchanged page, so they have to be turned back with it.
        swapRedBlue(sealImg);
        swapRedBlue(restImg);
    }
    page.commit();
    return src;
}

cv::Mat CimgColorEnhanceW::gimpSealDocEnhanceSigW2(cv::Mat& src, bool swapRB) {
    if (!zvseal::usablePage(src)) return src;
    ContinuousPage page(src);
    cv::Mat& img = page.work;
    if (swapRB) swapRedBlue(img);

    zvseal::Variant v;
    v.dropBluish = false;
    v.refBonus = swapRB ? 10 : 0;
    // Matters only together with the bonus: the reference never exceeds 20, so u reaches 21 only
    // when 10 is added, as with reference 15 and u 25.
    v.acceptEqualAtHighRef = true;
    const zvseal::Detection d = zvseal::detectSeal(img, v);

    // Seal pixels whose R clearly dominates, grouped into boxes and judged.
    cv::Mat dominant(img.size(), CV_8UC1);
    for (int y = 0; y < img.rows; ++y) {
        const std::uint8_t* p = img.ptr<std::uint8_t>(y);
        const std::uint8_t* s = d.seal.ptr<std::uint8_t>(y);
        std::uint8_t* o = dominant.ptr<std::uint8_t>(y);
        for (int x = 0; x < img.cols; ++x, p += 3)
            o[x] = (s[x] && p[2] > p[1] + 10 && p[2] > p[0] + 10 && p[2] > 128) ? 255 : 0;
    }
    int g = std::min(img.rows, img.cols) / 80;
    // The side is kept odd so the dilation is centred, and never 0: a shorter side of 1280 gives
    // 16 and then 17, one under 80 gives 1.
    if (g % 2 == 0) ++g;
    const std::vector<cv::Rect> boxes = zvseal::outermostBoxes(zvseal::regionBoxes(dominant, g, false, false));
    cv::Mat region = dominant.clone();
    zvseal::regionTest(region, boxes, false);
    // Boxes judged as seals are 0 in region and drop out. Mask pixels outside every judged box
    // keep their value and count as markings.
    const cv::Mat marking = dominant & region;
    const zvseal::SealLevels l = zvseal::sealLevels(img, d);

    cv::Mat sealImage(img.size(), CV_8UC3);
    const int w = img.cols, h = img.rows;
    // The bounds start inverted, so a page without a usable seal pixel ends with the maximum below
    // the minimum and fails the size test.
    int minX = w - 1, minY = h - 1, maxX = 0, maxY = 0;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* p = img.ptr<std::uint8_t>(y);
        std::uint8_t* q = sealImage.ptr<std::uint8_t>(y);
        const int* red = d.redness.ptr<int>(y);
        const std::uint8_t* s = d.seal.ptr<std::uint8_t>(y);
        const std::uint8_t* mk = marking.ptr<std::uint8_t>(y);
        for (int x = 0; x < w; ++x, p += 3, q += 3) {
            if (s[x] && !mk[x] && zvseal::strongSealPixel(red[x], p[2], l)) {
                // The box keeps clear of a 6-pixel margin of the picture.
                if (x < minX && x >= 6) minX = x;
                if (y < minY && y >= 6) minY = y;
                if (x > maxX && x < w - 5) maxX = x;
                if (y > maxY && y < h - 5) maxY = y;
                zvseal::strengthen(p, red[x]);
                put(q, p);
            } else {
                zvseal::tonePage(p, false);
                put(q, kWhite);
            }
        }
    }
    if (swapRB) {
        swapRedBlue(img);
        swapRedBlue(sealImage);
    }
    page.commit();
    // The page is already recoloured and committed at this point, so the caller gets the enhanced
    // page instead of a crop. Spans of 100 x 100 just pass, 99 x 101 do not.
    if (maxX < minX || maxY < minY || (maxX - minX) * (maxY - minY) < 10000) return src;
    // The box's last row and column stay out of the crop.
    return sealImage(cv::Range(minY, maxY), cv::Range(minX, maxX));
}

cv::Mat CimgColorEnhanceW::gimpSealDocEnhanceSigW3(cv::Mat& src, bool swapRB) {
    if (!zvseal::usablePage(src)) return src;
    ContinuousPage page(src);
    cv::Mat& img = page.work;

    // The hue is taken before the channel exchange below, so it follows the page's incoming
    // channel order.
    const cv::Mat hue = zvseal::balancePage(img, true);
    // With swapRB false red seals are sought: red becomes the first channel.
    if (!swapRB) swapRedBlue(img);
    cv::Mat R;
    cv::extractChannel(img, R, 0);

    // Boosted plane (seal and paper bright, writing dark) and the pixels
    // where R clearly dominates (with a red hue when red seals are sought).
    cv::Mat boosted(img.size(), CV_8UC1), dominant(img.size(), CV_8UC1);
    for (int y = 0; y < img.rows; ++y) {
        const std::uint8_t* p = img.ptr<std::uint8_t>(y);
        const std::uint8_t* hp = hue.ptr<std::uint8_t>(y);
        std::uint8_t* o = boosted.ptr<std::uint8_t>(y);
        std::uint8_t* dm = dominant.ptr<std::uint8_t>(y);
        for (int x = 0; x < img.cols; ++x, p += 3) {
            // Red is lifted and neutral tones stay: (200, 90, 100) gives 200 + 210, saturated to
            // 255, while grey 40 remains 40.
            o[x] = cv::saturate_cast<std::uint8_t>(p[0] + std::max(0, 2 * p[0] - p[1] - p[2]));
            const bool redHue = swapRB || hp[x] < 15 || hp[x] > 150;
            dm[x] = (p[0] > p[1] + 10 && p[0] > p[2] + 10 && p[0] > 50 && redHue) ? 255 : 0;
        }
    }
    cv::Mat around;
    cv::blur(boosted, around, cv::Size(15, 15));
    // Still dark after the boost means writing, even beneath a seal: with surroundings of 200 the
    // limit is 140.
    const cv::Mat boostDark = boosted < around * 70 / 100;

    // Ink: darker than its surroundings in the darkest channel.
    const cv::Mat grey = minSrc2Gray(img);
    int w = std::min(img.rows, img.cols) / 20;
    if (w % 2 == 0) ++w;
    cv::blur(grey, around, cv::Size(w, w));
    const cv::Mat ink = grey < around * 90 / 100;

    cv::Mat redInk = ink & dominant;

    int g = std::min(img.rows, img.cols) / 40;
    if (g % 2 == 0) ++g;
    const std::vector<cv::Rect> found = zvseal::regionBoxes(redInk, g, true, true);
    cv::Mat fill = cv::Mat::zeros(img.size(), CV_8UC1);
    for (const cv::Rect& box : found) fill(box).setTo(255);
    // Red ink outside the found boxes is discarded, so each pixel left lies in a box that
    // regionTest judges, directly or through an enclosing one.
    redInk &= fill;

    cv::Mat region = redInk.clone();
    zvseal::regionTest(region, zvseal::outermostBoxes(found), true);
    const cv::Mat marking = redInk & region;
    const cv::Mat candidate = redInk & ~region;
    // R is a separate plane, so the stretch leaves the page alone; it has to precede the test
    // against 95 below.
    histStretchMaskW(R, candidate, 0.0f, 0.9f);
    const cv::Mat seal = redInk & (R > 95);

    for (int y = 0; y < img.rows; ++y) {
        std::uint8_t* p = img.ptr<std::uint8_t>(y);
        const std::uint8_t* s = seal.ptr<std::uint8_t>(y);
        const std::uint8_t* mk = marking.ptr<std::uint8_t>(y);
        const std::uint8_t* dark = boostDark.ptr<std::uint8_t>(y);
        for (int x = 0; x < img.cols; ++x, p += 3) {
            // The seal mask is cut from all red ink, markings included, hence the second
            // condition. Red ink that is in neither mask is toned like the page.
            if (s[x] && !mk[x]) {
                zvseal::removeSealPixel(p, dark[x] != 0);
            } else if (mk[x]) {
                zvseal::strengthenMarking(p);
            } else {
                zvseal::tonePage(p, true, 0);
            }
        }
    }
    // Mirrors the exchange after the balance, which happens for the opposite flag value than in
    // the other filters.
    if (!swapRB) swapRedBlue(img);
    page.commit();
    return src;
}
