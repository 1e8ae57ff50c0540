/*
 * Runs a test body in a limited child process with its own mount namespace and collects the names
 * that turn up in its temporary folders. The child mounts an empty /tmp, makes two folders there,
 * points the environment at one and sets the watches, and only then calls the body. Afterwards the
 * queued events and a listing of both folders go into one set, which decides the exit code when
 * the body returned 0.
 */
#include "private_tmp.h"

#include <dirent.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace zvtest {

namespace {

constexpr const char* kOwnFolder = "/tmp/files";
constexpr const char* kTempFolder = "/tmp/temp";

// The names in a folder, bar "." and "..".
std::set<std::string> namesIn(const char* folder) {
    std::set<std::string> names;
    if (DIR* d = opendir(folder)) {
        while (const dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

}  // namespace

ChildResult runWithPrivateTmp(const std::function<int(const std::string& folder)>& body, size_t extraBytes,
                              unsigned seconds) {
    return runLimited(
        [&]() {
            if (unshare(CLONE_NEWNS) != 0) return kNoPrivateTmp;
            // Propagation is made private first; on a shared mount the new tmpfs would also show
            // up over /tmp outside the child.
            if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0)
                return kNoPrivateTmp;
            // Both folders are made before the watches start, so they raise no event themselves.
            if (mkdir(kOwnFolder, 0700) != 0 || mkdir(kTempFolder, 0700) != 0) return 124;
            if (setenv("TMPDIR", kTempFolder, 1) != 0 || setenv("OPENCV_TEMP_PATH", kTempFolder, 1) != 0)
                return 125;
            const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (watch < 0) return 126;
            const uint32_t made = IN_CREATE | IN_MOVED_TO;
            if (inotify_add_watch(watch, "/tmp", made) < 0 || inotify_add_watch(watch, kTempFolder, made) < 0)
                return 126;
            const int code = body(kOwnFolder);
            std::set<std::string> names;
            alignas(inotify_event) char events[8192];
            // The descriptor does not block, so once the queue is drained read gives -1 and the
            // loop ends.
            for (;;) {
                const ssize_t n = read(watch, events, sizeof events);
                if (n <= 0) break;
                for (ssize_t at = 0; at < n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                    if (e->len) names.insert(e->name);
                    // len includes the zeros that pad the name, so header plus len lands on the
                    // next event.
                    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                }
            }
            close(watch);
            // The listing also catches a name whose event was lost to a full queue.
            for (const std::string& n : namesIn("/tmp"))
                if (n != "files" && n != "temp") names.insert(n);
            for (const std::string& n : namesIn(kTempFolder)) names.insert(n);
            for (const std::string& n : names) std::fprintf(stderr, "made in the temporary folders: %s\n", n.c_str());
            // The body's own failure outranks a stray file.
            if (code != 0) return code;
            return names.empty() ? 0 : kFileMadeInTmp;
        },
        extraBytes, seconds);
}

}  // namespace zvtest
