// Diffusion inpainting: total variation and curvature-driven diffusion,
// swept in place (Gauss-Seidel order) over the interior pixels.
#include "Repair/ImageRepair.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Fills marked pixels of an 8-bit picture by repeated weighted averaging of their four direct
// neighbours. Both repair methods check their input with the same test, then go pixel by pixel and
// channel by channel through a Plane that reads and writes the image itself. A new value is
// therefore seen by the next pixel of the same sweep, and known colour creeps inwards from the rim
// of a gap over the iterations. The outermost rows and columns are read but not changed, because
// each step needs all eight neighbours.
bool usable(const cv::Mat& image, const cv::Mat& mask) {
    return !image.empty() && image.depth() == CV_8U && mask.type() == CV_8UC1 && mask.size() == image.size();
}

// Sample (y, x) of channel c.
struct Plane {
    cv::Mat& m;
    int cn;
    int c;
    int at(int y, int x) const { return m.ptr<std::uint8_t>(y)[x * cn + c]; }
    std::uint8_t& ref(int y, int x) { return m.ptr<std::uint8_t>(y)[x * cn + c]; }
};

}  // namespace

int CImageRepair::RepairImage_TV(cv::Mat& image, cv::Mat mask, int iterations) {
    // Rejected input also returns 1, so the caller cannot tell from the result that nothing was
    // repaired.
    if (!usable(image, mask)) return 1;
    const int cn = image.channels();
    for (int it = 0; it < iterations; ++it) {
        for (int i = 1; i < image.rows - 1; ++i) {
            const std::uint8_t* mrow = mask.ptr<std::uint8_t>(i);
            for (int j = 1; j < image.cols - 1; ++j) {
                // Zero marks a pixel to fill and anything else is kept, the reverse of the mask
                // that cv::inpaint takes.
                if (mrow[j] != 0) continue;
                for (int c = 0; c < cn; ++c) {
                    Plane p{image, cn, c};
                    const int O = p.at(i, j), W = p.at(i, j - 1), E = p.at(i, j + 1), N = p.at(i - 1, j),
                              S = p.at(i + 1, j), NW = p.at(i - 1, j - 1), NE = p.at(i - 1, j + 1),
                              SW = p.at(i + 1, j - 1), SE = p.at(i + 1, j + 1);
                    const float gW = static_cast<float>((O - W) * (O - W) + (NW - SW) * (NW - SW)) / 4.0f;
                    const float gE = static_cast<float>((O - E) * (O - E) + (NE - SE) * (NE - SE)) / 4.0f;
                    const float gN = static_cast<float>((O - N) * (O - N) + (NW - NE) * (NW - NE)) / 4.0f;
                    const float gS = static_cast<float>((O - S) * (O - S) + (SW - SE) * (SW - SE)) / 4.0f;
                    // The smaller the slope, the larger the weight: a flat side has g = 0 and
                    // weight 2, while a plain step of 100 has g = 2500 and weight 0.02. The 0.25
                    // keeps the root above zero.
                    const float wW = 1.0f / std::sqrt(0.25f + gW), wE = 1.0f / std::sqrt(0.25f + gE),
                                wN = 1.0f / std::sqrt(0.25f + gN), wS = 1.0f / std::sqrt(0.25f + gS);
                    const float den = wW + wE + wN + wS + 0.2f;
                    // The old value takes part with weight 0.2, which damps the change. A 0 amid
                    // eight neighbours of 100 has four weights of 0.02, so it becomes 8 / 0.28,
                    // about 29, after one pass and 55 after two if they stay unchanged.
                    const float v = wW / den * W + wS / den * S + wN / den * N + wE / den * E + 0.2f / den * O;
                    p.ref(i, j) = cv::saturate_cast<std::uint8_t>(v);
                }
            }
        }
    }
    return 1;
}

