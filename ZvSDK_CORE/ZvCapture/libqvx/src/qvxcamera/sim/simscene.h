#pragma once
// The drawn scenes of the simulated camera: a white document page with dark
// text lines and a red mark, or an open book (two pages whose edges bow and
// pinch towards the spine, with curved text lines), on a darker textured desk.
#include <cstdint>
#include <memory>
#include <vector>

namespace zvsim {

// Offset of the page from its resting place, in fractions of the frame size.
struct ScenePose {
    double dx = 0.0;
    double dy = 0.0;
    bool operator==(const ScenePose& o) const { return dx == o.dx && dy == o.dy; }
    bool operator!=(const ScenePose& o) const { return !(*this == o); }
};

struct SceneRect {
    int x = 0, y = 0, width = 0, height = 0;  // left/top inclusive
};

struct SceneLayout {
    SceneRect page;     // white page
    SceneRect redMark;  // red rectangle on the page
    SceneRect text;     // area holding the text lines
};

SceneLayout sceneLayout(int width, int height, const ScenePose& pose = {});

enum class SceneKind {
    Document,
    BookSpread,
    BookFinger,
    BookTwoFingers,
    TwoDocuments,
    HolesAndSeals,
    IdCardFront,
    IdCardBack,
    UnevenLight
};

// The book spread: pages from 6 % to 94 % of the width, the spine in the
// middle; y of the drawn top and bottom page edge at column x.
double bookTop(int width, int height, double x);
double bookBottom(int width, int height, double x);

// Draws the scene as B, G, R bytes into bgr (rows of stride bytes).
void drawScene(uint8_t* bgr, int width, int height, int stride, const ScenePose& pose = {},
               SceneKind kind = SceneKind::Document);

// Colours, B G R.
constexpr uint8_t kRedMarkBgr[3] = {30, 30, 220};
constexpr uint8_t kTextBgr[3] = {40, 40, 40};

// A pose sequence: the page slides in from (dx, dy) over movingFrames frames
// and then rests at its place.
std::vector<ScenePose> moveThenRest(int movingFrames, double dx = 0.2, double dy = 0.1);

enum class FrameFormat { MJPG, YUY2 };

// Encoded scene frames, made once per size, format and pose and shared.
std::shared_ptr<const std::vector<uint8_t>> sceneFrame(FrameFormat format, int width, int height,
                                                       const ScenePose& pose,
                                                       SceneKind kind = SceneKind::Document);

// B G R to packed Y U Y V (BT.601, studio range); width must be even.
void bgrToYuyv(const uint8_t* bgr, int width, int height, int stride, uint8_t* yuyv);

}  // namespace zvsim
