#pragma once
// Heap settings for a process that streams large frames.
//
// A 3840x2160 picture is 25 MB. glibc hands blocks that large out as fresh
// mappings, or trims them off a thread's heap when they are freed, so every
// frame faults in thousands of new pages; at 30 frames a second that costs
// more than decoding. Keeping such blocks in the heap lets them be reused.

#include <malloc.h>

namespace zv {

inline void keepFrameBuffersInHeap() {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);  // glibc's largest allowed value
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
}

}  // namespace zv
