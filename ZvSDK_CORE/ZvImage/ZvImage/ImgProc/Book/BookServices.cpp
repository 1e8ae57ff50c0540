// Book services behind the image library's entries.
#include "ZvServices.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "Book/BookProcess.h"
#include "Book/TestBook.h"

namespace zvsvc {

namespace {

using Curve = std::vector<cv::Point2f>;

// A negative count becomes 0, so loops over a record do not run; a count above 5000 reads the
// first 5000 entries only.
int countOf(int n) { return std::max(0, std::min(n, 5000)); }

// One edge of a record, reversed to run from the spine to the outer edge.
Curve spineFirst(const KPoint* pts, int count)
{
    Curve c;
    // Records run from the outer edge to the spine, while Flatting takes its key points spine
    // first, so 36 entries are read from index 35 down to 0.
    for (int i = countOf(count) - 1; i >= 0; --i)
        c.emplace_back(static_cast<float>(pts[i].x), static_cast<float>(pts[i].y));
    return c;
}

bool samePoints(const Curve& a, const Curve& b)
{
    // Reads b at a's indices, so b must hold at least as many points; flattenPage compares the
    // counts before it calls this.
    for (size_t i = 0; i < a.size(); ++i) {
        const double dx = a[i].x - b[i].x, dy = a[i].y - b[i].y;
        if (std::sqrt(dx * dx + dy * dy) > 0.1) return false;
    }
    return true;
}

// Flattens one page from its records. False: the lists are too short and
// the entry answers with the unflattened page.
bool flattenPage(const cv::Mat& page, const KBookInfo& detected, const KBookInfo* edited, bool hideFingers,
                 cv::Mat& result)
{
    const Curve dT = spineFirst(detected._arrPT_Top, detected._arrPT_Top_Count);
    const Curve dB = spineFirst(detected._arrPT_Bottom, detected._arrPT_Bottom_Count);
    // The top count alone decides whether the edited record is used. Its bottom list is then used
    // too, and if that has fewer than two points the page is not flattened.
    const bool editedPoints = edited && edited->_arrPT_Top_Count > 0;
    Curve wT = dT, wB = dB;
    if (editedPoints) {
        wT = spineFirst(edited->_arrPT_Top, edited->_arrPT_Top_Count);
        wB = spineFirst(edited->_arrPT_Bottom, edited->_arrPT_Bottom_Count);
    }
    if (dT.size() < 2 || dB.size() < 2 || wT.size() < 2 || wB.size() < 2)
        return false;
    bool refit = false;
    if (editedPoints) {
        const size_t n = dT.size();
        const bool sameCounts = dB.size() == n && wT.size() == n && wB.size() == n;
        // Edited points need a refit unless all four lists hold 2 points or all hold 36; even then
        // one point moved by more than 0.1 asks for it. With 36 in each list and one point dragged
        // 3 pixels, refit is true; with identical lists the points go straight to Flatting.
        refit = !(sameCounts && (n == 2 || n == 36));
        if (sameCounts && (!samePoints(wT, dT) || !samePoints(wB, dB)))
            refit = true;
    }
    EdgeCurves keys{wT, wB};
    if (refit)
        keys = CBookProcess::GetKeyPointsFromEdges(CBookProcess::GetEdgesFromKeyPoints(keys), 35, false);
    result = CBookProcess::Flatting(page, keys);
    // Side 0 serves right pages too: they are still mirrored here, and bookLandmarksStretch flips
    // them only after this call.
    if (hideFingers)
        result = CBookProcess::FingerHidding(result, 0);
    return true;
}

bool tooSmall(const cv::Mat& m) { return m.empty() || m.rows < 10 || m.cols < 10; }

// Both pages side by side, as wide as the narrower and as high as the left.
cv::Mat joinPages(const cv::Mat& left, const cv::Mat& right)
{
    // Scales the right page to the left one's height: a left page of 1000 rows and a right one of
    // 800 rows by 600 columns give f = 1.25 and a right width of 750.
    const double f = static_cast<double>(left.rows) / right.rows;
    cv::Mat r;
    cv::resize(right, r, cv::Size(std::max(1, static_cast<int>(right.cols * f)), left.rows), 0, 0,
               cv::INTER_LINEAR);
    // With widths 700 and 750, W is 700 and the canvas 1400 wide; the wider page loses its
    // rightmost columns.
    const int W = std::min(left.cols, r.cols);
    // The canvas has three channels, and copyTo into a region of another type would allocate a new
    // target and leave the canvas unwritten, so other pages are converted first.
    auto bgr = [](const cv::Mat& m) {
        if (m.channels() == 3) return m;
        cv::Mat c;
        cv::cvtColor(m, c, m.channels() == 4 ? cv::COLOR_BGRA2BGR : cv::COLOR_GRAY2BGR);
        return c;
    };
    cv::Mat canvas(left.rows, 2 * W, CV_8UC3);
    bgr(left)(cv::Rect(0, 0, W, left.rows)).copyTo(canvas(cv::Rect(0, 0, W, left.rows)));
    bgr(r)(cv::Rect(0, 0, W, left.rows)).copyTo(canvas(cv::Rect(W, 0, W, left.rows)));
    return canvas;
}

// Yellow dots joined by green segments along each edge, red end marks.
void drawMarks(cv::Mat& m, const KBookInfo& info, int dx)
{
    const int nT = countOf(info._arrPT_Top_Count), nB = countOf(info._arrPT_Bottom_Count);
    auto at = [dx](const KPoint& p) { return cv::Point(p.x + dx, p.y); };
    // Starts at 1 because each step draws the segment back to the previous point; the first point
    // gets no yellow dot, just its red end mark.
    for (const auto& edge : {std::make_pair(info._arrPT_Top, nT), std::make_pair(info._arrPT_Bottom, nB)})
        for (int i = 1; i < edge.second; ++i) {
            cv::circle(m, at(edge.first[i]), 0, cv::Scalar(0, 255, 255), 25, cv::LINE_8, 0);
            cv::line(m, at(edge.first[i - 1]), at(edge.first[i]), cv::Scalar(0, 255, 0), 10, cv::LINE_AA, 0);
        }
    for (const auto& edge : {std::make_pair(info._arrPT_Top, nT), std::make_pair(info._arrPT_Bottom, nB)})
        if (edge.second > 0) {
            cv::circle(m, at(edge.first[0]), 0, cv::Scalar(0, 0, 255), 30, cv::LINE_8, 0);
            cv::circle(m, at(edge.first[edge.second - 1]), 0, cv::Scalar(0, 0, 255), 30, cv::LINE_8, 0);
        }
}

}  // namespace

// Key points of one page in the record's order: from the outer edge
// towards the spine.
Curves bookLandmarks(const cv::Mat& page, int side)
{
    const EdgeCurves edges = CBookProcess::DetectEdges(page, side);
    if (edges.size() != 2)
        return Curves();
    Curves keys = CBookProcess::GetKeyPointsFromEdges(edges, 35, false);
    if (keys.size() != 2)
        return Curves();
    // Turns the spine-first curves into record order; spineFirst undoes this when the record comes
    // back for flattening.
    for (auto& curve : keys) std::reverse(curve.begin(), curve.end());
    return keys;
}

void bookLandmarksDouble(const cv::Mat& spread, Curves& left, Curves& right)
{
    // Both lists start empty and are written only for a page that is found, so a missing page
    // gives an empty result. The right points stay relative to the right crop; bookCurveShowDouble
    // adds the offset back.
    EdgeCurves l, r;
    CBookProcess::DetectEdges_Double(spread, l, r);
    auto keys = [](const EdgeCurves& e) {
        if (e.size() != 2)
            return Curves();
        Curves k = CBookProcess::GetKeyPointsFromEdges(e, 35, false);
        if (k.size() != 2)
            return Curves();
        for (auto& curve : k) std::reverse(curve.begin(), curve.end());
        return k;
    };
    left = keys(l);
    right = keys(r);
}

cv::Mat bookStretchDouble(const cv::Mat& spread) { return CTest_Book::Double_BookProcess(spread); }

// The float argument is ignored: the factor is fixed at 2.0. Of the thresholded mask, bwlabel
// keeps the largest region, filled.
cv::Mat gradientAdaptiveThreshold(const cv::Mat& m, float)
{
    return CBookProcess::bwlabel(CBookProcess::GradientAdaptiveThreshold(m, 2.0f), 50);
}

cv::Mat histAdaptiveThreshold(const cv::Mat& m) { return CBookProcess::HistAdaptiveThreshold(m, true); }

}  // namespace zvsvc

