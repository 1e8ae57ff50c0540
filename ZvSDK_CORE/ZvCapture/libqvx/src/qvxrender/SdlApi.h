#pragma once
// Every SDL call the renderer makes goes through this table, so that tests can
// stand in for SDL.
#include <SDL2/SDL.h>

namespace qvxrender {

struct SdlApi {
    int (*Init)(Uint32 flags);
    void (*QuitSubSystem)(Uint32 flags);
    SDL_Window* (*CreateWindowFrom)(const void* data);
    void (*DestroyWindow)(SDL_Window* window);
    void (*ShowWindow)(SDL_Window* window);
    SDL_Renderer* (*CreateRenderer)(SDL_Window* window, int index, Uint32 flags);
    void (*DestroyRenderer)(SDL_Renderer* renderer);
    SDL_Texture* (*CreateTexture)(SDL_Renderer* renderer, Uint32 format, int access, int w, int h);
    void (*DestroyTexture)(SDL_Texture* texture);
    int (*UpdateTexture)(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch);
    int (*RenderClear)(SDL_Renderer* renderer);
    int (*RenderCopyEx)(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* src,
                        const SDL_Rect* dst, double angle, const SDL_Point* center,
                        SDL_RendererFlip flip);
    void (*RenderPresent)(SDL_Renderer* renderer);
};

// The table in use: the real SDL unless a test installed another one.
const SdlApi& sdl();
// Installs a table (nullptr restores the real SDL). Only while no renderer lives.
void setSdlApi(const SdlApi* api);
// The table of the real SDL.
const SdlApi& realSdl();

}  // namespace qvxrender
