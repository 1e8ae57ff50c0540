#pragma once
// Draws UTF-8 text into a matrix with one TrueType face, glyph by glyph,
// blending each set pixel of the monochrome glyph with a colour.
#include <string>

#include <opencv2/core.hpp>

struct FT_LibraryRec_;
struct FT_FaceRec_;

class CvText {
public:
    // Opens face 0 of the font file; throws when the path is NULL or
    // FreeType cannot open it.
    explicit CvText(const char* fontPath);
    virtual ~CvText();
    CvText(const CvText&) = delete;
    CvText& operator=(const CvText&) = delete;

    // metrics: [0] pixel size, [1] blank width and [2] gap after each
    // character as fractions of the size; absolute values are kept.
    void setFont(int type, cv::Scalar metrics, bool underline, float alpha);
    void restoreFont();

    // Draws from pos (bottom-left of the first glyph) and advances pos.
    // Returns the characters drawn: -1 for an empty picture or NULL text,
    // 0 for text that is not valid UTF-8.
    int putText(cv::Mat& image, const char* text, cv::Point& pos, cv::Scalar colour);
    int putText(cv::Mat& image, std::string text, cv::Point& pos, cv::Scalar colour);

    // New array of the code points of a UTF-8 string plus a terminating 0
    // (caller delete[]s); returns the count, 0 with NULL wide for NULL
    // source, -1 with NULL wide for invalid UTF-8 and -1 for an empty one.
    static int char2Wchar(const char*& source, wchar_t*& wide);

    void putWChar(cv::Mat& image, wchar_t character, cv::Point& pos, cv::Scalar colour);

private:
    FT_LibraryRec_* m_hLibrary = nullptr;
    FT_FaceRec_* m_hFace = nullptr;
    int m_nType = 0;
    cv::Scalar m_metrics;
    bool m_bUnderline = false;
    float m_fAlpha = 1.0f;
};
