#pragma once
// Where the running executable lies, and the Haar cascades beside it.
#include <string>

namespace cv {
class CascadeClassifier;
}

namespace zv {

// Folder part of an absolute path: up to its last "/" ("/" itself for a
// file directly in the root); the whole path when it holds no "/".
std::string folderOf(const std::string& path);

// Folder of the running executable without a trailing "/"; empty when the
// link of the running executable cannot be read. Prints "PATH=: <folder>"
// (or "***Error***") once per process.
std::string appFolder();

class CascadeStore {
public:
    // The classifier loaded from `folder`/`fileName`, kept per thread and
    // loaded again when the file changes; null when the file is missing or
    // no cascade. Valid until the same thread asks for that file again.
    static cv::CascadeClassifier* get(const std::string& folder, const std::string& fileName);
};

}  // namespace zv
