/*
 * Drives a separately loaded image library to colour, correct, mark and save captured pictures,
 * names the files they go into, watches frames for automatic capture and edits preview frames.
 * initImageModel must succeed first, since the picture work goes through the function pointers in
 * m_imageHelper. The KImage steps of a chain take over the picture they are given and return the
 * one to go on with, so a caller keeps only the returned pointer. Preview and auto capture instead
 * work on raw buffers of three bytes per pixel and check the stated size first. Auto capture keeps
 * its reference picture, counter and flag in the helper between calls.
 */
#include "KImageHelper.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FileHelper.h"
#include "Helper/zv_log.h"
#include "KImageHelperSteps.h"
#include "SdkPath.h"

// A path without any slash names no folder, so the result is empty rather than a path starting at
// the root.
std::string CKImageHelper::imageLibraryPath(const std::string& sdkPath) {
    if (sdkPath.find('/') == std::string::npos) return std::string();
    return zvsdk::folderOf(sdkPath) + "/ZvImage/libZvImage.so";
}

// Returns 7 when the SDK library cannot find its own path, else the loader's code, with 0 for
// success. The version is asked for only after a successful load, because that call is itself a
// function of the loaded library.
long CKImageHelper::initImageModel() {
    std::string error;
    std::string self = zvsdk::ownLibraryPath(&error);
    if (self.empty()) {
        std::printf("strError = %s\n", error.c_str());
        return 7;
    }
    std::printf("\npathStr is %s\n", self.c_str());
    std::string lib = imageLibraryPath(self);
    int rc = m_imageHelper.loadZvImage(lib.c_str());
    std::printf("loadZvImage result %d\n", rc);
    if (rc != 0) return rc;
    std::string version = m_imageHelper.fyktGetVersion();
    ZV_LOG_INFO("init image model ,version :%s ", version.c_str());
    return 0;
}

long CKImageHelper::uinitImageModel() { return 0; }

// The release function is tested as well as the picture because the library may never have been
// loaded.
CKImageHelper::~CKImageHelper() {
    // The last compared picture belongs to this helper.
    if (m_ImageLastCompare && m_imageHelper.fyktReleaseImage) m_imageHelper.fyktReleaseImage(&m_ImageLastCompare);
}

// ---- steps shared by the chains -------------------------------------------

KImage* CKImageHelper::setColorStyle(COLORSTYLE color, KImage* src) {
    // A null picture passes straight through, so a chain may call this step without checking the
    // one before it.
    if (!src) return src;
    switch (color) {
    case COLOR_STYLE_GRAY: {
        // Grey conversion yields a second picture: the source is released only once that exists,
        // and is handed back unconverted otherwise. The black and white case below works on the
        // source itself, so nothing changes hands there.
        KImage* grey = m_imageHelper.fyktGrayStyle(src);
        if (!grey) return src;
        m_imageHelper.fyktReleaseImage(&src);
        return grey;
    }
    case COLOR_STYLE_BLACK_WHILE:
        if (!m_imageHelper.fyktBrightBalance(src, 0)) ZV_LOG_ERROR("yktBrightBalance failed");
        return src;
    default:
        return src;
    }
}

