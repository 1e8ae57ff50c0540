#include "Surf/Surf.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zv::surf {

namespace {

// Integral image in unsigned 32-bit sums: a box sum taken as the modular
// difference of four entries is exact as long as the box itself holds less
// than 2^32, whatever the size of the picture.
using Sum = std::uint32_t;

struct Integral {
    int width = 0, height = 0, stride = 0;
    std::vector<Sum> data;

    const Sum* at(int x, int y) const { return data.data() + static_cast<std::size_t>(y) * stride + x; }

    // Sum over columns [x0, x1) and rows [y0, y1), clipped to the picture.
    float box(int x0, int y0, int x1, int y1) const
    {
        x0 = std::clamp(x0, 0, width);
        x1 = std::clamp(x1, 0, width);
        y0 = std::clamp(y0, 0, height);
        y1 = std::clamp(y1, 0, height);
        if (x0 >= x1 || y0 >= y1)
            return 0.f;
        const Sum s = *at(x1, y1) - *at(x1, y0) - *at(x0, y1) + *at(x0, y0);
        return static_cast<float>(s);
    }
};

Integral integralOf(const cv::Mat& grey)
{
    Integral in;
    in.width = grey.cols;
    in.height = grey.rows;
    in.stride = grey.cols + 1;
    in.data.assign(static_cast<std::size_t>(in.stride) * (grey.rows + 1), 0);
    for (int y = 0; y < grey.rows; ++y) {
        const std::uint8_t* g = grey.ptr<std::uint8_t>(y);
        const Sum* above = in.data.data() + static_cast<std::size_t>(y) * in.stride;
        Sum* row = in.data.data() + static_cast<std::size_t>(y + 1) * in.stride;
        Sum run = 0;
        for (int x = 0; x < grey.cols; ++x) {
            run += g[x];
            row[x + 1] = above[x + 1] + run;
        }
    }
    return in;
}

// One box of a Hessian filter: offsets of its four corners from the filter's
// top-left entry in the integral image, and its weight over its area.
struct HaarBox {
    std::ptrdiff_t tl, tr, bl, br;
    float weight;
};

// Boxes of the 9-pixel filters as x0, y0, x1, y1, weight.
constexpr int kDxx[3][5] = {{0, 2, 3, 7, 1}, {3, 2, 6, 7, -2}, {6, 2, 9, 7, 1}};
constexpr int kDyy[3][5] = {{2, 0, 7, 3, 1}, {2, 3, 7, 6, -2}, {2, 6, 7, 9, 1}};
constexpr int kDxy[4][5] = {{1, 1, 4, 4, 1}, {5, 1, 8, 4, -1}, {1, 5, 4, 8, -1}, {5, 5, 8, 8, 1}};

template <int N>
void scaleBoxes(const int (&src)[N][5], int side, int stride, HaarBox* dst)
{
    const double ratio = side / 9.0;
    for (int k = 0; k < N; ++k) {
        const int x0 = cvRound(src[k][0] * ratio), y0 = cvRound(src[k][1] * ratio);
        const int x1 = cvRound(src[k][2] * ratio), y1 = cvRound(src[k][3] * ratio);
        dst[k].tl = static_cast<std::ptrdiff_t>(y0) * stride + x0;
        dst[k].tr = static_cast<std::ptrdiff_t>(y0) * stride + x1;
        dst[k].bl = static_cast<std::ptrdiff_t>(y1) * stride + x0;
        dst[k].br = static_cast<std::ptrdiff_t>(y1) * stride + x1;
        dst[k].weight = static_cast<float>(src[k][4]) / static_cast<float>((x1 - x0) * (y1 - y0));
    }
}

inline float haar(const Sum* p, const HaarBox* b, int n)
{
    float v = 0.f;
    for (int k = 0; k < n; ++k) {
        const Sum s = p[b[k].br] - p[b[k].tr] - p[b[k].bl] + p[b[k].tl];
        v += b[k].weight * static_cast<float>(s);
    }
    return v;
}

// Determinants of one filter side on an octave's sampling grid; zero where
// the filter does not fit inside the picture.
struct Layer {
    int side = 0;
    cv::Mat det;                  // CV_32F, grid rows x grid columns
    int cLo = 0, cHi = -1;        // grid columns where the filter fits
    int rLo = 0, rHi = -1;        // grid rows where it fits
};

// Grid indices i with i * step - side / 2 >= 0 and i * step - side / 2 + side <= length.
void fitRange(int length, int side, int step, int& lo, int& hi)
{
    lo = (side / 2 + step - 1) / step;
    const int last = length - side + side / 2;
    hi = last < 0 ? -1 : last / step;
}

Layer computeLayer(const Integral& in, int side, int step, int gridRows, int gridCols)
{
    Layer layer;
    layer.side = side;
    layer.det = cv::Mat::zeros(gridRows, gridCols, CV_32F);
    fitRange(in.width, side, step, layer.cLo, layer.cHi);
    fitRange(in.height, side, step, layer.rLo, layer.rHi);
    layer.cHi = std::min(layer.cHi, gridCols - 1);
    layer.rHi = std::min(layer.rHi, gridRows - 1);
    if (layer.cLo > layer.cHi || layer.rLo > layer.rHi)
        return layer;
    HaarBox dxx[3], dyy[3], dxy[4];
    scaleBoxes(kDxx, side, in.stride, dxx);
    scaleBoxes(kDyy, side, in.stride, dyy);
    scaleBoxes(kDxy, side, in.stride, dxy);
    cv::Mat det = layer.det;
    const int cLo = layer.cLo, cHi = layer.cHi;
    cv::parallel_for_(cv::Range(layer.rLo, layer.rHi + 1), [&](const cv::Range& rows) {
        for (int r = rows.start; r < rows.end; ++r) {
            float* out = det.ptr<float>(r);
            const int top = r * step - side / 2;
            for (int c = cLo; c <= cHi; ++c) {
                const Sum* p = in.at(c * step - side / 2, top);
                const float a = haar(p, dxx, 3), b = haar(p, dyy, 3), d = 0.9f * haar(p, dxy, 4);
                out[c] = a * b - d * d;
            }
        }
    });
    return layer;
}

// Offset of the extremum of the quadratic through the 3 x 3 x 3 samples
// around (r, c) of layer l, in grid units and layers; false when it lies
// more than one unit away or the fit is degenerate.
bool refine(const std::vector<Layer>& layers, int l, int r, int c, double off[3])
{
    auto D = [&](int dl, int dr, int dc) {
        return static_cast<double>(layers[l + dl].det.at<float>(r + dr, c + dc));
    };
    const double v = D(0, 0, 0);
    const double g[3] = {(D(0, 0, 1) - D(0, 0, -1)) / 2, (D(0, 1, 0) - D(0, -1, 0)) / 2,
                         (D(1, 0, 0) - D(-1, 0, 0)) / 2};
    const double xx = D(0, 0, 1) + D(0, 0, -1) - 2 * v;
    const double yy = D(0, 1, 0) + D(0, -1, 0) - 2 * v;
    const double ss = D(1, 0, 0) + D(-1, 0, 0) - 2 * v;
    const double xy = (D(0, 1, 1) - D(0, 1, -1) - D(0, -1, 1) + D(0, -1, -1)) / 4;
    const double xs = (D(1, 0, 1) - D(1, 0, -1) - D(-1, 0, 1) + D(-1, 0, -1)) / 4;
    const double ys = (D(1, 1, 0) - D(1, -1, 0) - D(-1, 1, 0) + D(-1, -1, 0)) / 4;
    const cv::Matx33d h(xx, xy, xs, xy, yy, ys, xs, ys, ss);
    const double det = cv::determinant(h);
    if (!(std::fabs(det) > 1e-12))
        return false;
    const cv::Vec3d o = h.inv(cv::DECOMP_LU) * cv::Vec3d(-g[0], -g[1], -g[2]);
    for (int k = 0; k < 3; ++k) {
        if (!(std::fabs(o[k]) <= 1.0))
            return false;
        off[k] = o[k];
    }
    return true;
}

bool strictlyLargest(const std::vector<Layer>& layers, int l, int r, int c, float v)
{
    for (int dl = -1; dl <= 1; ++dl)
        for (int dr = -1; dr <= 1; ++dr) {
            const float* row = layers[l + dl].det.ptr<float>(r + dr);
            for (int dc = -1; dc <= 1; ++dc) {
                if (dl == 0 && dr == 0 && dc == 0)
                    continue;
                if (row[c + dc] >= v)
                    return false;
            }
        }
    return true;
}

void detectOctave(const Integral& in, const cv::Mat& mask, int octave, const Params& params,
                  std::vector<cv::KeyPoint>& out)
{
    const int step = 1 << octave;
    const int gridRows = (in.height - 1) / step + 1, gridCols = (in.width - 1) / step + 1;
    const int count = params.layers + 2;
    std::vector<Layer> layers;
    layers.reserve(count);
    for (int l = 0; l < count; ++l)
        layers.push_back(computeLayer(in, (9 + 6 * l) << octave, step, gridRows, gridCols));
    const float threshold = static_cast<float>(params.hessianThreshold);
    const double sideStep = 6.0 * step;
    for (int l = 1; l + 1 < count; ++l) {
        // The largest of the three filters fits in the smallest range.
        const Layer& big = layers[l + 1];
        for (int r = big.rLo + 1; r < big.rHi; ++r) {
            const float* row = layers[l].det.ptr<float>(r);
            for (int c = big.cLo + 1; c < big.cHi; ++c) {
                const float v = row[c];
                if (!(v > threshold) || !strictlyLargest(layers, l, r, c, v))
                    continue;
                double off[3];
                if (!refine(layers, l, r, c, off))
                    continue;
                const int side = layers[l].side;
                // Centre of a filter whose top-left is at position - side / 2.
                const double shift = (side - 1) / 2.0 - side / 2;
                const double x = (c + off[0]) * step + shift, y = (r + off[1]) * step + shift;
                const int mx = cvRound(x), my = cvRound(y);
                if (mx < 0 || my < 0 || mx >= in.width || my >= in.height)
                    continue;
                if (!mask.empty() && mask.at<std::uint8_t>(my, mx) == 0)
                    continue;
                out.emplace_back(static_cast<float>(x), static_cast<float>(y),
                                 static_cast<float>(side + off[2] * sideStep), -1.f, v, octave);
            }
        }
    }
}

constexpr int kWindow = 20;      // samples across the descriptor window
constexpr int kSubRegion = 5;    // samples across one of its 4 x 4 sub-regions

void describe(const Integral& in, const cv::KeyPoint& kp, const float* weights, float* out)
{
    const float s = 1.2f * kp.size / 9.f;
    const int h = std::max(1, cvRound(s));
    std::fill(out, out + 64, 0.f);
    for (int v = 0; v < kWindow; ++v) {
        const int sy = cvRound(kp.pt.y + (v - 9.5f) * s);
        for (int u = 0; u < kWindow; ++u) {
            const int sx = cvRound(kp.pt.x + (u - 9.5f) * s);
            const float w = weights[v * kWindow + u];
            const float rx = w * (in.box(sx, sy - h, sx + h, sy + h) - in.box(sx - h, sy - h, sx, sy + h));
            const float ry = w * (in.box(sx - h, sy, sx + h, sy + h) - in.box(sx - h, sy - h, sx + h, sy));
            float* d = out + ((v / kSubRegion) * 4 + u / kSubRegion) * 4;
            d[0] += rx;
            d[1] += ry;
            d[2] += std::fabs(rx);
            d[3] += std::fabs(ry);
        }
    }
    double norm = 0;
    for (int k = 0; k < 64; ++k)
        norm += static_cast<double>(out[k]) * out[k];
    if (norm > 0) {
        const float scale = static_cast<float>(1.0 / std::sqrt(norm));
        for (int k = 0; k < 64; ++k)
            out[k] *= scale;
    }
}

}  // namespace

