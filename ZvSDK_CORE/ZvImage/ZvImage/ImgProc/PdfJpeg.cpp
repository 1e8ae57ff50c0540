/*
 * Takes a JPEG's pixel size and JFIF density from its marker segments. ReadImage filters by file
 * extension and opens the file; ReadOpened fetches a header prefix, keeps it in m_pBuffer and
 * passes it to GetSize, which checks the start marker and lets scan fill the size and density
 * fields. While the prefix is still growing it is scanned on a throwaway object, so the caller's
 * fields change only with the final one.
 */
#include "PdfJpeg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Helper/zv_readfile.h"
#include "JpegSegments.h"

PdfJpeg::PdfJpeg()
    : m_nWidth(0), m_nHeight(0), m_pBuffer(nullptr), m_nSize(0), m_pFilePath(nullptr),
      m_pExtension(nullptr), m_fHDpi(0), m_fWDpi(0) {}

PdfJpeg::PdfJpeg(char* path) : PdfJpeg() { m_pFilePath = path; }

// The malloc'd buffer belongs to the object; the path stays the caller's and must remain valid
// while used, since m_pExtension points into it.
PdfJpeg::~PdfJpeg() { std::free(m_pBuffer); }

// Unit 2 is dots per centimetre: 118 becomes 299.72 per inch. Other units pass through unscaled.
float PdfJpeg::JepgSize(int units) { return units == 2 ? 2.54f : 1.0f; }

int PdfJpeg::ReadImage() {
    if (!m_pFilePath) return -1;
    char* dot = std::strrchr(m_pFilePath, '.');
    m_pExtension = dot ? dot + 1 : nullptr;
    if (!dot || (std::strcmp(m_pExtension, "jpg") != 0 && std::strcmp(m_pExtension, "JPG") != 0)) {
        std::printf("%s文件,未被支持格式 \n", m_pFilePath);
        return -1;
    }
    zvutil::InputFile in;
    if (!in.open(m_pFilePath)) {
        std::printf("读取%s文件,产生错误号:%i \n", m_pFilePath, 1);
        return -1;
    }
    return ReadOpened(in);
}

int PdfJpeg::ReadOpened(const zvutil::InputFile& in) {
    // Only the header is read: a prefix that grows while the marker
    // segments run past it, up to kMaxHeaderBytes, never the whole file.
    std::vector<unsigned char> head;
    size_t want = kFirstHeaderBytes;
    for (;;) {
        if (!in.readPrefix(head, want) || head.empty()) return -1;
        // A short read means the file has no more to give; otherwise the tries go 64 KiB, 256 KiB,
        // 1 MiB.
        if (head.size() < want || want >= kMaxHeaderBytes || !runsPastEnd(head.data(), head.size())) break;
        want = std::min(want * 4, kMaxHeaderBytes);
    }
    std::free(m_pBuffer);
    m_pBuffer = static_cast<unsigned char*>(std::malloc(head.size()));
    if (!m_pBuffer) return -1;
    std::memcpy(m_pBuffer, head.data(), head.size());
    m_nSize = static_cast<long>(head.size());
    return GetSize(m_pBuffer, m_nSize);
}

namespace {
inline int be16(const unsigned char* p) { return (p[0] << 8) | p[1]; }
}  // namespace

int PdfJpeg::GetSize(const unsigned char* data, long size) {
    if (!data || size < 2) return -1;
    if (data[0] != 0xFF || data[1] != 0xD8) {
        std::printf("此非jepg图片\n");
        return -1;
    }
    return scan(data, size, nullptr);
}

bool PdfJpeg::runsPastEnd(const unsigned char* data, size_t size) {
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return false;
    bool past = false;
    PdfJpeg probe;
    probe.scan(data, static_cast<long>(size), &past);
    return past;
}

int PdfJpeg::scan(const unsigned char* data, long size, bool* ranPastEnd) {
    // Starting at -1, one SOF0 plus one APP0 gives 1, either alone 0, neither -1.
    int count = -1;
    const zvimg::JpegWalkEnd end = zvimg::walkJpegSegments(
        data, static_cast<size_t>(size), [&](const zvimg::JpegSegment& s) {
            if (!s.whole) return true;  // runs past the data: the walk ends here
            const unsigned char* seg = data + s.at;
            // seg begins at the two length bytes, so height lies at 3-4 and width at 5-6, hence
            // the minimum of 7.
            if (s.marker == 0xC0 && s.length >= 7) {
                m_nHeight = be16(seg + 3);
                m_nWidth = be16(seg + 5);
                ++count;
            } else if (s.marker == 0xE0 && s.length >= 14) {
                const int units = seg[9];
                const int xd = be16(seg + 10);
                const int yd = be16(seg + 12);
                m_fHDpi = yd * JepgSize(units);
                m_fWDpi = xd * JepgSize(units);
                ++count;
            }
            return true;
        });
    if (ranPastEnd) *ranPastEnd = end == zvimg::JpegWalkEnd::DataEnded;
    return count;
}
