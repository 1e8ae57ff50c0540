/*
 * Checks the simulated camera's scenes at three stages: as drawn in BGR, as encoded JPEG or YUYV
 * frames, and as frames streamed through V4l2Driver. Encoded frames are first turned back into
 * BGR, then expectScene samples a few points whose places come from sceneLayout. The size and pose
 * given to that check must be those the frame was drawn with, or the points land on the wrong
 * things. The colour limits are loose because encoding shifts pixel values; exact colours are
 * compared just on the raw drawing.
 */
#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <algorithm>
#include <thread>

#include "sim/simscene.h"
#include "sim_fixture.h"

namespace {

using zvsim::ScenePose;

struct Bgr {
    int b, g, r;
};

// Rows must be packed, w * 3 bytes each, and x and y are not checked. With w = 640, pixel (2, 1)
// starts at byte (640 + 2) * 3 = 1926.
Bgr at(const std::vector<uint8_t>& bgr, int w, int x, int y) {
    const uint8_t* p = &bgr[(static_cast<size_t>(y) * w + x) * 3];
    return {p[0], p[1], p[2]};
}

void expectRed(Bgr c) {
    EXPECT_GT(c.r, 170);
    EXPECT_LT(c.g, 80);
    EXPECT_LT(c.b, 80);
}

void expectWhite(Bgr c) {
    EXPECT_GT(c.r, 225);
    EXPECT_GT(c.g, 225);
    EXPECT_GT(c.b, 225);
}

// The limit is on the sum, so one channel may pass 150 if the others are lower. Paper that just
// meets expectWhite sums to at least 678 and fails here.
void expectDesk(Bgr c) { EXPECT_LT(c.r + c.g + c.b, 3 * 150); }

// Returns an empty vector when the header or the pixels can't be decoded. w and h come from the
// header, so they can be set even when the result is empty.
std::vector<uint8_t> decodeJpeg(const uint8_t* data, size_t len, int& w, int& h) {
    tjhandle tj = tjInitDecompress();
    int sub = 0, cs = 0;
    std::vector<uint8_t> out;
    if (tjDecompressHeader3(tj, data, static_cast<unsigned long>(len), &w, &h, &sub, &cs) == 0) {
        out.resize(static_cast<size_t>(w) * h * 3);
        // A pitch of 0 means packed rows, which is the layout at() expects.
        if (tjDecompress2(tj, data, static_cast<unsigned long>(len), out.data(), w, 0, h, TJPF_BGR, 0) != 0)
            out.clear();
    }
    tjDestroy(tj);
    return out;
}

// Each four bytes hold Y0 U Y1 V and give two pixels that share one U and V. The factors are the
// BT.601 limited range ones scaled by 256, with 128 added to round. Y = 235 with neutral colour
// gives (298 * 219 + 128) >> 8 = 255, and Y = 16 gives 0.
std::vector<uint8_t> yuyvToBgr(const std::vector<uint8_t>& yuyv, int w, int h) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
    for (int i = 0; i < w * h / 2; ++i) {
        int y0 = yuyv[i * 4] - 16, u = yuyv[i * 4 + 1] - 128, y1 = yuyv[i * 4 + 2] - 16,
            v = yuyv[i * 4 + 3] - 128;
        for (int k = 0; k < 2; ++k) {
            int y = k ? y1 : y0;
            uint8_t* p = &out[(static_cast<size_t>(i) * 2 + k) * 3];
            // The clamp must come before the cast. With y = 219 and v = 50 the sum shifts down to
            // 335, which a bare cast would wrap to 79.
            p[2] = static_cast<uint8_t>(std::clamp((298 * y + 409 * v + 128) >> 8, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp((298 * y - 100 * u - 208 * v + 128) >> 8, 0, 255));
            p[0] = static_cast<uint8_t>(std::clamp((298 * y + 516 * u + 128) >> 8, 0, 255));
        }
    }
    return out;
}

void expectScene(const std::vector<uint8_t>& bgr, int w, int h, const ScenePose& pose = {}) {
    zvsim::SceneLayout l = zvsim::sceneLayout(w, h, pose);
    expectRed(at(bgr, w, l.redMark.x + l.redMark.width / 2, l.redMark.y + l.redMark.height / 2));
    // Page margin beside the text, and the desk outside the page.
    expectWhite(at(bgr, w, l.page.x + l.page.width / 20, l.page.y + l.page.height / 2));
    // The lower limit of 2 keeps the sample inside the frame when a moved page starts at or left
    // of the frame edge.
    expectDesk(at(bgr, w, std::max(2, l.page.x / 2), h / 2));
    expectDesk(at(bgr, w, w - 3, h - 3));
}

TEST(Scene, DrawnLayoutIsAPageOnADesk) {
    const int w = 640, h = 480;
    std::vector<uint8_t> bgr(w * h * 3);
    zvsim::drawScene(bgr.data(), w, h, w * 3);
    zvsim::SceneLayout l = zvsim::sceneLayout(w, h);
    EXPECT_GT(l.page.width, w / 4);
    EXPECT_GT(l.page.height, h / 2);
    EXPECT_GE(l.page.x, 0);
    EXPECT_LE(l.page.x + l.page.width, w);
    // Two pixels in from the corner of the mark. Nothing has been encoded yet, so the colour must
    // match exactly.
    Bgr red = at(bgr, w, l.redMark.x + 2, l.redMark.y + 2);
    EXPECT_EQ(red.r, zvsim::kRedMarkBgr[2]);
    EXPECT_EQ(red.b, zvsim::kRedMarkBgr[0]);
    expectScene(bgr, w, h);
    // Text lines: some dark pixels inside the text area.
    int dark = 0;
    // Text lines differ in length but share their left end, so a column one pixel inside it
    // crosses them all.
    for (int y = l.text.y; y < l.text.y + l.text.height; ++y)
        if (at(bgr, w, l.text.x + 1, y).r < 80) ++dark;
    EXPECT_GT(dark, 5);
    // The desk is textured, not flat.
    EXPECT_NE(at(bgr, w, 3, 3).r, at(bgr, w, 3, 40).r);
}

TEST(Scene, MovedPageShiftsByThePose) {
    ScenePose p{0.1, -0.05};
    zvsim::SceneLayout a = zvsim::sceneLayout(1000, 800), b = zvsim::sceneLayout(1000, 800, p);
    // A pose is a share of the frame size: 0.1 * 1000 = 100 to the right and -0.05 * 800 = 40 up.
    EXPECT_EQ(b.page.x - a.page.x, 100);
    EXPECT_EQ(b.page.y - a.page.y, -40);
    // Four moving steps give five poses, because the resting pose is added at the end.
    auto poses = zvsim::moveThenRest(4);
    ASSERT_EQ(poses.size(), 5u);
    EXPECT_NE(poses[0], poses[4]);
    EXPECT_EQ(poses[4], ScenePose{});
    // Drawing a page that reaches past the frame edge stays inside the buffer.
    std::vector<uint8_t> bgr(64 * 48 * 3);
    zvsim::drawScene(bgr.data(), 64, 48, 64 * 3, ScenePose{0.9, 0.9});
    // A null buffer must be turned down without a write; returning is the whole check.
    zvsim::drawScene(nullptr, 64, 48, 64 * 3);
}

TEST(Scene, JpegFrameDecodesWithRedStillRed) {
    auto jpeg = zvsim::sceneFrame(zvsim::FrameFormat::MJPG, 1280, 720, {});
    ASSERT_TRUE(jpeg);
    int w = 0, h = 0;
    auto bgr = decodeJpeg(jpeg->data(), jpeg->size(), w, h);
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 720);
    ASSERT_FALSE(bgr.empty());
    expectScene(bgr, w, h);
    // Cached: the same frame object comes back.
    EXPECT_EQ(zvsim::sceneFrame(zvsim::FrameFormat::MJPG, 1280, 720, {}), jpeg);
}

