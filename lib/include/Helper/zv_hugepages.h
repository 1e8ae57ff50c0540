#pragma once
// Large (2 MiB) pages for the whole ones inside a big, short-lived buffer
// that is filled entirely: filling it then costs a few page faults instead
// of thousands, and no more memory than small pages.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace zv {

inline void preferHugePagesInside(void* data, size_t size) {
    const uintptr_t huge = uintptr_t(2) << 20;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + size) & ~(huge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace zv
