/*
 * Paints test scenes into a B G R pixel buffer and works out where their parts lie. The layout
 * functions turn a frame size into rectangles and circles, and the drawing code calls those same
 * functions, so a caller that asks for a layout gets the places that were painted. drawModeScene
 * picks the scene and goes through fillRect, eachInCircle and the draw helpers, which clip to the
 * frame before they write through at and put. Later shapes cover earlier ones, so the order of the
 * calls matters. No state is kept between calls.
 */
#include "sim/simmodescenes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zvsim {

namespace {

constexpr double kPi = 3.14159265358979;
constexpr uint8_t kPaper[3] = {250, 250, 250};

// The stride counts bytes per row, not pixels. The row offset is widened to size_t before the
// multiplication so that it can't overflow an int. There is no range check here, so callers must
// clip x and y first.
uint8_t* at(uint8_t* bgr, int stride, int x, int y) {
    return bgr + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
}

void put(uint8_t* p, const uint8_t c[3]) { std::memcpy(p, c, 3); }

// Calls f(px, x, y) for the pixels of the frame inside the circle.
template <class F>
void eachInCircle(int width, int height, const SceneCircle& c, F f) {
    // The box is clamped to the frame, so f gets no pixel outside the buffer, even for a circle
    // that is partly or wholly off the frame.
    const int y0 = std::max(0, static_cast<int>(c.cy - c.r)), y1 = std::min(height - 1, static_cast<int>(c.cy + c.r) + 1);
    const int x0 = std::max(0, static_cast<int>(c.cx - c.r)), x1 = std::min(width - 1, static_cast<int>(c.cx + c.r) + 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double dx = x + 0.5 - c.cx, dy = y + 0.5 - c.cy;
            // Distances are taken from pixel centres, hence the 0.5 above. f receives the column,
            // the row, the distance as a share of the radius (0 to 1) and the angle, which grows
            // clockwise on screen because y points down.
            if (dx * dx + dy * dy <= c.r * c.r) f(x, y, std::sqrt(dx * dx + dy * dy) / c.r, std::atan2(dy, dx));
        }
}

// A seal: a thick ring, a five-pointed star in the middle and short strokes
// along the inside of the ring, as a stamped seal shows.
void drawSeal(uint8_t* bgr, int width, int height, int stride, const SceneCircle& c, const uint8_t colour[3]) {
    eachInCircle(width, height, c, [&](int x, int y, double rho, double phi) {
        bool ink = rho > 0.84;
        // The angle is shifted to 0..2 pi, which holds 16 steps of pi/8. Ink covers the first
        // third of each step, giving 16 strokes.
        if (rho > 0.55 && rho < 0.72) ink = ink || std::fmod(phi + kPi, kPi / 8) < kPi / 24;
        // Star: radius that the outline reaches at this angle.
        const double a = std::fmod(phi + kPi / 2 + 4 * kPi, 2 * kPi / 5) - kPi / 5;
        // The value a runs from -pi/5 to pi/5 within each fifth of the turn; the 4 pi above keeps
        // the argument of fmod positive, as its result would otherwise turn negative. At a = 0
        // star is 0.171 and the ink reaches 0.38 - 0.171 + 0.17 = 0.379; at either end star is
        // 0.38 and the ink stops at 0.17.
        const double star = 0.38 * (0.45 + 0.55 * std::abs(a) / (kPi / 5));
        ink = ink || rho < 0.38 - star + 0.17;
        if (ink) put(at(bgr, stride, x, y), colour);
    });
}

// A paper sheet in a turned rectangle, with text lines and a coloured mark.
void drawSheet(uint8_t* bgr, int width, int height, int stride, const SceneQuad& q, const uint8_t mark[3]) {
    const double a = q.angleDeg * kPi / 180, ca = std::cos(a), sa = std::sin(a);
    // Half the diagonal is the furthest a corner can get from the centre, so this box holds the
    // sheet at any angle.
    const double reach = std::hypot(q.width, q.height) / 2 + 1;
    const int y0 = std::max(0, static_cast<int>(q.cy - reach)), y1 = std::min(height - 1, static_cast<int>(q.cy + reach));
    const int x0 = std::max(0, static_cast<int>(q.cx - reach)), x1 = std::min(width - 1, static_cast<int>(q.cx + reach));
    // The lower limit keeps text lines from vanishing between pixel rows on small sheets.
    const double lineH = std::max(1.5, q.height / 90), pitch = lineH * 3;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // Each frame pixel is turned back into the sheet, the inverse of SceneQuad::corner.
            // Going from frame to sheet leaves no holes, which painting turned sheet points could
            // do.
            const double dx = x + 0.5 - q.cx, dy = y + 0.5 - q.cy;
            // Sheet coordinates, from its top-left corner.
            const double u = dx * ca + dy * sa + q.width / 2, v = -dx * sa + dy * ca + q.height / 2;
            if (u < 0 || v < 0 || u >= q.width || v >= q.height) continue;
            const uint8_t* c = kPaper;
            if (u > q.width * 0.62 && u < q.width * 0.9 && v > q.height * 0.05 && v < q.height * 0.13) {
                c = mark;
            } else if (u > q.width * 0.1 && v > q.height * 0.2 && v < q.height * 0.9) {
                const int line = static_cast<int>((v - q.height * 0.2) / pitch);
                const double len = q.width * 0.8 * (60 + (line * 37) % 40) / 100;
                // Ink fills the first third of each pitch, and every seventh line stays blank like
                // a paragraph gap.
                if (std::fmod(v - q.height * 0.2, pitch) < lineH && line % 7 != 6 && u < q.width * 0.1 + len)
                    c = kTextBgr;
            }
            put(at(bgr, stride, x, y), c);
        }
}

