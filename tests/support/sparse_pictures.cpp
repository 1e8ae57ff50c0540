/*
 * Lays out JPEG, TIFF, BMP, PNG and GIF files as pieces of real bytes at given offsets, with the
 * gaps left to read as zeros. The builders work in memory and return a SparseFile, whose length
 * may reach past its last piece; writeSparse turns one into a file on disk. TIFF offsets are
 * planned before the bytes are laid down, so the plan and the code that fills it must agree on
 * sizes. A separate group of functions reads the counters that /proc keeps for processes.
 */
#include "sparse_pictures.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include <zlib.h>

#include <algorithm>

#include <opencv2/core.hpp>

namespace zvtest {

namespace {

// Appends the low bytes of v, least significant first: le(b, 1000, 4) adds E8 03 00 00.
void le(Bytes& b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

}  // namespace

bool writeSparse(const std::string& path, const SparseFile& f) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (const SparsePiece& p : f.pieces) {
        size_t done = 0;
        while (ok && done < p.bytes.size()) {
            const ssize_t n = pwrite(fd, p.bytes.data() + done, p.bytes.size() - done, static_cast<off_t>(p.at + done));
            // A short write goes on from done; a return of zero counts as failure, so the loop
            // cannot spin.
            ok = n > 0;
            if (ok) done += static_cast<size_t>(n);
        }
    }
    // Extends the file with a hole up to length, and would cut off a piece that lies beyond it.
    ok = ok && ftruncate(fd, static_cast<off_t>(f.length)) == 0;
    return ::close(fd) == 0 && ok;
}

SparseFile withHoles(const Bytes& file, uint64_t length) {
    SparseFile f;
    f.pieces.push_back({0, file});
    // A length below the file's own size is ignored, so 0 means no padding.
    f.length = length > file.size() ? length : file.size();
    return f;
}

SparseFile jpegWithSegments(const Bytes& jpeg, int count, size_t segmentBytes) {
    SparseFile f;
    const size_t frame = jpegFrameOffset(jpeg);
    // A segment needs 2 marker bytes and 2 length bytes, and its 16-bit length counts itself but
    // not the marker: at most 65535 + 2 = 65537. Outside that range, or with a frame offset under
    // 2, the result is an empty file.
    if (frame < 2 || segmentBytes < 4 || segmentBytes > 65537) return f;
    const size_t head = frame - 2;  // the frame marker
    f.pieces.push_back({0, Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(head))});
    uint64_t at = head;
    for (int i = 0; i < count; ++i, at += segmentBytes) {
        const size_t length = segmentBytes - 2;
        // Four bytes are stored per segment and the payload stays a hole. For segmentBytes 100 the
        // length is 98, stored as 00 62.
        f.pieces.push_back({at, Bytes{0xFF, 0xE1, static_cast<unsigned char>(length >> 8),
                                      static_cast<unsigned char>(length & 0xFF)}});
    }
    f.pieces.push_back({at, Bytes(jpeg.begin() + static_cast<long>(head), jpeg.end())});
    f.length = at + (jpeg.size() - head);
    return f;
}

namespace {

// The layout of sparseTiff: the offsets of each page's data and directory.
struct TiffPlan {
    std::vector<uint64_t> data, directory;
    uint64_t end = 0;
};

// Must equal the number of entry() calls sparseTiff makes per page; the directory size and the
// offset of the sample bits are derived from it.
size_t tiffEntries() { return 9; }

// Walks the file once, placing each page's pixels and then its directory at an even offset. One
// classic 10000 x 10000 page of 1 bit: rows of 1250 bytes, data at 8, directory at 8 + 12500000 =
// 12500008, end at 12500008 + 114 + 16 = 12500138.
TiffPlan planTiff(const std::vector<TiffPage>& pages, bool big) {
    TiffPlan plan;
    uint64_t at = big ? 16 : 8;
    const uint64_t directoryBytes = big ? 8 + tiffEntries() * 20 + 8 : 2 + tiffEntries() * 12 + 4;
    for (const TiffPage& p : pages) {
        plan.data.push_back(at);
        at += (uint64_t(p.width) * p.samples * p.bits + 7) / 8 * p.height;
        at = (at + 1) & ~uint64_t(1);
        plan.directory.push_back(at);
        at += directoryBytes + 16;  // room for the bits of each sample
    }
    plan.end = at;
    return plan;
}

}  // namespace

