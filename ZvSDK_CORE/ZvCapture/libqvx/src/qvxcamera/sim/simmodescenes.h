#pragma once
// Further scenes of the simulated camera, one per capture mode worth trying:
// two documents at different angles, a page with binding holes and a red and
// a blue seal, both sides of an identity card, a page under uneven light and
// the open book held by one finger or by two (one at each page's outer edge).
// Their geometry is public so that tests can check what the capture made of
// them.
#include <cstdint>

#include "sim/simscene.h"

namespace zvsim {

// A turned rectangle: centre, size and angle (degrees, clockwise on screen).
struct SceneQuad {
    double cx = 0, cy = 0, width = 0, height = 0, angleDeg = 0;
    // Corner i (top-left, top-right, bottom-right, bottom-left) in the frame.
    void corner(int i, double& x, double& y) const;
};

struct SceneCircle {
    double cx = 0, cy = 0, r = 0;
};

// Two documents: the left one turned clockwise and marked red, the right one
// turned the other way and marked blue.
void twoDocuments(int width, int height, SceneQuad& left, SceneQuad& right);

// The default page with two binding holes near its left edge, a red seal at
// its lower right and a blue seal at its lower left.
struct HolesLayout {
    SceneRect page;
    SceneCircle holes[2];
    SceneCircle redSeal, blueSeal;
};
HolesLayout holesLayout(int width, int height);

// An identity card lying straight in the middle of the frame; the front holds
// a face-like drawing on its right third, the back a red emblem on its left.
struct CardLayout {
    SceneRect card;
    SceneRect face;    // skin-coloured oval within this box (front)
    SceneCircle emblem;  // red emblem (back)
};
CardLayout cardLayout(int width, int height);

// Light falls off from the top-left corner: the factor at (x, y), 1 to 0.5.
double unevenLight(int width, int height, int x, int y);

// The finger that holds the left page of the book open, at its outer edge.
SceneRect bookFinger(int width, int height);
// The finger of the other hand, over the right page's outer edge (a little
// lower than the left one).
SceneRect bookRightFinger(int width, int height);

// Colours, B G R.
constexpr uint8_t kSealRedBgr[3] = {40, 40, 200};
constexpr uint8_t kSealBlueBgr[3] = {190, 70, 30};
constexpr uint8_t kSkinBgr[3] = {140, 170, 225};
constexpr uint8_t kDocBlueMarkBgr[3] = {200, 60, 30};

// Draws one of the scenes above over the desk already in bgr; false for the
// kinds that are not drawn here.
bool drawModeScene(uint8_t* bgr, int width, int height, int stride, SceneKind kind);

// The scene a ZV_SIMULATED_SCENE value names ("book", "book-finger",
// "book-two-fingers", "two-documents", "holes-seals", "idcard-front",
// "idcard-back", "uneven-light"); false for any other text.
bool sceneOfName(const char* name, SceneKind& kind);

}  // namespace zvsim
