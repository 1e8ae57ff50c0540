#pragma once
// Test pictures and the compressed frames made from them.
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// B, G, R picture: red everywhere except a blue square in the top-left
// quarter, so both colour order and orientation show.
Bytes drawCard(int width, int height);

// JPEG of a B, G, R picture with TurboJPEG (TJSAMP_* subsampling).
Bytes encodeJpeg(const Bytes& bgr, int width, int height, int subsamp, int quality = 90);

// Compressed frames of the card from a libavcodec encoder ("libx264",
// "mjpeg"); empty when the encoder is not available.
std::vector<Bytes> encodeVideo(const std::string& encoder, int width, int height, int frames);

// Pixel (x, y) of a packed 3-byte picture.
inline const unsigned char* px(const Bytes& pic, int width, int x, int y) {
    return pic.data() + (static_cast<size_t>(y) * width + x) * 3;
}
inline const unsigned char* px(const unsigned char* pic, int width, int x, int y) {
    return pic + (static_cast<size_t>(y) * width + x) * 3;
}

// True when the B, G, R pixel is clearly red / clearly blue.
inline bool isRedBgr(const unsigned char* p) { return p[2] > 190 && p[1] < 70 && p[0] < 70; }
inline bool isBlueBgr(const unsigned char* p) { return p[0] > 190 && p[1] < 70 && p[2] < 70; }
