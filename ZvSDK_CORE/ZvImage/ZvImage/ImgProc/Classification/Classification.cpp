// Whole-picture analysis (page search, book-spread test, deskew, cut of the
// page) and the content classification of one page.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Classification/PictureClassification.h"
#include "Classification/RegionGrowing.h"
#include "Feature/DetectRectByContours_new.h"
#include "Threshold/DetectionWhitePage.h"
#include "cv3compat.h"

using Contour = std::vector<cv::Point>;

// Combines the card test and the colour class into a code, and returns whether the page is
// accepted. The code is written before the clarity test, so a false result can still come with a
// meaningful code. Only an empty picture leaves it untouched.
bool CPictureClassification::Classification_text(cv::Mat picture, int& code)
{
    if (picture.empty()) return false;
    // The analyses below read the picture and write only into their own
    // buffers, so they share it without copies.
    const int64_t start = cv::getTickCount();
    const int card = IDcard_detect(picture);
    zv::classif::debugTime(start);
    const int colourClass = Color_classification(picture);
    zv::classif::debugTime(start);

    if (card != 0) {
        code = colourClass == 0 ? 5 : 7;
    } else if (colourClass == 0) {
        code = 5;
    } else if (colourClass == 1) {
        code = 6;
    } else if (colourClass == 2) {
        code = 4;
    } else {
        // The text test runs only for colour classes 3 and 4 without a card. Class 3 with text
        // gets code 7 and goes on to the clarity test, class 4 with text returns true at once, and
        // no text gives 8, which is refused.
        const bool text = text_classification(picture);
        code = text ? 7 : 8;
        // A card-shaped colour picture with text lines needs no clarity test.
        if (text && colourClass != 3) return true;
        zv::classif::debugTime(start);
    }
    if (code == 8) return false;
    const bool clear = Definition_Calculation(picture);
    zv::classif::debugTime(start);
    return clear;
}

namespace {

// Slope of the segment a-b in degrees, atan(dy / dx) x 180 / 3.14.
float slopeDegrees(const cv::Point2f& a, const cv::Point2f& b)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    // A vertical segment has no finite slope, so the sign of dy picks plus or minus a right angle
    // instead of dividing by zero.
    const float t = dx != 0.0f ? std::atan(dy / dx) : std::copysign(1.5707964f, dy);
    return t * 180.0f / 3.14f;
}

// |a - b| / min(a, b); infinite for a zero minimum.
double arcRatio(int a, int b)
{
    const int m = std::min(a, b);
    // Infinity makes an empty arc fail both kinds of test in spreadTest, the upper limits of 0.15
    // and the agreement below 0.1. Otherwise arcs of 100 and 120 points give 20 / 100 = 0.2.
    return m == 0 ? std::numeric_limits<double>::infinity() : std::abs(a - b) / static_cast<double>(m);
}

// Index of the contour point nearest to p (the later one on ties).
int nearestIndex(const Contour& c, cv::Point p)
{
    int idx = 0;
    double best = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < c.size(); ++i) {
        const double d = cv::norm(c[i] - p);
        if (d <= best) {
            best = d;
            idx = static_cast<int>(i);
        }
    }
    return idx;
}

// Visits the contour points from index `from` up to (not including) `to`,
// wrapping past the end when from >= to.
template <class F>
void walk(const Contour& c, int from, int to, F&& visit)
{
    const int n = static_cast<int>(c.size());
    int i = from;
    // The body runs before the test, so from == to visits the whole contour once. The index `to`
    // must lie in 0 .. n - 1, or the loop never ends.
    do {
        visit(c[i]);
        i = (i + 1) % n;
    } while (i != to);
}

struct SpreadResult {
    bool spread = false;
    float tilt = 0;  // remaining skew of the top edge
};

