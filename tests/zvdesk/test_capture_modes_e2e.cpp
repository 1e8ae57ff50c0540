// Every capture mode through the capture window, on the real capture SDK and
// image library with the simulated camera: one row per mode, each checking
// the saved file the way a person would. Each row also leaves a reduced
// picture in the gallery folder; a contact sheet of all of them is drawn at
// the end of the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "Helper/zv_codecs.h"
#include "ZvCaptureSDK.h"
#include "capture_window_params.h"
#include "book_scenes.h"
#include "ctoolhelper.h"
#include "mainwindow.h"
#include "modal_closer.h"
#include "qt_app.h"
#include "sim/simcamera.h"
#include "sim/simmodescenes.h"
#include "sim/simscene.h"
#include "temp_dir.h"

namespace {

const bool kSimulated = [] { return setenv("ZV_SIMULATED_CAMERA", "1", 1) == 0; }();

using zvsim::SceneKind;

std::string galleryDir() { return std::string(ZV_TEST_OUTPUT_DIR) + "/modes"; }

// Colour tests on B, G, R pixels.
bool reddish(const cv::Vec3b& p) { return p[2] > 140 && p[2] > p[1] + 60 && p[2] > p[0] + 60; }
bool bluish(const cv::Vec3b& p) { return p[0] > 120 && p[0] > p[1] + 40 && p[0] > p[2] + 60; }
bool skin(const cv::Vec3b& p) { return p[2] > 170 && p[1] > 130 && p[1] < 210 && p[0] > 100 && p[0] < 185 && p[2] > p[0] + 45; }
bool dark(const cv::Vec3b& p) { return std::max({p[0], p[1], p[2]}) < 120; }
// Skin after a colour boost: warm, light and not a pure red.
bool warm(const cv::Vec3b& p) { return p[2] > 170 && p[2] > p[1] + 15 && p[1] > p[0] + 5 && p[1] > 100; }

template <class F>
int countIn(const cv::Mat& img, cv::Rect r, F test) {
    r &= cv::Rect(0, 0, img.cols, img.rows);
    int n = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) n += test(img.at<cv::Vec3b>(y, x));
    return n;
}
template <class F>
int countAll(const cv::Mat& img, F test) { return countIn(img, cv::Rect(0, 0, img.cols, img.rows), test); }

