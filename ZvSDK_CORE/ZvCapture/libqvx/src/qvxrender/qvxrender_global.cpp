// The exported functions of libqvxrender, on the module object pRender.
#include <mutex>

#include "Helper/zv_log.h"
#include "Helper/zv_strcopy.h"
#include "QvxRender.h"
#include "qvxrender.h"

using qvxrender::IRender;
using qvxrender::QvxRender;

// Null outside the span between init and uninit; read and changed under g_module.
QvxRender* pRender = nullptr;

namespace {

// Guards pRender and its maps; drawing itself runs outside it, under the
// renderer's own mutex, so a release waits only for the frame being drawn.
std::mutex g_module;

// The module, or null with the function's not-initialised line; g_module held.
QvxRender* moduleOrLog(const char* fn) {
    // The caller must keep holding g_module while it uses the result, or uninit could delete the
    // module meanwhile.
    if (!pRender) ZV_LOG_ERROR("%s moudle did not init! \n", fn);
    return pRender;
}

}  // namespace

long qvxrender_init() {
    try {
        std::lock_guard<std::mutex> lock(g_module);
        if (pRender) {
            ZV_LOG_ERROR("moudle has init already! \n");
            return 0;
        }
        pRender = new QvxRender();
        return 1;
    } catch (...) {
        return 0;
    }
}

long qvxrender_uninit() {
    try {
        QvxRender* module = nullptr;
        {
            // Detaching the pointer under the lock makes later calls see no module. Since the
            // others use the module only while holding g_module, nobody is left inside it once
            // this block ends, and the slow teardown can run unlocked.
            std::lock_guard<std::mutex> lock(g_module);
            module = pRender;
            pRender = nullptr;
        }
        if (!module) return 0;
        auto renders = module->takeAll();
        // Waits for a frame being drawn. A render call that already holds its pointer but has not
        // started drawing keeps the object alive and then gets 0.
        for (auto& entry : renders) entry.second->release();
        delete module;
        return 1;
    } catch (...) {
        return 0;
    }
}

long qvxrender_get_version(char* version) {
    // Needs no module, so it works before qvxrender_init.
    return zvutil::copyString(version, QVXRENDER_TEXT_SIZE, "1.0.0") ? 1 : 0;
}

long qvxrender_get_render_count(long& count) {
    std::lock_guard<std::mutex> lock(g_module);
    QvxRender* module = moduleOrLog("qvxrender_get_render_count");
    if (!module) return 0;
    // Written only on success; without a module the caller's value stays as it was.
    count = module->renderCount();
    return 1;
}

long qvxrender_get_render_name(long id, char* name) {
    std::lock_guard<std::mutex> lock(g_module);
    QvxRender* module = moduleOrLog("qvxrender_get_render_name");
    if (!module) return 0;
    const char* n = module->renderName(id);
    if (!n) return 0;
    return zvutil::copyString(name, QVXRENDER_TEXT_SIZE, n) ? 1 : 0;
}

long qvxrender_get_support_colorspace(long id, ColorSpaceType cs, long& supported) {
    std::lock_guard<std::mutex> lock(g_module);
    QvxRender* module = moduleOrLog("qvxrender_get_support_colorspace");
    if (!module) return 0;
    // Renderer 0 is the one kind there is; for another id the call fails and leaves supported
    // untouched.
    if (id != 0) return 0;
    supported = (cs >= COLORSPACE_TYPE_BGR24 && cs <= COLORSPACE_TYPE_NV21) ? 1 : 0;
    return 1;
}

long qvxrender_create_render(char* keyOut, long id, ColorSpaceType cs, int width, int height,
                             IWindow* window) {
    try {
        std::lock_guard<std::mutex> lock(g_module);
        QvxRender* module = moduleOrLog("qvxrender_create_render");
        if (!module) return 0;
        // Runs wholly under g_module, SDL setup included, so other calls that need the module wait
        // until the renderer is ready and registered.
        return module->createRender(keyOut, id, cs, width, height, window);
    } catch (...) {
        return 0;
    }
}

long qvxrender_render(char* key, unsigned char* data, int len) {
    try {
        // Declared outside the locked block so that this reference outlives the lock and keeps the
        // renderer alive while it draws, even if its key is released meanwhile.
        std::shared_ptr<IRender> render;
        {
            std::lock_guard<std::mutex> lock(g_module);
            QvxRender* module = moduleOrLog("qvxrender_render");
            if (!module) return 0;
            render = module->find(key);
        }
        if (!render) {
            ZV_LOG_INFO("render do not find it! ");
            return 0;
        }
        // A frame that was not drawn (too short, renderer gone) is a failure.
        return render->render(data, len) == 1 ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

long qvxrender_release_render(char* key) {
    try {
        std::shared_ptr<IRender> render;
        {
            std::lock_guard<std::mutex> lock(g_module);
            QvxRender* module = moduleOrLog("qvxrender_release_render");
            if (!module) return 0;
            // Lookup and removal happen under one lock, so of two releases of the same key only
            // one gets the renderer.
            render = module->take(key);
        }
        if (!render) {
            ZV_LOG_ERROR("releaseRender do not find it! key:%s\n", key ? key : "(null)");
            return 0;
        }
        ZV_LOG_INFO("releaseRender key:%s ", key);
        // Called explicitly because a render call may still hold a reference: the SDL objects go
        // now, the memory with the last pointer.
        render->release();
        return 1;
    } catch (...) {
        return 0;
    }
}
