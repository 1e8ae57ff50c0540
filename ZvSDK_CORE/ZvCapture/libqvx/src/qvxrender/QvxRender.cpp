/*
 * Makes renderers, names them "render-0", "render-1" and so on, and keeps them in a map as shared
 * pointers. Sharing lets a caller go on using a renderer it got from find after take or takeAll
 * has removed it from the map. There is no lock here; the exported functions hold theirs around
 * calls that touch the map.
 */
#include "QvxRender.h"

#include <cstdio>

#include "Helper/zv_log.h"
#include "Helper/zv_strcopy.h"
#include "SDL2Render.h"

namespace qvxrender {

QvxRender::QvxRender() { kinds_[0] = "RENDER_DEVICE_SDL2"; }

QvxRender::~QvxRender() {
    for (auto& entry : renders_) entry.second->release();
}

const char* QvxRender::renderName(long id) const {
    auto it = kinds_.find(static_cast<int>(id));
    if (id < 0 || it == kinds_.end()) return nullptr;
    return it->second.c_str();
}

long QvxRender::createRender(char* keyOut, long id, ColorSpaceType cs, int width, int height,
                             IWindow* window) {
    if (!keyOut || id != 0) return 0;
    auto render = std::make_shared<SDL2Render>();
    // On failure the local pointer is the sole owner, so returning destroys the renderer, and no
    // key or number is used.
    if (render->init(cs, width, height, window) < 1) {
        ZV_LOG_ERROR("createRender failed, can not init SDL2 \n");
        return 0;
    }
    char key[QVXRENDER_TEXT_SIZE];
    std::snprintf(key, sizeof key, "render-%d", counter_);
    zvutil::copyString(keyOut, QVXRENDER_TEXT_SIZE, key);
    ++counter_;
    ZV_LOG_INFO("createRender %s ", key);
    renders_[key] = std::move(render);
    return 1;
}

std::shared_ptr<IRender> QvxRender::find(const char* key) const {
    if (!key) return nullptr;
    auto it = renders_.find(key);
    return it == renders_.end() ? nullptr : it->second;
}

std::shared_ptr<IRender> QvxRender::take(const char* key) {
    if (!key) return nullptr;
    auto it = renders_.find(key);
    if (it == renders_.end()) return nullptr;
    // Moved out before the erase, which would otherwise drop the map's reference.
    std::shared_ptr<IRender> render = std::move(it->second);
    renders_.erase(it);
    return render;
}

std::map<std::string, std::shared_ptr<IRender>> QvxRender::takeAll() {
    std::map<std::string, std::shared_ptr<IRender>> all;
    all.swap(renders_);
    return all;
}

}  // namespace qvxrender
