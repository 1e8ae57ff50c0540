// The still chain: regions, processing steps, file names and saving.
#include <cmath>
#include <cstring>
#include <vector>

#include "Helper/zv_log.h"
#include "KImageHelper.h"
#include "KImageHelperSteps.h"

using zvsdk::ImageRef;

namespace {

// Corners run top left, top right, bottom right, bottom left, the order manualRegions uses too.
// The far edges are w and h themselves, not w - 1 and h - 1.
KRectR wholePicture(int w, int h) {
    KRectR r;
    r.m_pt[0] = KPoint(0, 0);
    r.m_pt[1] = KPoint(w, 0);
    r.m_pt[2] = KPoint(w, h);
    r.m_pt[3] = KPoint(0, h);
    return r;
}

// The outline of the document in image, or the whole image when none is
// found.
KRectR detectedOrWhole(const CZvImageHelper& lib, KImage* image, bool* found) {
    float angle = 0.0f;
    KPoint corners[4];
    *found = lib.fyktDetectRect(image, angle, corners, KRect(0, 0, 0, 0));
    // *found stays false for this fallback: the single-image mode keeps the whole picture as its
    // region, while the face mode uses the flag to leave out its second cut.
    if (!*found) return wholePicture(image->width, image->height);
    zvsdk::normaliseOutline(angle, corners, image->width, image->height);
    return KRectR(corners, angle);
}

// Manual rectangles in picture pixels; the list ends at the first entry
// whose right and bottom are both 0.
std::vector<KRectR> manualRegions(const ImageParam& p, long W, long H) {
    std::vector<KRectR> out;
    // A shown size of 0 (never set) means the rectangles are in picture pixels.
    const bool scaled = p.nShowWidth != W && p.nShowWidth > 0 && p.nShowHeight > 0;
    // Factors from shown to picture pixels: W 4000 shown 1000 wide gives sx 4.0, so a dLeft of
    // 10.7 becomes 42.8 and is cut to 42.
    const float sx = scaled ? static_cast<float>(W) / static_cast<float>(p.nShowWidth) : 1.0f;
    const float sy = scaled ? static_cast<float>(H) / static_cast<float>(p.nShowHeight) : 1.0f;
    for (int i = 0; i < ZVSDK_MAX_MANUALCROP; ++i) {
        const MANUALCROP& m = p.manualCrop[i];
        // If already the first entry is blank, the list comes back empty and captureCKImage
        // returns 15.
        if (m.dRight == 0.0 && m.dBottom == 0.0) break;
        int L, T, R, B;
        if (scaled) {
            L = static_cast<int>(std::trunc(static_cast<double>(sx) * m.dLeft));
            R = static_cast<int>(std::trunc(static_cast<double>(sx) * m.dRight));
            T = static_cast<int>(std::trunc(static_cast<double>(sy) * m.dTop));
            B = static_cast<int>(std::trunc(static_cast<double>(sy) * m.dBottom));
        } else {
            // Fractions are dropped towards zero, as in the scaled branch. Neither branch clips to
            // the picture or orders the edges, so fyktCutR gets the rectangle as the caller gave
            // it.
            L = static_cast<int>(m.dLeft);
            R = static_cast<int>(m.dRight);
            T = static_cast<int>(m.dTop);
            B = static_cast<int>(m.dBottom);
        }
        KRectR r;
        r.m_pt[0] = KPoint(L, T);
        r.m_pt[1] = KPoint(R, T);
        r.m_pt[2] = KPoint(R, B);
        r.m_pt[3] = KPoint(L, B);
        out.push_back(r);
    }
    return out;
}

// A later failure never replaces an earlier code, so the loop can go on with the remaining regions
// and still return the first thing that went wrong.
void keepFirstFailure(long* rc, long code) {
    if (*rc == 0) *rc = code;
}

}  // namespace

// Saves the whole picture with no cropping or processing. It returns 1 for success and 0 for
// failure, the reverse of captureCKImage, and leaves szFilePath unchanged.
long CKImageHelper::captureImage(unsigned char* data, long width, long height, long size, ImageParam imageParam,
                                 char* szFilePath) {
    // The buffer must hold at least 3 bytes a pixel: 640 x 480 needs 921600.
    if (!data || !szFilePath || !m_imageHelper.handle || width <= 0 || height <= 0 || size < 3 * width * height)
        return 0;
    std::string path;
    if (!zvsdk::readBounded(szFilePath, kStillPathSize, &path) || path.empty()) return 0;
    ImageRef image(m_imageHelper, m_imageHelper.fyktCreateImageFromArray(static_cast<int>(width),
                                                                         static_cast<int>(height), 3,
                                                                         reinterpret_cast<char*>(data), false));
    if (!image) return 0;
    const bool ok = zvsdk::savePicture(m_imageHelper, path, image.get(), static_cast<int>(imageParam.nXDPI),
                                       static_cast<int>(imageParam.nYDPI), imageParam.nJpgQuality, false, nullptr);
    return ok ? 1 : 0;
}

