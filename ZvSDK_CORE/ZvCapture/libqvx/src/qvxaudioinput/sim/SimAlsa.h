#pragma once
// Simulated ALSA cards behind the audio library's ALSA table: cards with and
// without capture devices, control faults, granted period sizes and scripted
// reads (full periods, short reads, overruns, read errors).
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "AlsaApi.h"

namespace qvxaudio {
namespace sim {

struct SimPcmDevice {
    int device = 0;
    bool capture = true;
    int infoError = 0;  // returned by snd_ctl_pcm_info when non-zero
};

struct SimCard {
    int number = 0;
    std::string id;
    std::string name;
    std::vector<SimPcmDevice> pcms;
    int ctlOpenError = 0;
    int cardInfoError = 0;
};

enum class ReadStep { Full, Short, Overrun, Error };

struct SimPcmState {
    std::string name;
    int mode = 0;
    bool closed = false;
    bool drained = false;
    int prepares = 0;
    snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
    unsigned channels = 0;
    unsigned rate = 0;
    long reads = 0;
};

// The simulated sound system. install() puts it behind the library's table;
// the destructor restores the real ALSA.
class SimAlsa {
public:
    SimAlsa();
    ~SimAlsa();
    SimAlsa(const SimAlsa&) = delete;
    SimAlsa& operator=(const SimAlsa&) = delete;

    void addCard(SimCard card);
    // Period size granted for any request (0: the one asked for).
    void setGrantedPeriod(snd_pcm_uframes_t frames);
    void setOpenError(int err);
    void setHwParamsError(int err);
    // Steps of the next reads; afterwards every read gives a full period.
    void scriptReads(std::vector<ReadStep> steps);
    // Time one read takes.
    void setReadDelay(std::chrono::microseconds delay);
    // While held, a read waits at its start until the hold ends.
    void holdReads(bool on);
    int heldReads() const;
    // Waits until n reads in all have started, or n reads wait at the hold;
    // false when the timeout passed first.
    bool waitReadsStarted(long n, std::chrono::milliseconds timeout) const;
    bool waitHeldReads(int n, std::chrono::milliseconds timeout) const;

    // Every PCM handle opened so far, in order.
    std::vector<SimPcmState> pcms() const;
    // Waits until `done` holds of those handles (looked at on each open,
    // read and close); false when the timeout passed first.
    bool waitPcms(const std::function<bool(const std::vector<SimPcmState>&)>& done,
                  std::chrono::milliseconds timeout) const;
    int openPcmCount() const;

    // Used by the table's functions.
    static SimAlsa* current();
    mutable std::mutex mutex;
    std::vector<SimCard> cards;
    std::vector<SimPcmState> opened;
    snd_pcm_uframes_t grantedPeriod = 0;
    int openError = 0;
    int hwParamsError = 0;
    std::deque<ReadStep> script;
    std::chrono::microseconds readDelay{500};
    bool hold = false;
    int held = 0;
    long readsStarted = 0;
    mutable std::condition_variable changed;
    unsigned char nextByte = 1;
};

}  // namespace sim
}  // namespace qvxaudio