void detectAndCompute(const cv::Mat& grey, const cv::Mat& mask, std::vector<cv::KeyPoint>& keypoints,
                      cv::Mat& descriptors, const Params& params)
{
    keypoints.clear();
    descriptors.release();
    if (grey.empty())
        return;
    CV_CheckTypeEQ(grey.type(), CV_8UC1, "features need an 8-bit one-channel picture");
    if (!mask.empty()) {
        CV_CheckTypeEQ(mask.type(), CV_8UC1, "the detection mask must be 8-bit one-channel");
        CV_Assert(mask.size() == grey.size());
    }
    CV_Assert(params.octaves >= 1 && params.octaves <= 10 && params.layers >= 1 && params.layers <= 10);

    const Integral in = integralOf(grey);
    for (int o = 0; o < params.octaves; ++o)
        detectOctave(in, mask, o, params, keypoints);
    std::sort(keypoints.begin(), keypoints.end(), [](const cv::KeyPoint& a, const cv::KeyPoint& b) {
        if (a.response != b.response)
            return a.response > b.response;
        if (a.pt.y != b.pt.y)
            return a.pt.y < b.pt.y;
        return a.pt.x < b.pt.x;
    });

    descriptors.create(static_cast<int>(keypoints.size()), 64, CV_32F);
    if (keypoints.empty())
        return;
    // Gaussian weights (sigma 3.3 s) of the window's samples, s = 1 sample.
    float weights[kWindow * kWindow];
    for (int v = 0; v < kWindow; ++v)
        for (int u = 0; u < kWindow; ++u) {
            const double du = u - 9.5, dv = v - 9.5;
            weights[v * kWindow + u] = static_cast<float>(std::exp(-(du * du + dv * dv) / (2 * 3.3 * 3.3)));
        }
    cv::parallel_for_(cv::Range(0, static_cast<int>(keypoints.size())), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i)
            describe(in, keypoints[i], weights, descriptors.ptr<float>(i));
    });
}

}  // namespace zv::surf
