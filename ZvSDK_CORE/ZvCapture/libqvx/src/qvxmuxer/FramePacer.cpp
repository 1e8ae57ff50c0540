/*
 * Judges each frame against the time since a sliding start point and asks for a repeat only while
 * counting one more frame keeps the average at or below the nominal rate.
 */
#include "FramePacer.h"

#include <sys/time.h>

#include <atomic>

namespace {

int64_t wallClockMs() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

std::atomic<FramePacer::Clock> g_clock{nullptr};

}  // namespace

int64_t FramePacer::nowMs() {
    const Clock clock = g_clock.load(std::memory_order_acquire);
    return clock ? clock() : wallClockMs();
}

void FramePacer::setClock(Clock clock) { g_clock.store(clock, std::memory_order_release); }

int FramePacer::next(int64_t now) {
    if (startMs_ == 0) {
        startMs_ = now;
        count_ = 1;
        return 0;
    }
    int64_t elapsed = now - startMs_;
    count_ += 1;
    if (elapsed >= 3000) {
        elapsed -= 2000;
        startMs_ += 2000;
        count_ -= 2 * static_cast<int64_t>(fps_);
    }
    if (elapsed <= 0) return 0;
    // The + 1 tries out the repeat: at 30 fps, a second frame 100 ms after the first gives 3 *
    // 1000 / 100 = 30, so it counts twice.
    double rate = static_cast<double>(count_ + 1) * 1000.0 / static_cast<double>(elapsed);
    if (rate <= fps_) {
        count_ += 1;
        return 1;
    }
    return 0;
}
