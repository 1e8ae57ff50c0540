#pragma once
// Drawn document-camera scenes for image tests: a textured desk, a page with
// text-like marks at a sub-pixel pose, lighting, noise, a hand. Every scene is
// a pure function of its parameters (seeded), so tests and benchmarks repeat.
#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace zvtest {

// Page aspect ratios (long side / short side).
constexpr double kA4 = 297.0 / 210.0;
constexpr double kLetter = 11.0 / 8.5;
constexpr double kIdCard = 85.6 / 53.98;

struct Hand {
    bool present = false;
    int edge = 3;            // 0 top, 1 right, 2 bottom, 3 left
    double along = 0.5;      // position along that edge, 0..1
    double reach = 0.3;      // how far into the frame, share of the frame's size
};

struct SceneParams {
    cv::Size size{640, 480};
    std::uint64_t seed = 1;
    // Page pose: centre in pixels (sub-pixel), long side share of the frame's
    // shorter side, aspect and rotation in degrees. pageShare 0: no page.
    cv::Point2d centre{-1, -1};  // negative: frame centre
    double pageShare = 0.6;
    double aspect = kA4;
    bool landscape = false;      // long side horizontal before rotation
    double angleDeg = 0;
    bool marks = true;
    // Desk: dark, textured, in BGR.
    cv::Scalar desk{34, 40, 50};
    double deskTexture = 9;      // amplitude of the grain
    cv::Scalar paper{228, 232, 235};
    double gradient = 0.25;      // lighting falloff from left to right, 0..1
    double noiseSigma = 1.5;     // Gaussian sensor noise
    Hand hand;
};

struct Scene {
    cv::Mat image;                         // BGR, CV_8UC3
    std::array<cv::Point2f, 4> corners{};  // page corners, clockwise from the page's top-left
    bool hasPage = false;
};

Scene drawScene(const SceneParams& p);

// The size in pixels (long, short) of the page that `p` draws.
cv::Size2d pageSize(const SceneParams& p);

// Largest distance from each expected corner to its nearest found corner
// (order-free), times `scale`.
double cornerError(const std::array<cv::Point2f, 4>& expected, const cv::Point* found, double scale = 1.0);

// Share of pixels that differ between two pictures of equal size and type.
double changedShare(const cv::Mat& a, const cv::Mat& b);

}  // namespace zvtest
