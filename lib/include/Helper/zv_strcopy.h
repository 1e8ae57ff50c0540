#pragma once
// Bounded, always terminated copies into fixed-size caller buffers.
#include <cstddef>
#include <cstring>
#include <string>

namespace zvutil {

// Copies src into dst[cap]. Returns false (dst left as an empty string when
// cap > 0) when dst is null, cap is 0 or src does not fit with its terminator.
inline bool copyString(char* dst, std::size_t cap, const char* src) {
    if (!dst || cap == 0) return false;
    if (!src) { dst[0] = '\0'; return false; }
    std::size_t n = std::strlen(src);
    if (n + 1 > cap) { dst[0] = '\0'; return false; }
    std::memcpy(dst, src, n + 1);
    return true;
}

inline bool copyString(char* dst, std::size_t cap, const std::string& src) {
    return copyString(dst, cap, src.c_str());
}

}  // namespace zvutil
