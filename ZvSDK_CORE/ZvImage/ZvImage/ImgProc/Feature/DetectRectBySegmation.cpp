// Sheets on a scanner bed: background flood fill or colour edges, boxes of
// the regions, each refined to the bright paper inside it.
#include "Feature/DetectRectBySegmation.h"

#include "Geometry/Rotate.h"
#include "Threshold/AdaptiveThreshold.h"
#include "cv3compat.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Width of the border put round a picture or mask. On a mask it is black, so a region that touches
// the edge still gets a closed outline; boxQuad is then given -kPad to return to the coordinates
// of the unpadded mask.
constexpr int kPad = 8;

// Only three-channel input is converted; other input is copied as it is. Later steps read the
// result as one byte per pixel, so pass one or three channels.
cv::Mat toGrey(const cv::Mat& m)
{
    cv::Mat g;
    if (m.channels() == 3)
        cv::cvtColor(m, g, cv::COLOR_BGR2GRAY);
    else
        g = m.clone();
    return g;
}

// Working size of a picture scaled by s (OpenCV's own rounding of fx, fy).
cv::Size scaledSize(const cv::Mat& m, double s)
{
    return cv::Size(cvRound(m.cols * s), cvRound(m.rows * s));
}

// A bed is not a thin strip: a picture far wider than high would grow
// without bound on its way to 830 rows.
constexpr int kMaxAspect = 16;

// The first algorithm's copy of a BGR picture, 830 rows high; false when
// there is none to make.
bool workingCopy830(const cv::Mat& src, cv::Mat& small, float& scale)
{
    if (src.empty() || src.channels() != 3 || src.depth() != CV_8U)
        return false;
    // The factor enlarges as well as reduces: 1660 rows give 0.5, 415 rows give 2. Callers divide
    // by it to get back to source pixels.
    scale = 830.0f / src.rows;
    const cv::Size work = scaledSize(src, scale);
    // A very narrow picture can round to no width at all: 1 x 2000 pixels scale by 0.415 to a
    // width of 0, which cv::resize would refuse.
    if (work.width <= 0 || work.height <= 0 || src.cols > kMaxAspect * src.rows)
        return false;
    cv::resize(src, small, work, 0, 0, cv::INTER_LINEAR);
    return true;
}

// Keeps the order of RotatedRect::points, in which neighbouring entries share a side.
// FindWhiteRectInBW2 is later fed by index and relies on this ring order.
CDetectRectBySegmation::Quad boxQuad(const cv::RotatedRect& box, int dx, int dy)
{
    cv::Point2f p[4];
    box.points(p);
    CDetectRectBySegmation::Quad q;
    for (const cv::Point2f& c : p)
        q.emplace_back(static_cast<int>(c.x + dx), static_cast<int>(c.y + dy));
    return q;
}

// Cross lines with at least this share of bright points touch the paper.
bool brightLine(const std::vector<cv::Point>& line, const cv::Mat& gray, int threshold, bool dark)
{
    int n = 0, bright = 0;
    for (const cv::Point& p : line) {
        // Points outside the picture do not count at all, so the share refers to the visible part
        // of the line; refined boxes may reach past the edge.
        if (p.x < 0 || p.y < 0 || p.x >= gray.cols || p.y >= gray.rows)
            continue;
        ++n;
        if (gray.at<uchar>(p) > threshold)
            ++bright;
    }
    if (n == 0)
        return false;
    // With 400 visible points a line needs 20 bright ones, or only 2 when dark is set.
    return static_cast<double>(bright) / n >= (dark ? 0.005 : 0.05);
}

// Walks the two lists pairwise; the pair at the first bright cross line.
bool walk(const std::vector<cv::Point>& A, const std::vector<cv::Point>& B, const SLoopData& loop, const cv::Mat& gray,
          int threshold, bool dark, cv::Point& a, cv::Point& b)
{
    std::vector<cv::Point> cross;
    // Both indices move together and the loop ends with the shorter list, so the tail of a longer
    // one is not visited. The tests are for inequality, so each step must land exactly on its end
    // value.
    for (int i = loop.nOuterStart, j = loop.nInnerStart; i != loop.nOuterEnd && j != loop.nInnerEnd;
         i += loop.nOuterStep, j += loop.nInnerStep) {
        // find_all_point appends, so points of the previous cross line must go first.
        cross.clear();
        CDetectRectBySegmation::find_all_point(A[i], B[j], cross);
        if (brightLine(cross, gray, threshold, dark)) {
            a = A[i];
            b = B[j];
            return true;
        }
    }
    // a and b are left untouched here; the caller presets them with the original corners as the
    // fallback.
    return false;
}

std::vector<cv::Point2f> corners(const cv::RotatedRect& r)
{
    std::vector<cv::Point2f> p(4);
    r.points(p.data());
    return p;
}

cv::Point2f truncated(cv::Point2f p)
{
    return cv::Point2f(static_cast<float>(static_cast<int>(p.x)), static_cast<float>(static_cast<int>(p.y)));
}

int segmentLength(cv::Point2f a, cv::Point2f b)
{
    return static_cast<int>(std::hypot(a.x - b.x, a.y - b.y));
}