// Right and bottom edges are exclusive. The rectangle is clipped to the frame, and one without
// width or height draws nothing.
void fillRect(uint8_t* bgr, int width, int height, int stride, const SceneRect& r, const uint8_t c[3]) {
    for (int y = std::max(0, r.y); y < std::min(height, r.y + r.height); ++y)
        for (int x = std::max(0, r.x); x < std::min(width, r.x + r.width); ++x) put(at(bgr, stride, x, y), c);
}

void drawCard(uint8_t* bgr, int width, int height, int stride, bool front) {
    const CardLayout l = cardLayout(width, height);
    const uint8_t base[3] = {238, 236, 226};
    fillRect(bgr, width, height, stride, l.card, base);
    const SceneRect& k = l.card;
    const int lineH = std::max(2, k.height / 24);
    if (front) {
        // Name, address and number lines on the left two thirds.
        for (int i = 0; i < 6; ++i) {
            // The first five lines take 25, 38, 51, 34 and 47 percent of the card's width and the
            // last 55. Starting at a sixteenth, the longest ends near 61 percent, short of the
            // face box at 68.
            const int len = k.width * (i == 5 ? 55 : 25 + (i * 13) % 30) / 100;
            fillRect(bgr, width, height, stride, {k.x + k.width / 16, k.y + k.height / 8 + i * lineH * 3, len, lineH}, kTextBgr);
        }
        // The face: hair, a skin-coloured oval, eyes and mouth.
        const SceneRect& f = l.face;
        const double cx = f.x + f.width / 2.0, cy = f.y + f.height / 2.0, rx = f.width / 2.0, ry = f.height / 2.0;
        const uint8_t hair[3] = {30, 35, 45}, eye[3] = {35, 30, 30}, mouth[3] = {60, 60, 170};
        // The box is widened at the top and sides because the hair reaches beyond the face box. It
        // isn't clipped beforehand, so each pixel is tested against the frame below.
        for (int y = f.y - f.height / 8; y < f.y + f.height; ++y)
            for (int x = f.x - f.width / 8; x < f.x + f.width + f.width / 8; ++x) {
                if (x < 0 || y < 0 || x >= width || y >= height) continue;
                const double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
                const double hu = (x + 0.5 - cx) / (rx * 1.12), hv = (y + 0.5 - cy + ry * 0.12) / (ry * 1.05);
                const uint8_t* c = nullptr;
                if (u * u + v * v <= 1) {
                    c = kSkinBgr;
                    // Taking the absolute value of u mirrors the shape, so one ellipse gives both
                    // eyes, centred at u = -0.38 and 0.38.
                    const double ex = std::abs(u) - 0.38, ey = v + 0.2;
                    if (ex * ex / 0.02 + ey * ey / 0.008 <= 1) c = eye;
                    if (std::abs(u) < 0.32 && std::abs(v - 0.45) < 0.06) c = mouth;
                } else if (hu * hu + hv * hv <= 1 && v < 0.1) {
                    // Hair shows only outside the skin oval and above v = 0.1, so it ends just
                    // below the middle of the face.
                    c = hair;
                }
                if (c) put(at(bgr, stride, x, y), c);
            }
    } else {
        drawSeal(bgr, width, height, stride, l.emblem, kSealRedBgr);
        // The lines start at 40 percent of the card's width, right of the emblem, and shorten from
        // 48 to 30 percent.
        for (int i = 0; i < 4; ++i)
            fillRect(bgr, width, height, stride,
                     {k.x + k.width * 4 / 10, k.y + k.height / 3 + i * lineH * 3, k.width * (48 - i * 6) / 100, lineH},
                     kTextBgr);
    }
}

}  // namespace

