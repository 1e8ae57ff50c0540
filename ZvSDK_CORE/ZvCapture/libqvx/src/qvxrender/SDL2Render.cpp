/*
 * Draws raw video frames into a window supplied by the caller, through SDL. init maps the colour
 * space to a texture format, then builds the window wrapper, renderer and streaming texture;
 * render checks the frame length, uploads the pixels and draws them centred with their aspect
 * ratio kept. One mutex covers init, render and release, and a non-null window_ marks a renderer
 * as ready.
 */
#include "SDL2Render.h"

#include "Helper/zv_log.h"

namespace qvxrender {

Uint32 textureFormat(ColorSpaceType cs) {
    switch (cs) {
    case COLORSPACE_TYPE_BGR24: return SDL_PIXELFORMAT_BGR24;
    case COLORSPACE_TYPE_YUV422_PACKED: return SDL_PIXELFORMAT_YUY2;
    case COLORSPACE_TYPE_YUV420_YV12: return SDL_PIXELFORMAT_YV12;
    case COLORSPACE_TYPE_YUV420_I420: return SDL_PIXELFORMAT_IYUV;
    case COLORSPACE_TYPE_NV12: return SDL_PIXELFORMAT_NV12;
    case COLORSPACE_TYPE_NV21: return SDL_PIXELFORMAT_NV21;
    default: break;
    }
    // Values above NV21 fall back to IYUV; other unlisted ones give UNKNOWN, which init refuses.
    return static_cast<int>(cs) > COLORSPACE_TYPE_NV21 ? SDL_PIXELFORMAT_IYUV
                                                       : SDL_PIXELFORMAT_UNKNOWN;
}

int uploadPitch(Uint32 format, int width) {
    // A packed 4:2:2 row holds whole Y0 U Y1 V groups.
    if (format == SDL_PIXELFORMAT_YUY2) return (width + 1) / 2 * 4;
    // For planar formats SDL counts one byte per pixel, so this is the Y row alone; BGR24 gives
    // three bytes per pixel.
    return width * SDL_BYTESPERPIXEL(format);
}

std::size_t frameBytes(Uint32 format, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    // YUY2 is a FOURCC format too but packed, so it must be kept out of the planar sum. A planar
    // 5x3 frame needs 15 + 2 * 3 * 2 = 27 bytes, as odd chroma sizes round up.
    if (SDL_ISPIXELFORMAT_FOURCC(format) && format != SDL_PIXELFORMAT_YUY2) {
        // Planar 4:2:0: a full Y plane and two quarter chroma planes.
        return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
    }
    return static_cast<std::size_t>(uploadPitch(format, width)) * h;
}

SDL_Rect letterbox(int fw, int fh, int ww, int wh) {
    SDL_Rect r{0, 0, 0, 0};
    if (fw <= 0 || fh <= 0 || ww <= 0 || wh <= 0) return r;
    const double rFrame = static_cast<double>(fw) / fh;
    const double rWin = static_cast<double>(ww) / wh;
    if (rFrame <= rWin) {
        // Bars go left and right: a 400x400 frame in a 1000x600 window leaves a gap of 400, so x
        // is 200 and w is 600. With an odd gap the spare pixel falls on the right.
        const int gap = static_cast<int>(ww - rFrame * wh);
        r.x = gap >> 1;
        r.y = 0;
        r.w = static_cast<int>(ww - gap);
        r.h = wh;
    } else {
        // Bars go above and below: 800x400 in 1000x1000 has ratio 2, so the gap is 500, y is 250
        // and h is 500.
        const int gap = static_cast<int>(wh - ww / rFrame);
        r.x = 0;
        r.y = gap >> 1;
        r.w = ww;
        r.h = static_cast<int>(wh - gap);
    }
    return r;
}

SDL2Render::~SDL2Render() {
    std::lock_guard<std::mutex> lock(mutex_);
    destroyLocked();
}

// The caller holds mutex_. The texture goes before its renderer, because SDL frees a renderer's
// remaining textures with it. Handles and the flag are reset, so a repeat call, such as the
// destructor after release, does nothing.
void SDL2Render::destroyLocked() {
    const SdlApi& api = sdl();
    if (texture_) api.DestroyTexture(texture_);
    if (renderer_) api.DestroyRenderer(renderer_);
    if (window_) api.DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    // SDL counts its users per subsystem: another live renderer keeps video up.
    if (sdlStarted_) api.QuitSubSystem(SDL_INIT_VIDEO);
    sdlStarted_ = false;
}

long SDL2Render::init(ColorSpaceType cs, int width, int height, IWindow* window) {
    const Uint32 format = textureFormat(cs);
    if (format == SDL_PIXELFORMAT_UNKNOWN) {
        ZV_LOG_ERROR("createRender unkown color space!\n");
        return 0;
    }
    if (width <= 0 || height <= 0) {
        ZV_LOG_ERROR("createRender invalid frame size %dx%d!\n", width, height);
        return 0;
    }
    if (!window || !window->window) {
        ZV_LOG_ERROR("createRender invalid window!\n");
        return 0;
    }

    std::lock_guard<std::mutex> lock(mutex_);
    // A live renderer is not set up twice; release must come first.
    if (window_) return 0;
    format_ = format;
    frameWidth_ = width;
    frameHeight_ = height;
    windowWidth_ = window->window_width;
    windowHeight_ = window->window_height;

    const SdlApi& api = sdl();
    if (api.Init(SDL_INIT_VIDEO) != 0) {
        ZV_LOG_ERROR("SDL_Init failed!\n");
        return 0;
    }
    // Set as soon as SDL is up, so that each failure path below gives the subsystem back through
    // destroyLocked.
    sdlStarted_ = true;

    window_ = api.CreateWindowFrom(window->window);
    if (!window_) {
        ZV_LOG_ERROR("SDL_CreateWindowFrom failed!\n");
        destroyLocked();
        return 0;
    }
    renderer_ = api.CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer_) {
        ZV_LOG_ERROR("SDL_CreateRenderer failed!\n");
        destroyLocked();
        return 0;
    }
    texture_ = api.CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture_) {
        ZV_LOG_ERROR("SDL_CreateTexture failed!\n");
        destroyLocked();
        return 0;
    }
    api.ShowWindow(window_);
    pitch_ = uploadPitch(format, width);
    return 1;
}

long SDL2Render::render(unsigned char* data, int len) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A frame that arrives after release ends here, before a null handle can be used.
    if (!window_) return 0;
    // Checked before the upload because SDL reads a whole frame from data. Extra bytes at the end
    // are accepted and ignored.
    const std::size_t need = frameBytes(format_, frameWidth_, frameHeight_);
    if (!data || len < 0 || static_cast<std::size_t>(len) < need) {
        ZV_LOG_ERROR("render frame too short: %d of %zu bytes\n", len, need);
        return 0;
    }
    const SdlApi& api = sdl();
    api.UpdateTexture(texture_, nullptr, data, pitch_);
    api.RenderClear(renderer_);
    const SDL_Rect dst = letterbox(frameWidth_, frameHeight_, windowWidth_, windowHeight_);
    // With an empty rectangle, as for a window size of zero, just the cleared background is
    // presented.
    if (dst.w > 0 && dst.h > 0) {
        api.RenderCopyEx(renderer_, texture_, nullptr, &dst, 0.0, nullptr, SDL_FLIP_NONE);
    }
    api.RenderPresent(renderer_);
    return 1;
}

long SDL2Render::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    destroyLocked();
    return 1;
}

}  // namespace qvxrender
