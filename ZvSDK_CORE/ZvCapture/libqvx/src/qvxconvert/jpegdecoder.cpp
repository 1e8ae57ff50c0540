/*
 * Decodes JPEG pictures with TurboJPEG into packed B, G, R bytes or planar YUV, depending on the
 * output type given at construction. Init must succeed first, since it makes the handle that the
 * header read and every decompression use. A keyed decode reads the header, picks the scaled size
 * that fits the requested one, works out the byte count and then decompresses into the caller's
 * buffer or a new one. The public calls that touch the handle take m_lock, while the private
 * helpers expect it to be held already, because the mutex is not recursive.
 */
#include "jpegdecoder.h"

#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Helper/zv_log.h"
#include "pixfmt_table.h"

namespace {

// A subsampling without a case returns fallback, which decodeTo fills with the caller's incoming
// format, so that number then comes back unchanged.
int formatOfSubsamp(int subsamp, int fallback) {
    switch (subsamp) {
        case TJSAMP_444: return qvxfmt::YUVJ444P;
        case TJSAMP_422: return qvxfmt::YUVJ422P;
        case TJSAMP_420: return qvxfmt::YUVJ420P;
        case TJSAMP_GRAY: return qvxfmt::GRAY8;
        case TJSAMP_440: return qvxfmt::YUVJ440P;
        case TJSAMP_411: return qvxfmt::YUVJ411P;
        default: return fallback;
    }
}

// The size TurboJPEG decodes to for a requested width x height: the largest
// scaling factor whose result fits.
bool scaledSize(int jpegW, int jpegH, int w, int h, int& sw, int& sh) {
    // Keeps zero and negative sizes out of the search; sw and sh are written only when true is
    // returned.
    if (w <= 0 || h <= 0 || jpegW <= 0 || jpegH <= 0) return false;
    int n = 0;
    tjscalingfactor* f = tjGetScalingFactors(&n);
    // TurboJPEG lists its factors from largest to smallest, so the first fit is the largest. A
    // 1920x1080 picture asked to fit 1000x600 fails at 5/8 (1200x675) and is taken at 1/2
    // (960x540). Factors above 1 are in the list too, so a larger request can enlarge the picture.
    for (int i = 0; f && i < n; ++i) {
        // TJSCALED rounds up: a width of 100 at 3/8 gives 38, not 37.
        const int x = TJSCALED(jpegW, f[i]);
        const int y = TJSCALED(jpegH, f[i]);
        if (x <= w && y <= h) {
            sw = x;
            sh = y;
            return true;
        }
    }
    return false;
}

// Byte count as int, or -1 when it does not fit.
int byteCount(long long n) { return (n <= 0 || n > INT_MAX) ? -1 : static_cast<int>(n); }

// Computed in double so that a large width times height does not overflow before byteCount checks
// it. 640x480 gives 460800.
int i420Size(int w, int h) {
    return byteCount(static_cast<long long>(static_cast<double>(w) * h * 1.5));
}

}  // namespace

bool CJpegDecoder::Init(MediaType type, int width, int height) {
    std::lock_guard<std::mutex> g(m_lock);
    // Stored before the type check, so the size and type are recorded even when Init fails. The
    // exported decode calls later read this size back through getSrcWidth and getSrcHeight.
    OnInit(type, width, height);
    if (type != MEDIA_TYPE_MJPG) {
        ZV_LOG_ERROR("unsupport QVXMediaType");
        return false;
    }
    // A repeated Init replaces the handle; without this the previous one would leak.
    if (m_handle) tjDestroy(m_handle);
    m_handle = tjInitDecompress();
    if (!m_handle) {
        ZV_LOG_ERROR("init  decompress failed:%s", tjGetErrorStr());
        return false;
    }
    return true;
}

void CJpegDecoder::Uninit() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_handle) tjDestroy(m_handle);
    // The null handle makes readHeader refuse later decodes and lets the destructor run Uninit
    // again without a second destroy.
    m_handle = nullptr;
}

bool CJpegDecoder::SupportColorSpaceType(MediaType type, ColorSpaceType& cs) {
    if (type != MEDIA_TYPE_MJPG) {
        cs = COLORSPACE_TYPE_UNKNOW;
        return false;
    }
    // Every output type other than BGR24 is decoded as planar YUV, so it is reported as I420.
    cs = m_output == COLORSPACE_TYPE_BGR24 ? COLORSPACE_TYPE_BGR24 : COLORSPACE_TYPE_YUV420_I420;
    return true;
}