namespace zvsvc {

cv::Mat bookLandmarksStretch(const cv::Mat& left, const cv::Mat& right, const KBookInfo* leftDetected,
                             const KBookInfo* leftEdited, const KBookInfo* rightDetected,
                             const KBookInfo* rightEdited, bool hideFingers)
{
    const bool hasLeft = leftDetected && leftDetected->_arrPT_Top_Count > 0 && !left.empty();
    const bool hasRight = rightDetected && rightDetected->_arrPT_Top_Count > 0 && !right.empty();
    cv::Mat l, r;
    // Lists that are too short end the whole call: the left page comes back alone and unflattened,
    // even when the right page could be flattened.
    if (hasLeft && !flattenPage(left, *leftDetected, leftEdited, hideFingers, l))
        return left;
    if (hasRight) {
        if (!flattenPage(right, *rightDetected, rightEdited, hideFingers, r))
            return right;
        // Detected mirrored: the flattened right page comes out mirrored.
        cv::flip(r, r, 1);
    }
    if (hasLeft && hasRight)
        return joinPages(l, r);
    if (hasLeft)
        return tooSmall(l) ? left : l;
    if (hasRight)
        return tooSmall(r) ? right : r;
    return left.empty() ? right : left;
}

void bookCurveShow(cv::Mat& m, const KBookInfo& info) { drawMarks(m, info, 0); }

cv::Mat bookStretchLeft(const cv::Mat& page) { return CTest_Book::Left_BookProcess(page); }
cv::Mat bookStretchRight(const cv::Mat& page) { return CTest_Book::Right_BookProcess(page); }

cv::Mat bookEnhance(const cv::Mat& m) { return CBookProcess::Enhance(m, 5); }

cv::Mat bookFingerRemoval(const cv::Mat& m, int mode) { return CBookProcess::FingerHidding(m, mode == 2 ? 1 : 0); }

// The second argument is a page side; inpainting does not depend on it.
// Other values choose the inpainting mode.
cv::Mat bookInpaint(const cv::Mat& m, int side)
{
    return CBookProcess::BookStretch_inpaint(m, side == 0 || side == 1 ? 0 : side);
}

void bookCurveShowDouble(cv::Mat& spread, const KBookInfo& left, const KBookInfo& right)
{
    if (left._arrPT_Top_Count > 0)
        drawMarks(spread, left, 0);
    // The right points are relative to a crop that starts at 2W/5, so on a spread 2000 wide they
    // move right by 800. On a picture at least as high as wide they are drawn unshifted.
    if (right._arrPT_Top_Count > 0)
        drawMarks(spread, right, spread.rows < spread.cols ? (2 * spread.cols) / 5 : 0);
}

}  // namespace zvsvc
