#pragma once
// OpenCV's windows, through its display library opened by the first call
// that shows one: linked, that library would bring a GUI toolkit with its
// fonts and drivers into every process that loads this one, most of which
// never show a window.
#include <opencv2/core.hpp>

#include <string>

namespace zvdisplay {

using TrackbarCallback = void (*)(int pos, void* userdata);

// Each does what OpenCV's function of the name does. Without the display
// library they do nothing, waitKey gives -1 at once and createTrackbar 0.
void namedWindow(const std::string& name, int flags);
void resizeWindow(const std::string& name, int width, int height);
void imshow(const std::string& name, cv::InputArray picture);
int waitKey(int delayMs);
int createTrackbar(const std::string& bar, const std::string& window, int* value, int count,
                   TrackbarCallback onChange = nullptr, void* userdata = nullptr);

}  // namespace zvdisplay
