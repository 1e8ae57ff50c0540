#pragma once
// Swaps calls of the file layer's table for the scope, so that a test can
// make one of them fail. The table is libZvFiles's one copy: every library
// and the program write through it, so a swap here reaches a save made in
// any of them (also one loaded with dlopen).
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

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

// The system's reason a save meeting the fault gives (errno).
inline int errorOf(WriteFault f) { return f == WriteFault::FullDisk ? ENOSPC : EIO; }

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

// Every write of data into a file directly in folder fails with ENOSPC
// while this lives, as when that folder lies on a full disk; files
// elsewhere are written. One at a time.
class FullFolderScope {
public:
    explicit FullFolderScope(const std::string& folder) {
        // The name the kernel gives the folder's files.
        char* real = realpath(folder.c_str(), nullptr);
        full() = (real ? std::string(real) : folder) + "/";
        std::free(real);
        swap_.calls().write = [](int fd, const void* data, size_t size) -> ssize_t {
            char link[4096];
            const std::string proc = "/proc/self/fd/" + std::to_string(fd);
            const ssize_t n = readlink(proc.c_str(), link, sizeof link - 1);
            const std::string path = n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
            if (path.compare(0, full().size(), full()) == 0 && path.find('/', full().size()) == std::string::npos) {
                errno = ENOSPC;
                return -1;
            }
            return ::write(fd, data, size);
        };
    }
    ~FullFolderScope() { full().clear(); }
    FullFolderScope(const FullFolderScope&) = delete;
    FullFolderScope& operator=(const FullFolderScope&) = delete;

private:
    static std::string& full() {
        static std::string folder;
        return folder;
    }
    WriteCallsSwap swap_;
};

}  // namespace zvtest
