#pragma once
// A private temporary folder, removed with everything in it at scope end.
#include <string>

namespace zvtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Path of a file inside the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Folder of the staged run-time tree (ZV_STAGE_DIR, else the build's default).
std::string stageDir();

// Whole contents of a file; empty when it cannot be read.
std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& bytes);

}  // namespace zvtest
