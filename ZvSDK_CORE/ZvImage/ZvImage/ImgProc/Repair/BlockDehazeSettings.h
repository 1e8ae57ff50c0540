#pragma once
// Settings and trackbar callbacks of the interactive block dehazing
// (process-wide, no lock; nothing in the library registers the callbacks).
#include <opencv2/core/types_c.h>

extern int block;     // block side in pixels, 500
extern int w1;        // weight in percent, 100
extern double w;      // weight of on_trackbar2, set by on_trackbar1
extern IplImage* src;  // source picture, unset until a caller sets it
extern IplImage* dst;  // last result (released on the next run)

// Dehaze src with the current settings into dst and show it when a display
// is there; nothing while src is unset.
void on_trackbar1(int position);
void on_trackbar2(int position);
