/*
 * Shifts hue, saturation and lightness of a BGR picture by way of 8-bit HLS. The channels of an
 * HSL object hold the requested changes, and adjustByOpencv sums their weighted shares for a hue,
 * then bakes the outcome into lookup tables before it touches a pixel. The row bands run in
 * parallel and share those tables read-only, so the tables must be complete before the bands
 * start.
 */
#include "Adjust/HSL.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

// Columns are fade-in start, full start, full end and fade-out end in degrees. Neighbouring ranges
// overlap over their 30-degree fades, so their weights add up to 1: hue 30 is half row 1 and half
// row 2. Row 1 wraps past 360, which is why its full start (345) exceeds its full end (15).
const float kRanges[7][4] = {
    {0, 0, 360, 360},       {315, 345, 15, 45},     {15, 45, 75, 105},   {75, 105, 135, 165},
    {135, 165, 195, 225},   {195, 225, 255, 285},   {255, 285, 315, 345},
};

std::uint8_t truncByte(float v) {
    const float t = std::trunc(v);
    // Written as a negated test so that NaN also ends as 0.
    if (!(t > 0.0f)) return 0;
    return t >= 255.0f ? 255 : static_cast<std::uint8_t>(t);
}

float clamp100(float v) { return std::min(100.0f, std::max(-100.0f, v)); }

// New saturation and lightness (0..1) for summed changes ds and dl.
void changeSL(float& s, float& l, float ds, float dl) {
    // The sums of several channels can leave -100..100, and beyond that the factors below would
    // turn negative.
    ds = clamp100(ds);
    if (ds < 0) {
        s = static_cast<float>(s * (1 + ds / 100.0));
    } else {
        s = static_cast<float>(s + (1 - s) * ds / 100.0);
        l = static_cast<float>(l + (1 - l) * 0.1 * ds / 100.0);
    }
    dl = clamp100(dl);
    if (ds >= 0 && dl >= 0) {
        // Builds on the s already raised above: s = 0.5 with ds = 50 and dl = 0 goes to 0.75, then
        // to 0.8125.
        s = static_cast<float>(s + (1 - s) * ds / 200.0 - s * 0.3 * dl / 200.0);
        l = static_cast<float>(l + ((1 - l) / 200.0) * (dl + 0.1 * ds));
    } else if (ds >= 0) {
        s = static_cast<float>(s + (1 - s) * ds / 100.0);
        l = static_cast<float>(l + ((1 - l) / 200.0) * (dl + 0.1 * ds));
        // Darkening subtracts a share of 1 - l, which can exceed l: l = 0.2 with ds = 0 and dl =
        // -100 gives -0.2.
        if (l < 0) l = 0;
    } else if (dl >= 0) {
        l = static_cast<float>(l + (1 - l) * dl / 100.0);
        s = static_cast<float>(s - s * 0.3 * dl / 100.0);
    } else {
        s = static_cast<float>(s * (1 + ds / 100.0));
        l = static_cast<float>(l * (1 + dl / 100.0));
    }
}

}  // namespace

