#include "SdlApi.h"

#include <atomic>

namespace qvxrender {

namespace {

const SdlApi kReal = {
    SDL_Init,         SDL_QuitSubSystem, SDL_CreateWindowFrom, SDL_DestroyWindow,
    SDL_ShowWindow,   SDL_CreateRenderer, SDL_DestroyRenderer, SDL_CreateTexture,
    SDL_DestroyTexture, SDL_UpdateTexture, SDL_RenderClear,    SDL_RenderCopyEx,
    SDL_RenderPresent,
};

std::atomic<const SdlApi*> g_api{&kReal};

}  // namespace

const SdlApi& sdl() { return *g_api.load(); }
void setSdlApi(const SdlApi* api) { g_api.store(api ? api : &kReal); }
const SdlApi& realSdl() { return kReal; }

}  // namespace qvxrender
