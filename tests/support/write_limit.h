#pragma once
// Running a write under a file size limit (as on a full disk), and looking
// at what a write leaves in a folder.
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace zvtest {

// Runs fn in a child process whose files may not grow beyond limit bytes;
// SIGXFSZ is ignored there, so a write past the limit fails as on a full
// disk. fn's result, or kNoResult when the child did not report one.
constexpr long kNoResult = -100000;
long underFileSizeLimit(long limit, const std::function<long()>& fn);

// The whole process may not grow any file beyond limit bytes while this
// lives, with SIGXFSZ ignored: a write past the limit fails with EFBIG, as
// on a full disk. For tests whose writes run on threads of a library (a
// fork would not take them along); the test's own files must stay small.
class FileSizeLimitScope {
public:
    explicit FileSizeLimitScope(long limit);
    ~FileSizeLimitScope();
    FileSizeLimitScope(const FileSizeLimitScope&) = delete;
    FileSizeLimitScope& operator=(const FileSizeLimitScope&) = delete;
    // False when the limit could not be set.
    bool active() const { return active_; }

private:
    struct rlimit saved_ {};
    void (*savedHandler_)(int) = nullptr;
    bool active_ = false;
};

// Names in a folder, sorted, without "." and "..".
std::vector<std::string> folderNames(const std::string& dir);

// lstat of a path; st_mode 0 when there is nothing.
struct stat lstatOf(const std::string& path);

// Targets near the system's limits under base: one with a 255-byte name,
// and one whose whole path is 4090 bytes, "12345" + ext in nested folders
// made here (ext is 4 bytes, such as ".png"). folder is where the second
// lies, empty when it cannot be made.
struct LongTargets {
    std::string longName, longPath, folder;
};
LongTargets longTargets(const std::string& base, const std::string& ext);

}  // namespace zvtest
