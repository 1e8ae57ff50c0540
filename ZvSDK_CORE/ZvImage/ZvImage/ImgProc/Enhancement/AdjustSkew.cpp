// Deskew: angle measurement and the deskew service.
#include "Enhancement/AdjustSkew.h"

#include "Enhancement/Grey.h"
#include "Geometry/Rotate.h"
#include "ZvServices.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

// Finds long segments on a copy scaled to a width of 640 and converts the dominant near-horizontal
// angle to degrees. The fixed width gives the pixel limits below the same meaning for any source
// resolution.
float CAdjustSkew::AdjustSkew(const cv::Mat& image, float)
{
    if (image.empty() || image.cols < 1 || image.rows < 1 || image.depth() != CV_8U)
        return 0.0f;
    // A 2560 x 3200 picture is scaled by 0.25 to 640 x 800. Using one factor for both sides keeps
    // the angles unchanged.
    const float scale = 640.0f / static_cast<float>(image.cols);
    // A very flat picture can round down to no rows: 1300 x 2 gives 0.98, hence 0.
    const int h = static_cast<int>(image.rows * scale);
    if (h < 1)
        return 0.0f;
    cv::Mat small;
    cv::resize(image, small, cv::Size(640, h), 0, 0, cv::INTER_LINEAR);
    cv::Mat grey = zv::greyOf(small);
    cv::GaussianBlur(grey, grey, cv::Size(3, 3), 0);
    cv::Mat bin, edges;
    // A pixel turns black only when it lies at least 5 levels below the mean of its 3 x 3 window,
    // so even paper becomes white whatever its brightness.
    cv::adaptiveThreshold(grey, bin, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 3, 5);
    cv::Canny(bin, edges, 150, 200, 3);
    std::vector<cv::Vec4i> lines;
    // Steps of one pixel and one degree, at least 100 votes, a length of at least 200 of the 640
    // columns, and breaks of up to 20 pixels bridged.
    cv::HoughLinesP(edges, lines, 1, CV_PI / 180, 100, 200, 20);
    std::vector<LINESTRUCT> horizontal, vertical;
    LineClassify(lines, horizontal, vertical);
    const float angle = GetLineAngle(horizontal);
    return static_cast<float>(angle * 180.0f / CV_PI);
}

// Appends to both lists without clearing them, so callers pass empty ones.
void CAdjustSkew::LineClassify(const std::vector<cv::Vec4i>& lines, std::vector<LINESTRUCT>& horizontal,
                               std::vector<LINESTRUCT>& vertical)
{
    for (const cv::Vec4i& l : lines) {
        LINESTRUCT s;
        s.start = {l[0], l[1]};
        s.end = {l[2], l[3]};
        // A segment from (10, 20) to (210, 30) has dx 200 and dy 10 and is horizontal. An exact
        // diagonal goes to vertical.
        const int dx = std::abs(l[2] - l[0]), dy = std::abs(l[3] - l[1]);
        (dy < dx ? horizontal : vertical).push_back(s);
    }
}

// Each segment joins the group with the nearest mean or starts a new one, so the grouping depends
// on the order of the segments. Angles 0.01 and 0.03 share a group, 0.10 opens another, and the
// result is 0.02.
float CAdjustSkew::GetLineAngle(const std::vector<LINESTRUCT>& segments)
{
    if (segments.empty())
        return 0.0f;
    struct Group {
        std::vector<float> angles;
        float mean = 0, sum = 0;
    };
    std::vector<Group> groups;
    for (const LINESTRUCT& s : segments) {
        // Image rows grow downwards, so a line from (0, 100) to (200, 110) gives about +0.05.
        const float a = static_cast<float>(std::atan2(static_cast<double>(s.end.y - s.start.y),
                                                      static_cast<double>(s.end.x - s.start.x)));
        // Larger than any difference between two atan2 results, so the first group compared is
        // accepted as nearest.
        double best = 10.0;
        int idx = -1;
        for (size_t g = 0; g < groups.size(); ++g) {
            const double d = std::fabs(a - groups[g].mean);
            if (d < best) {
                best = d;
                idx = static_cast<int>(g);
            }
        }
        if (idx < 0 || best > 0.05) {
            groups.push_back(Group{{a}, a, a});
        } else {
            Group& g = groups[idx];
            g.angles.push_back(a);
            g.sum += a;
            g.mean = g.sum / static_cast<float>(g.angles.size());
        }
    }
    // The strict comparison below lets the earlier group win a tie.
    size_t largest = 0;
    for (size_t g = 1; g < groups.size(); ++g)
        if (groups[g].angles.size() > groups[largest].angles.size())
            largest = g;
    float sum = 0;
    for (float a : groups[largest].angles)
        sum += a;
    return sum / static_cast<float>(groups[largest].angles.size());
}

