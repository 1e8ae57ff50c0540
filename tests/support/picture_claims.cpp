#include "Helper/zv_codecs.h"
#include "picture_claims.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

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

Bytes exrClaiming(int width, int height) {
    Bytes b;
    try {
        cv::Mat picture;
        tile().convertTo(picture, CV_32FC3, 1.0 / 255);
        if (!zvutil::codecs::imencode(".exr", picture, b)) return Bytes();
    } catch (const cv::Exception&) {
        return Bytes();
    }
    static const char kKey[] = "dataWindow\0box2i\0\x10\0\0\0";  // name, type, size 16
    const Bytes key(kKey, kKey + sizeof kKey - 1);
    const auto at = std::search(b.begin(), b.end(), key.begin(), key.end());
    if (at == b.end()) return Bytes();
    const size_t box = static_cast<size_t>(at - b.begin()) + key.size();
    const uint32_t corners[4] = {0, 0, static_cast<uint32_t>(width - 1), static_cast<uint32_t>(height - 1)};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) b[box + 4 * i + k] = static_cast<unsigned char>(corners[i] >> (8 * k));
    return b;
}

Bytes packedTiff(int width, int height, int repeatedWidth) {
    auto le16 = [](Bytes& b, uint32_t v) {
        b.push_back(static_cast<unsigned char>(v));
        b.push_back(static_cast<unsigned char>(v >> 8));
    };
    auto le32 = [&le16](Bytes& b, uint32_t v) {
        le16(b, v & 0xFFFF);
        le16(b, v >> 16);
    };
    // One row of zeros: runs of up to 128 bytes, a count byte 257 - n and the value.
    Bytes row;
    for (int left = width; left > 0; left -= 128) {
        const int n = left < 128 ? left : 128;
        row.push_back(static_cast<unsigned char>((257 - n) & 0xFF));
        row.push_back(0);
    }
    const uint32_t rowsPerStrip = static_cast<uint32_t>(height < 100 ? height : 100);
    const uint32_t strips = (static_cast<uint32_t>(height) + rowsPerStrip - 1) / rowsPerStrip;
    const uint32_t lastRows = static_cast<uint32_t>(height) - (strips - 1) * rowsPerStrip;
    const uint32_t lastBytes = static_cast<uint32_t>(row.size()) * lastRows;
    Bytes block;
    for (uint32_t i = 0; i < rowsPerStrip; ++i) block.insert(block.end(), row.begin(), row.end());
    const uint32_t dataAt = 8;
    const uint32_t offsetsAt = dataAt + static_cast<uint32_t>(block.size());
    const uint32_t countsAt = offsetsAt + 4 * strips;
    const uint32_t directoryAt = countsAt + 4 * strips;

    Bytes b{'I', 'I', 42, 0};
    le32(b, directoryAt);
    b.insert(b.end(), block.begin(), block.end());
    for (uint32_t i = 0; i < strips; ++i) le32(b, dataAt);
    for (uint32_t i = 0; i < strips; ++i)
        le32(b, i + 1 < strips ? static_cast<uint32_t>(row.size()) * rowsPerStrip : lastBytes);
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    std::vector<Entry> entries{{256, 4, 1, static_cast<uint32_t>(width)}};
    if (repeatedWidth > 0) entries.push_back({256, 4, 1, static_cast<uint32_t>(repeatedWidth)});
    const std::vector<Entry> rest{{257, 4, 1, static_cast<uint32_t>(height)},
                                  {258, 3, 1, 8},
                                  {259, 3, 1, 32773},  // PackBits
                                  {262, 3, 1, 1},      // black is zero
                                  {273, 4, strips, strips == 1 ? dataAt : offsetsAt},
                                  {277, 3, 1, 1},
                                  {278, 4, 1, rowsPerStrip},
                                  {279, 4, strips, strips == 1 ? lastBytes : countsAt}};
    entries.insert(entries.end(), rest.begin(), rest.end());
    le16(b, static_cast<uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        le16(b, e.tag);
        le16(b, e.type);
        le32(b, e.count);
        if (e.type == 3 && e.count == 1) {
            le16(b, e.value);
            le16(b, 0);
        } else {
            le32(b, e.value);
        }
    }
    le32(b, 0);  // no further picture
    return b;
}

Bytes radianceRle(int width, int height) {
    const std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " +
                             std::to_string(width) + "\n";
    Bytes line{2, 2, static_cast<unsigned char>(width >> 8), static_cast<unsigned char>(width & 0xFF)};
    for (int component = 0; component < 4; ++component) {
        for (int left = width; left > 0; left -= 127) {  // runs of up to 127 equal bytes
            const int n = left < 127 ? left : 127;
            line.push_back(static_cast<unsigned char>(128 + n));
            line.push_back(0);
        }
    }
    Bytes b(head.begin(), head.end());
    b.reserve(b.size() + line.size() * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) b.insert(b.end(), line.begin(), line.end());
    return b;
}

Bytes dicomPicture(int width, int height, size_t pixelBytes) {
    auto le = [](Bytes& b, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    // One data element: tag, value representation, length, value.
    auto element = [&le](Bytes& b, uint16_t group, uint16_t item, const char* vr, Bytes value) {
        const bool uid = vr[0] == 'U' && vr[1] == 'I';
        if (value.size() % 2) value.push_back(uid ? 0 : ' ');
        le(b, group, 2);
        le(b, item, 2);
        b.push_back(static_cast<unsigned char>(vr[0]));
        b.push_back(static_cast<unsigned char>(vr[1]));
        if (std::string(vr) == "OB") {
            le(b, 0, 2);
            le(b, static_cast<uint32_t>(value.size()), 4);
        } else {
            le(b, static_cast<uint32_t>(value.size()), 2);
        }
        b.insert(b.end(), value.begin(), value.end());
    };
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    auto u16 = [](uint32_t v) { return Bytes{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}; };
    const std::string secondaryCapture = "1.2.840.10008.5.1.4.1.1.7";
    Bytes meta;
    element(meta, 2, 0x01, "OB", Bytes{0, 1});
    element(meta, 2, 0x02, "UI", text(secondaryCapture));
    element(meta, 2, 0x03, "UI", text("1.2.3.4"));
    element(meta, 2, 0x10, "UI", text("1.2.840.10008.1.2.1"));  // explicit VR little endian
    element(meta, 2, 0x12, "UI", text("1.2.3.5"));
    Bytes b(128, 0);
    b.insert(b.end(), {'D', 'I', 'C', 'M'});
    Bytes length;
    le(length, static_cast<uint32_t>(meta.size()), 4);
    element(b, 2, 0x00, "UL", length);
    b.insert(b.end(), meta.begin(), meta.end());
    element(b, 0x08, 0x16, "UI", text(secondaryCapture));
    element(b, 0x08, 0x18, "UI", text("1.2.3.4"));
    element(b, 0x28, 0x02, "US", u16(1));  // samples per pixel
    element(b, 0x28, 0x04, "CS", text("MONOCHROME2"));
    element(b, 0x28, 0x10, "US", u16(static_cast<uint32_t>(height)));
    element(b, 0x28, 0x11, "US", u16(static_cast<uint32_t>(width)));
    element(b, 0x28, 0x100, "US", u16(8));  // bits allocated
    element(b, 0x28, 0x101, "US", u16(8));  // bits stored
    element(b, 0x28, 0x102, "US", u16(7));  // high bit
    element(b, 0x28, 0x103, "US", u16(0));  // unsigned
    Bytes pixels(pixelBytes);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7);
    element(b, 0x7FE0, 0x10, "OB", pixels);
    return b;
}

bool writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace zvtest
