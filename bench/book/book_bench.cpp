// The book chain of a capture on a drawn 4208 x 3120 spread, both pages as
// the capture SDK runs them (landmarks, stretch, inpaint), per step; against
// one cv::remap of the whole frame with a ready map, and against the 700
// cell warps of the flattening alone. Also the chain's resident-set growth.
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <fstream>
#include <string>

#include "Adapter.h"
#include "Book/BookProcess.h"
#include "ZvImage/ZvImageApi.h"
#include "book_scenes.h"

namespace {

// Times the flattening of book pages, as a whole through the image handles and step by step
// through CBookProcess, with two plain OpenCV loops to compare against. The pictures all come from
// one spread, drawn on first use and then shared; page() clones one half of it. The step
// benchmarks share leftSteps(), whose constructor finds the key points and then flattens the page
// with them, so that a step can run on the stored result of the one before it.
const cv::Mat& spread()
{
    static const cv::Mat s = [] {
        zvtest::SpreadParams p = zvtest::cameraSpread();
        p.fingers = true;
        return zvtest::drawSpread(p);
    }();
    return s;
}

cv::Mat page(int side)
{
    const cv::Size s = spread().size();
    return spread()(side == 0 ? zvtest::leftPageRect(s) : zvtest::rightPageRect(s)).clone();
}

// Resident set in kB.
long rssKb()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    // VmHWM is the highest resident set so far, not the current one. stol skips the blanks after
    // the colon and stops at the unit; without such a line the result is 0.
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// One page through landmarks, stretch and inpaint, as the SDK calls them.
void chainPage(KImage* h, int side)
{
    KBookInfo* l = new KBookInfo();
    KBookInfo* r = new KBookInfo();
    // The landmark call gets both records, but the stretch gets rec twice for the side in use and
    // null for the other. The landmarks have to come first, since rec carries them to the stretch.
    KBookInfo* rec = side == 0 ? l : r;
    yktBookStretch_Getlandamarks(side == 0 ? h : nullptr, side == 0 ? nullptr : h, l, r);
    KImage* flat = yktBookStretch_landamarksStretch(side == 0 ? h : nullptr, side == 0 ? nullptr : h,
                                                     side == 0 ? rec : nullptr, side == 0 ? rec : nullptr,
                                                     side == 0 ? nullptr : rec, side == 0 ? nullptr : rec, false);
    KImage* done = yktBookStretch_inpaint(flat, 0);
    benchmark::DoNotOptimize(done);
    yktReleaseImage(&done);
    yktReleaseImage(&flat);
    delete l;
    delete r;
}

void BM_BookChain_TwoPages(benchmark::State& state)
{
    KImage* left = CAdapter::Mat2kimg(page(0));
    KImage* right = CAdapter::Mat2kimg(page(1));
    // Taken once both handles exist, so their pixels are not counted as growth. Both readings are
    // peaks, so the difference is 0 if the chain stays below the earlier maximum.
    const long before = rssKb();
    for (auto _ : state) {
        chainPage(left, 0);
        chainPage(right, 1);
    }
    state.counters["peak_rss_growth_MB"] = (rssKb() - before) / 1024.0;
    yktReleaseImage(&left);
    yktReleaseImage(&right);
}

struct PageSteps {
    cv::Mat picture;
    EdgeCurves keys;
    cv::Mat flat;
    explicit PageSteps(int side) : picture(page(side))
    {
        keys = CBookProcess::GetKeyPointsFromEdges(CBookProcess::DetectEdges(picture, side), 35, false);
        flat = CBookProcess::Flatting(picture, keys);
    }
};

const PageSteps& leftSteps()
{
    static const PageSteps s(0);
    return s;
}

void BM_Step_Landmarks(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            CBookProcess::GetKeyPointsFromEdges(CBookProcess::DetectEdges(leftSteps().picture, 0), 35, false));
}

void BM_Step_Flatting(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(CBookProcess::Flatting(leftSteps().picture, leftSteps().keys).data);
}

void BM_Step_Inpaint(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(CBookProcess::BookStretch_inpaint(leftSteps().flat, 0).data);
}

void BM_Step_FingerHidding(benchmark::State& state)
{
    // The clone keeps the shared flat page unchanged whatever the call does to its argument; the
    // copy is part of the measured time.
    for (auto _ : state) benchmark::DoNotOptimize(CBookProcess::FingerHidding(leftSteps().flat.clone(), 0).data);
}

// Floor of any dewarp: one remap of the frame with a ready map.
void BM_cvRemap_Frame(benchmark::State& state)
{
    const cv::Mat& s = spread();
    cv::Mat mx(s.size(), CV_32F), my(s.size(), CV_32F);
    for (int y = 0; y < s.rows; ++y)
        for (int x = 0; x < s.cols; ++x) {
            // The maps hold absolute source positions. At y = 314 the sine is about 1, so the
            // output pixel at x = 100 is read from about x = 103.
            mx.at<float>(y, x) = x + 3.0f * std::sin(y / 200.0f);
            my.at<float>(y, x) = y + 3.0f * std::sin(x / 200.0f);
        }
    cv::Mat out;
    for (auto _ : state) {
        cv::remap(s, out, mx, my, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(out.data);
    }
}

// The flattening's 700 cell transforms alone, on the same page and cells.
void BM_cvCellWarps_700(benchmark::State& state)
{
    const PageSteps& p = leftSteps();
    // Whole pixels per cell; a remainder is dropped. A flat page 1800 wide gives cw = 51, and 35
    // cells cover 1785.
    const int cw = p.flat.cols / 35, ch = p.flat.rows / 20;
    const std::vector<cv::Point2f> dst{{0, 0}, {cw - 1.f, 0}, {cw - 1.f, ch - 1.f}, {0, ch - 1.f}};
    const auto& T = p.keys[0];
    const auto& B = p.keys[1];
    cv::Mat cell;
    for (auto _ : state)
        for (int r = 0; r < 20; ++r)
            for (int c = 0; c < 35; ++c) {
                auto at = [&](int col, int row) {
                    // Row 0 lies on the top curve and row 20 on the bottom one. Row 5 gives t =
                    // 0.25, so between y = 40 and y = 840 it falls on 240.
                    const float t = row / 20.0f;
                    return T[col] + t * (B[col] - T[col]);
                };
                // The order must match dst: curve point c + 1 goes to the left edge of the cell
                // and c to the right. With c up to 34, both curves need at least 36 points.
                const std::vector<cv::Point2f> src{at(c + 1, r), at(c, r), at(c, r + 1), at(c + 1, r + 1)};
                const cv::Mat H = cv::findHomography(src, dst);
                cv::warpPerspective(p.picture, cell, H, cv::Size(cw, ch), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
                benchmark::DoNotOptimize(cell.data);
            }
}

}  // namespace

// Registered first, so the steps below have not yet raised the process's memory peak when the
// chain's growth is read.
BENCHMARK(BM_BookChain_TwoPages)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Step_Landmarks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step_Flatting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step_FingerHidding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step_Inpaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvRemap_Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvCellWarps_700)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
