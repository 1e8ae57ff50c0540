#pragma once
#include <vector>

#include "idecoder.h"

// Decoder kind 1 ("turbojpeg"): one JPEG picture per call, with DCT scaling
// when the requested size is smaller than the picture.
class CJpegDecoder : public IDecoder {
public:
    explicit CJpegDecoder(ColorSpaceType output) : m_output(output) {}
    ~CJpegDecoder() override { Uninit(); }

    bool Init(MediaType type, int width, int height) override;
    void Uninit() override;
    bool SupportColorSpaceType(MediaType type, ColorSpaceType& cs) override;
    bool isSupportSubSamplingDecode() override { return true; }
    bool Decode(unsigned char* data, int width, int height, int len, unsigned char* out,
                int& outLen) override;
    bool Decode(unsigned char* data, int width, int height, int len, unsigned char** out,
                int& outLen, int& format) override;
    bool DecodeInto(unsigned char* data, int width, int height, int len, unsigned char* out,
                    int capacity, int& outLen, int& format) override;
    bool Decode(unsigned char*, int, unsigned char*, int&) override { return false; }
    bool DecodeAsyn_AddData(unsigned char*, int) override { return false; }
    bool DecodeAsyn_GetData(unsigned char*, int&, int, int) override { return false; }

    // One-shot decode at the picture's own size: B, G, R bytes, format 2.
    bool Decode(unsigned char* data, int len, unsigned char** out, int& outLen, int& format);

private:
    struct Header {
        int width = 0, height = 0, subsamp = 0, colorspace = 0;
    };
    bool readHeader(unsigned char* data, int len, Header& h);
    // The size TurboJPEG decodes to within width x height; logs when none fits.
    bool fitSize(const Header& h, int width, int height, int& sw, int& sh);
    void logDecompressFailure(int line);
    // The decode into a new buffer, into buf (capacity bytes) when it is not
    // null; *used receives the buffer written.
    bool decodeTo(unsigned char* data, int width, int height, int len, unsigned char* buf,
                  int capacity, unsigned char** used, int& outLen, int& format);

    ColorSpaceType m_output;
    void* m_handle = nullptr;
    std::vector<unsigned char> m_planes;  // planar decode that needs repacking
};
