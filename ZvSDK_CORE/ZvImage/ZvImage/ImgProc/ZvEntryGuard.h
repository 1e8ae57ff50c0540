#pragma once
// Every exported entry runs its body through zvGuard: nothing raised inside
// (OpenCV errors, allocation failures, a service that is not built yet)
// leaves the entry; the caller gets the entry's failure value instead.
#include <exception>
#include <type_traits>
#include <utility>

namespace zvimg {

template <class R, class F>
R zvGuard(R failure, F&& body) noexcept {
    try {
        return std::forward<F>(body)();
    } catch (...) {
        return failure;
    }
}

template <class F>
void zvGuardVoid(F&& body) noexcept {
    try {
        std::forward<F>(body)();
    } catch (...) {
    }
}

}  // namespace zvimg
