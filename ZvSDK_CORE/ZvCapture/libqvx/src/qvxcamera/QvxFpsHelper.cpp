/*
 * Turns frame and bit totals over a wall-clock span in milliseconds into per-second rates;
 * StartTiming must precede PauseTiming.
 */
#include "QvxFpsHelper.h"

#include <sys/time.h>

uint64_t GetTickCount() {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    return static_cast<uint64_t>(tv.tv_sec) * 1000u + static_cast<uint64_t>(tv.tv_usec) / 1000u;
}

void CQvxFpsHelper::ResetData() {
    frameBits = 0;
    frameCount = 0;
    frameTickCount = 0;
    startTick = 0;
}

void CQvxFpsHelper::StartTiming() { startTick = GetTickCount(); }

// Replaces the stored span rather than adding to it.
void CQvxFpsHelper::PauseTiming() {
    uint64_t now = GetTickCount();
    // A clock set back before the start reads as no elapsed time.
    frameTickCount = now >= startTick ? now - startTick : 0;
}

double CQvxFpsHelper::GetFPS() const {
    if (frameTickCount == 0) return 0.0;
    // 50 frames in 2000 ms give 50 / 2000 * 1000 = 25 frames per second.
    return static_cast<double>(frameCount) / static_cast<double>(frameTickCount) * 1000.0;
}

double CQvxFpsHelper::GetBPS() const {
    if (frameTickCount == 0) return 0.0;
    return static_cast<double>(frameBits) / static_cast<double>(frameTickCount) * 1000.0;
}
