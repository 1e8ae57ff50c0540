// The renderer drawing into a real X window; pixels are read back from the
// X server.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qvxrender.h"

namespace {

// Channel values as read from the X image; -1 in all three means the pixel could not be read.
struct Rgb {
    int r, g, b;
};

// Number of zero bits below the mask, used to move a channel down to bit 0: 0xff0000 gives 16. An
// empty mask gives 0; without that test the loop would never end.
int shiftOf(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

class RenderX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // SDL unloads the GL libraries when video shuts down; kept loaded,
        // what they allocate stays theirs instead of turning into leaks of an
        // unmapped module.
        gl = dlopen("libGL.so.1", RTLD_NOW);
        // Stops at the first driver that loads. None may be present, in which case driver stays
        // null and the suite goes on.
        for (const char* dri : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                                "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so",
                                "/usr/lib/mips64el-linux-gnuabi64/dri/swrast_dri.so"}) {
            if ((driver = dlopen(dri, RTLD_NOW)) != nullptr) break;
        }
    }
    static void TearDownTestSuite() {
        if (display) XCloseDisplay(display);
        display = nullptr;
    }
    void SetUp() override {
        // One connection for the whole suite: with no client left the X
        // server resets and refuses connections for a moment.
        if (!display) display = XOpenDisplay(nullptr);
        ASSERT_NE(nullptr, display) << "no X display";
        ASSERT_EQ(1, qvxrender_init());
    }
    void TearDown() override {
        // Renderers go first, because they draw into the windows destroyed on the next line.
        qvxrender_uninit();
        for (Window w : windows) XDestroyWindow(display, w);
        if (display) XSync(display, False);
    }
    Window makeWindow(int w, int h) {
        Window win = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, w, h, 0, 0,
                                         WhitePixel(display, DefaultScreen(display)));
        XMapWindow(display, win);
        // Makes the server process the create and map requests before the id is passed on; SDL
        // talks to the server over its own connection and would otherwise not be sure to find the
        // window.
        XSync(display, False);
        windows.push_back(win);
        return win;
    }
    std::string create(Window win, int ww, int wh, ColorSpaceType cs, int fw, int fh) {
        // An X window is an integer id, not an address; it only travels in the pointer field.
        IWindow host{ww, wh, reinterpret_cast<void*>(win)};
        char key[30] = {};
        if (qvxrender_create_render(key, 0, cs, fw, fh, &host) != 1) return "";
        return key;
    }
    // Reads a single pixel back from the server. The masks come from the image itself, so the
    // channel order of the display does not matter. A failed read gives -1s, which isRed and
    // isBlue reject.
    Rgb pixel(Window win, int x, int y) {
        XSync(display, False);
        XImage* im = XGetImage(display, win, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!im) return {-1, -1, -1};
        const unsigned long p = XGetPixel(im, 0, 0);
        Rgb c{static_cast<int>((p & im->red_mask) >> shiftOf(im->red_mask)),
              static_cast<int>((p & im->green_mask) >> shiftOf(im->green_mask)),
              static_cast<int>((p & im->blue_mask) >> shiftOf(im->blue_mask))};
        XDestroyImage(im);
        return c;
    }
    // Draws the frame until the window shows the expected colour at (x, y)
    // (the server may take a moment), then returns what it shows.
    Rgb drawAndRead(const std::string& key, std::vector<unsigned char>& frame, Window win, int x,
                    int y, const std::function<bool(Rgb)>& done) {
        Rgb c{-1, -1, -1};
        // Limits the wait. If the colour never appears, the last one read is returned and the
        // caller's check fails with its value, so the test does not hang.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            EXPECT_EQ(1, qvxrender_render(const_cast<char*>(key.c_str()), frame.data(),
                                          static_cast<int>(frame.size())));
            c = pixel(win, x, y);
            if (done(c) || std::chrono::steady_clock::now() > end) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return c;
    }

    static void* gl;
    static void* driver;
    static Display* display;
    std::vector<Window> windows;
};

void* RenderX11::gl = nullptr;
void* RenderX11::driver = nullptr;
Display* RenderX11::display = nullptr;

// The limits are loose because scaling and YUV conversion may shift the values a little.
bool isRed(Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; }
bool isBlue(Rgb c) { return c.b > 200 && c.r < 60 && c.g < 60; }
bool isBlack(Rgb c) { return c.r < 30 && c.g < 30 && c.b < 30; }

