#pragma once
// Generated pictures and streams, and a reader for recorded files.
#include <cstdint>
#include <string>
#include <vector>

namespace cliptest {

using Bytes = std::vector<unsigned char>;

Bytes yuyvPicture(int w, int h, int index);
Bytes i420Picture(int w, int h, int index);
Bytes yuv422pPicture(int w, int h, int index);
Bytes bgrPicture(int w, int h, int index);
Bytes pcmSamples(int bytes);

// Access units in Annex B form, encoded from generated pictures. hevc selects
// H.265; otherwise H.264 with SEI units removed.
std::vector<Bytes> annexBStream(bool hevc, int w, int h, int frames, int gop);

struct StreamInfo {
    int type = -1;          // AVMediaType
    int codecId = 0;        // AVCodecID
    int width = 0, height = 0;
    int tbNum = 0, tbDen = 0;
    int packets = 0;
    int keyPackets = 0;
    bool firstIsKey = false;
    bool ptsIncreasing = true;
    std::vector<int64_t> pts;
    double durationSec = 0;  // last pts + duration, in seconds
    int64_t decodedSamples = 0;  // audio: samples after decoding
    int decodedFrames = 0;       // video: pictures after decoding
};

struct ClipInfo {
    bool opened = false;
    std::vector<StreamInfo> streams;
    const StreamInfo* find(int mediaType) const;
};

// Opens a file with libavformat, reads every packet and decodes every stream.
ClipInfo probeClip(const std::string& path);

// Second opinion: ffprobe's count of decoded video frames, -1 on failure.
int ffprobeFrameCount(const std::string& path);

bool fileExists(const std::string& path);
int filesIn(const std::string& dir);

}  // namespace cliptest
