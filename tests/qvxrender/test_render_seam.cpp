// The renderer against a stand-in SDL that records every call.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SdlApi.h"
#include "qvxrender.h"

namespace {

// Record of what the renderer asked of SDL. The live counts rise on a successful create and fall
// on a destroy, so 0 means everything made was undone. The fail flags make one step refuse. The
// mutex is needed because one test draws from a second thread.
struct FakeSdl {
    std::mutex mutex;
    int videoUsers = 0;
    int liveWindows = 0, liveRenderers = 0, liveTextures = 0;
    int initCalls = 0, shows = 0, clears = 0, presents = 0;
    bool failInit = false, failWindow = false, failRenderer = false, failTexture = false;
    std::vector<Uint32> textureFormats;
    Uint32 rendererFlags = 0;
    std::vector<int> pitches;
    std::vector<SDL_Rect> dsts;
    const void* lastHandle = nullptr;
};

// The table holds plain function pointers, which cannot carry state, so the functions reach the
// current test's record through this pointer. It is valid only between SetUp and TearDown.
FakeSdl* g_fake = nullptr;
char g_window, g_renderer, g_texture;  // addresses stand for SDL objects

int fInit(Uint32 flags) {
    std::lock_guard<std::mutex> l(g_fake->mutex);
    ++g_fake->initCalls;
    // A refused init adds no video user. Flags must equal SDL_INIT_VIDEO exactly, so a renderer
    // asking for further subsystems would fail to create here.
    if (g_fake->failInit || flags != SDL_INIT_VIDEO) return -1;
    ++g_fake->videoUsers;
    return 0;
}
void fQuitSubSystem(Uint32 flags) {
    std::lock_guard<std::mutex> l(g_fake->mutex);
    if (flags == SDL_INIT_VIDEO && g_fake->videoUsers > 0) --g_fake->videoUsers;
}
SDL_Window* fCreateWindowFrom(const void* h) {
    std::lock_guard<std::mutex> l(g_fake->mutex);
    g_fake->lastHandle = h;
    // A window needs a live video user, so creating one before init or after the last quit fails.
    // The handle is noted first and is therefore recorded even for a refused call.
    if (g_fake->failWindow || g_fake->videoUsers == 0) return nullptr;
    ++g_fake->liveWindows;
    return reinterpret_cast<SDL_Window*>(&g_window);
}
void fDestroyWindow(SDL_Window*) {
    std::lock_guard<std::mutex> l(g_fake->mutex);
    --g_fake->liveWindows;
}
void fShowWindow(SDL_Window*) {
    std::lock_guard<std::mutex> l(g_fake->mutex);
    ++g_fake->shows;
}
SDL_Renderer* fCreateRenderer(SDL_Window*, int, Uint32 flags) {
    std::lock_guard<std::mutex> l(g_fake->mutex);
    g_fake->rendererFlags = flags;
    if (g_fake->failRenderer) return nullptr;
    ++g_fake->liveRenderers;
    return reinterpret_cast<SDL_Renderer*>(&g_renderer);
}
void fDestroyRenderer(SDL_Renderer*) {
    std::lock_guard<std::mutex> l(g_fake->mutex);
    --g_fake->liveRenderers;
}
SDL_Texture* fCreateTexture(SDL_Renderer*, Uint32 format, int access, int w, int h) {
    std::lock_guard<std::mutex> l(g_fake->mutex);
    // Recorded before the checks, so a refused texture still leaves its format in the list.
    g_fake->textureFormats.push_back(format);
    if (g_fake->failTexture || access != SDL_TEXTUREACCESS_STREAMING || w <= 0 || h <= 0)
        return nullptr;
    ++g_fake->liveTextures;
    return reinterpret_cast<SDL_Texture*>(&g_texture);
}
void fDestroyTexture(SDL_Texture*) {
    std::lock_guard<std::mutex> l(g_fake->mutex);
    --g_fake->liveTextures;
}
int fUpdateTexture(SDL_Texture*, const SDL_Rect* rect, const void* pixels, int pitch) {
    std::lock_guard<std::mutex> l(g_fake->mutex);
    // Only whole-texture updates are accepted. A refused update adds no pitch, which lets tests
    // use the length of pitches as the number of frames that reached the texture.
    if (rect || !pixels) return -1;
    g_fake->pitches.push_back(pitch);
    return 0;
}
int fRenderClear(SDL_Renderer*) {
    std::lock_guard<std::mutex> l(g_fake->mutex);
    ++g_fake->clears;
    return 0;
}
int fRenderCopyEx(SDL_Renderer*, SDL_Texture*, const SDL_Rect* src, const SDL_Rect* dst,
                  double angle, const SDL_Point* center, SDL_RendererFlip flip) {
    std::lock_guard<std::mutex> l(g_fake->mutex);
    EXPECT_EQ(nullptr, src);
    EXPECT_EQ(0.0, angle);
    EXPECT_EQ(nullptr, center);
    EXPECT_EQ(SDL_FLIP_NONE, flip);
    // Copied by value, since the caller's rectangle need not outlive the call.
    g_fake->dsts.push_back(*dst);
    return 0;
}
void fRenderPresent(SDL_Renderer*) {
    std::lock_guard<std::mutex> l(g_fake->mutex);
    ++g_fake->presents;
}

// Initialised by position, so the order has to follow the members of SdlApi. fDestroyWindow and
// fShowWindow share a signature: swapping them would still compile and would only show up as wrong
// counts.
const qvxrender::SdlApi kFake = {
    fInit,          fQuitSubSystem, fCreateWindowFrom, fDestroyWindow, fShowWindow,
    fCreateRenderer, fDestroyRenderer, fCreateTexture, fDestroyTexture, fUpdateTexture,
    fRenderClear,   fRenderCopyEx,  fRenderPresent,
};

int g_hostWindow;  // stands for the host's native window

// Each test gets a new record and a freshly started module. The fake table goes in before
// qvxrender_init() and comes out after qvxrender_uninit(), so SDL objects are made and destroyed
// through the same table.
class RenderSeam : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake = &fake;
        qvxrender::setSdlApi(&kFake);
        ASSERT_EQ(1, qvxrender_init());
    }
    void TearDown() override {
        // Comes before the checks because tests may leave renderers alive; uninit has to release
        // them for the counts to reach 0.
        qvxrender_uninit();
        EXPECT_EQ(0, fake.videoUsers);
        EXPECT_EQ(0, fake.liveWindows);
        EXPECT_EQ(0, fake.liveRenderers);
        EXPECT_EQ(0, fake.liveTextures);
        qvxrender::setSdlApi(nullptr);
        g_fake = nullptr;
    }
    // Creates a renderer; its key, or "" on failure.
    std::string create(ColorSpaceType cs, int w, int h, int ww, int wh) {
        IWindow win{ww, wh, &g_hostWindow};
        // The marker text shows whether a failing create wrote to the caller's buffer; it must
        // come back unchanged.
        char key[30] = "untouched";
        if (qvxrender_create_render(key, 0, cs, w, h, &win) != 1) {
            EXPECT_STREQ("untouched", key);
            return "";
        }
        return key;
    }
    // The length passed on is the real size of the buffer, so a short frame is truly short and not
    // just declared so. The grey filling does not matter, as the fake never looks at pixel values.
    long draw(const std::string& key, std::size_t bytes) {
        std::vector<unsigned char> frame(bytes, 0x80);
        return qvxrender_render(const_cast<char*>(key.c_str()), frame.data(),
                                static_cast<int>(frame.size()));
    }

    FakeSdl fake;
};

