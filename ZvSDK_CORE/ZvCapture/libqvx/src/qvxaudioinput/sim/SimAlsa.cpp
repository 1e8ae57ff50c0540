/*
 * Plays the ALSA functions the audio library calls, in memory, so that it can run without sound
 * hardware. Constructing a SimAlsa installs the table kSim, whose functions find that object
 * through g_sim and work on its state under its mutex. The opaque ALSA handles are small heap
 * records made and freed by matching functions. Whoever drives it adds cards, sets faults and
 * scripts reads, then waits on the condition variable, which opens, reads and closes signal.
 * Entries in opened stay after a close, so a finished recording can still be inspected.
 */
#include "SimAlsa.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

namespace qvxaudio {
namespace sim {

namespace {

std::atomic<SimAlsa*> g_sim{nullptr};

struct Ctl {
    int card;
};
struct CardInfo {
    std::string id;
    std::string name;
};
struct PcmInfo {
    unsigned device = 0;
    unsigned subdevice = 0;
    snd_pcm_stream_t stream = SND_PCM_STREAM_PLAYBACK;
};
// Holds an index, not a pointer, because opened is a vector and may move its elements when another
// handle is added.
struct Pcm {
    std::size_t index;
};
// Collects the settings of one set-up; hwParams later copies format, channels and rate to the
// handle's state, and hwGetPeriod answers from here.
struct HwParams {
    snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
    unsigned channels = 0;
    unsigned rate = 0;
    snd_pcm_uframes_t period = 0;
};

// The library sees only pointers to opaque ALSA types. The cast back is valid only to the type
// that the matching open or malloc function allocated.
template <typename T, typename U>
T* as(U* p) {
    return reinterpret_cast<T*>(p);
}

// Needs a live SimAlsa, as the pointer is not checked.
SimAlsa& S() { return *g_sim.load(); }

// The result points into s.cards, so the caller must keep the mutex while using it.
const SimCard* findCard(SimAlsa& s, int number) {
    for (const SimCard& c : s.cards)
        if (c.number == number) return &c;
    return nullptr;
}

int cardNext(int* card) {
    SimAlsa& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Picks the smallest number above *card, so cards may be added in any order. With cards 3 and
    // 1, successive calls give 1, 3 and then -1.
    int next = -1;
    for (const SimCard& c : s.cards)
        if (c.number > *card && (next < 0 || c.number < next)) next = c.number;
    *card = next;
    return 0;
}

const char* strError(int err) { return std::strerror(err < 0 ? -err : err); }

int ctlOpen(snd_ctl_t** ctl, const char* name, int) {
    SimAlsa& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    int number = -1;
    // Controls are opened by card number, while pcmOpen compares the card's id text.
    if (std::sscanf(name, "hw:%d", &number) != 1) return -ENODEV;
    const SimCard* c = findCard(s, number);
    if (!c) return -ENODEV;
    if (c->ctlOpenError) return c->ctlOpenError;
    *ctl = as<snd_ctl_t>(new Ctl{number});
    return 0;
}

int ctlClose(snd_ctl_t* ctl) {
    delete as<Ctl>(ctl);
    return 0;
}

int cardInfoMalloc(snd_ctl_card_info_t** info) {
    *info = as<snd_ctl_card_info_t>(new CardInfo);
    return 0;
}
void cardInfoFree(snd_ctl_card_info_t* info) { delete as<CardInfo>(info); }

int ctlCardInfo(snd_ctl_t* ctl, snd_ctl_card_info_t* info) {
    SimAlsa& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    const SimCard* c = findCard(s, as<Ctl>(ctl)->card);
    if (!c) return -ENODEV;
    if (c->cardInfoError) return c->cardInfoError;
    as<CardInfo>(info)->id = c->id;
    as<CardInfo>(info)->name = c->name;
    return 0;
}
const char* cardInfoId(const snd_ctl_card_info_t* info) {
    return reinterpret_cast<const CardInfo*>(info)->id.c_str();
}
const char* cardInfoName(const snd_ctl_card_info_t* info) {
    return reinterpret_cast<const CardInfo*>(info)->name.c_str();
}

int pcmNextDevice(snd_ctl_t* ctl, int* device) {
    SimAlsa& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    const SimCard* c = findCard(s, as<Ctl>(ctl)->card);
    int next = -1;
    if (c)
        for (const SimPcmDevice& d : c->pcms)
            if (d.device > *device && (next < 0 || d.device < next)) next = d.device;
    *device = next;
    return 0;
}

int pcmInfoMalloc(snd_pcm_info_t** info) {
    *info = as<snd_pcm_info_t>(new PcmInfo);
    return 0;
}
void pcmInfoFree(snd_pcm_info_t* info) { delete as<PcmInfo>(info); }
void pcmInfoSetDevice(snd_pcm_info_t* info, unsigned d) { as<PcmInfo>(info)->device = d; }
void pcmInfoSetSubdevice(snd_pcm_info_t* info, unsigned d) { as<PcmInfo>(info)->subdevice = d; }
void pcmInfoSetStream(snd_pcm_info_t* info, snd_pcm_stream_t st) { as<PcmInfo>(info)->stream = st; }

int ctlPcmInfo(snd_ctl_t* ctl, snd_pcm_info_t* info) {
    SimAlsa& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    const SimCard* c = findCard(s, as<Ctl>(ctl)->card);
    const PcmInfo* pi = as<PcmInfo>(info);
    if (!c) return -ENODEV;
    for (const SimPcmDevice& d : c->pcms) {
        if (static_cast<unsigned>(d.device) != pi->device) continue;
        // A set fault wins over the other answers. The -ENOENT for a device without capture is
        // what enumerate passes over silently.
        if (d.infoError) return d.infoError;
        if (pi->subdevice != 0) return -ENOENT;
        if (pi->stream == SND_PCM_STREAM_CAPTURE && !d.capture) return -ENOENT;
        return 0;
    }
    return -ENOENT;
}

int pcmOpen(snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream, int mode) {
    SimAlsa& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.openError) return s.openError;
    if (stream != SND_PCM_STREAM_CAPTURE) return -EINVAL;
    bool known = false;
    for (const SimCard& c : s.cards)
        if (std::string("hw:") + c.id == name) known = true;
    if (!known) return -ENOENT;
    SimPcmState st;
    st.name = name;
    st.mode = mode;
    s.opened.push_back(st);
    s.changed.notify_all();
    *pcm = as<snd_pcm_t>(new Pcm{s.opened.size() - 1});
    return 0;
}

// The reference is good only under the mutex, since a later open can move the elements.
SimPcmState& state(SimAlsa& s, snd_pcm_t* pcm) { return s.opened[as<Pcm>(pcm)->index]; }

int pcmClose(snd_pcm_t* pcm) {
    SimAlsa& s = S();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Marked, not erased, so the indexes in other handles stay right.
        state(s, pcm).closed = true;
    }
    s.changed.notify_all();
    delete as<Pcm>(pcm);
    return 0;
}

int pcmNonblock(snd_pcm_t* pcm, int nonblock) {
    SimAlsa& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    SimPcmState& st = state(s, pcm);
    // Changes only the non-blocking bit, so a handle opened with it and then set to blocking shows
    // it cleared.
    st.mode = nonblock ? (st.mode | SND_PCM_NONBLOCK) : (st.mode & ~SND_PCM_NONBLOCK);
    return 0;
}

int hwMalloc(snd_pcm_hw_params_t** p) {
    *p = as<snd_pcm_hw_params_t>(new HwParams);
    return 0;
}
void hwFree(snd_pcm_hw_params_t* p) { delete as<HwParams>(p); }
int hwAny(snd_pcm_t*, snd_pcm_hw_params_t* p) {
    *as<HwParams>(p) = HwParams{};
    return 0;
}
int hwAccess(snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_access_t access) {
    return access == SND_PCM_ACCESS_RW_INTERLEAVED ? 0 : -EINVAL;
}
int hwFormat(snd_pcm_t*, snd_pcm_hw_params_t* p, snd_pcm_format_t f) {
    as<HwParams>(p)->format = f;
    return 0;
}
int hwChannels(snd_pcm_t*, snd_pcm_hw_params_t* p, unsigned ch) {
    // A count such as 9 passes the library's own range check and fails here.
    if (ch == 0 || ch > 8) return -EINVAL;
    as<HwParams>(p)->channels = ch;
    return 0;
}
// Clamps to 8000..192000 and writes the result back: a request for 4000 gives 8000.
int hwRate(snd_pcm_t*, snd_pcm_hw_params_t* p, unsigned* rate, int*) {
    *rate = std::min(std::max(*rate, 8000u), 192000u);
    as<HwParams>(p)->rate = *rate;
    return 0;
}
int hwPeriod(snd_pcm_t*, snd_pcm_hw_params_t* p, snd_pcm_uframes_t* frames, int*) {
    SimAlsa& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.grantedPeriod) *frames = s.grantedPeriod;
    as<HwParams>(p)->period = *frames;
    return 0;
}
int hwParams(snd_pcm_t* pcm, snd_pcm_hw_params_t* p) {
    SimAlsa& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.hwParamsError) return s.hwParamsError;
    SimPcmState& st = state(s, pcm);
    const HwParams* hp = as<HwParams>(p);
    st.format = hp->format;
    st.channels = hp->channels;
    st.rate = hp->rate;
    return 0;
}
int hwGetPeriod(const snd_pcm_hw_params_t* p, snd_pcm_uframes_t* frames, int*) {
    *frames = reinterpret_cast<const HwParams*>(p)->period;
    return 0;
}