// Applies one adjustment and returns the picture to go on with. Some library calls change the
// picture in place and answer with a bool, others return a new picture that has to replace the
// held one. ImageRef owns the picture during the step and release() gives it back to the caller,
// also after a failure, which is only logged.
KImage* CKImageHelper::setImageAdjust(ImageParam imgParam, KImage* srcCut) {
    if (!srcCut) return srcCut;
    zvsdk::ImageRef img(m_imageHelper, srcCut);
    const int adjust = imgParam.nImageAdjust;
    bool ok = true;
    switch (adjust) {
    case ADJUST_BRIGHT_BALANCE:
    case ADJUST_DOCUMENT_BW:
        ok = m_imageHelper.fyktBrightBalance(img.get(), 0);
        break;
    case ADJUST_COLOR_ENHANCE:
    case ADJUST_PICTURE_COLOR:
        ok = m_imageHelper.fyktColorEnhance(img.get(), -1);
        break;
    case ADJUST_COLOR_GRAY:
        ok = img.replace(m_imageHelper.fyktGrayStyle(img.get()));
        break;
    case ADJUST_DOCUMENT_COLOR:
        ok = m_imageHelper.fyktDocumentEnhance(img.get());
        break;
    case ADJUST_DOCUMENT_RED:
        ok = m_imageHelper.fyktEnhancement3In1(img.get(), 1, true);
        break;
    case ADJUST_DOCUMENT_BLUE:
        ok = m_imageHelper.fyktEnhancement3In1(img.get(), 2, true);
        break;
    case ADJUST_BILL_ENHANCE:
        ok = img.replace(m_imageHelper.fyktBillDocumentEnhance(img.get()));
        break;
    case ADJUST_GRAY:
    case ADJUST_BLACK_WHITE:
    case ADJUST_PAINTERLY:
    case ADJUST_NOSTALGIC:
    case ADJUST_SKETCH:
    case ADJUST_COLD_BLUE:
    case ADJUST_MOSAIC:
    case ADJUST_NEGATIVE:
        // These effects are applied only while the colour style is plain colour; with grey or
        // black and white chosen the case does nothing and still counts as success. The library's
        // effect number is the enum value less 2.
        if (imgParam.nColorStyle == COLOR_STYLE_COLOR) ok = img.replace(m_imageHelper.fyktPSEffect(img.get(), adjust - 2));
        break;
    default:
        break;
    }
    if (!ok) ZV_LOG_ERROR("image adjustment %d failed, the picture goes on unchanged", adjust);
    return img.release();
}

// The watermark comes back as a new picture, after which srcCut is released and must not be used.
// With the watermark off, text or font missing, or a library failure, srcCut itself is returned,
// so a capture is not lost for want of its mark.
KImage* CKImageHelper::setWaterMark(ImageParam imgParam, KImage* srcCut, char*, char*) {
    const WATERPARAM& w = imgParam.waterParam;
    if (!srcCut || !w.bIsWater) return srcCut;
    if (!w.szWaterContent || !w.szWaterFont) {
        ZV_LOG_ERROR("watermark without text or font");
        return srcCut;
    }
    KImage* marked = m_imageHelper.fyktWaterMark2(srcCut, w.szWaterContent, w.szWaterFont, w.nFontSize, w.nFontR,
                                                  w.nFontG, w.nFontB, w.fOpacity, w.nPositionCode);
    if (!marked) {
        ZV_LOG_ERROR("yktWaterMark2 failed, the picture goes on without watermark");
        return srcCut;
    }
    m_imageHelper.fyktReleaseImage(&srcCut);
    return marked;
}

