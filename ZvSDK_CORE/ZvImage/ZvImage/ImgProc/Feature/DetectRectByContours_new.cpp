/*
 * Finds a page or card in a picture and reports its four corners. A copy, reduced so that its
 * shorter side is at most 600 pixels, is turned into a 0/255 mask from brightness, local contrast
 * and gradients, and card-like strips in the mask are joined by lines. A box finder or the largest
 * filled contour then gives four points, which are handled in working-copy coordinates until
 * mapCorners divides by the scale and adds the region's origin. Several steps filter or draw in
 * the Mat they are given, so the working copy must not share pixels with the caller's picture, and
 * binarisation has to run before the strips are joined and the finders called.
 */
#include "DetectRectByContours_new.h"
#include "DetectRectShared.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using Contour = std::vector<cv::Point>;
using Contours = std::vector<Contour>;

namespace {

// 255 where src > t (real threshold), else 0; per channel.
cv::Mat above(const cv::Mat& src, double t)
{
    cv::Mat out;
    cv::threshold(src, out, t, 255, cv::THRESH_BINARY);
    return out;
}

// A single-channel 8-bit view of a mask: any non-zero channel is foreground.
cv::Mat singleChannelMask(const cv::Mat& mask)
{
    // This path and the next hand back the input's own pixels, so a caller that wants to write
    // into the result has to clone it first. Values are not normalised here: an 8-bit mask may
    // still hold something other than 0 and 255.
    if (mask.type() == CV_8UC1)
        return mask;
    cv::Mat m8;
    if (mask.depth() == CV_8U) {
        m8 = mask;
    } else {
        cv::Mat nz = mask != 0;  // per-channel 0/255
        m8 = nz;
    }
    if (m8.channels() == 1)
        return m8;
    std::vector<cv::Mat> planes;
    cv::split(m8, planes);
    cv::Mat out = cv::Mat::zeros(m8.size(), CV_8UC1);
    for (const cv::Mat& p : planes)
        out |= (p != 0);
    return out;
}

// Only outermost outlines are returned, so holes in a page and blobs inside those holes do not
// turn up as extra candidates. An empty list means the mask has no foreground, which the callers
// test for.
Contours externalContours(const cv::Mat& mask)
{
    Contours contours;
    // findContours leaves its input as it is: no copy.
    cv::findContours(singleChannelMask(mask), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    return contours;
}

// Takes doubles so that an int threshold and a double mean can be compared in one call, where
// std::max would refuse the mixed types.
double maxd(double a, double b) { return a > b ? a : b; }

float dist2f(const cv::Point2f& a, const cv::Point2f& b)
{
    return static_cast<float>(cv::norm(a - b));
}

// Corners of a box, starting with the one nearest to `ref`.
void cornersFrom(const cv::RotatedRect& box, const cv::Point2f& ref, float startMin, cv::Point2f out[4])
{
    cv::Point2f p[4];
    box.points(p);
    // A corner must be nearer than startMin to become the first one; if none is, the order of
    // box.points stays. The cyclic order is kept, so an upright box measured from the origin comes
    // out as top left, top right, bottom right, bottom left, which sideFlags and kPush depend on.
    float best = startMin;
    int start = 0;
    for (int k = 0; k < 4; ++k) {
        const float d = dist2f(p[k], ref);
        if (d < best) {
            best = d;
            start = k;
        }
    }
    for (int k = 0; k < 4; ++k)
        out[k] = p[(start + k) % 4];
}

// The brightest level of the picture outside region over its top 1 %, as
// CBrightnessBalance::findMaxThreshold1(plane, 0.01f, 0.01f).x of each plane
// with region blacked out, highest of the three: the region counts as black
// pixels, so no copy of the picture is blacked out and split.
int surroundLevel(const cv::Mat& bgr, const cv::Rect& region)
{
    long long hist[3][256] = {};
    // Clipped first, so that the columns skipped below and the area counted as black describe the
    // same pixels.
    const cv::Rect r = region & cv::Rect(0, 0, bgr.cols, bgr.rows);
    for (int y = 0; y < bgr.rows; ++y) {
        const uchar* p = bgr.ptr<uchar>(y);
        const bool inside = r.area() > 0 && y >= r.y && y < r.y + r.height;
        for (int x = 0; x < bgr.cols; ++x) {
            // Jumps to the region's last column and lets the loop's increment step past it: with
            // r.x 10 and width 5, x becomes 14 and the next pixel read is 15.
            if (inside && x == r.x) {
                x += r.width - 1;
                continue;
            }
            ++hist[0][p[3 * x]];
            ++hist[1][p[3 * x + 1]];
            ++hist[2][p[3 * x + 2]];
        }
    }
    const float n = static_cast<float>(bgr.rows) * static_cast<float>(bgr.cols);
    // One percent of the whole picture, region included: 600 x 800 pixels give 4800, so level is
    // the highest value at which more than 4800 pixels are at least that bright.
    const long long highCount = static_cast<long long>(n * 0.01f);
    int best = 0;
    for (int k = 0; k < 3; ++k) {
        hist[k][0] += r.area();
        // 128 remains the answer when the non-zero pixels outside the region do not exceed
        // highCount, for instance when the region covers nearly the whole picture. im2bw therefore
        // tests the outside share as well as this level.
        int level = 128;
        long long sum = 0;
        for (int v = 255; v >= 1; --v) {
            sum += hist[k][v];
            if (sum > highCount) {
                level = v;
                break;
            }
        }
        best = std::max(best, level);
    }
    return best;
}

}  // namespace

// ---------------------------------------------------------------- clean-up

void CDetectRectByContours_new::fillHole(cv::Mat src, cv::Mat& dst)
{
    if (src.empty()) {
        dst = cv::Mat();
        return;
    }
    const cv::Mat in = singleChannelMask(src);
    // The one-pixel zero frame joins all background that touches an edge of the mask, so a single
    // fill from the corner reaches it even when the foreground runs from one edge to another.
    cv::Mat padded = cv::Mat::zeros(in.rows + 2, in.cols + 2, in.type());
    in.copyTo(padded(cv::Rect(1, 1, in.cols, in.rows)));
    // Four-connected on purpose: an eight-connected fill would slip through an outline whose
    // pixels meet only diagonally and would treat its inside as background. After the fill only
    // enclosed background is still 0, and the inversion below turns exactly that into 255.
    cv::floodFill(padded, cv::Point(0, 0), cv::Scalar(255), nullptr, cv::Scalar(), cv::Scalar(), 4);
    cv::Mat interior;
    cv::bitwise_not(padded(cv::Rect(1, 1, in.cols, in.rows)), interior);
    cv::Mat out;
    cv::bitwise_or(in, interior, out);
    // Any non-zero pixel becomes 255.
    dst = above(out, 0);
}

// Smooths a mask by overwriting short runs, working on a copy so src keeps its pixels. Mode 0
// fills dark gaps between foreground (F is 255); any other mode removes narrow foreground between
// background (F is 0). runX limits runs along rows and runY runs along columns.
void CDetectRectByContours_new::delete_jut(cv::Mat& src, cv::Mat& dst, int runX, int runY, int mode)
{
    if (src.empty() || src.type() != CV_8UC1) {
        dst = src.empty() ? cv::Mat() : singleChannelMask(src).clone();
        if (dst.empty())
            return;
    } else {
        dst = src.clone();  // fresh and continuous
    }
    const int W = dst.cols, H = dst.rows;
    // The frame is blackened before the rules run, so foreground touching the border is cut off
    // there. In mode 0 the border thus holds the gap value G, in the other modes the fill value F.
    cv::rectangle(dst, cv::Point(0, 0), cv::Point(W, H), cv::Scalar(0), 2, cv::LINE_8, 0);
    const unsigned char F = mode == 0 ? 255 : 0;
    const unsigned char G = mode == 0 ? 0 : 255;
    unsigned char* const px = dst.data;
    const std::size_t step = dst.step[0];

    // One rule along a row or a column: a run of G after F that ends in F
    // within `run` steps becomes F; a run starting within `run` of the far
    // edge is set to F up to that edge. The pass is in row-major order, the
    // row rule before the column rule at each pixel, each seeing the writes
    // before it. Every read is inside the mask for r <= H-2, c <= W-2.
    for (int r = 0; r <= H - 2; ++r) {
        unsigned char* const row = px + r * step;
        const unsigned char* const below = row + step;
        for (int c = 0; c <= W - 2; ++c) {
            // Neither rule writes row[c] itself.
            if (row[c] != F)
                continue;
            if (row[c + 1] == G) {
                if (c + runX < W) {
                    // With runX 4, F at column 10 and the next F at 15, k stops at 15 and columns
                    // 11 to 14 are filled; a gap of five stays. k can end at c + runX + 1, which
                    // equals W when c + runX is the last column, hence the k < W test before the
                    // read.
                    int k = c + 2;
                    while (k <= c + runX && row[k] != F)
                        ++k;
                    if (k < W && row[k] == F) {
                        for (int q = c + 1; q < k; ++q)
                            row[q] = F;
                    }
                } else {
                    for (int q = c + 1; q < W; ++q)
                        row[q] = F;
                }
            }
            if (below[c] == G) {
                unsigned char* const col = px + c;
                if (r + runY < H) {
                    int k = r + 2;
                    while (k <= r + runY && col[k * step] != F)
                        ++k;
                    if (k < H && col[k * step] == F) {
                        for (int q = r + 1; q < k; ++q)
                            col[q * step] = F;
                    }
                } else {
                    for (int q = r + 1; q < H; ++q)
                        col[q * step] = F;
                }
            }
        }
    }
}

namespace {

// Collects eight-connected components and copies those that pass the size tests into a new 0/255
// mask. src shares the caller's pixels and is used up: a pixel taken is zeroed, which is also what
// marks it as visited. Components are started from inside the one-pixel frame; frame pixels join
// only through a neighbour already taken.
cv::Mat labelComponents(cv::Mat src, int minPixels, bool spanTest)
{
    if (src.empty() || src.type() != CV_8UC1)
        return cv::Mat();
    const int W = src.cols, H = src.rows;
    cv::Mat result = cv::Mat::zeros(H, W, CV_8UC1);
    std::vector<cv::Point> list;
    list.reserve(1024);
    for (int r = 1; r <= H - 2; ++r) {
        for (int c = 1; c <= W - 2; ++c) {
            list.clear();
            if (!src.at<unsigned char>(r, c))
                continue;
            int minX = W, maxX = 0, minY = H, maxY = 0;
            auto take = [&](int x, int y) {
                list.emplace_back(x, y);
                result.at<unsigned char>(y, x) = 255;
                src.at<unsigned char>(y, x) = 0;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            };
            take(c, r);
            for (std::size_t i = 0; i < list.size(); ++i) {
                // Copied, not referenced, because take appends to list and may move its storage
                // while p is still in use. The list is both the queue of pixels to expand and the
                // record needed to erase a dropped component.
                const cv::Point p = list[i];
                for (int y = p.y - 1; y <= p.y + 1; ++y) {
                    if (y < 0 || y >= H)
                        continue;
                    for (int x = p.x - 1; x <= p.x + 1; ++x) {
                        if (x < 0 || x >= W)
                            continue;
                        if (src.at<unsigned char>(y, x))
                            take(x, y);
                    }
                }
            }
            bool drop = static_cast<int>(list.size()) < minPixels;
            // The spans are differences of the extreme coordinates: columns 10 to 17 give 7 and
            // are dropped, 10 to 18 give 8 and pass. Both directions must pass, whatever the pixel
            // count.
            if (spanTest && (maxY - minY < 8 || maxX - minX < 8))
                drop = true;
            if (drop) {
                for (const cv::Point& p : list)
                    result.at<unsigned char>(p.y, p.x) = 0;
            }
        }
    }
    return result;
}

}  // namespace

// Keeps components of at least minPixels pixels. The mask passed in is erased while it is read, so
// clone it if it is needed afterwards. An empty mask, or one that is not 8-bit single-channel,
// gives an empty Mat.
cv::Mat CDetectRectByContours_new::bwlabel(cv::Mat src, int minPixels)
{
    return labelComponents(src, minPixels, false);
}

// Works like bwlabel, source erasure included, but a component must also cover at least 9 rows and
// 9 columns, which removes thin horizontal and vertical lines however long they are.
cv::Mat CDetectRectByContours_new::bwlabel_1(cv::Mat src, int minPixels)
{
    return labelComponents(src, minPixels, true);
}

// ---------------------------------------------------------------- gradients

cv::Mat CDetectRectByContours_new::grad_1(cv::Mat src, cv::Mat& mask, int threshold)
{
    // The result is delivered in mask; the returned Mat is empty on both paths. For an empty src,
    // mask is left as it was.
    if (src.empty())
        return cv::Mat();
    cv::Mat grey;
    if (src.channels() == 3)
        cv::cvtColor(src, grey, cv::COLOR_BGR2GRAY);
    else if (src.channels() == 4)
        cv::cvtColor(src, grey, cv::COLOR_BGRA2GRAY);
    else
        grey = src;
    zvdetect::EdgeStrength s;
    zvdetect::edgeStrength(grey, s, false);
    // The cut adapts to the picture: threshold is only a floor. With threshold 30, a mean strength
    // of 22 cuts at 44, while a mean of 10 cuts at 30.
    mask = above(s.both, maxd(threshold, 2 * s.meanBoth));
    return cv::Mat();
}

// Builds an edge mask, then blackens img outside the box that encloses the large edge contours.
// img is median-filtered in its own buffer first, so other headers on those pixels see the
// filtered values. On false for a non-empty img, mask is still filled and usable, but img has not
// been boxed; an empty img leaves mask alone.
bool CDetectRectByContours_new::grad(cv::Mat& img, cv::Mat& mask, int threshold)
{
    if (img.empty())
        return false;
    cv::medianBlur(img, img, 3);
    const int W = img.cols, H = img.rows;
    cv::Mat extra = cv::Mat::zeros(img.size(), CV_8UC1);
    cv::Mat work = img;
    if (img.channels() == 3) {
        std::vector<cv::Mat> planes;
        cv::split(img, planes);
        const cv::Rect centre(W / 3, H / 3, W / 3, H / 3);
        int best = 0;
        // Starts below zero so that plane 0 is chosen even when all deviations are 0, as for a
        // flat centre or a picture too small to have one.
        double bestDev = -1;
        for (int k = 0; k < 3; ++k) {
            cv::Scalar mean, dev;
            if (centre.area() > 0)
                cv::meanStdDev(planes[k](centre), mean, dev);
            if (dev[0] > bestDev) {
                bestDev = dev[0];
                best = k;
            }
        }
        work = planes[best];
        // The plane after the chosen one, in cyclic order (best 2 gives plane 0), contributes its
        // edges with a floor of 30, so an edge that is weak in the plane of highest contrast can
        // still enter the mask.
        grad_1(planes[(best + 1) % 3], extra, 30);
    } else if (img.channels() != 1) {
        cv::Mat grey;
        grad_1(img, extra, 30);
        cv::cvtColor(img, grey, cv::COLOR_BGRA2GRAY);
        work = grey;
    }

    zvdetect::EdgeStrength s;
    zvdetect::edgeStrength(work, s, true);
    // Three cuts are joined: horizontal and vertical strength with the caller's floor, and the
    // combined strength with a floor of 30 whatever threshold is. Each is raised to twice its own
    // mean in a busy picture.
    mask = above(s.absX, maxd(threshold, 2 * s.meanX));
    mask |= above(s.absY, maxd(threshold, 2 * s.meanY));
    mask |= above(s.both, maxd(30, 2 * s.meanBoth));
    mask |= extra;

    const Contours contours = externalContours(mask);
    if (contours.empty())
        return false;
    int minX = W, maxX = 0, minY = H, maxY = 0;
    for (const Contour& c : contours) {
        const cv::RotatedRect box = zv::minAreaRect(c);
        const int area = static_cast<int>(box.size.width * box.size.height);
        // Area and length are tested together so that thin edge lines count and compact specks do
        // not: a 100 x 5 line (area 500) passes, a 30 x 30 blob (area 900) fails on length.
        if (!(area > 400 && (box.size.width > 70 || box.size.height > 70)))
            continue;
        cv::Point2f p[4];
        box.points(p);
        for (const cv::Point2f& q : p) {
            if (q.x < minX) minX = static_cast<int>(q.x);
            if (q.x > maxX) maxX = static_cast<int>(q.x);
            if (q.y < minY) minY = static_cast<int>(q.y);
            if (q.y > maxY) maxY = static_cast<int>(q.y);
        }
    }
    // If no contour qualified, minX is still W and maxX still 0, which the first comparison
    // catches. The extent is measured before clipping, as box corners may lie outside the picture.
    if (maxX < minX || maxY < minY || maxX - minX < 100 || maxY - minY < 100)
        return false;
    minX = std::max(minX, 0);
    minY = std::max(minY, 0);
    maxX = std::min(maxX, W);
    maxY = std::min(maxY, H);
    // A new buffer is assigned to img, so blackening the outside does not reach pixels that other
    // headers share with the old img. im2bw relies on this when it passes a header on one of its
    // planes.
    cv::Mat boxed = cv::Mat::zeros(img.size(), img.type());
    const cv::Rect keep = cv::Rect(minX, minY, maxX - minX, maxY - minY) & cv::Rect(0, 0, W, H);
    if (keep.area() > 0)
        img(keep).copyTo(boxed(keep));
    img = boxed;
    return true;
}

// ---------------------------------------------------------------- binarisation

cv::Mat CDetectRectByContours_new::im2bw(cv::Mat img)
{
    // Makes the 0/255 mask of page pixels that the finders search. Pictures other than 8-bit BGR
    // get a plain cut at 80. For BGR the filters below write into the caller's pixels, and a
    // result without enough edge evidence is replaced by an all-zero mask of the same size.
    if (img.channels() != 3 || img.depth() != CV_8U)
        return img.empty() ? cv::Mat() : above(img, 80);
    const int W = img.cols, H = img.rows;

    // A: pre-filter in place.
    cv::medianBlur(img, img, 3);
    cv::blur(img, img, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    // The black frame separates a bright page from the picture's edge. It is drawn before the
    // split so that the three planes carry it too.
    cv::rectangle(img, cv::Point(0, 0), cv::Point(W - 1, H - 1), cv::Scalar::all(0), 1);
    std::vector<cv::Mat> P;
    cv::split(img, P);  // B, G, R

    // B: gradient mask, bright mask, bright means.
    cv::Mat gradMask;
    // A clone, because grad filters and may blacken its argument, while img and the planes are
    // still needed whole.
    cv::Mat C = img.clone();
    const bool ok = grad(C, gradMask, 60);
    cv::Mat bright;
    if (ok) {
        cv::Mat cg;
        cv::cvtColor(C, cg, cv::COLOR_BGR2GRAY);
        bright = above(cg, 80);
    } else {
        // Fallback when grad found no usable extent: the bright pixels are those above 80 percent
        // of a plane's own mean over pixels where any plane exceeds 80. A blue mean of 150 gives a
        // cut of 120. If no pixel exceeds 80, the means are 0 and any non-zero pixel counts as
        // bright.
        cv::Mat b80 = above(P[0], 80) | above(P[1], 80) | above(P[2], 80);
        const double b = cv::mean(P[0], b80)[0];
        const double g = cv::mean(P[1], b80)[0];
        const double r = cv::mean(P[2], b80)[0];
        bright = above(P[0], 0.8 * b) | above(P[1], 0.8 * g) | above(P[2], 0.8 * r);
    }
    double m[3];
    for (int k = 0; k < 3; ++k)
        m[k] = cv::mean(P[k], bright)[0];
    // When blue is not the brightest plane, the edges of the blue and red planes are added
    // separately. Clones are passed because grad would otherwise filter the planes themselves.
    if (m[0] < m[2] || m[0] < m[1]) {
        cv::Mat t;
        cv::Mat copyB = P[0].clone();
        grad(copyB, t, 60);
        gradMask |= t;
        cv::Mat copyR = P[2].clone();
        grad(copyR, t, 60);
        gradMask |= t;
    }

    // C: dominant plane and page region.
    cv::Rect region(W / 4, H / 4, W / 2, H / 2);
    // Stays 0 when no contour is scored; the level cut in step G then falls back to 80 and region
    // keeps the central half of the picture in each direction.
    double bestScore = 0;
    int d;
    double floorD;
    // Picks the plane with the highest bright mean. Ties go to blue, then green, and blue gets the
    // higher floor.
    if (m[1] <= m[0] && m[2] <= m[0]) {
        d = 0;
        floorD = 80;
    } else if (m[0] <= m[1] && m[2] <= m[1]) {
        d = 1;
        floorD = 60;
    } else {
        d = 2;
        floorD = 60;
    }
    cv::Mat& D = P[d];
    // Dv begins as a second header on D's pixels. The median filter inside grad therefore changes
    // D too, but on success Dv receives a buffer of its own, so D is not blackened outside the
    // box.
    cv::Mat Dv = D;
    cv::Mat domGradMask;
    const bool ok2 = grad(Dv, domGradMask, 60);
    if (ok2) {
        const double mm = cv::mean(Dv, above(Dv, 80))[0];
        // The boxed mean can only raise m[d], never lower it. This affects tD here and the
        // whiteness cut in step E: a mean of 160 gives tD 120, while 70 in the green plane gives
        // 52.5 and is lifted to 60.
        if (!(mm < m[d]))
            m[d] = mm;
    }
    const double tD = maxd(floorD, 0.75 * m[d]);
    const cv::Mat candidates = above(D, tD);
    bool haveCandidate = false;
    cv::RotatedRect chosen;
    for (const Contour& c : externalContours(candidates)) {
        const cv::RotatedRect r = zv::minAreaRect(c);
        const float w = r.size.width, h = r.size.height;
        const int area = static_cast<int>(w * h);
        if (!(area > 800 && w > 50 && h > 50))
            continue;
        // Scoring uses an upright box of the rotated box's width and height around the same
        // centre. What sticks out on the left or top is taken off the size: centre x 20 and width
        // 60 give x0 -10, ox 10, x 0 and bw 50.
        const int x0 = static_cast<int>(r.center.x - w / 2);
        const int y0 = static_cast<int>(r.center.y - h / 2);
        int bw = static_cast<int>(w), bh = static_cast<int>(h);
        const int ox = std::max(0, -x0), oy = std::max(0, -y0);
        const int x = std::max(0, x0), y = std::max(0, y0);
        bw = (x + bw > W - 1) ? W - 1 - x - ox : bw - ox;
        bh = (y + bh > H - 1) ? H - 1 - y - oy : bh - oy;
        const cv::Rect box = cv::Rect(x, y, bw, bh) & cv::Rect(0, 0, W, H);
        if (bw <= 0 || bh <= 0 || box.area() <= 0)
            continue;  // degenerate scoring box: not scored
        // Candidates compete on mean brightness of their bright pixels, not on size. When grad
        // succeeded, Dv is 0 outside its box, so a contour lying out there scores low.
        const double score = cv::mean(Dv(box), bright(box))[0];
        if (score > bestScore) {
            bestScore = score;
            chosen = r;
            haveCandidate = true;
        }
    }
    if (haveCandidate) {
        // The chosen box may be tilted, so region becomes the upright extent of its four corners,
        // clipped to the picture.
        int minX = W, minY = H, maxX = 0, maxY = 0;
        cv::Point2f p[4];
        chosen.points(p);
        for (const cv::Point2f& q : p) {
            if (q.x < minX) minX = static_cast<int>(q.x);
            if (q.y < minY) minY = static_cast<int>(q.y);
            if (q.x > maxX) maxX = static_cast<int>(q.x);
            if (q.y > maxY) maxY = static_cast<int>(q.y);
        }
        minX = std::max(minX, 0);
        minY = std::max(minY, 0);
        maxX = std::min(maxX, W - 1);
        maxY = std::min(maxY, H - 1);
        region = cv::Rect(minX, minY, maxX - minX, maxY - minY) & cv::Rect(0, 0, W, H);
    }

    // D: surroundings.
    cv::Mat result = cv::Mat::zeros(H, W, CV_8UC1);
    cv::Mat regionMask = cv::Mat::zeros(H, W, CV_8UC1);
    if (region.area() > 0)
        regionMask(region).setTo(255);
    const int sB = surroundLevel(img, region);
    // Fraction of the picture outside region: the default central region covers a quarter, so
    // share is 0.75.
    const double share = 1 - cv::mean(regionMask)[0] / 255;
    cv::Mat outside;
    cv::bitwise_not(regionMask, outside);
    const double oB = cv::mean(P[0], outside)[0];

    // E: whiteness.
    cv::Mat white;
    for (int k = 0; k < 3; ++k) {
        // A dim plane on a dark or almost absent surround is judged by the surround, not by its
        // own mean. With m[k] 120 the usual cut is 96; with oB 20 the special case gives t 35, so
        // the cut drops to 80. White pixels must pass in all three planes.
        double t = m[k];
        if ((sB < 20 || share < 0.05) && m[k] < 128)
            t = maxd(35, 1.5 * oB);
        const cv::Mat mk = above(P[k], maxd(80, 0.8 * t));
        white = k == 0 ? mk : (white & mk);
    }

    // F: local contrast in the dominant plane.
    for (const cv::Size win : {cv::Size(20, 1), cv::Size(1, 20)}) {
        // A pixel passes if it is more than 10 percent brighter than the mean of a 20-pixel run
        // along its row or its column: mean 100 needs 111. The conversion saturates, so from a
        // mean of about 232 the limit is 255 and nothing can exceed it; evenly bright areas have
        // to come from white instead.
        cv::Mat local, local8, gt;
        cv::blur(D, local, win, cv::Point(-1, -1), cv::BORDER_REFLECT_101);
        local.convertTo(local8, CV_8U, 1.1);
        cv::compare(D, local8, gt, cv::CMP_GT);
        result |= gt;
    }
    result &= above(D, 80);
    result |= white;

    // G: level.
    const double tL = maxd(80, 0.65 * bestScore);
    // Removes pixels that are dim next to the chosen candidate: bestScore 200 gives 130, and one
    // plane above that is enough to stay.
    result &= (above(P[0], tL) | above(P[1], tL) | above(P[2], tL));

    // H: gradient contribution.
    gradMask |= domGradMask;
    // Opening with a 2 x 2 square deletes edge traces one pixel wide before they are counted in
    // the acceptance test.
    cv::morphologyEx(gradMask, gradMask, cv::MORPH_OPEN,
                     cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2, 2)), cv::Point(-1, -1), 1);
    cv::Mat planeMean;
    for (int k = 0; k < 3; ++k) {
        // The cut follows the plane's mean but stays between 30 and 80: mean 20 gives 30, mean 50
        // gives 35, mean 150 gives 80. Edge pixels that are dark in all three planes are then
        // discarded.
        const double t = std::min(80.0, maxd(30, 0.7 * cv::mean(P[k])[0]));
        const cv::Mat mk = above(P[k], t);
        planeMean = k == 0 ? mk : (planeMean | mk);
    }
    gradMask &= planeMean;
    // Joined after the level cut, so page edges dimmer than tL still reach the mask.
    result |= gradMask;

