#pragma once
// A count that callbacks on other threads raise, and a wait for it.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zvtest {

class EventCount {
public:
    void add() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    long get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        count_ = 0;
    }
    // Whether the count reached n before the timeout.
    bool waitAtLeast(long n, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return count_ >= n; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    long count_ = 0;
};

}  // namespace zvtest
