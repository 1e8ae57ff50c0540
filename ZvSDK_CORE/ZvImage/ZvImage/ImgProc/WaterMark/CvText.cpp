/*
 * Renders UTF-8 text into a matrix with FreeType. A string is decoded to code points, then each
 * one is loaded as a monochrome bitmap, blended into the pixels and followed by a pen advance.
 * Size, spacing and opacity are stored on the object and apply to later drawing, so they must be
 * set first. The object owns the library and face handles for its whole life.
 */
#include "WaterMark/CvText.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "WaterMark/Tools.h"

namespace {

// Strict UTF-8 decoding (no overlongs, no surrogates); false when invalid.
bool decodeUtf8(const char* s, std::vector<wchar_t>& out) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        // Example: C3 A9 keeps 3 from the lead byte, then (3 << 6) | 0x29 gives 233, U+00E9.
        unsigned c = *p++;
        int extra;
        unsigned min;
        if (c < 0x80) { extra = 0; min = 0; }
        else if ((c & 0xE0) == 0xC0) { c &= 0x1F; extra = 1; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { c &= 0x0F; extra = 2; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { c &= 0x07; extra = 3; min = 0x10000; }
        else return false;
        for (int k = 0; k < extra; ++k) {
            // The terminating 0 fails this test too, so a sequence cut short ends here without
            // reading past the string.
            if ((*p & 0xC0) != 0x80) return false;
            c = (c << 6) | (*p++ & 0x3F);
        }
        // min rejects overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte form must
        // reach.
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        out.push_back(static_cast<wchar_t>(c));
    }
    return true;
}

}  // namespace

CvText::CvText(const char* fontPath) {
    if (!fontPath) zvtools::error(__FILE__, "CvText", 11, "字体名称为空");
    if (FT_Init_FreeType(&m_hLibrary) != 0) {
        m_hLibrary = nullptr;
        throw std::runtime_error("FreeType could not be initialised");
    }
    if (FT_New_Face(m_hLibrary, fontPath, 0, &m_hFace) != 0) {
        // A throwing constructor never runs the destructor, so the library has to be released
        // here.
        FT_Done_FreeType(m_hLibrary);
        throw std::runtime_error(std::string("cannot open font ") + fontPath);
    }
    FT_Select_Charmap(m_hFace, FT_ENCODING_UNICODE);
    restoreFont();
}

CvText::~CvText() {
    // The face goes first, because closing the library destroys the faces it still holds.
    FT_Done_Face(m_hFace);
    FT_Done_FreeType(m_hLibrary);
}

// Only stores values; the face's pixel size changes when putText handles a character. A direct
// putWChar call uses whatever size was set last.
void CvText::setFont(int type, cv::Scalar metrics, bool underline, float alpha) {
    m_nType = type;
    for (int i = 0; i < 4; ++i) m_metrics[i] = std::fabs(metrics[i]);
    m_bUnderline = underline;
    m_fAlpha = alpha;
}

void CvText::restoreFont() {
    m_nType = 0;
    m_metrics = cv::Scalar(15, 0.5, 0.1, 0);
    m_bUnderline = false;
    m_fAlpha = 1.0f;
    // Needs an open face, which is why the constructor calls this last. A height of 0 means the
    // same as the width.
    FT_Set_Pixel_Sizes(m_hFace, static_cast<FT_UInt>(m_metrics[0]), 0);
}

int CvText::char2Wchar(const char*& source, wchar_t*& wide) {
    wide = nullptr;
    if (!source) return 0;
    std::vector<wchar_t> chars;
    if (!decodeUtf8(source, chars)) return -1;
    const size_t n = chars.size();
    // An empty string also gets this one-element array although the result is -1, so the caller
    // must delete[] it in that case as well.
    wide = new wchar_t[n + 1];
    std::copy(chars.begin(), chars.end(), wide);
    wide[n] = 0;
    return n > 0 ? static_cast<int>(n) : -1;
}

int CvText::putText(cv::Mat& image, const char* text, cv::Point& pos, cv::Scalar colour) {
    if (image.empty() || !text) return -1;
    wchar_t* wide = nullptr;
    const int n = char2Wchar(text, wide);
    int drawn = 0;
    try {
        // Invalid text gives n = -1, so the loop is skipped and 0 is returned.
        for (int i = 0; i < n; ++i) {
            // ASCII is drawn 15 % larger than other characters: at size 15 it gets 17.25, cut to
            // 17.
            const double size = wide[i] < 128 ? m_metrics[0] * 1.15 : m_metrics[0];
            FT_Set_Pixel_Sizes(m_hFace, static_cast<FT_UInt>(size), 0);
            putWChar(image, wide[i], pos, colour);
            ++drawn;
        }
    } catch (...) {
        delete[] wide;
        throw;
    }
    delete[] wide;
    return drawn;
}

int CvText::putText(cv::Mat& image, std::string text, cv::Point& pos, cv::Scalar colour) {
    return putText(image, text.c_str(), pos, colour);
}

void CvText::putWChar(cv::Mat& image, wchar_t character, cv::Point& pos, cv::Scalar colour) {
    const FT_UInt index = FT_Get_Char_Index(m_hFace, static_cast<FT_ULong>(character));
    // A glyph that fails to load or render leaves pos where it was.
    if (FT_Load_Glyph(m_hFace, index, FT_LOAD_DEFAULT) != 0) return;
    const FT_GlyphSlot slot = m_hFace->glyph;
    // An empty outline (a blank) may still render as a 1 x 1 bitmap.
    const bool blank = slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_contours == 0;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return;
    const FT_Bitmap& bmp = slot->bitmap;
    const int rows = blank ? 0 : static_cast<int>(bmp.rows), width = blank ? 0 : static_cast<int>(bmp.width);
    const int pitch = bmp.pitch;
    const int channels = std::min(image.channels(), 4);
    const double alpha = m_fAlpha;
    const size_t esz = image.elemSize1();
    if (esz == 1 && bmp.buffer) {
        for (int i = 0; i < rows; ++i) {
            // A negative pitch is read as rows stored bottom first, so i still counts from the
            // top.
            const unsigned char* line = pitch >= 0 ? bmp.buffer + i * pitch : bmp.buffer + (rows - 1 - i) * -pitch;
            // The last bitmap row lands on pos.y: with 10 rows and pos.y = 50 the glyph covers 41
            // to 50. Parts outside the picture are skipped.
            const int y = pos.y - (rows - 1 - i);
            if (y < 0 || y >= image.rows) continue;
            unsigned char* row = image.ptr<unsigned char>(y);
            for (int j = 0; j < width; ++j) {
                // 0xC0: a set pixel also marks its left neighbour.
                if (!(line[j / 8] & (0xC0 >> (j % 8)))) continue;
                const int x = pos.x + j;
                if (x < 0 || x >= image.cols) continue;
                unsigned char* px = row + static_cast<size_t>(x) * image.channels();
                for (int c = 0; c < channels; ++c) {
                    // At alpha 0.5, white over black gives 127.5, stored as 128.
                    const double v = px[c] * (1.0 - alpha) + colour[c] * alpha;
                    px[c] = static_cast<unsigned char>(std::lround(std::min(255.0, std::max(0.0, v))));
                }
            }
        }
    }
    // Runs even when nothing was drawn. At the default size 15 a blank advances 7.5 + 1.5 = 9, and
    // a glyph 8 wide advances 9.5, cut to 9.
    const double base = width > 0 ? width : m_metrics[0] * m_metrics[1];
    pos.x += static_cast<int>(base + m_metrics[0] * m_metrics[2]);
}
