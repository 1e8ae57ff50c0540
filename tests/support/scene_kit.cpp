#include "scene_kit.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zvtest {

namespace {

constexpr int kShift = 4;  // sub-pixel bits for drawing
constexpr double kOne = 1 << kShift;

// Working pictures kept from one scene to the next on the same thread: under
// the sanitizers every fresh picture-sized buffer costs a page fault per page,
// which made drawing most of the time of the cases that draw many scenes.
struct Scratch {
    cv::Mat coarse, grain, fine, mask, cover, shaded, wide, noise;
};

Scratch& scratch()
{
    thread_local Scratch s;
    return s;
}

// A continuous picture of the given size and type over the buffer `store`,
// which grows only when it is too small: scenes of several sizes in turn
// reuse the largest buffer instead of making a new one each time.
cv::Mat scratchPicture(cv::Mat& store, int rows, int cols, int type)
{
    const size_t bytes = size_t(rows) * size_t(cols) * CV_ELEM_SIZE(type);
    if (store.empty() || store.total() < bytes)
        store.create(1, int(std::max<size_t>(bytes, 1)), CV_8UC1);
    return cv::Mat(rows, cols, type, store.data);
}

cv::Point fixedPoint(const cv::Point2d& p)
{
    return cv::Point(static_cast<int>(std::lround(p.x * kOne)), static_cast<int>(std::lround(p.y * kOne)));
}

void fillQuad(cv::Mat& img, const cv::Point2d q[4], const cv::Scalar& colour)
{
    cv::Point pts[4];
    for (int i = 0; i < 4; ++i)
        pts[i] = fixedPoint(q[i]);
    cv::fillConvexPoly(img, pts, 4, colour, cv::LINE_AA, kShift);
}

// Fills a convex quad with exact area coverage at its edges (supersampled),
// so that its sides sit where the coordinates say, to a fraction of a pixel.
// Pixel (x, y) covers [x - 0.5, x + 0.5] x [y - 0.5, y + 0.5].
void fillCoverage(cv::Mat& img, const cv::Point2d q[4], const cv::Scalar& colour)
{
    std::vector<cv::Point2f> pts(q, q + 4);
    cv::Rect box = cv::boundingRect(pts);
    box.x -= 2;
    box.y -= 2;
    box.width += 4;
    box.height += 4;
    box &= cv::Rect(0, 0, img.cols, img.rows);
    if (box.area() <= 0)
        return;
    const int factor = double(box.area()) > 4e6 ? 2 : 4;
    cv::Mat fine = scratchPicture(scratch().mask, box.height * factor, box.width * factor, CV_8UC1);
    fine.setTo(0);
    cv::Point sub[4];
    for (int i = 0; i < 4; ++i) {
        const cv::Point2d s = (q[i] - cv::Point2d(box.x, box.y) + cv::Point2d(0.5, 0.5)) * factor - cv::Point2d(0.5, 0.5);
        sub[i] = fixedPoint(s);
    }
    cv::fillConvexPoly(fine, sub, 4, cv::Scalar(255), cv::LINE_8, kShift);
    cv::Mat cover = scratchPicture(scratch().cover, box.height, box.width, CV_8UC1);
    cv::resize(fine, cover, box.size(), 0, 0, cv::INTER_AREA);
    // Per coverage value: the weights of the blend, and the whole colour
    // where the quad covers a pixel fully (o * 0 + colour is colour).
    double keep[256], add[256][3];
    for (int a = 0; a < 256; ++a) {
        const double t = a / 255.0;
        keep[a] = 1 - t;
        for (int k = 0; k < 3; ++k)
            add[a][k] = colour[k] * t;
    }
    uchar full[3];
    for (int k = 0; k < 3; ++k)
        full[k] = cv::saturate_cast<uchar>(colour[k]);
    for (int r = 0; r < box.height; ++r) {
        const uchar* a = cover.ptr<uchar>(r);
        uchar* o = img.ptr<uchar>(r + box.y) + 3 * box.x;
        for (int c = 0; c < box.width; ++c, o += 3) {
            const int v = a[c];
            if (v == 255) {
                o[0] = full[0];
                o[1] = full[1];
                o[2] = full[2];
            } else if (v) {
                const double w = keep[v];
                for (int k = 0; k < 3; ++k)
                    o[k] = cv::saturate_cast<uchar>(o[k] * w + add[v][k]);
            }
        }
    }
}

// Wood-like grain: low-frequency noise stretched along x plus fine grain.
cv::Mat deskTexture(cv::Size size, cv::RNG& rng, const cv::Scalar& base, double amp)
{
    Scratch& w = scratch();
    cv::Mat coarse = scratchPicture(w.coarse, std::max(2, size.height / 24), std::max(2, size.width / 96), CV_32F);
    rng.fill(coarse, cv::RNG::UNIFORM, -1.0, 1.0);
    cv::Mat grain = scratchPicture(w.grain, size.height, size.width, CV_32F);
    cv::resize(coarse, grain, size, 0, 0, cv::INTER_CUBIC);
    cv::Mat fine = scratchPicture(w.fine, size.height, size.width, CV_32F);
    rng.fill(fine, cv::RNG::NORMAL, 0.0, 0.35);
    grain += fine;
    cv::Mat out(size, CV_8UC3);
    const double b0 = base[0], b1 = base[1], b2 = base[2];
    for (int r = 0; r < size.height; ++r) {
        const float* g = grain.ptr<float>(r);
        uchar* o = out.ptr<uchar>(r);
        for (int c = 0; c < size.width; ++c, o += 3) {
            const double v = amp * g[c];
            o[0] = cv::saturate_cast<uchar>(b0 + v);
            o[1] = cv::saturate_cast<uchar>(b1 + v);
            o[2] = cv::saturate_cast<uchar>(b2 + v);
        }
    }
    return out;
}

struct PageFrame {
    cv::Point2d centre, u, v;  // unit axes along the page's width and height
    double w = 0, h = 0;
    cv::Point2d at(double x, double y) const  // page coords from top-left
    {
        return centre + u * (x - w / 2) + v * (y - h / 2);
    }
};

void drawMarks(cv::Mat& img, const PageFrame& f, cv::RNG& rng)
{
    const double margin = 0.1 * std::min(f.w, f.h);
    const double lineH = std::max(2.0, f.h / 40);
    const double glyphH = 0.55 * lineH;
    for (double y = margin; y + glyphH < f.h - margin; y += lineH) {
        if (rng.uniform(0.0, 1.0) < 0.15)
            continue;  // paragraph gap
        double x = margin;
        const double end = f.w - margin - rng.uniform(0.0, 0.3) * (f.w - 2 * margin);
        while (x < end) {
            const double word = rng.uniform(1.5, 6.0) * glyphH;
            const double wEnd = std::min(x + word, end);
            const cv::Point2d q[4] = {f.at(x, y), f.at(wEnd, y), f.at(wEnd, y + glyphH), f.at(x, y + glyphH)};
            const int ink = rng.uniform(20, 70);
            fillQuad(img, q, cv::Scalar(ink, ink, ink + 10));
            x = wEnd + 0.8 * glyphH;
        }
    }
}

void drawHand(cv::Mat& img, const Hand& h)
{
    const cv::Size s = img.size();
    const double reach = h.reach * (h.edge % 2 == 0 ? s.height : s.width);
    cv::Point2d base, dir;
    switch (h.edge) {
    case 0: base = {h.along * s.width, 0}; dir = {0, 1}; break;
    case 1: base = {double(s.width), h.along * s.height}; dir = {-1, 0}; break;
    case 2: base = {h.along * s.width, double(s.height)}; dir = {0, -1}; break;
    default: base = {0, h.along * s.height}; dir = {1, 0}; break;
    }
    const cv::Point2d side(-dir.y, dir.x);
    const double armW = 0.09 * std::min(s.width, s.height);
    const cv::Scalar skin(110, 140, 200);
    const cv::Point2d tip = base + dir * reach;
    const cv::Point2d arm[4] = {base - side * armW - dir * 5.0, base + side * armW - dir * 5.0,
                                tip + side * armW, tip - side * armW};
    fillQuad(img, arm, skin);
    cv::ellipse(img, fixedPoint(tip), cv::Size(int(armW * 1.4 * kOne), int(armW * 1.1 * kOne)),
                std::atan2(dir.y, dir.x) * 180 / CV_PI, 0, 360, skin, -1, cv::LINE_AA, kShift);
    for (int f = -2; f <= 1; ++f) {
        const cv::Point2d a = tip + side * (f * 0.45 * armW + 0.2 * armW);
        cv::line(img, fixedPoint(a), fixedPoint(a + dir * (armW * 1.5)), skin,
                 std::max(2, int(armW * 0.35)), cv::LINE_AA, kShift);
    }
}

}  // namespace

