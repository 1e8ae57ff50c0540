#pragma once
#include <cstddef>
#include <mutex>

#include "IRender.h"
#include "SdlApi.h"

namespace qvxrender {

// SDL texture format for a frame layout; SDL_PIXELFORMAT_UNKNOWN when refused.
Uint32 textureFormat(ColorSpaceType cs);
// Bytes of one row handed to SDL_UpdateTexture, and of one whole frame.
int uploadPitch(Uint32 format, int width);
std::size_t frameBytes(Uint32 format, int width, int height);
// Where a frame of fw x fh lands in a window of ww x wh with its aspect ratio
// kept; an empty rectangle when either size is not positive.
SDL_Rect letterbox(int fw, int fh, int ww, int wh);

class SDL2Render : public IRender {
public:
    SDL2Render() = default;
    ~SDL2Render() override;
    SDL2Render(const SDL2Render&) = delete;
    SDL2Render& operator=(const SDL2Render&) = delete;

    long init(ColorSpaceType cs, int width, int height, IWindow* window) override;
    long render(unsigned char* data, int len) override;
    long release() override;

private:
    void destroyLocked();

    std::mutex mutex_;
    bool sdlStarted_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    Uint32 format_ = SDL_PIXELFORMAT_UNKNOWN;
    int pitch_ = 0;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    int windowWidth_ = 0;
    int windowHeight_ = 0;
};

}  // namespace qvxrender
