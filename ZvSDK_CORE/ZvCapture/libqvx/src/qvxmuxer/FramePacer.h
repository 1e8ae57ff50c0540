#pragma once
#include <cstdint>

// Keeps a recording's timeline at real time when the camera delivers fewer
// frames than the nominal rate: next() returns 1 for a frame that has to count
// twice.
class FramePacer {
public:
    // Milliseconds since the epoch.
    using Clock = int64_t (*)();

    void reset(int fps) {
        fps_ = fps;
        startMs_ = 0;
        count_ = 0;
    }
    int next(int64_t nowMs);
    // The time of every recorder's pacing: the wall clock, or the clock
    // given to setClock (nullptr gives the wall clock back).
    static int64_t nowMs();
    static void setClock(Clock clock);

private:
    int fps_ = 0;
    int64_t startMs_ = 0;
    int64_t count_ = 0;
};
