#pragma once
// Libraries opened by the first call that needs them instead of linked: a
// linked library is loaded, with everything it depends on, by every process
// that loads its user, whether that process calls it or not.
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace zvutil {

// Compiled into each library that uses it (each has its own state).
class __attribute__((visibility("hidden"))) OnDemandLibraries {
public:
    // The entries `names` (`count` of them) of the libraries `sonames`
    // (`libs` of them, opened in that order); each entry is looked up in
    // every one of them. The arrays must outlive the object.
    OnDemandLibraries(const char* const* sonames, std::size_t libs, const char* const* names, std::size_t count);
    OnDemandLibraries(const OnDemandLibraries&) = delete;
    OnDemandLibraries& operator=(const OnDemandLibraries&) = delete;

    // Opens the libraries and resolves every entry on the first call that
    // can, then hands the addresses, in the order of `names`, to `fill` (once,
    // under a lock). True once that has happened. While a library or an entry
    // is missing it is false, the reason is logged when it differs from the
    // last one logged, and the next call tries again (a failure for want of
    // descriptors or memory may pass).
    template <typename Fill>
    bool open(Fill fill) {
        if (open_.load(std::memory_order_acquire)) return true;
        std::lock_guard<std::mutex> lock(mutex_);
        if (open_.load(std::memory_order_relaxed)) return true;
        std::vector<void*> slots;
        if (!resolve(slots)) return false;
        fill(static_cast<void* const*>(slots.data()));
        open_.store(true, std::memory_order_release);
        return true;
    }
    // Whether an earlier open() succeeded.
    bool isOpen() const { return open_.load(std::memory_order_acquire); }

private:
    // Every entry's address into `slots`, or false.
    bool resolve(std::vector<void*>& slots);

    const char* const* sonames_;
    std::size_t libs_;
    const char* const* names_;
    std::size_t count_;
    std::mutex mutex_;
    std::atomic<bool> open_{false};
    std::string lastError_;
};

// A struct of function pointers only, `Table`, filled in the order of its
// members from the entries `names` of libraries opened on first use.
template <typename Table>
class __attribute__((visibility("hidden"))) OnDemandTable {
public:
    template <std::size_t L, std::size_t N>
    OnDemandTable(const char* const (&sonames)[L], const char* const (&names)[N]) : libs_(sonames, L, names, N)
    {
        static_assert(N * sizeof(void*) == sizeof(Table), "one name for each entry of the table");
    }

    // The table, its libraries opened by the first call that can; nullptr
    // while they cannot be (see OnDemandLibraries::open).
    const Table* get()
    {
        // Each slot holds a function's address as dlsym gives it.
        const bool open = libs_.open([this](void* const* slots) { std::memcpy(&table_, slots, sizeof table_); });
        return open ? &table_ : nullptr;
    }
    // The table if an earlier get() opened its libraries, else nullptr.
    const Table* opened() const { return libs_.isOpen() ? &table_ : nullptr; }

private:
    OnDemandLibraries libs_;
    Table table_{};
};

}  // namespace zvutil
