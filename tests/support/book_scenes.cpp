/*
 * Draws book spreads and flat pages from parameter structs, and measures how straight the text on
 * a page runs. Both edges of a spread come from one lift curve, and outline, fold, word blocks and
 * figure are placed through it, so a change to that curve moves them together. Each drawing seeds
 * its own generator and draws from it in code order, so an added or skipped draw changes what
 * follows it. On the measuring side, spineSide takes its lines from textLineRows and shares its
 * darkness limit of 110.
 */
#include "book_scenes.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zvtest {

namespace {

// Position across a page: 0 at its outer border, 1 at the spine.
double acrossPage(const SpreadParams& p, double x)
{
    const double spine = spreadSpine(p);
    const double outer = x < spine ? p.margin : p.size.width - p.margin;
    // On the right page both differences are negative, so one formula serves both sides. With the
    // default spread (spine 800, margin 70), x = 435 gives 365 / 730 = 0.5 and x = 1165 gives -365
    // / -730 = 0.5. The clamp keeps desk columns at 0.
    return std::clamp((x - outer) / (spine - outer), 0.0, 1.0);
}

// Upward rise of the top edge (downward of the bottom edge) at x.
double lift(const SpreadParams& p, double x)
{
    const double u = acrossPage(p, x);
    // The dip is 1 at the spine and decays away from it: with pinchWidth 0.05 it is down to 0.37
    // at u = 0.95. A width of 0 switches it off instead of dividing by zero.
    const double dip = p.pinchWidth > 0 ? std::exp(-(1 - u) / p.pinchWidth) : 0.0;
    // The default spread ends at 18 - 45 = -27 at the spine, so there the top edge lies at 187 and
    // the bottom edge at 813.
    return p.bow * std::sin(M_PI / 2 * u) - p.pinch * dip;
}

}  // namespace

double spreadTop(const SpreadParams& p, double x) { return p.top - lift(p, x); }
double spreadBottom(const SpreadParams& p, double x) { return p.top + p.pageHeight + lift(p, x); }

SpreadParams scaledSpread(double f)
{
    SpreadParams p;
    // The struct's defaults are read and overwritten in place. pinchWidth is a share of the page,
    // so it stays as it is, like the seed and the noise.
    p.size = cv::Size(cvRound(p.size.width * f), cvRound(p.size.height * f));
    p.margin = cvRound(p.margin * f);
    p.top = cvRound(p.top * f);
    p.pageHeight = cvRound(p.pageHeight * f);
    p.bow *= f;
    p.pinch *= f;
    return p;
}

SpreadParams cameraSpread()
{
    SpreadParams p = scaledSpread(4208.0 / 1600.0);
    // Must come before the new size is set, since it needs the scaled height: (3120 - 2630) / 2
    // moves the top edge down by 245.
    p.top += (3120 - p.size.height) / 2;
    p.size = cv::Size(4208, 3120);
    return p;
}

// The two crops overlap by a fifth of the width, so both contain the spine: 1600 columns give
// 0..960 and 640..1600.
cv::Rect leftPageRect(cv::Size s) { return cv::Rect(0, 0, 3 * s.width / 5, s.height); }
cv::Rect rightPageRect(cv::Size s) { return cv::Rect(2 * s.width / 5, 0, 3 * s.width / 5, s.height); }

