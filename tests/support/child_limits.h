#pragma once
// Runs a piece of a test in a forked child whose address space may grow by
// a set budget only, and which is ended after a time limit: a regression
// that allocates gigabytes, or waits for ever, fails the test instead of
// taking the machine's memory or hanging the run.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zvtest {

struct ChildResult {
    bool exited = false;  // ended by _exit, not by a signal
    int code = -1;        // exit code when exited
    int signal = 0;       // signal that ended it otherwise
    std::string describe() const;
};

// body runs in the child; its return value is the child's exit code.
// extraBytes: how far the address space may grow beyond its size at the
// fork. seconds: after that the child gets SIGALRM.
ChildResult runLimited(const std::function<int()>& body, size_t extraBytes, unsigned seconds);

// As runLimited, and what the body cost: how far the child's resident
// memory rose above what it held when the body started (its peak, so a
// picture decoded and freed again still counts), the wall time, and the
// processor time the child used (user and system, its threads' too). The
// times are for messages only: a busy machine stretches processor time
// several times over, so a cost check asserts the memory or a count the
// child reports through its exit code (picture_work.h).
struct MeasuredChild {
    ChildResult result;
    size_t peakGrowthBytes = SIZE_MAX;  // SIZE_MAX when the child did not report it
    double seconds = 0;
    double cpuSeconds = 0;
};
MeasuredChild runMeasured(const std::function<int()>& body, size_t extraBytes, unsigned seconds);

}  // namespace zvtest
