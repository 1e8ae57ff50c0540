#pragma once
#include <map>
#include <string>

#include "IEncoder.h"

// The module object: one recorder per "muxer-%d" key.
class Qvxmuxer {
public:
    Qvxmuxer() = default;
    ~Qvxmuxer();
    Qvxmuxer(const Qvxmuxer&) = delete;
    Qvxmuxer& operator=(const Qvxmuxer&) = delete;

    void init() { counter_ = 0; }
    int createMuxer(char* keyOut, char* path, int width, int height, MediaType mediaType, int fps,
                    int gop, long audio, int channels, int sampleRate, int bitsPerSample);
    int muxerData(const char* key, unsigned char* data, int len, long isAudio);
    int releaseMuxer(const char* key);

    // Recorder mode and input kind for a camera's media type.
    static void selectModes(MediaType mediaType, bool audio, EncoderDataType* dataType,
                            EncodeType* encodeType);

private:
    int counter_ = 0;
    std::map<std::string, IEncoder*> recorders_;
    std::map<std::string, EncoderDataType> dataTypes_;
};

extern Qvxmuxer* qvxMuxer;