namespace zvsdk {

// Failure is told by the return value, not by firstError, which stays 0 when the library sets no
// errno. Over several saves sharing one firstError, the first non-zero code is kept: results 0,
// ENOSPC, EACCES leave ENOSPC.
bool savePicture(const CZvImageHelper& lib, const std::string& path, KImage* image, int xDPI, int yDPI,
                 int quality, bool flag, const char* what, int* firstError) {
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    // A library that gives no reason leaves 0, not an older call's errno.
    errno = 0;
    if (lib.fyktSaveImage && lib.fyktSaveImage(name.data(), image, xDPI, yDPI, quality, flag)) return true;
    // Read before logging, since the log call may change errno. ENOSYS stands for a library
    // without a save function.
    const int err = lib.fyktSaveImage ? errno : ENOSYS;
    ZV_LOG_ERROR("saving %s%s failed: %s", what ? what : "", path.c_str(),
                 err ? std::strerror(err) : "the image library gave no reason");
    if (firstError && *firstError == 0) *firstError = err;
    return false;
}

bool usablePicture(const CZvImageHelper& lib, long width, long height, long size) {
    // The side limits are tested before the product, which keeps it small: 3 * 65535 * 65535 is
    // about 12.9 billion and fits a 64-bit long. A larger buffer than needed is accepted.
    return lib.handle && width > 0 && height > 0 && width <= 65535 && height <= 65535 && size >= 3 * width * height;
}

// nRotate counts quarter turns; values outside 1 to 3 mean no turn.
float rotationAngle(int nRotate) {
    switch (nRotate) {
    case 1: return 90.0f;
    case 2: return 180.0f;
    case 3: return 270.0f;
    default: return 0.0f;
    }
}

// Brings a steep angle back by a quarter turn: -90 becomes 0, -60 becomes 30, -45 stays. Only an
// outline that ends exactly at 0 has its corners held to maxX and maxY; the corners of tilted ones
// are left alone.
void normaliseOutline(float& angle, KPoint* corners, int maxX, int maxY) {
    if (angle < -45.0f) angle += 90.0f;
    if (angle == 0.0f) {
        for (int i = 0; i < 4; ++i) {
            corners[i].x = std::min(corners[i].x, maxX);
            corners[i].y = std::min(corners[i].y, maxY);
        }
    }
}

// Runs fill, denoise and deskew in that order, each on the result of the one before. A failing
// step is logged and does not stop the later ones.
void fillDenoiseDeskew(const CZvImageHelper& lib, const ImageParam& p, ImageRef& img) {
    if (!img) return;
    // The fill answers false when it finds no page outline to fill around; a
    // picture it cannot work on or a failure inside, the image library logs
    // as an error itself.
    if (p.nFillType > 0 && !lib.fyktFillBorder(img.get(), 4, 40, p.nFillType - 2, 255, 255, 255))
        ZV_LOG_DEBUG("no page outline found, the border is left as it is");
    if (p.bImageDenoise && !lib.fyktNoise(img.get(), 0)) ZV_LOG_ERROR("yktNoise failed");
    if (p.nOffsetCorrection != 0 && !img.replace(lib.fyktAdjustSkew(img.get()))) ZV_LOG_ERROR("yktAdjustSkew failed");
}

// Splits at the last slash and last dot; folder keeps its slash and ext has no dot.
// "/a/scan.01.jpg" gives "/a/", "scan.01" and "jpg". It answers false, with parts untouched, for
// "/a/b.c/scan" (the dot belongs to a folder), "/a/.jpg" (no stem) and "/a/scan." (no extension).
bool splitPath(const std::string& path, PathParts* parts) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < nameAt || dot == nameAt || dot + 1 >= path.size()) return false;
    parts->folder = path.substr(0, nameAt);
    parts->stem = path.substr(nameAt, dot - nameAt);
    parts->ext = path.substr(dot + 1);
    return true;
}

// With n = 2, "doc_007.jpg" becomes "doc_9.jpg", as leading zeros are not kept, and "doc_a.jpg"
// becomes "doc_2.jpg", since text not starting with a digit counts as 0. Without a usable
// underscore the number is n + 1, so "doc.jpg" with n = 0 becomes "doc_1.jpg".
std::string numberedName(const PathParts& parts, int n) {
    // "<prefix>_<text>": a prefix of at least one character, then the text
    // after the first underscore up to the extension's dot.
    const std::size_t us = parts.stem.find('_');
    if (us != std::string::npos && us > 0 && us + 1 < parts.stem.size()) {
        const std::string prefix = parts.stem.substr(0, us);
        const std::string text = parts.stem.substr(us + 1);
        long number = 0;
        if (std::isdigit(static_cast<unsigned char>(text[0]))) {
            number = std::strtol(text.c_str(), nullptr, 10);
            // Digits too long for a long come back from strtol as LONG_MAX; the cap leaves room to
            // add n without overflow on a 64-bit long.
            if (number > INT_MAX) number = INT_MAX;
        }
        return parts.folder + prefix + "_" + std::to_string(number + n) + "." + parts.ext;
    }
    return parts.folder + parts.stem + "_" + std::to_string(static_cast<long>(n) + 1) + "." + parts.ext;
}