// One box from a touching pair: b grown over a. False when their angles
// differ by 10 degrees or more.
bool mergePair(cv::RotatedRect a, cv::RotatedRect b, cv::RotatedRect& merged)
{
    // Both boxes are brought to a tilt between -45 and 45 first, otherwise the same sheet
    // described as 88 or as -2 degrees would look like two directions. The parameters are copies,
    // so the caller's boxes stay as they are.
    CDetectRectBySegmation::adjustRectangle(a);
    CDetectRectBySegmation::adjustRectangle(b);
    merged = b;
    // Magnitudes are cut to whole degrees before comparing: 12.9 and 3.1 give 12 - 3 = 9 and still
    // pass.
    if (std::abs(static_cast<int>(std::fabs(a.angle)) - static_cast<int>(std::fabs(b.angle))) >= 10)
        return false;
    // b is enlarged by a tenth so that a side of a which only comes close to b is also found as
    // the touching side.
    const cv::RotatedRect e(b.center, cv::Size2f(b.size.width * 1.1f, b.size.height * 1.1f), b.angle);
    const std::vector<cv::Point2f> ec = corners(e), ac = corners(a);
    // Side s joins corners s - 1 and s (side 4: 3 and 0): the line opposite
    // it and the side next to it.
    static const int lineCorners[4][2] = {{2, 3}, {0, 3}, {0, 1}, {1, 2}};
    static const int nextCorners[4][2] = {{1, 2}, {0, 1}, {1, 2}, {2, 3}};
    int side = -1;
    for (int s = 0; s < 4 && side < 0; ++s) {
        const cv::Point2f p = ac[s], q = ac[(s + 1) % 4];
        if (CDetectRectBySegmation::isPointInRect(ec.data(), p, e.angle) &&
            CDetectRectBySegmation::isPointInRect(ec.data(), q, e.angle))
            side = s;
    }
    // No side of a lies wholly within the enlarged b: the result is b unchanged, yet still a
    // success, so the caller replaces both boxes by b.
    if (side < 0)
        return true;
    const cv::Point2f l0 = ac[lineCorners[side][0]], l1 = ac[lineCorners[side][1]];
    const cv::Point2f n0 = ac[nextCorners[side][0]], n1 = ac[nextCorners[side][1]];
    // Distance from b's centre to the far side of a, the line the grown box has to reach.
    const int d = CDetectRectBySegmation::calculatePoint2Line(b.center, l0, l1);
    const int L = segmentLength(l0, l1);
    const float ex = std::fabs(n1.x - n0.x), ey = std::fabs(n1.y - n0.y);
    float dx, dy;
    // If the far side is about as long as a's width, the adjoining side has a's height, and the
    // reverse. Dividing ex and ey by that length gives the direction in which b must grow.
    if (std::fabs(L - a.size.width) < std::fabs(L - a.size.height)) {
        // Half of what is missing between b's edge and the far line. With b 100 high and d = 150
        // the shift is (150 - 50) / 2 = 50; the height then grows by 100, so b's opposite edge
        // stays in place.
        dx = ex / a.size.height * (d - b.size.height / 2) / 2;
        dy = ey / a.size.height * (d - b.size.height / 2) / 2;
    } else {
        dx = ex / a.size.width * (d - b.size.width / 2) / 2;
        dy = ey / a.size.width * (d - b.size.width / 2) / 2;
    }
    const cv::Point2f back(b.center.x - dx, b.center.y - dy);
    // ex and ey are absolute values, so the sense of the shift is unknown. The centre is tried one
    // way and kept if that brings it nearer to the far line, otherwise it goes the other way.
    if (CDetectRectBySegmation::calculatePoint2Line(back, l0, l1) < d)
        merged.center = back;
    else
        merged.center = cv::Point2f(b.center.x + dx, b.center.y + dy);
    merged.size.width += 2 * dx;
    merged.size.height += 2 * dy;
    return true;
}

// Rotation of a picture onto a canvas that holds all of it, as an affine map.
cv::Mat uprightMap(float angle, int w, int h, int& outW, int& outH)
{
    // A positive angle turns the picture anticlockwise, while RotatedRect counts clockwise on
    // screen. Passing a box's own angle therefore sets that box upright.
    cv::Mat M = cv::getRotationMatrix2D(cv::Point2f(w / 2.0f, h / 2.0f), angle, 1.0);
    const double c = std::fabs(M.at<double>(0, 0)), s = std::fabs(M.at<double>(0, 1));
    // The small subtraction absorbs rounding noise in the sine and cosine. At 90 degrees a 100 x
    // 50 picture must give 50 x 100, not one column or row more.
    outW = static_cast<int>(std::ceil(h * s + w * c - 1e-6));
    outH = static_cast<int>(std::ceil(h * c + w * s - 1e-6));
    // Moves the picture's centre to the centre of the new canvas; without this the turned corners
    // would fall outside it.
    M.at<double>(0, 2) += (outW - w) / 2.0;
    M.at<double>(1, 2) += (outH - h) / 2.0;
    return M;
}

std::vector<cv::Point2f> mapPoints(const std::vector<cv::Point2f>& pts, const cv::Mat& M)
{
    std::vector<cv::Point2f> out;
    // cv::transform does not accept an empty input, hence the test.
    if (!pts.empty())
        cv::transform(pts, out, M);
    return out;
}

}  // namespace

