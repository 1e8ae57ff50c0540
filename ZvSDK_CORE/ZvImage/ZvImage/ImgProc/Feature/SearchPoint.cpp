// Tightens a quadrilateral onto a mask, one corner and one pixel at a time.
#include "DetectRectByContours_new.h"

#include <algorithm>
#include <cmath>

namespace {

// Moves the corners of a quadrilateral towards their neighbours, in place, while the mask stays
// mostly covered. Search_Point takes the corners in the given order, first towards the previous
// corner and then towards the next, so later corners work with those already moved. Tightener
// makes each trial step on the shared quad, measures what is left uncovered, and takes the step
// back once that exceeds the tolerance.
constexpr int kSteps = 20;

// Holds references only, so the mask and the quad must outlive it.
class Tightener {
public:
    Tightener(const cv::Mat& mask, std::vector<cv::Point>& quad) : mask_(mask), quad_(quad) {}

    // White pixels of the mask left outside the filled quadrilateral.
    float uncovered() const
    {
        cv::Mat copy = mask_.clone();
        const std::vector<std::vector<cv::Point>> poly(1, quad_);
        cv::drawContours(copy, poly, -1, cv::Scalar(0), cv::FILLED, cv::LINE_8);
        // For a mask of 0 and 255 this is a pixel count: 50 white pixels in 100 x 100 give a mean
        // of 1.275, and 10000 * 1.275 / 255 = 50.
        return static_cast<float>(static_cast<double>(copy.rows) * copy.cols * cv::mean(copy)[0] / 255.0);
    }

    // Up to 20 steps of one coordinate (x when alongX) of corner i.
    void axisMove(int i, bool alongX, int step, int tolerance)
    {
        // Only the tolerance and the step limit end this move; the neighbour's position is not
        // checked.
        for (int n = 0; n < kSteps; ++n) {
            coord(i, alongX) += step;
            if (uncovered() > static_cast<float>(tolerance)) {
                coord(i, alongX) -= step;
                return;
            }
        }
    }

    // Along the line through P and T towards T, never past T's coordinate.
    void lineMove(int i, cv::Point P, cv::Point T, int tolerance)
    {
        // Search_Point calls this only when P and T differ in both x and y, so m is finite and not
        // zero and can be divided by below.
        const float m = static_cast<float>(static_cast<double>(P.y - T.y) / (P.x - T.x));
        const float c = static_cast<float>(P.y) - static_cast<float>(P.x) * m;
        // Steps follow the longer axis, and the line gives the other coordinate. From (0, 0)
        // towards (100, 50), three steps reach x = 3 and y = 1.5, stored as 1.
        const bool flat = std::abs(P.y - T.y) < std::abs(P.x - T.x);
        cv::Point& q = quad_[i];
        const int bound = flat ? T.x : T.y;
        const int step = (flat ? T.x < P.x : T.y < P.y) ? -1 : 1;
        auto place = [&](int v) {
            if (flat) {
                q.x = v;
                q.y = static_cast<int>(static_cast<float>(v) * m + c);
            } else {
                q.y = v;
                q.x = static_cast<int>((static_cast<float>(v) - c) / m);
            }
        };
        for (int n = 0; n < kSteps; ++n) {
            const int v = flat ? q.x : q.y;
            if ((step < 0 && v <= bound) || (step > 0 && v >= bound))
                return;
            place(v + step);
            if (uncovered() > static_cast<float>(tolerance)) {
                place(v);
                return;
            }
        }
    }

private:
    int& coord(int i, bool x) { return x ? quad_[i].x : quad_[i].y; }

    const cv::Mat& mask_;
    std::vector<cv::Point>& quad_;
};

// Toward zero; a tolerance beyond the int range (or not a number) is held
// at the range's end (or 0).
int truncated(double v)
{
    if (!(v == v))
        return 0;
    return static_cast<int>(std::max(-2147483647.0, std::min(v, 2147483647.0)));
}

double dist(cv::Point a, cv::Point b)
{
    return cv::norm(a - b);
}

}  // namespace

void CDetectRectByContours_new::Search_Point(cv::Mat mask, std::vector<cv::Point>& quad, std::vector<int> order,
                                             float ratio)
{
    if (mask.empty() || mask.type() != CV_8UC1 || quad.size() < 4 || order.size() < 4)
        return;
    // The whole order is checked before the first move, so a bad index leaves the quad unchanged.
    for (int k = 0; k < 4; ++k) {
        if (order[k] < 0 || order[k] > 3)
            return;
    }
    Tightener t(mask, quad);
    for (int k = 0; k < 4; ++k) {
        const int i = order[k];
        const cv::Point P = quad[i];
        // Adding 3 instead of subtracting 1 keeps the index from going negative: corner 0 has
        // neighbours 3 and 1.
        const cv::Point A = quad[(i + 3) % 4];
        const cv::Point B = quad[(i + 1) % 4];
        if (P.x == A.x || P.y == A.y) {
            // With P (10, 10), A (10, 210) and B (110, 10), y first grows with tolerance 30, then
            // x grows with tolerance 60.
            const bool vertical = P.x == A.x;
            if (vertical)
                t.axisMove(i, false, A.y < P.y ? -1 : 1, truncated(0.3 * std::abs(P.x - B.x)));
            else
                t.axisMove(i, true, A.x < P.x ? -1 : 1, truncated(0.3 * std::abs(P.x - B.x)));
            const int across = truncated(0.3 * std::abs(P.y - A.y));
            if (vertical)
                t.axisMove(i, true, B.x < P.x ? -1 : 1, across);
            else
                t.axisMove(i, false, B.y < P.y ? -1 : 1, across);
            continue;
        }
        // A step towards A uncovers a strip about as long as the side to B, so that side's length
        // sets the tolerance.
        t.lineMove(i, P, A, truncated(dist(P, B) * ratio));
        // Read again because lineMove has changed the corner. The new position may now line up
        // with B, where a slope would be zero or undefined, so those cases use axisMove.
        const cv::Point Q = quad[i];
        if (Q.y == B.y)
            t.axisMove(i, true, B.x < Q.x ? -1 : 1, truncated(0.3 * dist(Q, A)));
        else if (Q.x == B.x)
            t.axisMove(i, false, B.y < Q.y ? -1 : 1, truncated(0.3 * dist(Q, A)));
        else
            t.lineMove(i, Q, B, truncated(dist(Q, B) * ratio));
    }
}
