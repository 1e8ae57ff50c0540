#pragma once
#include <cstdint>

// Keeps a recording's timeline at real time when the camera delivers fewer
// frames than the nominal rate: next() returns 1 for a frame that has to count
// twice.
class FramePacer {
public:
    void reset(int fps) {
        fps_ = fps;
        startMs_ = 0;
        count_ = 0;
    }
    int next(int64_t nowMs);
    static int64_t nowMs();

private:
    int fps_ = 0;
    int64_t startMs_ = 0;
    int64_t count_ = 0;
};
