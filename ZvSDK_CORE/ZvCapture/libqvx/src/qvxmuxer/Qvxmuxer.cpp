/*
 * Keeps the open recordings, each reached by a text key handed out at creation. Creation chooses
 * an input kind and an encode mode from the media type, opens a recorder and files both under the
 * new key. Later data calls use that key to find the recorder and the input kind, and release
 * takes both entries out before closing. The two maps must therefore hold the same keys. No lock
 * is taken here, so calls on one object must not overlap.
 */
#include "Qvxmuxer.h"

#include <cstdio>
#include <memory>

#include "EncoderFFmpeg.h"
#include "Helper/zv_log.h"
#include "Helper/zv_strcopy.h"

Qvxmuxer* qvxMuxer = nullptr;

namespace {
constexpr std::size_t kKeyBufferSize = 20;
}

Qvxmuxer::~Qvxmuxer() {
    // Recordings still open are closed first, since close is what completes the file; a failure
    // can only be logged, as a destructor returns nothing.
    for (auto& entry : recorders_) {
        const int ret = entry.second->close();
        delete entry.second;
        if (ret < 0) ZV_LOG_ERROR("recording %s was not saved, error %d\n", entry.first.c_str(), ret);
    }
    recorders_.clear();
    dataTypes_.clear();
}

void Qvxmuxer::selectModes(MediaType mediaType, bool audio, EncoderDataType* dataType,
                           EncodeType* encodeType) {
    switch (mediaType) {
    case MEDIA_TYPE_YUY2:
        *dataType = ENCODER_DATA_YUYV;
        *encodeType = audio ? ENCODE_TYPE_H264_AAC : ENCODE_TYPE_H264;
        break;
    case MEDIA_TYPE_MJPG:
        *dataType = ENCODER_DATA_YUVJ;
        *encodeType = audio ? ENCODE_TYPE_H264_AAC : ENCODE_TYPE_H264;
        break;
    case MEDIA_TYPE_H264:
        *dataType = ENCODER_DATA_H264;
        *encodeType = audio ? ENCODE_TYPE_VIDEO_COPY_AAC : ENCODE_TYPE_VIDEO_COPY;
        break;
    case MEDIA_TYPE_H265:
        *dataType = ENCODER_DATA_H265;
        *encodeType = audio ? ENCODE_TYPE_VIDEO_COPY_AAC : ENCODE_TYPE_VIDEO_COPY;
        break;
    // An unlisted media type is treated as H.264 to be copied, and the audio flag has no effect on
    // it.
    default:
        *dataType = ENCODER_DATA_H264;
        *encodeType = ENCODE_TYPE_VIDEO_COPY;
        break;
    }
}

int Qvxmuxer::createMuxer(char* keyOut, char* path, int width, int height, MediaType mediaType,
                          int fps, int gop, long audio, int channels, int sampleRate,
                          int bitsPerSample) {
    if (!keyOut) {
        ZV_LOG_ERROR("createMuxer failed, key is null \n");
        return 0;
    }
    EncoderDataType dataType;
    EncodeType encodeType;
    // Audio is on only for the exact value 1, while muxerData takes a nonzero isAudio as sound.
    selectModes(mediaType, audio == 1, &dataType, &encodeType);
    EncoderFFmpeg* recorder = new EncoderFFmpeg;
    int ret = recorder->create(path, encodeType, width, height, fps, gop, channels, sampleRate,
                               bitsPerSample);
    if (ret < 0) {
        ZV_LOG_ERROR("createMuxer create failed \n");
        delete recorder;
        return 0;
    }
    char key[kKeyBufferSize];
    // The longest int has 11 characters, so "muxer-", the number and the terminator need at most
    // 18 of the 20 bytes. keyOut must offer the same 20.
    std::snprintf(key, sizeof key, "muxer-%d", counter_);
    zvutil::copyString(keyOut, kKeyBufferSize, key);
    // Counted up only after a successful create, so a failed one uses up no number.
    ++counter_;
    ZV_LOG_INFO("createMuxer %s ", key);
    recorders_[key] = recorder;
    dataTypes_[key] = dataType;
    return 1;
}

int Qvxmuxer::muxerData(const char* key, unsigned char* data, int len, long isAudio) {
    auto it = key ? recorders_.find(key) : recorders_.end();
    if (it == recorders_.end()) {
        ZV_LOG_ERROR("muxerData do not find it! key:%s\n", key ? key : "(null)");
        return 0;
    }
    EncoderDataType type = isAudio ? ENCODER_DATA_PCM : dataTypes_[key];
    int ret = it->second->write(type, data, len);
    if (ret < 0) {
        ZV_LOG_INFO("muxerData write data failed error:%d! key:%s", ret, key);
        return 0;
    }
    return 1;
}

int Qvxmuxer::releaseMuxer(const char* key) {
    auto it = key ? recorders_.find(key) : recorders_.end();
    if (it == recorders_.end()) {
        ZV_LOG_ERROR("releaseMuxer do not find it! key:%s\n", key ? key : "(null)");
        return 0;
    }
    ZV_LOG_INFO("releaseMuxer key:%s ", key);
    // Owned from here on, so the recorder is deleted even if a later step throws.
    std::unique_ptr<IEncoder> recorder(it->second);
    // Copied because erase destroys the map's own key, which is still needed for the second map
    // and the log.
    const std::string name = it->first;
    recorders_.erase(it);
    dataTypes_.erase(name);
    // The file is complete, on disk and under its name only when close
    // succeeds; the recorder goes either way.
    const int ret = recorder->close();
    recorder.reset();
    if (ret < 0) {
        ZV_LOG_ERROR("releaseMuxer recording %s was not saved, error %d\n", name.c_str(), ret);
        return 0;
    }
    return 1;
}