// A BGR24 frame: left half red, right half blue.
std::vector<unsigned char> redBlueFrame(int w, int h) {
    std::vector<unsigned char> f(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are packed without padding: for w = 64, pixel (2, 1) starts at byte (64 + 2) *
            // 3 = 198.
            unsigned char* p = &f[(static_cast<std::size_t>(y) * w + x) * 3];
            const bool left = x < w / 2;
            p[0] = left ? 0 : 255;  // B
            p[1] = 0;               // G
            p[2] = left ? 255 : 0;  // R
        }
    return f;
}

TEST_F(RenderX11, BgrFrameShowsItsColoursTheRightWayRound) {
    const Window win = makeWindow(320, 240);
    const std::string key = create(win, 320, 240, COLORSPACE_TYPE_BGR24, 64, 48);
    ASSERT_EQ("render-0", key);
    std::vector<unsigned char> frame = redBlueFrame(64, 48);
    // Both sizes are 4:3, so the frame fills the window at five times its size: x 80 is source
    // column 16, in the red half, and x 240 is column 48, in the blue half.
    const Rgb left = drawAndRead(key, frame, win, 80, 120, isRed);
    EXPECT_TRUE(isRed(left)) << left.r << "," << left.g << "," << left.b;
    const Rgb right = pixel(win, 240, 120);
    EXPECT_TRUE(isBlue(right)) << right.r << "," << right.g << "," << right.b;
}

TEST_F(RenderX11, WiderFrameGetsBlackBarsTopAndBottom) {
    const Window win = makeWindow(320, 240);
    // 64 x 24 in 320 x 240: drawn at y 60, 320 x 120.
    const std::string key = create(win, 320, 240, COLORSPACE_TYPE_BGR24, 64, 24);
    ASSERT_FALSE(key.empty());
    std::vector<unsigned char> frame = redBlueFrame(64, 24);
    const Rgb inside = drawAndRead(key, frame, win, 80, 120, isRed);
    EXPECT_TRUE(isRed(inside));
    // The bars cover y 0 to 59 and 180 to 239. These rows lie inside them, while 65 and 175 below
    // lie just within the picture, so a shifted or stretched image fails on one side or the other.
    for (int y : {5, 50, 190, 235}) {
        const Rgb bar = pixel(win, 80, y);
        EXPECT_TRUE(isBlack(bar)) << "y " << y << ": " << bar.r << "," << bar.g << "," << bar.b;
    }
    EXPECT_TRUE(isRed(pixel(win, 80, 65)));
    EXPECT_TRUE(isBlue(pixel(win, 240, 175)));
}

TEST_F(RenderX11, PlanarYuvFrameIsDrawn) {
    const Window win = makeWindow(160, 120);
    const int w = 32, h = 24;
    const std::string key = create(win, 160, 120, COLORSPACE_TYPE_YUV420_I420, w, h);
    ASSERT_FALSE(key.empty());
    // Pure red in BT.601 limited range: Y 81, U 90, V 240.
    std::vector<unsigned char> frame(w * h + 2 * (w / 2) * (h / 2));
    // The planes follow each other as Y, U, V: 768 bytes of luma, then 192 for each chroma plane.
    // If the renderer swapped U and V, the picture would turn blue.
    std::fill(frame.begin(), frame.begin() + w * h, 81);
    std::fill(frame.begin() + w * h, frame.begin() + w * h + (w / 2) * (h / 2), 90);
    std::fill(frame.begin() + w * h + (w / 2) * (h / 2), frame.end(), 240);
    const Rgb c = drawAndRead(key, frame, win, 80, 60, isRed);
    EXPECT_TRUE(isRed(c)) << c.r << "," << c.g << "," << c.b;
}

TEST_F(RenderX11, SecondRendererKeepsDrawingAfterTheFirstIsReleased) {
    const Window first = makeWindow(160, 120);
    const Window second = makeWindow(160, 120);
    const std::string a = create(first, 160, 120, COLORSPACE_TYPE_BGR24, 64, 48);
    const std::string b = create(second, 160, 120, COLORSPACE_TYPE_BGR24, 64, 48);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    ASSERT_EQ(1, qvxrender_release_render(const_cast<char*>(a.c_str())));
    std::vector<unsigned char> frame = redBlueFrame(64, 48);
    // At 2.5 times the size, x 30 is source column 12, in the red half, and x 130 is column 52, in
    // the blue half. Seeing both shows that the second window still gets complete frames.
    const Rgb c = drawAndRead(b, frame, second, 30, 60, isRed);
    EXPECT_TRUE(isRed(c)) << c.r << "," << c.g << "," << c.b;
    EXPECT_TRUE(isBlue(pixel(second, 130, 60)));
}

}  // namespace
