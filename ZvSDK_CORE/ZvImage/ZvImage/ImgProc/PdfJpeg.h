#pragma once
// Reads the size and JFIF density of a JPEG file from its marker segments.
#include <cstddef>

namespace zvutil {
class InputFile;
}

class PdfJpeg {
public:
    PdfJpeg();
    explicit PdfJpeg(char* path);
    ~PdfJpeg();
    PdfJpeg(const PdfJpeg&) = delete;
    PdfJpeg& operator=(const PdfJpeg&) = delete;

    // -1 when the file cannot be used, else the GetSize result. Reads the
    // file's header only (m_pBuffer then holds it): at first
    // kFirstHeaderBytes, more while the segments run on, at most
    // kMaxHeaderBytes.
    int ReadImage();
    // The same header read and scan of a file the caller has open (the
    // one it then decodes), whatever its name.
    int ReadOpened(const zvutil::InputFile& in);
    static constexpr size_t kFirstHeaderBytes = size_t(64) << 10;
    static constexpr size_t kMaxHeaderBytes = size_t(1) << 20;
    // -1 + the number of SOF0 and APP0 segments met; -1 for data that is
    // not a JPEG stream. Never reads outside [data, data + size).
    int GetSize(const unsigned char* data, long size);
    // Factor from the file's density unit to dots per inch.
    float JepgSize(int units);
    float GetHDpi() const { return m_fHDpi; }
    float GetWDpi() const { return m_fWDpi; }

    int m_nWidth;
    int m_nHeight;
    unsigned char* m_pBuffer;
    long m_nSize;
    char* m_pFilePath;
    char* m_pExtension;
    float m_fHDpi;
    float m_fWDpi;

private:
    // The marker scan of GetSize; ranPastEnd, when given, tells whether it
    // stopped because the data ended before the start of scan.
    int scan(const unsigned char* data, long size, bool* ranPastEnd);
    static bool runsPastEnd(const unsigned char* data, size_t size);
};
