// Exported functions of the recording library.
#include <exception>
#include <new>

#include "Helper/zv_log.h"
#include "Helper/zv_strcopy.h"
#include "Qvxmuxer.h"
#include "qvxmuxer.h"

// Gives 1 when the module was made and 0 when one already exists or construction throws. In the
// latter case the pointer stays null, so init can be tried again.
int qvxmuxer_init() {
    try {
        if (qvxMuxer) {
            ZV_LOG_ERROR("qvxmuxer_init failed! alread inited \n");
            return 0;
        }
        qvxMuxer = new Qvxmuxer;
        qvxMuxer->init();
        ZV_LOG_INFO("qvxmuxer_init init muxer module ");
        return 1;
    } catch (const std::exception& e) {
        ZV_LOG_ERROR("qvxmuxer_init failed: %s\n", e.what());
        return 0;
    }
}

void qvxmuxer_uninit() {
    try {
        if (!qvxMuxer) return;
        Qvxmuxer* module = qvxMuxer;
        // Cleared before the delete, so the global never points at a module that is being
        // destroyed.
        qvxMuxer = nullptr;
        delete module;
        ZV_LOG_INFO("qvxmuxer_init uninit muxer module ");
    } catch (const std::exception& e) {
        ZV_LOG_ERROR("qvxmuxer_uninit failed: %s\n", e.what());
    }
}

int qvxmuxer_get_version(char* version) {
    if (!version) {
        ZV_LOG_ERROR("qvxmuxer_get_version  version is null !\n");
        return 0;
    }
    // Five characters and the terminator make 6 bytes, which the caller's buffer must hold. This
    // works without qvxmuxer_init.
    zvutil::copyString(version, 6, "1.0.0");
    return 1;
}

int qvxmuxer_create_muxer(char* keyOut, char* path, int width, int height, MediaType mediaType,
                          int fps, int gop, long audio, int channels, int sampleRate,
                          int bitsPerSample) {
    try {
        if (!qvxMuxer) {
            ZV_LOG_ERROR("qvxmuxer_create_muxer muxer module did not init !\n");
            return 0;
        }
        return qvxMuxer->createMuxer(keyOut, path, width, height, mediaType, fps, gop, audio,
                                     channels, sampleRate, bitsPerSample);
    } catch (const std::exception& e) {
        // Standard exceptions are logged and turned into the ordinary failure value 0, so callers
        // have one result to test.
        ZV_LOG_ERROR("qvxmuxer_create_muxer failed: %s\n", e.what());
        return 0;
    }
}

int qvxmuxer_muxer(char* key, unsigned char* data, int len, long isAudio) {
    try {
        if (!qvxMuxer) {
            ZV_LOG_ERROR("qvxmuxer_muxer muxer module did not init !\n");
            return 0;
        }
        // An unknown or null key and a failed write both come back as 0; the log tells them apart.
        return qvxMuxer->muxerData(key, data, len, isAudio);
    } catch (const std::exception& e) {
        ZV_LOG_ERROR("qvxmuxer_muxer failed: %s\n", e.what());
        return 0;
    }
}

int qvxmuxer_release_muxer(char* key) {
    try {
        if (!qvxMuxer) {
            ZV_LOG_ERROR("qvxmuxer_release_muxer muxer module did not init !\n");
            return 0;
        }
        // A 0 can also mean that closing failed. The key is gone by then, so a second release
        // reports it as unknown instead of trying again.
        return qvxMuxer->releaseMuxer(key);
    } catch (const std::exception& e) {
        ZV_LOG_ERROR("qvxmuxer_release_muxer failed: %s\n", e.what());
        return 0;
    }
}