double medianGrey(const cv::Mat& img, cv::Rect r) {
    r &= cv::Rect(0, 0, img.cols, img.rows);
    cv::Mat g;
    cv::cvtColor(img(r), g, cv::COLOR_BGR2GRAY);
    std::vector<uchar> v(g.begin<uchar>(), g.end<uchar>());
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Dark pixels of the ring from inset to band pixels inside the picture's edges.
int darkAtEdge(const cv::Mat& img, int inset, int band, int& total) {
    int n = 0;
    total = 0;
    for (int y = inset; y < img.rows - inset; ++y)
        for (int x = inset; x < img.cols - inset; ++x) {
            if (x >= band && y >= band && x < img.cols - band && y < img.rows - band) continue;
            ++total;
            n += dark(img.at<cv::Vec3b>(y, x));
        }
    return n;
}

// Centre rows of the dark text lines in a strip of columns.
std::vector<double> lineRows(const cv::Mat& img, int x0, int x1) {
    cv::Mat g;
    cv::cvtColor(img.colRange(x0, x1), g, cv::COLOR_BGR2GRAY);
    std::vector<double> rows;
    int start = -1;
    for (int y = 0; y <= g.rows; ++y) {
        int inked = 0;
        if (y < g.rows)
            for (int x = 0; x < g.cols; ++x) inked += g.at<uchar>(y, x) < 110;
        const bool line = y < g.rows && inked > g.cols / 5;
        if (line && start < 0) start = y;
        if (!line && start >= 0) {
            rows.push_back((start + y - 1) / 2.0);
            start = -1;
        }
    }
    return rows;
}

// The outer fifth of a book page: its left side on a left page, its right
// side on a right page.
cv::Rect outerMargin(const cv::Mat& page, bool leftPage)
{
    const int w = page.cols / 5;
    return cv::Rect(leftPage ? 0 : page.cols - w, 0, w, page.rows);
}

// The text lines of a book page after finger removal: all of them across
// the middle of the page, and beside the outer margin all but the few the
// finger covered, at the same heights (the page is not warped).
void expectTextLinesKept(const cv::Mat& page, bool leftPage)
{
    const std::vector<double> middle = lineRows(page, page.cols * 40 / 100, page.cols * 60 / 100);
    const std::vector<double> outer = leftPage ? lineRows(page, page.cols * 10 / 100, page.cols * 20 / 100)
                                               : lineRows(page, page.cols * 80 / 100, page.cols * 90 / 100);
    EXPECT_GE(middle.size(), 20u);
    EXPECT_GE(outer.size() + 3, middle.size()) << "lines lost beside the outer margin";
    for (double r : outer) {
        double nearest = 1e9;
        for (double m : middle) nearest = std::min(nearest, std::abs(m - r));
        EXPECT_LT(nearest, 5.0) << "a line at row " << r << " beside the outer margin";
    }
}

// The JFIF density of a JPEG file and its unit; -1 without a JFIF header.
int jfifDensity(const std::string& path, int& units) {
    const std::string b = zvtest::readFile(path);
    units = -1;
    if (b.size() < 18 || b.compare(6, 5, std::string("JFIF\0", 5)) != 0) return -1;
    units = static_cast<unsigned char>(b[13]);
    return (static_cast<unsigned char>(b[14]) << 8) | static_cast<unsigned char>(b[15]);
}

// What a row sees: the frame size and the saved files, loaded.
struct Saved {
    int frameW = 0, frameH = 0;
    QStringList names;
    std::vector<cv::Mat> pictures;  // empty matrices for files cv cannot read (PDF)
    QString folder;
};

struct ModeCase {
    const char* name;  // gallery label and test name
    SceneKind scene;
    const char* format;
    const char* crop;  // entry of the crop box
    int effect;        // index in the image-effect box
    int fill;          // index in the border-fill box
    const char* foreign;
    int idcard;        // index in the identity-card box
    bool water;
    int frameW, frameH;
    int files;  // files the capture leaves
    std::function<void(const Saved&)> check;
    const char* pendingEntry;  // the image entry the row needs that is not built yet
    const char* knownFault = nullptr;  // what the row shows is still wrong, and why
};

// First column of text from the outer border of a book page: where at least
// three of the text lines found across the middle of the page have ink.
int textStart(const cv::Mat& page, bool leftPage)
{
    const std::vector<double> lines = lineRows(page, page.cols * 40 / 100, page.cols * 60 / 100);
    cv::Mat g;
    cv::cvtColor(page, g, cv::COLOR_BGR2GRAY);
    for (int i = 0; i < g.cols; ++i) {
        const int x = leftPage ? i : g.cols - 1 - i;
        int inked = 0;
        for (double r : lines) {
            bool ink = false;
            for (int y = std::max(0, int(r) - 2); y <= std::min(g.rows - 1, int(r) + 2) && !ink; ++y)
                ink = g.at<uchar>(y, x) < 110;
            inked += ink;
        }
        if (inked >= 3) return x;
    }
    return leftPage ? g.cols : -1;
}

// The margin of a book page between its outer border and its text.
cv::Rect outerTextMargin(const cv::Mat& page, bool leftPage)
{
    const int start = textStart(page, leftPage);
    return leftPage ? cv::Rect(0, 0, std::max(0, start - 2), page.rows)
                    : cv::Rect(start + 3, 0, std::max(0, page.cols - start - 3), page.rows);
}

// Both pages of a book capture flat on their spine side: the text's edge
// there stands upright and the line ends keep their rows.
void expectFlatSpineSides(const Saved& s)
{
    for (size_t i = 0; i < s.pictures.size(); ++i) {
        const zvtest::SpineSide spine = zvtest::spineSide(s.pictures[i], i == 0);
        EXPECT_GE(spine.lines, 18) << "page " << i;
        EXPECT_EQ(spine.ended, spine.lines) << "page " << i << ": lines without their spine-side end";
        EXPECT_LE(spine.lean, 4) << "page " << i << ": the spine-side margin leans";
        EXPECT_LT(spine.curl, 0.1) << "page " << i << ": line ends curl at the spine";
    }
}

// Two flattened pages: the text lines run straight across each, up to the
// spine.
void expectFlatBook(const Saved& s)
{
    for (const cv::Mat& m : s.pictures) {
        ASSERT_GT(m.cols, 200);
        const std::vector<double> a = lineRows(m, m.cols * 15 / 100, m.cols * 25 / 100);
        const std::vector<double> b = lineRows(m, m.cols * 70 / 100, m.cols * 80 / 100);
        ASSERT_GE(a.size(), 12u);
        ASSERT_EQ(a.size(), b.size());
        double worst = 0;
        for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
        EXPECT_LT(worst, 5.0) << "a text line bends by " << worst << " px";
    }
    expectFlatSpineSides(s);
}

// Finger removal on both pages: no skin left in either page's outer margin.
// A fingertip that reaches over the text stays (the mask is cut back to the
// margin); the lines beside it are kept at their heights.
void expectFingersRemovedFromMargins(const Saved& s)
{
    const cv::Mat &left = s.pictures[0], &right = s.pictures[1];
    const cv::Rect lm = outerTextMargin(left, true), rm = outerTextMargin(right, false);
    EXPECT_GT(lm.width, left.cols / 40) << "a margin on the left page";
    EXPECT_GT(rm.width, right.cols / 40) << "a margin on the right page";
    EXPECT_EQ(countIn(left, lm, skin), 0) << "finger in the left page's margin";
    EXPECT_EQ(countIn(right, rm, skin), 0) << "finger in the right page's margin";
    expectTextLinesKept(left, true);
    expectTextLinesKept(right, false);
}

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

// The drawn page of the default scene in a frame.
cv::Rect pageRect(int w, int h) {
    const auto l = zvsim::sceneLayout(w, h);
    return cv::Rect(l.page.x, l.page.y, l.page.width, l.page.height);
}

void expectPageCut(const cv::Mat& m, int w, int h) {
    const cv::Rect p = pageRect(w, h);
    EXPECT_NEAR(m.cols, p.width, 6);
    EXPECT_NEAR(m.rows, p.height, 6);
}

const std::vector<ModeCase>& cases() {
    static const std::vector<ModeCase> table = {
        {"crop_none", SceneKind::Document, "jpg", "不裁切", 0, 0, "无", 0, false, 640, 480, 1,
         [](const Saved& s) {
             const cv::Mat& m = s.pictures[0];
             EXPECT_EQ(m.size(), cv::Size(640, 480));
             // The whole frame: desk at the corners, the red mark on the page.
             EXPECT_TRUE(dark(m.at<cv::Vec3b>(5, 5)));
             EXPECT_GT(countAll(m, reddish), 200);
         },
         nullptr},
        {"crop_single", SceneKind::Document, "jpg", "单图裁切", 0, 0, "无", 0, false, 640, 480, 1,
         [](const Saved& s) {
             const cv::Mat& m = s.pictures[0];
             expectPageCut(m, 640, 480);
             // No desk left inside the cut, the red mark at the top right.
             int total = 0;
             const int edge = darkAtEdge(m, 3, 6, total);
             EXPECT_LT(edge, total / 50);
             EXPECT_GT(countIn(m, cv::Rect(m.cols / 2, 0, m.cols / 2, m.rows / 4), reddish), 100);
         },
         nullptr},
        {"crop_multi", SceneKind::TwoDocuments, "jpg", "多图裁切", 0, 0, "无", 0, false, 640, 480, 2,
         [](const Saved& s) {
             zvsim::SceneQuad a, b;
             zvsim::twoDocuments(640, 480, a, b);
             // One file per document, each straightened to its drawn size.
             int withRed = 0, withBlue = 0;
             for (const cv::Mat& m : s.pictures) {
                 const bool red = countAll(m, reddish) > 50, blue = countAll(m, bluish) > 50;
                 EXPECT_NE(red, blue) << "one document per file";
                 const zvsim::SceneQuad& q = red ? a : b;
                 const double lo = std::min(q.width, q.height), hi = std::max(q.width, q.height);
                 EXPECT_NEAR(std::min(m.cols, m.rows), lo, 8);
                 EXPECT_NEAR(std::max(m.cols, m.rows), hi, 8);
                 int total = 0;
                 const int edge = darkAtEdge(m, 3, 5, total);
                 EXPECT_LT(edge, total / 10);
                 withRed += red;
                 withBlue += blue;
             }
             EXPECT_EQ(withRed, 1);
             EXPECT_EQ(withBlue, 1);
         },
         nullptr},
        {"crop_manual", SceneKind::Document, "jpg", "手动裁切", 0, 0, "无", 0, false, 640, 480, 1,
         [](const Saved& s) {
             // The drawn rectangle: the red mark and the paper around it.
             const cv::Mat& m = s.pictures[0];
             const auto l = zvsim::sceneLayout(640, 480);
             EXPECT_NEAR(m.cols, l.redMark.width + 24, 4);
             EXPECT_NEAR(m.rows, l.redMark.height + 24, 4);
             EXPECT_GT(countAll(m, reddish), l.redMark.width * l.redMark.height / 2);
             EXPECT_EQ(countAll(m, dark), 0) << "nothing of the desk";
         },
         nullptr},
        {"crop_paging", SceneKind::Document, "jpg", "分页裁切", 0, 0, "无", 0, false, 640, 480, 2,
         [](const Saved& s) {
             // Two halves of the frame; the red mark lies in the right one.
             int red = 0;
             for (const cv::Mat& m : s.pictures) {
                 EXPECT_NEAR(m.cols, 320, 2);
                 EXPECT_NEAR(m.rows, 480, 2);
                 red += countAll(m, reddish) > 100;
             }
             EXPECT_EQ(red, 1);
             EXPECT_GT(countAll(s.pictures[1], reddish), 100) << s.names.join(' ').toStdString();
         },
         nullptr},
        {"crop_book", SceneKind::BookSpread, "jpg", "拍书", 0, 0, "无", 0, false, 1280, 720, 2, expectFlatBook,
         nullptr},
        {"effect_colour", SceneKind::Document, "jpg", "单图裁切", 0, 0, "无", 0, false, 640, 480, 1,
         [](const Saved& s) {
             const cv::Mat& m = s.pictures[0];
             EXPECT_GT(countAll(m, reddish), 200);
             EXPECT_GT(medianGrey(m, cv::Rect(0, 0, m.cols, m.rows)), 230);
         },
         nullptr},
        {"effect_grey", SceneKind::Document, "jpg", "单图裁切", 1, 0, "无", 0, false, 640, 480, 1,
         [](const Saved& s) {
             const cv::Mat m = zvutil::codecs::imread(s.folder.toStdString() + "/" + s.names[0].toStdString(), cv::IMREAD_UNCHANGED);
             if (m.channels() == 3) {
                 EXPECT_EQ(countAll(m, [](const cv::Vec3b& p) { return std::abs(p[0] - p[2]) > 3 || std::abs(p[1] - p[2]) > 3; }), 0);
             } else {
                 EXPECT_EQ(m.channels(), 1);
             }
             EXPECT_EQ(countAll(s.pictures[0], reddish), 0);
         },
         nullptr},
        {"effect_bw_document", SceneKind::Document, "jpg", "单图裁切", 2, 0, "无", 0, false, 640, 480, 1,
         [](const Saved& s) {
             const cv::Mat& m = s.pictures[0];
             cv::Mat g;
             cv::cvtColor(m, g, cv::COLOR_BGR2GRAY);
             const int mid = cv::countNonZero((g > 70) & (g < 185));
             EXPECT_LT(mid, int(g.total() / 30)) << "two levels";
             const int black = cv::countNonZero(g <= 70);
             EXPECT_GT(black, int(g.total() / 40)) << "the text is kept";
             EXPECT_LT(black, int(g.total() / 3));
         },
         nullptr},
        {"effect_colour_document", SceneKind::UnevenLight, "jpg", "单图裁切", 3, 0, "无", 0, false, 640, 480, 1,
         [](const Saved& s) {
             // Paper near white also where the light was weak; the mark stays red.
             const cv::Mat& m = s.pictures[0];
             EXPECT_GT(medianGrey(m, cv::Rect(0, 0, m.cols / 3, m.rows / 5)), 215);
             EXPECT_GT(medianGrey(m, cv::Rect(m.cols * 2 / 3, m.rows * 4 / 5, m.cols / 3, m.rows / 5)), 215);
             EXPECT_GT(countAll(m, reddish), 100);
         },
         nullptr},
        {"effect_red_seal", SceneKind::HolesAndSeals, "jpg", "单图裁切", 4, 0, "无", 0, false, 640, 480, 1,
         [](const Saved& s) {
             const cv::Mat& m = s.pictures[0];
             EXPECT_GT(countAll(m, reddish), 150) << "the red seal keeps its colour";
             EXPECT_EQ(countAll(m, bluish), 0) << "the blue seal loses its colour";
             EXPECT_GT(medianGrey(m, cv::Rect(0, 0, m.cols, m.rows)), 230);
         },
         nullptr},
        {"effect_blue_seal", SceneKind::HolesAndSeals, "jpg", "单图裁切", 5, 0, "无", 0, false, 640, 480, 1,
         [](const Saved& s) {
             const cv::Mat& m = s.pictures[0];
             EXPECT_GT(countAll(m, bluish), 150) << "the blue seal keeps its colour";
             EXPECT_EQ(countAll(m, reddish), 0) << "the red seal loses its colour";
             EXPECT_GT(medianGrey(m, cv::Rect(0, 0, m.cols, m.rows)), 230);
         },
         nullptr},
        {"effect_colour_photo", SceneKind::IdCardFront, "jpg", "单图裁切", 6, 0, "无", 0, false, 640, 480, 1,
         [](const Saved& s) {
             const cv::Mat& m = s.pictures[0];
             const auto l = zvsim::cardLayout(640, 480);
             EXPECT_NEAR(m.cols, l.card.width, 6);
             EXPECT_NEAR(m.rows, l.card.height, 6);
             EXPECT_GT(countAll(m, warm), l.face.width * l.face.height / 4) << "the face keeps its colour";
         },
         nullptr},
        {"fill_white", SceneKind::HolesAndSeals, "jpg", "手动裁切", 0, 1, "无", 0, false, 640, 480, 1,
         [](const Saved& s) {
             int total = 0;
             const int edge = darkAtEdge(s.pictures[0], 0, 4, total);
             EXPECT_LT(edge, total / 50) << "no dark desk at the edge";
             EXPECT_GT(countAll(s.pictures[0], reddish), 100);
         },
         nullptr},
        {"fill_surrounding", SceneKind::HolesAndSeals, "jpg", "手动裁切", 0, 2, "无", 0, false, 640, 480, 1,
         [](const Saved& s) {
             int total = 0;
             const int edge = darkAtEdge(s.pictures[0], 0, 4, total);
             EXPECT_LT(edge, total / 50) << "no dark desk at the edge";
         },
         nullptr},
        // The finger lies over the outer edge of the left page: kept without removal, gone with it.
        {"book_finger_kept", SceneKind::BookFinger, "jpg", "拍书", 0, 0, "无", 0, false, 1280, 720, 2,
         [](const Saved& s) {
             const cv::Mat& left = s.pictures[0];
             EXPECT_GT(countIn(left, cv::Rect(0, 0, left.cols / 5, left.rows), skin), 1000);
         },
         nullptr},
        {"remove_finger", SceneKind::BookFinger, "jpg", "拍书", 0, 0, "去除手指", 0, false, 1280, 720, 2,
         [](const Saved& s) {
             const cv::Mat& left = s.pictures[0];
             EXPECT_EQ(countIn(left, cv::Rect(0, 0, left.cols / 5, left.rows), skin), 0);
         },
         nullptr},
        // A hand on each side: a finger over the outer edge of each page.
        {"book_two_fingers_kept", SceneKind::BookTwoFingers, "jpg", "拍书", 0, 0, "无", 0, false, 1280, 720, 2,
         [](const Saved& s) {
             const cv::Mat &left = s.pictures[0], &right = s.pictures[1];
             EXPECT_GT(countIn(left, outerMargin(left, true), skin), 1000);
             EXPECT_GT(countIn(right, outerMargin(right, false), skin), 1000);
         },
         nullptr},
        {"remove_two_fingers", SceneKind::BookTwoFingers, "jpg", "拍书", 0, 0, "去除手指", 0, false, 1280, 720, 2,
         expectFingersRemovedFromMargins, nullptr},
        // The program's default still size: one capture for both checks.
        {"remove_two_fingers_2592", SceneKind::BookTwoFingers, "jpg", "拍书", 0, 0, "去除手指", 0, false, 2592,
         1944, 2,
         [](const Saved& s) {
             expectFingersRemovedFromMargins(s);
             expectFlatSpineSides(s);
         },
         nullptr},
        // Without border fill: the cut page keeps a thin fringe of desk around it.
        {"remove_holes", SceneKind::HolesAndSeals, "jpg", "单图裁切", 0, 0, "去除装订孔", 0, false, 640, 480, 1,
         [](const Saved& s) {
             const cv::Mat& m = s.pictures[0];
             const auto h = zvsim::holesLayout(640, 480);
             const double sx = double(m.cols) / h.page.width, sy = double(m.rows) / h.page.height;
             for (const auto& c : h.holes) {
                 const cv::Rect r(int((c.cx - h.page.x - c.r * 0.6) * sx), int((c.cy - h.page.y - c.r * 0.6) * sy),
                                  int(c.r * 1.2 * sx) + 1, int(c.r * 1.2 * sy) + 1);
                 EXPECT_GT(medianGrey(m, r), 200) << "hole at " << c.cx << "," << c.cy << " is paper-coloured";
             }
         },
         nullptr},
        {"idcard", SceneKind::IdCardFront, "jpg", "单图裁切", 0, 0, "无", 1, false, 640, 480, 1,
         [](const Saved& s) {
             // Front and back side by side in one picture.
             const cv::Mat& m = s.pictures[0];
             const auto l = zvsim::cardLayout(640, 480);
             EXPECT_NEAR(m.cols, 2 * l.card.width, 12);
             EXPECT_NEAR(m.rows, l.card.height, 6);
             EXPECT_GT(countIn(m, cv::Rect(0, 0, m.cols / 2, m.rows), skin), 200) << "front with the face";
             EXPECT_GT(countIn(m, cv::Rect(m.cols / 2, 0, m.cols / 2, m.rows), reddish), 200) << "back with the emblem";
         },
         nullptr},
        {"idcard_stacked", SceneKind::IdCardFront, "jpg", "单图裁切", 0, 0, "无", 2, false, 640, 480, 1,
         [](const Saved& s) {
             // Front above back.
             const cv::Mat& m = s.pictures[0];
             const auto l = zvsim::cardLayout(640, 480);
             EXPECT_NEAR(m.cols, l.card.width, 6);
             EXPECT_NEAR(m.rows, 2 * l.card.height, 12);
             EXPECT_GT(countIn(m, cv::Rect(0, 0, m.cols, m.rows / 2), skin), 200) << "front with the face";
             EXPECT_GT(countIn(m, cv::Rect(0, m.rows / 2, m.cols, m.rows / 2), reddish), 200) << "back with the emblem";
         },
         nullptr},
        {"watermark", SceneKind::Document, "jpg", "不裁切", 0, 0, "无", 0, true, 640, 480, 1,
         [](const Saved& s) {
             // Green text on a scene without green.
             const int green = countAll(s.pictures[0], [](const cv::Vec3b& p) { return p[1] > 150 && p[1] > p[2] + 60 && p[1] > p[0] + 60; });
             EXPECT_GT(green, 30) << "watermark text present";
         },
         nullptr},
        {"format_jpg", SceneKind::Document, "jpg", "不裁切", 0, 0, "无", 0, false, 640, 480, 1,
         [](const Saved& s) {
             int units = 0;
             EXPECT_EQ(jfifDensity(s.folder.toStdString() + "/" + s.names[0].toStdString(), units), 96);
             EXPECT_EQ(units, 1) << "dots per inch";
             EXPECT_GT(countAll(s.pictures[0], reddish), 200);
         },
         nullptr},
        {"format_png", SceneKind::Document, "png", "不裁切", 0, 0, "无", 0, false, 640, 480, 1,
         [](const Saved& s) {
             EXPECT_TRUE(s.names[0].endsWith(".png"));
             EXPECT_EQ(zvtest::readFile(s.folder.toStdString() + "/" + s.names[0].toStdString()).substr(1, 3), "PNG");
             EXPECT_GT(countAll(s.pictures[0], reddish), 200);
         },
         nullptr},
        {"format_bmp", SceneKind::Document, "bmp", "不裁切", 0, 0, "无", 0, false, 640, 480, 1,
         [](const Saved& s) {
             EXPECT_EQ(zvtest::readFile(s.folder.toStdString() + "/" + s.names[0].toStdString()).substr(0, 2), "BM");
             EXPECT_EQ(s.pictures[0].size(), cv::Size(640, 480));
             EXPECT_GT(countAll(s.pictures[0], reddish), 200);
         },
         nullptr},
        {"format_tiff", SceneKind::Document, "tiff", "不裁切", 0, 0, "无", 0, false, 640, 480, 1,
         [](const Saved& s) {
             EXPECT_TRUE(s.names[0].endsWith(".tiff"));
             EXPECT_EQ(s.pictures[0].size(), cv::Size(640, 480));
             EXPECT_GT(countAll(s.pictures[0], reddish), 200);
         },
         nullptr},
        {"format_pdf", SceneKind::Document, "pdf", "单图裁切", 0, 0, "无", 0, false, 640, 480, 1,
         [](const Saved& s) {
             const std::string path = s.folder.toStdString() + "/" + s.names[0].toStdString();
             EXPECT_TRUE(s.names[0].endsWith(".pdf"));
             const std::string cmd = "qpdf --check '" + path + "' > /dev/null 2>&1";
             EXPECT_EQ(std::system(cmd.c_str()), 0) << "qpdf --check " << path;
         },
         nullptr},
    };
    return table;
}

class CaptureModes : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kSimulated);
        zvtest::startOneSimulatedCamera(sim, cam, tmp, folder);
        if (HasFatalFailure()) return;
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    }
    void TearDown() override
    {
        win.reset();
        EXPECT_TRUE(closer.texts.isEmpty()) << closer.texts.join(' ').toStdString();
        EXPECT_EQ(camUnInitCameraLib(), 0);
        CToolHelper::setConfigDir(QString());
        EXPECT_EQ(chdir(cwd), 0);
    }

    MainWindow* open(const ModeCase& c)
    {
        SETPARAM s = zvtest::captureSettings(folder);
        DEVPARAM d = zvtest::firstCamera();
        CAMIMAGESET ci{};
        ci.fileformat = c.format;
        ci.resolution = QStringLiteral("%1x%2").arg(c.frameW).arg(c.frameH);
        ci.takemodleformat = QStringLiteral("手动");
        ci.cropIndex = 0;
        waterText = "ZV TEST";
        WATERPARAM wp{};
        wp.szWaterFont = wp.szWaterImagePath = wp.nColor = empty.data();
        wp.szWaterContent = c.water ? waterText.data() : empty.data();
        wp.bIsWater = c.water;
        wp.nFontSize = 40;
        wp.nFontR = 0;
        wp.nFontG = 220;
        wp.nFontB = 0;
        wp.nOpacity = 1;
        wp.nPositionCode = 5;
        win = std::make_unique<MainWindow>(d, s, wp, ci, true, 0, 4);
        win->setTimerIntervals(30, 30);
        zvtest::showWithPreview(*win);
        return win.get();
    }
    void choose(const ModeCase& c)
    {
        win->cutmethodcombo->setCurrentText(QString::fromUtf8(c.crop));
        ASSERT_EQ(win->cutmethodcombo->currentText(), QString::fromUtf8(c.crop));
        win->imageeffectcombo->setCurrentIndex(c.effect);
        win->edgemendingcombo->setCurrentIndex(c.fill);
        win->foreignmattercombo->setCurrentText(QString::fromUtf8(c.foreign));
        ASSERT_EQ(win->foreignmattercombo->currentText(), QString::fromUtf8(c.foreign));
        win->idcardmodecombo->setCurrentIndex(c.idcard);
    }
    // A rectangle of the frame, drawn with the mouse on the preview.
    void drawRect(const cv::Rect& frameRect, int frameW, int frameH)
    {
        const QRect& shown = win->m_ImageRect;
        auto toWindow = [&](int x, int y) {
            return QPoint(shown.x() + int(std::lround(double(x) * shown.width() / frameW)),
                          shown.y() + int(std::lround(double(y) * shown.height() / frameH)));
        };
        win->m_StartPosition = {toWindow(frameRect.x, frameRect.y)};
        win->m_EndPosition = {toWindow(frameRect.x + frameRect.width, frameRect.y + frameRect.height)};
    }
    bool press(int thumbs)
    {
        win->onButtonCaptureClicked();
        return QTest::qWaitFor([&] { return win->_getScannerInfoThread == nullptr && win->listview->count() >= thumbs; },
                               60000);
    }

    zvsim::SimPlatform sim;
    std::shared_ptr<zvsim::SimCamera> cam;
    ModalCloser closer;
    zvtest::TempDir tmp;
    QString folder;
    QByteArray empty, waterText;
    std::unique_ptr<MainWindow> win;
    char cwd[4096] = {};
};