cv::Mat drawSpread(const SpreadParams& p)
{
    cv::RNG rng(p.seed);
    const int W = p.size.width, H = p.size.height;
    cv::Mat img(p.size, CV_8UC3, p.desk);
    // Desk grain.
    cv::Mat grain(p.size, CV_8UC3);
    // The upper bound is exclusive, so the grain adds 0 to 11 per channel. The page is filled
    // later and covers it.
    rng.fill(grain, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(12));
    img += grain;

    // Page outline, sub-pixel (4 fractional bits).
    constexpr int shift = 4;
    constexpr double unit = 1 << shift;
    std::vector<cv::Point> outline;
    const int x0 = p.margin, x1 = W - p.margin;
    // The top edge runs left to right and the bottom edge back again, so the polygon does not
    // cross itself. Coordinates are sixteenths of a pixel: 160.5 is stored as 2568.
    for (int x = x0; x <= x1; ++x) outline.emplace_back(x * unit, cvRound(spreadTop(p, x) * unit));
    for (int x = x1; x >= x0; --x) outline.emplace_back(x * unit, cvRound(spreadBottom(p, x) * unit));
    cv::fillPoly(img, std::vector<std::vector<cv::Point>>{outline}, p.paper, cv::LINE_AA, shift);
    // The fold at the spine.
    const int spine = spreadSpine(p);
    cv::line(img, cv::Point(spine, cvRound(spreadTop(p, spine))), cv::Point(spine, cvRound(spreadBottom(p, spine))),
             cv::Scalar(150, 155, 160), 3, cv::LINE_AA);

    if (p.text) {
        // Word blocks on lines that follow the page's curve, inside a margin
        // parallel to the outer border.
        const int lines = 22;
        for (int side = 0; side < 2; ++side) {
            const int left = side == 0 ? x0 + 70 : spine + 50;
            const int right = side == 0 ? spine - 50 : x1 - 70;
            for (int l = 1; l <= lines; ++l) {
                // Runs from 1.5 / 24 to 22.5 / 24, which leaves equal space above and below. Since
                // it is a share of the local page height, outer lines bend like the edges while
                // lines near the middle stay almost straight.
                const double share = (l + 0.5) / (lines + 2.0);
                int x = left;
                while (x < right - 20) {
                    // Words are 15 to 64 pixels wide and cut at the right limit. Each is a level
                    // block placed by its centre, so a curved line is made of small steps.
                    const int w = std::min(right - x, 15 + rng.uniform(0, 50));
                    const double xc = x + w / 2.0;
                    const double y = spreadTop(p, xc) + share * (spreadBottom(p, xc) - spreadTop(p, xc));
                    cv::rectangle(img, cv::Rect(x, cvRound(y) - 4, w, 8), cv::Scalar(40, 40, 45), cv::FILLED);
                    x += w + 8 + rng.uniform(0, 6);
                }
            }
        }
    }
    if (p.figure) {
        // A light blue block in the outer top part of each page.
        const int size = p.pageHeight / 8;
        for (int side = 0; side < 2; ++side) {
            const int x = side == 0 ? x0 + 90 : x1 - 90 - size;
            const int y = cvRound(spreadTop(p, x)) + p.pageHeight / 8;
            cv::rectangle(img, cv::Rect(x, y, size, size), cv::Scalar(250, 160, 60), cv::FILLED);
        }
    }
    if (p.fingers) {
        const cv::Scalar skin(120, 160, 215);
        const int mid = p.top + p.pageHeight / 2;
        // Each ellipse reaches 50 pixels onto the page and 40 onto the desk. Text starts 70 pixels
        // in, so the fingers hide no words.
        cv::ellipse(img, cv::Point(x0 + 5, mid + 60), cv::Size(45, 22), 0, 0, 360, skin, cv::FILLED, cv::LINE_AA);
        cv::ellipse(img, cv::Point(x1 - 5, mid - 80), cv::Size(45, 22), 0, 0, 360, skin, cv::FILLED, cv::LINE_AA);
    }
    if (p.noiseSigma > 0) {
        // Noise is signed, so it is added in 16 bits; the conversion back saturates to 0..255. It
        // follows the word draws in the generator, so switching text off also changes the noise
        // pattern.
        cv::Mat noise(p.size, CV_16SC3);
        rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(p.noiseSigma));
        cv::Mat wide;
        img.convertTo(wide, CV_16SC3);
        wide += noise;
        wide.convertTo(img, CV_8UC3);
    }
    (void)H;
    return img;
}

cv::Mat drawFlatPage(const FlatPageParams& p)
{
    cv::RNG rng(p.seed);
    const cv::Scalar paper = p.colouredPaper ? cv::Scalar(60, 200, 240) : cv::Scalar(226, 230, 234);
    cv::Mat img(p.size, CV_8UC3, paper);
    const int W = p.size.width, H = p.size.height;
    for (int y = H / 12; y < H - H / 12; y += 40) {
        int x = W / 8;
        while (x < W - W / 10) {
            const int w = std::min(W - W / 10 - x, 15 + rng.uniform(0, 50));
            cv::rectangle(img, cv::Rect(x, y, w, 8), cv::Scalar(40, 40, 45), cv::FILLED);
            x += w + 8 + rng.uniform(0, 6);
        }
    }
    if (p.wedge) {
        // The wedge is 40 rows deep at the left border and thins to nothing a third of the way
        // across.
        const std::vector<cv::Point> wedge{{0, 0}, {W / 3, 0}, {0, 40}};
        cv::fillConvexPoly(img, wedge, cv::Scalar(8, 8, 8), cv::LINE_AA);
    }
    // Centred on the border, so only the right half shows. It reaches W / 14 inwards, short of the
    // text that starts at W / 8.
    if (p.finger)
        cv::ellipse(img, cv::Point(0, H / 2), cv::Size(W / 14, H / 40), 0, 0, 360, cv::Scalar(120, 160, 215),
                    cv::FILLED, cv::LINE_AA);
    return img;
}

