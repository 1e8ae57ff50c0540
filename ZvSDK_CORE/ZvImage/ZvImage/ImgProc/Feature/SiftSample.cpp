// Whether two large frames show the same page, upright or half-turned: both
// pages are cut out straight, brought to one size and their ink compared
// with a tolerance of four pixels.
#include "Compare.h"
#include "DetectRectByContours_new.h"

#include <opencv2/calib3d.hpp>

#include <cmath>
#include <cstdio>

// Decides whether two frames match and reports 1 or 0. compareFrames scales both frames by one
// factor, finds a page in each, compares side lengths, lets DetectRect_seg cut the pages out and
// then compares ink masks, upright and turned by 180 degrees. The first step that fails ends the
// comparison with 0. DetectRect_seg works on the smallest rotated rectangle around its four
// corners, whose order does not matter, and replaces img only on success.
bool CDetectRectByContours_new::DetectRect_seg(cv::Mat& img, cv::Point* corners)
{
    if (img.empty() || !corners)
        return false;
    const std::vector<cv::Point> given(corners, corners + 4);
    cv::Point2f b[4];
    zv::minAreaRect(given).points(b);
    cv::Point L[4];
    for (int k = 0; k < 4; ++k)
        L[k] = cv::Point(cvRound(b[k].x), cvRound(b[k].y));
    // After the sort by y, entries 0 and 1 are the upper pair. The two swaps below then give top
    // left, top right, bottom right, bottom left, the order of the targets in `to`.
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 4; ++j) {
            if (L[j].y < L[i].y)
                std::swap(L[i], L[j]);
        }
    }
    if (L[1].x < L[0].x)
        std::swap(L[0], L[1]);
    if (L[2].x < L[3].x)
        std::swap(L[2], L[3]);
    // Rounded down to an even length: 101.4 gives 100, and anything below 2 gives 0.
    const float w = static_cast<float>(2 * static_cast<int>(cv::norm(L[0] - L[1]) / 2));
    const float h = static_cast<float>(2 * static_cast<int>(cv::norm(L[2] - L[1]) / 2));
    // Too small a box to straighten: the picture stays as it is.
    if (w < 2 || h < 2)
        return false;
    const std::vector<cv::Point2f> from(L, L + 4);
    const std::vector<cv::Point2f> to = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    const cv::Mat H = cv::findHomography(from, to, 0, 3.0, cv::noArray(), 2000, 0.995);
    if (H.empty())
        return false;
    cv::Mat out;
    cv::warpPerspective(img.clone(), out, H, cv::Size(static_cast<int>(w), static_cast<int>(h)), cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT, cv::Scalar::all(0));
    img = out;
    return true;
}

