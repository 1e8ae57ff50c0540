#include "child_limits.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zvtest {

namespace {

// The process's mapped size in bytes (VmSize), 0 when unknown.
size_t mappedBytes() {
    size_t kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmSize: %zu kB", &kb) == 1) break;
        std::fclose(f);
    }
    return kb * 1024;
}

}  // namespace

std::string ChildResult::describe() const {
    if (exited) return "exit code " + std::to_string(code);
    return std::string("signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

ChildResult runLimited(const std::function<int()>& body, size_t extraBytes, unsigned seconds) {
    ChildResult r;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        const size_t base = mappedBytes();
        if (base == 0) _exit(120);
        struct rlimit lim;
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
        _exit(code);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return r;
    if (WIFEXITED(status)) {
        r.exited = true;
        r.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    }
    return r;
}

}  // namespace zvtest
