#pragma once
// State and drawing of the interactive levels dialog (CAutoLevel::AdjustLevelCustom).
// One dialog at a time: the state below is shared by the whole process.
#include <opencv2/core.hpp>

extern cv::Mat g_src, g_dst, g_hist, g_hist2;
extern int g_nThresholdSlider_Low, g_nThresholdSlider_High;
extern int g_nThresholdSlider_Low_Min, g_nThresholdSlider_High_Min;
extern int g_nThresholdSlider_Low_Max, g_nThresholdSlider_High_Max;
extern int g_nThresholOtus;

// Trackbar callback: redraws both windows from the sliders.
void on_Trackbar(int position, void* userData);

// The dialog's state for a picture without opening windows: the picture,
// its histogram, the sliders at 50 and 200 and the grey optimal threshold.
// False for an empty picture or when the histogram cannot be drawn.
bool levelsDialogPrepare(const cv::Mat& src);
// What the windows show for the current sliders: g_dst (the stretched copy)
// and g_hist2 (the histogram with the high, low and threshold marks).
void levelsDialogRender();