SLoop4FloodFill::SLoop4FloodFill(int outerStart, int outerEnd, int outerStep, int innerStart, int innerEnd,
                                 int innerStep)
    : nOuterStart(outerStart), nOuterEnd(outerEnd), nOuterStep(outerStep), nInnerStart(innerStart),
      nInnerEnd(innerEnd), nInnerStep(innerStep)
{
}

// The end values are excluded and must be met exactly by the steps, because walk compares for
// inequality. A backward run over n entries is therefore (n - 1, -1, -1).
SLoopData::SLoopData(int outerStart, int outerEnd, int outerStep, int innerStart, int innerEnd, int innerStep)
    : nOuterStart(outerStart), nOuterEnd(outerEnd), nOuterStep(outerStep), nInnerStart(innerStart),
      nInnerEnd(innerEnd), nInnerStep(innerStep)
{
}

// Runs the whole flood-fill path on the 830-row copy: BgSegmation gives the mask, DetectRect the
// rough quads, AdjustRect trims each to its bright paper. Results are in source pixels; an
// unsuitable picture gives an empty list.
std::vector<cv::RotatedRect> CDetectRectBySegmation::DoDetectRect(cv::Mat src)
{
    std::vector<cv::RotatedRect> out;
    float scale = 1;
    cv::Mat small;
    if (!workingCopy830(src, small, scale))
        return out;
    const cv::Mat mask = BgSegmation(small);
    for (const Quad& quad : DetectRect(mask)) {
        const Quad refined = AdjustRect(quad, small);
        if (refined.empty())
            continue;
        std::vector<cv::Point> pts;
        for (const cv::Point& p : refined)
            pts.emplace_back(static_cast<int>(p.x / scale), static_cast<int>(p.y / scale));
        // The trimmed corners need not form a rectangle any more, so a box is fitted round them
        // again.
        out.push_back(zv::minAreaRect(pts));
    }
    return out;
}

// Follows the same steps as DoDetectRect but draws the trimmed quads, before a box is fitted to
// them, on a copy of the source. A picture that cannot be scaled comes back without lines.
cv::Mat CDetectRectBySegmation::DetectRectPreview(cv::Mat src)
{
    if (src.empty())
        return cv::Mat();
    cv::Mat shown = src.clone();
    float scale = 1;
    cv::Mat small;
    if (!workingCopy830(src, small, scale))
        return shown;
    for (const Quad& quad : DetectRect(BgSegmation(small))) {
        const Quad q = AdjustRect(quad, small);
        for (size_t i = 0; i < q.size(); ++i) {
            const cv::Point a(static_cast<int>(q[i].x / scale), static_cast<int>(q[i].y / scale));
            const cv::Point& n = q[(i + 1) % q.size()];
            const cv::Point b(static_cast<int>(n.x / scale), static_cast<int>(n.y / scale));
            cv::line(shown, a, b, cv::Scalar(0, 0, 255), 1);
        }
    }
    return shown;
}

cv::Mat CDetectRectBySegmation::BgSegmation(cv::Mat img)
{
    if (img.empty())
        return cv::Mat();
    return BgSegmationByFloodFill(img, 2);
}

// Floods inwards from the picture's border only. Regions started from dark border pixels become 0;
// everything else stays 255, including bright regions that touch the border and areas no flood
// reached. Input other than 8-bit BGR gives an empty mask.
cv::Mat CDetectRectBySegmation::BgSegmationByFloodFill(cv::Mat img, int diff)
{
    if (img.empty() || img.type() != CV_8UC3)
        return cv::Mat();
    cv::Mat f;
    // Smooths texture and noise into flat patches while keeping strong edges. The very small flood
    // tolerance depends on this, as noise would otherwise stop the fill.
    cv::pyrMeanShiftFiltering(img, f, 3, 6, 2,
                              cv::TermCriteria(cv::TermCriteria::MAX_ITER + cv::TermCriteria::EPS, 5, 1.0));
    const int rows = f.rows, cols = f.cols;
    cv::Mat mask(f.size(), CV_8UC1, cv::Scalar(255));
    // Flood-fill mask: 1 where a bright seed's region was filled, 2 where a dark one's was.
    cv::Mat filled = cv::Mat::zeros(rows + 2, cols + 2, CV_8UC1);
    cv::RNG rng;  // a fresh copy of the default generator: the same colours every call
    // Top and bottom rows, left column, right column, bottom row. An inner step of cols visits a
    // single column, and the outer step is at least 1 so that a one-row picture does not loop for
    // ever. The last entry meets only pixels already filled.
    const SLoop4FloodFill loops[] = {{0, rows, std::max(1, rows - 1), 0, cols, 1},
                                     {0, rows, 1, 0, cols, cols},
                                     {0, rows, 1, cols - 1, cols, cols},
                                     {rows - 1, rows, 1, 0, cols, 1}};
    const cv::Scalar tolerance(diff, diff, diff, diff);
    for (const SLoop4FloodFill& l : loops) {
        for (int y = l.nOuterStart; y < l.nOuterEnd; y += l.nOuterStep) {
            for (int x = l.nInnerStart; x < l.nInnerEnd; x += l.nInnerStep) {
                // The fill mask is one pixel larger on each side, hence the + 1. Any non-zero
                // value there also blocks later floods, so the first region to claim a pixel keeps
                // it.
                if (filled.at<uchar>(y + 1, x + 1))
                    continue;
                const cv::Vec3b s = f.at<cv::Vec3b>(y, x);
                // Read before the fill, which repaints f in colours of 200 to 255. All three
                // channels must be below 71 for a seed to count as dark.
                const bool dark = s[0] < 71 && s[1] < 71 && s[2] < 71;
                const int c0 = rng.uniform(200, 256), c1 = rng.uniform(200, 256), c2 = rng.uniform(200, 256);
                // The low part asks for 8-connected filling, the next byte is the value written
                // into the fill mask. As no fixed range is set, pixels are compared with
                // neighbours in the region, so the fill can follow slow shading across the bed.
                const int flags = 8 | ((dark ? 2 : 1) << 8);
                cv::floodFill(f, filled, cv::Point(x, y), cv::Scalar(c0, c1, c2), nullptr, tolerance, tolerance,
                              flags);
            }
        }
    }
    mask.setTo(cv::Scalar(0), filled(cv::Rect(1, 1, cols, rows)) == 2);
    return mask;
}

