#pragma once
// The CPU time this process has taken, in seconds: what a test compares
// with a control measured in the same run (a decoder alone on the same
// bytes), never with a fixed bound that a busy machine could break.
#include <ctime>

namespace zvtest {

inline double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace zvtest
