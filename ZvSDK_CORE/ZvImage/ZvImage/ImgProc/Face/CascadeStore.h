#pragma once
// Where the running executable lies, and the Haar cascades beside it.
#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace zv {

// A Haar cascade of OpenCV's object detection module, which is opened by the
// first cascade loaded: linked, the module and the neural-network module it
// depends on would be loaded by every process that loads this library.
class Cascade {
public:
    Cascade() = default;
    ~Cascade();
    Cascade(const Cascade&) = delete;
    Cascade& operator=(const Cascade&) = delete;

    // Loads the cascade file; false when it holds no cascade or the module
    // cannot be opened. May throw cv::Exception, as OpenCV's load does.
    bool load(const std::string& path);
    // As OpenCV's CascadeClassifier::detectMultiScale, once load succeeded.
    void detectMultiScale(cv::InputArray image, std::vector<cv::Rect>& objects, double scaleFactor,
                          int minNeighbors, int flags, cv::Size minSize, cv::Size maxSize = cv::Size());

private:
    void* classifier_ = nullptr;  // OpenCV's classifier, made by the module
};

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
    static Cascade* get(const std::string& folder, const std::string& fileName);
};

}  // namespace zv