// An empty mask, as BgSegmation returns for unsuitable input, ends here as an empty list.
std::vector<CDetectRectBySegmation::Quad> CDetectRectBySegmation::DetectRect(cv::Mat mask)
{
    if (mask.empty())
        return {};
    return DetectRectByContours(mask);
}

// Turns a mask into rough quads: outlines are filtered, filled and closed until their number
// settles, then boxed and filtered by area. The quads are in the coordinates of the mask passed
// in.
std::vector<CDetectRectBySegmation::Quad> CDetectRectBySegmation::DetectRectByContours(cv::Mat mask)
{
    std::vector<Quad> quads;
    if (mask.empty())
        return quads;
    cv::Mat bin;
    if (mask.channels() != 1)
        cv::cvtColor(mask, bin, cv::COLOR_BGR2GRAY);
    else
        bin = mask;
    cv::Mat padded;
    cv::copyMakeBorder(bin, padded, kPad, kPad, kPad, kPad, cv::BORDER_CONSTANT, cv::Scalar(0));
    const int cols = padded.cols, rows = padded.rows;
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(padded.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    // A twentieth of the width times a twentieth of the height: 1000 x 800 padded pixels give
    // 2000.
    const int minArea = static_cast<int>(cols * rows * 0.05 * 0.05);
    const int margin = kPad + 3;
    std::vector<std::vector<cv::Point>> kept;
    for (const auto& c : contours) {
        const cv::RotatedRect box = zv::minAreaRect(c);
        const float a = box.angle;
        // An outline is dropped only when it fails all three tests: its centre lies in the outer
        // margin, it is thinner than 4 pixels and it runs along the axes. This removes thin lines
        // beside the picture's edge but keeps slanted pieces there.
        const bool centred = box.center.x >= margin && box.center.x <= cols - margin && box.center.y >= margin &&
                             box.center.y <= rows - margin;
        const bool sized = box.size.width >= 4 && box.size.height >= 4;
        const bool turned = a > 3 && !(a > 87 && a < 93) && !(a > 177 && a < 183) && !(a > 267 && a < 273);
        if (centred || sized || turned)
            kept.push_back(c);
    }
    const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
    std::vector<cv::RotatedRect> boxes;
    // The first comparison is with the number of outlines that passed the filter. With none left,
    // the first round finds 0 again and stops.
    size_t count = kept.size();
    // Closing joins the pieces of one sheet; repeat until nothing more joins.
    for (int round = 0; round < 64; ++round) {
        cv::Mat canvas = cv::Mat::zeros(padded.size(), CV_8UC1);
        zv::fillOutlines(canvas, kept, cv::Scalar(255));
        // Three passes of a 5 x 5 element grow regions by 6 pixels each way, so gaps up to about
        // 12 pixels close. The growth stays within the 8-pixel border, and the matching erosion
        // restores the outer size.
        cv::dilate(canvas, canvas, element, cv::Point(-1, -1), 3);
        cv::erode(canvas, canvas, element, cv::Point(-1, -1), 3);
        std::vector<std::vector<cv::Point>> next;
        cv::findContours(canvas, next, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        boxes.clear();
        for (const auto& c : next)
            boxes.push_back(zv::minAreaRect(c));
        kept.swap(next);
        // An unchanged count is taken as settled. Five pieces that join into three need a second
        // round, which finds three again and ends the loop.
        if (boxes.size() == count)
            break;
        count = boxes.size();
    }
    for (const cv::RotatedRect& box : boxes)
        if (box.size.width * box.size.height >= minArea)
            quads.push_back(boxQuad(box, -kPad, -kPad));
    return quads;
}

CDetectRectBySegmation::Quad CDetectRectBySegmation::AdjustRect(Quad quad, cv::Mat img)
{
    if (img.empty() || quad.size() != 4)
        return {};
    return AdjustByFindPoint(quad, img);
}

// Picks a brightness threshold from the content of the quad, then trims in two passes, one for
// each pair of opposite sides.
CDetectRectBySegmation::Quad CDetectRectBySegmation::AdjustByFindPoint(Quad quad, cv::Mat img)
{
    if (img.empty() || quad.size() != 4)
        return {};
    CvPoint c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = cvPoint(quad[i].x, quad[i].y);
    const cv::Mat cut = Rotate::RotateCut(img, c);
    const cv::Mat cutGray = cut.empty() ? cv::Mat() : toGrey(cut);
    const cv::Mat imgGray = toGrey(img);
    const int t = CAdaptiveThreshold::OptimalThreshold(cutGray, 0, nullptr);
    // The limit is 84. A value of 80 is used itself, with the lower share asked of dark sheets; a
    // value of 150 is replaced by the fixed 70.
    const bool dark = t < static_cast<int>(1.2 * 70);
    const int threshold = dark ? t : 70;
    // Corners 3 and 2 are swapped in the call so that sides 0-1 and 3-2 run in the same direction.
    Quad r = FindWhiteRectInBW2(quad[0], quad[1], quad[3], quad[2], imgGray, threshold, dark);
    // The first pass returns the ring in the order 0, 3, 2, 1, so the same index pattern now walks
    // along sides 0-3 and 1-2 and trims the other two edges. It also restores the original corner
    // order.
    return FindWhiteRectInBW2(r[0], r[1], r[3], r[2], imgGray, threshold, dark);
}

// Lays cross lines between the sides a0-a1 and b0-b1 and moves in from both ends until a line is
// bright enough. An end where no bright line is found keeps its corners.
CDetectRectBySegmation::Quad CDetectRectBySegmation::FindWhiteRectInBW2(cv::Point a0, cv::Point a1, cv::Point b0,
                                                                         cv::Point b1, cv::Mat gray, int threshold,
                                                                         int dark)
{
    std::vector<cv::Point> A, B;
    find_all_point(a0, a1, A);
    find_all_point(b0, b1, B);
    const int na = static_cast<int>(A.size()), nb = static_cast<int>(B.size());
    cv::Point fa = a0, fb = b0, ba = a1, bb = b1;
    // The sides may have lists of different length. Starting the backward walk at each list's own
    // last entry pairs the far ends with each other.
    const SLoopData forward(0, na, 1, 0, nb, 1), backward(na - 1, -1, -1, nb - 1, -1, -1);
    walk(A, B, forward, gray, threshold, dark != 0, fa, fb);
    walk(A, B, backward, gray, threshold, dark != 0, ba, bb);
    // Ring order, so that neighbouring entries again share a side; AdjustByFindPoint depends on
    // exactly this order.
    return {fa, fb, bb, ba};
}

// Splits the segment at its midpoint and appends points in order from a towards b. Inner points
// can appear twice and b itself may be missing: (0,0) to (4,0) yields x = 0, 1, 1, 2, 2, 3, 3. The
// list length is thus not a pixel count, but it is at least 1.
void CDetectRectBySegmation::find_all_point(cv::Point a, cv::Point b, std::vector<cv::Point>& out)
{
    // Neighbouring or equal points end the recursion; only a is added, since the midpoints are
    // added by the level above.
    if (std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1) {
        out.push_back(a);
        return;
    }
    // Midpoint in 64 bits: far-apart corners do not overflow.
    const cv::Point m(static_cast<int>((static_cast<long long>(a.x) + b.x) / 2),
                      static_cast<int>((static_cast<long long>(a.y) + b.y) / 2));
    find_all_point(a, m, out);
    out.push_back(m);
    find_all_point(m, b, out);
}

// Estimates the bed's brightness from strips just inside the four edges: near-grey pixels go into
// ten bins and the fullest one gives the value. Input other than 8-bit BGR gives 40.
int CDetectRectBySegmation::calculateBackGroundValue(const cv::Mat& img)
{
    if (img.empty() || img.type() != CV_8UC3)
        return 40;
    const int rows = img.rows, cols = img.cols;
    int hist[10] = {};
    auto add = [&](int y, int x) {
        // In a small picture the strips can reach past the opposite edge; such positions are
        // skipped.
        if (y < 0 || x < 0 || y >= rows || x >= cols)
            return;
        const cv::Vec3b p = img.at<cv::Vec3b>(y, x);
        const int b = p[0], g = p[1], r = p[2];
        // Coloured pixels are ignored. For the rest blue stands for brightness: 70 / 25.6 falls
        // into bin 2.
        if (std::abs(b - g) < 10 && std::abs(g - r) < 10 && std::abs(b - r) < 10)
            ++hist[std::min(9, static_cast<int>(b / 25.6))];
    };
    for (int y : {5, 6, 7, 8, 9, rows - 11, rows - 10, rows - 9, rows - 8, rows - 7})
        for (int x = 0; x < cols; ++x)
            add(y, x);
    for (int x : {5, 6, 7, 8, 9, cols - 11, cols - 10, cols - 9, cols - 8, cols - 7})
        for (int y = 0; y < rows; ++y)
            add(y, x);
    int best = 0;
    // The last bin, blue of 231 and more, cannot win, so a near-white margin is not taken for the
    // bed. Ties go to the darker bin.
    for (int i = 1; i < 9; ++i)
        if (hist[i] > hist[best])
            best = i;
    // Bin 2 gives 2 * 25.6 + 15 = 66.2, so 66. If no pixel was counted, bin 0 gives 15.
    return static_cast<int>(best * 25.6 + 15);
}

// Finds sheets by colour edges instead of flood filling: the margin is painted in the bed's
// colour, the edges go through the same DetectRect and AdjustRect steps, and overlapping boxes are
// merged. Pictures under 50 pixels on a side give nothing.
std::vector<cv::RotatedRect> CDetectRectBySegmation::DoDetectRect2(cv::Mat src)
{
    std::vector<cv::RotatedRect> boxes;
    if (src.empty() || src.channels() != 3 || src.depth() != CV_8U || src.rows < 50 || src.cols < 50)
        return boxes;
    // Limits the work to about five million pixels and never enlarges: 5000 rows x 4000 columns
    // give k = 2, so 2500 rows and a scale of 0.5.
    const double k = std::sqrt(static_cast<double>(src.rows) * src.cols / 5000000.0);
    const int newRows = k <= 1 ? src.rows : static_cast<int>(src.rows / k);
    const float scale = static_cast<float>(newRows) / src.rows;
    const cv::Size work = scaledSize(src, scale);
    if (work.width <= 0 || work.height <= 0)
        return boxes;
    cv::Mat small;
    cv::resize(src, small, work, 0, 0, cv::INTER_CUBIC);

    const int bg = calculateBackGroundValue(small);
    const cv::Scalar bgColour(bg, bg, bg);
    cv::Mat padded;
    cv::copyMakeBorder(small, padded, kPad, kPad, kPad, kPad, cv::BORDER_CONSTANT, bgColour);
    // Must be copied before the frame is painted, because it supplies the brightness that the
    // frame covers up.
    cv::Mat X = padded.clone();
    const int cols = padded.cols, rows = padded.rows;
    // The frame next to the border in the bed's colour...
    cv::rectangle(padded, cv::Rect(9, 9, cols - 18, rows - 18), bgColour, 16, cv::LINE_8);
    // ...but where the picture was bright there, white, so a sheet that
    // touches the border keeps its edge.
    cv::Mat grey;
    cv::cvtColor(X, grey, cv::COLOR_BGR2GRAY);
    cv::threshold(grey, grey, 128, 255, cv::THRESH_BINARY);
    cv::cvtColor(grey, X, cv::COLOR_GRAY2BGR);
    // Clears the inside so that only a 17-pixel frame can add white; the sheets themselves stay
    // unchanged.
    if (cols > 34 && rows > 34)
        X(cv::Rect(17, 17, cols - 34, rows - 34)).setTo(cv::Scalar::all(0));
    // The sum saturates: black in X leaves a pixel as it is, white turns it into 255.
    cv::add(padded, X, padded);

    cv::Mat blurred;
    cv::GaussianBlur(padded, blurred, cv::Size(3, 3), 0);
    std::vector<cv::Mat> planes;
    cv::split(blurred, planes);
    cv::Mat edges = cv::Mat::zeros(padded.size(), CV_8UC1);
    // Each colour plane is searched on its own, so an edge visible in one channel but faint in
    // grey still counts.
    for (cv::Mat& p : planes) {
        cv::Mat e;
        cv::Canny(p, e, 50, 150, 3);
        edges |= e;
    }

    for (const Quad& quad : DetectRect(edges)) {
        const Quad refined = AdjustRect(quad, padded);
        if (refined.empty())
            continue;
        std::vector<cv::Point> pts;
        // The quads are in padded coordinates, so the border is taken off before scaling back: x =
        // 107 at scale 0.5 becomes (107 - 8 + 1) / 0.5 = 200.
        for (const cv::Point& p : refined)
            pts.emplace_back(static_cast<int>((p.x - kPad + 1) / scale), static_cast<int>((p.y - kPad + 1) / scale));
        boxes.push_back(zv::minAreaRect(pts));
    }
    // A box can merge only once per call. The second call lets a box merged in the first one join
    // a further neighbour.
    return DoSuperposition(DoSuperposition(boxes));
}

// Compares each box with slightly grown versions of the others. Three or four corners inside mark
// it as contained; exactly two make the pair a candidate for mergePair.
std::vector<cv::RotatedRect> CDetectRectBySegmation::DoSuperposition(std::vector<cv::RotatedRect> input)
{
    // Boxes without area say nothing and would divide by zero below.
    std::vector<cv::RotatedRect> boxes;
    for (const cv::RotatedRect& b : input)
        if (b.size.width >= 1 && b.size.height >= 1)
            boxes.push_back(b);
    const int n = static_cast<int>(boxes.size());
    std::vector<std::vector<cv::Point2f>> own(n), grown(n);
    std::vector<float> angle(n);
    for (int i = 0; i < n; ++i) {
        const cv::RotatedRect& b = boxes[i];
        own[i] = corners(b);
        // The growth is a tenth of the side but at most 15 pixels in all: 80 becomes 88, 300
        // becomes 315.
        const float w = b.size.width + std::min(static_cast<int>(b.size.width * 0.1), 15);
        const float h = b.size.height + std::min(static_cast<int>(b.size.height * 0.1), 15);
        const cv::RotatedRect e(b.center, cv::Size2f(w, h), b.angle);
        grown[i] = corners(e);
        angle[i] = e.angle;
    }
    std::vector<bool> contained(n, false);
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (i == j)
                continue;
            int inside = 0;
            for (const cv::Point2f& p : own[i])
                if (isPointInRect(grown[j].data(), truncated(p), angle[j]))
                    ++inside;
            if (inside > 2)
                contained[i] = true;
            else if (inside == 2 &&
                     std::find(pairs.begin(), pairs.end(), std::make_pair(j, i)) == pairs.end())
                pairs.emplace_back(i, j);
        }
    // A pair merges only when neither box is taken yet and the merge works;
    // otherwise its boxes stay as they were.
    std::vector<bool> used(n, false);
    std::vector<cv::RotatedRect> merged;
    // Pairs are taken in the order found, so an earlier pair has first claim on a box shared by
    // two pairs.
    for (const auto& pr : pairs) {
        const int a = pr.first, b = pr.second;
        if (used[a] || used[b])
            continue;
        cv::RotatedRect m;
        if (!mergePair(boxes[a], boxes[b], m))
            continue;
        used[a] = used[b] = true;
        merged.push_back(m);
    }
    std::vector<cv::RotatedRect> out;
    // Boxes neither contained nor merged keep their order; the merged ones follow at the end.
    for (int i = 0; i < n; ++i)
        if (!contained[i] && !used[i])
            out.push_back(boxes[i]);
    out.insert(out.end(), merged.begin(), merged.end());
    return out;
}

// Distance from p to the endless line through a and b, cut to whole pixels. For p (5,0) and the
// line (0,0)-(3,4) it is 20 / 5 = 4. Coinciding a and b define no line and give 0.
int CDetectRectBySegmation::calculatePoint2Line(cv::Point2f p, cv::Point2f a, cv::Point2f b)
{
    const double A = b.y - a.y, B = a.x - b.x;
    if (A == 0 && B == 0)
        return 0;
    const double C = static_cast<double>(b.x) * a.y - static_cast<double>(a.x) * b.y;
    const double num = std::trunc(std::fabs(A * p.x + B * p.y + C));
    return static_cast<int>(num / std::sqrt(A * A + B * B));
}

// Describes the same rectangle with a tilt nearer to zero: 200 x 100 at 80 degrees becomes 100 x
// 200 at -10. Width and height must be swapped along with the angle, or the box would change
// shape.
void CDetectRectBySegmation::adjustRectangle(cv::RotatedRect& r)
{
    if (r.angle < -45) {
        r.angle += 90;
        std::swap(r.size.width, r.size.height);
    } else if (r.angle > 45) {
        r.angle -= 90;
        std::swap(r.size.width, r.size.height);
    }
}

// Looks at p from each corner, in axes turned with the box, and notes the quadrants it falls in.
// In an upright 100 x 50 box at the origin, (10,10) is seen in all four, while (-20,10) is seen
// only in two neighbouring ones and is outside. The angle must be the one the corners were made
// with.
bool CDetectRectBySegmation::isPointInRect(const cv::Point2f* c, cv::Point2f p, float angle)
{
    if (!c)
        return false;
    const double t = -angle * CV_PI / 180.0, cs = std::cos(t), sn = std::sin(t);
    bool quadrant[4] = {false, false, false, false};
    for (int k = 0; k < 4; ++k) {
        const double vx = p.x - c[k].x, vy = p.y - c[k].y;
        const int x = static_cast<int>(vx * cs - vy * sn), y = static_cast<int>(vx * sn + vy * cs);
        if (x >= 0 && y >= 0)
            quadrant[0] = true;
        else if (x < 0 && y >= 0)
            quadrant[1] = true;
        else if (x < 0 && y < 0)
            quadrant[2] = true;
        else if (x > 0 && y < 0)
            quadrant[3] = true;
    }
    int count = 0, first = -1, last = -1;
    for (int q = 0; q < 4; ++q)
        if (quadrant[q]) {
            ++count;
            if (first < 0)
                first = q;
            last = q;
        }
    if (count == 1)
        return false;
    // Quadrants 0 and 3 are neighbours too, hence the difference of 3. Two opposite quadrants fall
    // through and count as inside.
    if (count == 2 && (last - first == 1 || last - first == 3))
        return false;
    return true;
}

// Box of the non-zero pixels; it is empty when there are none, which AdjustByRotate checks. Other
// than one-channel 8-bit input gives the whole picture.
cv::Rect CDetectRectBySegmation::FindWhiteRectInBW(cv::Mat bw)
{
    if (bw.type() != CV_8UC1)
        return cv::Rect(0, 0, bw.cols, bw.rows);
    return cv::boundingRect(bw);
}

// Uses the same map as the picture in AdjustByRotate, so the points land where the turned picture
// shows them; outW and outH receive the canvas size.
std::vector<cv::Point2f> CDetectRectBySegmation::rotatePTArray(const std::vector<cv::Point2f>& points, float angle,
                                                               int w, int h, int& outW, int& outH)
{
    return mapPoints(points, uprightMap(angle, w, h, outW, outH));
}

// Extreme point by direction: 0 left, 1 top, 2 right, 3 bottom. Ties and other values of which
// keep the earliest point, and an empty list gives the origin.
cv::Point2f CDetectRectBySegmation::findPT(const std::vector<cv::Point2f>& points, int which)
{
    if (points.empty())
        return cv::Point2f(0, 0);
    cv::Point2f best = points.front();
    for (const cv::Point2f& p : points) {
        const bool better = (which == 0 && p.x < best.x) || (which == 1 && p.y < best.y) ||
                            (which == 2 && p.x > best.x) || (which == 3 && p.y > best.y);
        if (better)
            best = p;
    }
    return best;
}

// Trims a box in a single step: the picture is turned until the box is upright, the part inside is
// thresholded, and the bounding box of its bright pixels is mapped back. An empty result means the
// box is degenerate, misses the canvas or holds nothing bright.
CDetectRectBySegmation::Quad CDetectRectBySegmation::AdjustByRotate(cv::RotatedRect box, cv::Mat img)
{
    if (img.empty() || box.size.width < 1 || box.size.height < 1)
        return {};
    const std::vector<cv::Point2f> bc = corners(box);
    CvPoint c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = cvPoint(cvRound(bc[i].x), cvRound(bc[i].y));
    const cv::Mat cut = Rotate::RotateCut(img, c);
    const int t = CAdaptiveThreshold::OptimalThreshold(cut.empty() ? cv::Mat() : toGrey(cut), 0, nullptr);

    // The picture turned so that the box stands upright.
    int W = 0, H = 0;
    const cv::Mat M = uprightMap(box.angle, img.cols, img.rows, W, H);
    cv::Mat turned;
    cv::warpAffine(img, turned, M, cv::Size(W, H), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    const std::vector<cv::Point2f> up = rotatePTArray(bc, box.angle, img.cols, img.rows, W, H);
    const cv::Point2f lo(findPT(up, 0).x, findPT(up, 1).y), hi(findPT(up, 2).x, findPT(up, 3).y);
    // Rounded outwards so that no partly covered pixel is lost, then clipped, since a box may
    // reach past the canvas and turned(area) needs a valid region.
    const cv::Rect area = cv::Rect(cv::Point(cvFloor(lo.x), cvFloor(lo.y)), cv::Point(cvCeil(hi.x), cvCeil(hi.y))) &
                          cv::Rect(0, 0, W, H);
    if (area.empty())
        return {};
    cv::Mat bw;
    cv::threshold(toGrey(turned(area)), bw, t, 255, cv::THRESH_BINARY);
    const cv::Rect white = FindWhiteRectInBW(bw);
    if (white.empty())
        return {};
    const float x0 = static_cast<float>(area.x + white.x), y0 = static_cast<float>(area.y + white.y);
    // The last bright pixel itself, not the one after it: x0 = 20 with a width of 100 gives 119.
    const float x1 = x0 + white.width - 1, y1 = y0 + white.height - 1;
    cv::Mat back;
    cv::invertAffineTransform(M, back);
    Quad out;
    for (const cv::Point2f& p : mapPoints({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, back))
        out.emplace_back(cvRound(p.x), cvRound(p.y));
    return out;
}

// Fills the box with cross lines between two opposite sides, drawn point by point and clipped to
// the picture.
void CDetectRectBySegmation::full_rotated_rect(cv::Mat& img, cv::RotatedRect box, cv::Scalar colour)
{
    if (img.empty())
        return;
    const std::vector<cv::Point2f> c = corners(box);
    auto pt = [](cv::Point2f p) { return cv::Point(cvRound(p.x), cvRound(p.y)); };
    std::vector<cv::Point> A, B, line;
    find_all_point(pt(c[0]), pt(c[1]), A);
    find_all_point(pt(c[3]), pt(c[2]), B);
    const cv::Rect inside(0, 0, img.cols, img.rows);
    // Two neighbouring offsets per cross line close the gaps of slanted lines.
    for (size_t i = 0; i < A.size(); ++i) {
        // The sides can have lists of different length, so the index is scaled: with 7 and 13
        // entries, i = 3 pairs with 3 * 12 / 6 = 6. The test avoids dividing by zero for a list of
        // one entry.
        const size_t j = A.size() > 1 ? i * (B.size() - 1) / (A.size() - 1) : 0;
        for (const cv::Point& shift : {cv::Point(0, 0), cv::Point(1, 0)}) {
            line.clear();
            find_all_point(A[i] + shift, B[j] + shift, line);
            for (const cv::Point& p : line)
                if (inside.contains(p) && (shift == cv::Point(0, 0) || cv::pointPolygonTest(c, p, false) >= 0))
                    cv::line(img, p, p, colour, 1);
        }
    }
}

// A point outside the box becomes a corner of the hull round the box and the point; one inside
// does not. A point that coincides with a corner of the box also gives false.
bool IsPointInRotatedRect(cv::Point p, cv::RotatedRect r)
{
    std::vector<cv::Point2f> pts = corners(r);
    const cv::Point2f q(static_cast<float>(p.x), static_cast<float>(p.y));
    pts.push_back(q);
    std::vector<cv::Point2f> hull;
    cv::convexHull(pts, hull);
    // Exact comparison works because convexHull returns unchanged copies of its input points.
    for (const cv::Point2f& h : hull)
        if (h == q)
            return false;
    return true;
}
