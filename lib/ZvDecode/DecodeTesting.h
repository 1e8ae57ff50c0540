#pragma once
// Test seams of the decode client: what the pool holds, and settings that
// make its bounds small enough to be reached in a test. Not for programs.
#include <sys/types.h>

#include <string>
#include <vector>

#include "DecodeClient.h"

namespace zvdec {
namespace testing {

// The process ids of the live workers of this process's pool, busy or idle.
std::vector<pid_t> workerPids();

// Counts since the process started.
struct Counters {
    unsigned long spawned = 0;    // workers started
    unsigned long reaped = 0;     // workers ended and reaped (or found reaped by the system)
    unsigned long killed = 0;     // workers killed past a bound or after a bad answer
    unsigned long inProcess = 0;  // calls decoded in the caller's process (no worker)
    unsigned long requests = 0;   // requests sent to workers (a describeAll batch is one)
    unsigned long inlinePixels = 0;  // answers whose pixels came in the socket, not in a memory file
};
Counters counters();

// Ends and reaps every worker; the pool starts workers again on next use,
// with the settings below as they are then.
void stopWorkers();

// Fixed bounds for every call, instead of the computed ones; 0 gives the
// computed bound back.
void setCpuBudgetMs(unsigned long long ms);
void setWallBoundMs(unsigned long long ms);
// The memory a worker started from now on may hold above its own start
// (0: kWorkerMemoryBytes, with the sanitizers' slack in such a build).
void setWorkerMemoryBytes(unsigned long long bytes);
// The worker executable started from now on ("": the one beside the
// library).
void setWorkerPath(const std::string& path);

// A worker that misbehaves on request: spins on the CPU, sleeps without
// answering, or allocates and touches `bytes` bytes and then answers.
enum class Fault { Spin, Sleep, Allocate };
// The result of such a request, as a decode's would be.
Status runFault(Fault fault, unsigned long long bytes = 0, std::string* reason = nullptr);

}  // namespace testing
}  // namespace zvdec
