/*
 * Draws scanner beds with objects at known poses and measures how well found boxes agree with
 * them. A bed is painted in layers, with objects in list order and noise last, so a later object
 * covers an earlier one and the grain lies over everything. On the checking side, the corner error
 * of two boxes is the measure by which found boxes are assigned to expected ones. The angle
 * helpers fold by 90 degrees because a rectangle's sides repeat at that step.
 */
#include "scanner_scenes.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zvtest {

namespace {

void drawObject(cv::Mat& img, const BedObject& o)
{
    cv::Point2f p[4];
    o.box.points(p);
    std::vector<cv::Point> poly;
    for (const cv::Point2f& c : p)
        poly.emplace_back(cvRound(c.x * 16), cvRound(c.y * 16));
    cv::fillConvexPoly(img, poly, o.colour, cv::LINE_AA, 4);
    if (!o.text)
        return;
    // Lines of text in the sheet's own frame, mapped onto the bed.
    const float w = o.box.size.width, h = o.box.size.height;
    // getRotationMatrix2D turns counter-clockwise for positive angles, the box clockwise, hence
    // the minus sign.
    const cv::Mat rot = cv::getRotationMatrix2D(o.box.center, -o.box.angle, 1.0);
    const float step = std::max(6.0f, h / 40);
    const int thick = std::max(1, static_cast<int>(step / 4));
    for (float y = -h / 2 + 0.12f * h; y < h / 2 - 0.12f * h; y += step) {
        std::vector<cv::Point2f> line{{o.box.center.x - w / 2 + 0.12f * w, o.box.center.y + y},
                                      {o.box.center.x + w / 2 - 0.12f * w, o.box.center.y + y}}, out;
        cv::transform(line, out, rot);
        cv::line(img, out[0], out[1], cv::Scalar(40, 40, 45), thick, cv::LINE_AA);
    }
}

}  // namespace

cv::Mat drawBed(const BedParams& p)
{
    cv::Mat img(p.size, CV_8UC3, p.bed);
    for (const BedObject& o : p.objects)
        drawObject(img, o);
    if (p.noiseSigma > 0) {
        cv::Mat noise(p.size, CV_16SC3);
        // The generator serves the noise alone, so the grain for a seed and size stays the same
        // whatever objects are on the bed.
        cv::RNG rng(p.seed);
        rng.fill(noise, cv::RNG::NORMAL, 0, p.noiseSigma);
        cv::Mat wide;
        img.convertTo(wide, CV_16SC3);
        wide += noise;
        wide.convertTo(img, CV_8UC3);
    }
    return img;
}

std::vector<BedObject> threeSheets(cv::Size bed)
{
    // Only the width sets the scale: a bed 1245 wide gives k = 0.5, sheets of 280 x 400 and
    // centres at x = 225, 625 and 1025.
    const float k = bed.width / 2490.0f;
    const float cy = bed.height / 2.0f;
    const cv::Size2f sheet(560 * k, 800 * k);
    return {BedObject{cv::RotatedRect({450 * k, cy}, sheet, 0)},
            BedObject{cv::RotatedRect({1250 * k, cy}, sheet, 12)},
            BedObject{cv::RotatedRect({2050 * k, cy}, sheet, -7)}};
}

// Corner order does not matter, and two expected corners may share the same found one.
double boxCornerError(const cv::RotatedRect& expected, const std::array<cv::Point2f, 4>& found)
{
    cv::Point2f p[4];
    expected.points(p);
    double worst = 0;
    for (const cv::Point2f& e : p) {
        double best = std::numeric_limits<double>::max();
        for (const cv::Point2f& f : found)
            best = std::min(best, std::hypot(double(e.x - f.x), double(e.y - f.y)));
        worst = std::max(worst, best);
    }
    return worst;
}

// Boxes are assigned greedily in the order of expected, so an earlier one has first pick. An error
// equal to tol still counts, and on a tie the later found box wins.
std::vector<int> matchBoxes(const std::vector<cv::RotatedRect>& expected,
                            const std::vector<std::array<cv::Point2f, 4>>& found, double tol)
{
    std::vector<int> match(expected.size(), -1);
    std::vector<bool> taken(found.size(), false);
    for (size_t e = 0; e < expected.size(); ++e) {
        double best = tol;
        for (size_t f = 0; f < found.size(); ++f) {
            const double err = boxCornerError(expected[e], found[f]);
            if (!taken[f] && err <= best) {
                best = err;
                match[e] = static_cast<int>(f);
            }
        }
        if (match[e] >= 0)
            taken[match[e]] = true;
    }
    return match;
}

double edgeAngleMod90(cv::Point2f a, cv::Point2f b)
{
    double d = std::atan2(b.y - a.y, b.x - a.x) * 180.0 / CV_PI;
    // fmod keeps the sign, so -30 is lifted to 60, while 120 becomes 30. Swapping a and b gives
    // the same direction.
    d = std::fmod(d, 90.0);
    return d < 0 ? d + 90.0 : d;
}

double angleDiffMod90(double a, double b)
{
    double d = std::fmod(std::fabs(a - b), 90.0);
    // The shorter way round counts: 89 and 1 differ by 88 one way and 2 the other, so the result
    // is 2, and at most 45.
    return std::min(d, 90.0 - d);
}

}  // namespace zvtest
