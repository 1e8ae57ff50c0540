#include "Compare.h"
#include "DetectRectShared.h"

#include <algorithm>
#include <cstring>

namespace {

// 255 where src > t (real threshold), else 0; src is 8-bit.
cv::Mat above(const cv::Mat& src, double t)
{
    cv::Mat out;
    cv::threshold(src, out, t, 255, cv::THRESH_BINARY);
    return out;
}

}  // namespace

// Scale a frame so that its shorter side becomes 600, in the steps that keep
// bilinear reduction from skipping rows.
cv::Mat toWorkingScale(const cv::Mat& frame, float s)
{
    cv::Mat a, b;
    if (s < 0.25f) {
        cv::resize(frame, a, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
        cv::resize(a, b, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
        const double f = static_cast<double>(s) / 0.25;
        cv::resize(b, a, cv::Size(), f, f, cv::INTER_LINEAR);
        return a;
    }
    if (s < 0.5f) {
        cv::resize(frame, a, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
        const double f = static_cast<double>(s) / 0.5;
        cv::resize(a, b, cv::Size(), f, f, cv::INTER_LINEAR);
        return b;
    }
    const double f = static_cast<double>(s);
    cv::resize(frame, a, cv::Size(), f, f, cv::INTER_LINEAR);
    return a;
}

namespace {

cv::Mat edgesOf(const cv::Mat& frame)
{
    return Cgrad(medianGrey(frame));
}

bool sameFrame(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return false;
    const size_t rowBytes = a.cols * a.elemSize();
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), rowBytes) != 0)
            return false;
    return true;
}

// Edge masks of the last two frames compared on this thread, each with a copy
// of its frame. A preview loop passes one call's current frame as the next
// call's previous frame, whose edges are then taken from here.
class EdgeCache {
public:
    cv::Mat edges(const cv::Mat& frame, float scale)
    {
        for (const Entry& e : m_entries)
            if (e.scale == scale && sameFrame(e.frame, frame))
                return e.edges;
        Entry& e = m_entries[m_next];
        m_next ^= 1;
        e.edges = edgesOf(toWorkingScale(frame, scale));
        frame.copyTo(e.frame);
        e.scale = scale;
        return e.edges;
    }

private:
    struct Entry {
        cv::Mat frame;
        float scale = 0;
        cv::Mat edges;
    };
    Entry m_entries[2];
    int m_next = 0;
};

}  // namespace

cv::Mat medianGrey(const cv::Mat& frame)
{
    cv::Mat grey;
    if (frame.channels() == 1) {
        cv::medianBlur(frame, grey, 3);
        return grey;
    }
    cv::cvtColor(frame, grey, frame.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    cv::medianBlur(grey, grey, 3);
    return grey;
}

cv::Mat Cgrad(cv::Mat src)
{
    zvdetect::EdgeStrength s;
    zvdetect::edgeStrength(src, s, false);
    const double m = s.meanBoth;
    const double t = 1.5 * m > 50 ? 1.5 * m : 50;
    cv::threshold(s.both, s.both, t, 255, cv::THRESH_BINARY);
    return s.both;
}

std::vector<std::vector<cv::Point>> dropSpecks(const cv::Mat& mask, cv::Mat& kept)
{
    std::vector<std::vector<cv::Point>> contours;
    // findContours leaves its input as it is (OpenCV 3.2 and later): no copy.
    cv::findContours(mask, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
    contours.erase(std::remove_if(contours.begin(), contours.end(),
                                  [](const std::vector<cv::Point>& c) { return cv::contourArea(c, false) < 10; }),
                   contours.end());
    kept.create(mask.size(), CV_8UC1);
    kept.setTo(0);
    zv::fillOutlines(kept, contours, cv::Scalar(255));
    return contours;
}

bool CCompare::Compare1(cv::Mat current, cv::Mat previous, int, std::vector<CvRect> rects)
{
    if (current.empty() || previous.empty())
        return false;
    if (current.rows != previous.rows || current.cols != previous.cols ||
        current.channels() != previous.channels())
        return false;
    const int ch = current.channels();
    if (current.depth() != CV_8U || previous.depth() != CV_8U || (ch != 1 && ch != 3 && ch != 4))
        return false;

    const float s = 600.0f / static_cast<float>(std::min(current.rows, current.cols));
    thread_local EdgeCache cache;
    const cv::Mat e2 = cache.edges(previous, s);
    const cv::Mat e1 = cache.edges(current, s);
    if (e1.size() != e2.size())
        return false;

    cv::Mat diff;
    cv::absdiff(e1, e2, diff);
    const double m = cv::mean(diff)[0];
    int t = 2 * m > 30 ? static_cast<int>(2 * m) : 30;
    // A difference on half the picture or more is a change, not "no change":
    // keep the threshold below 255 so that such a difference stays in the mask.
    t = std::min(t, 254);
    cv::Mat change = above(diff, t);

    cv::Mat kept;
    dropSpecks(change, kept);

    if (rects.empty())
        return cv::mean(kept)[0] <= 0.3;

    // Rectangles are clipped to the working image; one wholly outside adds nothing.
    const cv::Rect whole(0, 0, kept.cols, kept.rows);
    double sum = 0;
    for (const CvRect& r : rects) {
        const cv::Rect part = cv::Rect(r.x, r.y, r.width, r.height) & whole;
        if (part.area() > 0)
            sum += cv::mean(kept(part))[0];
    }
    return sum <= 0.3;
}