float CAdjustSkew::getSkew(const cv::Mat& image, float, int threshold, double minLength, double maxGap)
{
    if (image.empty() || image.depth() != CV_8U)
        return 0.0f;
    cv::Mat work = image.clone();
    // Both sides must exceed 1000. After halving, minLength and maxGap count pixels of the smaller
    // picture.
    if (work.cols > 1000 && work.rows > 1000)
        cv::pyrDown(work, work);
    const cv::Mat grey = zv::greyOf(work);
    cv::Mat gx, gy;
    cv::Sobel(grey, gx, CV_16S, 1, 0, 3);
    cv::Sobel(grey, gy, CV_16S, 0, 1, 3);
    cv::multiply(gx, gx, gx, 1.0);
    cv::multiply(gy, gy, gy, 1.0);
    cv::Mat sum, magnitude;
    cv::add(gx, gy, sum);
    // HoughLinesP treats any non-zero pixel as a point, so saturation at 255 loses nothing it
    // uses.
    sum.convertTo(magnitude, CV_8U, 1.0, 0.0);
    std::vector<cv::Vec4i> lines;
    cv::HoughLinesP(magnitude, lines, 1, CV_PI / 180, std::max(1, threshold), minLength, maxGap);
    std::vector<LINESTRUCT> horizontal, vertical;
    LineClassify(lines, horizontal, vertical);
    return GetLineAngle(horizontal);
}

cv::Mat CAdjustSkew::Deskew(const cv::Mat& picture)
{
    if (picture.empty())
        return cv::Mat();
    return Rotate::RotateImage(picture, AdjustSkew(picture, 0.0f));
}

void CAdjustSkew::AdjustSkewImage(cv::Mat& image, double angle)
{
    if (image.empty())
        return;
    const float c = static_cast<float>(std::cos(angle)), s = static_cast<float>(std::sin(angle));
    const float cx = (image.cols - 1) * 0.5f, cy = (image.rows - 1) * 0.5f;
    // Sampling map dst -> src: src = R (dst - centre) + (w / 2, h / 2).
    const float bx = image.cols / 2.0f, by = image.rows / 2.0f;
    // With angle 0.1, a point 100 pixels right of the centre is read from about 10 pixels lower,
    // which raises a line falling to the right.
    const cv::Matx23f map(c, -s, bx - c * cx + s * cy, s, c, by - s * cx - c * cy);
    // The warp writes into image, so it needs a separate source to read from.
    const cv::Mat source = image.clone();
    image.setTo(cv::Scalar::all(0));
    cv::warpAffine(source, image, map, image.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
}

void CAdjustSkew::LinePlot(cv::Mat& image, const std::vector<LINESTRUCT>& segments)
{
    for (const LINESTRUCT& l : segments)
        cv::line(image, l.start, l.end, cv::Scalar(0, 0, 255), 3, cv::LINE_8);
}

namespace zvsvc {

// Levels the picture: turned counter-clockwise by the measured skew about
// its centre, same size; corners the turn uncovers are filled white so that
// the deskewed page shows no black wedges.
cv::Mat adjustSkew(const cv::Mat& m)
{
    const float angle = CAdjustSkew::AdjustSkew(m, 0.0f);
    // This also catches an empty picture, whose skew is 0, before any warp. The clone gives the
    // caller separate pixels on this path too.
    if (angle == 0.0f)
        return m.clone();
    const cv::Point2f centre(m.cols / 2.0f, m.rows / 2.0f);
    // Takes degrees, positive counter-clockwise, which matches AdjustSkew's sign. The matrix maps
    // source to target, so warpAffine inverts it, unlike in AdjustSkewImage.
    const cv::Mat rot = cv::getRotationMatrix2D(centre, angle, 1.0);
    cv::Mat out;
    cv::warpAffine(m, out, rot, m.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(255));
    return out;
}

}  // namespace zvsvc
