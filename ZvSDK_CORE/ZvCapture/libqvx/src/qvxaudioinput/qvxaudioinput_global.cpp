// The exported functions of libqvxaudioinput, on the module object al.
#include <memory>
#include <mutex>

#include "AudioLinux.h"
#include "Helper/zv_log.h"
#include "Helper/zv_strcopy.h"
#include "qvxaudioinput.h"

using qvxaudio::AudioLinux;

// Null before init and after uninit; the calls that need it then return 0. Read and replaced only
// under g_module.
std::shared_ptr<AudioLinux> al;

namespace {

// Guards the pointer only; calls work on a copy so that a callback on the
// read thread may call back into the library while another call waits.
std::mutex g_module;

// The copy keeps the object alive for the caller even if uninit runs meanwhile.
std::shared_ptr<AudioLinux> module() {
    std::lock_guard<std::mutex> lock(g_module);
    return al;
}

}  // namespace

long qvxaudioinput_init() {
    try {
        std::shared_ptr<AudioLinux> m;
        {
            std::lock_guard<std::mutex> lock(g_module);
            // A second init keeps the object and just looks for further cards; finding none still
            // returns 1.
            if (!al) al = std::make_shared<AudioLinux>();
            m = al;
        }
        m->enumerate();
        return 1;
    } catch (...) {
        return 0;
    }
}

void qvxaudioinput_uninit() {
    try {
        std::shared_ptr<AudioLinux> m;
        {
            std::lock_guard<std::mutex> lock(g_module);
            // Taken out under the lock but shut down after it: shutdown waits for the read thread,
            // whose callback may be in module() wanting the same lock.
            m.swap(al);
        }
        if (m) m->shutdown();
    } catch (...) {
    }
}

long qvxaudioinput_get_version(char* version) {
    if (!version) {
        ZV_LOG_ERROR("qvxaudioinput_get_version invalid arg! \n");
        return 0;
    }
    return zvutil::copyString(version, QVXAUDIOINPUT_VERSION_SIZE, "1.0.0") ? 1 : 0;
}

long qvxaudioinput_get_device_count(long& count) {
    try {
        auto m = module();
        if (!m) return 0;
        count = m->deviceCount();
        return 1;
    } catch (...) {
        return 0;
    }
}

long qvxaudioinput_get_device_name(long devId, char* name) {
    try {
        auto m = module();
        if (!m) return 0;
        return m->getDeviceName(devId, name);
    } catch (...) {
        return 0;
    }
}

long qvxaudioinput_set_callback(AudioDataCallback callback) {
    auto m = module();
    if (!m) return 0;
    // Null is accepted and makes the reader drop its periods.
    m->setCallback(callback);
    return 1;
}

long qvxaudioinput_start_recording(long devId, long channels, long sampleRate, long bitsPerSample) {
    try {
        auto m = module();
        if (!m) return 0;
        return m->startRecording(devId, channels, sampleRate, bitsPerSample);
    } catch (...) {
        return 0;
    }
}

long qvxaudioinput_stop_recording() {
    auto m = module();
    if (!m) return 0;
    // Returns at once; the read thread finishes its current read, then makes the null end call and
    // closes the card.
    m->stopRecording();
    return 1;
}

long qvxaudioinput_is_recording(long& recording) {
    auto m = module();
    if (!m) return 0;
    recording = m->isRecording() ? 1 : 0;
    return 1;
}

long qvxaudioinput_calculate_volume(unsigned char* pcm, long len, long& volume) {
    if (!pcm) return 0;
    // Needs no init. Fewer than two bytes give volume 0 and still return 1.
    volume = qvxaudio::pcmVolume(pcm, len);
    return 1;
}