// Returns name itself when it is free or may be covered, else the first free "-k" variant: with
// "a.jpg" and "a-1.jpg" present, "a-2.jpg". Empty means no name: too long, taken and without an
// extension to number before, or all 999999 variants taken. maxLength does not count a terminator.
std::string freeFileName(const std::string& name, bool cover, std::size_t maxLength) {
    if (name.size() > maxLength) return std::string();
    if (cover || !isFileExist(name.c_str())) return name;
    PathParts parts;
    if (!splitPath(name, &parts)) return std::string();
    for (long k = 1; k < 1000000; ++k) {
        std::string candidate = parts.folder + parts.stem + "-" + std::to_string(k) + "." + parts.ext;
        // Later numbers are never shorter, so the first candidate over the limit ends the search.
        if (candidate.size() > maxLength) return std::string();
        if (!isFileExist(candidate.c_str())) return candidate;
    }
    return std::string();
}

static std::string lowered(const std::string& s) {
    std::string out(s);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 may have as plain char.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isJpegType(const std::string& ext) {
    const std::string e = lowered(ext);
    return e == "jpg" || e == "jpeg";
}

bool isWritableType(const std::string& ext) {
    const std::string e = lowered(ext);
    return isJpegType(e) || e == "bmp" || e == "png" || e == "tif" || e == "tiff";
}

// Appends all of text or nothing. With cap 8 and "abc" in buf, four more characters fit, as 3 + 4
// + 1 = 8, while five are refused. A buf with no terminator within cap is refused too.
bool appendBounded(char* buf, std::size_t cap, const std::string& text) {
    const std::size_t used = strnlen(buf, cap);
    if (used >= cap || used + text.size() + 1 > cap) return false;
    std::memcpy(buf + used, text.c_str(), text.size() + 1);
    return true;
}

// Without a terminator in the first cap bytes the answer is false and text keeps its old value.
bool readBounded(const char* buf, std::size_t cap, std::string* text) {
    const std::size_t n = strnlen(buf, cap);
    if (n >= cap) return false;
    text->assign(buf, n);
    return true;
}

}  // namespace zvsdk

// ---- automatic capture ----------------------------------------------------

void CKImageHelper::setAutoCaptureCallback(callBackAutoCapture autoCaptureFun, int param) {
    // Two fields with similar names work together: m_autoCaptureParam counts unchanged frames in a
    // row, autoCaptureParam is the count that triggers a capture, 3 when param is 0.
    m_autoCaptureParam = 0;
    std::printf("*************CKImageHelper::setAutoCaptureCallback param=%d\n", param);
    autoCaptureParam = param == 0 ? 3 : param;
    m_autoFun = autoCaptureFun;
    // Removing the callback drops the reference picture, so the next callback starts from a fresh
    // first frame.
    if (!autoCaptureFun && m_ImageLastCompare) m_imageHelper.fyktReleaseImage(&m_ImageLastCompare);
}

