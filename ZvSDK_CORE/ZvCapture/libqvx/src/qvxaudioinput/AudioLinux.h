#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AlsaApi.h"
#include "qvxaudioinput.h"

namespace qvxaudio {

// One capture card.
struct AudioDeviceMsg {
    std::string cardId;
    std::string cardName;
};

// The module object: the capture cards found and at most one recording.
class AudioLinux : public std::enable_shared_from_this<AudioLinux> {
public:
    AudioLinux() = default;
    ~AudioLinux();
    AudioLinux(const AudioLinux&) = delete;
    AudioLinux& operator=(const AudioLinux&) = delete;

    // Adds the capture cards not yet known.
    void enumerate();
    long deviceCount();
    long getDeviceName(long devId, char* name);
    void setCallback(AudioDataCallback cb) { callback_.store(cb); }
    long startRecording(long devId, long channels, long sampleRate, long bitsPerSample);
    void stopRecording() { recording_.store(false); }
    bool isRecording() const { return recording_.load(); }
    long recordingDevice() const { return devId_.load(); }
    // Stops a recording and waits for the read thread to end.
    void shutdown();

private:
    struct Period {
        snd_pcm_uframes_t frames = 0;
        std::size_t bytes = 0;
    };

    AudioDeviceMsg* findLocked(long devId, const char* op);
    bool openCapture(const AudioDeviceMsg& dev, long channels, long sampleRate,
                     long bitsPerSample, snd_pcm_t** pcmOut, Period* period);
    // Ends the previous read thread; false when called on that thread.
    bool joinReader(std::unique_lock<std::mutex>& lock);
    void readLoop(snd_pcm_t* pcm, long devId, Period period);

    std::mutex mutex_;
    std::map<int, std::unique_ptr<AudioDeviceMsg>> devices_;
    std::vector<int> order_;
    snd_pcm_t* pcm_ = nullptr;
    Period period_;
    std::atomic<bool> recording_{false};
    std::atomic<long> devId_{-1};
    std::atomic<AudioDataCallback> callback_{nullptr};
    std::thread reader_;
};

// Loudness of 16-bit samples: trunc(10 * log10(S / len / 2 + 1)), S the sum of
// the sample magnitudes; 0 when len holds no whole sample.
long pcmVolume(const unsigned char* pcm, long len);

}  // namespace qvxaudio