// Takes the mutex twice and sleeps the delay in between, so that other calls can run during a slow
// read. The handle's state is looked up only in the second part, because an open in between may
// have moved it.
snd_pcm_sframes_t pcmReadi(snd_pcm_t* pcm, void* buffer, snd_pcm_uframes_t size) {
    SimAlsa& s = S();
    std::chrono::microseconds delay;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        // Counted before the hold, so waitReadsStarted also sees a read that is stuck there.
        ++s.readsStarted;
        if (s.hold) {
            ++s.held;
            s.changed.notify_all();
            // Waiting releases the mutex, which lets holdReads(false) get in and end the hold.
            s.changed.wait(lock, [&] { return !s.hold; });
            --s.held;
        }
        s.changed.notify_all();
        delay = s.readDelay;
    }
    std::this_thread::sleep_for(delay);
    std::lock_guard<std::mutex> lock(s.mutex);
    SimPcmState& st = state(s, pcm);
    ++st.reads;
    s.changed.notify_all();
    ReadStep step = ReadStep::Full;
    if (!s.script.empty()) {
        step = s.script.front();
        s.script.pop_front();
    }
    // Example: 16-bit stereo is 16 / 8 * 2 = 4 bytes a frame.
    const std::size_t frameBytes =
        static_cast<std::size_t>(snd_pcm_format_physical_width(st.format) / 8) * st.channels;
    switch (step) {
    case ReadStep::Overrun: return -EPIPE;
    case ReadStep::Error: return -EIO;
    // 1024 frames become 512, which readLoop drops as too short.
    case ReadStep::Short: size /= 2; break;
    case ReadStep::Full: break;
    }
    // Fills the whole read with one byte value, starting from 1, and moves to the next, wrapping
    // from 255 to 0. Short reads use up a value but faults do not, so after Short, Overrun, Full
    // the callback first gets 2.
    std::memset(buffer, s.nextByte++, size * frameBytes);
    return static_cast<snd_pcm_sframes_t>(size);
}

