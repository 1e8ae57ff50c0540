#pragma once
#include "qvxmuxer.h"

// One recorder.
class IEncoder {
public:
    // 0 or positive for success, a negative code for failure.
    virtual int create(char* path, EncodeType mode, int width, int height, int fps, int gop,
                       int channels, int sampleRate, int bitsPerSample) = 0;
    // 0 for success, a negative code for failure.
    virtual int write(EncoderDataType type, unsigned char* data, int len) = 0;
    virtual int close() = 0;
    virtual ~IEncoder() = default;
};
