#pragma once
// Reads the size and JFIF density of a JPEG file from its marker segments.

class PdfJpeg {
public:
    PdfJpeg();
    explicit PdfJpeg(char* path);
    ~PdfJpeg();
    PdfJpeg(const PdfJpeg&) = delete;
    PdfJpeg& operator=(const PdfJpeg&) = delete;

    // -1 when the file cannot be used, else the GetSize result.
    int ReadImage();
    // -1 + the number of SOF0 and APP0 segments met; -1 for data that is
    // not a JPEG stream. Never reads outside [data, data + size).
    int GetSize(unsigned char* data, long size);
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
};