std::vector<double> textLineRows(const cv::Mat& page, int x0, int x1)
{
    cv::Mat grey;
    if (page.channels() == 3)
        cv::cvtColor(page, grey, cv::COLOR_BGR2GRAY);
    else
        grey = page;
    std::vector<double> dark(grey.rows, 0.0);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = std::max(0, x0); x < std::min(grey.cols, x1); ++x)
            dark[y] += grey.at<uchar>(y, x) < 110 ? 1.0 : 0.0;
    // A row belongs to a text line when a quarter of the window is dark: 35 pixels in a window of
    // 140.
    const double need = 0.25 * (x1 - x0);
    std::vector<double> centres;
    for (int y = 0; y < grey.rows;) {
        if (dark[y] < need) {
            ++y;
            continue;
        }
        // Consecutive rows that pass form one line, and its centre is their mean weighted by dark
        // pixels. A bar on rows 83 to 90 gives 86.5.
        double sum = 0, weight = 0;
        while (y < grey.rows && dark[y] >= need) {
            sum += y * dark[y];
            weight += dark[y];
            ++y;
        }
        centres.push_back(sum / weight);
    }
    return centres;
}

SpineSide spineSide(const cv::Mat& page, bool spineRight)
{
    SpineSide out;
    if (page.empty()) return out;
    cv::Mat grey;
    if (page.channels() == 3)
        cv::cvtColor(page, grey, cv::COLOR_BGR2GRAY);
    else
        grey = page;
    const std::vector<double> rows = textLineRows(grey, grey.cols * 40 / 100, grey.cols * 60 / 100);
    out.lines = static_cast<int>(rows.size());
    // Too few lines for a spacing: lean and curl stay 0 here, so a caller has to look at lines and
    // ended before reading 0 as flat.
    if (rows.size() < 3) return out;
    std::vector<double> gaps;
    for (size_t i = 1; i < rows.size(); ++i) gaps.push_back(rows[i] - rows[i - 1]);
    // The median keeps one missed line from distorting the spacing: a single gap of 80 among gaps
    // of 40 still gives 40.
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    const double spacing = gaps[gaps.size() / 2];
    const int third = grey.cols / 3, stub = std::max(4, grey.cols / 30);
    auto inked = [&](int x, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y) n += grey.at<uchar>(y, x) < 110;
        return n;
    };
    std::vector<int> ends(rows.size(), -1);
    for (size_t i = 0; i < rows.size(); ++i) {
        // Half a spacing to each side keeps neighbouring lines out: centre 86.5 and spacing 40
        // give rows 66 to 106.
        const int y0 = std::max(0, static_cast<int>(rows[i] - spacing / 2));
        const int y1 = std::min(grey.rows, static_cast<int>(rows[i] + spacing / 2) + 1);
        // The column of ink nearest the spine, within the spine-side third.
        int end = -1;
        if (spineRight) {
            // Walks from the spine-side border inwards. Two dark pixels in a column are required,
            // so a lone speck does not count as a line's end.
            for (int x = grey.cols - 1; x >= grey.cols - third && end < 0; --x)
                if (inked(x, y0, y1) >= 2) end = x;
        } else {
            for (int x = 0; x < third && end < 0; ++x)
                if (inked(x, y0, y1) >= 2) end = x;
        }
        if (end < 0) continue;
        ends[i] = end;
        ++out.ended;
        // Where the line lies at that end: the centre of its ink there.
        const int x0 = spineRight ? std::max(0, end - stub) : end, x1 = spineRight ? end + 1 : std::min(grey.cols, end + stub + 1);
        // The strip includes the end column, which holds at least two dark pixels, so weight is
        // not zero below.
        double sum = 0, weight = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (grey.at<uchar>(y, x) < 110) {
                    sum += y;
                    weight += 1;
                }
        // A shift of 6 pixels at a spacing of 40 counts as 0.15.
        out.curl = std::max(out.curl, std::abs(sum / weight - rows[i]) / spacing);
    }
    // Most lines end right at the text's spine-side edge (a few end short of
    // it): the end nearest the spine in each third of the lines marks it.
    double lo = 1e9, hi = -1e9;
    for (int part = 0; part < 3; ++part) {
        int best = -1;
        // Twenty lines split into 0..5, 6..12 and 13..19. Lines without an end are skipped.
        for (size_t i = rows.size() * part / 3; i < rows.size() * (part + 1) / 3; ++i) {
            if (ends[i] < 0) continue;
            if (best < 0 || (spineRight ? ends[i] > best : ends[i] < best)) best = ends[i];
        }
        if (best < 0) continue;
        lo = std::min(lo, static_cast<double>(best));
        hi = std::max(hi, static_cast<double>(best));
    }
    // When no line had an end, lo and hi keep their start values and the lean is 0. Ends at 640,
    // 652 and 645 give 12.
    out.lean = hi >= lo ? hi - lo : 0;
    return out;
}

}  // namespace zvtest
