#include "Helper/zv_codecs.h"
#include "picture_claims.h"

#include <cstdint>
#include <fstream>

#include <opencv2/imgproc.hpp>

namespace zvtest {

namespace {

void put16be(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<unsigned char>(v >> 8);
    b[at + 1] = static_cast<unsigned char>(v);
}

void put32be(Bytes& b, size_t at, uint32_t v) {
    put16be(b, at, v >> 16);
    put16be(b, at + 2, v & 0xFFFF);
}

uint32_t crc32(const unsigned char* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

cv::Mat tile() {
    cv::Mat m(16, 16, CV_8UC3, cv::Scalar(40, 40, 40));
    cv::rectangle(m, cv::Rect(4, 4, 8, 8), cv::Scalar(200, 100, 50), cv::FILLED);
    return m;
}

}  // namespace

size_t jpegFrameOffset(const Bytes& b) {
    size_t pos = 2;
    while (pos + 4 < b.size()) {
        if (b[pos] != 0xFF) return 0;
        const unsigned char m = b[pos + 1];
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return pos + 2;
        pos += 2 + ((b[pos + 2] << 8) | b[pos + 3]);
    }
    return 0;
}

Bytes jpegClaiming(int width, int height, bool progressive) {
    Bytes b;
    zvutil::codecs::imencode(".jpg", tile(), b, {cv::IMWRITE_JPEG_PROGRESSIVE, progressive ? 1 : 0});
    const size_t f = jpegFrameOffset(b);
    if (f == 0) return Bytes();
    put16be(b, f + 3, static_cast<uint32_t>(height));
    put16be(b, f + 5, static_cast<uint32_t>(width));
    return b;
}

Bytes pngClaiming(int width, int height) {
    Bytes b;
    zvutil::codecs::imencode(".png", tile(), b);
    if (b.size() < 33) return Bytes();
    put32be(b, 16, static_cast<uint32_t>(width));
    put32be(b, 20, static_cast<uint32_t>(height));
    put32be(b, 29, crc32(b.data() + 12, 17));
    return b;
}

bool writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace zvtest