    // I: acceptance.
    const double e = cv::mean(gradMask)[0];
    const Contours gc = externalContours(gradMask);
    if (gc.empty())
        return cv::Mat::zeros(H, W, CV_8UC1);
    float sum = 0;
    int largest = 0;
    cv::Size2f largestSize(0, 0);
    for (const Contour& c : gc) {
        const cv::RotatedRect r = zv::minAreaRect(c);
        const int a = static_cast<int>(r.size.width * r.size.height);
        sum += static_cast<float>(a);
        if (a > largest) {
            largest = a;
            largestSize = r.size;
        }
    }
    // e times the pixel count is 255 times the number of edge pixels, so ratio tells how densely
    // they fill their boxes. With 4800 edge pixels in 600 x 800, e is 2.55; boxes totalling 240000
    // give a ratio of 5.1.
    const float ratio = sum > 0 ? static_cast<float>(static_cast<double>(W * H) * e / sum) : 0.f;
    // Needs a contour box longer than 70 together with dense (ratio over 10) or sufficient (e over
    // 2) edges; otherwise edges must cover about 6 percent of the picture, since 15 / 255 is
    // 0.059. The example above passes through e if its largest box is long enough.
    const bool accept = ((largestSize.width > 70 || largestSize.height > 70) && (ratio > 10 || e > 2)) || e > 15;
    return accept ? result : cv::Mat::zeros(H, W, CV_8UC1);
}

