/*
 * Keeps the decoder kinds and a registry of live decoders under text keys. createDecoder builds a
 * decoder, initialises it and files it; find hands out a shared reference for a decode, and take
 * and takeAll remove entries so the caller can shut them down. Nothing here locks: the exported
 * functions hold the module mutex around these calls.
 */
#include "qvxconvert_module.h"

#include <cstdio>

#include "Helper/zv_log.h"
#include "Helper/zv_strcopy.h"
#include "decoderffmpeg.h"
#include "jpegdecoder.h"

Qvxconvert::Qvxconvert() : m_kinds{{0, "ffmpeg"}, {1, "turbojpeg"}} {}

Qvxconvert::~Qvxconvert() {
    for (auto& kv : m_decoders) kv.second->Uninit();
}

const char* Qvxconvert::decoderName(long id) const {
    // The returned text belongs to m_kinds, so it must be copied while the module object still
    // exists.
    auto it = m_kinds.find(id);
    return it == m_kinds.end() ? nullptr : it->second.c_str();
}

// The return value only tells whether the id is known; the answer itself is in supported, which
// stays untouched for an unknown id.
long Qvxconvert::supportType(long id, MediaType type, long& supported) const {
    if (!m_kinds.count(id)) {
        ZV_LOG_ERROR("getVideoDecoderSupportType invalid  decoder_id:%ld size:%d \n", id,
                     static_cast<int>(m_kinds.size()));
        return 0;
    }
    supported = (id == 0 && (type == MEDIA_TYPE_MJPG || type == MEDIA_TYPE_H264 ||
                             type == MEDIA_TYPE_H265))
                    ? 1
                    : 0;
    return 1;
}

long Qvxconvert::defaultColorspace(long id, MediaType type, ColorSpaceType& cs) const {
    cs = COLORSPACE_TYPE_UNKNOW;
    if (!m_kinds.count(id)) {
        ZV_LOG_ERROR("getVideoDecoderDefaultColorspace invalid  decoder_id:%ld size:%d \n", id,
                     static_cast<int>(m_kinds.size()));
        return 0;
    }
    if (id == 0 &&
        (type == MEDIA_TYPE_MJPG || type == MEDIA_TYPE_H264 || type == MEDIA_TYPE_H265))
        cs = COLORSPACE_TYPE_YUV420_I420;
    return 1;
}

long Qvxconvert::createDecoder(char* keyOut, long id, MediaType type, int width, int height,
                               ColorSpaceType output) {
    if (!keyOut) {
        ZV_LOG_ERROR("createVideoDecoder failed, key is null \n");
        return 0;
    }
    std::shared_ptr<IDecoder> dec;
    if (id == 0) {
        dec = std::make_shared<DecoderFfmpeg>(output);
    } else if (id == 1) {
        dec = std::make_shared<CJpegDecoder>(output);
    } else {
        ZV_LOG_ERROR("createVideoDecoder failed, unsupport decoder id:%ld\n", id);
        return 0;
    }
    // The decoder enters the registry only after Init succeeded, so a failed create leaves no key
    // behind and uses up no number.
    if (!dec->Init(type, width, height)) {
        ZV_LOG_ERROR("createVideoDecoder failed, can not init decoder id:%ld\n", id);
        dec->Uninit();
        return 0;
    }
    char key[QVXCONVERT_KEY_SIZE];
    std::snprintf(key, sizeof key, "decoder-%d", m_counter);
    zvutil::copyString(keyOut, QVXCONVERT_KEY_SIZE, key);
    // Counts up on each create, so the key of a released decoder is not handed out again: after
    // decoder-0 comes decoder-1.
    ++m_counter;
    ZV_LOG_INFO("createVideoDecoder %s ", key);
    m_decoders[key] = std::move(dec);
    return 1;
}

std::shared_ptr<IDecoder> Qvxconvert::find(const std::string& key) const {
    auto it = m_decoders.find(key);
    return it == m_decoders.end() ? nullptr : it->second;
}

std::shared_ptr<IDecoder> Qvxconvert::take(const std::string& key) {
    auto it = m_decoders.find(key);
    if (it == m_decoders.end()) return nullptr;
    // This reference keeps the decoder alive past the erase.
    auto dec = it->second;
    m_decoders.erase(it);
    return dec;
}

std::map<std::string, std::shared_ptr<IDecoder>> Qvxconvert::takeAll() {
    std::map<std::string, std::shared_ptr<IDecoder>> all;
    // Swapping empties the registry in one step without uninitialising anything.
    all.swap(m_decoders);
    return all;
}