namespace {

// Working frames larger than this are not made (a frame much thinner than
// it is long would be enlarged without bound).
constexpr double kMaxWorkingPixels = 40e6;

void printElapsed(int64_t start)
{
    std::printf("execution time = %gs\n",
                static_cast<double>(cv::getTickCount() - start) / cv::getTickFrequency());
}

// Measures the two sides that meet at c[1], so the corners must follow each other around the page.
void sides(const cv::Point* c, float& longer, float& shorter)
{
    const float s1 = static_cast<float>(cv::norm(c[0] - c[1]));
    const float s2 = static_cast<float>(cv::norm(c[2] - c[1]));
    longer = std::max(s1, s2);
    shorter = std::min(s1, s2);
}

// Ink is darker than nine tenths of its 50 by 50 mean: a mean of 200 gives the limit 180, so 179
// is ink and 180 is not.
cv::Mat inkMask(const cv::Mat& grey)
{
    cv::Mat m, t;
    cv::blur(grey, m, cv::Size(50, 50), cv::Point(-1, -1), cv::BORDER_DEFAULT);
    m.convertTo(t, CV_8U, 0.9);
    return t > grey;
}

// One set pixel in a 9 by 9 window averages 255 / 81, rounded to 3 and so above 0: ink spreads
// four pixels each way.
void grow(cv::Mat& mask)
{
    cv::Mat b;
    cv::blur(mask, b, cv::Size(9, 9), cv::Point(-1, -1), cv::BORDER_DEFAULT);
    mask = b > 0;
}

cv::Mat greyPage(const cv::Mat& page, int frameChannels)
{
    cv::Mat g;
    if (frameChannels == 1)
        g = page.clone();
    else if (page.channels() == 4)
        cv::cvtColor(page, g, cv::COLOR_BGRA2GRAY);
    else
        cv::cvtColor(page, g, cv::COLOR_BGR2GRAY);
    return g;
}

int compareFrames(const cv::Mat& a, const cv::Mat& b)
{
    using D = CDetectRectByContours_new;
    if (a.empty() || b.empty() || a.depth() != CV_8U || b.depth() != CV_8U)
        return 0;
    for (const cv::Mat* m : {&a, &b}) {
        if (m->channels() != 1 && m->channels() != 3 && m->channels() != 4)
            return 0;
    }
    if (a.cols < 1600 && a.rows < 1200 && b.cols < 1600 && b.rows < 1200)
        return 0;
    const int64_t start = cv::getTickCount();

    // Taken from the shorter side of a and used for both, so that page sizes stay comparable: 3000
    // by 4000 gives 0.4.
    const float f = 1200.0f / static_cast<float>(std::min(a.cols, a.rows));
    for (const cv::Mat* m : {&a, &b}) {
        if (static_cast<double>(m->cols) * f * m->rows * f > kMaxWorkingPixels)
            return 0;
    }
    cv::Mat A, B;
    cv::resize(a, A, cv::Size(0, 0), f, f, cv::INTER_LINEAR);
    cv::resize(b, B, cv::Size(0, 0), f, f, cv::INTER_LINEAR);
    if (A.empty() || B.empty())
        return 0;

    cv::Point ca[4], cb[4];
    float sa = 0, sb = 0;
    const bool foundA = D::DetectRect(A.clone(), sa, ca, cv::Rect(0, 0, 0, 0), false);
    const bool foundB = D::DetectRect(B.clone(), sb, cb, cv::Rect(0, 0, 0, 0), false);
    // Without a page in both frames there is nothing to match.
    if (!foundA || !foundB)
        return 0;

    float longA, shortA, longB, shortB;
    sides(ca, longA, shortA);
    sides(cb, longB, shortB);
    if (std::fabs(longA - longB) > 30 || std::fabs(shortA - shortB) > 30)
        return 0;
    if (!D::DetectRect_seg(A, ca) || !D::DetectRect_seg(B, cb))
        return 0;
    // Transposing and mirroring turns a lying page 90 degrees clockwise, which leaves only the
    // half turn to try.
    for (cv::Mat* page : {&B, &A}) {
        if (page->rows < page->cols) {
            cv::Mat t;
            cv::transpose(*page, t);
            cv::flip(t, *page, 1);
        }
    }
    printElapsed(start);

    const cv::Mat gA = greyPage(A, a.channels());
    cv::Mat gB = greyPage(B, b.channels());
    cv::resize(gB, gB, gA.size(), 0, 0, cv::INTER_LINEAR);
    cv::Mat gR;
    cv::flip(gB, gR, -1);

    cv::Mat iA = inkMask(gA), iB = inkMask(gB), iR = inkMask(gR);
    for (cv::Mat* m : {&iA, &iB, &iR})
        cv::rectangle(*m, cv::Point(0, 0), cv::Point(gA.cols, gA.rows), cv::Scalar(0), 40, cv::LINE_8, 0);
    // Ungrown copies are kept because only the other page's mask may be grown: ink differs where
    // the other page has none within four pixels.
    cv::Mat kA = iA.clone(), kB = iB.clone(), kR = iR.clone();
    grow(iB);
    grow(iR);
    cv::Mat D1 = iA & ~iB, D2 = iA & ~iR;
    grow(kA);
    D1 |= kB & ~kA;
    D2 |= kR & ~kA;
    const auto blobs1 = dropSpecks(D1.clone(), D1);
    const auto blobs2 = dropSpecks(D2.clone(), D2);
    // The masks hold 0 or 255, so a mean of 2.5 is just under 1 percent of the page.
    const double m1 = cv::mean(D1)[0], m2 = cv::mean(D2)[0];
    printElapsed(start);

    if (m1 > 2.5 && m2 > 2.5)
        return 0;
    const auto& blobs = m1 <= 2.5 ? blobs1 : blobs2;
    // Long thin differences pass, but a blob over 10 pixels both ways does not.
    for (const auto& blob : blobs) {
        const cv::RotatedRect box = zv::minAreaRect(blob);
        if (box.size.height > 10 && box.size.width > 10)
            return 0;
    }
    return blobs.size() < 6 ? 1 : 0;
}

}  // namespace

void CCompare::sift_sample(cv::Mat a, cv::Mat b, int& result)
{
    result = compareFrames(a, b);
}
