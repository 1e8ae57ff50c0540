#pragma once
// Checks made before a user's file is read or replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace zvutil {

// True only for a regular file (after symbolic links). A directory, a FIFO
// or a device is never opened as a picture: a directory reports a size that
// no file has, and opening a FIFO waits for a writer.
inline bool isRegularFile(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Whether the write bits of a file's mode allow this process to write it:
// the owner's bits when it owns the file, the group's when it belongs to
// the file's group, the others' bits otherwise.
inline bool modeGrantsWrite(const struct stat& st) {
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

// Whether a new file may take the place of whatever is at path. Files are
// replaced by renaming a new one over them, which only needs the folder to
// be writable, so the file's own permission is checked here: nothing there
// yet is fine; an existing file must be writable for this process. The
// superuser passes every permission check of the system, so for it the
// mode bits decide: a file marked read-only is kept for everyone.
inline bool mayReplaceFile(const char* path) {
    if (!path) return false;
    struct stat st;
    if (stat(path, &st) != 0) return errno == ENOENT;
    if (geteuid() == 0) return modeGrantsWrite(st);
    return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

// Permissions for a file written to replace path: those of the file it
// replaces, else 0666 less the process's umask (read without changing it).
inline mode_t modeForReplacement(const char* path) {
    struct stat st;
    if (path && stat(path, &st) == 0) return st.st_mode & 07777;
    mode_t mask = 022;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned int m = 0;
            if (std::sscanf(line, "Umask: %o", &m) == 1) {
                mask = static_cast<mode_t>(m);
                break;
            }
        }
        std::fclose(f);
    }
    return 0666 & ~mask;
}

}  // namespace zvutil