// ---------------------------------------------------------------- card bars

void CDetectRectByContours_new::IDcard(cv::Mat& mask)
{
    // Joins two parallel strips of equal length but different thickness, whose combined outline
    // has card-like proportions, by drawing a line into mask. Fewer than two usable boxes leave
    // the mask unchanged.
    if (mask.empty())
        return;
    const Contours contours = externalContours(mask);
    std::vector<cv::RotatedRect> boxes;
    std::vector<const Contour*> conts;
    // A box larger than those before it goes to the front and the rest are appended, so just the
    // first place is ordered. boxes and conts must grow in step, and conts points into contours,
    // which has to stay unchanged until the lines are collected.
    int runningMax = 1000;
    for (const Contour& c : contours) {
        const cv::RotatedRect box = zv::minAreaRect(c);
        const int boxArea = static_cast<int>(box.size.width * box.size.height);
        const int area = static_cast<int>(cv::contourArea(c, false));
        if (boxArea <= 200)
            continue;
        const float fill = static_cast<float>(area) / static_cast<float>(boxArea);
        if (!(fill > 0.4) || !(std::max(box.size.width, box.size.height) > 70))
            continue;
        if (boxArea > runningMax) {
            boxes.insert(boxes.begin(), box);
            conts.insert(conts.begin(), &c);
            runningMax = boxArea;
        } else {
            boxes.push_back(box);
            conts.push_back(&c);
        }
    }
    const int n = static_cast<int>(boxes.size());
    if (n < 2)
        return;

    auto longSide = [&](int k) { return static_cast<int>(std::max(boxes[k].size.width, boxes[k].size.height)); };
    auto shortSide = [&](int k) { return static_cast<int>(std::min(boxes[k].size.width, boxes[k].size.height)); };
    auto elongated = [&](int k) {
        const int L = longSide(k);
        return L > 0 && static_cast<double>(shortSide(k)) / L <= 0.6;
    };
    // Starting at the corner nearest the upright bounding box's top left gives both strips the
    // same corner numbering, which the corner-to-corner distances below depend on.
    auto sequence = [&](int k, cv::Point2f Q[4]) {
        const cv::Rect br = boxes[k].boundingRect();
        cornersFrom(boxes[k], cv::Point2f(static_cast<float>(br.x), static_cast<float>(br.y)), 10000.f, Q);
    };

    std::vector<std::pair<cv::Point, cv::Point>> lines;
    for (int i = 0; i < n - 1; ++i) {
        if (!elongated(i))
            continue;
        cv::Point2f Qi[4];
        sequence(i, Qi);
        const int Li = longSide(i), Si = shortSide(i);
        for (int j = i + 1; j < n; ++j) {
            if (!elongated(j))
                continue;
            const int Lj = longSide(j), Sj = shortSide(j);
            const int sMin = std::min(Si, Sj);
            if (sMin <= 0)
                continue;
            // Thickness must differ by a factor of 2.5 to 9, for example 40 against 140 (3.5). The
            // long sides must nearly agree: for a shorter length of 300 the limit is 19, so they
            // may differ by at most 18.
            const float sr = static_cast<float>(std::max(Si, Sj)) / static_cast<float>(sMin);
            if (!(sr >= 2.5f && sr <= 9.f))
                continue;
            const int lMin = std::min(Li, Lj);
            if (!(std::abs(Li - Lj) < static_cast<int>(0.066 * lMin)))
                continue;
            cv::Point2f Qj[4];
            sequence(j, Qj);
            const double di = cv::norm(Qi[0] - Qi[1]);
            const double dj = cv::norm(Qj[0] - Qj[1]);
            int a, b;
            float farD, nearD;
            // If the first side is the long one, the strips should lie one above the other;
            // otherwise their short sides come first and they stand side by side. Both strips must
            // be of the same kind. The tolerance of 2 absorbs the truncation of the lengths to
            // int.
            if (std::fabs(di - Li) < 2.0) {
                if (!(std::fabs(dj - Lj) < 2.0))
                    continue;
                a = static_cast<int>(cv::norm(Qi[0] - Qj[0]));
                b = static_cast<int>(cv::norm(Qi[1] - Qj[1]));
                const float d1 = dist2f(Qi[0], Qj[3]), d2 = dist2f(Qi[3], Qj[0]);
                farD = std::max(d1, d2);
                nearD = std::min(d1, d2);
            } else {
                if (!(std::fabs(dj - Lj) > 2.0))
                    continue;
                a = static_cast<int>(cv::norm(Qi[0] - Qj[0]));
                b = static_cast<int>(cv::norm(Qi[3] - Qj[3]));
                const float d1 = dist2f(Qi[0], Qj[1]), d2 = dist2f(Qi[1], Qj[0]);
                farD = std::max(d1, d2);
                nearD = std::min(d1, d2);
            }
            // a and b link matching corners at the two ends of the strips, so nearly equal values
            // mean the strips are parallel. For a shorter length of 300 they may differ by up to
            // 35.
            if (!(std::abs(a - b) < static_cast<int>(0.12 * lMin)))
                continue;
            // farD spans both strips and nearD is the gap between them. Strips 300 long, 40 and
            // 140 thick, with a gap of 15 give 195 / 300 = 0.65 and 15 / 300 = 0.05, so they are
            // joined.
            const float fr = farD / static_cast<float>(Li);
            const float nr = nearD / static_cast<float>(Li);
            if (0.6 < fr && fr < 0.75f && nr < 0.2)
                lines.emplace_back((*conts[i])[0], (*conts[j])[0]);
        }
    }
    // One line between the contours' first points is enough to make both strips a single outer
    // contour for the finders that run on the mask afterwards.
    for (const auto& l : lines)
        cv::line(mask, l.first, l.second, cv::Scalar(255), 2, cv::LINE_8, 0);
}