int CImageRepair::RepairImage_CDD(cv::Mat& image, cv::Mat mask, int iterations) {
    if (!usable(image, mask)) return 1;
    const int cn = image.channels(), rows = image.rows, cols = image.cols;
    // Normalised gradient per pixel and channel; cells not yet computed are 0.
    std::vector<float> nx(static_cast<size_t>(rows) * cols * cn, 0.0f), ny(nx.size(), 0.0f);
    // Widening to size_t before multiplying keeps the index from overflowing int on large
    // pictures.
    auto cell = [&](int y, int x, int c) { return (static_cast<size_t>(y) * cols + x) * cn + c; };
    for (int it = 0; it < iterations; ++it) {
        for (int i = 1; i < rows - 1; ++i) {
            const std::uint8_t* mrow = mask.ptr<std::uint8_t>(i);
            for (int j = 1; j < cols - 1; ++j) {
                if (mrow[j] != 0) continue;
                for (int c = 0; c < cn; ++c) {
                    Plane p{image, cn, c};
                    const int O = p.at(i, j), W = p.at(i, j - 1), E = p.at(i, j + 1), N = p.at(i - 1, j),
                              S = p.at(i + 1, j), NW = p.at(i - 1, j - 1), NE = p.at(i - 1, j + 1),
                              SW = p.at(i + 1, j - 1), SE = p.at(i + 1, j + 1);
                    auto sq = [](double v) { return v * v; };
                    // 0.0625 is the square of 1/4: the vertical differences in columns W and O
                    // each span two pixels and are then averaged, so their sum is divided by four.
                    const float gW = static_cast<float>(sq(O - W) + 0.0625 * sq(SW + S - NW - N));
                    const float gE = static_cast<float>(sq(O - E) + 0.0625 * sq(S + SE - N - NE));
                    const float gN = static_cast<float>(sq(O - N) + 0.0625 * sq(E + NE - W - NW));
                    const float gS = static_cast<float>(sq(O - S) + 0.0625 * sq(E + SE - W - SW));
                    const float G = static_cast<float>(std::sqrt(0.25 * sq(E - W) + 0.25 * sq(S - N) + 1.0));
                    // The fields outlive the sweep: cells above and to the left hold this sweep's
                    // gradient, those to the right and below the previous one's, and kept pixels
                    // stay at 0. The 1.0 under the root keeps G above zero in flat areas.
                    nx[cell(i, j, c)] = static_cast<float>(0.5 * (E - W) / G);
                    ny[cell(i, j, c)] = static_cast<float>(0.5 * (S - N) / G);

                    auto f = [&](const std::vector<float>& fld, int dy, int dx) { return fld[cell(i + dy, j + dx, c)]; };
                    auto pw = [&](const std::vector<float>& g) {
                        return (f(g, 0, 0) - f(g, 0, -1)) + f(g, 1, -1) + f(g, 1, 0) - f(g, -1, -1) - f(g, -1, 0);
                    };
                    auto pe = [&](const std::vector<float>& g) {
                        return (f(g, 0, 1) - f(g, 0, 0)) + f(g, 1, 0) + f(g, 1, 1) - f(g, -1, 0) - f(g, -1, 1);
                    };
                    auto pn = [&](const std::vector<float>& g) {
                        return (f(g, 0, 0) - f(g, -1, 0)) + f(g, 0, 1) + f(g, -1, 1) - f(g, 0, -1) - f(g, -1, -1);
                    };
                    auto ps = [&](const std::vector<float>& g) {
                        return (f(g, 1, 0) - f(g, 0, 0)) + f(g, 0, 1) + f(g, 1, 1) - f(g, 0, -1) - f(g, 1, -1);
                    };
                    auto curvature = [](float px, float py) {
                        // Each term is rounded down to a whole number, so a magnitude below 2
                        // counts as no curvature. For px = 3 and py = 0 the term 2.25 becomes 2
                        // and the result is about 1.41.
                        return std::sqrt(std::floor(px * px / 4.0f) + std::floor(py * py / 4.0f));
                    };
                    const float kW = curvature(pw(nx), pw(ny)), kE = curvature(pe(nx), pe(ny));
                    const float kN = curvature(pn(nx), pn(ny)), kS = curvature(ps(nx), ps(ny));
                    // Each weight is at least 1, so the divisor below is at least 4, and without
                    // curvature the result is the plain mean of the four neighbours. A curvature
                    // of 1.41 raises a flat side to 2.41, but a side with g = 2500 only to about
                    // 1.03.
                    const float wW = kW / std::sqrt(gW + 1.0f) + 1.0f, wE = kE / std::sqrt(gE + 1.0f) + 1.0f;
                    const float wN = kN / std::sqrt(gN + 1.0f) + 1.0f, wS = kS / std::sqrt(gS + 1.0f) + 1.0f;
                    const float v = (wW * W + wE * E + wN * N + wS * S) / (wW + wE + wN + wS);
                    p.ref(i, j) = cv::saturate_cast<std::uint8_t>(v);
                }
            }
        }
    }
    return 1;
}