namespace cv {

HSLChannel::HSLChannel() : hueShift(0), saturationChange(0), lightnessChange(0), defined(false) {
    setColorIndex(0);
}

HSLChannel::~HSLChannel() = default;

void HSLChannel::setColorIndex(int index) {
    // The four limits are copied from the row of the clamped index, so change the range through
    // this method; writing colorIndex alone leaves the old limits in place.
    colorIndex = std::min(6, std::max(0, index));
    fadeInStart = kRanges[colorIndex][0];
    fullStart = kRanges[colorIndex][1];
    fullEnd = kRanges[colorIndex][2];
    fadeOutEnd = kRanges[colorIndex][3];
}

void HSLChannel::calcDefined() { defined = hueShift != 0 || saturationChange != 0 || lightnessChange != 0; }

void HSLChannel::adjust(int h, float* delta) {
    const float hf = static_cast<float>(h);
    float weight = 0.0f;
    if (colorIndex == 0) {
        weight = 1.0f;
    } else if (fullStart < fullEnd) {
        if (hf < fadeInStart || hf > fadeOutEnd) return;
        if (hf >= fullStart && hf <= fullEnd)
            weight = 1.0f;
        else if (hf >= fadeInStart && hf <= fullStart)
            weight = (hf - fadeInStart) / (fullStart - fadeInStart);
        else
            weight = (fadeOutEnd - hf) / (fadeOutEnd - fullEnd);
    } else {
        // Full weight on both sides of the 0/360 seam. Hue 330 falls through to the fade-in and
        // gets (330 - 315) / 30 = 0.5.
        if ((hf >= fullStart && hf <= 360.0f) || (hf >= 0.0f && hf <= fullEnd))
            weight = 1.0f;
        else if (hf >= fadeInStart && hf <= fullStart)
            weight = (hf - fadeInStart) / (fullStart - fadeInStart);
        else if (hf >= fullEnd && hf <= fadeOutEnd)
            weight = (fadeOutEnd - hf) / (fadeOutEnd - fullEnd);
        else
            return;
    }
    delta[0] += hueShift * weight;
    delta[1] += saturationChange * weight;
    delta[2] += lightnessChange * weight;
}

HSL::HSL() {
    for (int i = 0; i < 7; ++i) channels[i].setColorIndex(i);
}

HSL::~HSL() = default;

bool HSL::adjustByOpencv(Mat& picture) {
    if (picture.empty() || picture.type() != CV_8UC3) return false;
    // The change fields are public and can be set without updating the flag, so it is refreshed
    // before the table loop relies on it.
    for (HSLChannel& c : channels) c.calcDefined();

    // The changes depend on the hue alone, so each hue byte gets its new
    // hue and its saturation and lightness tables once.
    std::vector<std::uint8_t> hueOut(256), sOut(256 * 256), lOut(256 * 256);
    for (int H = 0; H < 256; ++H) {
        const int h = 2 * H;
        float d[3] = {0, 0, 0};
        for (HSLChannel& c : channels)
            if (c.defined) c.adjust(h, d);
        // Remainder toward zero, then into 0..359 (in double: any shift fits).
        double rest = std::fmod(std::trunc(static_cast<double>(h + d[0])), 360.0);
        // fmod keeps the sign: hue 10 shifted by -30 gives -20, which becomes 340 and is stored as
        // byte 170.
        if (rest < 0) rest += 360.0;
        const int nh = std::isfinite(rest) ? static_cast<int>(rest) % 360 : h;
        hueOut[H] = static_cast<std::uint8_t>(nh / 2);
        for (int v = 0; v < 256; ++v) {
            // Saturation never depends on lightness, nor lightness on saturation.
            float s = v / 255.0f, l = v / 255.0f;
            changeSL(s, l, d[1], d[2]);
            sOut[H * 256 + v] = truncByte(s * 255.0f);
            lOut[H * 256 + v] = truncByte(l * 255.0f);
        }
    }
    // Row bands: to HLS, through the tables and back, each band on its own.
    parallel_for_(Range(0, picture.rows), [&](const Range& rows) {
        Mat band = picture.rowRange(rows.start, rows.end);
        // Size and type stay the same, so the conversion reuses the band's memory, which is the
        // picture's own.
        cvtColor(band, band, COLOR_BGR2HLS);
        for (int y = 0; y < band.rows; ++y) {
            std::uint8_t* p = band.ptr<std::uint8_t>(y);
            for (int x = 0; x < band.cols; ++x, p += 3) {
                const int H = p[0];
                p[0] = hueOut[H];
                // HLS order puts lightness in the second byte and saturation in the third.
                p[1] = lOut[H * 256 + p[1]];
                p[2] = sOut[H * 256 + p[2]];
            }
        }
        cvtColor(band, band, COLOR_HLS2BGR);
    }, std::max(1.0, picture.rows / 32.0));
    return true;
}

}  // namespace cv
