// The book chain and the joining of two image files.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Helper/zv_log.h"
#include "Helper/zv_safewrite.h"
#include "Helper/zv_strcopy.h"
#include "KImageHelper.h"
#include "KImageHelperSteps.h"

using zvsdk::ImageRef;

namespace {

// A private folder for the pages of a merged capture.
class PageFolder {
public:
    bool create() {
        // An unset TMPDIR and one set to an empty string are treated alike: both fall back to
        // /tmp.
        const char* base = std::getenv("TMPDIR");
        return folder_.create(base && *base ? base : "/tmp", "zvbook-");
    }
    const std::string& path() const { return folder_.path(); }
    // Removes a page written into the folder, by its name there.
    void removePage(const std::string& page) {
        // The trailing slash keeps a folder such as /tmp/zvbook-a from matching a file in
        // /tmp/zvbook-ab. The test for an empty path is needed because the prefix would then be
        // just "/", which every absolute path starts with.
        const std::string prefix = folder_.path() + "/";
        if (!folder_.path().empty() && page.compare(0, prefix.size(), prefix) == 0)
            folder_.remove(page.substr(prefix.size()));
    }
    // Removes the folder when it is empty (files handed to the caller stay).
    void removeIfEmpty() { folder_.removeIfEmpty(); }

private:
    zvutil::PrivateFolder folder_;
};

// Modes of the finger remover: which border of the page it searches.
constexpr int kFingerSideLeftPage = 0;
constexpr int kFingerSideRightPage = 2;

// Corners go row by row, not around the outline: top left, top right, bottom left, bottom right.
// The right and bottom edges are passed as the full width and height, not one less.
KRectR pageRegion(int x0, int x1, int h) {
    KRectR r;
    r.m_pt[0] = KPoint(x0, 0);
    r.m_pt[1] = KPoint(x1, 0);
    r.m_pt[2] = KPoint(x0, h);
    r.m_pt[3] = KPoint(x1, h);
    return r;
}

// Gives a modifiable, terminated copy of a path for library calls that are handed a plain char
// pointer. The vector has to outlive the call that uses its data.
std::vector<char> writable(const std::string& s) {
    std::vector<char> v(s.begin(), s.end());
    v.push_back('\0');
    return v;
}

}  // namespace