// The index wraps through i & 3, so corner 4 is corner 0 again. With width 100, height 60 and 90
// degrees, corner 0 has u = -50 and v = -30 and lands at (cx + 30, cy - 50).
void SceneQuad::corner(int i, double& x, double& y) const {
    const double su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
    const double a = angleDeg * kPi / 180, u = su[i & 3] * width / 2, v = sv[i & 3] * height / 2;
    x = cx + u * std::cos(a) - v * std::sin(a);
    y = cy + u * std::sin(a) + v * std::cos(a);
}

// The sheets must stay apart after turning. In a 1600 x 1200 frame the left one spans x from about
// 171 to 693 and the right one from about 852 to 1452.
void twoDocuments(int width, int height, SceneQuad& left, SceneQuad& right) {
    left = {width * 0.27, height * 0.5, width * 0.26, height * 0.66, 8.0};
    right = {width * 0.72, height * 0.5, width * 0.30, height * 0.52, -12.0};
}

HolesLayout holesLayout(int width, int height) {
    HolesLayout h;
    const SceneLayout l = sceneLayout(width, height);
    h.page = l.page;
    const SceneRect& p = h.page;
    // The radius has a floor of 3 pixels so that holes survive in small frames. On a page 680 wide
    // it is 20 with the centre 30.6 from the edge, leaving paper on the outer side.
    const double r = std::max(3.0, p.width / 34.0);
    h.holes[0] = {p.x + p.width * 0.045, p.y + p.height * 0.3, r};
    h.holes[1] = {p.x + p.width * 0.045, p.y + p.height * 0.7, r};
    // On a page 700 wide the seals have radius 100 and centres 252 apart, so 52 pixels of paper
    // separate them.
    const double sr = p.width / 7.0;
    h.redSeal = {p.x + p.width * 0.72, p.y + p.height * 0.78, sr};
    h.blueSeal = {p.x + p.width * 0.36, p.y + p.height * 0.78, sr};
    return h;
}

CardLayout cardLayout(int width, int height) {
    CardLayout l;
    int cw = width * 6 / 10, ch = static_cast<int>(cw / 1.586);
    // Wide frames are limited by height instead, and the width is derived again to keep the ratio.
    // For 2000 x 800 the first try is 1200 x 756; the limit of 560 makes it 888 x 560.
    if (ch > height * 7 / 10) {
        ch = height * 7 / 10;
        cw = static_cast<int>(ch * 1.586);
    }
    l.card = {(width - cw) / 2, (height - ch) / 2, cw, ch};
    l.face = {l.card.x + cw * 68 / 100, l.card.y + ch * 22 / 100, cw * 22 / 100, ch * 52 / 100};
    l.emblem = {l.card.x + cw * 0.2, l.card.y + ch * 0.45, ch * 0.25};
    return l;
}

double unevenLight(int width, int height, int x, int y) {
    // Both axes are scaled to 0..1 and the square root of 2 is the full diagonal, so d stays below
    // 1 inside the frame. The middle has d = 0.5 and a factor of 0.75.
    const double d = std::hypot(static_cast<double>(x) / width, static_cast<double>(y) / height) / std::sqrt(2.0);
    return 1.0 - 0.5 * d;
}

SceneRect bookFinger(int width, int height) {
    // From the frame's left edge over the outer border of the left page.
    return {0, height * 44 / 100, width * 16 / 100, std::max(4, height * 9 / 100)};
}

SceneRect bookRightFinger(int width, int height) {
    // From the frame's right edge over the outer border of the right page.
    const int w = width * 16 / 100;
    // Subtracting w puts the right end exactly on the frame edge whatever the percentage rounds
    // to.
    return {width - w, height * 50 / 100, w, std::max(4, height * 9 / 100)};
}

