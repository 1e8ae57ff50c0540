#pragma once
// The permission check made before a user's file is replaced (libZvFiles).
#include <sys/stat.h>

namespace zvutil {

// Whether the write bits of a file's mode allow this process to write it:
// the owner's bits when it owns the file, the group's when it belongs to
// the file's group, the others' bits otherwise.
bool modeGrantsWrite(const struct stat& st);

}  // namespace zvutil
