// The drawn scenes against a plain per-pixel drawing of them, on many frame
// sizes, strides, poses and kinds, and from several threads at once.
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sim/simmodescenes.h"
#include "sim/simscene.h"

namespace {

using zvsim::SceneKind;
using zvsim::ScenePose;
using zvsim::SceneRect;

// Cuts a rectangle to the frame. One at x = -10 with width 30 becomes x = 0 with width 20. One
// wholly outside gets width or height 0, so refFill paints nothing for it.
SceneRect refClip(SceneRect r, int w, int h) {
    int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    int x1 = std::min(w, r.x + r.width), y1 = std::min(h, r.y + r.height);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Does no clipping of its own: a negative x would wrap in the cast to size_t, so callers pass the
// result of refClip.
void refFill(uint8_t* bgr, int stride, const SceneRect& r, const uint8_t c[3]) {
    for (int y = r.y; y < r.y + r.height; ++y) {
        uint8_t* p = bgr + static_cast<size_t>(y) * stride + static_cast<size_t>(r.x) * 3;
        for (int x = 0; x < r.width; ++x, p += 3) {
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
        }
    }
}

// The noise is a hash of the coordinates, so a pixel gets the same shade on each run and in any
// drawing order. The unsigned products are meant to wrap. Noise lies in -10 to 10 and grain in -12
// to 12, so the shade stays within 78 to 122. Grain is cut to a whole number before it is added,
// and that order affects the exact bytes.
uint8_t refDeskShade(int x, int y, double sway) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    int noise = static_cast<int>((h >> 24) % 21) - 10;
    int grain = static_cast<int>(12.0 * std::sin(y * 0.07 + sway));
    return static_cast<uint8_t>(std::clamp(100 + grain + noise, 0, 255));
}

// Paints paper, then the fold, then the text, each over the last. The top and bottom edges vary
// with x, so paper and text are laid down in columns one pixel wide.
void refDrawBook(uint8_t* bgr, int width, int height, int stride) {
    using zvsim::bookBottom;
    using zvsim::bookTop;
    const int x0 = static_cast<int>(width * 0.06), x1 = width - x0, spine = width / 2;
    const uint8_t paper[3] = {234, 236, 238};
    for (int x = x0; x < x1; ++x) {
        const int top = static_cast<int>(std::lround(bookTop(width, height, x)));
        const int bottom = static_cast<int>(std::lround(bookBottom(width, height, x)));
        refFill(bgr, stride, refClip({x, top, 1, bottom - top}, width, height), paper);
    }
    const uint8_t fold[3] = {160, 162, 165};
    // The fold's top is cut toward zero while the paper's is rounded: at 10.6 the paper starts on
    // row 11 and the fold on row 10. The difference must stay for the bytes to match.
    refFill(bgr, stride,
            refClip({spine - 1, static_cast<int>(bookTop(width, height, spine)), 3,
                     static_cast<int>(bookBottom(width, height, spine) - bookTop(width, height, spine))},
                    width, height),
            fold);
    const int lines = 22, thick = std::max(2, height / 160);
    for (int side = 0; side < 2; ++side) {
        const int left = side == 0 ? x0 + width / 30 : spine + width / 40;
        const int right = side == 0 ? spine - width / 40 : x1 - width / 30;
        for (int l = 1; l <= lines; ++l) {
            const double share = (l + 0.5) / (lines + 2.0);
            // The seed depends on line and side alone, so each line has its own word lengths and
            // they repeat on each run.
            uint32_t h = static_cast<uint32_t>(l * 7919 + side * 104729);
            for (int x = left; x < right;) {
                h = h * 1103515245u + 12345u;
                // At width 640 a word is 6 to 27 pixels long, cut at the right margin. The + 1
                // keeps the modulus from being 0 on frames under 30 pixels wide.
                const int w = std::min(right - x, width / 100 + static_cast<int>((h >> 16) % (width / 30 + 1)));
                for (int c = x; c < x + w; ++c) {
                    const double t = bookTop(width, height, c), b = bookBottom(width, height, c);
                    // Worked out again for each column, so the words bend with the page edges.
                    const int y = static_cast<int>(std::lround(t + share * (b - t))) - thick / 2;
                    refFill(bgr, stride, refClip({c, y, 1, thick}, width, height), zvsim::kTextBgr);
                }
                // On very narrow frames w and the gap can both be 0; the final + 1 still moves x
                // on and ends the loop.
                x += w + width / 160 + 1;
            }
        }
    }
}

// The slow, plain drawing that zvsim::drawScene must equal byte for byte. It paints from back to
// front: desk, book if the kind has one, then either the mode scene or the page with its text and
// red mark.
void refDrawScene(uint8_t* bgr, int width, int height, int stride, const ScenePose& pose, SceneKind kind) {
    if (!bgr || width <= 0 || height <= 0 || stride < width * 3) return;
    const bool book =
        kind == SceneKind::BookSpread || kind == SceneKind::BookFinger || kind == SceneKind::BookTwoFingers;
    const int deskB = book ? 26 : 45, deskG = book ? 36 : 65, deskR = book ? 48 : 85;
    std::vector<double> sway(static_cast<size_t>(width));
    // The sway depends on the column alone, so one row of sines serves the whole frame.
    for (int x = 0; x < width; ++x) sway[static_cast<size_t>(x)] = std::sin(x * 0.01) * 3.0;
    for (int y = 0; y < height; ++y) {
        uint8_t* p = bgr + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x, p += 3) {
            uint8_t s = refDeskShade(x, y, sway[static_cast<size_t>(x)]);
            p[0] = static_cast<uint8_t>(s * deskB / 100);
            p[1] = static_cast<uint8_t>(s * deskG / 100);
            p[2] = static_cast<uint8_t>(s * deskR / 100);
        }
    }
    if (book) refDrawBook(bgr, width, height, stride);
    // A plain book spread is finished here. For other kinds a true result from drawModeScene means
    // it has drawn the scene, and false leads on to the document page. That function belongs to
    // zvsim, so for kinds it draws, just the layers beneath come from this reference.
    if (kind == SceneKind::BookSpread || zvsim::drawModeScene(bgr, width, height, stride, kind)) return;
    zvsim::SceneLayout l = zvsim::sceneLayout(width, height, pose);
    const uint8_t white[3] = {250, 250, 250};
    refFill(bgr, stride, refClip(l.page, width, height), white);
    // At least 1, because a line height of 0 would make the pitch 0 and the loop below would never
    // end. A page 450 high gives lines of 5 rows, one every 15.
    int lineH = std::max(1, l.page.height / 90);
    int pitch = lineH * 3;
    for (int i = 0; l.text.y + i * pitch + lineH <= l.text.y + l.text.height; ++i) {
        if (i % 7 == 6) continue;
        int len = l.text.width * (60 + (i * 37) % 40) / 100;
        SceneRect line{l.text.x, l.text.y + i * pitch, len, lineH};
        refFill(bgr, stride, refClip(line, width, height), zvsim::kTextBgr);
    }
    refFill(bgr, stride, refClip(l.redMark, width, height), zvsim::kRedMarkBgr);
}

