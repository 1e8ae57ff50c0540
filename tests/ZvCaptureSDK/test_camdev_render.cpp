// Camera object drawing its preview into a real X window through the
// renderer; pixels are read back from the X server.
#include "test_camdev_fixture.h"

// After the test headers: X11 defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

using namespace camdevtest;

namespace {

int shiftOf(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

class CamDevRender : public CamDevTest {
protected:
    static void SetUpTestSuite() {
        // SDL unloads the GL libraries when video shuts down; kept loaded,
        // what they allocate stays theirs.
        dlopen("libGL.so.1", RTLD_NOW);
        for (const char* dri : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                                "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so",
                                "/usr/lib/mips64el-linux-gnuabi64/dri/swrast_dri.so"}) {
            if (dlopen(dri, RTLD_NOW)) break;
        }
    }
    void SetUp() override {
        CamDevTest::SetUp();
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X display";
    }
    void TearDown() override {
        CamDevTest::TearDown();
        if (display) {
            if (win) XDestroyWindow(display, win);
            XCloseDisplay(display);
        }
    }
    // B, G, R of one window pixel.
    void pixel(int x, int y, unsigned char bgr[3]) {
        XSync(display, False);
        XImage* im = XGetImage(display, win, x, y, 1, 1, AllPlanes, ZPixmap);
        bgr[0] = bgr[1] = bgr[2] = 0;
        if (!im) return;
        const unsigned long p = XGetPixel(im, 0, 0);
        bgr[2] = static_cast<unsigned char>((p & im->red_mask) >> shiftOf(im->red_mask));
        bgr[1] = static_cast<unsigned char>((p & im->green_mask) >> shiftOf(im->green_mask));
        bgr[0] = static_cast<unsigned char>((p & im->blue_mask) >> shiftOf(im->blue_mask));
        XDestroyImage(im);
    }

    Display* display = nullptr;
    Window win = 0;
};

}  // namespace

TEST_F(CamDevRender, RedMarkIsRedInTheWindowAndFollowsTheZoom) {
    sim.addCamera();
    startLibrary();
    CamCameraDev* dev = makeDev(0);
    const int w = 640, h = 480;
    win = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, w, h, 0, 0,
                              WhitePixel(display, DefaultScreen(display)));
    XMapWindow(display, win);
    XSync(display, False);
    ASSERT_EQ(dev->setRenderWindowInfo(reinterpret_cast<void*>(win), w, h), 0);
    ASSERT_EQ(dev->openDev(0, MEDIA_TYPE_MJPG, w, h, 30), 0);
    auto red = redMarkCentre(w, h);
    unsigned char px[3] = {0, 0, 0};
    for (int i = 0; i < 600 && !isRed(px); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pixel(red.first, red.second, px);
    }
    EXPECT_TRUE(isRed(px)) << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);

    // At zoom 95 the window shows the centred 608 x 456 window of the frame,
    // enlarged to fill it: the renderer follows the picture's new size.
    ASSERT_EQ(dev->zoomIn(), 0);
    const int zx = (red.first - 16) * 640 / 608, zy = (red.second - 12) * 480 / 456;
    px[0] = px[1] = px[2] = 0;
    for (int i = 0; i < 600 && !isRed(px); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pixel(zx, zy, px);
    }
    EXPECT_TRUE(isRed(px)) << "zoomed: " << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
    // A window corner that showed the desk shows it still (no stale or
    // garbled picture).
    pixel(2, h - 3, px);
    EXPECT_FALSE(isRed(px));
    EXPECT_EQ(dev->closeDev(), 0);
}
