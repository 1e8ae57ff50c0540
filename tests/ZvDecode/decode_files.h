#pragma once
// Small picture files drawn by the tests of the decode client, and the
// plain calls whose answers the client's must equal.
#include <sys/types.h>

#include <QImage>

#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace zvtest {

// A picture of w x h with `channels` channels (1, 3 or 4) of 8 bits, a
// gradient with a mark per seed, so that no two pictures are alike.
cv::Mat drawnPicture(int w, int h, int channels, int seed = 0);

// Writes the picture (or pages) to path with OpenCV's encoder, as the
// extension names; false on failure.
bool writePicture(const std::string& path, const cv::Mat& picture);
bool writePages(const std::string& path, const std::vector<cv::Mat>& pages);

// A GIF of `frames` frames of 2 x 2 pixels, frame i of colour i.
std::string gifOfFrames(int frames);

// A PNG that declares w x h pixels of 8-bit RGB and holds almost no data.
std::string pngDeclaring(unsigned w, unsigned h);

// Equal pictures: same size, type and every pixel.
bool samePixels(const cv::Mat& a, const cv::Mat& b);
bool sameImage(const QImage& a, const QImage& b);

// Descriptors open in this process.
int openDescriptors();
// Resident memory of this process, in bytes.
size_t residentBytes();
// The children of this process, and how many of them are zombies.
std::vector<pid_t> childrenOf(pid_t parent, int* zombies = nullptr);

// Runs body in a forked child (after at most `seconds` it is killed);
// gives its exit code, or 128 + the signal that ended it.
int inChild(const std::function<int()>& body, unsigned seconds = 60);

}  // namespace zvtest
