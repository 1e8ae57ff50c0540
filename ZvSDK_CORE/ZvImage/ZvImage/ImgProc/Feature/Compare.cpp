#include "Compare.h"
#include "DetectRectShared.h"

#include <algorithm>
#include <cstring>

namespace {

// toWorkingScale into out, through half and quarter for the intermediate
// reductions; all keep their buffers from one call to the next when the
// sizes repeat.
void workingScaleInto(const cv::Mat& frame, float s, cv::Mat& half, cv::Mat& quarter, cv::Mat& out)
{
    if (s < 0.25f) {
        cv::resize(frame, half, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
        cv::resize(half, quarter, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
        const double f = static_cast<double>(s) / 0.25;
        cv::resize(quarter, out, cv::Size(), f, f, cv::INTER_LINEAR);
        return;
    }
    if (s < 0.5f) {
        cv::resize(frame, half, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
        const double f = static_cast<double>(s) / 0.5;
        cv::resize(half, out, cv::Size(), f, f, cv::INTER_LINEAR);
        return;
    }
    const double f = static_cast<double>(s);
    cv::resize(frame, out, cv::Size(), f, f, cv::INTER_LINEAR);
}

}  // namespace

// Scale a frame so that its shorter side becomes 600, in the steps that keep
// bilinear reduction from skipping rows.
cv::Mat toWorkingScale(const cv::Mat& frame, float s)
{
    cv::Mat half, quarter, out;
    workingScaleInto(frame, s, half, quarter, out);
    return out;
}

namespace {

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

// medianGrey into out, through grey for a colour frame's grey copy.
void medianGreyInto(const cv::Mat& frame, cv::Mat& grey, cv::Mat& out)
{
    if (frame.channels() == 1) {
        cv::medianBlur(frame, out, 3);
        return;
    }
    cv::cvtColor(frame, grey, frame.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    cv::medianBlur(grey, out, 3);
}

// Cgrad into out, through strength.
void cgradInto(const cv::Mat& src, zvdetect::EdgeStrength& strength, cv::Mat& out)
{
    zvdetect::edgeStrength(src, strength, false);
    const double m = strength.meanBoth;
    const double t = 1.5 * m > 50 ? 1.5 * m : 50;
    cv::threshold(strength.both, out, t, 255, cv::THRESH_BINARY);
}

// Working pictures of one thread's comparisons. A preview loop compares
// frames of one size, so after its first frames no picture-sized buffer is
// allocated again.
struct Scratch {
    cv::Mat half, quarter, scaled, grey, blurred;
    zvdetect::EdgeStrength strength;
    cv::Mat diff, change, kept;
};

// Edges of a frame into out: Cgrad(medianGrey(toWorkingScale(frame, scale))).
void edgesInto(const cv::Mat& frame, float scale, Scratch& w, cv::Mat& out)
{
    workingScaleInto(frame, scale, w.half, w.quarter, w.scaled);
    medianGreyInto(w.scaled, w.grey, w.blurred);
    cgradInto(w.blurred, w.strength, out);
}

// Edge masks of the last two frames compared on this thread, each with a copy
// of its frame. A preview loop passes one call's current frame as the next
// call's previous frame, whose edges are then taken from here. A lookup
// never replaces the entry the lookup before it answered from, so the two
// masks of one comparison stay apart; the masks are rewritten in place.
class EdgeCache {
public:
    const cv::Mat& edges(const cv::Mat& frame, float scale, Scratch& w)
    {
        for (int i = 0; i < 2; ++i) {
            Entry& e = m_entries[i];
            if (e.scale == scale && sameFrame(e.frame, frame)) {
                m_next = i ^ 1;
                return e.edges;
            }
        }
        Entry& e = m_entries[m_next];
        m_next ^= 1;
        // A frame that failed half-way is never taken for a cached one.
        e.scale = 0;
        edgesInto(frame, scale, w, e.edges);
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
    cv::Mat grey, out;
    medianGreyInto(frame, grey, out);
    return out;
}

cv::Mat Cgrad(cv::Mat src)
{
    zvdetect::EdgeStrength s;
    cv::Mat out;
    cgradInto(src, s, out);
    return out;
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
    thread_local Scratch w;
    thread_local EdgeCache cache;
    const cv::Mat& e2 = cache.edges(previous, s, w);
    const cv::Mat& e1 = cache.edges(current, s, w);
    if (e1.size() != e2.size())
        return false;

    cv::absdiff(e1, e2, w.diff);
    const double m = cv::mean(w.diff)[0];
    int t = 2 * m > 30 ? static_cast<int>(2 * m) : 30;
    // A difference on half the picture or more is a change, not "no change":
    // keep the threshold below 255 so that such a difference stays in the mask.
    t = std::min(t, 254);
    cv::threshold(w.diff, w.change, t, 255, cv::THRESH_BINARY);

    cv::Mat& kept = w.kept;
    dropSpecks(w.change, kept);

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