namespace {

// A finger in f with its rounded tip on the side that points into the book.
void drawFinger(uint8_t* bgr, int width, int height, int stride, const SceneRect& f, bool tipRight) {
    const double r = f.height / 2.0, cy = f.y + r;
    const double tipX = tipRight ? f.x + f.width - r : f.x + r;
    for (int y = std::max(0, f.y); y < f.y + f.height && y < height; ++y)
        for (int x = std::max(0, f.x); x < f.x + f.width && x < width; ++x) {
            const double dx = x + 0.5 - tipX, dy = y + 0.5 - cy;
            // Only pixels beyond the tip's centre are held to the circle; the rest of the finger
            // stays a plain bar.
            if ((tipRight ? dx > 0 : dx < 0) && dx * dx + dy * dy > r * r) continue;
            put(at(bgr, stride, x, y), kSkinBgr);
        }
}

}  // namespace

// HolesAndSeals and UnevenLight draw their own base page through drawScene, while the others paint
// over what bgr already holds. On false the buffer is untouched, which includes BookSpread.
bool drawModeScene(uint8_t* bgr, int width, int height, int stride, SceneKind kind) {
    switch (kind) {
    case SceneKind::BookFinger:
    case SceneKind::BookTwoFingers:
        // The book itself is drawn by the caller.
        drawFinger(bgr, width, height, stride, bookFinger(width, height), true);
        if (kind == SceneKind::BookTwoFingers)
            drawFinger(bgr, width, height, stride, bookRightFinger(width, height), false);
        return true;
    case SceneKind::TwoDocuments: {
        SceneQuad a, b;
        twoDocuments(width, height, a, b);
        drawSheet(bgr, width, height, stride, a, kRedMarkBgr);
        drawSheet(bgr, width, height, stride, b, kDocBlueMarkBgr);
        return true;
    }
    case SceneKind::HolesAndSeals: {
        drawScene(bgr, width, height, stride, {}, SceneKind::Document);
        // Paper covers the base page's own mark before the seals go on, so this can't erase any
        // part of them.
        fillRect(bgr, width, height, stride, sceneLayout(width, height).redMark, kPaper);
        const HolesLayout h = holesLayout(width, height);
        // A filed page lies on a dark grey desk; through a hole the desk shows.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (x >= h.page.x && y >= h.page.y && x < h.page.x + h.page.width && y < h.page.y + h.page.height)
                    continue;
                uint8_t* p = at(bgr, stride, x, y);
                // The sum is computed as int and read in full before any channel is overwritten.
                p[0] = p[1] = p[2] = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
            }
        const uint8_t hole[3] = {48, 48, 48};
        for (const SceneCircle& c : h.holes)
            eachInCircle(width, height, c, [&](int x, int y, double, double) { put(at(bgr, stride, x, y), hole); });
        drawSeal(bgr, width, height, stride, h.redSeal, kSealRedBgr);
        drawSeal(bgr, width, height, stride, h.blueSeal, kSealBlueBgr);
        return true;
    }
    case SceneKind::IdCardFront:
    case SceneKind::IdCardBack:
        drawCard(bgr, width, height, stride, kind == SceneKind::IdCardFront);
        return true;
    case SceneKind::UnevenLight:
        drawScene(bgr, width, height, stride, {}, SceneKind::Document);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = at(bgr, stride, x, y);
                const double f = unevenLight(width, height, x, y);
                // The factor never exceeds 1, so the rounded result fits a byte: 200 in the middle
                // of the frame becomes 150.
                for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::lround(p[c] * f));
            }
        return true;
    default:
        return false;
    }
}

// Names must match exactly, including case. On false, also for a null name, kind keeps its former
// value.
bool sceneOfName(const char* name, SceneKind& kind) {
    static const struct {
        const char* name;
        SceneKind kind;
    } scenes[] = {{"book", SceneKind::BookSpread},
                  {"book-finger", SceneKind::BookFinger},
                  {"book-two-fingers", SceneKind::BookTwoFingers},
                  {"two-documents", SceneKind::TwoDocuments},
                  {"holes-seals", SceneKind::HolesAndSeals},
                  {"idcard-front", SceneKind::IdCardFront},
                  {"idcard-back", SceneKind::IdCardBack},
                  {"uneven-light", SceneKind::UnevenLight}};
    if (!name) return false;
    for (const auto& s : scenes)
        if (std::strcmp(name, s.name) == 0) {
            kind = s.kind;
            return true;
        }
    return false;
}

}  // namespace zvsim
