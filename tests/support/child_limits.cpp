/*
 * Forks a child, caps its address space and running time, runs the given body there and turns the
 * wait status into a result. Measured runs wrap the body so that the child sends its memory growth
 * through a pipe. Codes 120 to 124 report failures of this harness or an exception, so a body that
 * returns them cannot be told apart from those.
 */
#include "child_limits.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zvtest {

namespace {

// A size of the process's from /proc/self/status in bytes ("VmSize: %zu
// kB" and the like), 0 when unknown.
size_t statusBytes(const char* format) {
    size_t kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        // The label in the format must match literally, so only the wanted line yields a converted
        // number.
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, format, &kb) == 1) break;
        std::fclose(f);
    }
    return kb * 1024;
}

// The process's mapped size in bytes (VmSize), 0 when unknown.
size_t mappedBytes() { return statusBytes("VmSize: %zu kB"); }

}  // namespace

std::string ChildResult::describe() const {
    if (exited) return "exit code " + std::to_string(code);
    return std::string("signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

namespace {

ChildResult runChild(const std::function<int()>& body, size_t extraBytes, unsigned seconds,
                     struct rusage* usage) {
    ChildResult r;
    // Output still buffered at the fork would be copied into the child and printed twice, as the
    // child flushes too.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        const size_t base = mappedBytes();
        if (base == 0) _exit(120);
        struct rlimit lim;
        // The limit covers the whole address space, so the size already mapped is added to the
        // budget.
        lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(base + extraBytes);
        if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(121);
        alarm(seconds);
        int code = 122;
        try {
            code = body();
        } catch (...) {
            code = 123;
        }
        std::fflush(nullptr);
        // Skips the exit handlers and static destructors inherited from the parent.
        _exit(code);
    }
    int status = 0;
    while (wait4(pid, &status, 0, usage) < 0)
        if (errno != EINTR) return r;
    if (WIFEXITED(status)) {
        r.exited = true;
        r.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    }
    return r;
}

double secondsOf(const struct timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

}  // namespace

ChildResult runLimited(const std::function<int()>& body, size_t extraBytes, unsigned seconds) {
    return runChild(body, extraBytes, seconds, nullptr);
}

MeasuredChild runMeasured(const std::function<int()>& body, size_t extraBytes, unsigned seconds) {
    MeasuredChild m;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return m;
    const auto start = std::chrono::steady_clock::now();
    struct rusage usage {};
    m.result = runChild(
        [&]() {
            close(fds[0]);
            const size_t before = statusBytes("VmRSS: %zu kB");
            const int code = body();
            const size_t peak = statusBytes("VmHWM: %zu kB");
            // UINT64_MAX marks a reading that failed. The comparison keeps the unsigned difference
            // from wrapping.
            const uint64_t growth = before && peak ? (peak > before ? peak - before : 0) : UINT64_MAX;
            if (write(fds[1], &growth, sizeof growth) != static_cast<ssize_t>(sizeof growth)) return 124;
            return code;
        },
        extraBytes, seconds, &usage);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.cpuSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
    // The parent's write end has to be closed before reading: if the child died without writing,
    // read then returns 0 instead of blocking, and the growth stays SIZE_MAX.
    close(fds[1]);
    uint64_t growth = 0;
    ssize_t got;
    do {
        got = read(fds[0], &growth, sizeof growth);
    } while (got < 0 && errno == EINTR);
    close(fds[0]);
    if (got == static_cast<ssize_t>(sizeof growth) && growth != UINT64_MAX)
        m.peakGrowthBytes = static_cast<size_t>(growth);
    return m;
}

}  // namespace zvtest