// ---------------------------------------------------------------- box finders

bool CDetectRectByContours_new::findMaxConyours1(cv::Mat mask, std::vector<cv::Point2f>& corners, int fillMode)
{
    // Appends the corners of the largest box with card-like proportions, in the order of
    // box.points. corners is untouched when the result is false.
    if (mask.empty())
        return false;
    const Contours contours = externalContours(mask);
    if (contours.empty())
        return false;
    const double N = static_cast<double>(mask.cols) * mask.rows;
    int bestArea = 1000;
    const Contour* best = nullptr;
    cv::RotatedRect bestBox;
    for (const Contour& c : contours) {
        const cv::RotatedRect box = zv::minAreaRect(c);
        const float w = box.size.width, h = box.size.height;
        const int boxArea = static_cast<int>(w * h);
        if (boxArea <= 1000 || !(w > 70 && h > 70))
            continue;
        const float fill = static_cast<float>(static_cast<int>(cv::contourArea(c, false))) / boxArea;
        // The required fill is over 0.85 in mode 1 and over 0.7 in mode 0, but a box covering more
        // than a quarter of the picture needs only 0.5, whatever the mode.
        const bool fillOk = (fillMode == 1 && fill > 0.85) || (fillMode == 0 && fill > 0.7) ||
                            (fill > 0.5f && boxArea > 0.25 * N);
        if (!fillOk)
            continue;
        const int L = static_cast<int>(std::max(w, h)), S = static_cast<int>(std::min(w, h));
        if (S <= 0)
            continue;
        const double ls = static_cast<double>(L) / S;
        if (!(1.2 < ls && ls < 1.8))
            continue;
        if (boxArea > bestArea) {
            bestArea = boxArea;
            best = &c;
            bestBox = box;
        }
    }
    if (bestArea <= 2000 || !best)
        return false;

    const float shortSide = std::min(bestBox.size.width, bestBox.size.height);
    // The tolerance grows with the box up to 25 pixels: a short side of 200 gives 14, one of 400
    // gives 28 and is capped. A contour is refused as too irregular only if all three hold: seven
    // or more hull vertices, a fill under 0.96 and a short side under 550.
    const int epsilon = std::min(static_cast<int>(0.07 * shortSide), 25);
    Contour hull, poly;
    cv::convexHull(*best, hull, false, true);
    cv::approxPolyDP(hull, poly, epsilon, true);
    const float ratio = static_cast<float>(static_cast<int>(cv::contourArea(*best, false))) / bestArea;
    if (poly.size() >= 7 && ratio < 0.96 && shortSide < 550.f)
        return false;

    cv::Point2f p[4];
    bestBox.points(p);
    corners.insert(corners.end(), p, p + 4);
    return true;
}