// Returns what fn prints to stdout, where the module's log lines go. GoogleTest allows one stdout
// capture at a time, so calls must not be nested.
std::string capture(const std::function<void()>& fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

TEST_F(RenderSeam, InitTwiceFailsWithItsLogLine) {
    // SetUp has already started the module, which makes this the second init.
    std::string out = capture([] { EXPECT_EQ(0, qvxrender_init()); });
    EXPECT_NE(std::string::npos, out.find("[ERROR] ["));
    EXPECT_NE(std::string::npos, out.find(")] : moudle has init already! \n\n"));
}

TEST_F(RenderSeam, ModuleQueries) {
    char text[QVXRENDER_TEXT_SIZE];
    ASSERT_EQ(1, qvxrender_get_version(text));
    EXPECT_STREQ("1.0.0", text);
    EXPECT_EQ(0, qvxrender_get_version(nullptr));
    long count = 0;
    ASSERT_EQ(1, qvxrender_get_render_count(count));
    EXPECT_EQ(1, count);
    ASSERT_EQ(1, qvxrender_get_render_name(0, text));
    EXPECT_STREQ("RENDER_DEVICE_SDL2", text);
    // An index past the only device is refused without a log line, unlike calls made before init.
    EXPECT_EQ("", capture([&] { EXPECT_EQ(0, qvxrender_get_render_name(1, text)); }));
    EXPECT_EQ(0, qvxrender_get_render_name(-1, text));
    EXPECT_EQ(0, qvxrender_get_render_name(0, nullptr));

    // Covers two values beyond each end of the supported range 1 to 6. An unsupported colour space
    // is an answer, not an error: the call still returns 1 and sets supported to 0.
    for (int cs = -1; cs <= 8; ++cs) {
        long supported = -1;
        ASSERT_EQ(1, qvxrender_get_support_colorspace(0, static_cast<ColorSpaceType>(cs), supported));
        EXPECT_EQ(cs >= 1 && cs <= 6 ? 1 : 0, supported) << cs;
    }
    long supported = -1;
    EXPECT_EQ(0, qvxrender_get_support_colorspace(1, COLORSPACE_TYPE_BGR24, supported));
    // A failed query leaves the output argument as it was.
    EXPECT_EQ(-1, supported);
}

// Uses TEST and not the fixture, so that no init runs first.
TEST(RenderModule, CallsWithoutInitLogAndFail) {
    qvxrender_uninit();  // nothing to do
    char key[30] = "render-0";
    long v = 0;
    IWindow win{10, 10, &g_hostWindow};
    // The lambdas give calls with different parameters one shape, so a single loop can check them.
    // Each name has to match the text the module prints before "moudle did not init!".
    const struct {
        const char* name;
        std::function<long()> call;
    } cases[] = {
        {"qvxrender_get_render_count", [&] { return qvxrender_get_render_count(v); }},
        {"qvxrender_get_render_name", [&] { return qvxrender_get_render_name(0, key); }},
        {"qvxrender_get_support_colorspace",
         [&] { return qvxrender_get_support_colorspace(0, COLORSPACE_TYPE_BGR24, v); }},
        {"qvxrender_create_render",
         [&] { return qvxrender_create_render(key, 0, COLORSPACE_TYPE_BGR24, 4, 4, &win); }},
        {"qvxrender_render", [&] { return qvxrender_render(key, nullptr, 0); }},
        {"qvxrender_release_render", [&] { return qvxrender_release_render(key); }},
    };
    for (const auto& c : cases) {
        std::string out = capture([&] { EXPECT_EQ(0, c.call()) << c.name; });
        EXPECT_NE(std::string::npos, out.find(std::string(c.name) + " moudle did not init! \n\n"))
            << out;
    }
    // The version is the one query that works without init.
    char version[QVXRENDER_TEXT_SIZE];
    EXPECT_EQ(1, qvxrender_get_version(version));
}

// The pitch is the byte length of a row in the first plane: 64 * 3 = 192 for BGR24, 64 * 2 = 128
// for packed YUY2, and 64 for the formats with a separate Y plane. Values above 6 fall back to
// IYUV here, although the support query answers 0 for 7 and 8.
TEST_F(RenderSeam, TextureFormatTable) {
    const struct {
        int cs;
        Uint32 format;
        int pitch;  // of a 64-pixel-wide frame
    } cases[] = {
        {1, SDL_PIXELFORMAT_BGR24, 192}, {2, SDL_PIXELFORMAT_YUY2, 128},
        {3, SDL_PIXELFORMAT_YV12, 64},   {4, SDL_PIXELFORMAT_IYUV, 64},
        {5, SDL_PIXELFORMAT_NV12, 64},   {6, SDL_PIXELFORMAT_NV21, 64},
        {7, SDL_PIXELFORMAT_IYUV, 64},   {42, SDL_PIXELFORMAT_IYUV, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cs);
        fake.pitches.clear();
        const std::string key = create(static_cast<ColorSpaceType>(c.cs), 64, 48, 64, 48);
        ASSERT_FALSE(key.empty());
        EXPECT_EQ(c.format, fake.textureFormats.back());
        // 9216 bytes is the whole BGR24 frame and more than the other formats need, so one size
        // serves every row; surplus bytes are accepted.
        EXPECT_EQ(1, draw(key, 64 * 48 * 3));
        ASSERT_EQ(1u, fake.pitches.size());
        EXPECT_EQ(c.pitch, fake.pitches[0]);
        EXPECT_EQ(1, qvxrender_release_render(const_cast<char*>(key.c_str())));
    }
    EXPECT_EQ(static_cast<Uint32>(SDL_RENDERER_ACCELERATED), fake.rendererFlags);
}

// Zero and negative values are refused, while large unknown ones are accepted as IYUV in the table
// above. Two log lines are expected, one for the cause and one for the failed create.
TEST_F(RenderSeam, UnknownColourSpaceIsRefused) {
    for (int cs : {0, -3}) {
        std::string out = capture([&] { EXPECT_EQ("", create(static_cast<ColorSpaceType>(cs), 64, 48, 64, 48)); });
        EXPECT_NE(std::string::npos, out.find("createRender unkown color space!\n\n"));
        EXPECT_NE(std::string::npos, out.find("createRender failed, can not init SDL2 \n\n"));
    }
    EXPECT_EQ(0, fake.initCalls);
}

// Refused creates must not use up a number, so the first success after five refusals is still
// render-0. The refusals cover a wrong device index, a null key buffer, a null window, a window
// without a handle and a zero frame width.
TEST_F(RenderSeam, KeysCountOnlySuccessfulCreates) {
    IWindow win{640, 480, &g_hostWindow};
    char key[30] = "untouched";
    EXPECT_EQ(0, qvxrender_create_render(key, 1, COLORSPACE_TYPE_BGR24, 64, 48, &win));
    EXPECT_STREQ("untouched", key);
    EXPECT_EQ(0, qvxrender_create_render(nullptr, 0, COLORSPACE_TYPE_BGR24, 64, 48, &win));
    EXPECT_EQ(0, qvxrender_create_render(key, 0, COLORSPACE_TYPE_BGR24, 64, 48, nullptr));
    IWindow noHandle{640, 480, nullptr};
    EXPECT_EQ(0, qvxrender_create_render(key, 0, COLORSPACE_TYPE_BGR24, 64, 48, &noHandle));
    EXPECT_EQ(0, qvxrender_create_render(key, 0, COLORSPACE_TYPE_BGR24, 0, 48, &win));
    EXPECT_EQ(0, fake.initCalls);  // refused before SDL is touched
    EXPECT_STREQ("untouched", key);

    std::string out = capture([&] { EXPECT_EQ("render-0", create(COLORSPACE_TYPE_BGR24, 64, 48, 640, 480)); });
    EXPECT_NE(std::string::npos, out.find("[INFO] ["));
    EXPECT_NE(std::string::npos, out.find(")] : createRender render-0 \n"));
    // The host's handle has to reach SDL_CreateWindowFrom unchanged.
    EXPECT_EQ(&g_hostWindow, fake.lastHandle);
    EXPECT_EQ(1, fake.shows);
    EXPECT_EQ("render-1", create(COLORSPACE_TYPE_BGR24, 64, 48, 640, 480));

    // A fresh module counts from 0 again.
    qvxrender_uninit();
    ASSERT_EQ(1, qvxrender_init());
    EXPECT_EQ("render-0", create(COLORSPACE_TYPE_BGR24, 64, 48, 640, 480));
}

// Each round breaks one step of the chain init, window, renderer, texture. With i = 2 the init and
// the window succeed and the renderer fails, so the window must be destroyed and the video user
// given back.
TEST_F(RenderSeam, EachFailingSdlStepUndoesWhatWasMade) {
    // Pointers to members let the loop pick the flag to set; the order must match the log texts in
    // lines.
    bool FakeSdl::*steps[] = {&FakeSdl::failInit, &FakeSdl::failWindow, &FakeSdl::failRenderer,
                              &FakeSdl::failTexture};
    const char* lines[] = {"SDL_Init failed!\n\n", "SDL_CreateWindowFrom failed!\n\n",
                           "SDL_CreateRenderer failed!\n\n", "SDL_CreateTexture failed!\n\n"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(lines[i]);
        fake.*steps[i] = true;
        std::string out = capture([&] { EXPECT_EQ("", create(COLORSPACE_TYPE_BGR24, 64, 48, 640, 480)); });
        // Cleared at once, so that the next round gets past this step and fails at its own.
        fake.*steps[i] = false;
        EXPECT_NE(std::string::npos, out.find(lines[i]));
        EXPECT_NE(std::string::npos, out.find("createRender failed, can not init SDL2"));
        EXPECT_EQ(0, fake.videoUsers);
        EXPECT_EQ(0, fake.liveWindows);
        EXPECT_EQ(0, fake.liveRenderers);
        EXPECT_EQ(0, fake.liveTextures);
    }
    // Four failures have used up no key number, and nothing left over blocks a normal create.
    EXPECT_EQ("render-0", create(COLORSPACE_TYPE_BGR24, 64, 48, 640, 480));
}

// The frame keeps its proportions and is centred. 1920x1080 in 800x600 becomes 800 wide and 800 *
// 1080 / 1920 = 450 high, leaving (600 - 450) / 2 = 75 above. 1280x960 in 1000x500 is 666.67 wide,
// rounded to 667, and x is 333 / 2 = 166 in integers.
TEST_F(RenderSeam, FramesAreLetterboxed) {
    const struct {
        int fw, fh, ww, wh;
        SDL_Rect dst;
    } cases[] = {
        {1920, 1080, 800, 600, {0, 75, 800, 450}},
        {1280, 960, 1000, 500, {166, 0, 667, 500}},
        {640, 480, 800, 600, {0, 0, 800, 600}},
        {480, 640, 600, 600, {75, 0, 450, 600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fw) + "x" + std::to_string(c.fh) + " in " +
                     std::to_string(c.ww) + "x" + std::to_string(c.wh));
        fake.dsts.clear();
        const std::string key = create(COLORSPACE_TYPE_BGR24, c.fw, c.fh, c.ww, c.wh);
        ASSERT_EQ(1, draw(key, static_cast<std::size_t>(c.fw) * c.fh * 3));
        ASSERT_EQ(1u, fake.dsts.size());
        EXPECT_EQ(c.dst.x, fake.dsts[0].x);
        EXPECT_EQ(c.dst.y, fake.dsts[0].y);
        EXPECT_EQ(c.dst.w, fake.dsts[0].w);
        EXPECT_EQ(c.dst.h, fake.dsts[0].h);
        qvxrender_release_render(const_cast<char*>(key.c_str()));
    }
}

// A window without area, such as a minimised one, is no error: create succeeds and render returns
// 1. The copy is skipped, but the frame is still presented once.
TEST_F(RenderSeam, EmptyWindowDrawsNothingAndDoesNotDivideByZero) {
    for (auto size : {std::pair<int, int>{800, 0}, {0, 600}, {0, 0}, {-5, 100}}) {
        fake.dsts.clear();
        const int presents = fake.presents;
        const std::string key = create(COLORSPACE_TYPE_BGR24, 64, 48, size.first, size.second);
        ASSERT_FALSE(key.empty());
        EXPECT_EQ(1, draw(key, 64 * 48 * 3));
        EXPECT_TRUE(fake.dsts.empty());
        EXPECT_EQ(presents + 1, fake.presents);
        qvxrender_release_render(const_cast<char*>(key.c_str()));
    }
}

// Tests the exact limit: one byte less than a whole frame is refused, the whole frame is drawn.
// For NV12 with odd sides the chroma is rounded up: 63 * 47 = 2961 plus 2 * 32 * 24 = 1536 makes
// 4497 bytes.
TEST_F(RenderSeam, ShortOrMissingFramesAreRefused) {
    const struct {
        ColorSpaceType cs;
        int w, h;
        std::size_t whole;
    } cases[] = {
        {COLORSPACE_TYPE_BGR24, 64, 48, 64 * 48 * 3},
        {COLORSPACE_TYPE_YUV422_PACKED, 64, 48, 64 * 48 * 2},
        {COLORSPACE_TYPE_YUV420_I420, 64, 48, 64 * 48 * 3 / 2},
        {COLORSPACE_TYPE_NV12, 63, 47, 63 * 47 + 2 * 32 * 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cs);
        fake.pitches.clear();
        const std::string key = create(c.cs, c.w, c.h, 640, 480);
        EXPECT_EQ(0, draw(key, c.whole - 1));
        // The claimed length of 1048576 is larger than any frame in the table, so only the null
        // pointer can be the reason for refusing.
        EXPECT_EQ(0, qvxrender_render(const_cast<char*>(key.c_str()), nullptr, 1 << 20));
        EXPECT_TRUE(fake.pitches.empty());
        EXPECT_EQ(1, draw(key, c.whole));
        EXPECT_EQ(1u, fake.pitches.size());
        qvxrender_release_render(const_cast<char*>(key.c_str()));
    }
}

// A released key is unknown from then on: drawing with it or releasing it again returns 0 and logs
// a line. A null key passed to render is reported the same way as an unknown one.
TEST_F(RenderSeam, RenderAfterReleaseFindsNothing) {
    const std::string key = create(COLORSPACE_TYPE_BGR24, 64, 48, 640, 480);
    std::string out = capture([&] { EXPECT_EQ(1, qvxrender_release_render(const_cast<char*>(key.c_str()))); });
    EXPECT_NE(std::string::npos, out.find("releaseRender key:render-0 \n"));
    out = capture([&] { EXPECT_EQ(0, draw(key, 64 * 48 * 3)); });
    EXPECT_NE(std::string::npos, out.find("[INFO] ["));
    EXPECT_NE(std::string::npos, out.find("render do not find it! \n"));
    out = capture([&] { EXPECT_EQ(0, qvxrender_release_render(const_cast<char*>(key.c_str()))); });
    EXPECT_NE(std::string::npos, out.find("releaseRender do not find it! key:render-0\n\n"));
    out = capture([&] { EXPECT_EQ(0, qvxrender_render(nullptr, nullptr, 0)); });
    EXPECT_NE(std::string::npos, out.find("render do not find it!"));
    EXPECT_EQ(0, qvxrender_release_render(nullptr));
}

TEST_F(RenderSeam, ReleasingOneRendererKeepsSdlForTheOther) {
    const std::string a = create(COLORSPACE_TYPE_BGR24, 64, 48, 640, 480);
    const std::string b = create(COLORSPACE_TYPE_BGR24, 64, 48, 640, 480);
    // Each renderer holds its own SDL video user, so releasing one leaves the other's in place.
    EXPECT_EQ(2, fake.videoUsers);
    ASSERT_EQ(1, qvxrender_release_render(const_cast<char*>(a.c_str())));
    EXPECT_EQ(1, fake.videoUsers);
    EXPECT_EQ(1, fake.liveWindows);
    EXPECT_EQ(1, draw(b, 64 * 48 * 3));
}

TEST_F(RenderSeam, UninitReleasesEveryRenderer) {
    create(COLORSPACE_TYPE_BGR24, 64, 48, 640, 480);
    create(COLORSPACE_TYPE_NV12, 64, 48, 640, 480);
    EXPECT_EQ(1, qvxrender_uninit());
    EXPECT_EQ(0, fake.videoUsers);
    EXPECT_EQ(0, fake.liveTextures);
    // The module is already down, so a second uninit has nothing to release and returns 0.
    EXPECT_EQ(0, qvxrender_uninit());
    // Also shows that the module can be started again after a complete shutdown.
    ASSERT_EQ(1, qvxrender_init());
}

// Release may come before, between or during draws. The drawer loops until render stops returning
// 1, so it ends only once the key is gone; join would hang if release left the key usable.
TEST_F(RenderSeam, ReleaseWhileAnotherThreadDraws) {
    const std::string key = create(COLORSPACE_TYPE_BGR24, 64, 48, 640, 480);
    std::atomic<bool> started{false};
    std::thread drawer([&] {
        std::vector<unsigned char> frame(64 * 48 * 3, 1);
        while (true) {
            // Set before the draw, so the main thread can release as early as the very first
            // frame.
            started = true;
            if (qvxrender_render(const_cast<char*>(key.c_str()), frame.data(),
                                 static_cast<int>(frame.size())) != 1)
                break;
        }
    });
    while (!started) std::this_thread::yield();
    // Stays open until after join, because the drawer's last, refused call logs from its own
    // thread. The capture helper would fit only if the join were inside its function too.
    testing::internal::CaptureStdout();
    EXPECT_EQ(1, qvxrender_release_render(const_cast<char*>(key.c_str())));
    drawer.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, fake.liveTextures);
}

}  // namespace
