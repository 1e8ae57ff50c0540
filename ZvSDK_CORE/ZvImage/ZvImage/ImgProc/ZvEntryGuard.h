#pragma once
// Every exported entry runs its body through zvGuard: nothing raised inside
// (OpenCV errors, allocation failures, a service that is not built yet)
// leaves the entry; the caller gets the entry's failure value instead.
#include <exception>
#include <type_traits>
#include <utility>

#include "Helper/zv_log.h"

namespace zvimg {

template <class R, class F>
R zvGuard(R failure, F&& body) noexcept {
    try {
        return std::forward<F>(body)();
    } catch (...) {
        return failure;
    }
}

// As zvGuard, for entries whose failure value is also an ordinary answer:
// what was raised is logged as an error of the entry named.
template <class R, class F>
R zvGuardReported(const char* entry, R failure, F&& body) noexcept {
    try {
        return std::forward<F>(body)();
    } catch (const std::exception& e) {
        ZV_LOG_ERROR("%s failed: %s", entry, e.what());
    } catch (...) {
        ZV_LOG_ERROR("%s failed: unknown exception", entry);
    }
    return failure;
}

template <class F>
void zvGuardVoid(F&& body) noexcept {
    try {
        std::forward<F>(body)();
    } catch (...) {
    }
}

}  // namespace zvimg