// Two-page spread test on the chosen box and its contour; a spread sets
// splitX (pixels of the picture as given) to the dividing column.
SpreadResult spreadTest(const cv::RotatedRect& box, const cv::Point2f c[4], const Contour& contour, int maskHeight,
                        float scale, int& splitX)
{
    SpreadResult r;
    const int boxArea = static_cast<int>(box.size.width * box.size.height);
    const int area = static_cast<int>(cv::contourArea(contour));
    // A box without area counts as completely filled, which the 0.98 limit below rejects as a
    // spread.
    const double fill = boxArea > 0 ? static_cast<double>(area) / boxArea : 1.0;
    const float topDx = c[1].x - c[0].x, botDx = c[2].x - c[3].x;
    // Eight points run round the box: the top edge at 10, 40, 60 and 90 percent, then the bottom
    // edge back at 90, 60, 40 and 10. Each takes the y of its nearer corner, so the snap to the
    // contour starts close to the edge even when the box is slightly tilted.
    const cv::Point refs[8] = {
        {cvRound(c[0].x + topDx * 0.1f), cvRound(c[0].y)}, {cvRound(c[0].x + topDx * 0.4f), cvRound(c[0].y)},
        {cvRound(c[0].x + topDx * 0.6f), cvRound(c[1].y)}, {cvRound(c[0].x + topDx * 0.9f), cvRound(c[1].y)},
        {cvRound(c[3].x + botDx * 0.9f), cvRound(c[2].y)}, {cvRound(c[3].x + botDx * 0.6f), cvRound(c[2].y)},
        {cvRound(c[3].x + botDx * 0.4f), cvRound(c[3].y)}, {cvRound(c[3].x + botDx * 0.1f), cvRound(c[3].y)},
    };
    const int n = static_cast<int>(contour.size());
    int idx[8], arc[8];
    for (int k = 0; k < 8; ++k) idx[k] = nearestIndex(contour, refs[k]);
    // Contour steps from reference k + 1 back to reference k, wrapped into 0 .. n - 1. With n =
    // 1000, idx[k] = 50 and idx[k + 1] = 900 the difference -850 becomes 150. Arcs 0, 1 and 2
    // cover the left, middle and right of the top edge, and 6, 5 and 4 the same parts of the
    // bottom edge.
    for (int k = 0; k < 8; ++k) arc[k] = ((idx[k] - idx[(k + 1) % 8]) % n + n) % n;

    int topMin = maskHeight, topMax = 0, xTop = 0;
    // The walk follows rising contour indices, the direction in which arc was measured, hence from
    // the 60 percent point to the 40 percent one. It finds the deepest dip of the top edge in the
    // middle; the next walk finds the highest rise of the bottom edge.
    walk(contour, idx[2], idx[1], [&](const cv::Point& p) {
        topMin = std::min(topMin, p.y);
        if (p.y > topMax) {
            topMax = p.y;
            xTop = p.x;
        }
    });
    int botMin = maskHeight, botMax = 0, xBottom = 0;
    walk(contour, idx[6], idx[5], [&](const cv::Point& p) {
        if (p.y < botMin) {
            botMin = p.y;
            xBottom = p.x;
        }
        botMax = std::max(botMax, p.y);
    });

    // A spread needs a notch of at least 9 rows in the middle of both edges, a box that is not
    // completely filled, and top and bottom arcs that agree within 15 percent on the left and on
    // the right.
    if (topMax - topMin < 9 || botMax - botMin < 9 || fill >= 0.98 || arcRatio(arc[0], arc[6]) > 0.15 ||
        arcRatio(arc[2], arc[4]) > 0.15)
        return r;
    r.spread = true;
    r.tilt = slopeDegrees(c[0], c[1]);
    // When the middle arcs agree, the column halfway between the two notches is used: xTop 300 and
    // xBottom 305 give 302, or 604 in the picture at scale 0.5. Otherwise the middle of the top
    // box edge stands in.
    if (arcRatio(arc[1], arc[5]) < 0.1)
        splitX = static_cast<int>(((xTop + xBottom) / 2) / scale);
    else
        splitX = static_cast<int>(static_cast<int>((c[0].x + c[1].x) / 2.0) / scale);
    return r;
}

// Closest pair of points between two contours.
void closestPair(const Contour& a, const Contour& b, double start, cv::Point& pa, cv::Point& pb)
{
    // Only pairs closer than `start` count; if there are none, the first points of both contours
    // are the answer. Both contours must hold at least one point.
    double best = start;
    pa = a.front();
    pb = b.front();
    for (const cv::Point& p : a)
        for (const cv::Point& q : b) {
            const double d = cv::norm(p - q);
            if (d < best) {
                best = d;
                pa = p;
                pb = q;
            }
        }
}

// Rotates `m` in its own pixels by `angle` degrees about its integer centre
// (bilinear, black fill).
void rotateAboutCentre(cv::Mat& m, float angle)
{
    const cv::Mat r = cv::getRotationMatrix2D(cv::Point2f(static_cast<float>(m.cols / 2), static_cast<float>(m.rows / 2)),
                                              angle, 1.0);
    cv::Mat out;
    cv::warpAffine(m, out, r, m.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    // The result has the size and type of m, so copyTo writes into m's existing buffer and every
    // header sharing it sees the rotated pixels. Assigning `m = out` would only rebind this header
    // and leave the caller's picture unrotated.
    out.copyTo(m);
}

}  // namespace

