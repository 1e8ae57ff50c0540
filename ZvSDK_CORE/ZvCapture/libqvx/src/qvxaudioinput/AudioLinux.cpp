/*
 * Finds the sound cards that can capture and records from one of them at a time, handing the audio
 * to a callback in whole periods. Cards are kept in a map by card number and in a list whose
 * positions are the device ids callers use. startRecording opens the card and starts a thread in
 * readLoop; stopping only clears recording_, and that thread then closes the card itself. The next
 * start, or shutdown from another thread, joins it. mutex_ guards the tables, handle and thread
 * object; the flag, device id and callback are atomics.
 */
#include "AudioLinux.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "Helper/zv_log.h"
#include "Helper/zv_strcopy.h"

namespace qvxaudio {

namespace {

// Largest period a card may grant before it is taken for a fault.
constexpr snd_pcm_uframes_t kMaxPeriodFrames = 1u << 20;
// Pause after a failed read, so that a vanished card does not spin the thread.
constexpr auto kErrorBackoff = std::chrono::milliseconds(20);

bool sampleFormat(long bitsPerSample, snd_pcm_format_t* format) {
    switch (bitsPerSample) {
    case 8: *format = SND_PCM_FORMAT_S8; return true;
    case 16: *format = SND_PCM_FORMAT_S16_LE; return true;
    case 32: *format = SND_PCM_FORMAT_S32_LE; return true;
    case 64: *format = SND_PCM_FORMAT_FLOAT64_LE; return true;
    default: return false;
    }
}

const char* orEmpty(const char* s) { return s ? s : ""; }

// Frees an ALSA info or parameter record at scope end.
template <typename T>
struct Freed {
    T* p = nullptr;
    void (*release)(T*);
    explicit Freed(void (*r)(T*)) : release(r) {}
    ~Freed() {
        if (p) release(p);
    }
};

}  // namespace

AudioLinux::~AudioLinux() { shutdown(); }

void AudioLinux::enumerate() {
    const AlsaApi& api = alsa();
    std::lock_guard<std::mutex> lock(mutex_);
    // card_next moves on from the number passed in, so -1 asks for the first card; it gives -1
    // again past the last, which ends the loop below.
    int card = -1;
    if (api.card_next(&card) < 0 || card < 0) {
        ZV_LOG_INFO("no soundcards found...");
        return;
    }
    Freed<snd_ctl_card_info_t> cardInfo(api.ctl_card_info_free);
    Freed<snd_pcm_info_t> pcmInfo(api.pcm_info_free);
    if (api.ctl_card_info_malloc(&cardInfo.p) < 0 || api.pcm_info_malloc(&pcmInfo.p) < 0) {
        ZV_LOG_ERROR("control info malloc error!\n");
        return;
    }
    while (card >= 0) {
        char hw[32];
        std::snprintf(hw, sizeof hw, "hw:%d", card);
        snd_ctl_t* ctl = nullptr;
        int err = api.ctl_open(&ctl, hw, 0);
        if (err < 0) {
            ZV_LOG_ERROR("control open (%i): %s\n", card, orEmpty(api.strerror(err)));
        } else if ((err = api.ctl_card_info(ctl, cardInfo.p)) < 0) {
            ZV_LOG_ERROR("control hardware info (%i): %s\n", card, orEmpty(api.strerror(err)));
            api.ctl_close(ctl);
        } else {
            int dev = -1;
            for (;;) {
                if (api.ctl_pcm_next_device(ctl, &dev) < 0) {
                    ZV_LOG_INFO("snd_ctl_pcm_next_device");
                    break;
                }
                if (dev < 0) break;
                api.pcm_info_set_device(pcmInfo.p, static_cast<unsigned>(dev));
                api.pcm_info_set_subdevice(pcmInfo.p, 0);
                api.pcm_info_set_stream(pcmInfo.p, SND_PCM_STREAM_CAPTURE);
                err = api.ctl_pcm_info(ctl, pcmInfo.p);
                if (err < 0) {
                    // -ENOENT means this device has no capture side, which is normal for a
                    // playback-only one, so it is passed over without an error line.
                    if (err != -ENOENT) {
                        ZV_LOG_ERROR("control digital audio info (%i): %s\n", card,
                                     orEmpty(api.strerror(err)));
                    }
                    continue;
                }
                // Keyed by card number, so a repeated enumerate adds nothing twice and ids already
                // given out keep their meaning. With capture on cards 0 and 2 only, order_ is {0,
                // 2} and device id 1 is card 2.
                if (devices_.find(card) == devices_.end()) {
                    auto msg = std::make_unique<AudioDeviceMsg>();
                    msg->cardId = orEmpty(api.ctl_card_info_get_id(cardInfo.p));
                    msg->cardName = orEmpty(api.ctl_card_info_get_name(cardInfo.p));
                    devices_[card] = std::move(msg);
                    order_.push_back(card);
                }
                break;
            }
            api.ctl_close(ctl);
        }
        if (api.card_next(&card) < 0) {
            std::printf("snd_card_next\n");
            std::fflush(stdout);
            break;
        }
    }
}

long AudioLinux::deviceCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<long>(order_.size());
}

