/*
 * Paints synthetic camera frames in memory and hands them out encoded as JPEG or packed YUYV. On a
 * cache miss sceneFrame has drawScene copy a desk texture into a BGR buffer and paint the scene
 * over it, then encodes the result. Desk textures and finished frames sit in two static caches,
 * each with its own mutex. sceneFrame holds its mutex while cachedDesk takes the other, so code
 * under the desk mutex must not call sceneFrame. Desk, book and document come from fixed formulas,
 * so the same inputs give the same pixels.
 */
#include "sim/simscene.h"

#include "sim/simmodescenes.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace zvsim {

namespace {

// Cuts a rectangle to the frame. In a frame 100 wide, x = -10 with width 30 becomes x = 0 with
// width 20; a rectangle wholly outside gets a zero size, which fill skips.
SceneRect clipRect(SceneRect r, int w, int h) {
    int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    int x1 = std::min(w, r.x + r.width), y1 = std::min(h, r.y + r.height);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Does no clipping of its own, so the rectangle must already lie inside the frame; callers pass it
// through clipRect first.
void fill(uint8_t* bgr, int stride, const SceneRect& r, const uint8_t c[3]) {
    if (r.width <= 0 || r.height <= 0) return;
    // The first row pixel by pixel, the others copied from it.
    uint8_t* first = bgr + static_cast<size_t>(r.y) * stride + static_cast<size_t>(r.x) * 3;
    uint8_t* p = first;
    for (int x = 0; x < r.width; ++x, p += 3) {
        p[0] = c[0];
        p[1] = c[1];
        p[2] = c[2];
    }
    const size_t bytes = static_cast<size_t>(r.width) * 3;
    for (int y = 1; y < r.height; ++y) std::memcpy(first + static_cast<size_t>(y) * stride, first, bytes);
}

// Sway of the desk's wood grain at column x.
double grainSway(int x) { return std::sin(x * 0.01) * 3.0; }

// Deterministic desk texture: brown wood grain with fine noise, the shade
// taken in percent B, G, R per channel; packed rows of width * 3 bytes.
template <int B, int G, int R>
void drawDesk(int width, int height, uint8_t* out) {
    // Sway and hash term depend on the column alone, so they are worked out once here and reused
    // for each row.
    std::vector<double> sway(static_cast<size_t>(width));
    std::vector<uint32_t> hx(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        sway[static_cast<size_t>(x)] = grainSway(x);
        // Unsigned on purpose: the product wraps for larger x, which would be undefined for a
        // signed int.
        hx[static_cast<size_t>(x)] = static_cast<uint32_t>(x) * 374761393u;
    }
    const double* sw = sway.data();
    const uint32_t* hxs = hx.data();
    for (int y = 0; y < height; ++y) {
        const uint32_t hy = static_cast<uint32_t>(y) * 668265263u;
        const double ay = y * 0.07;
        uint8_t* p = out + static_cast<size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x, p += 3) {
            uint32_t h = hxs[x] + hy;
            h = (h ^ (h >> 13)) * 1274126177u;
            // The top byte modulo 21 gives 0 to 20, so the noise runs from -10 to 10. With a grain
            // of at most 12 either way, v stays between 78 and 122.
            const int noise = static_cast<int>((h >> 24) % 21) - 10;
            const int grain = static_cast<int>(12.0 * std::sin(ay + sw[x]));
            const int v = 100 + grain + noise;
            const uint8_t shade = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            // With shade 122 and the book's percentages 26, 36 and 48 the pixel is 31, 43, 58.
            // Percentages up to 100 keep the result within a byte.
            p[0] = static_cast<uint8_t>(shade * B / 100);
            p[1] = static_cast<uint8_t>(shade * G / 100);
            p[2] = static_cast<uint8_t>(shade * R / 100);
        }
    }
}

// The desk of a frame size, kept for the next frames of that size: a few
// sizes, least recently used dropped first, bounded in bytes.
std::shared_ptr<const std::vector<uint8_t>> cachedDesk(int width, int height, bool book) {
    struct Entry {
        int width, height;
        bool book;
        std::shared_ptr<const std::vector<uint8_t>> bgr;
    };
    constexpr size_t kMaxEntries = 4, kMaxBytes = size_t(64) << 20;
    static std::mutex mutex;
    static std::list<Entry> entries;  // most recently used first
    // Must be called with the mutex held. A hit is spliced to the front, which keeps the list in
    // order of use without copying the entry.
    auto find = [&]() -> std::shared_ptr<const std::vector<uint8_t>> {
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->width == width && it->height == height && it->book == book) {
                entries.splice(entries.begin(), entries, it);
                return entries.front().bgr;
            }
        return nullptr;
    };
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (auto d = find()) return d;
    }
    // Drawn outside the lock; a desk drawn meanwhile on another thread is the same.
    const size_t bytes = static_cast<size_t>(width) * height * 3;
    auto made = std::make_shared<std::vector<uint8_t>>(bytes);
    // Under the book the desk stays clearly darker than paper: its brightest
    // speckle reaches a grey of about 46 (about 60 in an MJPG frame), where
    // the other scenes' desk reaches about 84.
    if (book) drawDesk<26, 36, 48>(width, height, made->data());
    else drawDesk<45, 65, 85>(width, height, made->data());
    // A desk above the whole byte budget is handed out uncached, since the trimming below would
    // erase it again at once.
    if (bytes > kMaxBytes) return made;
    std::lock_guard<std::mutex> lock(mutex);
    // Second look, because another thread may have stored the same desk while the lock was
    // released; without it the list could hold duplicates.
    if (auto d = find()) return d;
    entries.push_front({width, height, book, made});
    size_t total = 0, kept = 0;
    // Trims from the most recent entry on, so the new desk is kept. At 3840 x 2160 a desk takes
    // 24,883,200 bytes: two fit into the 64 MiB, a third does not. Callers that still hold an
    // erased desk keep it alive through their shared_ptr.
    for (auto it = entries.begin(); it != entries.end();) {
        const size_t n = it->bgr->size();
        if (kept < kMaxEntries && total + n <= kMaxBytes) {
            total += n;
            ++kept;
            ++it;
        } else {
            it = entries.erase(it);
        }
    }
    return made;
}