// Cuts the picture into regions and takes each one through turning, colour, clean-up, watermark,
// scaling and saving. szFilePath is input and output: it brings the requested path, must be
// writable for kStillPathSize bytes, and returns the names written. The result is 0 or the first
// failure code. A processing step that fails is only logged, while a failed cut, name or save also
// sets the code.
long CKImageHelper::captureCKImage(unsigned char* data, long width, long height, long size, ImageParam imgParam,
                                   char* szFilePath, int* saveError) {
    if (saveError) *saveError = 0;
    if (!szFilePath) return 5;
    std::string requested;
    // The path is copied before the buffer is emptied, because all output names are built from
    // this copy.
    const bool terminated = zvsdk::readBounded(szFilePath, kStillPathSize, &requested);
    szFilePath[0] = '\0';  // from here on the buffer collects the names written
    if (!terminated || requested.empty()) {
        ZV_LOG_ERROR("capture path is empty or longer than %zu bytes", kStillPathSize - 1);
        return 7;
    }
    if (!data) return 5;
    if (!zvsdk::usablePicture(m_imageHelper, width, height, size)) return 6;
    zvsdk::PathParts parts;
    // Checked in every crop mode, although only numbered names are built from parts, so a path
    // without an extension is refused for a single file too.
    if (!zvsdk::splitPath(requested, &parts)) {
        ZV_LOG_ERROR("capture path %s has no file name with an extension", requested.c_str());
        return 7;
    }
    const int W = static_cast<int>(width), H = static_cast<int>(height);
    const int crop = imgParam.nCropType;
    if (crop == CROP_BOOK || crop > CROP_FACE || crop < CROP_NONE) {
        ZV_LOG_ERROR("crop mode %d gives no region for a still", crop);
        return 8;
    }

    ImageRef src(m_imageHelper, m_imageHelper.fyktCreateImageFromArray(W, H, 3, reinterpret_cast<char*>(data), false));
    if (!src) {
        ZV_LOG_ERROR("the captured picture cannot be wrapped");
        return 1;
    }

    // Regions to keep.
    std::vector<KRectR> regions;
    if (crop == CROP_NONE) {
        regions.push_back(wholePicture(W, H));
    } else if (crop == CROP_SINGLE_IMAGE) {
        bool found = false;
        regions.push_back(detectedOrWhole(m_imageHelper, src.get(), &found));
    } else if (crop == CROP_MULTI_IMAGE) {
        KRectRArray found = m_imageHelper.fyktDetectRectMulti(src.get(), KRect(0, 0, 0, 0));
        // A negative count becomes 0 and at most 20 entries are read. Unlike the single-image mode
        // there is no fallback to the whole picture, so finding nothing ends in code 15 below.
        const int n = std::max(0, std::min(found.m_nCount, 20));
        for (int i = 0; i < n; ++i) regions.push_back(found.m_rectR[i]);
    } else {
        regions = manualRegions(imgParam, W, H);
    }
    if (regions.empty()) {
        ZV_LOG_ERROR("no region to keep (crop mode %d), nothing written", crop);
        return 15;
    }

    const bool manual = crop == CROP_MANUAL || crop == CROP_FACE;
    const bool numbered = crop == CROP_MULTI_IMAGE || manual;
    // Manual regions need the source turned once before cutting. Detected regions were measured on
    // the unturned source, so they are cut first and each piece is turned in the loop.
    const float turn = zvsdk::rotationAngle(imgParam.nRotate);
    // Manual rectangles refer to the turned picture.
    if (manual && turn != 0.0f && !src.replace(m_imageHelper.fyktRotateImage(src.get(), turn)))
        ZV_LOG_ERROR("turning the picture failed, rectangles are cut from the unturned one");

    long rc = 0;
    // Advances only when a region reaches naming: a failed cut leaves no gap in the numbers, but a
    // failed save uses its number up.
    int counter = 0;
    const bool single = regions.size() == 1;
    for (const KRectR& region : regions) {
        ImageRef work(m_imageHelper, m_imageHelper.fyktCutR(src.get(), region));
        // With one region nothing reads src after this cut, so it can go before the steps below
        // make further images.
        if (single) src.reset();
        if (!work) {
            ZV_LOG_ERROR("cutting a region failed");
            keepFirstFailure(&rc, 1);
            continue;
        }
        if (!manual && turn != 0.0f && !work.replace(m_imageHelper.fyktRotateImage(work.get(), turn)))
            ZV_LOG_ERROR("turning the region failed");
        // Here the caller's rectangle only narrows the search: the document is looked for inside
        // the piece, and without one the piece stays as cut.
        if (crop == CROP_FACE) {
            bool found = false;
            KRectR inner = detectedOrWhole(m_imageHelper, work.get(), &found);
            if (found && !work.replace(m_imageHelper.fyktCutR(work.get(), inner)))
                ZV_LOG_ERROR("cutting the document out of the rectangle failed");
        }
        // Each step takes the released image and returns the one to go on with, so the old pointer
        // must not be used afterwards.
        work.reset(setColorStyle(imgParam.nColorStyle, work.release()));
        work.reset(setImageAdjust(imgParam, work.release()));
        zvsdk::fillDenoiseDeskew(m_imageHelper, imgParam, work);
        // This runs after the colour steps, so finger removal is left out for the settings that
        // have already made the page grey or black and white.
        if (imgParam.nForeignRemovalType == REMOVE_FINGER) {
            const int a = imgParam.nImageAdjust;
            const bool skip = a == ADJUST_COLOR_GRAY || a == ADJUST_DOCUMENT_BW || a == ADJUST_GRAY ||
                              a == ADJUST_BLACK_WHITE || imgParam.nColorStyle == COLOR_STYLE_GRAY ||
                              imgParam.nColorStyle == COLOR_STYLE_BLACK_WHILE;
            if (!skip && !work.replace(m_imageHelper.fyktBookStretch_FingerRemoval(work.get(), 0)))
                ZV_LOG_ERROR("finger removal failed");
        } else if (imgParam.nForeignRemovalType == REMOVE_PUNCH_HOLD) {
            // False is the usual answer for a page without holes; the image
            // library logs a real failure as an error itself.
            if (!m_imageHelper.fyktPunchHold(work.get(), true, false, 255, 255, 255))
                ZV_LOG_DEBUG("no binding holes found");
        }
        // The mark goes on before the resize, so it is scaled together with the page.
        work.reset(setWaterMark(imgParam, work.release(), nullptr, nullptr));

        // Back to the size the caller asked for when it differs from the
        // delivered one.
        if (imgParam.nShowWidth > 0 && imgParam.nShowHeight > 0 && imgParam.nShowWidth != W &&
            imgParam.nShowHeight != H) {
            // The factors compare whole pictures but apply to the region: 4000 delivered and 2000
            // asked give 0.5, so a region 1501 wide becomes 750.5, rounded to 751.
            const float xs = static_cast<float>(imgParam.nShowWidth) / static_cast<float>(W);
            const float ys = static_cast<float>(imgParam.nShowHeight) / static_cast<float>(H);
            const int nw = static_cast<int>(static_cast<double>(static_cast<float>(work.get()->width) * xs) + 0.5);
            const int nh = static_cast<int>(static_cast<double>(static_cast<float>(work.get()->height) * ys) + 0.5);
            // A tiny region can round to 0, as 1 pixel at 0.25 does; it then keeps its size.
            if (nw > 0 && nh > 0 && !work.replace(m_imageHelper.fyktResize(work.get(), nw, nh, 0.0f, 1)))
                ZV_LOG_ERROR("scaling to %dx%d failed", nw, nh);
        }

        // Name and save; only names of written files are reported.
        const std::string name = numbered ? zvsdk::numberedName(parts, counter++) : requested;
        const std::string sep = numbered ? ";" : "";
        const std::size_t used = std::strlen(szFilePath);
        const std::size_t room = kStillPathSize - 1 - used - sep.size();
        // The first test also covers room, which is unsigned and wraps to a huge value when the
        // buffer is full. Testing before the save avoids writing a file whose name could not be
        // reported.
        if (used + sep.size() + 1 > kStillPathSize || name.size() > room) {
            ZV_LOG_ERROR("the name %s does not fit the result buffer, region not saved", name.c_str());
            keepFirstFailure(&rc, 4);
            continue;
        }
        const std::string target = zvsdk::freeFileName(name, imgParam.bIsCoverFile, room);
        if (target.empty()) {
            ZV_LOG_ERROR("no free file name for %s", name.c_str());
            keepFirstFailure(&rc, 4);
            continue;
        }
        if (!zvsdk::savePicture(m_imageHelper, target, work.get(), static_cast<int>(imgParam.nXDPI),
                                static_cast<int>(imgParam.nYDPI), 50, false, nullptr, saveError)) {
            keepFirstFailure(&rc, 1);
            continue;
        }
        // The name actually used is reported, which may differ from the one asked for. Numbered
        // modes end every name with a semicolon, the last one included.
        zvsdk::appendBounded(szFilePath, kStillPathSize, target + sep);
    }
    // A code other than 0 can come with names in szFilePath, since regions that succeeded stay
    // saved.
    return rc;
}
