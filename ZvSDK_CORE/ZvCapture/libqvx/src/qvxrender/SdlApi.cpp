#include "SdlApi.h"

#include <atomic>

#include "Helper/zv_ondemand.h"

namespace qvxrender {

namespace {

// Stands in while SDL cannot be opened: SDL_Init fails, so no renderer
// gets further.
int noInit(Uint32) { return -1; }
void noQuitSubSystem(Uint32) {}
SDL_Window* noCreateWindowFrom(const void*) { return nullptr; }
void noWindow(SDL_Window*) {}
SDL_Renderer* noCreateRenderer(SDL_Window*, int, Uint32) { return nullptr; }
void noDestroyRenderer(SDL_Renderer*) {}
SDL_Texture* noCreateTexture(SDL_Renderer*, Uint32, int, int, int) { return nullptr; }
void noDestroyTexture(SDL_Texture*) {}
int noUpdateTexture(SDL_Texture*, const SDL_Rect*, const void*, int) { return -1; }
int noRenderClear(SDL_Renderer*) { return -1; }
int noRenderCopyEx(SDL_Renderer*, SDL_Texture*, const SDL_Rect*, const SDL_Rect*, double, const SDL_Point*,
                   SDL_RendererFlip) {
    return -1;
}
void noRenderPresent(SDL_Renderer*) {}

const SdlApi kMissing = {
    noInit,          noQuitSubSystem,   noCreateWindowFrom, noWindow,
    noWindow,        noCreateRenderer,  noDestroyRenderer,  noCreateTexture,
    noDestroyTexture, noUpdateTexture,  noRenderClear,      noRenderCopyEx,
    noRenderPresent,
};

// SdlApi's members, in order; each is SDL's function of the name with "SDL_".
#define QVX_SDL_CALLS(X)                                                                       \
    X(Init) X(QuitSubSystem) X(CreateWindowFrom) X(DestroyWindow) X(ShowWindow) X(CreateRenderer) \
    X(DestroyRenderer) X(CreateTexture) X(DestroyTexture) X(UpdateTexture) X(RenderClear)          \
    X(RenderCopyEx) X(RenderPresent)
#define QVX_SDL_NAME(name) "SDL_" #name,
const char* const kNames[] = {QVX_SDL_CALLS(QVX_SDL_NAME)};
const char* const kLibs[] = {"libSDL2-2.0.so.0"};

std::atomic<const SdlApi*> g_api{nullptr};  // nullptr: the real SDL

}  // namespace

const SdlApi& sdl() {
    const SdlApi* api = g_api.load();
    return api ? *api : realSdl();
}
void setSdlApi(const SdlApi* api) { g_api.store(api); }

const SdlApi& realSdl() {
    // Opened by the first renderer: SDL brings the sound and display
    // libraries of every system it can drive.
    static zvutil::OnDemandTable<SdlApi> sdl2(kLibs, kNames);
    const SdlApi* real = sdl2.get();
    return real ? *real : kMissing;
}

}  // namespace qvxrender
