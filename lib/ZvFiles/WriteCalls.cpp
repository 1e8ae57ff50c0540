// The calls every write of a user's file goes through, and the checks its
// walk makes of what it finds.
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <vector>

#include "Helper/zv_files.h"
#include "Helper/zv_safewrite.h"

namespace zvutil {

// Writes whole buffers, judges from stat results who may have put an entry in a folder, and makes
// random names. writeAll takes its write function from the one static table that writeCalls hands
// out by reference, so a change there reaches later calls. It carries on after a short write or
// EINTR, and a failure part way leaves the earlier bytes written.
bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    const auto put = writeCalls().write;
    while (size > 0) {
        const ssize_t w = put(fd, p, size);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // A return of 0 sets no errno, so the caller is given one.
            if (w == 0) errno = EIO;
            return false;
        }
        p += w;
        size -= static_cast<size_t>(w);
    }
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool othersMayWrite(const struct stat& folder) { return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// In a 1777 folder of root, user 1000 accepts entries owned by 1000 or 0 and refuses one of 1001;
// in a 0755 folder any owner passes.
bool nobodyElsePlanted(const struct stat& entry, const struct stat& folder, bool beneathPlanted) {
    if (beneathPlanted) return entry.st_uid == geteuid();
    return !othersMayWrite(folder) || entry.st_uid == geteuid() || entry.st_uid == folder.st_uid;
}

// The first class that fits decides: the owner of a 0466 file is refused though group and others
// may write.
bool modeGrantsWrite(const struct stat& st) {
    if (st.st_uid == geteuid()) return (st.st_mode & S_IWUSR) != 0;
    bool member = st.st_gid == getegid();
    if (!member) {
        const int n = getgroups(0, nullptr);
        if (n > 0) {
            std::vector<gid_t> groups(static_cast<size_t>(n));
            const int got = getgroups(n, groups.data());
            for (int i = 0; i < got && !member; ++i) member = groups[static_cast<size_t>(i)] == st.st_gid;
        }
    }
    if (member) return (st.st_mode & S_IWGRP) != 0;
    return (st.st_mode & S_IWOTH) != 0;
}

WriteCalls& writeCalls() {
    static WriteCalls calls{::fsync, ::close, ::fgetxattr, ::getxattr, ::fsetxattr, ::fremovexattr,
                            ::write, ::renameat};
    return calls;
}

std::string randomName() {
    const char* const chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6];
    // GRND_NONBLOCK fails instead of waiting for the kernel's random pool, so a generator seeded
    // from clock, process id and a stack address stands in.
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        struct timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long v = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 32) ^
                          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&now));
        for (unsigned char& b : bytes) {
            v = v * 6364136223846793005ul + 1442695040888963407ul;
            b = static_cast<unsigned char>(v >> 56);
        }
    }
    std::string s(sizeof bytes, 'x');
    for (size_t i = 0; i < sizeof bytes; ++i) s[i] = chars[bytes[i] % 62];
    return s;
}

}  // namespace zvutil