// Finds the page in a reduced copy, then either reports a spread or cuts the page from the
// full-size picture and hands it to Classification_text. A spread returns false with code 1, so
// callers must look at the code as well as the result. The early refusals leave code unchanged.
// touchesBorder is only ever set to true here and is read again before the white-page test, so it
// must be false on entry.
bool CPictureClassification::Classification(cv::Mat picture, int& code, int& splitX, float& angle, bool& touchesBorder)
{
    splitX = 0;
    angle = 0.0f;
    if (picture.empty() || picture.depth() != CV_8U) return false;
    const int chans = picture.channels();
    if (chans != 1 && chans != 3 && chans != 4) return false;
    const int64_t start = cv::getTickCount();

    cv::Mat work;
    float scale = 1.0f;
    const int shorter = std::min(picture.cols, picture.rows);
    if (shorter > 600) {
        scale = 600.0f / static_cast<float>(shorter);
        // Bilinear sampling reads just four neighbours, so a strong reduction in one step would
        // skip source pixels. Halving first avoids that: a shorter side of 3000 goes to 1500, 750
        // and then 600.
        if (scale < 0.25f) {
            cv::resize(picture, work, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
            cv::resize(work, work, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
            cv::resize(work, work, cv::Size(), scale / 0.25, scale / 0.25, cv::INTER_LINEAR);
        } else if (scale < 0.5f) {
            cv::resize(picture, work, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
            cv::resize(work, work, cv::Size(), scale / 0.5, scale / 0.5, cv::INTER_LINEAR);
        } else {
            cv::resize(picture, work, cv::Size(), scale, scale, cv::INTER_LINEAR);
        }
    } else {
        // A real copy is needed because work and picture may both be rotated below; with shared
        // pixels the same image would be turned twice.
        work = picture.clone();
    }
    // The page binarisation wants three channels.
    if (chans == 1) cv::cvtColor(work, work, cv::COLOR_GRAY2BGR);
    if (chans == 4) cv::cvtColor(work, work, cv::COLOR_BGRA2BGR);

    cv::Mat mask = CDetectRectByContours_new::im2bw(work);
    mask = mybwlabel(mask, 200, true);
    zv::classif::debugTime(start);
    if (!(cv::mean(mask)[0] > 1.0)) return false;

    const int mw = mask.cols, mh = mask.rows;
    bool joining = true;
    // Two passes at most: the first may be spent on joining pieces or on straightening, and the
    // second then works on the changed mask.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<Contour> contours;
        cv::findContours(mask.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        if (contours.empty()) break;

        std::vector<cv::RotatedRect> boxes;
        std::vector<Contour> kept;
        int largest = 1000;
        for (const Contour& c : contours) {
            const cv::RotatedRect box = zv::minAreaRect(c);
            const int boxArea = static_cast<int>(box.size.width * box.size.height);
            if (boxArea <= 1000) continue;
            const double fill = static_cast<int>(cv::contourArea(c)) / static_cast<double>(boxArea);
            if (!(fill > 0.5 || (fill > 0.1 && boxArea > 40000))) continue;
            if (!(box.size.width > 100 || box.size.height > 100)) continue;
            // A box larger than all before it goes to the front, so boxes[0] has the largest
            // truncated area. kept is changed in step, so the same index gives a box and its
            // contour.
            if (boxArea > largest) {
                boxes.insert(boxes.begin(), box);
                kept.insert(kept.begin(), c);
                largest = boxArea;
            } else {
                boxes.push_back(box);
                kept.push_back(c);
            }
        }

        if (joining && boxes.size() >= 2) {
            std::vector<cv::Mat> polys;
            for (const cv::RotatedRect& b : boxes) {
                cv::Point2f p[4];
                b.points(p);
                std::vector<cv::Point> q;
                for (const auto& pt : p) q.emplace_back(cvRound(pt.x), cvRound(pt.y));
                cv::Mat m = cv::Mat::zeros(mask.size(), CV_8UC1);
                cv::fillConvexPoly(m, q, cv::Scalar(255));
                cv::polylines(m, std::vector<std::vector<cv::Point>>{q}, true, cv::Scalar(255), 4);
                polys.push_back(m);
            }
            bool joined = false;
            for (size_t i = 0; i < polys.size(); ++i)
                for (size_t j = i + 1; j < polys.size(); ++j) {
                    const double mi = cv::mean(polys[i])[0], mj = cv::mean(polys[j])[0];
                    // Two boxes overlap when their union has a smaller mean than the sum of their
                    // means: 50 and 40 give 90 when apart and less when they share pixels. The
                    // thick outline drawn above makes boxes that nearly touch count too.
                    const double mij = cv::mean(polys[i] | polys[j])[0];
                    if (!(mij < mi + mj - 0.001)) continue;
                    cv::Point a, b;
                    closestPair(kept[i], kept[j], std::max(mw, mh), a, b);
                    // The bridge is drawn into the mask itself, so the next pass traces both
                    // pieces as one contour.
                    cv::line(mask, a, b, cv::Scalar(255), 3, cv::LINE_8);
                    joined = true;
                }
            joining = false;
            if (joined) continue;
        }

        if (boxes.empty()) break;
        if (boxes[0].size.width < 70 || boxes[0].size.height < 70) continue;

        size_t chosen = 0;
        int bound = static_cast<int>(boxes[0].size.area());
        for (size_t k = 1; k < boxes.size(); ++k)
            if (boxes[k].size.area() > bound) {
                chosen = k;
                bound = static_cast<int>(boxes[k].size.area());
            }
        const cv::RotatedRect& box = boxes[chosen];
        cv::Point2f c[4];
        // Everything below relies on the corner order top left, top right, bottom right, bottom
        // left, which is also the order of dst.
        zv::classif::cornersFromOrigin(box, c);

        int onBorder = 0;
        for (const cv::Point& p : kept[0])
            if (p.x < 2 || p.x > mw - 3 || p.y < 2 || p.y > mh - 3) ++onBorder;
        bool cut = false;
        // Six or more contour points in the two outermost rows or columns mean the page runs out
        // of the picture. Such a page skips straightening and the spread test and is cut as it
        // stands.
        if (onBorder >= 6) {
            for (const cv::Point2f& p : c)
                if (p.x < 3 || p.x > mw - 4 || p.y < 3 || p.y > mh - 4) touchesBorder = true;
            cut = true;
        } else {
            const int w01 = static_cast<int>(cv::norm(c[0] - c[1]));
            const int w03 = static_cast<int>(cv::norm(c[0] - c[3]));
            const float a = std::fabs(box.angle);
            // Not yet fit for the spread test: taller than wide, or tilted by 5 degrees or more
            // from both axes. A wide box at 12 degrees lands here and, being under 30, is
            // straightened so that the second pass can test it level.
            const bool single = w01 < w03 || (a >= 5 && std::fabs(a - 90) >= 5) || c[3].y - c[0].y >= c[1].x - c[0].x;
            if (single) {
                if (pass == 0 && (a < 30 || std::fabs(a - 90) < 30) && w03 < w01) {
                    splitX = static_cast<int>((c[0].x + c[1].x + c[2].x + c[3].x) / (4 * scale));
                    angle = slopeDegrees(c[0], c[1]);
                    // With y pointing down, a positive slope falls to the right, and a positive
                    // OpenCV angle turns counter-clockwise, so the same value levels the edge. The
                    // size stays the same, which keeps mw, mh and scale valid.
                    rotateAboutCentre(work, angle);
                    // The full-size picture is straightened in the caller's
                    // pixels; nothing else writes to them.
                    rotateAboutCentre(picture, angle);
                    mask = CDetectRectByContours_new::im2bw(work);
                    continue;
                }
                cut = true;
            } else {
                const SpreadResult s = spreadTest(box, c, kept[chosen], mh, scale, splitX);
                if (s.spread) {
                    zv::classif::debugTime(start);
                    // Adds the skew left after a first-pass straightening, so 8 degrees and then
                    // 0.4 are reported as 8.4.
                    angle += s.tilt;
                    code = 1;
                    zv::classif::debugTime(start);
                    return false;
                }
                cut = true;
            }
        }
        if (!cut) continue;

        zv::classif::debugTime(start);
        cv::Point2f src[4];
        for (int i = 0; i < 4; ++i) src[i] = c[i] / scale;
        const int W = static_cast<int>(cv::norm(c[0] - c[1]) / scale);
        const int H = static_cast<int>(cv::norm(c[2] - c[1]) / scale);
        // A side of one pixel would collapse dst to a line, and no perspective transform could be
        // solved from it.
        if (W < 2 || H < 2) break;
        const cv::Point2f dst[4] = {{0, 0}, {static_cast<float>(W - 1), 0},
                                    {static_cast<float>(W - 1), static_cast<float>(H - 1)},
                                    {0, static_cast<float>(H - 1)}};
        cv::Mat page(H, W, picture.type());
        cv::warpPerspective(picture, page, cv::getPerspectiveTransform(src, dst), page.size(), cv::INTER_CUBIC,
                            cv::BORDER_CONSTANT, cv::Scalar::all(0));
        zv::classif::debugTime(start);
        if (touchesBorder) {
            // A page along the border that reaches neither far edge may be
            // an empty desk corner.
            bool reachesFar = false;
            for (const cv::Point2f& p : c)
                if ((p.x >= 10 && p.x >= mw - 10) || (p.y >= 10 && p.y >= mh - 10)) reachesFar = true;
            if (!reachesFar && CDetectionWhitePage::isWhitePage_new(page, 60)) return false;
        }
        zv::classif::debugTime(start);
        const bool result = Classification_text(page, code);
        zv::classif::debugTime(start);
        return result;
    }
    code = 0;
    return false;
}