// Modes run in this process.
int g_modesRun = 0;

// One reduced picture of the mode for the gallery.
void addToGallery(const char* name, const cv::Mat& picture)
{
    if (picture.empty()) return;
    QDir().mkpath(QString::fromStdString(galleryDir()));
    const double scale = 240.0 / std::max(picture.cols, picture.rows);
    cv::Mat small;
    cv::resize(picture, small, cv::Size(), scale, scale, cv::INTER_AREA);
    zvutil::codecs::imwrite(galleryDir() + "/" + name + ".png", small);
}

TEST_P(CaptureModes, SavedFileShowsTheMode)
{
    const ModeCase& c = GetParam();
    if (c.pendingEntry) {
        GTEST_SKIP() << c.pendingEntry << " is not built yet";
    }
    if (c.knownFault) {
        GTEST_SKIP() << "known fault: " << c.knownFault;
    }
    ++g_modesRun;
    cam->setScene(c.scene);
    // The watermark font is found below the working directory.
    if (c.water) {
        ASSERT_EQ(chdir(zvtest::stageDir().c_str()), 0);
    }
    MainWindow* w = open(c);
    ASSERT_EQ(w->resolvingwidth, c.frameW);
    choose(c);
    const std::string crop = c.crop;
    if (crop == "手动裁切") {
        if (c.fill == 0) {
            const auto l = zvsim::sceneLayout(c.frameW, c.frameH);
            drawRect(cv::Rect(l.redMark.x - 12, l.redMark.y - 12, l.redMark.width + 24, l.redMark.height + 24), c.frameW,
                     c.frameH);
        } else {
            // The page and a margin of desk around it.
            const cv::Rect p = pageRect(c.frameW, c.frameH);
            drawRect(cv::Rect(p.x - 24, p.y - 16, p.width + 48, p.height + 32), c.frameW, c.frameH);
        }
    }
    ASSERT_TRUE(press(c.idcard ? 0 : 1)) << "no picture";
    if (c.idcard) {
        // The front waits for the back.
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
        cam->setScene(SceneKind::IdCardBack);
        // The back is pressed once the camera serves it.
        const uint64_t served = cam->framesServed();
        ASSERT_TRUE(QTest::qWaitFor([&] { return cam->framesServed() >= served + 2; }, 20000)) << "no frame of the back";
        ASSERT_TRUE(press(1)) << "no back side";
    }
    // Every file of the press is in once the folder holds as many as the
    // mode makes (a conversion may finish after the thumbnail shows).
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDir(folder).entryList(QDir::Files).size() >= c.files; }, 20000))
        << QDir(folder).entryList(QDir::Files).join(' ').toStdString();
    QCoreApplication::processEvents();
    Saved s;
    s.frameW = c.frameW;
    s.frameH = c.frameH;
    s.folder = folder;
    s.names = QDir(folder).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(s.names.size(), c.files) << s.names.join(' ').toStdString();
    for (const QString& n : s.names) {
        s.pictures.push_back(zvutil::codecs::imread((folder + "/" + n).toStdString(), cv::IMREAD_COLOR));
        if (!n.endsWith(".pdf")) {
            ASSERT_FALSE(s.pictures.back().empty()) << n.toStdString();
        }
    }
    c.check(s);
    if (!s.pictures[0].empty()) {
        if (s.pictures.size() == 2 && !s.pictures[1].empty() && s.pictures[0].rows == s.pictures[1].rows) {
            cv::Mat both;
            cv::hconcat(s.pictures[0], s.pictures[1], both);
            addToGallery(c.name, both);
        } else {
            addToGallery(c.name, s.pictures[0]);
        }
    }
    w->onButtonCloseClicked();
}

