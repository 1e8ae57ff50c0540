/*
 * Draws text pages, stamps and colour pictures without random input. Text is real glyphs fitted to
 * the line pitch, and both page kinds get theirs from drawTextLines. Sizes derive from the picture
 * or diameter, with lower limits that keep strokes visible on small pictures.
 */
#include "classification_scenes.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <string>

namespace zvtest {

void drawTextLines(cv::Mat& img, cv::Rect area, int count, const cv::Scalar& ink)
{
    if (count <= 0) return;
    const double step = static_cast<double>(area.height) / count;
    // Letter height about half the line pitch.
    const double fontScale = std::max(0.3, 0.5 * step / 22.0);
    // Stroke width follows the font: a pitch of 44 gives scale 1 and thickness 2.
    const int thickness = std::max(1, static_cast<int>(fontScale * 2.2));
    const std::string word = "WOMBADGXZQ";
    for (int i = 0; i < count; ++i) {
        // The baseline sits three quarters down each line's slot, which leaves room below the
        // letters.
        const int baseY = area.y + static_cast<int>((i + 0.75) * step);
        int x = area.x;
        for (int w = 0; x < area.x + area.width; ++w) {
            const std::string s(1, word[w % word.size()]);
            const cv::Size ts = cv::getTextSize(s, cv::FONT_HERSHEY_SIMPLEX, fontScale, thickness, nullptr);
            // A letter that would cross the right edge ends the line, so none is cut. An area
            // narrower than the first letter stays empty.
            if (x + ts.width > area.x + area.width) break;
            cv::putText(img, s, {x, baseY}, cv::FONT_HERSHEY_SIMPLEX, fontScale, ink, thickness, cv::LINE_AA);
            x += ts.width + std::max(2, ts.width / 5);
        }
    }
}

cv::Mat textPage(cv::Size size, int lines)
{
    cv::Mat page(size, CV_8UC3, cv::Scalar(243, 245, 246));
    const int mx = size.width / 10, my = size.height / 8;
    drawTextLines(page, cv::Rect(mx, my, size.width - 2 * mx, size.height - 2 * my), lines);
    return page;
}

void drawStamp(cv::Mat& img, cv::Point centre, int diameter, const cv::Scalar& colour)
{
    const int r = diameter / 2, t = std::max(2, diameter / 25);
    // The radius is reduced by half the stroke so that the ring stays within the diameter: 100
    // gives radius 48 and stroke 4, reaching 50.
    cv::circle(img, centre, r - t / 2, colour, t, cv::LINE_AA);
    cv::circle(img, centre, r * 2 / 3, colour, std::max(1, t / 2), cv::LINE_AA);
    const int b = r / 2;
    cv::line(img, centre - cv::Point(b, 0), centre + cv::Point(b, 0), colour, t, cv::LINE_AA);
    cv::line(img, centre - cv::Point(0, b), centre + cv::Point(0, b), colour, t, cv::LINE_AA);
}

cv::Mat colourPhoto(cv::Size size, int lines)
{
    cv::Mat m(size, CV_8UC3, cv::Scalar(40, 120, 200));
    const int w = size.width, h = size.height;
    // With text, the shapes are squeezed into the upper half so that the pale band does not cover
    // them.
    const int shapesH = lines > 0 ? h / 2 : h;
    cv::circle(m, {w / 4, shapesH / 2}, shapesH / 3, cv::Scalar(200, 40, 40), cv::FILLED);
    cv::rectangle(m, cv::Rect(w / 2, shapesH / 6, w / 3, shapesH * 2 / 3), cv::Scalar(30, 200, 60), cv::FILLED);
    cv::ellipse(m, {w * 3 / 4, shapesH * 3 / 4}, {w / 6, shapesH / 8}, 20, 0, 360, cv::Scalar(220, 40, 200),
                cv::FILLED);
    if (lines > 0) {
        cv::rectangle(m, cv::Rect(0, h / 2, w, h - h / 2), cv::Scalar(215, 240, 250), cv::FILLED);
        drawTextLines(m, cv::Rect(w / 10, h / 2 + h / 20, w * 8 / 10, h / 2 - h / 10), lines);
    }
    return m;
}

}  // namespace zvtest