cv::Size2d pageSize(const SceneParams& p)
{
    const double longSide = p.pageShare * std::min(p.size.width, p.size.height);
    return {longSide, longSide / p.aspect};
}

Scene drawScene(const SceneParams& p)
{
    Scene s;
    cv::RNG rng(p.seed * 0x9E3779B97F4A7C15ull + 7);
    cv::Mat img = deskTexture(p.size, rng, p.desk, p.deskTexture);

    if (p.pageShare > 0) {
        const cv::Size2d ps = pageSize(p);
        PageFrame f;
        f.centre = p.centre.x < 0 ? cv::Point2d(p.size.width / 2.0, p.size.height / 2.0) : p.centre;
        f.w = p.landscape ? ps.width : ps.height;
        f.h = p.landscape ? ps.height : ps.width;
        const double a = p.angleDeg * CV_PI / 180;
        f.u = {std::cos(a), std::sin(a)};
        f.v = {-std::sin(a), std::cos(a)};
        const cv::Point2d q[4] = {f.at(0, 0), f.at(f.w, 0), f.at(f.w, f.h), f.at(0, f.h)};
        fillCoverage(img, q, p.paper);
        if (p.marks)
            drawMarks(img, f, rng);
        for (int i = 0; i < 4; ++i)
            s.corners[i] = cv::Point2f(float(q[i].x), float(q[i].y));
        s.hasPage = true;
    }
    if (p.hand.present)
        drawHand(img, p.hand);

    if (p.gradient > 0) {
        // The gain of each column for each of its channels; the picture goes
        // one row at a time through a row of floats, so that no picture of
        // floats is written and read back.
        cv::Mat gain(1, p.size.width, CV_32FC3);
        float* g = gain.ptr<float>(0);
        for (int c = 0; c < p.size.width; ++c, g += 3)
            g[0] = g[1] = g[2] = float(1.0 - p.gradient * c / std::max(1, p.size.width - 1));
        cv::Mat& f = scratch().shaded;
        for (int r = 0; r < img.rows; ++r) {
            cv::Mat row = img.row(r);
            row.convertTo(f, CV_32FC3);
            cv::multiply(f, gain, f);
            f.convertTo(row, CV_8UC3);
        }
    }
    if (p.noiseSigma > 0) {
        cv::Mat noise = scratchPicture(scratch().noise, p.size.height, p.size.width, CV_16SC3);
        rng.fill(noise, cv::RNG::NORMAL, 0.0, p.noiseSigma);
        cv::Mat wide = scratchPicture(scratch().wide, p.size.height, p.size.width, CV_16SC3);
        img.convertTo(wide, CV_16SC3);
        wide += noise;
        wide.convertTo(img, CV_8UC3);
    }
    s.image = img;
    return s;
}

double cornerError(const std::array<cv::Point2f, 4>& expected, const cv::Point* found, double scale)
{
    double worst = 0;
    for (const cv::Point2f& e : expected) {
        double best = std::numeric_limits<double>::infinity();
        for (int i = 0; i < 4; ++i)
            best = std::min(best, cv::norm(cv::Point2d(e) - cv::Point2d(found[i])));
        worst = std::max(worst, best);
    }
    return worst * scale;
}

double changedShare(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type() || a.empty())
        return 1.0;
    cv::Mat d;
    cv::absdiff(a, b, d);
    d = d.reshape(1);
    return double(cv::countNonZero(d)) / double(d.total());
}

}  // namespace zvtest
