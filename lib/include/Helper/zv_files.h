#pragma once
// The permission check made before a user's file is replaced.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <vector>

namespace zvutil {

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

}  // namespace zvutil
