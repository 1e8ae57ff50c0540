#pragma once
// Frame-sized blocks handed round a frame path.
//
// Every frame of a stream needs a buffer of the same size: a 3840x2160
// picture is 25 MB. Taken fresh from the heap for every frame, such a block
// comes back as new pages whenever the heap has handed the last one back to
// the system (glibc trims and unmaps the heaps of the threads that make and
// free them), and faulting in 6,000 pages costs more than decoding the
// frame. A block given back here is kept for the next frame instead.
//
// Blocks are plain malloc blocks: whoever holds one may also just free() it.

#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace zv {

class FrameBufferPool {
public:
    // Keeps at most `keep` spare blocks.
    explicit FrameBufferPool(size_t keep) : keep_(keep) { spares_.reserve(keep); }
    ~FrameBufferPool() { clear(); }
    FrameBufferPool(const FrameBufferPool&) = delete;
    FrameBufferPool& operator=(const FrameBufferPool&) = delete;

    // A block of `bytes` bytes: a spare one, or a new one when none is spare.
    // Asking for another size than before lets the spares of the old size go.
    // Null for 0 bytes or when the heap has no room.
    unsigned char* take(size_t bytes) {
        if (bytes == 0) return nullptr;
        {
            std::lock_guard<std::mutex> l(mutex_);
            if (bytes != bytes_) {
                dropSpares();
                bytes_ = bytes;
            }
            if (!spares_.empty()) {
                unsigned char* b = spares_.back();
                spares_.pop_back();
                return b;
            }
            ++made_;
        }
        return static_cast<unsigned char*>(std::malloc(bytes));
    }

    // Gives back a block taken with `bytes` (null is ignored). It is kept when
    // blocks of that size are still asked for and fewer than `keep` are
    // spare; otherwise it is freed.
    void give(unsigned char* block, size_t bytes) {
        if (!block) return;
        {
            std::lock_guard<std::mutex> l(mutex_);
            if (bytes == bytes_ && spares_.size() < keep_) {
                spares_.push_back(block);
                return;
            }
        }
        std::free(block);
    }

    // Frees the spare blocks; blocks still taken are their holders'.
    void clear() {
        std::lock_guard<std::mutex> l(mutex_);
        dropSpares();
    }

    // New blocks made so far.
    size_t made() const {
        std::lock_guard<std::mutex> l(mutex_);
        return made_;
    }

    size_t spare() const {
        std::lock_guard<std::mutex> l(mutex_);
        return spares_.size();
    }

private:
    void dropSpares() {
        for (unsigned char* b : spares_) std::free(b);
        spares_.clear();
    }

    mutable std::mutex mutex_;
    const size_t keep_;
    size_t bytes_ = 0;
    size_t made_ = 0;
    std::vector<unsigned char*> spares_;
};

}  // namespace zv
