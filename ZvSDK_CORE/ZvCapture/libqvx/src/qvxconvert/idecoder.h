#pragma once
#include <mutex>

#include "qvxconvert.h"

// Common interface of the decoders behind the keyed registry.
class IDecoder {
public:
    virtual ~IDecoder() = default;

    virtual bool Init(MediaType type, int width, int height) = 0;
    virtual void Uninit() = 0;
    virtual bool SupportColorSpaceType(MediaType type, ColorSpaceType& cs) = 0;
    virtual bool isSupportSubSamplingDecode() { return false; }
    // Into the caller's buffer, sized for width x height in the output layout.
    virtual bool Decode(unsigned char* data, int width, int height, int len,
                        unsigned char* out, int& outLen) = 0;
    // Into a new malloc'ed buffer; format receives its pixel-format number.
    virtual bool Decode(unsigned char* data, int width, int height, int len,
                        unsigned char** out, int& outLen, int& format) = 0;
    // As the decode into a new buffer, but into the caller's buffer of
    // capacity bytes; false when it does not hold the picture or the kind
    // cannot do it.
    virtual bool DecodeInto(unsigned char*, int, int, int, unsigned char*, int, int&, int&) {
        return false;
    }
    virtual bool Decode(unsigned char* data, int len, unsigned char* out, int& outLen) = 0;
    virtual bool DecodeAsyn_IsSupport() { return false; }
    virtual bool DecodeAsyn_AddData(unsigned char*, int) { return true; }
    virtual bool DecodeAsyn_GetData(unsigned char*, int&, int, int) { return true; }
    virtual MediaType GetCurrentMediaType() { return m_mediaType; }

    int getSrcWidth() const { return m_width; }
    int getSrcHeight() const { return m_height; }

protected:
    void OnInit(MediaType type, int width, int height) {
        m_mediaType = type;
        m_width = width;
        m_height = height;
    }

    // Held by every decode and by Uninit, so Uninit never frees codec state
    // under a running decode.
    std::mutex m_lock;

private:
    MediaType m_mediaType = MEDIA_TYPE_UNKNOW;
    int m_width = 0;
    int m_height = 0;
};
