// Multi-document detection: optimal global threshold, outer contours, boxes.
#include "Feature/CropRectByCV.h"

#include "Enhancement/Grey.h"
#include "ZvServices.h"

#include <algorithm>
#include <cmath>

// Finds several bright documents on a darker ground. Process shrinks the picture, thresholds it,
// traces the outer contours and fills parallel arrays of boxes, angles, areas and corners, the
// corners scaled back to the picture it was given. SetEffectRect must come before Process, and
// GetBoxes reads the results afterwards; CombineBoxes can reduce them to one outline.
// detectRectMulti runs this sequence on a padded copy and takes the padding off the corners again.
CCropRectByCV::CCropRectByCV() = default;

// The rectangle is in pixels of the picture given to Process; zero width or height means the whole
// picture. Process replaces it with its scaled form, so set it again before each run.
void CCropRectByCV::SetEffectRect(cv::Rect rect) { m_effect = rect; }

// Starts at the mean grey and moves to the midpoint between the means of the darker and brighter
// pixels until it stays put. With 90 pixels at 40 and 10 at 200, it starts at 56, moves to 120 and
// stops there.
int CCropRectByCV::OptimalThreshold(const cv::Mat& grey)
{
    int histSize = 256;
    float range[] = {0, 256};
    const float* ranges[] = {range};
    cv::Mat hist;
    cv::calcHist(&grey, 1, nullptr, cv::Mat(), hist, 1, &histSize, ranges);
    double total = 0, sum = 0;
    for (int i = 0; i < 256; ++i) {
        total += hist.at<float>(i);
        sum += i * static_cast<double>(hist.at<float>(i));
    }
    if (total <= 0)
        return 0;
    int t = static_cast<int>(sum / total);
    // The fixed number of rounds ends the loop even if the value does not settle.
    for (int iter = 0; iter < 256; ++iter) {
        double n0 = 0, s0 = 0, n1 = 0, s1 = 0;
        for (int i = 0; i < 256; ++i) {
            const double h = hist.at<float>(i);
            if (i <= t) {
                n0 += h;
                s0 += i * h;
            } else {
                n1 += h;
                s1 += i * h;
            }
        }
        const double m0 = n0 > 0 ? s0 / n0 : 0.0;
        // An empty bright class counts as 255. A uniform picture of grey 100 thus settles at 177
        // and gives a blank mask, not one solid box.
        const double m1 = n1 > 0 ? s1 / n1 : 255.0;
        const int next = static_cast<int>((m0 + m1) / 2);
        if (next == t)
            break;
        t = next;
    }
    return t;
}

