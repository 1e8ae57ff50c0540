#pragma once
// Page writer of one conversion: one libharu document, one page per image at
// one point per pixel. libharu reports errors through error_handler_tv, which
// logs them and returns; every call's result is checked here.
#include <hpdf.h>

#include <cstddef>
#include <functional>

class hpdfoperation {
public:
    hpdfoperation() = default;
    ~hpdfoperation() { discard(); }
    hpdfoperation(const hpdfoperation&) = delete;
    hpdfoperation& operator=(const hpdfoperation&) = delete;

    // JPEG bytes as a page, embedded as they are but for what the decoders
    // pass over between its segments before the frame (JpegStream.h).
    // ERROR_READ_JPGHEAD_FAILED: a JPEG that libharu cannot read (a kind of
    // frame it does not know, such as progressive arithmetic coding);
    // nothing was added. ERROR_DECODE_FAILED: one whose size, as libharu
    // reads it, is above the pixel limit; it is not put in a page.
    int jpegBytes2pdf(const unsigned char* bytes, size_t size, _HPDF_PageSizes PAGE_SIZE_TYPE);
    // Raw 8-bit pixels as a page: colorType 0 = R, G, B rows, else grey rows.
    int rgb2pdf(const unsigned char* srcData, int srcDataWidth, int srcDataHeight, int colorType);
    // Hands the whole document to sink, piece by piece, and frees it.
    // ERROR_STATE when the document cannot be made or sink refuses a piece.
    int save(const std::function<bool(const void*, size_t)>& sink);

    int pageCount() const { return m_pages; }
    // A failure after a page was started: the document cannot be saved.
    bool broken() const { return m_broken; }

private:
    int ensureDocument();
    int addImagePage(HPDF_Image image, _HPDF_PageSizes size, int width, int height);
    void discard();

    HPDF_Doc pdf = nullptr;
    int m_pages = 0;
    bool m_broken = false;
};

void error_handler_tv(HPDF_STATUS error_no, HPDF_STATUS detail_no, void* user_data);
