#pragma once
// Frame and data-rate counter of one stream; callers serialise access.
#include <cstdint>

uint64_t GetTickCount();

class CQvxFpsHelper {
public:
    CQvxFpsHelper() { ResetData(); }

    void ResetData();
    void StartTiming();
    void PauseTiming();
    void AddFrameCount() { ++frameCount; }
    void AddFrameBit(unsigned long n) { frameBits += n; }
    void AddFrameTickCount(unsigned long n) { frameTickCount += n; }
    void SetFrameTickCount(unsigned long n) { frameTickCount = n; }
    // Both give 0 while no time has elapsed.
    double GetFPS() const;
    double GetBPS() const;

    uint64_t frameBits;
    uint64_t frameCount;
    uint64_t frameTickCount;
    uint64_t startTick;
};