TEST(Scene, YuyvFrameConvertsBackWithRedStillRed) {
    auto yuyv = zvsim::sceneFrame(zvsim::FrameFormat::YUY2, 640, 480, {});
    ASSERT_TRUE(yuyv);
    // yuyvToBgr indexes by w and h without looking at the size, so the size is settled first.
    ASSERT_EQ(yuyv->size(), 640u * 480u * 2u);
    expectScene(yuyvToBgr(*yuyv, 640, 480), 640, 480);
}

// Grey as the page mask of the book chain reads it (BT.601 weights).
double grey(Bgr c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

// The desk around an open book is clearly darker than the paper the page
// mask looks for (a grey above 80), its brightest speckle included, both as
// drawn and in the MJPG frame the camera serves.
TEST(Scene, DeskUnderABookStaysWellBelowPaperGrey) {
    const int w = 1280, h = 720;
    for (auto kind : {zvsim::SceneKind::BookSpread, zvsim::SceneKind::BookFinger, zvsim::SceneKind::BookTwoFingers}) {
        std::vector<uint8_t> drawn(static_cast<size_t>(w) * h * 3);
        zvsim::drawScene(drawn.data(), w, h, w * 3, {}, kind);
        auto jpeg = zvsim::sceneFrame(zvsim::FrameFormat::MJPG, w, h, {}, kind);
        ASSERT_TRUE(jpeg);
        int jw = 0, jh = 0;
        const auto served = decodeJpeg(jpeg->data(), jpeg->size(), jw, jh);
        ASSERT_EQ(jw, w);
        ASSERT_EQ(jh, h);
        // This is the side margin of the book: 76 pixels at width 1280, so paper spans columns 76
        // to 1203. If the drawing's margin changes, this must follow, or paper is counted as desk.
        const int x0 = static_cast<int>(w * 0.06), x1 = w - x0;
        double drawnMax = 0, servedMax = 0;
        int desk = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Away from the book (and from the fingers, which reach over its borders).
                const bool beside = x < x0 - 8 || x >= x1 + 8;
                const bool outside = beside || y < zvsim::bookTop(w, h, x) - 8 || y > zvsim::bookBottom(w, h, x) + 8;
                // Fingers come in from the sides, so the side strips are skipped between rows 288
                // and 446 at height 720, for all three kinds.
                if (!outside || (beside && y > h * 40 / 100 && y < h * 62 / 100)) continue;
                ++desk;
                drawnMax = std::max(drawnMax, grey(at(drawn, w, x, y)));
                servedMax = std::max(servedMax, grey(at(served, w, x, y)));
            }
        // The maxima start at 0 and would pass with no pixels sampled, so at least a tenth of the
        // frame must have counted as desk.
        EXPECT_GT(desk, w * h / 10);
        // The brightest desk shade is about 122, which the book colours turn into B 31, G 43, R
        // 58, a grey near 46. The served limit is higher to leave room for JPEG error, yet still
        // under 80.
        EXPECT_LT(drawnMax, 50) << static_cast<int>(kind);
        EXPECT_LT(servedMax, 64) << static_cast<int>(kind);
    }
}

