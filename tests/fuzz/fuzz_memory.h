#pragma once
// The heap a fuzz input costs: live bytes counted through the sanitizer
// allocator's hooks, and their peak since a mark. Without a sanitizer
// allocator in the program (no hooks to install) nothing is counted and the
// peak stays 0.
#include <atomic>
#include <cstddef>

extern "C" {
// Declared weak, so that a build without the sanitizers still links.
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*)) __attribute__((weak));
size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));
}

namespace zvfuzz {

class HeapPeak {
public:
    // Installs the hooks once; false where there are none.
    static bool start() {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks && __sanitizer_get_allocated_size &&
                                      __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree) != 0;
        return installed;
    }

    // From now on the peak counts from the bytes live now.
    static void mark() {
        const long long now = live().load(std::memory_order_relaxed);
        base().store(now, std::memory_order_relaxed);
        peak().store(now, std::memory_order_relaxed);
    }

    // How far the live bytes rose above the mark at their highest.
    static size_t growth() {
        const long long g = peak().load(std::memory_order_relaxed) - base().load(std::memory_order_relaxed);
        return g > 0 ? static_cast<size_t>(g) : 0;
    }

private:
    static std::atomic<long long>& live() {
        static std::atomic<long long> v{0};
        return v;
    }
    static std::atomic<long long>& base() {
        static std::atomic<long long> v{0};
        return v;
    }
    static std::atomic<long long>& peak() {
        static std::atomic<long long> v{0};
        return v;
    }
    static void onMalloc(const volatile void*, size_t size) {
        const long long now = live().fetch_add(static_cast<long long>(size), std::memory_order_relaxed) +
                              static_cast<long long>(size);
        long long high = peak().load(std::memory_order_relaxed);
        while (now > high && !peak().compare_exchange_weak(high, now, std::memory_order_relaxed)) {
        }
    }
    // Called while the block is still allocated.
    static void onFree(const volatile void* p) {
        if (p) live().fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
    }
};

}  // namespace zvfuzz