// Each page runs through cut, flatten, finger removal, inpainting, turn, colour, adjustment, fill
// and watermark, and is then saved on its own. A merge works from those saved files, not from the
// pictures in memory. A page that fails does not stop the other one.
long CKImageHelper::captureBookImage(unsigned char* data, long width, long height, long size, ImageParam imgParam,
                                     char* szFilePath1, char* szFilePath2, int* saveError) {
    // Cleared ahead of every return, so the caller never reads a reason left by an earlier call.
    // It also has to be 0 for savePicture to record the first failure.
    if (saveError) *saveError = 0;
    if (imgParam.nCropType != CROP_BOOK) return 6;
    if (!szFilePath1 || !szFilePath2) return 5;
    // Both requests are copied out before the buffers are emptied, since the same buffers carry
    // the request in and the result out. The two returns above leave the buffers untouched; every
    // later error return leaves them empty or naming saved pages.
    std::string req1, req2;
    const bool ok1 = zvsdk::readBounded(szFilePath1, kBookPathSize, &req1);
    const bool ok2 = zvsdk::readBounded(szFilePath2, kBookPathSize, &req2);
    // From here on the buffers name only files that were written.
    szFilePath1[0] = '\0';
    szFilePath2[0] = '\0';
    if (!ok1 || !ok2 || req1.empty()) {
        ZV_LOG_ERROR("book paths are empty or longer than %zu bytes", kBookPathSize - 1);
        return 7;
    }
    if (!data) return 5;
    if (!zvsdk::usablePicture(m_imageHelper, width, height, size)) return 6;
    zvsdk::PathParts parts1, parts2;
    // The second path is optional, so it is only checked when given; parts2 stays empty otherwise.
    if (!zvsdk::splitPath(req1, &parts1) || (!req2.empty() && !zvsdk::splitPath(req2, &parts2))) {
        ZV_LOG_ERROR("book path without a file name and type");
        return 7;
    }
    if (!zvsdk::isWritableType(parts1.ext) || (!req2.empty() && !zvsdk::isWritableType(parts2.ext))) {
        ZV_LOG_ERROR("book pages cannot be written as %s", parts1.ext.c_str());
        return 8;
    }

    // One requested path: the pages go to a private folder and are merged
    // into it (or handed back from there).
    std::string target1 = req1, target2 = req2, mergeTarget;
    PageFolder folder;
    if (req2.empty()) {
        if (!folder.create()) {
            ZV_LOG_ERROR("no temporary folder for the book pages");
            return 1;
        }
        mergeTarget = req1;
        // The temporary pages take the type of the requested file, which has already passed the
        // writable check above.
        target1 = folder.path() + "/left." + parts1.ext;
        target2 = folder.path() + "/right." + parts1.ext;
    }
    // Index 1 swaps the two targets, 2 asks for a merge, 3 keeps only the left page and 4 only the
    // right. A merge also needs the second path to be empty; with two paths, index 2 saves two
    // separate pages.
    const int index = imgParam.nBookIndex;
    const bool merge = index == 2 && !mergeTarget.empty();

    const int W = static_cast<int>(width), H = static_cast<int>(height);
    ImageRef src(m_imageHelper, m_imageHelper.fyktCreateImageFromArray(W, H, 3, reinterpret_cast<char*>(data), false));
    if (!src) {
        // This return bypasses the cleanup at the end, so the new folder has to be removed here.
        folder.removeIfEmpty();
        return 1;
    }
    // The cuts overlap around the middle, so a spine up to a tenth of the width off centre still
    // leaves both pages whole. With W = 4000 the left page covers columns 0 to 2400 and the right
    // page 1600 to 4000.
    const int L = static_cast<int>(W * (0.5 + 0.1));
    const int R = static_cast<int>(W * (0.5 - 0.1));
    KRectR regions[2] = {pageRegion(0, L, H), pageRegion(R, W, H)};
    const float turn = zvsdk::rotationAngle(imgParam.nRotate);

    long rc = 0;
    std::string written[2];  // file of the left and of the right page
    for (int page = 0; page < 2; ++page) {
        if ((page == 1 && index == 3) || (page == 0 && index == 4)) continue;
        ImageRef cut(m_imageHelper, m_imageHelper.fyktCutR2(src.get(), &regions[page]));
        if (!cut) {
            ZV_LOG_ERROR("cutting book page %d failed", page);
            // The first error is the one returned; a later one does not overwrite it.
            rc = rc ? rc : 1;
            continue;
        }
        // Pages are flattened one at a time, so the side not being worked on is passed as null.
        KImage* left = page == 0 ? cut.get() : nullptr;
        KImage* right = page == 1 ? cut.get() : nullptr;
        ImageRef work(m_imageHelper);
        {
            std::unique_ptr<KBookInfo> infoLeft(new KBookInfo());
            std::unique_ptr<KBookInfo> infoRight(new KBookInfo());
            m_imageHelper.fyktBookStretch_Getlandamarks(left, right, infoLeft.get(), infoRight.get());
            work.reset(m_imageHelper.fyktBookStretch_landamarksStretch(left, right, infoLeft.get(), infoLeft.get(),
                                                                       infoRight.get(), infoRight.get(), false));
        }
        if (work) {
            cut.reset();
        } else {
            ZV_LOG_ERROR("flattening book page %d failed, the page goes on unflattened", page);
            // Ownership moves from cut to work, so the picture is released once, and the steps
            // below always have a picture to work on.
            work.reset(cut.release());
        }
        // Fingers are found where they cross the page border, so they are hidden before the margin
        // inpainting, which would paint that border over and leave the rest of the finger. The hand
        // holds each page at its outer edge: the left border of the left page, the right border of
        // the right page (the remover's right-page side).
        const int fingerSide = page == 0 ? kFingerSideLeftPage : kFingerSideRightPage;
        if (imgParam.nForeignRemovalType == REMOVE_FINGER && imgParam.nImageAdjust != ADJUST_COLOR_GRAY &&
            imgParam.nImageAdjust != ADJUST_DOCUMENT_BW &&
            !work.replace(m_imageHelper.fyktBookStretch_FingerRemoval(work.get(), fingerSide)))
            ZV_LOG_ERROR("finger removal on book page %d failed", page);
        // A step that fails here is only logged: work keeps its previous picture and rc is not
        // changed, so the page can be saved without that step and the call still return 0.
        if (!work.replace(m_imageHelper.fyktBookStretch_inpaint(work.get(), 0)))
            ZV_LOG_ERROR("inpainting book page %d failed", page);
        // Turning waits until the pages are separate, because the cut relies on the left and right
        // halves of the unturned spread.
        if (turn != 0.0f && !work.replace(m_imageHelper.fyktRotateImage(work.get(), turn)))
            ZV_LOG_ERROR("turning book page %d failed", page);
        // These steps may release the picture they are given, so work has to give it up first. If
        // work still held the pointer, reset would release the old picture a second time when a
        // new one comes back.
        work.reset(setColorStyle(imgParam.nColorStyle, work.release()));
        work.reset(setImageAdjust(imgParam, work.release()));
        zvsdk::fillDenoiseDeskew(m_imageHelper, imgParam, work);
        work.reset(setWaterMark(imgParam, work.release(), nullptr, nullptr));

        // Normally the left page goes to the first path and the right page to the second. With
        // index 1 the comparison flips: page 0 gives true != true, so the left page goes to the
        // second path.
        const bool toFirst = (page == 0) != (index == 1);
        const std::string& target = toFirst ? target1 : target2;
        if (target.empty()) {
            ZV_LOG_ERROR("no path for book page %d", page);
            rc = rc ? rc : 7;
            continue;
        }
        zvsdk::PathParts tp;
        zvsdk::splitPath(target, &tp);
        // The caller's quality applies to JPEG only; other types are saved with a fixed 50.
        const int quality = zvsdk::isJpegType(tp.ext) ? imgParam.nJpgQuality : 50;
        if (!zvsdk::savePicture(m_imageHelper, target, work.get(), static_cast<int>(imgParam.nXDPI),
                                static_cast<int>(imgParam.nYDPI), quality, true, "book page ", saveError)) {
            rc = rc ? rc : 1;
            continue;
        }
        // Recorded by page, and only after a successful save, so an empty entry means that page
        // has no file.
        written[page] = target;
        zvutil::copyString(toFirst ? szFilePath1 : szFilePath2, kBookPathSize, target);
    }
    // The spread is released before the merge loads two more pictures, which keeps the peak memory
    // down.
    src.reset();

    if (merge) {
        bool merged = false, saveFailed = false;
        // A merge needs both pages. If one is missing, the other stays in its folder, its buffer
        // still names it and the result is not 0.
        if (!written[0].empty() && !written[1].empty()) {
            std::vector<char> lp = writable(written[0]), rp = writable(written[1]);
            ImageRef l(m_imageHelper, m_imageHelper.fyktLoadImage(lp.data(), 0, 0));
            ImageRef r(m_imageHelper, m_imageHelper.fyktLoadImage(rp.data(), 0, 0));
            ImageRef both(m_imageHelper, (l && r) ? m_imageHelper.fyktMergerImage(l.get(), r.get(), false, false)
                                                  : nullptr);
            merged = both && zvsdk::savePicture(m_imageHelper, mergeTarget, both.get(),
                                                static_cast<int>(imgParam.nXDPI), static_cast<int>(imgParam.nYDPI),
                                                50, false, "the merged book pages ", saveError);
            // Tells a failed save, which savePicture has already logged, from a failed load or
            // join, which still needs a message below.
            saveFailed = both && !merged;
        }
        if (merged) {
            // The single pages go only once the merged file is saved, and the buffers then switch
            // from the page names to the merged name alone.
            folder.removePage(written[0]);
            folder.removePage(written[1]);
            szFilePath2[0] = '\0';
            zvutil::copyString(szFilePath1, kBookPathSize, mergeTarget);
        } else {
            // The pages stay where they are and are handed back. A failed
            // save has said why already.
            if (!saveFailed) ZV_LOG_ERROR("merging the book pages into %s failed", mergeTarget.c_str());
            rc = rc ? rc : 1;
        }
    }
    folder.removeIfEmpty();
    return rc;
}