// Position across a page of the spread: 0 at its outer border, 1 at the spine.
double acrossBookPage(int width, double x) {
    const double spine = width / 2.0, margin = width * 0.06;
    const double outer = x < spine ? margin : width - margin;
    // Numerator and denominator change sign together on the right page, so one formula serves both
    // sides. For width 1000 the borders are 60 and 940 and the spine 500: x = 280 and x = 720 both
    // give 0.5.
    return std::clamp((x - outer) / (spine - outer), 0.0, 1.0);
}

// How far the top edge rises (the bottom edge sinks) at x.
double bookLift(int width, int height, double x) {
    const double u = acrossBookPage(width, x);
    // The sine bows the page outwards, the exponential pulls it back close to the spine. For
    // height 1000 the lift is about 0 at the outer border, 32 halfway and -15 at the spine.
    return height * (0.045 * std::sin(1.5707963 * u) - 0.06 * std::exp(-(1 - u) / 0.05));
}

void drawBook(uint8_t* bgr, int width, int height, int stride) {
    const int x0 = static_cast<int>(width * 0.06), x1 = width - x0, spine = width / 2;
    const uint8_t paper[3] = {234, 236, 238};
    // The page edges of each column.
    std::vector<double> tops(static_cast<size_t>(width)), bottoms(static_cast<size_t>(width));
    // Kept in arrays because the text lines below need the same edges again for each of their
    // columns.
    for (int x = 0; x < width; ++x) {
        tops[static_cast<size_t>(x)] = bookTop(width, height, x);
        bottoms[static_cast<size_t>(x)] = bookBottom(width, height, x);
    }
    for (int x = x0; x < x1; ++x) {
        const int top = static_cast<int>(std::lround(tops[static_cast<size_t>(x)]));
        const int bottom = static_cast<int>(std::lround(bottoms[static_cast<size_t>(x)]));
        fill(bgr, stride, clipRect({x, top, 1, bottom - top}, width, height), paper);
    }
    const uint8_t fold[3] = {160, 162, 165};
    fill(bgr, stride,
         clipRect({spine - 1, static_cast<int>(bookTop(width, height, spine)), 3,
                   static_cast<int>(bookBottom(width, height, spine) - bookTop(width, height, spine))},
                  width, height),
         fold);
    // Text lines that follow the page's curve, words of varying length.
    const int lines = 22, thick = std::max(2, height / 160);
    for (int side = 0; side < 2; ++side) {
        const int left = side == 0 ? x0 + width / 30 : spine + width / 40;
        const int right = side == 0 ? spine - width / 40 : x1 - width / 30;
        for (int l = 1; l <= lines; ++l) {
            const double share = (l + 0.5) / (lines + 2.0);
            // Seeded from line and side, so the word pattern differs between lines but repeats
            // from frame to frame.
            uint32_t h = static_cast<uint32_t>(l * 7919 + side * 104729);
            for (int x = left; x < right;) {
                h = h * 1103515245u + 12345u;
                // For width 1920 a word is 19 to 83 pixels wide, cut off at the right margin. The
                // upper bits of h are used because the low bits of such a generator repeat
                // quickly.
                const int w = std::min(right - x, width / 100 + static_cast<int>((h >> 16) % (width / 30 + 1)));
                // Drawn one column at a time, since the height of the line changes with the page
                // edges at each column.
                for (int c = x; c < x + w; ++c) {
                    const double t = tops[static_cast<size_t>(c)], b = bottoms[static_cast<size_t>(c)];
                    const int y = static_cast<int>(std::lround(t + share * (b - t))) - thick / 2;
                    fill(bgr, stride, clipRect({c, y, 1, thick}, width, height), kTextBgr);
                }
                // The added 1 keeps the loop moving even in a tiny frame where the word width and
                // width / 160 are both 0.
                x += w + width / 160 + 1;
            }
        }
    }
}

}  // namespace

