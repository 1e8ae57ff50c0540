#pragma once
// Running a piece of a test on a small filesystem of its own, to see what a
// full disk does. The filesystem is a tmpfs mounted in a mount namespace of
// a forked child, so it goes with the child whatever happens.
#include <cstddef>
#include <functional>
#include <string>

namespace zvtest {

// Result of onSmallDisk when no such filesystem can be had here (not the
// superuser, no mount namespaces): the test skips.
constexpr long kNoSmallDisk = -100001;

// Runs fn in a child with folder, an empty folder on a tmpfs of `bytes`
// bytes; fn's result, kNoSmallDisk, or kNoResult (write_limit.h) when the
// child ended without one.
long onSmallDisk(size_t bytes, const std::function<long(const std::string& folder)>& fn);

}  // namespace zvtest
