// Book page edges for programs that link the library: the polylines, and a
// copy of the picture with the edges marked.
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "BookEdges/BookEdgeSearch.h"
#include "ExtendedServices/imgColorEnhanceW.h"

std::vector<std::vector<cv::Point_<float>>> CimgColorEnhanceW::bookEdgeDetW(cv::Mat picture, int side) {
    if (picture.empty()) return {};
    const cv::Mat work = zvbook::workingPicture(picture, side);
    cv::Mat grey;
    cv::cvtColor(work, grey, work.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    const cv::Mat edges = zvbook::edgeMask(grey);

    // The page: the largest bright component above the guessed threshold.
    const int t = std::max(35, std::min(100, triangleThreshold(grey)));
    cv::Mat fg;
    cv::threshold(grey, fg, t, 255, cv::THRESH_BINARY);
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(fg, labels, stats, centroids, 8, CV_32S);
    int page = 0, area = -1;
    for (int l = 1; l < n; ++l)
        if (stats.at<int>(l, cv::CC_STAT_AREA) > area) {
            area = stats.at<int>(l, cv::CC_STAT_AREA);
            page = l;
        }
    cv::Mat pageEdge;
    cv::bitwise_and(edges, labels == page, pageEdge);
    return zvbook::searchEdges(pageEdge, side, true);
}

cv::Mat CimgColorEnhanceW::bookEdgeDetLabW(cv::Mat picture, int side) {
    // Only BGR pictures are read (three bytes a pixel); others come back unmarked.
    if (picture.empty() || picture.type() != CV_8UC3) return picture;
    const cv::Mat work = zvbook::workingPicture(picture, side);
    cv::Mat bright(work.size(), CV_8UC1);
    for (int y = 0; y < work.rows; ++y) {
        const std::uint8_t* p = work.ptr<std::uint8_t>(y);
        std::uint8_t* b = bright.ptr<std::uint8_t>(y);
        for (int x = 0; x < work.cols; ++x, p += 3) b[x] = std::max(p[0], std::max(p[1], p[2]));
    }
    bright = histStretchW(bright, 0.1f, 0.05f);
    cv::Mat pageEdge;
    cv::bitwise_and(zvbook::edgeMask(bright), bright > 35, pageEdge);
    const std::vector<zvbook::Curve> edges = zvbook::searchEdges(pageEdge, side, false);
    if (edges.empty()) return picture;
    cv::Mat marked = picture.clone();
    for (const zvbook::Curve& line : edges)
        for (const cv::Point2f& p : line)
            cv::circle(marked, cv::Point(cvRound(p.x), cvRound(p.y)), 5, cv::Scalar(0, 0, 255), -1, cv::LINE_8);
    return marked;
}