SparseFile sparseTiff(const std::vector<TiffPage>& pages, const TiffOptions& o) {
    SparseFile f;
    if (pages.empty()) return f;
    const TiffPlan plan = planTiff(pages, o.big);
    const int offset = o.big ? 8 : 4;
    Bytes header{'I', 'I', static_cast<unsigned char>(o.big ? 43 : 42), 0};
    if (o.big) {
        le(header, 8, 2);
        le(header, 0, 2);
    }
    le(header, plan.directory[0], offset);
    f.pieces.push_back({0, header});
    const uint64_t far = plan.end + 64;
    for (size_t i = 0; i < pages.size(); ++i) {
        const TiffPage& p = pages[i];
        const uint64_t bytes = (uint64_t(p.width) * p.samples * p.bits + 7) / 8 * p.height;
        const uint64_t directory = plan.directory[i];
        // The sample bits follow the directory's closing link. The plan keeps 16 bytes for them,
        // enough for 8 samples.
        const uint64_t bitsAt = directory + (o.big ? 8 + tiffEntries() * 20 + 8 : 2 + tiffEntries() * 12 + 4);
        Bytes d;
        le(d, tiffEntries(), o.big ? 8 : 2);
        // Count and value are 4 bytes wide in classic TIFF and 8 in BigTIFF, giving the 12 or 20
        // bytes per entry that the plan counts on. Calls must stay in ascending tag order.
        auto entry = [&](uint16_t tag, uint16_t type, uint64_t count, uint64_t value) {
            le(d, tag, 2);
            le(d, type, 2);
            le(d, count, offset);
            le(d, value, offset);
        };
        // In the classic layout a LONG8 does not fit the 4-byte value field, so the field holds
        // the offset of the width instead.
        if (i == 0 && o.widthPointsFar)
            entry(256, 16, 1, far);  // LONG8, beyond the entry
        else
            entry(256, 4, 1, p.width);
        entry(257, 4, 1, p.height);
        // Bits of each sample: in the entry where they fit.
        if (uint64_t(p.samples) * 2 <= uint64_t(offset))
            entry(258, 3, p.samples, p.bits | (p.samples > 1 ? uint64_t(p.bits) << 16 : 0) |
                                         (p.samples > 2 ? uint64_t(p.bits) << 32 : 0) |
                                         (p.samples > 3 ? uint64_t(p.bits) << 48 : 0));
        else
            entry(258, 3, p.samples, bitsAt);
        entry(259, 3, 1, 1);                               // no compression
        entry(262, 3, 1, p.samples >= 3 ? 2 : 1);          // RGB, or black is zero
        entry(273, o.big ? 16 : 4, 1, plan.data[i]);       // the one strip
        entry(277, 3, 1, p.samples);
        entry(278, 4, 1, p.height);
        entry(279, o.big ? 16 : 4, 1, bytes);
        const uint64_t next = i + 1 < pages.size() ? plan.directory[i + 1] : (o.loop ? plan.directory[0] : 0);
        le(d, next, offset);
        for (uint16_t s = 0; s < p.samples; ++s) le(d, p.bits, 2);
        f.pieces.push_back({directory, d});
    }
    f.length = plan.end;
    if (o.widthPointsFar) {
        Bytes v;
        le(v, pages[0].width, 8);
        f.pieces.push_back({far, v});
        f.length = far + 8;
    }
    f.length += o.padding;
    return f;
}

TiffSizeAt firstPageSizeAt(const std::vector<TiffPage>& pages) {
    const TiffPlan plan = planTiff(pages, false);
    TiffSizeAt s;
    // Skips the 2-byte entry count, then tag, type and count (2 + 2 + 4). The height sits one
    // 12-byte entry further on, as sparseTiff writes width and height first.
    s.width = plan.directory[0] + 2 + 8;  // the value of the first entry
    s.height = s.width + 12;
    return s;
}

SparseFile sparseBmp(uint32_t width, uint32_t height, uint16_t bits) {
    Bytes b{'B', 'M'};
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15, stored as 16.
    const uint64_t row = (uint64_t(width) * bits / 8 + 3) & ~uint64_t(3);
    const uint64_t size = 54 + row * height;
    le(b, size, 4);
    le(b, 0, 4);
    le(b, 54, 4);
    le(b, 40, 4);
    le(b, width, 4);
    le(b, height, 4);
    le(b, 1, 2);
    le(b, bits, 2);
    le(b, 0, 4);  // no compression
    le(b, row * height, 4);
    le(b, 2835, 4);
    le(b, 2835, 4);
    le(b, 0, 4);
    le(b, 0, 4);
    return withHoles(b, size);
}