// Turns a device id, a position in order_, into its card entry. The caller must hold mutex_;
// entries are not removed later, so the pointer stays good as long as this object.
AudioDeviceMsg* AudioLinux::findLocked(long devId, const char* op) {
    const long count = static_cast<long>(order_.size());
    if (count == 0) {
        ZV_LOG_ERROR("%s no devices!\n", op);
        return nullptr;
    }
    if (devId < 0 || devId >= count) {
        ZV_LOG_ERROR("%s invalid  deviceId:%ld  device size:%ld!\n", op, devId, count);
        return nullptr;
    }
    const int card = order_[static_cast<std::size_t>(devId)];
    auto it = devices_.find(card);
    if (it == devices_.end() || !it->second) {
        ZV_LOG_ERROR("getDeviceName did not find device by dev_id %d  crad_id:%d!\n",
                     static_cast<int>(devId), card);
        return nullptr;
    }
    return it->second.get();
}

long AudioLinux::getDeviceName(long devId, char* name) {
    if (!name) {
        ZV_LOG_ERROR("getDeviceName name invalid !\n");
        return 0;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    AudioDeviceMsg* dev = findLocked(devId, "getDeviceName");
    if (!dev) return 0;
    return zvutil::copyString(name, QVXAUDIOINPUT_NAME_SIZE, dev->cardName) ? 1 : 0;
}

// Gives the handle to the caller only on success. On a failure after the open it is closed here,
// and *pcmOut and *period are left untouched.
bool AudioLinux::openCapture(const AudioDeviceMsg& dev, long channels, long sampleRate,
                             long bitsPerSample, snd_pcm_t** pcmOut, Period* period) {
    const AlsaApi& api = alsa();
    snd_pcm_format_t format;
    if (!sampleFormat(bitsPerSample, &format)) {
        ZV_LOG_ERROR("setRecordingParm  unsupport arg bit_per_sample:%ld!\n", bitsPerSample);
        return false;
    }
    char hw[64];
    std::snprintf(hw, sizeof hw, "hw:%s", dev.cardId.c_str());
    snd_pcm_t* pcm = nullptr;
    // Opened without blocking so that a card held by another program fails at
    // once instead of waiting for it; reads then block as usual.
    if (api.pcm_open(&pcm, hw, SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0 || !pcm) {
        ZV_LOG_ERROR("can not open pcm device:%s\n", hw);
        return false;
    }
    int err = api.pcm_nonblock(pcm, 0);
    Freed<snd_pcm_hw_params_t> params(api.pcm_hw_params_free);
    if (err >= 0) err = api.pcm_hw_params_malloc(&params.p);
    // Checked before the casts to unsigned, where a negative count would turn into a huge one.
    if (err >= 0 && (channels < 1 || channels > 1024 || sampleRate < 1 || sampleRate > 10000000))
        err = -EINVAL;
    unsigned int rate = static_cast<unsigned int>(sampleRate);
    snd_pcm_uframes_t frames = 1024;
    int dir = 0;
    // Loads the full range of settings the device offers; the calls after it narrow that range, so
    // it has to come first.
    if (err >= 0) err = api.pcm_hw_params_any(pcm, params.p);
    if (err >= 0) err = api.pcm_hw_params_set_access(pcm, params.p, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (err >= 0) err = api.pcm_hw_params_set_format(pcm, params.p, format);
    if (err >= 0)
        err = api.pcm_hw_params_set_channels(pcm, params.p, static_cast<unsigned int>(channels));
    if (err >= 0) err = api.pcm_hw_params_set_rate_near(pcm, params.p, &rate, &dir);
    if (err >= 0) err = api.pcm_hw_params_set_period_size_near(pcm, params.p, &frames, &dir);
    if (err >= 0) err = api.pcm_hw_params(pcm, params.p);
    if (err >= 0) {
        // The card may settle on another period than the 1024 frames asked for. The read buffer is
        // sized from it, so the granted value is read back and checked.
        frames = 0;
        err = api.pcm_hw_params_get_period_size(params.p, &frames, &dir);
        if (err >= 0 && (frames == 0 || frames > kMaxPeriodFrames)) err = -EINVAL;
    }
    if (err < 0) {
        ZV_LOG_ERROR("set hw params error:%s\n", orEmpty(api.strerror(err)));
        api.pcm_close(pcm);
        return false;
    }
    period->frames = frames;
    // Example: 1024 frames of 16-bit stereo are 1024 * 2 * 2 = 4096 bytes.
    period->bytes = static_cast<std::size_t>(frames) * static_cast<std::size_t>(bitsPerSample / 8) *
                    static_cast<std::size_t>(channels);
    *pcmOut = pcm;
    return true;
}

// Joins with the mutex released, because readLoop takes the same mutex before it ends and the two
// would otherwise deadlock. It loops since another caller may start a new reader meanwhile. The
// lock is held again on return.
bool AudioLinux::joinReader(std::unique_lock<std::mutex>& lock) {
    while (reader_.joinable()) {
        if (reader_.get_id() == std::this_thread::get_id()) return false;
        std::thread old = std::move(reader_);
        lock.unlock();
        old.join();
        lock.lock();
    }
    return true;
}

long AudioLinux::startRecording(long devId, long channels, long sampleRate, long bitsPerSample) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (recording_.load()) return 0;
    // A recording that was stopped may still be closing its card.
    if (!joinReader(lock)) {
        ZV_LOG_ERROR("start_recording called from the read thread!\n");
        return 0;
    }
    // joinReader may have released the mutex, so another start can have got in.
    if (recording_.load()) return 0;
    AudioDeviceMsg* dev = findLocked(devId, "getAudioDeviceMsgByDevId");
    if (!dev) return 0;
    snd_pcm_t* pcm = nullptr;
    Period period;
    if (!openCapture(*dev, channels, sampleRate, bitsPerSample, &pcm, &period)) {
        ZV_LOG_ERROR("setRecordingParm error\n");
        return 0;
    }
    pcm_ = pcm;
    period_ = period;
    devId_.store(devId);
    // Set before the thread exists, since readLoop leaves as soon as it finds the flag clear.
    recording_.store(true);
    try {
        // The captured pointer keeps this object alive while the thread runs.
        auto self = shared_from_this();
        reader_ = std::thread([self, pcm, devId, period] { self->readLoop(pcm, devId, period); });
    } catch (...) {
        recording_.store(false);
        devId_.store(-1);
        pcm_ = nullptr;
        alsa().pcm_close(pcm);
        ZV_LOG_ERROR("setRecordingParm error\n");
        return 0;
    }
    return 1;
}

// Owns pcm and closes it at the end. It works on its own copies of the handle, id and period, so
// it needs the mutex only for the final cleanup.
void AudioLinux::readLoop(snd_pcm_t* pcm, long devId, Period period) {
    const AlsaApi& api = alsa();
    std::vector<unsigned char> buf;
    // Loads the callback for each period, so one set during a recording takes effect with the
    // next. Exceptions stop here, as one leaving the thread function would end the process.
    auto deliver = [this, devId](unsigned char* data, long len) {
        AudioDataCallback cb = callback_.load();
        if (!cb) return;
        try {
            cb(devId, data, len);
        } catch (...) {
        }
    };
    while (recording_.load()) {
        if (buf.empty()) {
            try {
                buf.resize(period.bytes);
            } catch (...) {
                ZV_LOG_ERROR("audio_read_pcm malloc error!\n");
                std::this_thread::sleep_for(kErrorBackoff);
                continue;
            }
        }
        // Blocks until data is in, so a stop is noticed only after this returns.
        const snd_pcm_sframes_t got = api.pcm_readi(pcm, buf.data(), period.frames);
        if (got == -EPIPE) {
            ZV_LOG_ERROR("overrun occurred!\n");
            // After an overrun the stream stays stopped until it is prepared again.
            api.pcm_prepare(pcm);
            continue;
        }
        if (got < 0) {
            ZV_LOG_ERROR("read error: %s\n", orEmpty(api.strerror(static_cast<int>(got))));
            std::this_thread::sleep_for(kErrorBackoff);
            continue;
        }
        if (static_cast<snd_pcm_uframes_t>(got) < period.frames) {
            ZV_LOG_ERROR("read %d less than frames[%d]\n", static_cast<int>(got),
                         static_cast<int>(period.frames));
            continue;
        }
        // The next read reuses the buffer, so the callback has to copy what it wants to keep.
        deliver(buf.data(), static_cast<long>(period.bytes));
    }
    // A null pointer with length 0 tells the callback that the recording has ended.
    deliver(nullptr, 0);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only this recording's handle: a later start has its own.
        if (pcm_ == pcm) pcm_ = nullptr;
        if (devId_.load() == devId) devId_.store(-1);
    }
    api.pcm_drain(pcm);
    api.pcm_close(pcm);
}

void AudioLinux::shutdown() {
    std::unique_lock<std::mutex> lock(mutex_);
    recording_.store(false);
    // Destroying a thread object that is still joinable ends the process, so it is joined or
    // detached here, also when the last reference goes away on the read thread and the destructor
    // runs there.
    if (!joinReader(lock)) {
        // Asked from the read thread itself: it ends after this period and
        // keeps the module alive until then.
        reader_.detach();
    }
}

long pcmVolume(const unsigned char* pcm, long len) {
    if (!pcm || len < 2) return 0;
    double sum = 0.0;
    for (long i = 0; i + 1 < len; i += 2) {
        long v = pcm[i] + pcm[i + 1] * 256L;
        // Folds the negative half onto the positive one: 0x8000 is 32768 and gives 32767, 0xFFFF
        // gives 0.
        if (v >= 32768) v = 65535 - v;
        sum += static_cast<double>(v);
    }
    // The added 1 makes silence log10(1) = 0. One sample of 32767 with len 2 gives 32767 / 2 / 2 +
    // 1 = 8192.75, and so 39.
    return static_cast<long>(std::trunc(10.0 * std::log10(sum / static_cast<double>(len) / 2.0 + 1.0)));
}

}  // namespace qvxaudio
