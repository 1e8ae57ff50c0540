// Key points of the page edges, and dense edges rebuilt from key points.
#include "Book/BookProcess.h"
#include "Book/BookShared.h"

#include <algorithm>
#include <cmath>

namespace {

using Curve = std::vector<cv::Point2f>;

// Makes a curve single-peaked around its extreme (the highest point of a
// top edge, the lowest of a bottom edge) when it bows more than 10 pixels
// away from its chord.
void singlePeak(Curve& c, bool top)
{
    const int n = static_cast<int>(c.size());
    const float dx = c.back().x - c.front().x;
    // The chord slope below divides by dx, so a curve that starts and ends at the same x is left
    // alone.
    if (n < 3 || dx == 0)
        return;
    const double k = (c.back().y - c.front().y) / dx;
    const double b = c.front().y - k * c.front().x;
    // The search for a top edge starts at y 2000, so only points above that height can become the
    // peak.
    int extreme = top ? 2000 : 0, idx = 0, far = 0;
    // Leaves out the first sixth and the last quarter, where a curled page end could pass for the
    // peak: with 120 points it looks at 20 to 89.
    for (int i = n / 6; i < 3.0 * n / 4; ++i) {
        const bool better = top ? c[i].y < extreme : c[i].y > extreme;
        if (!better) continue;
        idx = i;
        extreme = static_cast<int>(c[i].y);
        const double d = std::fabs(k * c[i].x - c[i].y + b) / std::sqrt(k * k + 1);
        // The distance is cut to whole pixels, so the bow has to reach 11 before the curve is
        // changed.
        if (d > far) far = static_cast<int>(d);
    }
    if (far <= 10)
        return;
    // Walks outwards from the peak and levels each point that climbs back: heights 100, 105, 103
    // on a top edge become 100, 105, 105. The order matters, since each point is compared with a
    // neighbour that is already corrected.
    for (int i = idx - 1; i >= 0; --i)
        if (top ? c[i].y < c[i + 1].y : c[i].y > c[i + 1].y) c[i].y = c[i + 1].y;
    for (int i = idx; i + 1 < n; ++i)
        if (top ? c[i + 1].y < c[i].y : c[i + 1].y > c[i].y) c[i + 1].y = c[i].y;
}

// Of two neighbours at the same x, the lower one (larger y) goes.
void dropDuplicateX(Curve& c)
{
    for (size_t i = 1; i < c.size(); ++i) {
        if (c[i].x != c[i - 1].x) continue;
        if (c[i].y > c[i - 1].y)
            c.erase(c.begin() + static_cast<long>(i));
        else
            c.erase(c.begin() + static_cast<long>(i) - 1);
    }
}

// Strictly monotone in x with steps of more than `gap`.
bool monotone(const Curve& c, bool falling, float gap)
{
    for (size_t i = 1; i < c.size(); ++i) {
        if (falling ? !(c[i - 1].x > c[i].x + gap) : !(c[i].x > c[i - 1].x + gap))
            return false;
    }
    return true;
}

}  // namespace

