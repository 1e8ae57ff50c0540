#pragma once
// Frontal faces with one or two eyes, found with the Haar cascades
// "haarcascade_frontalface_alt2.xml" and "haarcascade_eye.xml" that lie in
// the folder of the running executable.
#include <string>

#include <opencv2/core.hpp>

#include "ZvImage/KImage.h"

class CFace_Detection {
public:
    // Faces of an 8-bit grey or BGR picture as upright rectangles, corners
    // clockwise from the top-left, at most 100; none without the cascades.
    static KRectRArray face_detection(cv::Mat image);
    // Folder of the running executable, no trailing "/"; empty when unknown.
    static std::string GetAppPath();
};
