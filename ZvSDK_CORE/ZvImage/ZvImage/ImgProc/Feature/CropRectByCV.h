#pragma once
// Several documents side by side on a contrasting desk: one rotated box each.
#include "cv3compat.h"

#include <array>

class CCropRectByCV {
public:
    static constexpr int kMaxBoxes = 20;

    CCropRectByCV();

    // Region searched, in full-size coordinates; zero width or height: all.
    void SetEffectRect(cv::Rect rect);
    // Finds the boxes on a copy reduced by scale. Call once per object.
    void Process(const cv::Mat& image, float scale);
    // Corners (four per box, OpenCV box-point order, full-size coordinates)
    // and angles (degrees, -45..45); arrays belong to the object.
    void GetBoxes(const cv::Point** corners, const float** angles, int& count) const;

    // Global threshold between the means of the two classes it separates.
    static int OptimalThreshold(const cv::Mat& grey);

    // Keeps, in order and at the front, the boxes wider and taller than 150;
    // returns how many.
    static int FilterBoxes(cv::RotatedRect* boxes, int count);
    // True with index of the first listed box that holds the given box's
    // centre strictly inside, or whose centre the given box holds.
    static bool isInTheBoxes(const cv::RotatedRect* boxes, int count, const cv::RotatedRect& box, int& index);
    // After Process: the largest box, joined with the first other box turned
    // within 2 degrees of it, becomes the only box (corners 0 to 3).
    void CombineBoxes();

private:
    void CaculateBoxForContours(const std::vector<std::vector<cv::Point>>& contours);
    void CaculatePoint();

    int m_width = 0;
    int m_height = 0;
    float m_scale = 1.0f;
    std::array<cv::RotatedRect, kMaxBoxes> m_boxes{};
    int m_boxCount = 0;
    std::array<cv::Point, 4 * kMaxBoxes> m_corners{};
    std::array<float, kMaxBoxes> m_angles{};
    std::array<float, kMaxBoxes> m_areas{};
    cv::Rect m_effect;
};

namespace zvsvc {
// Working scale of the multi-document search for a padded picture width.
float multiRectScale(int paddedWidth);
}  // namespace zvsvc
