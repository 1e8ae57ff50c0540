#pragma once
// A full disk for a test: a small tmpfs mounted on a folder of the test's.
// The mount is made in a mount namespace of the process's own, so the rest
// of the machine never sees it and it goes when the process ends.
#include <cstddef>
#include <string>

namespace zvtest {

class SmallDisk {
public:
    // Mounts a tmpfs of `bytes` bytes on a new folder `name` under base.
    SmallDisk(const std::string& base, size_t bytes, const std::string& name = "disk");
    // Unmounts it (the folder stays, empty).
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // False when no tmpfs could be mounted here (not root, no namespaces);
    // why() says what failed.
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::string why_;
    bool mounted_ = false;
};

}  // namespace zvtest