// Cuts the top edge into `count` shares of equal weighted length, then looks up bottom points at
// the same shares of the bottom's x span, so that the points pair up by index. If the pairs fail
// the plausibility tests, the result is an upright rectangle with two points per edge, so callers
// must not count on a fixed number of points.
EdgeCurves CBookProcess::GetKeyPointsFromEdges(EdgeCurves edges, int count, bool straighten)
{
    if (edges.size() != 2 || edges[0].size() < 2 || edges[1].size() < 2 || count < 1)
        return EdgeCurves();
    // Two points per edge already are key points; they go back without any plausibility test.
    if (edges[0].size() == 2 && edges[1].size() == 2)
        return edges;
    Curve T = edges[0], B = edges[1];
    if (straighten) {
        singlePeak(T, true);
        singlePeak(B, false);
    }
    dropDuplicateX(T);
    dropDuplicateX(B);

    // Weighted arc length: steep and low parts of the top edge count more.
    float yMin = 10000, yMax = 0;
    for (const cv::Point2f& p : T) {
        yMin = std::min(yMin, p.y);
        yMax = std::max(yMax, p.y);
    }
    // The weight runs from 1 at the highest point to 1 + 1/7 at the lowest. The 0.001 keeps a
    // level edge from dividing by zero.
    const float R = static_cast<float>((yMax - yMin) * 7 + 0.001);
    auto weighted = [&](cv::Point2f P, cv::Point2f Q, float y) {
        float s = static_cast<float>(std::fabs(Q.y - P.y) / std::fabs(Q.x - P.x + 0.0000001));
        // Slopes above 1.5 all count as 2. Dividing by cos(atan(s)) multiplies the length by
        // sqrt(1 + s * s), so the factor is 1.41 at slope 1 and never exceeds 2.24.
        if (s > 1.5f) s = 2.0f;
        const float w = (y - yMin) / R + 1;
        return static_cast<float>(w * zvbook::dist(P, Q) / std::cos(std::atan(s)));
    };
    float L = 0;
    for (size_t i = 0; i + 1 < T.size(); ++i) L += weighted(T[i], T[i + 1], T[i].y);
    const float step = L / count;
    // Signed against the direction of travel, so that subtracting d further down moves 10 pixels
    // onwards in either direction.
    const float d = B.front().x <= B.back().x ? -10.0f : 10.0f;

    Curve KT{T.front()};
    float acc = 0;
    int taken = 0;
    for (size_t i = 1; i < T.size(); ++i) {
        acc += weighted(T[i - 1], T[i], T[i].y);
        if (acc > step) {
            KT.push_back(T[i]);
            ++taken;
            // Stops after count - 1 inner points: a count of 8 gives at most 7 of them and 9 key
            // points with both ends.
            if (static_cast<float>(taken) == static_cast<float>(count - 1)) break;
            // Carrying the surplus over keeps one long segment from shifting all later cuts.
            acc -= step;
        }
    }
    // An end this close to the last key point is moved to 10 pixels past it, since the spacing
    // test below rejects steps of 5 pixels or less.
    if (std::fabs(T.back().x - KT.back().x) <= 10)
        KT.emplace_back(KT.back().x - d, T.back().y);
    else
        KT.push_back(T.back());

    // Bottom key points at the same shares of the bottom's span.
    bool plausible = true;
    Curve KB{B.front()};
    const float bottomSpan = B.front().x - B.back().x;
    if (bottomSpan == 0) {
        plausible = false;
        KB.push_back(B.back());
    } else {
        // Multiplying both sides by the sign lets one comparison serve curves running either way.
        const float sign = T.back().x < T.front().x ? 1.0f : -1.0f;
        const float ratio = (T.front().x - T.back().x) / bottomSpan;
        for (size_t j = 1; j + 1 < KT.size(); ++j) {
            // Example: the top runs from x 0 to 1000 and the bottom from 0 to 500, so ratio is 2,
            // and a top point at 200 looks for the first bottom point beyond 100.
            const float target = B.front().x - (std::fabs(KT[j].x - KT.front().x) * sign) / ratio;
            // If no bottom point lies beyond the target, nothing is added; KB then ends up shorter
            // than KT, which the size test below catches.
            for (const cv::Point2f& p : B)
                if (p.x * sign < target * sign) {
                    KB.push_back(p);
                    break;
                }
        }
        if (std::fabs(B.back().x - KB.back().x) <= 10)
            KB.emplace_back(KB.back().x - d, B.back().y);
        else
            KB.push_back(B.back());
    }
    // If either edge has no inner points, both are cut to their ends so the sizes still match.
    if (KT.size() == 2 || KB.size() == 2) {
        KT = {KT.front(), KT.back()};
        KB = {B.front(), KB.back()};
    }

    // Plausibility: a missing bottom point, order, spacing, shape.
    if (KB.size() != KT.size())
        plausible = false;
    if (plausible) {
        // The direction comes from the bottom here and from the top in the next test, so edges
        // running opposite ways fail.
        const bool falling = B.front().x > B.back().x;
        plausible = monotone(KT, falling, 0) && monotone(KB, falling, 0);
    }
    if (plausible) {
        const bool falling = KT.back().x < KT.front().x;
        plausible = monotone(KT, falling, 5) && monotone(KB, falling, 5);
    }
    if (plausible) {
        // Compares top width with bottom width and the height at one end with the height at the
        // other. A top of 850 over a bottom of 1000 gives 0.85 and fails; zero denominators give
        // 0, which fails too.
        const float wb = KB.front().x - KB.back().x, hb = KB.back().y - KT.back().y;
        const float wr = wb != 0 ? (KT.front().x - KT.back().x) / wb : 0;
        const float hr = hb != 0 ? (KB.front().y - KT.front().y) / hb : 0;
        plausible = wr > 0.88f && wr < 1.14f && hr > 0.82f && hr < 1.18f;
    }
    if (plausible)
        return {KT, KB};
    // The rectangle takes its x values from the bottom edge and its y values from the highest top
    // end and the lowest bottom end, so it encloses both ends in height.
    const float yT = std::min(KT.front().y, KT.back().y);
    const float yB = std::max(KB.front().y, KB.back().y);
    return {{cv::Point2f(KB.front().x, yT), cv::Point2f(KB.back().x, yT)},
            {cv::Point2f(KB.front().x, yB), cv::Point2f(KB.back().x, yB)}};
}

// Rebuilds one point per whole x by linear interpolation. Each segment stops short of its end,
// which the next one supplies, so the very last key point is not in the result: (0, 10) to (4, 18)
// gives y 10, 12, 14, 16 at x 0 to 3. A curve with fewer than two points yields an empty one, so
// positions in the result still match the input.
EdgeCurves CBookProcess::GetEdgesFromKeyPoints(EdgeCurves keyPoints)
{
    EdgeCurves out;
    for (const Curve& C : keyPoints) {
        Curve dense;
        if (C.size() >= 2) {
            // The first two points set the direction for the whole curve; a segment running the
            // other way adds nothing.
            const bool rising = C[0].x <= C[1].x;
            for (size_t i = 0; i + 1 < C.size(); ++i) {
                const cv::Point2f P = C[i], Q = C[i + 1];
                auto at = [&](int x) {
                    // The equal-x case is reachable: if both ends lie at 3.5, the loop starts at 3
                    // and runs once, and the division would be by zero.
                    const float y = Q.x == P.x ? P.y : P.y + (x - P.x) * (Q.y - P.y) / (Q.x - P.x);
                    return cv::Point2f(static_cast<float>(x), y);
                };
                if (rising)
                    for (int x = static_cast<int>(P.x); x < Q.x; ++x) dense.push_back(at(x));
                else
                    for (int x = static_cast<int>(P.x); x > Q.x; --x) dense.push_back(at(x));
            }
        }
        out.push_back(dense);
    }
    return out;
}