// Types 1 to 9 paste both pictures onto a new white canvas; any other type pastes the second onto
// the first. Both inputs are loaded into memory, so their files change only if imageFilePath names
// one of them.
long CKImageHelper::combineImage(char* imageFilePath1, char* imageFilePath2, char* imageFilePath, long type,
                                 long offsetX, long offsetY, long Image2width, long Image2height) {
    std::printf("CImageM::CombineImage-start type=%ld\n", type);
    if (!imageFilePath1 || !imageFilePath2 || !imageFilePath || !m_imageHelper.handle) return 0;
    ImageRef a(m_imageHelper, m_imageHelper.fyktLoadImage(imageFilePath1, 0, 0));
    ImageRef b(m_imageHelper, m_imageHelper.fyktLoadImage(imageFilePath2, 0, 0));
    if (!a || !b) {
        std::printf("CImageM::CombineImage-load failed\n");
        return 0;
    }
    // A requested size of 10 or less on either side leaves the second picture as loaded. A failed
    // resize is not fatal here: the join goes on with the original size.
    if (Image2width > 10 && Image2height > 10 &&
        !b.replace(m_imageHelper.fyktResize(b.get(), static_cast<int>(Image2width), static_cast<int>(Image2height),
                                            0.0f, 0)))
        std::printf("CImageM::CombineImage-resize failed\n");

    // Read before any step below replaces the first picture with a new one.
    int dpi = a.get()->xDPI;
    long x1 = 0, y1 = 0, x2 = 0, y2 = 0, cw = 0, ch = 0;
    if (type == 9) {
        if (dpi <= 0) dpi = 96;  // a file without resolution is read as 96
        // At 96 dpi each picture becomes 338 x 213 pixels on a page of 796 x 1123. The first is
        // placed at (169, 213) and the second at (169, 639).
        const int c = static_cast<int>(dpi * 3.53), d = static_cast<int>(dpi * 2.22);
        for (ImageRef* img : {&a, &b}) {
            m_imageHelper.fyktFillBorder(img->get(), 10, 20, 0, 255, 255, 255);
            if (!img->replace(m_imageHelper.fyktResize(img->get(), c, d, 0.0f, 0))) {
                std::printf("CImageM::CombineImage-resize failed\n");
                // The positions below count on both pictures having exactly this size, so a failed
                // resize ends the call.
                return 0;
            }
        }
        x1 = c / 2;
        y1 = d;
        x2 = c / 2;
        y2 = 3L * d;
        cw = static_cast<long>(dpi * 8.3);
        ch = static_cast<long>(dpi * 11.7);
    }
    // Measured after the resizing above, so the layouts use the final sizes.
    const long w1 = a.get()->width, h1 = a.get()->height, w2 = b.get()->width, h2 = b.get()->height;
    // (x1, y1) places the first picture, (x2, y2) the second, and cw x ch is the canvas. Type 9
    // matches no case and keeps the values set above.
    switch (type) {
    case 1: x1 = w2; cw = w1 + w2; ch = std::max(h1, h2); break;
    case 2: y1 = h2; cw = std::max(w1, w2); ch = h1 + h2; break;
    case 3: y1 = h2; x2 = w1 - w2; cw = std::max(w1, w2); ch = h1 + h2; break;
    case 4: x2 = w1; cw = w1 + w2; ch = std::max(h1, h2); break;
    case 5:
        // Side by side with the bottom edges level: heights of 600 and 400 give y1 = 0 and y2 =
        // 200.
        y1 = h1 < h2 ? h2 - h1 : 0;
        x2 = w1;
        y2 = h1 >= h2 ? h1 - h2 : 0;
        cw = w1 + w2;
        ch = std::max(h1, h2);
        break;
    case 6:
        // Second picture below the first with the right edges level: widths of 800 and 600 give x1
        // = 0 and x2 = 200.
        x1 = w1 < w2 ? w2 - w1 : 0;
        x2 = w1 >= w2 ? w1 - w2 : 0;
        y2 = h1;
        cw = std::max(w1, w2);
        ch = h1 + h2;
        break;
    case 7: y2 = h1; cw = std::max(w1, w2); ch = h1 + h2; break;
    case 8:
        x1 = w2;
        y1 = h1 < h2 ? h2 - h1 : 0;
        y2 = h1 >= h2 ? h1 - h2 : 0;
        cw = w1 + w2;
        ch = std::max(h1, h2);
        break;
    default: break;
    }

    // Pictures of one and three channels are joined in colour.
    auto sameChannels = [this](ImageRef& img, int channels) {
        if (img.get()->channel == channels) return true;
        if (img.get()->channel == 1 && channels == 3) return img.replace(m_imageHelper.fyktRGB24Style(img.get()));
        if (img.get()->channel == 3 && channels == 1) return img.replace(m_imageHelper.fyktGrayStyle(img.get()));
        return false;
    };

    if (type >= 1 && type <= 9 && cw > 0 && ch > 0) {
        // The larger channel count wins, so a grey picture joined with a colour one is turned into
        // colour, while two grey ones stay grey.
        const int channels = std::max(a.get()->channel, b.get()->channel);
        if (!sameChannels(a, channels) || !sameChannels(b, channels)) {
            std::printf("CImageM::CombineImage-channels differ\n");
            return 0;
        }
        ImageRef canvas(m_imageHelper, m_imageHelper.fyktCreate(static_cast<int>(cw), static_cast<int>(ch), channels,
                                                                KColor(255, 255, 255)));
        const bool pasted =
            canvas &&
            m_imageHelper.fyktCopyToRect(canvas.get(), a.get(),
                                         KPoint(static_cast<int>(std::max(0L, x1)), static_cast<int>(std::max(0L, y1)))) &&
            m_imageHelper.fyktCopyToRect(canvas.get(), b.get(),
                                         KPoint(static_cast<int>(std::max(0L, x2)), static_cast<int>(std::max(0L, y2))));
        if (!pasted) {
            std::printf("CImageM::CombineImage-paste failed\n");
            return 0;
        }
        // Type 9 is an A4 page at the first picture's resolution; the other
        // layouts keep the first picture's resolution too.
        const int r = type == 9 ? dpi : a.get()->xDPI;
        const bool saved = zvsdk::savePicture(m_imageHelper, imageFilePath, canvas.get(), r, r, 50, false, nullptr);
        std::printf("CImageM::CombineImage-save %s\n", saved ? "done" : "failed");
        return saved ? 1 : 0;
    }

    // Overlay: the second picture pasted onto the first.
    if (offsetX < 0 || offsetY < 0 || offsetX >= w1 || offsetY >= h1) {
        // Besides rejecting a paste that would miss the picture, this check ensures the cut below
        // is at least one pixel wide and high.
        std::printf("CImageM::CombineImage-offset (%ld,%ld) outside the picture\n", offsetX, offsetY);
        return 0;
    }
    if (offsetX + w2 > w1 || offsetY + h2 > h1) {
        // Only the part that fits is kept. A 400 x 300 picture at (600, 500) on an 800 x 600 one
        // is cut to 200 x 100.
        const int cutW = static_cast<int>(std::min(w1 - offsetX, w2));
        const int cutH = static_cast<int>(std::min(h1 - offsetY, h2));
        if (!b.replace(m_imageHelper.fyktCut(b.get(), KRect(0, 0, cutW, cutH)))) {
            std::printf("CImageM::CombineImage-cut failed\n");
            return 0;
        }
    }
    // The first picture is the canvas here, so the second takes on its channel count, even if that
    // turns colour into grey.
    if (!sameChannels(b, a.get()->channel) ||
        !m_imageHelper.fyktCopyToRect(a.get(), b.get(), KPoint(static_cast<int>(offsetX), static_cast<int>(offsetY)))) {
        std::printf("CImageM::CombineImage-paste failed\n");
        return 0;
    }
    const bool saved =
        zvsdk::savePicture(m_imageHelper, imageFilePath, a.get(), a.get()->xDPI, a.get()->yDPI, 50, false, nullptr);
    std::printf("CImageM::CombineImage-save %s\n", saved ? "done" : "failed");
    return saved ? 1 : 0;
}
