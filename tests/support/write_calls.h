#pragma once
// Swaps calls of the file layer's table for the scope, so that a test can
// make one of them fail. The table is libZvFiles's one copy: every library
// and the program write through it, so a swap here reaches a save made in
// any of them (also one loaded with dlopen).
#include <cerrno>

#include "Helper/zv_safewrite.h"

namespace zvtest {

class WriteCallsSwap {
public:
    WriteCallsSwap() : saved_(zvutil::writeCalls()) {}
    ~WriteCallsSwap() { zvutil::writeCalls() = saved_; }
    WriteCallsSwap(const WriteCallsSwap&) = delete;
    WriteCallsSwap& operator=(const WriteCallsSwap&) = delete;
    zvutil::WriteCalls& calls() { return zvutil::writeCalls(); }

private:
    zvutil::WriteCalls saved_;
};

// The faults a save meets on a disk that fails it.
enum class WriteFault {
    FullDisk,      // every write of data fails with ENOSPC
    FailedFlush,   // every flush to disk fails with EIO
    FailedRename,  // the rename over the target fails with EIO
};

inline const char* describe(WriteFault f) {
    switch (f) {
    case WriteFault::FullDisk: return "a full disk";
    case WriteFault::FailedFlush: return "a failed flush";
    case WriteFault::FailedRename: return "a failed rename";
    }
    return "?";
}

constexpr WriteFault kWriteFaults[] = {WriteFault::FullDisk, WriteFault::FailedFlush, WriteFault::FailedRename};

// Every save of the process meets fault while this lives.
class WriteFaultScope {
public:
    explicit WriteFaultScope(WriteFault fault) {
        zvutil::WriteCalls& c = swap_.calls();
        switch (fault) {
        case WriteFault::FullDisk:
            c.write = [](int, const void*, size_t) -> ssize_t {
                errno = ENOSPC;
                return -1;
            };
            break;
        case WriteFault::FailedFlush:
            c.fsync = [](int) {
                errno = EIO;
                return -1;
            };
            break;
        case WriteFault::FailedRename:
            c.renameat = [](int, const char*, int, const char*) {
                errno = EIO;
                return -1;
            };
            break;
        }
    }

private:
    WriteCallsSwap swap_;
};

}  // namespace zvtest
