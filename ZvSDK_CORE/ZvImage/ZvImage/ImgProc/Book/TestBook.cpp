#include "Book/TestBook.h"

#include "Book/BookProcess.h"

namespace {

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
    out = CBookProcess::FingerHidding(out, 1);
    return CBookProcess::BookStretch_inpaint(out, 0);
}