INSTANTIATE_TEST_SUITE_P(EveryMode, CaptureModes, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<ModeCase>& i) { return std::string(i.param.name); });

// The contact sheet: every gallery picture in a grid, each under its label;
// false when there is no gallery picture yet.
bool drawContactSheet()
{
    const int cell = 240, label = 22, cols = 6;
    std::vector<std::pair<std::string, cv::Mat>> shots;
    for (const ModeCase& c : cases()) {
        const std::string path = galleryDir() + "/" + c.name + ".png";
        if (!QFileInfo::exists(QString::fromStdString(path))) continue;
        cv::Mat m = zvutil::codecs::imread(path, cv::IMREAD_COLOR);
        if (!m.empty()) shots.emplace_back(c.name, m);
    }
    if (shots.empty()) return false;
    const int rows = int(shots.size() + cols - 1) / cols;
    cv::Mat sheet(rows * (cell + label), cols * cell, CV_8UC3, cv::Scalar(64, 64, 64));
    for (size_t i = 0; i < shots.size(); ++i) {
        const int x = int(i % cols) * cell, y = int(i / cols) * (cell + label);
        const cv::Mat& m = shots[i].second;
        m.copyTo(sheet(cv::Rect(x + (cell - m.cols) / 2, y + label + (cell - m.rows) / 2, m.cols, m.rows)));
        cv::putText(sheet, shots[i].first, cv::Point(x + 6, y + 16), cv::FONT_HERSHEY_SIMPLEX, 0.5,
                    cv::Scalar(255, 255, 255), 1, cv::LINE_AA);
    }
    return zvutil::codecs::imwrite(galleryDir() + "/contact_sheet.png", sheet);
}

// Under CTest each mode runs in a process of its own, and the sheet is drawn
// once, after all of them, by the case below (the cleanup of their fixture,
// see CMakeLists.txt). A run of several modes in one process draws it at
// its end.
class ContactSheet : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (g_modesRun > 1) drawContactSheet();
    }
};
const auto* const kSheet = ::testing::AddGlobalTestEnvironment(new ContactSheet);

TEST(ModesGallery, ContactSheet)
{
    if (!drawContactSheet()) GTEST_SKIP() << "no gallery picture in " << galleryDir();
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(galleryDir() + "/contact_sheet.png")));
}

}  // namespace
