/*
 * Mounts a small tmpfs for a test and detaches it again. The constructor makes the folder, moves
 * into a private mount namespace and mounts there; the first failing step leaves its reason in
 * why_ and mounted_ false.
 */
#include "small_disk.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zvtest {

namespace {

// Once per process: a mount namespace of its own that no mount propagates
// out of.
bool privateMounts(std::string* why) {
    // The errno is kept, so later calls report the first outcome without trying again. unshare
    // must come first: the private flag would otherwise change the machine's own mount tree.
    static int result = [] {
        if (unshare(CLONE_NEWNS) != 0) return errno;
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
        return 0;
    }();
    if (result != 0) *why = std::string("own mount namespace: ") + std::strerror(result);
    return result == 0;
}

}  // namespace

SmallDisk::SmallDisk(const std::string& base, size_t bytes, const std::string& name) : path_(base + "/" + name) {
    if (mkdir(path_.c_str(), 0755) != 0 && errno != EEXIST) {
        why_ = std::string("mkdir: ") + std::strerror(errno);
        return;
    }
    if (!privateMounts(&why_)) return;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_ = std::string("mount tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    // MNT_DETACH works even while files on the disk are still open.
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
}

}  // namespace zvtest