int pcmPrepare(snd_pcm_t* pcm) {
    SimAlsa& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++state(s, pcm).prepares;
    return 0;
}
int pcmDrain(snd_pcm_t* pcm) {
    SimAlsa& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    state(s, pcm).drained = true;
    return 0;
}

// Filled by position, so the order must follow the fields of AlsaApi exactly.
const AlsaApi kSim = {
    cardNext,      strError,     ctlOpen,       ctlClose,          cardInfoMalloc,
    cardInfoFree,  ctlCardInfo,  cardInfoId,    cardInfoName,      pcmNextDevice,
    pcmInfoMalloc, pcmInfoFree,  pcmInfoSetDevice, pcmInfoSetSubdevice, pcmInfoSetStream,
    ctlPcmInfo,    pcmOpen,      pcmClose,      pcmNonblock,       hwMalloc,
    hwFree,        hwAny,        hwAccess,      hwFormat,          hwChannels,
    hwRate,        hwPeriod,     hwParams,      hwGetPeriod,       pcmReadi,
    pcmPrepare,    pcmDrain,
};

}  // namespace

SimAlsa::SimAlsa() {
    // Stored before the table goes in, so that no call through it finds g_sim null.
    g_sim.store(this);
    setAlsaApi(&kSim);
}

SimAlsa::~SimAlsa() {
    // Undone in reverse order. Recordings must have ended by now, because readLoop keeps the table
    // it took at its start and would then find g_sim null.
    setAlsaApi(nullptr);
    g_sim.store(nullptr);
}

SimAlsa* SimAlsa::current() { return g_sim.load(); }

void SimAlsa::addCard(SimCard card) {
    std::lock_guard<std::mutex> lock(mutex);
    cards.push_back(std::move(card));
}
void SimAlsa::setGrantedPeriod(snd_pcm_uframes_t frames) {
    std::lock_guard<std::mutex> lock(mutex);
    grantedPeriod = frames;
}
void SimAlsa::setOpenError(int err) {
    std::lock_guard<std::mutex> lock(mutex);
    openError = err;
}
void SimAlsa::setHwParamsError(int err) {
    std::lock_guard<std::mutex> lock(mutex);
    hwParamsError = err;
}
void SimAlsa::scriptReads(std::vector<ReadStep> steps) {
    std::lock_guard<std::mutex> lock(mutex);
    script.assign(steps.begin(), steps.end());
}
void SimAlsa::setReadDelay(std::chrono::microseconds delay) {
    std::lock_guard<std::mutex> lock(mutex);
    readDelay = delay;
}
void SimAlsa::holdReads(bool on) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        hold = on;
    }
    changed.notify_all();
}
int SimAlsa::heldReads() const {
    std::lock_guard<std::mutex> lock(mutex);
    return held;
}
bool SimAlsa::waitReadsStarted(long n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex);
    // Counts the reads of all handles since construction, so n is a running total, not a number of
    // new reads.
    return changed.wait_for(lock, timeout, [&] { return readsStarted >= n; });
}
bool SimAlsa::waitHeldReads(int n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return held >= n; });
}
bool SimAlsa::waitPcms(const std::function<bool(const std::vector<SimPcmState>&)>& done,
                       std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex);
    // done runs with the mutex held, so it must not call members that lock it, such as pcms.
    return changed.wait_for(lock, timeout, [&] { return done(opened); });
}
std::vector<SimPcmState> SimAlsa::pcms() const {
    std::lock_guard<std::mutex> lock(mutex);
    return opened;
}
int SimAlsa::openPcmCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(std::count_if(opened.begin(), opened.end(),
                                          [](const SimPcmState& p) { return !p.closed; }));
}

}  // namespace sim
}  // namespace qvxaudio
