#include "hpdfoperation.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "Helper/zv_log.h"
#include "JpegStream.h"
#include "Helper/zv_readfile.h"
#include "ZvConvert.h"

namespace {
// Page sides libharu accepts, in points.
constexpr HPDF_REAL kMinSide = 3.0f;
constexpr HPDF_REAL kMaxSide = 14400.0f;
}  // namespace

void error_handler_tv(HPDF_STATUS error_no, HPDF_STATUS detail_no, void*) {
    ZV_LOG_ERROR("ERROR: error_no=%04X, detail_no=%u", static_cast<unsigned>(error_no),
                 static_cast<unsigned>(detail_no));
}

int hpdfoperation::ensureDocument() {
    if (pdf) return ERROR_GOOD;
    pdf = HPDF_New(error_handler_tv, nullptr);
    if (!pdf) {
        ZV_LOG_ERROR("ERROR: cannot create pdf object.");
        return ERROR_MALLOC;
    }
    // Raw pages are stored deflated whatever the order of the pages; JPEG
    // data stay as they are.
    if (HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL) != HPDF_OK) {
        discard();
        return ERROR_STATE;
    }
    return ERROR_GOOD;
}

void hpdfoperation::discard() {
    if (pdf) HPDF_Free(pdf);
    pdf = nullptr;
}

int hpdfoperation::jpegBytes2pdf(const unsigned char* bytes, size_t size, _HPDF_PageSizes PAGE_SIZE_TYPE) {
    if (!bytes || size == 0 || size > std::numeric_limits<HPDF_UINT>::max()) return ERROR_ARGV;
    if (m_broken) return ERROR_STATE;
    const int rc = ensureDocument();
    if (rc != ERROR_GOOD) return rc;
    // libharu reads the segments up to the frame one right after another:
    // they go in without what the decoders pass over between them (fill
    // bytes, stray bytes, markers without data). From the frame on, the
    // file's bytes go in as they are: they are what a viewer decodes.
    std::vector<unsigned char> plain;
    if (zvconvert::plainBeforeFrame(bytes, size, plain)) {
        bytes = plain.data();
        size = plain.size();
    }
    HPDF_Image image = HPDF_LoadJpegImageFromMem(pdf, bytes, static_cast<HPDF_UINT>(size));
    if (!image) {
        HPDF_ResetError(pdf);  // nothing was added; the document goes on
        return ERROR_READ_JPGHEAD_FAILED;
    }
    // The size libharu read is the page's: within the pixel limit too.
    const HPDF_UINT w = HPDF_Image_GetWidth(image), h = HPDF_Image_GetHeight(image);
    if (zvutil::exceedsPixelLimit(w, h)) return ERROR_DECODE_FAILED;
    return addImagePage(image, PAGE_SIZE_TYPE, static_cast<int>(w), static_cast<int>(h));
}

int hpdfoperation::rgb2pdf(const unsigned char* srcData, int srcDataWidth, int srcDataHeight,
                           int colorType) {
    if (!srcData || srcDataWidth <= 0 || srcDataHeight <= 0) return ERROR_ARGV;
    if (m_broken) return ERROR_STATE;
    const int rc = ensureDocument();
    if (rc != ERROR_GOOD) return rc;
    const HPDF_ColorSpace space = colorType == 0 ? HPDF_CS_DEVICE_RGB : HPDF_CS_DEVICE_GRAY;
    HPDF_Image image = HPDF_LoadRawImageFromMem(pdf, srcData, static_cast<HPDF_UINT>(srcDataWidth),
                                                static_cast<HPDF_UINT>(srcDataHeight), space, 8);
    if (!image) {
        HPDF_ResetError(pdf);
        return ERROR_STATE;
    }
    return addImagePage(image, HPDF_PAGE_SIZE_A4, srcDataWidth, srcDataHeight);
}

int hpdfoperation::addImagePage(HPDF_Image image, _HPDF_PageSizes size, int width, int height) {
    if (width <= 0 || height <= 0) {
        HPDF_ResetError(pdf);
        return ERROR_STATE;
    }
    HPDF_Page page = HPDF_AddPage(pdf);
    if (!page) {
        m_broken = true;
        return ERROR_STATE;
    }
    bool ok = HPDF_Page_SetSize(page, size, HPDF_PAGE_LANDSCAPE) == HPDF_OK;
    HPDF_Destination dst = ok ? HPDF_Page_CreateDestination(page) : nullptr;
    ok = dst && HPDF_Destination_SetXYZ(dst, 0, HPDF_Page_GetHeight(page), 1) == HPDF_OK &&
         HPDF_SetOpenAction(pdf, dst) == HPDF_OK;

    // One point per pixel; a side beyond what a page allows is scaled down
    // with the picture, a side below it is stretched.
    const HPDF_REAL longest = static_cast<HPDF_REAL>(std::max(width, height));
    const HPDF_REAL scale = longest > kMaxSide ? kMaxSide / longest : 1.0f;
    const HPDF_REAL pw = std::min(kMaxSide, std::max(kMinSide, width * scale));
    const HPDF_REAL ph = std::min(kMaxSide, std::max(kMinSide, height * scale));
    ok = ok && HPDF_Page_SetHeight(page, ph) == HPDF_OK && HPDF_Page_SetWidth(page, pw) == HPDF_OK &&
         HPDF_Page_DrawImage(page, image, 0, 0, pw, ph) == HPDF_OK;
    if (!ok) {
        m_broken = true;
        return ERROR_STATE;
    }
    ++m_pages;
    return ERROR_GOOD;
}

int hpdfoperation::save(const std::function<bool(const void*, size_t)>& sink) {
    if (!sink) return ERROR_ARGV;
    if (!pdf || m_broken || m_pages == 0) return ERROR_STATE;
    // The document is made in memory and read back in pieces, so every
    // byte reaches the caller's file through its own checked writes.
    bool ok = HPDF_SaveToStream(pdf) == HPDF_OK && HPDF_ResetStream(pdf) == HPDF_OK;
    HPDF_UINT32 left = ok ? HPDF_GetStreamSize(pdf) : 0;
    ok = ok && left > 0;
    std::vector<HPDF_BYTE> buf(ok ? std::min<HPDF_UINT32>(left, 1u << 20) : 0);
    while (ok && left > 0) {
        HPDF_UINT32 n = std::min<HPDF_UINT32>(left, static_cast<HPDF_UINT32>(buf.size()));
        const HPDF_STATUS st = HPDF_ReadFromStream(pdf, buf.data(), &n);
        // The last piece may come with the end-of-stream status.
        ok = (st == HPDF_OK || st == HPDF_STREAM_EOF) && n > 0 && n <= left && sink(buf.data(), n);
        left -= ok ? n : 0;
        if (st == HPDF_STREAM_EOF) {
            HPDF_ResetError(pdf);
            ok = ok && left == 0;
            break;
        }
    }
    discard();
    m_pages = 0;
    return ok ? ERROR_GOOD : ERROR_STATE;
}