// The same lift is taken from the top and added to the bottom, so the edges mirror each other: for
// height 1000 about 140 and 860 at the border, 155 and 845 at the spine.
double bookTop(int width, int height, double x) { return height * 0.14 - bookLift(width, height, x); }
double bookBottom(int width, int height, double x) { return height * 0.86 + bookLift(width, height, x); }

// For 1920 x 1080 the page is 611 x 864 at (654, 108). In a 1080 x 1920 frame the width limit
// applies instead and gives 864 x 1221. The pose is not clamped, so the rectangles may reach
// outside the frame and need clipping before they are drawn.
SceneLayout sceneLayout(int width, int height, const ScenePose& pose) {
    SceneLayout l;
    // A4 proportions, portrait, 80 % of the frame height at most.
    int ph = height * 8 / 10;
    int pw = static_cast<int>(ph / 1.414);
    if (pw > width * 8 / 10) {
        pw = width * 8 / 10;
        ph = static_cast<int>(pw * 1.414);
    }
    int px = (width - pw) / 2 + static_cast<int>(std::lround(pose.dx * width));
    int py = (height - ph) / 2 + static_cast<int>(std::lround(pose.dy * height));
    l.page = {px, py, pw, ph};
    int mw = std::max(2, pw / 6), mh = std::max(2, ph / 12);
    l.redMark = {px + pw - pw / 12 - mw, py + ph / 20, mw, mh};
    l.text = {px + pw / 10, py + ph / 20 + mh + ph / 20, pw * 8 / 10,
              ph - (ph / 20 + mh + ph / 20) - ph / 10};
    return l;
}

void drawScene(uint8_t* bgr, int width, int height, int stride, const ScenePose& pose, SceneKind kind) {
    // Unusable arguments leave the buffer untouched. Stride may exceed width * 3; the padding
    // bytes are not written by the desk copy below.
    if (!bgr || width <= 0 || height <= 0 || stride < width * 3) return;
    const bool book =
        kind == SceneKind::BookSpread || kind == SceneKind::BookFinger || kind == SceneKind::BookTwoFingers;
    const std::shared_ptr<const std::vector<uint8_t>> desk = cachedDesk(width, height, book);
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y)
        std::memcpy(bgr + static_cast<size_t>(y) * stride, desk->data() + static_cast<size_t>(y) * rowBytes, rowBytes);
    if (book) drawBook(bgr, width, height, stride);
    // A true result from drawModeScene ends the drawing here; on false the document page is
    // painted below.
    if (kind == SceneKind::BookSpread || drawModeScene(bgr, width, height, stride, kind)) return;
    SceneLayout l = sceneLayout(width, height, pose);
    const uint8_t white[3] = {250, 250, 250};
    fill(bgr, stride, clipRect(l.page, width, height), white);
    // Text lines of varying length, a paragraph gap every seventh line.
    int lineH = std::max(1, l.page.height / 90);
    int pitch = lineH * 3;
    // Stops before a line that would not fit whole. With a page height of 864, lineH is 9, pitch
    // 27 and the text area 620 high, so the last i is 22.
    for (int i = 0; l.text.y + i * pitch + lineH <= l.text.y + l.text.height; ++i) {
        if (i % 7 == 6) continue;
        // Lengths run from 60 to 99 percent of the text width: i = 0 gives 60, i = 1 gives 97, i =
        // 2 gives 94.
        int len = l.text.width * (60 + (i * 37) % 40) / 100;
        SceneRect line{l.text.x, l.text.y + i * pitch, len, lineH};
        fill(bgr, stride, clipRect(line, width, height), kTextBgr);
    }
    fill(bgr, stride, clipRect(l.redMark, width, height), kRedMarkBgr);
}