void CJpegDecoder::logDecompressFailure(int line) {
    ::zvlog::write("ERROR", __FILE__, line, "decompress failed! errno:%d  msg:%s",
                   tjGetErrorCode(m_handle), tjGetErrorStr2(m_handle));
}

// Common entry check of the decodes. The fields of h count only when this returns true.
bool CJpegDecoder::readHeader(unsigned char* data, int len, Header& h) {
    if (!m_handle) {
        ZV_LOG_ERROR("do not init , or init failed! ");
        return false;
    }
    // len is cast to unsigned long below, where a negative value would become a huge length.
    if (!data || len <= 0) {
        ZV_LOG_ERROR("decompress failed! empty frame data:%p len:%d",
                     static_cast<void*>(data), len);
        return false;
    }
    if (tjDecompressHeader3(m_handle, data, static_cast<unsigned long>(len), &h.width,
                            &h.height, &h.subsamp, &h.colorspace) != 0) {
        ZV_LOG_ERROR("tjDecompressHeader3 failed! errno:%d  msg:%s", tjGetErrorCode(m_handle),
                     tjGetErrorStr2(m_handle));
        // The decompression would fail on the same data.
        logDecompressFailure(__LINE__);
        return false;
    }
    return true;
}

// The size comes back through sw and sh and may be smaller than width x height, so callers must
// derive their byte counts from sw and sh.
bool CJpegDecoder::fitSize(const Header& h, int width, int height, int& sw, int& sh) {
    if (scaledSize(h.width, h.height, width, height, sw, sh)) return true;
    ZV_LOG_ERROR("decompress failed! %dx%d cannot be decoded to fit %dx%d", h.width, h.height,
                 width, height);
    return false;
}

bool CJpegDecoder::Decode(unsigned char* data, int width, int height, int len,
                          unsigned char* out, int& outLen) {
    std::lock_guard<std::mutex> g(m_lock);
    Header h;
    if (!out) {
        ZV_LOG_ERROR("decompress failed! no output buffer");
        return false;
    }
    if (!readHeader(data, len, h)) return false;
    int sw = 0, sh = 0;
    if (!fitSize(h, width, height, sw, sh)) return false;
    const unsigned long ulen = static_cast<unsigned long>(len);
    if (m_output == COLORSPACE_TYPE_BGR24) {
        // Pitch 0 means rows of exactly sw * 3 bytes, with no padding between them. TJFLAG_FASTDCT
        // trades some accuracy for speed.
        if (tjDecompress2(m_handle, data, ulen, out, sw, 0, sh, TJPF_BGR, TJFLAG_FASTDCT) != 0) {
            logDecompressFailure(__LINE__);
            return false;
        }
        outLen = sw * sh * 3;
        return true;
    }
    // Planar output: the caller's buffer holds the I420 size of width x height.
    const int budget = i420Size(width, height);
    // A size failure in TurboJPEG arrives as -1 or, with a 32-bit unsigned long, as 4294967295;
    // byteCount turns both into -1.
    const int need = byteCount(static_cast<long long>(tjBufSizeYUV2(sw, 1, sh, h.subsamp)));
    if (need < 0 || budget < 0) {
        logDecompressFailure(__LINE__);
        return false;
    }
    // For 640x480 the budget is 460800 bytes. A 4:2:0 picture needs exactly that and is decoded
    // straight into out, while 4:2:2 needs 614400 and takes the path below.
    if (need <= budget) {
        if (tjDecompressToYUV2(m_handle, data, ulen, out, sw, 1, sh, TJFLAG_FASTDCT) != 0) {
            logDecompressFailure(__LINE__);
            return false;
        }
        outLen = need;
        return true;
    }
    // Chroma planes larger than 4:2:0 would overrun the buffer: decode aside and
    // repack to Y w*h, U and V (w/2)*(h/2).
    m_planes.resize(static_cast<size_t>(need));
    if (tjDecompressToYUV2(m_handle, data, ulen, m_planes.data(), sw, 1, sh, TJFLAG_FASTDCT) != 0) {
        logDecompressFailure(__LINE__);
        return false;
    }
    // Chroma plane size as decoded, against the halved size ow x oh written to out. For 4:2:2 at
    // 640x480 that is 320x480 against 320x240.
    const int cw = tjPlaneWidth(1, sw, h.subsamp), ch = tjPlaneHeight(1, sh, h.subsamp);
    const int ow = sw / 2, oh = sh / 2;
    const long ySize = static_cast<long>(sw) * sh;
    std::memcpy(out, m_planes.data(), static_cast<size_t>(ySize));
    // Pass 0 copies U and pass 1 copies V; the planes follow the luma without gaps on both sides.
    for (int p = 0; p < 2; ++p) {
        const unsigned char* src = m_planes.data() + ySize + static_cast<long>(p) * cw * ch;
        unsigned char* dst = out + ySize + static_cast<long>(p) * ow * oh;
        for (int y = 0; y < oh; ++y) {
            // Picks the nearest source row instead of averaging. With ch 480 and sh 480, output
            // row 1 reads source row 2, so every second chroma row is dropped; columns are picked
            // the same way. The min keeps the index inside the plane.
            const unsigned char* srow = src + static_cast<long>(std::min(ch - 1, y * 2 * ch / sh)) * cw;
            for (int x = 0; x < ow; ++x)
                dst[static_cast<long>(y) * ow + x] = srow[std::min(cw - 1, x * 2 * cw / sw)];
        }
    }
    outLen = static_cast<int>(ySize + 2L * ow * oh);
    return true;
}