// Looser than findMaxConyours1: the largest box with both sides above 50 and an area above 2000
// wins, with no test of fill, proportions or outline. Corners are appended only on success.
bool CDetectRectByContours_new::findMaxConyours2(cv::Mat mask, std::vector<cv::Point2f>& corners, int)
{
    if (mask.empty())
        return false;
    const Contours contours = externalContours(mask);
    if (contours.empty())
        return false;
    int bestArea = 1000;
    cv::RotatedRect bestBox;
    for (const Contour& c : contours) {
        const cv::RotatedRect box = zv::minAreaRect(c);
        const int boxArea = static_cast<int>(box.size.width * box.size.height);
        if (boxArea > 1000 && box.size.width > 50.f && box.size.height > 50.f && boxArea > bestArea) {
            bestArea = boxArea;
            bestBox = box;
        }
    }
    if (bestArea <= 2000)
        return false;
    cv::Point2f p[4];
    bestBox.points(p);
    corners.insert(corners.end(), p, p + 4);
    return true;
}

// ---------------------------------------------------------------- page quadrilateral

namespace {

// A flag is true when that side of a box stands clear of the picture's border. shrink uses the
// flags to decide which sides to pull in.
struct SideFlags {
    bool top, bottom, left, right;
    bool all() const { return top && bottom && left && right; }
};

// Needs the corners clockwise from the top left, as cornersFrom delivers them. A side counts as
// lying on the border only if both its ends do: top corners at y 1 and 2 clear the top flag, 1 and
// 5 leave it set.
SideFlags sideFlags(const cv::Point2f q[4], int rows, int cols)
{
    cv::Point p[4];
    for (int k = 0; k < 4; ++k)
        p[k] = q[k];  // rounds to nearest
    SideFlags f;
    f.top = !(p[0].y < 3 && p[1].y < 3);
    f.bottom = p[2].y < rows - 3 || p[3].y < rows - 3;
    f.left = !(p[0].x < 3 && p[3].x < 3);
    f.right = p[1].x < cols - 3 || p[2].x < cols - 3;
    return f;
}

// Pulls a box in slightly where it is clear of the border. With all sides free and an upright box,
// the height loses 5 and the centre drops 0.5, so the upper edge moves in by 3 and the lower by 2.
// Otherwise each free side is handled alone, for example the top by lowering the height by 2 and
// moving the centre down 1.5.
void shrink(cv::RotatedRect& box, const SideFlags& f)
{
    if (f.all()) {
        box.size.width -= 5;
        box.size.height -= 5;
        box.center.x += 0.5f;
        box.center.y += 0.5f;
        return;
    }
    if (f.top) {
        box.size.height -= 2;
        box.center.y += 1;
        box.center.y += 0.5f;
    }
    if (f.bottom) {
        box.size.height -= 2;
        box.center.y -= 0.5f;
    }
    if (f.left) {
        box.size.width -= 2;
        box.center.x += 1;
        box.center.x += 0.5f;
    }
    if (f.right) {
        box.size.width -= 2;
        box.center.x -= 0.5f;
    }
}

// True once 31 contour points lie in the two outermost rows or columns. The contour must list
// every border pixel for this count to mean a length along the edge, so it depends on
// CHAIN_APPROX_NONE.
bool hugsBorder(const Contour& c, int rows, int cols)
{
    int count = 0;
    for (const cv::Point& p : c) {
        if (std::min(p.x, p.y) < 2 || p.x > cols - 3 || p.y > rows - 3) {
            if (++count > 30)
                return true;
        }
    }
    return false;
}

// For each of the four corners from q[first] on, finds the distance to the closest contour point
// and that point's index; ties keep the lower index. The result describes the corners as they are
// now, so it must be computed again after they move.
void cornerDistances(const std::vector<cv::Point2f>& q, std::size_t first, const Contour& c, float dist[4], int nearest[4])
{
    for (int k = 0; k < 4; ++k) {
        dist[k] = 2000.f;
        nearest[k] = 0;  // a corner with no contour point in range uses the first point
        for (std::size_t i = 0; i < c.size(); ++i) {
            const float d = dist2f(q[first + k], cv::Point2f(c[i]));
            if (d < dist[k]) {
                dist[k] = d;
                nearest[k] = static_cast<int>(i);
            }
        }
    }
}

// Draws the quadrilateral as a filled mask, with corners rounded to whole pixels and anything
// outside the picture cut off. The optional 4-pixel outline widens it, so that boxes which only
// just miss each other overlap in findMaxConyours.
cv::Mat polygonMask(const cv::Point2f q[4], cv::Size size, int type, bool outline)
{
    cv::Mat m = cv::Mat::zeros(size, type);
    Contours poly(1);
    for (int k = 0; k < 4; ++k)
        poly[0].push_back(q[k]);
    cv::drawContours(m, poly, 0, cv::Scalar(255), -1, cv::LINE_8);
    if (outline)
        cv::drawContours(m, poly, 0, cv::Scalar(255), 4, cv::LINE_8);
    return m;
}

// Outward steps for corners ordered top left, top right, bottom right, bottom left; with another
// order they would push some corners inward.
const cv::Point2f kPush[4] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};

// Intersection of the line through p1, p4 with the line through p2, p3.
bool intersect(cv::Point2f p1, cv::Point2f p4, cv::Point2f p2, cv::Point2f p3, float slopeEps, double denomEps,
               cv::Point2f& out)
{
    // Both lines are written as y = k * x + b. slopeEps keeps a vertical line finite: a rise of
    // 100 over no width gives a slope of about 1e7 with 1e-5. On false, out is not written and the
    // caller keeps its corner.
    const float k1 = static_cast<float>(static_cast<double>(p4.y - p1.y) / ((p4.x - p1.x) + slopeEps));
    const float k2 = static_cast<float>(static_cast<double>(p3.y - p2.y) / ((p3.x - p2.x) + slopeEps));
    const float b1 = p1.y - p1.x * k1;
    const float b2 = p2.y - p2.x * k2;
    float x;
    if (denomEps == 0.0) {
        const float den = k2 - k1;
        if (den == 0.f)
            return false;  // parallel sides
        x = (b1 - b2) / den;
    } else {
        const double den = static_cast<double>(k2 - k1) + denomEps;
        if (den == 0.0)
            return false;
        x = static_cast<float>((b1 - b2) / den);
    }
    const float y = k1 * x + b1;
    // Nearly parallel lines meet far away or not at all; such results are refused before anyone
    // converts them to pixel coordinates.
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e7f || std::fabs(y) > 1e7f)
        return false;
    out = cv::Point2f(x, y);
    return true;
}

}  // namespace

