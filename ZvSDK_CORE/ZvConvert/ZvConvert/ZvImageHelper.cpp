/*
 * Turns one listed file into what a page needs: either the bytes of a JPEG or the pixels of each
 * of its pages. ListedPicture::open must come first, since it leaves the descriptor and the file
 * state that later reads are compared with. From there a JPEG goes through readJpeg, while other
 * pictures go through countPages and then decodePage for each page, whose result toPageForm lays
 * out as rows. Each read ends by comparing the file's state again, and a difference comes back as
 * Changed rather than Failed, which lets the job start over instead of mixing two states of a
 * file.
 */
#include "ZvImageHelper.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include <opencv2/imgcodecs.hpp>  // the flags only

#include "DecodeClient.h"
#include "ZvConvert.h"

namespace zvconvert {

namespace {

std::atomic<testing::AfterRead> g_afterRead{nullptr};

// The hook is loaded once into a local, so a setAfterRead(nullptr) on another thread cannot fall
// between the test and the call.
void afterRead(const std::string& path, int page) {
    if (testing::AfterRead hook = g_afterRead.load()) hook(path.c_str(), page);
}

std::string serviceFailure(const char* what, zvdec::Status status, const std::string& reason) {
    std::string s = std::string(what) + ": " + zvdec::statusName(status);
    if (!reason.empty()) s += " (" + reason + ")";
    return s;
}

}  // namespace

namespace testing {
void setAfterRead(AfterRead hook) { g_afterRead.store(hook); }
}  // namespace testing

ReadResult ReadResult::failed(long code, std::string reason) {
    ReadResult r;
    r.outcome = Failed;
    r.code = code;
    r.reason = std::move(reason);
    return r;
}

// The code matters only when the job no longer starts over: a second change is then reported as
// ERROR_DECODE_FAILED.
ReadResult ReadResult::changed(std::string reason) {
    ReadResult r;
    r.outcome = Changed;
    r.code = ERROR_DECODE_FAILED;
    r.reason = std::move(reason);
    return r;
}

// Adding 31 to each side covers the rounding up to whole 32-pixel blocks. For 100 x 100 this gives
// 131 * 131 * 32 + 16777216 = 17326368 bytes. The sum is made in double and capped before the
// cast, so huge sides cannot overflow an integer.
size_t jpegBytesAtMost(long long w, long long h) {
    constexpr double kMost = 0x7FFFFFFF;
    if (w <= 0 || h <= 0) return static_cast<size_t>(kMost);
    const double blocks = double(w + 31) * double(h + 31);
    return static_cast<size_t>(std::min(kMost, double(16 << 20) + 32.0 * blocks));
}

// out is reset first, so a false return leaves it without pixels.
bool toPageForm(cv::Mat m, PagePixels& out, std::string& why) {
    out = PagePixels();
    const int depth = m.depth(), ch = m.channels();
    if (m.dims != 2 || m.rows <= 0 || m.cols <= 0) {
        why = "no picture";
        return false;
    }
    if (depth != CV_8U && depth != CV_16U) {
        why = "samples other than 8 or 16-bit unsigned integers have no page form";
        return false;
    }
    if (ch != 1 && ch != 3 && ch != 4) {
        why = std::to_string(ch) + " channels have no page form";
        return false;
    }
    out.width = m.cols;
    out.height = m.rows;
    out.grey = ch == 1;
    // Only rows without gaps can be handed over uncopied. out.decoded shares the buffer and keeps
    // it alive for out.data; a grey picture with padded rows takes the copying path below.
    if (depth == CV_8U && ch == 1 && m.isContinuous()) {
        out.decoded = m;  // the decoded rows are the page's
        out.data = m.data;
        return true;
    }
    const size_t w = static_cast<size_t>(m.cols);
    // The product is made in size_t, as width * height * 3 can exceed an int.
    out.rows.resize(w * static_cast<size_t>(m.rows) * (ch == 1 ? 1 : 3));
    unsigned char* dst = out.rows.data();
    for (int y = 0; y < m.rows; ++y) {
        const unsigned char* row = m.ptr(y);
        for (size_t x = 0; x < w; ++x) {
            // The pixel's samples as 8 bits.
            unsigned s[4];
            for (int c = 0; c < ch; ++c) {
                if (depth == CV_8U) {
                    s[c] = row[x * ch + c];
                } else {
                    // Copied out bytewise, because row is a byte pointer and need not be read
                    // through a uint16_t pointer.
                    uint16_t v;
                    std::memcpy(&v, row + (x * ch + c) * 2, sizeof v);
                    // Rounds to the nearest of 256 levels, 257 being 65535 / 255: 128 gives 0, 129
                    // gives 1 and 65535 gives 255.
                    s[c] = (v + 128u) / 257u;
                }
            }
            if (ch == 1) {
                *dst++ = static_cast<unsigned char>(s[0]);
            } else if (ch == 3) {
                *dst++ = static_cast<unsigned char>(s[2]);
                *dst++ = static_cast<unsigned char>(s[1]);
                *dst++ = static_cast<unsigned char>(s[0]);
            } else {
                // Blends with white, the 127 rounding to nearest: black at alpha 128 gives (0 +
                // 32385 + 127) / 255 = 127. Alpha 0 gives 255 whatever the colour, and alpha 255
                // leaves the sample as it was. Counting c down from 2 writes R, G, B.
                const unsigned a = s[3];
                for (int c = 2; c >= 0; --c)
                    *dst++ = static_cast<unsigned char>((s[c] * a + 255u * (255u - a) + 127u) / 255u);
            }
        }
    }
    // Taken after the last write to rows, which must not be resized from here on. A copied
    // PagePixels would still point into the rows of its source.
    out.data = out.rows.data();
    return true;
}

ReadResult ListedPicture::open(const std::string& path, long failureCode) {
    m_path = path;
    if (!m_file.open(path.c_str())) return ReadResult::failed(failureCode, "cannot be opened as a regular file");
    // m_state filled here is the baseline for unchanged() and the size readJpeg reads up to.
    switch (zvutil::settledFileState(m_file.fd(), m_state)) {
    case zvutil::Settled::Yes:
        return ReadResult();
    case zvutil::Settled::Changing:
        return ReadResult::changed("it changes all the time");
    case zvutil::Settled::NotAFile:
        break;
    }
    return ReadResult::failed(failureCode, "cannot be opened as a regular file");
}

// A state that cannot be taken counts as a change too.
ReadResult ListedPicture::unchanged() const {
    zvutil::FileState now;
    if (!zvutil::fileStateOf(m_file.fd(), now) || now != m_state) return ReadResult::changed("it changed while it was read");
    return ReadResult();
}

// bytes is empty after every failure, so a caller never sees part of a file.
ReadResult ListedPicture::readJpeg(std::vector<unsigned char>& bytes) {
    bytes.clear();
    const zvdec::Info info = zvdec::describe(m_file.fd());
    afterRead(m_path, -1);
    // Both stay 0 when the service is unavailable, and jpegBytesAtMost then allows its full
    // maximum.
    long long w = 0, h = 0;
    switch (info.status) {
    case zvdec::Status::Ok:
        if (info.format != "jpeg" && info.format != "jpg")
            return ReadResult::failed(ERROR_STATE, "no JPEG the decoders read" +
                                                       (info.format.empty() ? std::string() : ", but " + info.format));
        if (info.width <= 0 || info.height <= 0)
            return ReadResult::failed(ERROR_DECODE_FAILED, "its header gives no size the decoders read");
        if (!zvutil::withinPixelLimit(info.width, info.height))
            return ReadResult::failed(ERROR_DECODE_FAILED, "its header declares " + std::to_string(info.width) + " x " +
                                                               std::to_string(info.height) +
                                                               " pixels, more than the limit of " +
                                                               std::to_string(zvutil::kMaxPicturePixels));
        w = info.width;
        h = info.height;
        break;
    case zvdec::Status::DecodeFailed:
        return ReadResult::failed(ERROR_STATE, serviceFailure("no JPEG the decoders read", info.status, info.reason));
    case zvdec::Status::Changed:
        return ReadResult::changed(serviceFailure("its check", info.status, info.reason));
    case zvdec::Status::Unavailable:
        break;  // the size is checked as libharu reads it
    default:
        return ReadResult::failed(ERROR_DECODE_FAILED, serviceFailure("its check", info.status, info.reason));
    }
    // The size just checked and m_state.size must belong to the same file state before they set
    // the amount to read.
    const ReadResult before = unchanged();
    if (!before.ok()) return before;
    // Its bytes as they are, from its start, up to what its picture may use.
    const size_t want = std::min(static_cast<size_t>(m_state.size), jpegBytesAtMost(w, h));
    bytes.resize(want);
    const long long got = want ? m_file.readAt(bytes.data(), want, 0) : 0;
    if (got < 0) {
        bytes.clear();
        return ReadResult::failed(ERROR_STATE, std::string("cannot be read: ") + std::strerror(errno));
    }
    // A read may return less than was asked for; the unread tail must not be embedded as zeros.
    bytes.resize(static_cast<size_t>(got));
    const ReadResult after = unchanged();
    if (!after.ok()) {
        bytes.clear();
        return after;
    }
    // Tested after the state check, so a file cut short during the read is reported as changed,
    // not as empty.
    if (bytes.empty()) return ReadResult::failed(ERROR_STATE, "an empty file");
    return ReadResult();
}

ReadResult ListedPicture::countPages(int& pages) {
    pages = 1;
    const zvdec::Info info = zvdec::describe(m_file.fd(), true);
    afterRead(m_path, -1);
    switch (info.status) {
    case zvdec::Status::Ok:
    case zvdec::Status::DecodeFailed:  // no reader of Qt's: one picture, if OpenCV's decoders take it
    case zvdec::Status::Unavailable:   // OpenCV's count of a TIFF's pages only
        // At least 1, so the caller's page loop runs and its last index, pages - 1, is never
        // negative.
        pages = std::max(1, info.pageCount());
        break;
    case zvdec::Status::Changed:
        return ReadResult::changed(serviceFailure("its page count", info.status, info.reason));
    default:
        return ReadResult::failed(ERROR_DECODE_FAILED, serviceFailure("its page count", info.status, info.reason));
    }
    return unchanged();
}

ReadResult ListedPicture::decodePage(int page, int pages, long failureCode, PagePixels& out) {
    // A file of one picture is asked for with -1, not page 0, which selects the single-picture
    // decode.
    zvdec::MatResult r = zvdec::decodeMat(m_file.fd(), cv::IMREAD_UNCHANGED, pages > 1 ? page : -1);
    afterRead(m_path, page);
    // Tested before the general failure, which would otherwise hide the change and keep the job
    // from starting again.
    if (r.status == zvdec::Status::Changed) return ReadResult::changed(serviceFailure("its decode", r.status, r.reason));
    if (!r.ok()) return ReadResult::failed(failureCode, serviceFailure("its decode", r.status, r.reason));
    const ReadResult same = unchanged();
    if (!same.ok()) return same;
    std::string why;
    if (!toPageForm(std::move(r.mat), out, why)) return ReadResult::failed(failureCode, why);
    return ReadResult();
}

}  // namespace zvconvert