namespace {

uint64_t rcharOf(const std::string& io) {
    std::ifstream in(io);
    std::string key;
    uint64_t value = 0;
    // Takes pairs of name and number; an unopened file or a line of another form ends the loop and
    // gives 0.
    while (in >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

}  // namespace

uint64_t bytesReadByProcess() { return rcharOf("/proc/self/io"); }

uint64_t bytesReadByProcess(int pid) { return rcharOf("/proc/" + std::to_string(pid) + "/io"); }

uint64_t bytesReadByProcesses(const std::vector<int>& pids) {
    uint64_t sum = 0;
    for (const int pid : pids) sum += bytesReadByProcess(pid);
    return sum;
}

std::vector<LargePicture> largePaddedPictures() {
    const uint64_t length = 0x7FFFFFFF;
    const Bytes flat = encode(".jpg", cv::Mat(9999, 10000, CV_8UC1, cv::Scalar(128)));
    const SparseFile bits = sparseTiff({{10000, 10000, 1, 1}});
    SparseFile paddedBits = bits;
    paddedBits.length = length;
    return {{"flat.jpg", withHoles(flat, 0), withHoles(flat, length), flat.size(), 10000, 9999},
            {"bits.tif", bits, paddedBits, bits.length, 10000, 10000}};
}

SparseFile pngWithUnknownChunk(uint64_t chunkBytes, uint64_t lengthField) {
    SparseFile f;
    if (lengthField == 0) lengthField = chunkBytes;
    if (chunkBytes > 0x7FFFFFFFu || lengthField > 0x7FFFFFFFu) return f;
    const Bytes png = pngOfRows(10000, 10000, 1, 0, false, PngDeflate::Best, 0, 0, true);
    const unsigned char type[4] = {'z', 'v', 'U', 'k'};
    // A PNG check sum covers the type and the data but not the length, so the sum over chunkBytes
    // zeros does not depend on lengthField.
    uLong sum = crc32(0, type, 4);
    const std::vector<unsigned char> zeros(size_t(1) << 20, 0);
    for (uint64_t done = 0; done < chunkBytes; done += zeros.size())
        sum = crc32(sum, zeros.data(), static_cast<uInt>(std::min<uint64_t>(zeros.size(), chunkBytes - done)));
    // The first 33 bytes are the 8-byte signature and the 25-byte header chunk. Length and type
    // bring the head to 41, so the check sum lies at 41 + chunkBytes.
    Bytes head(png.begin(), png.begin() + 33);
    const unsigned char length[4] = {
        static_cast<unsigned char>(lengthField >> 24), static_cast<unsigned char>(lengthField >> 16),
        static_cast<unsigned char>(lengthField >> 8), static_cast<unsigned char>(lengthField)};
    head.insert(head.end(), length, length + 4);
    head.insert(head.end(), type, type + 4);
    f.pieces.push_back({0, head});
    Bytes tail = {static_cast<unsigned char>(sum >> 24), static_cast<unsigned char>(sum >> 16),
                  static_cast<unsigned char>(sum >> 8), static_cast<unsigned char>(sum)};
    tail.insert(tail.end(), png.begin() + 33, png.end());
    f.pieces.push_back({41 + chunkBytes, tail});
    f.length = 41 + chunkBytes + tail.size();
    return f;
}

std::vector<PassedOverPicture> passedOverPictures(uint64_t jpegLength, uint64_t pngChunkBytes, const char* only) {
    std::vector<PassedOverPicture> files;
    const auto wanted = [only](const char* name) { return !only || std::strcmp(only, name) == 0; };
    const std::vector<LargePicture> large = wanted("zeros.jpg") ? largePaddedPictures() : std::vector<LargePicture>();
    for (const auto& l : large) {
        if (std::strcmp(l.name, "flat.jpg") != 0) continue;
        Bytes jpeg;
        for (const auto& p : l.plain.pieces) {
            jpeg.resize(std::max<size_t>(jpeg.size(), p.at + p.bytes.size()));
            std::copy(p.bytes.begin(), p.bytes.end(), jpeg.begin() + static_cast<long>(p.at));
        }
        jpeg.resize(static_cast<size_t>(l.pictureBytes));
        SparseFile f;
        f.length = jpegLength;
        // The end marker (FF D9) is taken off and put back as the file's last two bytes, leaving a
        // gap of zeros inside the scan. jpegLength must not be below the picture's own size, or
        // the pieces overlap.
        f.pieces.push_back({0, Bytes(jpeg.begin(), jpeg.end() - 2)});
        f.pieces.push_back({f.length - 2, {0xFF, 0xD9}});
        files.push_back({"zeros.jpg", f, "10000 x 9999"});
    }
    if (wanted("chunk.png")) files.push_back({"chunk.png", pngWithUnknownChunk(pngChunkBytes), "10000 x 10000"});
    if (wanted("frames.gif")) {
        Bytes gif = gifOfPixels(1000, 1000);
        gif.pop_back();  // the trailer
        const unsigned char codeSize = 2;
        Bytes frame = {0x2C, 0, 0, 0, 0, 0xE8, 0x03, 0xE8, 0x03, 0, codeSize};
        // Each block is a length byte and 255 data bytes, so 2000000 / 256 gives 7812 blocks and a
        // frame of 11 + 7812 * 256 + 1 = 1999884 bytes.
        const size_t blocks = 2000000 / 256;
        for (size_t b = 0; b < blocks; ++b) {
            frame.push_back(255);
            frame.insert(frame.end(), 255, 0);
        }
        frame.push_back(0);
        // 600 MB made in place once, and moved on: each copy of it takes
        // seconds in a sanitizer build.
        SparseFile f;
        f.pieces.push_back({0, std::move(gif)});
        Bytes& all = f.pieces.back().bytes;
        all.reserve(all.size() + 300 * frame.size() + 1);
        for (int i = 0; i < 300; ++i) all.insert(all.end(), frame.begin(), frame.end());
        all.push_back(0x3B);
        f.length = all.size();
        files.push_back({"frames.gif", std::move(f), "1000 x 1000"});
    }
    return files;
}

}  // namespace zvtest