class SceneStream : public SimTest {};

TEST_F(SceneStream, LargeStillSizeAndMotionThenRest) {
    auto cam = sim.addCamera();
    cam->setFrameIntervalMs(2);
    cam->setPoses(zvsim::moveThenRest(3));
    ASSERT_EQ(V4l2Driver::readBaseInfo(devices), 1);
    int w = 0, h = 0;
    ASSERT_EQ(V4l2Driver::setPreviewParams(devices[0], 0, MEDIA_TYPE_MJPG, 2592, 1944, 15, &w, &h), 1);
    EXPECT_EQ(w, 2592);
    RecordingCallback rec;
    rec.device = devices[0];
    rec.stopAfter = 3;  // kept holds the first three frames
    std::thread t([&] { V4l2Driver::startReadVideoData(devices[0], 0, &rec); });
    // The reader is joined before rec is looked at, so the frames need no lock here.
    t.join();
    ASSERT_EQ(rec.kept.size(), 3u);
    EXPECT_NE(rec.kept[0], rec.kept[1]);  // the page is still moving
    int dw = 0, dh = 0;
    auto bgr = decodeJpeg(rec.kept[0].data(), rec.kept[0].size(), dw, dh);
    ASSERT_EQ(dw, 2592);
    // The first frame kept must show the first pose of the list, so the same list is built again
    // to find the page.
    expectScene(bgr, dw, dh, zvsim::moveThenRest(3)[0]);

    // Later frames rest: all identical.
    cam->setPoses({});
    ASSERT_EQ(V4l2Driver::setPreviewParams(devices[0], 0, MEDIA_TYPE_YUY2, 640, 480, 30), 1);
    RecordingCallback rest;
    rest.device = devices[0];
    rest.stopAfter = 3;
    std::thread t2([&] { V4l2Driver::startReadVideoData(devices[0], 0, &rest); });
    t2.join();
    ASSERT_EQ(rest.kept.size(), 3u);
    EXPECT_EQ(rest.kept[0], rest.kept[2]);
    EXPECT_EQ(rest.lengths[0], 640 * 480 * 2);
}

}  // namespace
