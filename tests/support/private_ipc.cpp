/*
 * Gives the caller an IPC namespace of its own, directly if privileged, else inside a new user
 * namespace; returns an empty string on success, else the failed step and its errno text.
 */
#include "private_ipc.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zvtest {

namespace {

bool writeText(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // An id map must arrive in a single write, so a short count is a failure.
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && ok;
}

}  // namespace

std::string useOwnIpcNamespace() {
    if (unshare(CLONE_NEWIPC) == 0) return std::string();
    if (errno != EPERM) return std::string("unshare(CLONE_NEWIPC): ") + std::strerror(errno);
    // Read before unshare: until mapped, both ids show as the overflow id.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    // Fails with EINVAL in a multithreaded process.
    if (unshare(CLONE_NEWUSER | CLONE_NEWIPC) != 0)
        return std::string("unshare(CLONE_NEWUSER | CLONE_NEWIPC): ") + std::strerror(errno);
    const std::string u = std::to_string(uid), g = std::to_string(gid);
    // Without privilege, gid_map is writable only after setgroups is denied; uid 1000 maps as
    // "1000 1000 1", unchanged.
    if (!writeText("/proc/self/setgroups", "deny") || !writeText("/proc/self/uid_map", u + " " + u + " 1\n") ||
        !writeText("/proc/self/gid_map", g + " " + g + " 1\n"))
        return std::string("cannot map the user into its namespace: ") + std::strerror(errno);
    return std::string();
}

}  // namespace zvtest
