/*
 * Runs the automatic book page chain: find the page edges, reduce them to key points, flatten,
 * hide fingers and inpaint the borders. Flattening leaves the spine at the right, so a right page
 * is mirrored back before its fingers are hidden. The two pages of a spread are cropped from one
 * picture, pass through the same chain plus an enhancement, and are joined at one size. When no
 * page is found the input picture itself is returned. The edge drawing works on a copy.
 */
#include "Book/TestBook.h"

#include "Book/BookProcess.h"
#include "Enhancement/newColorEnhance.h"

#include <opencv2/imgproc.hpp>

namespace {

// Two points per edge are the least that can bound a page; that is the rectangle form.
bool usable(const EdgeCurves& e) { return e.size() == 2 && e[0].size() >= 2 && e[1].size() >= 2; }

}  // namespace

cv::Mat CTest_Book::Left_BookProcess(cv::Mat picture)
{
    const EdgeCurves edges = CBookProcess::DetectEdges(picture, 0);
    if (!usable(edges))
        return picture;
    const EdgeCurves keys = CBookProcess::GetKeyPointsFromEdges(edges, 35, false);
    cv::Mat out = CBookProcess::Flatting(picture, keys);
    out = CBookProcess::FingerHidding(out, 0);
    return CBookProcess::BookStretch_inpaint(out, 0);
}

cv::Mat CTest_Book::Right_BookProcess(cv::Mat picture)
{
    const EdgeCurves edges = CBookProcess::DetectEdges(picture, 1);
    if (!usable(edges))
        return picture;
    const EdgeCurves keys = CBookProcess::GetKeyPointsFromEdges(edges, 35, false);
    cv::Mat flat = CBookProcess::Flatting(picture, keys);
    // Flattening puts the spine at the right: mirror back. A picture handed
    // back unflattened is mirrored as a copy, never in the caller's pixels.
    cv::Mat out;
    cv::flip(flat, out, 1);
    // Side 1, because the page has been mirrored back and its free side is now at the right.
    out = CBookProcess::FingerHidding(out, 1);
    return CBookProcess::BookStretch_inpaint(out, 0);
}

cv::Mat CTest_Book::Double_BookProcess(cv::Mat picture)
{
    EdgeCurves leftEdges, rightEdges;
    CBookProcess::DetectEdges_Double(picture, leftEdges, rightEdges);
    const int W = picture.cols, H = picture.rows;
    cv::Mat L, R;
    if (leftEdges.size() == 2) {
        const EdgeCurves keys = CBookProcess::GetKeyPointsFromEdges(leftEdges, 35, false);
        // The crops overlap by about a fifth around the spine: with W = 2000 the left one covers
        // columns 0 to 1199 and the right one 800 to 1999. Both share pixels with the picture.
        const cv::Mat crop = picture(cv::Rect(0, 0, (3 * W) / 5, H));
        cv::Mat flat = CBookProcess::Flatting(crop, keys);
        // FingerHidding may write into its input, so a crop handed back unflattened is cloned to
        // keep the caller's picture intact. The right page needs no clone, as its flip already
        // writes to new pixels.
        if (flat.data == crop.data)
            flat = crop.clone();
        flat = CBookProcess::FingerHidding(flat, 0);
        L = CnewColorEnhance::black_whiteEnhance(CBookProcess::BookStretch_inpaint(flat, 0), true);
    }
    if (rightEdges.size() == 2) {
        const EdgeCurves keys = CBookProcess::GetKeyPointsFromEdges(rightEdges, 35, false);
        const cv::Mat crop = picture(cv::Rect((2 * W) / 5, 0, (3 * W) / 5, H));
        cv::Mat flat;
        cv::flip(CBookProcess::Flatting(crop, keys), flat, 1);
        flat = CBookProcess::FingerHidding(flat, 1);
        R = CnewColorEnhance::black_whiteEnhance(CBookProcess::BookStretch_inpaint(flat, 0), true);
    }
    if (!L.empty() && !R.empty()) {
        // The right page takes the left one's height: 1000 rows against 800 gives 1.25, so 600
        // columns become 750. The narrower page then sets the width of both halves.
        const float ratio = static_cast<float>(L.rows) / R.rows;
        cv::resize(R, R, cv::Size(static_cast<int>(R.cols * ratio), L.rows), 0, 0, cv::INTER_LINEAR);
        const int half = std::min(L.cols, R.cols);
        cv::Mat out(L.rows, 2 * half, R.type());
        L(cv::Rect(0, 0, half, L.rows)).copyTo(out(cv::Rect(0, 0, half, L.rows)));
        R(cv::Rect(0, 0, half, L.rows)).copyTo(out(cv::Rect(half, 0, half, L.rows)));
        return out;
    }
    if (!L.empty())
        return L;
    if (!R.empty())
        return R;
    return picture;
}

cv::Mat CBookProcess::DrawEdges(cv::Mat picture, EdgeCurves edges, EdgeCurves keyPoints)
{
    cv::Mat out = picture.clone();
    auto drawable = [](const EdgeCurves& e) { return e.size() == 2 && e[0].size() > 1 && e[1].size() > 1; };
    if (!drawable(edges) || !drawable(keyPoints))
        return out;
    const cv::Scalar green(0, 255, 0), orange(13, 112, 234), red(0, 0, 255);
    auto pt = [](const cv::Point2f& p) { return cv::Point(cvRound(p.x), cvRound(p.y)); };
    for (const auto& c : edges)
        for (size_t i = 1; i < c.size(); ++i) cv::line(out, pt(c[i - 1]), pt(c[i]), green, 5, cv::LINE_AA);
    for (const auto& c : keyPoints)
        for (const cv::Point2f& p : c) cv::circle(out, pt(p), 0, orange, 20, cv::LINE_8);
    // Drawn after the edges and key points so that the red end marks stay on top.
    for (const auto& c : edges) {
        cv::circle(out, pt(c.front()), 0, red, 20, cv::LINE_8);
        cv::circle(out, pt(c.back()), 0, red, 20, cv::LINE_8);
    }
    // Both edges run from spine to outer end, so joining the fronts and then the backs closes the
    // page outline.
    cv::line(out, pt(edges[0].front()), pt(edges[1].front()), orange, 5, cv::LINE_AA);
    cv::line(out, pt(edges[0].back()), pt(edges[1].back()), orange, 5, cv::LINE_AA);
    return out;
}