void CDetectRectByContours_new::refineCorners(std::vector<cv::Point2f>& corners, const Contour& P,
                                              const float dist[4], const int nearest[4], float maxSide,
                                              cv::Size size, int type)
{
    const int n = static_cast<int>(P.size());
    if (corners.size() < 4 || n == 0)
        return;
    const int rows = size.height, cols = size.width;
    // Contour points in the two outermost rows or columns may come from the picture's edge and not
    // the page's, so corners are not snapped to them.
    auto inMargin = [&](int i) {
        const cv::Point& p = P[i];
        return p.x >= 2 && p.x < cols - 2 && p.y >= 2 && p.y < rows - 2;
    };
    auto nearIdx = [&](int c) { return std::clamp(nearest[c], 0, n - 1); };
    auto canSnap = [&](int c, double f) { return dist[c] < f * maxSide && inMargin(nearIdx(c)); };

    cv::Point2f copy[4];
    int bad = 0;
    // First builds a trial quadrilateral: a corner with a contour point within 30 percent of the
    // longer side snaps to it (120 pixels for 400), and any other moves 10 further out. With two
    // or more unsnapped corners too little is known to rebuild sides, so the trial is the final
    // result.
    for (int c = 0; c < 4; ++c) {
        if (canSnap(c, 0.3)) {
            copy[c] = cv::Point2f(P[nearIdx(c)]);
        } else {
            ++bad;
            copy[c] = corners[c] + kPush[c];
        }
    }
    if (bad >= 2) {
        for (int c = 0; c < 4; ++c)
            corners[c] = copy[c];
        return;
    }

    cv::Point2f truncated[4];
    for (int c = 0; c < 4; ++c)
        truncated[c] = cv::Point2f(static_cast<float>(static_cast<int>(copy[c].x)),
                                   static_cast<float>(static_cast<int>(copy[c].y)));
    const cv::Mat polyMask = polygonMask(truncated, size, type, true);
    cv::Mat contourMask = cv::Mat::zeros(size, type);
    const Contours one(1, P);
    cv::drawContours(contourMask, one, 0, cv::Scalar(255), -1, cv::LINE_8);
    cv::drawContours(contourMask, one, 0, cv::Scalar(255), 4, cv::LINE_8);
    const double polyMean = cv::mean(polyMask)[0];
    // Both masks have the same size, so the ratio of their means is the ratio of their areas. A
    // contour covering under half of the trial quadrilateral selects the search by distance and
    // keeps the wide 0.3 snap radius; a fuller one narrows it to 0.15.
    const double r = polyMean > 0 ? cv::mean(contourMask)[0] / polyMean : 0.0;
    const bool pointWalk = r < 0.5;
    const double factor = pointWalk ? 0.3 : 0.15;

    for (int c = 0; c < 4; ++c) {
        if (canSnap(c, factor)) {
            corners[c] = cv::Point2f(P[nearIdx(c)]);
            continue;
        }
        const cv::Point2f S = corners[c];
        // The contour points nearest to the next and the previous corner anchor the two sides that
        // should meet at c. They come from the distances passed in, not from corners already
        // replaced, so the order of this loop does not matter.
        const int a = nearIdx((c + 1) % 4);
        const int b = nearIdx((c + 3) % 4);
        cv::Point2f result;
        bool ok = false;
        if (pointWalk) {
            // Steps along the contour from an anchor, wrapping at its ends, and keeps the index
            // closest to S. It gives up after 11 steps in a row without gain. limit is truncated,
            // so after 57.8 the next point must be nearer than 57. Index 0 also stands for nothing
            // found, and the caller then skips the intersection.
            auto walk = [&](int from, int dir) {
                int limit = 20000, best = 0, stall = 0;
                for (int t = 0; t < n && stall <= 10; ++t) {
                    const int j = ((from + dir * t) % n + n) % n;
                    const float d = dist2f(S, cv::Point2f(P[j]));
                    if (d < limit) {
                        limit = static_cast<int>(d);
                        best = j;
                        stall = 0;
                    } else {
                        ++stall;
                    }
                }
                return best;
            };
            const int iA = walk(a, 1), iB = walk(b, -1);
            if (iA != 0 && iB != 0)
                ok = intersect(cv::Point2f(P[iA]), cv::Point2f(P[a]), cv::Point2f(P[iB]), cv::Point2f(P[b]),
                               1e-5f, 0.0, result);
        } else {
            const cv::Point2f Q(P[nearIdx(c)]);
            // Compares just one coordinate: y if S lies almost straight above or below its nearest
            // contour point or beyond the top or bottom of the picture, otherwise x.
            const bool useY = std::fabs(S.x - Q.x) < 1.5f || S.y > rows - 1 || S.y < 1;
            auto coord = [&](const cv::Point2f& p) { return useY ? p.y : p.x; };
            const int startLimit = static_cast<int>(std::fabs(coord(S) - coord(Q)) + 2);
            auto walk = [&](int from, int dir, int& stallOut) {
                int limit = startLimit, best = 0, stall = 0;
                for (int t = 0; t < n && stall <= 10; ++t) {
                    const int j = ((from + dir * t) % n + n) % n;
                    const float d = std::fabs(coord(cv::Point2f(P[j])) - coord(S));
                    if (d < limit) {
                        limit = static_cast<int>(d);
                        best = j;
                        // A point that is no better but within 2 of the limit counts towards
                        // stall; farther points are passed over. Six or more such steps in both
                        // walks show that the contour runs level there, which is required before
                        // its ends are extended to a crossing.
                        stall = 0;
                    } else if (d < limit + 2) {
                        ++stall;
                    }
                }
                stallOut = stall;
                return best;
            };
            int stallA = 0, stallB = 0;
            const int iA = walk(a, 1, stallA), iB = walk(b, -1, stallB);
            if (stallA >= 6 && stallB >= 6)
                ok = intersect(cv::Point2f(P[iA]), cv::Point2f(P[a]), cv::Point2f(P[iB]), cv::Point2f(P[b]),
                               1e-8f, 1e-9, result);
        }
        if (ok)
            corners[c] = result;
    }
}

