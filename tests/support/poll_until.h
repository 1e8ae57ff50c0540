#pragma once
// Waiting for what another thread brings about, in a library's own state
// that announces no change (its queues and counters). Where the change
// comes through a callback or a simulated device, wait on that instead
// (event_count.h, the simulated devices' waits).
#include <chrono>
#include <functional>
#include <thread>

namespace zvtest {

// Looks at done every 2 ms until it holds, for at most ms milliseconds;
// whether it holds.
inline bool pollUntil(const std::function<bool()>& done, int ms = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace zvtest