// The tests over all kinds walk this table, so a new kind is compared once it is added here.
const SceneKind kKinds[] = {SceneKind::Document,      SceneKind::BookSpread,   SceneKind::BookFinger,
                            SceneKind::BookTwoFingers, SceneKind::TwoDocuments, SceneKind::HolesAndSeals,
                            SceneKind::IdCardFront,    SceneKind::IdCardBack,   SceneKind::UnevenLight};

void expectSameDrawing(int w, int h, int stride, const ScenePose& pose, SceneKind kind) {
    // Padding bytes past each row keep a marker: neither drawing touches them.
    std::vector<uint8_t> want(static_cast<size_t>(stride) * h, 0x5a), got(want.size(), 0x5a);
    refDrawScene(want.data(), w, h, stride, pose, kind);
    zvsim::drawScene(got.data(), w, h, stride, pose, kind);
    // Comparing with == inside ASSERT_TRUE keeps a failure from printing whole frames. The assert
    // leaves just this helper, so the caller's loop goes on to the next case.
    ASSERT_TRUE(want == got) << w << "x" << h << " stride " << stride << " pose " << pose.dx << ","
                             << pose.dy << " kind " << static_cast<int>(kind);
}

TEST(SceneCompare, EveryKindMatchesThePlainDrawingOnManySizes) {
    const int sizes[][2] = {{1, 1},   {2, 1},   {1, 3},   {2, 2},    {3, 5},   {7, 4},    {16, 9},
                            {33, 17}, {64, 48}, {97, 61}, {160, 90}, {321, 199}, {640, 480}, {1279, 721}};
    for (const auto& s : sizes)
        for (SceneKind kind : kKinds) {
            expectSameDrawing(s[0], s[1], s[0] * 3, {}, kind);
            // Seven spare bytes per row make the stride no multiple of 3, so code that takes
            // stride for width * 3 shows up.
            expectSameDrawing(s[0], s[1], s[0] * 3 + 7, {}, kind);
        }
}

TEST(SceneCompare, MovedPagesMatchThePlainDrawing) {
    // A fixed seed repeats the same cases on each run with the same standard library.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> d(-0.7, 0.7);
    std::uniform_int_distribution<int> side(2, 420);
    for (int i = 0; i < 60; ++i) {
        const int w = side(rng), h = side(rng);
        // Values in braces are evaluated left to right, so dx is drawn before dy.
        const ScenePose pose{d(rng), d(rng)};
        expectSameDrawing(w, h, w * 3 + (i % 3) * 5, pose, SceneKind::Document);
    }
    for (const ScenePose& pose : zvsim::moveThenRest(8)) expectSameDrawing(800, 600, 2400, pose, SceneKind::Document);
}