// Shared by the allocating decode and DecodeInto; the caller must hold m_lock. A null buf asks for
// a new buffer, which passes to the caller through used only on success.
bool CJpegDecoder::decodeTo(unsigned char* data, int width, int height, int len,
                            unsigned char* buf, int capacity, unsigned char** used, int& outLen,
                            int& format) {
    Header h;
    if (!readHeader(data, len, h)) return false;
    int sw = 0, sh = 0;
    if (!fitSize(h, width, height, sw, sh)) return false;
    const bool packed = m_output == COLORSPACE_TYPE_BGR24;
    // Exact size of the scaled picture: 640x480 takes 921600 bytes packed, or 460800 as 4:2:0
    // planes.
    const int size = packed ? byteCount(3LL * sw * sh)
                            : byteCount(static_cast<long long>(tjBufSizeYUV2(sw, 1, sh, h.subsamp)));
    if (size <= 0) return false;
    unsigned char* own = nullptr;
    if (!buf) {
        own = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
        if (!own) return false;
        buf = own;
    } else if (capacity < size) {
        ZV_LOG_ERROR("decompress failed! %d bytes do not hold the %dx%d picture (%d bytes)",
                     capacity, sw, sh, size);
        return false;
    }
    int rc;
    const unsigned long ulen = static_cast<unsigned long>(len);
    if (packed) {
        rc = tjDecompress2(m_handle, data, ulen, buf, sw, 0, sh, TJPF_BGR, 0);
    } else {
        rc = tjDecompressToYUV2(m_handle, data, ulen, buf, sw, 1, sh, TJFLAG_NOREALLOC);
    }
    if (rc != 0) {
        logDecompressFailure(__LINE__);
        // own is null when the caller supplied the buffer, so only memory allocated here is
        // released.
        std::free(own);
        return false;
    }
    // Packed output carries the number RGB24 (2) although the bytes are in B, G, R order; readers
    // of the buffer have to go by that order.
    format = packed ? qvxfmt::RGB24 : formatOfSubsamp(h.subsamp, format);
    *used = buf;
    outLen = size;
    return true;
}

bool CJpegDecoder::Decode(unsigned char* data, int width, int height, int len,
                          unsigned char** out, int& outLen, int& format) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!out) return false;
    *out = nullptr;
    return decodeTo(data, width, height, len, nullptr, 0, out, outLen, format);
}

bool CJpegDecoder::DecodeInto(unsigned char* data, int width, int height, int len,
                              unsigned char* out, int capacity, int& outLen, int& format) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!out || capacity <= 0) return false;
    unsigned char* used = nullptr;
    return decodeTo(data, width, height, len, out, capacity, &used, outLen, format);
}

bool CJpegDecoder::Decode(unsigned char* data, int len, unsigned char** out, int& outLen,
                          int& format) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!out) return false;
    *out = nullptr;
    Header h;
    if (!readHeader(data, len, h)) return false;
    // Uses the size in the picture's header, so the width and height given to Init play no part
    // here. The product is taken in long long before the int check.
    const int size = byteCount(3LL * h.width * h.height);
    if (size <= 0) return false;
    unsigned char* buf = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
    if (!buf) return false;
    if (tjDecompress2(m_handle, data, static_cast<unsigned long>(len), buf, h.width, 0,
                      h.height, TJPF_BGR, 0) != 0) {
        logDecompressFailure(__LINE__);
        std::free(buf);
        return false;
    }
    *out = buf;
    outLen = size;
    format = qvxfmt::RGB24;
    return true;
}
