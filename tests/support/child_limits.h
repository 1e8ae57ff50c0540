#pragma once
// Runs a piece of a test in a forked child whose address space may grow by
// a set budget only, and which is ended after a time limit: a regression
// that allocates gigabytes, or waits for ever, fails the test instead of
// taking the machine's memory or hanging the run.
#include <cstddef>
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

}  // namespace zvtest
