/*
 * Makes writes fail at a chosen file size, either in a forked child that sends one long back
 * through a pipe or in the whole process while an object lives. The remaining functions list
 * folders, stat paths and build targets close to the length limits. The limit and the signal
 * handler are process-wide, so nested scopes must end in reverse order.
 */
#include "write_limit.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zvtest {

long underFileSizeLimit(long limit, const std::function<long()>& fn) {
    int fds[2];
    if (pipe(fds) != 0) return kNoResult;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return kNoResult;
    }
    if (pid == 0) {
        close(fds[0]);
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl;
        rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(limit);
        long result = kNoResult;
        if (setrlimit(RLIMIT_FSIZE, &rl) == 0) result = fn();
        const ssize_t w = write(fds[1], &result, sizeof result);
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
        // otherwise run or be flushed twice.
        _exit(w == static_cast<ssize_t>(sizeof result) ? 0 : 1);
    }
    // While the parent held this end, read would never see end of file from a child that died
    // without reporting.
    close(fds[1]);
    long result = kNoResult;
    ssize_t got;
    do got = read(fds[0], &result, sizeof result);
    while (got < 0 && errno == EINTR);
    close(fds[0]);
    if (got != static_cast<ssize_t>(sizeof result)) result = kNoResult;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : kNoResult;
}

FileSizeLimitScope::FileSizeLimitScope(long limit) {
    savedHandler_ = signal(SIGXFSZ, SIG_IGN);
    if (getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
    struct rlimit rl = saved_;
    // The hard limit stays, so the destructor can raise the soft one again without privileges.
    rl.rlim_cur = static_cast<rlim_t>(limit);
    active_ = setrlimit(RLIMIT_FSIZE, &rl) == 0;
}

FileSizeLimitScope::~FileSizeLimitScope() {
    // The limit goes first: a late write past it under the default handler would kill the process.
    if (active_) setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, savedHandler_);
}

std::vector<std::string> folderNames(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct stat lstatOf(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) st.st_mode = 0;
    return st;
}

namespace {

// A folder path of exactly `length` bytes under base, made of nested folders.
std::string deepFolder(const std::string& base, size_t length) {
    std::string path = base;
    if (path.size() >= length) return std::string();
    while (path.size() < length) {
        // Parts of up to 200 bytes; the last one takes what is left.
        const size_t left = length - path.size() - 1;
        // With 251 bytes left, 200 are taken and 50 remain after the next slash; 250 are taken
        // whole, still within a 255-byte name.
        const size_t part = left > 250 ? 200 : left;
        if (part == 0) return std::string();
        path += "/" + std::string(part, 'd');
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return std::string();
    }
    return path;
}

}  // namespace

LongTargets longTargets(const std::string& base, const std::string& ext) {
    LongTargets t;
    t.longName = base + "/" + std::string(255 - ext.size(), 'n') + ext;
    // For ".png" this is 10 bytes, so the folder gets 4080.
    const std::string last = "/12345" + ext;
    t.folder = deepFolder(base, 4090 - last.size());
    if (!t.folder.empty()) t.longPath = t.folder + last;
    return t;
}

}  // namespace zvtest