// Compares a frame with the one before it and reports through the callback: 0 when the picture
// changed, 1 once it has then held still long enough. The return value only says whether the frame
// was taken in (1) or not (0), not whether it changed.
long CKImageHelper::CompareImgae(unsigned char* srcData, int width, int height, int size) {
    if (!m_autoFun) return 0;
    if (!srcData || width <= 0 || height <= 0 || static_cast<long>(size) < 3L * width * height) return 0;
    zvsdk::ImageRef current(m_imageHelper,
                            m_imageHelper.fyktCreateImageFromArray(width, height, 3, reinterpret_cast<char*>(srcData), false));
    if (!current) return 0;
    if (width > 1000) {
        int sw = width;
        int scale = 1;
        // Halves until the width is at most 1000: 4000 goes to 2000 and 1000, so scale is 4 and
        // the resize factor 0.25.
        while (sw > 1000) {
            sw /= 2;
            scale *= 2;
        }
        current.replace(m_imageHelper.fyktResize(current.get(), 0, 0, static_cast<float>(1.0 / scale), 0));
    }
    // The first frame has nothing to be compared with; it only becomes the reference, and no
    // callback is made.
    if (!m_ImageLastCompare) {
        m_ImageLastCompare = m_imageHelper.fyktClone(current.get());
        return 1;
    }
    const bool unchanged = m_imageHelper.fyktCompare1(current.get(), m_ImageLastCompare, 180, nullptr, 0);
    // The reference moves on with each frame, so the test is against the previous frame, not the
    // last captured one. If the clone fails, the older reference stays in use.
    KImage* copy = m_imageHelper.fyktClone(current.get());
    if (copy) {
        m_imageHelper.fyktReleaseImage(&m_ImageLastCompare);
        m_ImageLastCompare = copy;
    }
    if (unchanged) {
        ++m_autoCaptureParam;
        // Equality, not "at least", makes this fire once per still period. With a threshold of 3,
        // a change sets bCompare and zeroes the counter, the third unchanged frame calls back with
        // 1, and the fourth does nothing. bCompare also demands a change between two captures.
        if (m_autoCaptureParam == autoCaptureParam) {
            std::printf("*********************m_autoCaptureParam=%d,autoCaptureParam=%d\n", m_autoCaptureParam,
                        autoCaptureParam);
            if (bCompare && m_autoFun) m_autoFun(1);
            bCompare = false;
        }
    } else {
        bCompare = true;
        if (m_autoFun) {
            m_autoCaptureParam = 0;
            m_autoFun(0);
        }
    }
    return 1;
}

// ---- preview --------------------------------------------------------------

long CKImageHelper::drawCropLine(char* ImgBuff, int& nSize, int& nWidth, int& nHeight, int nCropType) {
    if (!ImgBuff || nWidth <= 0 || nHeight <= 0 || static_cast<long>(nSize) < 3L * nWidth * nHeight) return 6;
    char colour[3] = {0, static_cast<char>(255), 0};
    int info[4] = {nHeight, nWidth, 3, 5};
    const int width = nWidth, height = nHeight;

    // Outlines are gathered in frame coordinates and drawn after detection has ended, so a drawn
    // line cannot disturb the search for the next one.
    std::vector<KRectR> outlines;
    {
        zvsdk::ImageRef image(m_imageHelper, m_imageHelper.fyktCreateImageFromArray(width, height, 3, ImgBuff, false));
        if (!image) return 6;
        if (nCropType == CROP_SINGLE_IMAGE || nCropType == CROP_MULTI_IMAGE) {
            float scale = 1.0f;
            zvsdk::ImageRef reduced(m_imageHelper);
            // Detection runs on a reduced copy: a width of 1920 is halved to 960 and 480, giving
            // scale 0.25, and toFrame turns a found x of 100 back into 400.
            if (width > 600) {
                int w = width;
                while (w > 600) {
                    scale /= 2.0f;
                    w /= 2;
                }
                reduced.reset(m_imageHelper.fyktResize(image.get(), 0, 0, scale, 0));
                if (!reduced) scale = 1.0f;  // detect at full size
            }
            KImage* detect = reduced ? reduced.get() : image.get();
            auto toFrame = [scale](KPoint p) {
                return KPoint(static_cast<int>(static_cast<float>(p.x) / scale),
                              static_cast<int>(static_cast<float>(p.y) / scale));
            };
            if (nCropType == CROP_SINGLE_IMAGE) {
                float angle = 0.0f;
                KPoint corners[4];
                KRectR r;
                if (m_imageHelper.fyktDetectRect(detect, angle, corners, KRect(0, 0, 0, 0))) {
                    // The limits are those of the picture searched, as the corners are still in
                    // its coordinates; toFrame has to come after this.
                    zvsdk::normaliseOutline(angle, corners, detect->width, detect->height);
                    for (int k = 0; k < 4; ++k) r.m_pt[k] = toFrame(corners[k]);
                } else {
                    // With no page found, the outline is the whole frame.
                    r.m_pt[0] = KPoint(0, 0);
                    r.m_pt[1] = KPoint(width, 0);
                    r.m_pt[2] = KPoint(width, height);
                    r.m_pt[3] = KPoint(0, height);
                }
                outlines.push_back(r);
            } else {
                KRectRArray found = m_imageHelper.fyktDetectRectMulti(detect, KRect(0, 0, 0, 0));
                // A negative count gives no outlines, and at most 100 are taken.
                const int n = std::max(0, std::min(found.m_nCount, 100));
                for (int i = 0; i < n; ++i) {
                    KRectR r;
                    for (int k = 0; k < 4; ++k) r.m_pt[k] = toFrame(found.m_rectR[i].m_pt[k]);
                    outlines.push_back(r);
                }
            }
        } else if (nCropType == CROP_BOOK) {
            KRectR r;
            // A book is marked by its middle: for a width of 1920 the outline is a strip between x
            // = 959 and 960 over the full height.
            r.m_pt[0] = KPoint(width / 2 - 1, 0);
            r.m_pt[1] = KPoint(width / 2, 0);
            r.m_pt[2] = KPoint(width / 2, height);
            r.m_pt[3] = KPoint(width / 2 - 1, height);
            outlines.push_back(r);
        } else if (nCropType == CROP_FACE) {
            KRectRArray faces = m_imageHelper.fyktFace_detection(image.get());
            const int n = std::max(0, std::min(faces.m_nCount, 100));
            // Faces are searched in the full-size picture, so their corners need no toFrame.
            for (int i = 0; i < n; ++i) outlines.push_back(faces.m_rectR[i]);
        }
    }
    for (const KRectR& r : outlines) {
        for (int k = 0; k < 4; ++k) {
            // The modulo closes the outline, joining corner 3 back to corner 0.
            KPoint ends[2] = {r.m_pt[k], r.m_pt[(k + 1) % 4]};
            m_imageHelper.fyktDrawLineOnImageBuffer(ImgBuff, colour, ends, info);
        }
    }
    return 0;
}

