#pragma once
#include "qvxmuxer.h"

struct AVPacket;

// Container writer of one recording.
class IMuxer {
public:
    virtual int create(char* path, EncodeType mode, int width, int height, int fps, int gop,
                       int channels, int sampleRate, int bitsPerSample) = 0;
    // One passed-through access unit or one encoded audio packet from the caller.
    virtual int write(EncoderDataType type, unsigned char* data, int len, int append) = 0;
    // One packet from the recorder's encoders.
    virtual int write(EncoderDataType type, AVPacket* pkt) = 0;
    virtual int close() = 0;
    virtual ~IMuxer() = default;
};