// Finds page quadrilaterals in a mask. Mode 1 appends four corners for every box that passes; the
// other modes stop at the first accepted one, shrunk in mode 0 and refined on the contour in mode
// 2. A false result can still leave corners in points when the contour runs along the border, so
// the return value must be checked.
bool CDetectRectByContours_new::findMaxConyours(cv::Mat mask, std::vector<cv::Point2f>& points, int mode)
{
    if (mask.empty())
        return false;
    // The bridging lines go into the caller's mask; a mask of another type is
    // first reduced to one 8-bit channel (a copy), as contours need it.
    cv::Mat work = mask.type() == CV_8UC1 ? mask : singleChannelMask(mask).clone();
    const int rows = work.rows, cols = work.cols;
    const int N = rows * cols;

    Contours contours;
    std::vector<cv::RotatedRect> boxes;
    std::vector<int> order;  // contour index per candidate
    bool firstPass = true;
    // Runs at most twice: the first pass may join overlapping candidates with lines, the second
    // extracts the contours again. If nothing was drawn, the first pass's lists are still valid
    // and are used directly.
    for (;;) {
        contours.clear();
        cv::Mat copy = work.clone();
        cv::findContours(copy, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        if (contours.empty())
            return false;
        boxes.clear();
        order.clear();
        int bestArea = 1000;
        for (std::size_t i = 0; i < contours.size(); ++i) {
            const cv::RotatedRect box = zv::minAreaRect(contours[i]);
            const int A = static_cast<int>(box.size.width * box.size.height);
            if (A <= 1000)
                continue;
            const int C = static_cast<int>(cv::contourArea(contours[i], false));
            const float fill = static_cast<float>(static_cast<double>(C) / A);
            // A box over almost the whole picture with little inside is refused. Below that, a
            // fill of 0.5 is required, or 0.2 if the box covers over a quarter of the picture.
            if (A > 0.9 * N && fill < 0.4)
                continue;
            if (!(fill > 0.5 || (fill > 0.2 && A > 0.25 * N)))
                continue;
            if (!(box.size.width > 70 && box.size.height > 70))
                continue;
            if (A > bestArea) {
                // Boxes and contour indices are inserted together so that order[k] always belongs
                // to boxes[k]. The largest box ends up first and is therefore tried first.
                boxes.insert(boxes.begin(), box);
                order.insert(order.begin(), static_cast<int>(i));
                bestArea = A;
            } else {
                boxes.push_back(box);
                order.push_back(static_cast<int>(i));
            }
        }
        if (!firstPass || boxes.size() < 2)
            break;
        firstPass = false;

        std::vector<cv::Mat> boxMasks;
        std::vector<double> means;
        for (const cv::RotatedRect& b : boxes) {
            cv::Point2f p[4];
            b.points(p);
            boxMasks.push_back(polygonMask(p, work.size(), work.type(), true));
            means.push_back(cv::mean(boxMasks.back())[0]);
        }
        bool drawn = false;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                cv::Mat both = boxMasks[j].clone();
                cv::bitwise_or(boxMasks[i], both, both);
                // If the masks share no pixel, the mean of their union equals the sum of their
                // means; a smaller value shows an overlap. In a 600 x 800 picture one shared pixel
                // lowers it by 0.00053, so two are needed to pass the 0.001 margin.
                if (!(cv::mean(both)[0] < means[i] + means[j] - 0.001))
                    continue;
                const Contour& ci = contours[order[i]];
                const Contour& cj = contours[order[j]];
                // Tries all point pairs for the shortest bridge, so the cost is the product of the
                // two contour lengths. The line goes into work, which is the caller's own mask
                // when that is 8-bit single-channel.
                float best = static_cast<float>(std::max(cols, rows));
                std::size_t bi = 0, bj = 0;
                for (std::size_t u = 0; u < ci.size(); ++u) {
                    for (std::size_t v = 0; v < cj.size(); ++v) {
                        const float d = dist2f(cv::Point2f(ci[u]), cv::Point2f(cj[v]));
                        if (d < best) {
                            best = d;
                            bi = u;
                            bj = v;
                        }
                    }
                }
                cv::line(work, ci[bi], cj[bj], cv::Scalar(255), 3, cv::LINE_8);
                drawn = true;
            }
        }
        if (!drawn)
            break;
    }
    if (boxes.empty())
        return false;

    bool borderFlag = false;
    const cv::Point2f origin(0, 0);

    if (mode == 1) {
        for (std::size_t k = 0; k < boxes.size(); ++k) {
            const Contour& c = contours[order[k]];
            cv::Point2f q[4];
            cornersFrom(boxes[k], origin, 20000.f, q);
            shrink(boxes[k], sideFlags(q, rows, cols));
            cornersFrom(boxes[k], origin, 20000.f, q);
            const float minSide = std::min(boxes[k].size.width, boxes[k].size.height);
            // Boxes above 90000 square pixels, such as 300 x 300, are taken without comparing
            // their corners with the contour.
            if (boxes[k].size.width * boxes[k].size.height > 90000) {
                points.insert(points.end(), q, q + 4);
                continue;
            }
            std::vector<cv::Point2f> quad(q, q + 4);
            float dist[4];
            int nearest[4];
            cornerDistances(quad, 0, c, dist, nearest);
            int count = 0;
            bool pairFlag = true;
            for (int i = 0; i < 4; ++i) {
                if (dist[i] < 0.15 * minSide) {
                    ++count;
                    if (count == 2 && i > 0 && dist[i - 1] < 0.15 * minSide)
                        pairFlag = false;
                }
            }
            // Three corners within 15 percent of the shorter side of the contour are enough. With
            // two, the second must directly follow the first, as corners 1 and 2 do; corners 0 and
            // 2 are refused.
            if (count < 2 || (count == 2 && pairFlag)) {
                borderFlag = false;
                continue;
            }
            borderFlag = hugsBorder(c, rows, cols) ? true : borderFlag;
            points.insert(points.end(), q, q + 4);
        }
        return !points.empty() && points.size() % 4 == 0 && !borderFlag;
    }

    for (std::size_t k = 0; k < boxes.size(); ++k) {
        const Contour& c = contours[order[k]];
        cv::RotatedRect box = boxes[k];
        borderFlag = hugsBorder(c, rows, cols);

        cv::Point2f p[4];
        box.points(p);
        // Counts the box's pixels that fall inside the picture, from the mean of its mask. A 500 x
        // 400 box with 150000 of them reaches 0.75 and is passed over, since 0.8 is required.
        const double inside = static_cast<double>(rows) * cols *
                              cv::mean(polygonMask(p, work.size(), work.type(), false))[0] / 255;
        const float boxArea = box.size.width * box.size.height;
        if (!(boxArea > 0) || static_cast<float>(inside / boxArea) < 0.8f) {
            borderFlag = false;
            continue;
        }
        cv::Point2f q[4];
        cornersFrom(box, origin, 20000.f, q);
        const SideFlags flags = sideFlags(q, rows, cols);
        if (mode == 0)
            shrink(box, flags);
        cornersFrom(box, origin, 20000.f, q);
        points.assign(q, q + 4);

        // A box whose corners all sit in the picture's corners is the whole picture, and is
        // decided here without the contour tests.
        if (q[0].x < 3 && q[0].y < 3 && q[1].x > cols - 4 && q[1].y < 3 && q[2].x > cols - 4 &&
            q[2].y > rows - 4 && q[3].x < 3 && q[3].y > rows - 4)
            return !borderFlag;

        const float minSide = std::min(box.size.width, box.size.height);
        const float maxSide = std::max(box.size.width, box.size.height);
        // Mode 2 first moves the corners 10 outward, then lets refineCorners settle them. The
        // distances are taken again afterwards because the tests below need those of the final
        // corners.
        if (mode == 2) {
            for (int i = 0; i < 4; ++i)
                points[i] += kPush[i];
        }
        float dist[4];
        int nearest[4];
        cornerDistances(points, 0, c, dist, nearest);
        if (mode == 2) {
            refineCorners(points, c, dist, nearest, maxSide, work.size(), work.type());
            cornerDistances(points, 0, c, dist, nearest);
        }

        bool nearBorder = false;
        for (const cv::Point& pt : c) {
            if (pt.x < 5 || pt.x > cols - 5 || pt.y < 5 || pt.y > rows - 5) {
                nearBorder = true;
                break;
            }
        }
        // Corner distance allowed for a straight side: 5 percent of the shorter side but at least
        // 20, or 35 near the border. A shorter side of 500 gives 25, raised to 35 if the contour
        // comes near the border.
        const float minLen = nearBorder ? 35.f : 20.f;
        const float anchor = std::max(minLen, static_cast<float>(0.05 * minSide));

        int goodSides = 0;
        const int n = static_cast<int>(c.size());
        for (int s = 0; s < 4; ++s) {
            const int a = nearest[s], b = nearest[(s + 1) % 4];
            const float chord = dist2f(cv::Point2f(c[a]), cv::Point2f(c[b]));
            float arc = 0;
            double acc = 0;
            auto step = [&](int from, int to) {
                for (int i = from; i <= to; ++i) {
                    acc += cv::norm(cv::Point2f(c[i]) - cv::Point2f(c[i + 1]));
                    arc = static_cast<float>(acc);
                }
            };
            // The contour stretch of a side is read from b forward to a. If a is smaller, the
            // stretch passes the contour's first point and is summed in two parts: with 1000
            // points, a 50 and b 900, that is 0 to 50 and 900 to 999.
            if (a < b) {
                step(0, a - 1);
                step(b, n - 2);
            } else {
                step(b, a - 2);
            }
            if (chord == 0.f) {
                if (arc == 0.f)
                    continue;  // both corners on one point: not good
                goodSides = 0;  // closed loop with no chord: not straight
                break;
            }
            // Relative excess of the contour's length over the straight distance: chord 200 and
            // arc 215 give 0.075, a good side. A pixel chain along a straight but slanted side is
            // already up to about 8 percent too long, so a limit much below 0.1 would refuse
            // tilted pages. Above 1.5 the whole candidate loses its good sides.
            const float e = std::fabs(chord - arc) / chord;
            if (e > 1.5f) {
                goodSides = 0;
                break;
            }
            if (e < 0.1f && dist[s] < anchor && dist[(s + 1) % 4] < anchor)
                ++goodSides;
        }

        int tight = 0, loose = 0;
        bool pairFlag = true;
        // For a shorter side of 300 the radii are 15, 20 and 30.
        const double tightR = maxd(10, 0.05 * minSide);
        const double pairR = maxd(20, 0.05 * minSide);
        const double looseR = maxd(10, 0.1 * minSide);
        for (int i = 0; i < 4; ++i) {
            if (dist[i] < tightR) {
                ++tight;
                if (tight == 2 && i > 0 && dist[i - 1] < pairR)
                    pairFlag = false;
            }
            if (dist[i] < looseR)
                ++loose;
        }

        // Away from the border, three loosely matching corners suffice, or two with two straight
        // sides. Near it, where the contour may follow the picture's edge, at least one straight
        // side and three tight corners are needed, or two neighbouring tight corners with two
        // straight sides.
        bool accept;
        if (!nearBorder)
            accept = loose >= 3 || (loose == 2 && goodSides >= 2);
        else if (goodSides == 1)
            accept = tight >= 3;
        else if (goodSides == 0)
            accept = false;
        else
            accept = tight >= 3 || (tight == 2 && !pairFlag);

        if (accept)
            return !borderFlag;
        borderFlag = false;
        points.clear();
    }
    return false;
}