// Returns movingFrames + 1 poses. Four frames from dx = 0.2 give 0.2, 0.15, 0.1, 0.05 and then 0;
// a count of zero or less gives the resting pose alone.
std::vector<ScenePose> moveThenRest(int movingFrames, double dx, double dy) {
    std::vector<ScenePose> poses;
    for (int i = 0; i < movingFrames; ++i) {
        double t = 1.0 - static_cast<double>(i) / movingFrames;
        poses.push_back({dx * t, dy * t});
    }
    poses.push_back({0.0, 0.0});
    return poses;
}

void bgrToYuyv(const uint8_t* bgr, int width, int height, int stride, uint8_t* yuyv) {
    // Fixed-point weights scaled by 256. White gives (220 * 255 + 128) >> 8 = 219, plus 16 is 235,
    // and black gives 16, so the result fits a byte unclamped.
    auto y601 = [](int r, int g, int b) { return ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16; };
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = bgr + static_cast<size_t>(y) * stride;
        uint8_t* d = yuyv + static_cast<size_t>(y) * width * 2;
        for (int x = 0; x + 1 < width; x += 2, s += 6, d += 4) {
            int b0 = s[0], g0 = s[1], r0 = s[2], b1 = s[3], g1 = s[4], r1 = s[5];
            // Two neighbouring pixels share one U and one V, taken from their averaged colour. For
            // a grey the weights cancel out and both become 128.
            int r = (r0 + r1) / 2, g = (g0 + g1) / 2, b = (b0 + b1) / 2;
            d[0] = static_cast<uint8_t>(y601(r0, g0, b0));
            d[1] = static_cast<uint8_t>(std::clamp(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128, 0, 255));
            d[2] = static_cast<uint8_t>(y601(r1, g1, b1));
            d[3] = static_cast<uint8_t>(std::clamp(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128, 0, 255));
        }
    }
}

std::shared_ptr<const std::vector<uint8_t>> sceneFrame(FrameFormat format, int width, int height,
                                                       const ScenePose& pose, SceneKind kind) {
    using Key = std::tuple<int, int, int, double, double, int>;
    static std::mutex mutex;
    static std::map<Key, std::shared_ptr<const std::vector<uint8_t>>> cache;
    if (width <= 0 || height <= 0) return nullptr;
    // Only the document scene moves with the pose; the others share one frame.
    const ScenePose drawn = kind == SceneKind::Document ? pose : ScenePose{};
    Key key{static_cast<int>(format), width, height, drawn.dx, drawn.dy, static_cast<int>(kind)};
    // Held through drawing and encoding, so threads asking for the same frame make it once, while
    // requests for other frames wait as well.
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;

    std::vector<uint8_t> bgr(static_cast<size_t>(width) * height * 3);
    drawScene(bgr.data(), width, height, width * 3, drawn, kind);
    auto out = std::make_shared<std::vector<uint8_t>>();
    if (format == FrameFormat::YUY2) {
        out->resize(static_cast<size_t>(width) * height * 2);
        bgrToYuyv(bgr.data(), width, height, width * 3, out->data());
    } else {
        tjhandle tj = tjInitCompress();
        if (!tj) return nullptr;
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        // With jpeg null on entry the library allocates the output itself; it is copied into the
        // vector and then released with tjFree, also after a failure.
        int r = tjCompress2(tj, bgr.data(), width, width * 3, height, TJPF_BGR, &jpeg, &size,
                            TJSAMP_422, 85, TJFLAG_FASTDCT);
        if (r == 0) out->assign(jpeg, jpeg + size);
        tjFree(jpeg);
        tjDestroy(tj);
        // A failed encode is not cached, so the next request tries again.
        if (r != 0) return nullptr;
    }
    // Many poses of a long motion script would grow the cache without end.
    if (cache.size() >= 48) cache.clear();
    cache[key] = out;
    return out;
}

}  // namespace zvsim
