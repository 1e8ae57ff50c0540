#pragma once
// Runs a piece of a test in a forked child that has a /tmp of its own (an
// empty file system in a mount namespace of its own, which only the
// superuser can make), and tells whether anything was made in /tmp or in
// the child's temporary folder while it ran, also a file removed again.
#include <cstddef>
#include <functional>
#include <string>

#include "child_limits.h"

namespace zvtest {

// Exit codes of the child besides the body's own.
constexpr int kNoPrivateTmp = 77;  // no mount namespace here (not the superuser)
constexpr int kFileMadeInTmp = 78;  // a name appeared in /tmp or the temporary folder

// body gets a folder of its own for its files (inside the private /tmp,
// not watched); TMPDIR and OPENCV_TEMP_PATH name the watched temporary
// folder. The names that appeared are written to standard error.
ChildResult runWithPrivateTmp(const std::function<int(const std::string& folder)>& body, size_t extraBytes,
                              unsigned seconds);

}  // namespace zvtest
