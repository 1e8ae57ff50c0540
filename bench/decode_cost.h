#pragma once
// What a call costs this process and its decode workers together.
// getrusage(RUSAGE_CHILDREN) counts no child that is still alive, so each
// worker of the pool (zvdec::testing::workerPids) is read by its own CPU
// clock (clock_getcpuclockid: all its threads, in nanoseconds; utime +
// stime of /proc/PID/stat where that clock cannot be read), its bytes read
// by rchar of /proc/PID/io, its peak memory by VmHWM of /proc/PID/status
// (reset through /proc/PID/clear_refs).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DecodeClient.h"
#include "DecodeTesting.h"

namespace zvbench {

// CPU time of the process pid (this one for 0), in milliseconds; -1 where
// it is gone.
inline double cpuMsOf(pid_t pid) {
    if (pid == 0) {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    clockid_t clock;
    timespec t{};
    if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &t) == 0)
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = s.rfind(')');
    if (close == std::string::npos) return -1;
    // After the name: state (field 3) ... utime (14), stime (15).
    std::istringstream fields(s.substr(close + 1));
    std::string skip;
    for (int field = 3; field < 14; ++field) fields >> skip;
    unsigned long long utime = 0, stime = 0;
    if (!(fields >> utime >> stime)) return -1;
    return double(utime + stime) * 1e3 / double(sysconf(_SC_CLK_TCK));
}

// A field of /proc/<pid>/status in bytes ("VmHWM", "VmRSS", "RssAnon"...).
inline unsigned long long statusBytesOf(pid_t pid, const char* field) {
    std::ifstream in(pid ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::strtoull(line.c_str() + n + 1, nullptr, 10) * 1024;
    return 0;
}

// rchar of /proc/<pid>/io: the bytes its read calls gave it.
inline unsigned long long readBytesOf(pid_t pid) {
    std::ifstream in(pid ? "/proc/" + std::to_string(pid) + "/io" : std::string("/proc/self/io"));
    std::string key;
    unsigned long long v = 0;
    while (in >> key >> v)
        if (key == "rchar:") return v;
    return 0;
}

// Resets the peak resident memory of pid (0: this process) to what it holds now.
inline void resetPeak(pid_t pid) {
    std::ofstream(pid ? "/proc/" + std::to_string(pid) + "/clear_refs" : std::string("/proc/self/clear_refs")) << "5";
}

// CPU time of this process's children that have ended and been reaped, in
// milliseconds.
inline double reapedChildrenCpuMs() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The CPU time and bytes read of this process and of its workers, taken
// at a mark; a span gives what was spent since. Workers started after the
// mark count from their start; one that ended since (killed past its bound,
// and reaped by the client) counts to its end, through the CPU time of the
// reaped children. The bytes read of an ended worker are not counted.
class CostSpan {
public:
    CostSpan() { restart(); }
    void restart() {
        callerCpu_ = cpuMsOf(0);
        callerRead_ = readBytesOf(0);
        reaped_ = reapedChildrenCpuMs();
        workerCpu_.clear();
        workerRead_.clear();
        for (pid_t p : zvdec::testing::workerPids()) {
            workerCpu_[p] = std::max(0.0, cpuMsOf(p));
            workerRead_[p] = readBytesOf(p);
        }
    }
    double callerCpuMs() const { return cpuMsOf(0) - callerCpu_; }
    double workersCpuMs() const {
        double s = reapedChildrenCpuMs() - reaped_;
        std::map<pid_t, double> gone = workerCpu_;
        for (pid_t p : zvdec::testing::workerPids()) {
            const double now = cpuMsOf(p);
            if (now < 0) continue;
            const auto at = workerCpu_.find(p);
            s += now - (at == workerCpu_.end() ? 0.0 : at->second);
            gone.erase(p);
        }
        for (const auto& g : gone) s -= g.second;  // its whole time is among the reaped
        return s;
    }
    double cpuMs() const { return callerCpuMs() + workersCpuMs(); }
    unsigned long long readBytes() const {
        unsigned long long s = readBytesOf(0) - callerRead_;
        for (pid_t p : zvdec::testing::workerPids()) {
            const auto at = workerRead_.find(p);
            s += readBytesOf(p) - (at == workerRead_.end() ? 0 : at->second);
        }
        return s;
    }

private:
    double callerCpu_ = 0;
    unsigned long long callerRead_ = 0;
    double reaped_ = 0;
    std::map<pid_t, double> workerCpu_;
    std::map<pid_t, unsigned long long> workerRead_;
};

// Starts a worker of the pool, and loads its decoders, before a measure:
// that is no call's cost.
inline void warmPool(const std::string& anyPicture) {
    (void)zvdec::describe(anyPicture);
    (void)zvdec::decodeMat(anyPicture, -1);
}

}  // namespace zvbench