// Turns the picture inside the caller's buffer. nSize goes in as the room available and comes out
// as the bytes used; width and height change with it, so 640 by 480 turned by 90 becomes 480 by
// 640. On 6 (bad input) or 1 (no usable result) the buffer and all three values are unchanged.
long CKImageHelper::rotateImage(char* srcBuf, int& nSize, int& nWidth, int& nHeight, int nRotateA) {
    if (!srcBuf || nWidth <= 0 || nHeight <= 0 || static_cast<long>(nSize) < 3L * nWidth * nHeight) {
        std::printf("src data is null\n");
        return 6;
    }
    KImage* src = m_imageHelper.fyktCreateImageFromArray(nWidth, nHeight, 3, srcBuf, false);
    if (!src) {
        std::printf("src data is null\n");
        return 6;
    }
    zvsdk::ImageRef rotated(m_imageHelper, m_imageHelper.fyktRotateImage(src, static_cast<float>(nRotateA)));
    // The source picture is no longer needed once the turn was tried, and releasing it before the
    // checks covers the failure returns as well.
    m_imageHelper.fyktReleaseImage(&src);
    if (!rotated) {
        std::printf("srcRotate is null\n");
        return 1;
    }
    KImage* r = rotated.get();
    const long bytes = 3L * r->width * r->height;
    unsigned char* pixels = m_imageHelper.fyktGetImageData(r);
    // Only a turn that fits the caller's buffer is copied back (quarter
    // turns keep the byte count; other angles enlarge the canvas).
    if (!pixels || r->channel != 3 || bytes > nSize) {
        std::printf("srcRotate is null\n");
        return 1;
    }
    std::memcpy(srcBuf, pixels, static_cast<std::size_t>(bytes));
    // The cast cannot cut anything off, because bytes was just found to be no larger than the int
    // nSize.
    nSize = static_cast<int>(bytes);
    nWidth = r->width;
    nHeight = r->height;
    return 0;
}
