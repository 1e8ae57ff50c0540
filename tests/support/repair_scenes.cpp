/*
 * Draws seeded pages with holes, and writes small Haar cascades with a pattern that sets them off.
 * The page is built in layers: paper, grain, text strokes, then holes, so a hole covers the text
 * under it. Each cascade comes from a list of rectangle features and a list of stumps that refer
 * to them by index, joined into XML by one shared writer. The rectangle weights cancel out on a
 * flat window, so only contrast counts.
 */
#include "repair_scenes.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <sstream>

namespace zvtest {

HoledPage drawHoledPage(cv::Size size, int radius, const std::vector<cv::Point>& holes, std::uint64_t seed)
{
    HoledPage p;
    p.paper = cv::Scalar(226, 231, 234);
    p.radius = radius;
    p.holes = holes;
    p.image = cv::Mat(size, CV_8UC3, p.paper);
    cv::RNG rng(seed);
    cv::Mat noisy;
    // The grain is added in signed 16 bits because it can be negative; the way back to 8 bits
    // clamps to 0..255.
    p.image.convertTo(noisy, CV_16SC3);
    cv::Mat n16(size, CV_16SC3);
    rng.fill(n16, cv::RNG::NORMAL, 0, 2.0);
    noisy += n16;
    noisy.convertTo(p.image, CV_8UC3);

    const int s = std::min(size.width, size.height);
    // Sizes follow the shorter side: 1000 pixels give strokes 4 thick, 40 apart, and words 33 to
    // 124 long, as the upper bound of uniform is exclusive.
    const int line = std::max(2, s / 250), step = std::max(12, s / 25);
    p.text = cv::Rect(size.width / 5, size.height / 5, size.width * 3 / 5, size.height * 3 / 5);
    for (int y = p.text.y; y < p.text.br().y; y += step) {
        int x = p.text.x;
        while (x < p.text.br().x) {
            const int word = static_cast<int>(rng.uniform(s / 30, s / 8));
            const int end = std::min(x + word, p.text.br().x);
            cv::line(p.image, {x, y}, {end, y}, cv::Scalar(45, 45, 50), line);
            x = end + s / 40;
        }
    }
    const cv::Scalar desk(38, 44, 52);
    for (const cv::Point& c : holes) cv::circle(p.image, c, radius, desk, cv::FILLED, cv::LINE_AA);
    return p;
}

std::vector<cv::Point> holeColumn(int n, int x, int y, int spacing)
{
    std::vector<cv::Point> out;
    // Offsets lie evenly about y: four holes 100 apart sit at -150, -50, 50 and 150. With n = 0
    // the column is empty.
    for (int i = 0; i < n; ++i) out.emplace_back(x, y + static_cast<int>((i - (n - 1) / 2.0) * spacing));
    return out;
}

namespace {

// A one-question tree: a feature value below the threshold adds left to the stage sum, otherwise
// right.
struct Stump {
    int feature;
    double threshold, left, right;
};

// The stage accepts a window when its stumps' votes reach stageThreshold. Each rectangle string is
// "x y width height weight" within the 20 x 20 window.
std::string cascadeXml(const std::vector<std::vector<std::string>>& features, const std::vector<Stump>& stumps,
                       double stageThreshold)
{
    std::ostringstream o;
    o << "<?xml version=\"1.0\"?>\n<opencv_storage>\n<cascade type_id=\"opencv-cascade-classifier\">"
         "<stageType>BOOST</stageType>\n<featureType>HAAR</featureType>\n<height>20</height>\n<width>20</width>\n"
         "<stageParams><maxWeakCount>"
      << stumps.size()
      << "</maxWeakCount></stageParams>\n<featureParams><maxCatCount>0</maxCatCount></featureParams>\n"
         "<stageNum>1</stageNum>\n<stages>\n<_>\n<maxWeakCount>"
      << stumps.size() << "</maxWeakCount>\n<stageThreshold>" << stageThreshold
      << "</stageThreshold>\n<weakClassifiers>\n";
    // In "0 -1" both children are leaves: 0 is the first leaf value and -1 the second.
    for (const Stump& s : stumps)
        o << "<_><internalNodes>0 -1 " << s.feature << " " << s.threshold << "</internalNodes><leafValues>" << s.left
          << " " << s.right << "</leafValues></_>\n";
    o << "</weakClassifiers></_>\n</stages>\n<features>\n";
    for (const auto& f : features) {
        o << "<_><rects>";
        for (const auto& r : f) o << "<_>" << r << "</_>";
        o << "</rects></_>\n";
    }
    o << "</features>\n</cascade>\n</opencv_storage>\n";
    return o.str();
}

}  // namespace

std::string edgeFaceCascadeXml()
{
    // The value is right half minus left half, so the opposite edge comes out negative and votes
    // -1, under the stage threshold of 0.
    return cascadeXml({{"0 0 10 20 -1.", "10 0 10 20 1."}}, {{0, 0.8, -1.0, 1.0}}, 0.0);
}

std::string barEyeCascadeXml()
{
    // A bar darker than the bands above and below it, with the two bands
    // alike (so a plain horizontal edge does not count).
    return cascadeXml({{"0 0 20 6 1.", "0 14 20 6 1.", "0 6 20 8 -1.5"},
                       {"0 0 20 6 1.", "0 14 20 6 -1."},
                       {"0 0 20 6 -1.", "0 14 20 6 1."}},
                      {{0, 0.5, -3.0, 1.0}, {1, 0.3, 1.0, -3.0}, {2, 0.3, 1.0, -3.0}}, 2.5);
}

std::string cardBackCascadeXml()
{
    std::vector<std::vector<std::string>> features;
    std::vector<Stump> stumps;
    for (int third = 0; third < 3; ++third) {
        const std::string x = std::to_string(third * 7) + " ";
        features.push_back({x + "0 6 6 1.", x + "14 6 6 1.", x + "6 6 8 -1.5"});
        // The index must equal the position of the feature just added. As above, one failing third
        // (-3) sinks the sum below 2.5.
        stumps.push_back({third, 0.2, -3.0, 1.0});
    }
    return cascadeXml(features, stumps, 2.5);
}

void drawFixtureFace(cv::Mat& img, int edgeX, int top, int side, int eyes)
{
    cv::rectangle(img, cv::Rect(edgeX - side, top, side, side), cv::Scalar::all(40), cv::FILLED);
    const int barW = side / 5, barH = side / 16;
    for (int i = 0; i < eyes; ++i) {
        // With side 160 the bars are 32 x 10, start 16 right of the edge, and lie 40 and 80 below
        // top.
        const int y = top + side / 4 + i * (side / 4);
        cv::rectangle(img, cv::Rect(edgeX + side / 10, y, barW, barH), cv::Scalar::all(30), cv::FILLED);
    }
}

}  // namespace zvtest