TEST(SceneCompare, LargeFramesMatchThePlainDrawing) {
    expectSameDrawing(2104, 1560, 2104 * 3, {}, SceneKind::Document);
    expectSameDrawing(1920, 1080, 1920 * 3, {0.05, -0.03}, SceneKind::Document);
    expectSameDrawing(1920, 1080, 1920 * 3, {}, SceneKind::BookSpread);
}

TEST(SceneCompare, FramesOfManySizesInTurnStayTheSame) {
    // More sizes than are kept, visited twice, in two orders.
    const int sizes[][2] = {{640, 480}, {320, 240}, {800, 600}, {176, 144}, {352, 288}, {1024, 768}, {160, 120}};
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 7; ++i) {
            // The second round goes backwards and with another kind, so a size returns at a
            // different distance from its last use and with a different scene.
            const auto& s = sizes[round ? 6 - i : i];
            expectSameDrawing(s[0], s[1], s[0] * 3, {}, round ? SceneKind::BookFinger : SceneKind::Document);
        }
}

TEST(SceneCompare, DrawingsOnSeveralThreadsMatchThePlainDrawing) {
    const int sizes[][2] = {{640, 480}, {641, 479}, {320, 240}, {640, 480}};
    std::vector<uint8_t> want[4];
    // The expected frames are finished before any thread starts, and the threads then only read
    // them.
    for (int i = 0; i < 4; ++i) {
        want[i].resize(static_cast<size_t>(sizes[i][0]) * sizes[i][1] * 3);
        refDrawScene(want[i].data(), sizes[i][0], sizes[i][1], sizes[i][0] * 3, {}, SceneKind::Document);
    }
    // Each thread writes its own row, so no lock is needed, and the results are read after the
    // joins. Entries start as false, so one left unwritten fails.
    bool same[8][4] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 4; ++k) {
                // Threads start at different sizes: thread 0 goes 0, 1, 2, 3 and thread 1 goes 1,
                // 2, 3, 0. Entries 0 and 3 are the same size, so equal frames can be drawn at once
                // too.
                const int i = (t + k) % 4;
                std::vector<uint8_t> got(want[i].size());
                zvsim::drawScene(got.data(), sizes[i][0], sizes[i][1], sizes[i][0] * 3, {}, SceneKind::Document);
                same[t][i] = got == want[i];
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(same[t][i]) << t << " " << i;
}

// Uses the library's own bgrToYuyv, so a mismatch points to the drawing or the frame handling and
// not to the colour formula.
std::vector<uint8_t> refYuyv(int w, int h, const ScenePose& pose, SceneKind kind) {
    std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3), out(static_cast<size_t>(w) * h * 2);
    refDrawScene(bgr.data(), w, h, w * 3, pose, kind);
    zvsim::bgrToYuyv(bgr.data(), w, h, w * 3, out.data());
    return out;
}

// The bytes are compared exactly, so subsampling, quality and DCT flag must equal those sceneFrame
// encodes with. Returns an empty vector if compression fails.
std::vector<uint8_t> refJpeg(int w, int h, const ScenePose& pose, SceneKind kind) {
    std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3), out;
    refDrawScene(bgr.data(), w, h, w * 3, pose, kind);
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj, bgr.data(), w, w * 3, h, TJPF_BGR, &jpeg, &size, TJSAMP_422, 85, TJFLAG_FASTDCT) == 0)
        out.assign(jpeg, jpeg + size);
    // With a null pointer passed in, TurboJPEG allocates the buffer itself, so it must be released
    // with tjFree.
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

TEST(SceneCompare, EncodedFramesOfEveryKindAndPoseMatchThePlainDrawing) {
    const ScenePose poses[] = {{}, {0.2, 0.1}, {-0.15, 0.05}, {0.1, 0.05}};
    for (SceneKind kind : kKinds)
        for (const ScenePose& pose : poses) {
            auto y = zvsim::sceneFrame(zvsim::FrameFormat::YUY2, 320, 240, pose, kind);
            ASSERT_TRUE(y);
            EXPECT_TRUE(*y == refYuyv(320, 240, pose, kind)) << static_cast<int>(kind) << " " << pose.dx;
            // 322 by 181 is no multiple of the 16 by 8 blocks of 4:2:2 JPEG, so the right and
            // bottom edges hold partial blocks.
            auto j = zvsim::sceneFrame(zvsim::FrameFormat::MJPG, 322, 181, pose, kind);
            ASSERT_TRUE(j);
            EXPECT_TRUE(*j == refJpeg(322, 181, pose, kind)) << static_cast<int>(kind) << " " << pose.dx;
        }
}

}  // namespace