void CCropRectByCV::Process(const cv::Mat& image, float scale)
{
    // Reset before the checks, so an early return leaves no boxes from an earlier run.
    m_boxCount = 0;
    if (image.empty() || image.depth() != CV_8U || scale <= 0.f)
        return;
    m_width = image.cols;
    m_height = image.rows;
    m_scale = scale;

    const cv::Size ws(static_cast<int>(m_width * scale), static_cast<int>(m_height * scale));
    if (ws.width < 1 || ws.height < 1)
        return;
    cv::Mat work;
    cv::resize(image, work, ws, 0, 0, cv::INTER_NEAREST);
    cv::medianBlur(work, work, 7);
    const cv::Mat grey = zv::greyOf(work);
    cv::Mat bin;
    cv::threshold(grey, bin, OptimalThreshold(grey), 255, cv::THRESH_BINARY);
    cv::medianBlur(bin, bin, 7);

    cv::Rect search(0, 0, bin.cols, bin.rows);
    if (m_effect.width > 0 && m_effect.height > 0) {
        m_effect = cv::Rect(static_cast<int>(m_effect.x * scale), static_cast<int>(m_effect.y * scale),
                            static_cast<int>(m_effect.width * scale), static_cast<int>(m_effect.height * scale));
        search = m_effect & cv::Rect(0, 0, bin.cols, bin.rows);
        if (search.area() <= 0)
            return;
        // Corners are shifted by the region actually searched.
        m_effect.x = search.x;
        m_effect.y = search.y;
    } else {
        // CaculatePoint adds the x and y of m_effect to each corner, so they must be zero when the
        // whole picture is searched.
        m_effect = cv::Rect();
    }
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(bin(search).clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    // Contour points count from the corner of search. Boxes must be made before CaculatePoint,
    // which reads them to derive angles, areas and corners.
    CaculateBoxForContours(contours);
    CaculatePoint();
}

void CCropRectByCV::CaculateBoxForContours(const std::vector<std::vector<cv::Point>>& contours)
{
    // One two-hundredth of the whole working picture, even when only a region is searched: 2000 x
    // 1500 at scale 0.5 gives 3750 pixels.
    const int minArea = static_cast<int>(static_cast<float>(m_width) * m_scale * static_cast<float>(m_height) *
                                         m_scale / 20.f / 10.f);
    m_boxCount = 0;
    for (const auto& c : contours) {
        // Once the arrays are full the remaining contours are ignored; boxes are taken in contour
        // order, not by size.
        if (m_boxCount >= kMaxBoxes)
            break;
        if (std::fabs(cv::contourArea(c)) > minArea)
            m_boxes[m_boxCount++] = zv::minAreaRect(c);
    }
}

void CCropRectByCV::CaculatePoint()
{
    for (int i = 0; i < m_boxCount; ++i) {
        // Folds the angle into -45..45, the tilt from the nearest axis: -80 becomes 10 and 90
        // becomes 0. The box itself keeps its own angle.
        float a = m_boxes[i].angle;
        if (a < -45.f)
            a += 90.f;
        if (a > 45.f)
            a -= 90.f;
        m_angles[i] = a;
        // Areas are in working pixels, unlike the corners, which are scaled back.
        m_areas[i] = m_boxes[i].size.width * m_boxes[i].size.height;
        cv::Point2f p[4];
        m_boxes[i].points(p);
        for (int j = 0; j < 4; ++j) {
            // The region offset is in working pixels, so it is added before the division by the
            // scale. With p.x = 10.3, offset 50 and scale 0.5, x is 60 and the corner lies at 120.
            const int x = static_cast<int>(static_cast<double>(p[j].x) + 0.5 + m_effect.x);
            const int y = static_cast<int>(static_cast<double>(p[j].y) + 0.5 + m_effect.y);
            m_corners[4 * i + j] = cv::Point(static_cast<int>(static_cast<float>(x) / m_scale),
                                             static_cast<int>(static_cast<float>(y) / m_scale));
        }
    }
}

// The pointers lead into this object: they must not outlive it, and the next Process or
// CombineBoxes overwrites what they show. Box i has corners 4 * i to 4 * i + 3. Either pointer
// argument may be null.
void CCropRectByCV::GetBoxes(const cv::Point** corners, const float** angles, int& count) const
{
    if (corners)
        *corners = m_corners.data();
    if (angles)
        *angles = m_angles.data();
    count = m_boxCount;
}

// Moves the boxes with both sides over 150 to the front in their old order and returns their
// number; entries from that number on are not cleared.
int CCropRectByCV::FilterBoxes(cv::RotatedRect* boxes, int count)
{
    if (!boxes || count <= 0)
        return 0;
    std::vector<cv::RotatedRect> kept;
    for (int i = 0; i < count; ++i)
        if (boxes[i].size.width > 150 && boxes[i].size.height > 150)
            kept.push_back(boxes[i]);
    std::copy(kept.begin(), kept.end(), boxes);
    return static_cast<int>(kept.size());
}

bool CCropRectByCV::isInTheBoxes(const cv::RotatedRect* boxes, int count, const cv::RotatedRect& box, int& index)
{
    if (!boxes)
        return false;
    auto corners = [](const cv::RotatedRect& b) {
        cv::Point2f p[4];
        b.points(p);
        return std::vector<cv::Point2f>(p, p + 4);
    };
    const std::vector<cv::Point2f> mine = corners(box);
    for (int i = 0; i < count; ++i) {
        const std::vector<cv::Point2f> theirs = corners(boxes[i]);
        // A match needs one box's centre strictly inside the other, tested both ways so that a
        // small box within a large one is found whichever is asked about. index is written only on
        // a match.
        if (cv::pointPolygonTest(theirs, box.center, true) > 0 || cv::pointPolygonTest(mine, boxes[i].center, true) > 0) {
            index = i;
            return true;
        }
    }
    return false;
}

// Leaves one outline in the first slot: the largest box, joined with another of nearly the same
// tilt if there is one.
void CCropRectByCV::CombineBoxes()
{
    int best = -1, bestArea = 0;
    for (int i = 0; i < m_boxCount; ++i)
        if (best < 0 || m_areas[i] > static_cast<float>(bestArea)) {
            best = i;
            bestArea = static_cast<int>(m_areas[i]);
        }
    if (best < 0)
        return;
    int partner = -1;
    // Takes the first box in index order within 2 degrees, however far away it lies.
    for (int i = 0; i < m_boxCount && partner < 0; ++i)
        if (i != best && std::fabs(m_angles[i] - m_angles[best]) < 2.0f)
            partner = i;
    std::array<cv::Point, 4> joined;
    if (partner < 0) {
        std::copy_n(m_corners.begin() + 4 * best, 4, joined.begin());
    } else {
        std::vector<cv::Point> pts(m_corners.begin() + 4 * best, m_corners.begin() + 4 * best + 4);
        pts.insert(pts.end(), m_corners.begin() + 4 * partner, m_corners.begin() + 4 * partner + 4);
        cv::Point2f p[4];
        // The smallest rectangle around all eight corners, so the space between the two boxes is
        // included.
        zv::minAreaRect(pts).points(p);
        for (int j = 0; j < 4; ++j)
            joined[j] = cv::Point(static_cast<int>(p[j].x), static_cast<int>(p[j].y));
    }
    std::copy(joined.begin(), joined.end(), m_corners.begin());
    m_boxCount = 1;
}

namespace zvsvc {

// Working scale for a padded width. Above 4160 the working width stays
// near 2080 so that large stills are not searched more coarsely than 12 MP.
float multiRectScale(int paddedWidth)
{
    if (paddedWidth <= 640)
        return 1.0f;
    // At 4160 the halved width is 2080, which is where the formula below takes over, so the scale
    // does not jump there.
    if (paddedWidth <= 4160)
        return 0.5f;
    return 2080.0f / static_cast<float>(paddedWidth);
}

std::vector<Quad> detectRectMulti(const cv::Mat& m, const KRect& region)
{
    constexpr int kMargin = 20;
    std::vector<Quad> out;
    if (m.empty() || m.depth() != CV_8U)
        return out;
    cv::Mat src = m;
    if (m.channels() == 4)
        cv::cvtColor(m, src, cv::COLOR_BGRA2BGR);
    cv::Mat padded;
    // Repeating the edge pixels gives pages that touch the picture's edge some room without adding
    // a false edge of another colour.
    cv::copyMakeBorder(src, padded, kMargin, kMargin, kMargin, kMargin, cv::BORDER_REPLICATE);

    CCropRectByCV crop;
    // A zero right or bottom means the whole padded picture. A region from (100, 50) to (500, 350)
    // becomes x 120, y 70, 400 x 300.
    if (region.m_nRight != 0 && region.m_nBotton != 0) {
        // The caller's region is in picture coordinates: move it into the padded frame.
        crop.SetEffectRect(cv::Rect(region.m_nLeft + kMargin, region.m_nTop + kMargin,
                                    region.m_nRight - region.m_nLeft, region.m_nBotton - region.m_nTop));
    } else {
        crop.SetEffectRect(cv::Rect(0, 0, padded.cols, padded.rows));
    }
    crop.Process(padded, multiRectScale(padded.cols));
    const cv::Point* corners = nullptr;
    const float* angles = nullptr;
    int count = 0;
    crop.GetBoxes(&corners, &angles, count);
    for (int i = 0; i < count; ++i) {
        Quad q;
        q.angle = angles[i];
        // Corners found in the margin come out negative: (12, 30) becomes (-8, 10).
        for (int j = 0; j < 4; ++j)
            q.pts[j] = corners[4 * i + j] - cv::Point(kMargin, kMargin);
        out.push_back(q);
    }
    return out;
}

}  // namespace zvsvc