// ---------------------------------------------------------------- detector

cv::Mat CDetectRectByContours_new::Resize(cv::Mat img, float& scale)
{
    // Brings the shorter side down to 600: 1200 x 1600 gives scale 0.5 and 600 x 800. A smaller
    // picture is returned as a header on the same pixels and scale is not written, so the caller
    // must set it to 1 beforehand.
    const int m = std::min(img.cols, img.rows);
    if (m > 600) {
        scale = 600.0f / static_cast<float>(m);
        cv::Mat out;
        cv::resize(img, out, cv::Size(0, 0), static_cast<double>(scale), static_cast<double>(scale),
                   cv::INTER_LINEAR);
        return out;
    }
    return img;
}

namespace zvdetect {

bool sizeCheck(const std::vector<cv::Point2f>& l)
{
    // Lengths are rounded down to even numbers before the test: 51.9 becomes 50 and fails, 52
    // passes; the other side needs 42. l must hold at least three corners in sequence.
    const int w = 2 * static_cast<int>(cv::norm(l[0] - l[1]) / 2);
    const int h = 2 * static_cast<int>(cv::norm(l[2] - l[1]) / 2);
    return static_cast<float>(w) > 50 && static_cast<float>(h) > 40;
}

bool mapCorners(const std::vector<cv::Point2f>& l, float scale, const cv::Rect& roi, int W, int H, cv::Point* out)
{
    // Corners are gathered here first, so out stays untouched if any value is not finite. A corner
    // at (300, 150) with scale 0.5 and a region starting at (100, 50) becomes (700, 350).
    cv::Point mapped[4];
    for (int i = 0; i < 4; ++i) {
        const float fx = l[i].x / scale + static_cast<float>(roi.x);
        const float fy = l[i].y / scale + static_cast<float>(roi.y);
        if (!std::isfinite(fx) || !std::isfinite(fy))
            return false;
        // Limited as a float first, because converting a value outside int's range is undefined;
        // the second clamp then puts the corner inside the picture.
        const float cx = std::clamp(fx, -1.0f, static_cast<float>(W));
        const float cy = std::clamp(fy, -1.0f, static_cast<float>(H));
        mapped[i].x = std::clamp(static_cast<int>(cx), 0, W - 1);
        mapped[i].y = std::clamp(static_cast<int>(cy), 0, H - 1);
    }
    for (int i = 0; i < 4; ++i)
        out[i] = mapped[i];
    return true;
}

// Corners of the box or polygon, starting at the one nearest to the origin.
int fromOrigin(const std::vector<cv::Point2f>& in, std::vector<cv::Point2f>& out)
{
    // in must hold four points. out is appended to, not cleared, so pass an empty vector to get
    // exactly four.
    float best = 20000.f;
    int start = 0;
    for (int k = 0; k < 4; ++k) {
        const float d = static_cast<float>(cv::norm(in[k]));
        if (d < best) {
            best = d;
            start = k;
        }
    }
    for (int k = 0; k < 4; ++k)
        out.push_back(in[(start + k) % 4]);
    return start;
}

cv::Mat workingPicture(const cv::Mat& img, cv::Rect& roi, float& scale)
{
    const int W = img.cols, H = img.rows;
    // An unusable region means the whole picture. Its origin is then reset to 0 so that mapCorners
    // adds no offset later; a region that starts right at the far edge has no area after cutting
    // and ends up the same way.
    const bool invalid = roi.x < 0 || roi.y < 0 || roi.width < 1 || roi.height < 1 || roi.x > W || roi.y > H ||
                         roi.width > W || roi.height > H;
    // A region reaching past the right or bottom edge is cut at the edge.
    const cv::Rect cut = invalid ? cv::Rect() : (roi & cv::Rect(0, 0, W, H));
    cv::Mat picture;
    if (cut.area() <= 0) {
        roi.x = 0;
        roi.y = 0;
        picture = img;
    } else {
        picture = img(cut);
    }
    cv::Mat working = CDetectRectByContours_new::Resize(picture, scale);
    if (working.channels() == 4) {
        cv::Mat bgr;
        cv::cvtColor(working, bgr, cv::COLOR_BGRA2BGR);
        return bgr;
    }
    // Without scaling or conversion the result would still be a view of the caller's picture, and
    // im2bw would filter that in place. Comparing u as well as data also catches a cut-out, whose
    // data pointer differs although the buffer is the same.
    return working.data == img.data || working.u == img.u ? working.clone() : working;
}

bool largestBoxCorners(const cv::Mat& mask, std::vector<cv::Point2f>& list)
{
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    // Ranks contours by their own enclosed area, not by box area, and ignores those of 2500 or
    // less. list is appended to only when one is found.
    int bestArea = 2500;
    bool any = false;
    cv::RotatedRect box;
    for (const auto& c : contours) {
        const int area = static_cast<int>(cv::contourArea(c, false));
        if (area > bestArea) {
            bestArea = area;
            box = zv::minAreaRect(c);
            any = true;
        }
    }
    if (!any)
        return false;
    cv::Point2f p[4];
    box.points(p);
    fromOrigin(std::vector<cv::Point2f>(p, p + 4), list);
    return true;
}

bool edgeStripFallback(const cv::Mat& working, float& status, std::vector<cv::Point2f>& list)
{
    // The page is whatever is brighter than a dark desk.
    if (working.channels() != 3 || working.cols < 20)
        return false;
    std::vector<cv::Mat> planes;
    cv::split(working, planes);
    cv::Mat fallback = cv::Mat::zeros(working.size(), CV_8UC1);
    for (const cv::Mat& p : planes) {
        // The 20 leftmost and 20 rightmost columns stand for the desk. All three planes must be
        // below 35 on both sides, otherwise there is no search. The cut is the sum of the two
        // means but at least 25: 10 and 20 give 30, 5 and 5 give 25.
        const float L = static_cast<float>(cv::mean(p(cv::Rect(0, 0, 20, p.rows)))[0]);
        const float R = static_cast<float>(cv::mean(p(cv::Rect(p.cols - 20, 0, 20, p.rows)))[0]);
        if (!(L < 35 && R < 35))
            return false;
        fallback |= above(p, std::max(25.0f, L + R));
    }
    return acceptRule(CDetectRectByContours_new::findMaxConyours(fallback, list, 0), list, status) &&
           list.size() >= 4;
}

}  // namespace zvdetect

using namespace zvdetect;

// Runs the whole detection and leaves the verdict and the corner output to finishDetection.
// useLargestContour replaces the card-shape test by the largest filled contour, which skips
// acceptRule at this stage. roi is a copy; its origin may be reset to 0 by workingPicture and is
// needed again when the corners are mapped back.
bool CDetectRectByContours_new::DetectRect(cv::Mat img, float& status, cv::Point* corners, cv::Rect roi,
                                           bool useLargestContour)
{
    if (!corners || !searchable(img, false))
        return false;
    const int W = img.cols, H = img.rows;
    float scale = 1.0f;
    cv::Mat working = workingPicture(img, roi, scale);

    // For a BGR picture im2bw filters working in place, so finishDetection later receives the
    // filtered pixels, not the plain reduced copy.
    cv::Mat mask = im2bw(working);
    IDcard(mask);

    std::vector<cv::Point2f> list;
    bool found = false;
    if (!useLargestContour) {
        found = acceptRule(findMaxConyours1(mask, list, 0), list, status);
    } else {
        cv::Mat filled;
        fillHole(mask.clone(), filled);
        mask = filled;
        const Contours contours = externalContours(mask);
        int bestArea = 2500;
        const Contour* best = nullptr;
        cv::RotatedRect bestBox;
        for (const Contour& c : contours) {
            const cv::RotatedRect box = zv::minAreaRect(c);
            const int area = static_cast<int>(cv::contourArea(c, false));
            if (area > bestArea) {
                bestArea = area;
                best = &c;
                bestBox = box;
            }
        }
        if (best) {
            Contour poly;
            // Simplified with a tolerance of 30 pixels. Exactly four vertices are used as they
            // are, so a page seen at an angle keeps its slanted sides; any other number falls back
            // to the enclosing box.
            cv::approxPolyDP(*best, poly, 30.0, true);
            std::vector<cv::Point2f> four;
            if (poly.size() == 4) {
                for (const cv::Point& p : poly)
                    four.emplace_back(p);
            } else {
                cv::Point2f p[4];
                bestBox.points(p);
                four.assign(p, p + 4);
            }
            fromOrigin(four, list);
            found = true;
        }
    }

    return finishDetection(found, list, working, status, scale, roi, W, H, corners);
}
