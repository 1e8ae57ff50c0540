// Interactive levels dialog: a histogram window with two sliders and a
// preview window. Not re-entrant: one dialog per process at a time.
#include "AutoLevelDialog.h"

#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "Adjust/Histogram.h"
#include "Display.h"
#include "AutoLevel.h"
#include "Threshold/AdaptiveThreshold.h"

// Each render rebuilds g_dst from g_src and g_hist2 from g_hist, so neither the stretch nor the
// marks pile up as a slider moves.
cv::Mat g_src, g_dst, g_hist, g_hist2;
int g_nThresholdSlider_Low = 50;
int g_nThresholdSlider_High = 200;
int g_nThresholdSlider_Low_Min = 0;
int g_nThresholdSlider_High_Min = 0;
int g_nThresholdSlider_Low_Max = 255;
int g_nThresholdSlider_High_Max = 255;
int g_nThresholOtus = 0;

namespace {
const char* const kLevelsWindow = "[色阶调整]";
const char* const kPreviewWindow = "[图像预览]";
}  // namespace

bool levelsDialogPrepare(const cv::Mat& src)
{
    if (src.empty())
        return false;
    // Later renders read this private copy, so they do not depend on the caller's pixels. When the
    // histogram cannot be drawn, g_src is already replaced but the sliders keep their old values.
    g_src = src.clone();
    if (!CHistogram::DrawHistogram(g_src, g_hist))
        return false;
    g_nThresholdSlider_Low = 50;
    g_nThresholdSlider_High = 200;
    cv::Mat grey;
    if (g_src.channels() == 3)
        cv::cvtColor(g_src, grey, cv::COLOR_BGR2GRAY);
    else
        grey = g_src.clone();
    // Used for the green mark; the stretch itself takes only the two sliders.
    g_nThresholOtus = CAdaptiveThreshold::OptimalThreshold(grey, 0, nullptr);
    return true;
}

void levelsDialogRender()
{
    g_dst = g_src.clone();
    if (!g_dst.empty())
        CAutoLevel::StrechHistogram(g_dst.data, g_dst.cols, g_dst.rows, 8 * g_dst.channels(),
                                    static_cast<int>(g_dst.step), g_nThresholdSlider_Low, g_nThresholdSlider_High,
                                    0, 255);
    g_hist2 = g_hist.clone();
    // g_dst is already up to date here; only the marks need a histogram and a divisor above zero.
    if (g_hist2.empty() || g_nThresholdSlider_Low_Max <= 0)
        return;
    // Converts a level to a column: a histogram 510 pixels wide with a maximum of 255 gives f = 2,
    // so level 200 is drawn at x = 400.
    const float f = static_cast<float>(g_hist2.cols) / static_cast<float>(g_nThresholdSlider_Low_Max);
    auto mark = [](int level, float scale, const cv::Scalar& colour) {
        const int x = static_cast<int>(static_cast<float>(level) * scale);
        cv::line(g_hist2, cv::Point(x, 0), cv::Point(x, g_hist2.rows), colour, 1, cv::LINE_8);
    };
    // Later lines cover earlier ones, so the threshold mark stays visible where it meets a slider
    // mark.
    mark(g_nThresholdSlider_High, f, cv::Scalar(255, 0, 0));
    mark(g_nThresholdSlider_Low, f, cv::Scalar(0, 0, 255));
    mark(g_nThresholOtus, f, cv::Scalar(0, 255, 0));
}

void on_Trackbar(int, void*)
{
    levelsDialogRender();
    zvdisplay::imshow(kLevelsWindow, g_hist2);
    zvdisplay::imshow(kPreviewWindow, g_dst);
}

bool CAutoLevel::AdjustLevelCustom(cv::Mat src, cv::Mat& dst)
{
    if (!levelsDialogPrepare(src))
        return false;
    zvdisplay::namedWindow(kLevelsWindow, 0);
    zvdisplay::resizeWindow(kLevelsWindow, 510, 510);
    zvdisplay::namedWindow(kPreviewWindow, 0);
    zvdisplay::resizeWindow(kPreviewWindow, 480, 640);

    char low[64], high[64];
    std::snprintf(low, sizeof low, "低(%d-%d)", g_nThresholdSlider_Low_Min, g_nThresholdSlider_Low_Max);
    std::snprintf(high, sizeof high, "高(%d-%d)", g_nThresholdSlider_Low_Min, g_nThresholdSlider_Low_Max);
    zvdisplay::createTrackbar(low, kLevelsWindow, &g_nThresholdSlider_Low, g_nThresholdSlider_Low_Max, on_Trackbar);
    zvdisplay::createTrackbar(high, kLevelsWindow, &g_nThresholdSlider_High, g_nThresholdSlider_Low_Max, on_Trackbar);
    // Both windows are filled before waitKey blocks, so they show the picture before a slider is
    // touched.
    on_Trackbar(g_nThresholdSlider_Low, nullptr);
    on_Trackbar(g_nThresholdSlider_High, nullptr);
    zvdisplay::waitKey(0);
    // g_dst holds the last render; the clone gives the caller pixels of its own, apart from the
    // global state.
    dst = g_dst.clone();
    return true;
}
