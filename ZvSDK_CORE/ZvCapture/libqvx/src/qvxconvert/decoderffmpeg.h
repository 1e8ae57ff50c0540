#pragma once
#include "idecoder.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
namespace qvxff {
struct Codec;
}

// Decoder kind 0 ("ffmpeg"): H.264, H.265 and MJPG through libavcodec, one
// packet in and at most one frame out per call.
class DecoderFfmpeg : public IDecoder {
public:
    explicit DecoderFfmpeg(ColorSpaceType output) : m_output(output) {}
    ~DecoderFfmpeg() override { Uninit(); }

    bool Init(MediaType type, int width, int height) override;
    void Uninit() override;
    bool SupportColorSpaceType(MediaType type, ColorSpaceType& cs) override;
    bool Decode(unsigned char* data, int width, int height, int len, unsigned char* out,
                int& outLen) override;
    bool Decode(unsigned char* data, int width, int height, int len, unsigned char** out,
                int& outLen, int& format) override;
    bool Decode(unsigned char*, int, unsigned char*, int&) override { return true; }
    bool DecodeAsyn_AddData(unsigned char* data, int len) override;
    bool DecodeAsyn_GetData(unsigned char* out, int& outLen, int width, int height) override;

private:
    void close();
    bool sendPacket(const unsigned char* data, int len);
    // The fetches run after a frame was received into m_frame.
    bool receive();
    bool fetchLayout(unsigned char* out, int& outLen, int width, int height);
    bool fetchBgr(unsigned char* out, int& outLen);
    bool fetch420(unsigned char* out, int& outLen);
    bool fetchNative(unsigned char** out, int& outLen, int& format);

    ColorSpaceType m_output;
    const qvxff::Codec* m_ff = nullptr;  // set by the first Init that gets FFmpeg
    bool m_initialised = false;
    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_frame = nullptr;
    AVFrame* m_scratch = nullptr;  // 4:2:0 conversion target
    AVPacket* m_packet = nullptr;
    SwsContext* m_sws = nullptr;
};
