// Frame comparison and page detection give, case by case, the decisions and
// corners recorded from the straightforward implementation (before its
// buffers were reused and its repeated steps shared), over many seeded scenes.
#include "Feature/Compare.h"
#include "Feature/DetectRectByContours_new.h"
#include "Feature/DetectRectShared.h"
#include "scene_kit.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Recorded outputs: "D<seed>.<mode> found status corners" and
// "C<seed> <loop> <with rectangles> <out of order>".
const char* const kDetectReference[] = {
    "D1.0 1 0 310,251 113,174 168,34 364,111",
    "D1.1 1 0 170,36 116,174 310,249 362,111",
    "D2.0 1 0 159,220 88,91 268,0 339,120",
    "D2.1 1 0 91,92 160,218 337,121 274,2",
    "D3.0 0 0 -7,-7 -7,-7 -7,-7 -7,-7",
    "D3.1 1 0 1,104 384,107 382,297 0,293",
    "D4.0 1 0 251,193 101,107 157,10 307,96",
    "D4.1 1 0 104,107 251,191 305,97 157,13",
    "D4.0 1 0 251,192 102,106 157,10 306,96",
    "D5.0 0 0 -7,-7 -7,-7 -7,-7 -7,-7",
    "D5.1 0 0 -7,-7 -7,-7 -7,-7 -7,-7",
    "D6.0 1 0 337,204 154,174 175,43 359,72",
    "D6.1 1 0 175,46 156,173 338,201 356,73",
    "D7.0 1 0 261,269 119,162 200,61 342,174",
    "D7.1 1 0 122,163 267,268 340,174 201,63",
    "D8.0 1 0 132,211 106,88 279,52 304,176",
    "D8.1 1 0 108,90 133,210 303,175 278,54",
    "D8.0 1 0 131,209 106,88 279,52 304,174",
    "D9.0 1 0 323,227 111,159 154,25 366,93",
    "D9.1 1 0 155,26 112,159 323,227 366,94",
    "D10.0 1 0 150,239 75,141 233,40 308,157",
    "D10.1 1 0 75,141 233,40 308,157 150,239",
    "D11.0 1 0 393,329 381,103 698,86 710,312",
    "D11.1 1 0 384,104 394,328 709,312 699,90",
    "D12.0 1 0 293,234 152,164 203,64 343,134",
    "D12.1 1 0 202,67 155,164 294,232 341,134",
    "D12.0 1 0 291,233 153,164 202,64 341,133",
    "D13.0 1 0 175,193 131,94 270,32 314,132",
    "D13.1 1 0 134,94 175,191 312,132 270,35",
    "D14.0 1 0 265,212 119,197 128,103 275,118",
    "D14.1 1 0 129,107 123,198 266,209 272,118",
    "D15.0 1 0 267,271 113,162 190,52 344,161",
    "D15.1 1 0 190,56 116,163 269,268 342,160",
    "D16.0 0 0 -7,-7 -7,-7 -7,-7 -7,-7",
    "D16.1 0 0 -7,-7 -7,-7 -7,-7 -7,-7",
    "D16.0 0 0 -7,-7 -7,-7 -7,-7 -7,-7",
    "D17.0 0 0 -7,-7 -7,-7 -7,-7 -7,-7",
    "D17.1 1 0 409,136 959,222 941,427 377,341",
    "D18.0 1 0 240,253 165,150 239,96 314,199",
    "D18.1 1 0 168,154 244,251 312,197 237,99",
    "D19.0 1 0 182,204 168,82 246,73 260,195",
    "D19.1 1 0 169,85 184,203 260,193 245,75",
    "D20.0 1 0 205,173 127,140 172,32 250,64",
    "D20.1 1 0 173,34 129,139 205,171 249,66",
    "D20.0 1 0 205,173 127,140 172,32 250,65",
    "D21.0 1 0 397,286 328,155 422,105 491,237",
    "D21.1 1 0 331,155 398,285 488,236 422,108",
    "D22.0 0 0 -7,-7 -7,-7 -7,-7 -7,-7",
    "D22.1 1 0 158,51 154,142 218,145 221,54",
    "D23.0 1 0 521,434 399,359 504,188 626,263",
    "D23.1 1 0 505,190 402,360 521,432 624,263",
    "D24.0 1 0 194,267 111,23 266,0 349,214",
    "D24.1 1 0 111,23 266,0 349,214 194,267",
    "D24.0 1 0 194,267 113,28 267,0 349,214",
    "D25.0 1 0 270,269 94,267 140,22 316,55",
    "D25.1 1 0 141,25 95,268 276,268 315,57",
    "D26.0 1 0 191,269 32,89 168,0 327,165",
    "D26.1 1 0 32,89 168,0 327,165 191,269",
    "D27.0 0 0 -7,-7 -7,-7 -7,-7 -7,-7",
    "D27.1 0 0 -7,-7 -7,-7 -7,-7 -7,-7",
    "D28.0 1 0 218,239 76,196 146,0 288,45",
    "D28.1 1 0 146,1 77,195 220,238 286,46",
    "D28.0 1 0 217,239 76,195 146,0 287,46",
    "D29.0 1 0 489,476 249,77 501,0 742,323",
    "D29.1 1 0 249,77 501,0 742,323 489,476",
    "D30.0 1 0 144,261 137,32 302,28 308,256",
    "D30.1 1 0 139,35 146,260 306,254 299,29",
    "D31.0 0 0 -7,-7 -7,-7 -7,-7 -7,-7",
    "D31.1 1 0 96,0 319,46 202,267 0,150",
    "D32.0 1 0 141,269 57,82 202,22 286,226",
    "D32.1 1 0 60,82 135,268 283,224 201,24",
    "D32.0 1 0 141,269 57,82 201,22 284,224",
    "D33.0 1 0 470,311 269,286 304,2 506,27",
    "D33.1 1 0 306,4 270,284 468,308 503,29",
    "D34.0 1 0 169,239 73,184 185,34 281,105",
    "D34.1 1 0 187,36 75,183 146,238 277,107",
    "D35.0 1 0 387,480 291,89 568,21 664,412",
    "D35.1 1 0 293,90 388,480 664,413 568,22",
    "D36.0 1 0 256,269 118,247 172,55 311,94",
    "D36.1 1 0 174,57 120,246 262,268 308,94",
    "D36.0 1 0 257,269 120,240 172,55 309,93",
    "D37.0 1 0 148,248 68,133 230,21 309,137",
    "D37.1 1 0 71,133 147,246 307,137 230,24",
    "D38.0 0 0 -7,-7 -7,-7 -7,-7 -7,-7",
    "D38.1 1 0 221,161 214,268 268,268 263,165",
    "D39.0 1 0 456,314 231,212 296,68 521,170",
    "D39.1 1 0 297,71 234,212 456,312 519,171",
    "D40.0 1 0 124,183 73,79 218,8 269,112",
    "D40.1 1 0 76,79 123,180 266,111 218,11",
    "D40.0 1 0 124,181 73,79 217,8 267,110",
    "D41.0 1 0 628,438 281,416 296,169 643,190",
    "D41.1 1 0 298,171 284,416 628,435 641,191",
    "D42.0 1 0 244,214 100,120 167,17 311,111",
    "D42.1 1 0 103,120 246,212 309,111 167,21",
    "D43.0 1 0 119,242 83,129 242,79 278,193",
    "D43.1 1 0 86,129 120,241 276,193 243,82",
    "D44.0 1 0 367,192 209,158 231,57 389,91",
    "D44.1 1 0 231,60 213,159 368,189 386,91",
    "D44.0 1 0 367,192 209,158 231,57 389,91",
    "D45.0 0 0 -7,-7 -7,-7 -7,-7 -7,-7",
    "D45.1 1 0 218,183 585,24 639,203 295,359",
    "D46.0 1 0 106,177 91,80 225,60 240,156",
    "D46.1 1 0 95,81 107,175 237,157 226,63",
    "D47.0 1 0 544,340 274,238 347,45 617,148",
    "D47.1 1 0 348,48 276,237 545,338 616,150",
    "D48.0 1 0 161,217 112,132 232,64 281,149",
    "D48.1 1 0 114,132 162,217 280,149 233,65",
    "D48.0 1 0 161,217 112,132 232,64 281,149",
    "D49.0 0 0 -7,-7 -7,-7 -7,-7 -7,-7",
    "D49.1 0 0 -7,-7 -7,-7 -7,-7 -7,-7",
    "D50.0 1 0 325,224 210,159 256,76 372,141",
    "D50.1 1 0 213,160 326,222 370,142 257,79",
    "D51.0 1 0 297,238 254,126 411,65 454,178",
    "D51.1 1 0 256,127 297,236 452,178 410,68",
    "D52.0 1 0 208,188 100,172 112,94 220,110",
    "D52.1 1 0 112,98 103,172 209,186 218,111",
    "D52.0 1 0 209,187 101,170 112,94 220,110",
    "D53.0 1 0 468,380 287,238 389,108 570,251",
    "D53.1 1 0 290,239 471,378 568,250 388,112",
    "D54.0 1 0 142,215 126,144 236,120 252,191",
    "D54.1 1 0 130,144 142,212 249,192 237,123",
    "D55.0 1 0 329,194 255,171 287,68 361,91",
    "D55.1 1 0 289,70 257,170 328,193 360,94",
    "D56.0 1 0 279,239 223,153 285,113 342,199",
    "D56.1 1 0 226,153 279,237 339,200 287,116",
    "D56.0 1 0 279,239 223,153 285,113 342,199",
    "D57.0 1 0 231,359 209,22 452,6 474,348",
    "D57.1 1 0 211,24 232,358 473,347 451,8",
    "D58.0 1 0 176,227 33,158 131,0 275,25",
    "D58.1 1 0 110,1 35,158 177,226 273,25",
    "D59.0 0 0 -7,-7 -7,-7 -7,-7 -7,-7",
    "D59.1 1 0 0,230 451,6 655,454 164,539",
    "D60.0 0 0 -7,-7 -7,-7 -7,-7 -7,-7",
    "D60.1 0 0 -7,-7 -7,-7 -7,-7 -7,-7",
    "D60.0 0 0 -7,-7 -7,-7 -7,-7 -7,-7",
};

// Each line has 25 digits for 12 frames: 11 from consecutive pairs, 6 from every second pair with
// rectangles, 8 from pairs two steps apart. In C1 the first group, 00110100101, is 1 exactly where
// the page did not move. The half-pixel step is its eighth digit, 0 in C1 but 1 in C3. Seeds 5, 16
// and 27 are all ones because they draw an empty desk, so there is no page to move.
const char* const kCompareReference[] = {
    "C1 00110100101 010011 00000000",
    "C2 00110100101 010011 00000000",
    "C3 00110101101 010011 00000000",
    "C4 00110100101 010011 00000000",
    "C5 11111111111 111111 11111111",
    "C6 00110100101 010011 00000000",
    "C7 00110100101 010011 00000000",
    "C8 00110100101 010011 00000000",
    "C9 00110100101 010011 00000000",
    "C10 00110100101 010011 00000000",
    "C11 00110101101 010011 00000000",
    "C12 00110101101 010011 00000000",
    "C13 00110101101 010011 00000000",
    "C14 00110101101 010011 00000000",
    "C15 00110100101 010011 00000000",
    "C16 11111111111 111111 11111111",
    "C17 11110101101 010011 00000000",
    "C18 00110100101 010011 00000000",
    "C19 00110100101 010011 00000000",
    "C20 00110101101 010011 00000000",
    "C21 00110100101 010011 00000000",
    "C22 00110100101 010011 00000000",
    "C23 00110101101 010011 00000000",
    "C24 00110101101 010011 00000000",
    "C25 00110101101 010011 00000000",
    "C26 00110100101 010011 00000000",
    "C27 11111111111 111111 11111111",
    "C28 00110101101 010011 00000000",
    "C29 00110101101 010011 00000000",
    "C30 00110100101 010011 00000000",
};

// A preview-sized scene; the seed also picks pose, size, lighting and hand.
zvtest::SceneParams sceneFor(int seed, double dx = 0)
{
    // The generator depends on the seed alone and dx is never drawn from it, so one seed with two
    // values of dx gives the same scene with only the centre shifted. The draws below form a fixed
    // sequence: adding, removing or reordering one changes every later value, and with it the
    // recorded lines of both tables.
    cv::RNG rng(static_cast<uint64_t>(1000 + seed));
    zvtest::SceneParams p;
    static const cv::Size sizes[] = {{480, 270}, {480, 270}, {480, 270}, {640, 360}, {320, 240}, {960, 540}};
    // Remainders 0 to 2 share 480 x 270, so half of the seeds use it; 3, 4 and 5 give 640 x 360,
    // 320 x 240 and 960 x 540. Other tests rely on this: seed 3 must differ in size from seed 1,
    // and its picture must be large enough to crop 481 x 271 from.
    p.size = sizes[seed % 6];
    p.seed = static_cast<std::uint64_t>(seed);
    p.pageShare = rng.uniform(0.35, 0.95);
    p.angleDeg = rng.uniform(-40.0, 40.0);
    // The integer overload excludes its upper bound, so the draw is 0 or 1.
    p.landscape = rng.uniform(0, 2) == 1;
    p.aspect = seed % 5 == 4 ? zvtest::kIdCard : zvtest::kA4;
    p.gradient = rng.uniform(0.0, 0.5);
    p.noiseSigma = rng.uniform(0.5, 3.0);
    // A braced list is evaluated left to right, so x takes its draw before y. Both draws must
    // happen whatever dx is, which is only added afterwards.
    p.centre = {p.size.width * rng.uniform(0.35, 0.65) + dx, p.size.height * rng.uniform(0.35, 0.65)};
    // The special cases from here on take no draws, so they leave the random values of a seed as
    // they are. Hands appear for seeds 3, 10, 17, 24 and so on, whose edges are 3, 2, 1 and 0, so
    // all four values occur.
    if (seed % 7 == 3) {
        p.hand.present = true;
        p.hand.edge = seed % 4;
        p.hand.reach = 0.25;
    }
    // The share was already drawn above and is overwritten here, which keeps the later draws in
    // step. The cases can combine: seed 38 has both an empty desk (38 % 11 is 5) and a hand (38 %
    // 7 is 3), and the table records corners for it in mode 1 but not in mode 0.
    if (seed % 11 == 5)
        p.pageShare = 0;  // an empty desk
    if (seed % 9 == 2)
        p.desk = cv::Scalar(70, 80, 95);  // a lighter desk
    return p;
}

// The frame in the channel layout this case exercises (BGR, BGRA or grey).
cv::Mat layout(const cv::Mat& bgr, int seed)
{
    cv::Mat out;
    // Seeds 6, 19, 32 and so on become BGRA, and 9, 22, 35 and so on grey. For the rest the
    // assignment copies only the Mat header, so the result shares its pixels with the argument.
    if (seed % 13 == 6)
        cv::cvtColor(bgr, out, cv::COLOR_BGR2BGRA);
    else if (seed % 13 == 9)
        cv::cvtColor(bgr, out, cv::COLOR_BGR2GRAY);
    else
        out = bgr;
    return out;
}

// Runs one detection and formats it exactly as the table stores it, since the comparison is made
// on whole strings. Mode 1 passes true as the last argument of DetectRect, mode 0 false. The
// region is not part of the text.
std::string detectLine(int seed, int mode, const cv::Mat& img, const cv::Rect& roi)
{
    // The corners start at a value that no recorded detection has, so a not-found line with -7,-7
    // four times also pins down that the corners were left untouched.
    cv::Point c[4] = {{-7, -7}, {-7, -7}, {-7, -7}, {-7, -7}};
    float status = 0;
    const bool found = CDetectRectByContours_new::DetectRect(img, status, c, roi, mode == 1);
    char buf[200];
    std::snprintf(buf, sizeof buf, "D%d.%d %d %g %d,%d %d,%d %d,%d %d,%d", seed, mode, found ? 1 : 0,
                  static_cast<double>(status), c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y);
    return buf;
}

// The detection lines of the seeds first..last.
std::vector<std::string> detectionLines(int first, int last)
{
    std::vector<std::string> lines;
    for (int seed = first; seed <= last; ++seed) {
        const cv::Mat img = layout(zvtest::drawScene(sceneFor(seed)).image, seed);
        // A deep copy is needed here: a plain assignment would share the pixels and change along
        // with them.
        const cv::Mat before = img.clone();
        lines.push_back(detectLine(seed, 0, img, cv::Rect()));
        lines.push_back(detectLine(seed, 1, img, cv::Rect()));
        // Every fourth seed adds a third line. It runs in mode 0 again, so its label repeats: seed
        // 4 yields D4.0, D4.1, D4.0 in that order, and the table must keep this order.
        if (seed % 4 == 0) {
            // For seed 8, at 480 x 270, this is a 360 x 216 region at 60,27. Its recorded corners,
            // such as 106,88, match those of the run without a region, so they are in frame
            // coordinates and not relative to the region.
            const cv::Rect roi(img.cols / 8, img.rows / 10, img.cols * 3 / 4, img.rows * 4 / 5);
            lines.push_back(detectLine(seed, 0, img, roi));
        }
        // The largest absolute difference over all pixels and channels is 0 only if none of the
        // two or three detections wrote to the frame.
        EXPECT_EQ(cv::norm(img, before, cv::NORM_INF), 0) << "seed " << seed << ": input changed";
    }
    return lines;
}

// The preview loop of the seeds first..last: each frame against the one before (a page sliding a
// pixel a frame, then jumping, then at rest), and the same pair with
// rectangles around the page and in a corner of the working image.
std::vector<std::string> comparisonLines(int first, int last)
{
    std::vector<std::string> lines;
    for (int seed = first; seed <= last; ++seed) {
        // Offsets to add before each frame, not positions: the page stands at 0, 1, 2, 2, 2, 8, 8,
        // 10, 10.5, 10.5, 25.5 and 25.5. Changing the number of steps changes the number of digits
        // in every recorded line.
        static const double steps[] = {0, 1, 1, 0, 0, 6, 0, 2, 0.5, 0, 15, 0};
        std::vector<cv::Mat> frames;
        double dx = 0;
        for (double s : steps) {
            dx += s;
            // A page at rest is drawn once; its next frames are copies in
            // buffers of their own, as a camera delivers them.
            if (s == 0 && !frames.empty())
                frames.push_back(frames.back().clone());
            else
                frames.push_back(layout(zvtest::drawScene(sceneFor(seed, dx)).image, seed));
        }
        std::string line = "C" + std::to_string(seed) + " ";
        // Starts at 1 because each frame needs a predecessor; digit i therefore answers for step i
        // of the table above.
        for (size_t i = 1; i < frames.size(); ++i)
            line += CCompare::Compare1(frames[i], frames[i - 1], 180, {}) ? '1' : '0';
        line += ' ';
        const std::vector<CvRect> rects = {cvRect(300, 150, 400, 300), cvRect(0, 0, 120, 90)};
        // Covers pairs 1, 3, 5, 7, 9 and 11, so these six digits can be read against the same
        // pairs of the first group. They may differ: for C17 the first pair gives 1 without
        // rectangles and 0 with them.
        for (size_t i = 1; i < frames.size(); i += 2)
            line += CCompare::Compare1(frames[i], frames[i - 1], 180, rects) ? '1' : '0';
        line += ' ';
        // Out of order: a frame against one two steps back, and the reverse.
        for (size_t i = 2; i < frames.size(); i += 3) {
            // The pairs are frames 2 and 0, 5 and 3, 8 and 6, 11 and 9, where the page has moved
            // by 2, 6, 2.5 and 15 pixels. Hence all eight digits are 0 except for the seeds
            // without a page.
            line += CCompare::Compare1(frames[i], frames[i - 2], 180, {}) ? '1' : '0';
            line += CCompare::Compare1(frames[i - 2], frames[i], 180, {}) ? '1' : '0';
        }
        lines.push_back(line);
    }
    return lines;
}

// Checks the lines one by one and in order. It returns void because ASSERT_EQ leaves the function
// with a plain return, which ends only this helper and not the test that called it.
void compareWithReference(const std::vector<std::string>& actual, const char* const* expected, size_t n,
                          const char* what)
{
    // ZV_OUTLINE_REFERENCE_OUT=<file> writes the lines this build gives.
    if (const char* out = std::getenv("ZV_OUTLINE_REFERENCE_OUT")) {
        // Appending lets the groups, each a test case of its own, collect in one file in the order
        // they run. A file left from an earlier run is therefore extended, not replaced. Writing
        // comes before the size check, so the lines are saved even when their number does not
        // match, and they are already quoted and indented like the table entries.
        std::ofstream f(out, std::ios::app);
        for (const std::string& l : actual)
            f << "    \"" << l << "\",\n";
    }
    // Must be fatal: the loop below reads expected[i] up to n and actual[i] alike, so unequal
    // sizes would run past the end of one of them.
    ASSERT_EQ(actual.size(), n) << what;
    int differing = 0;
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(actual[i], expected[i]) << what << " case " << i;
        differing += actual[i] != expected[i];
    }
    EXPECT_EQ(differing, 0) << what;
}

// The seed of a recorded line ("D<seed>.<mode> ..." or "C<seed> ...").
int seedOf(const char* line)
{
    // Skips the letter, and atoi stops at the first character that is not a digit, so "D12.1 1 0
    // ..." gives 12 and "C7 0011..." gives 7.
    return std::atoi(line + 1);
}

// These totals have to agree with the tables: they set the range of seeds that the groups run, and
// the coverage test checks the recorded lines against them.
constexpr int kDetectSeeds = 60;
constexpr int kCompareSeeds = 30;
constexpr int kSeedsPerCase = 5;

// The recorded lines of the seeds first..last.
template <size_t N>
std::vector<const char*> recorded(const char* const (&table)[N], int first, int last)
{
    // Keeps the table's order and copies only pointers, which stay valid because they refer to
    // string literals. Seeds 1 to 5 select 11 detection lines, two for each seed and one more for
    // seed 4, but 5 comparison lines.
    std::vector<const char*> lines;
    for (const char* l : table)
        if (seedOf(l) >= first && seedOf(l) <= last)
            lines.push_back(l);
    return lines;
}

// With a total that is not a multiple of the group size, the last group would run seeds beyond the
// table, produce more lines than are recorded and fail on the count.
static_assert(kDetectSeeds % kSeedsPerCase == 0 && kCompareSeeds % kSeedsPerCase == 0, "whole groups");

// Each case runs one group of seeds, so that no case runs long.
class SeedGroup : public testing::TestWithParam<int> {
protected:
    // The test parameter is the first seed of the group, so parameter 6 stands for seeds 6 to 10,
    // both included.
    int first() const { return GetParam(); }
    int last() const { return GetParam() + kSeedsPerCase - 1; }
    std::string what(const char* kind) const
    {
        return std::string(kind) + ", seeds " + std::to_string(first()) + ".." + std::to_string(last());
    }
};

// GoogleTest accepts only letters, digits and underscores in such names, hence "Seeds1to5" rather
// than a range with dots or a dash.
std::string groupName(const testing::TestParamInfo<int>& i)
{
    return "Seeds" + std::to_string(i.param) + "to" + std::to_string(i.param + kSeedsPerCase - 1);
}

// Detection and comparison need suites of their own, because each is instantiated over its own
// range of seeds.
class DetectionAsRecorded : public SeedGroup {};

TEST_P(DetectionAsRecorded, SeedsGiveTheRecordedLines)
{
    const std::vector<const char*> want = recorded(kDetectReference, first(), last());
    // The temporary string from what() lives until the end of this full expression, so its c_str()
    // stays valid throughout the call.
    compareWithReference(detectionLines(first(), last()), want.data(), want.size(), what("detection").c_str());
}

// Range excludes its end: the parameters are 1, 6, and so on up to 56, which makes 12 cases.
// Without the + 1 the end would be 60 and the result the same, but with groups of one seed the
// last seed would be lost.
INSTANTIATE_TEST_SUITE_P(OutlineSpeed, DetectionAsRecorded, testing::Range(1, kDetectSeeds + 1, kSeedsPerCase),
                         groupName);

class ComparisonAsRecorded : public SeedGroup {};

TEST_P(ComparisonAsRecorded, SeedsGiveTheRecordedLines)
{
    const std::vector<const char*> want = recorded(kCompareReference, first(), last());
    compareWithReference(comparisonLines(first(), last()), want.data(), want.size(), what("comparison").c_str());
}

// Gives the parameters 1, 6, 11, 16, 21 and 26, so six cases.
INSTANTIATE_TEST_SUITE_P(OutlineSpeed, ComparisonAsRecorded, testing::Range(1, kCompareSeeds + 1, kSeedsPerCase),
                         groupName);

// The groups of seeds above cover every recorded line, and the detection
// table covers found and not-found outcomes.
TEST(OutlineSpeed, RecordedTablesCoverTheSeedGroups)
{
    int found = 0, lines = 0;
    for (const char* l : kDetectReference) {
        EXPECT_GE(seedOf(l), 1) << l;
        EXPECT_LE(seedOf(l), kDetectSeeds) << l;
        // Only the found field can match: the seed follows a letter, the corners contain commas,
        // and the status in every recorded line is 0. A recorded status of 1 would be counted as
        // found too.
        found += std::string(l).find(" 1 ") != std::string::npos;
        ++lines;
    }
    EXPECT_GT(found, 20);
    // Strictly fewer than all lines, so at least one recorded line is a not-found one.
    EXPECT_LT(found, lines);
    for (int seed = 1; seed <= kCompareSeeds; ++seed)
        EXPECT_EQ(recorded(kCompareReference, seed, seed).size(), 1u) << "seed " << seed;
    // Together with the loop above, which finds exactly one line for each seed, the total rules
    // out extra lines for seeds outside the range.
    EXPECT_EQ(sizeof kCompareReference / sizeof kCompareReference[0], static_cast<size_t>(kCompareSeeds));
}

// The cached edge masks never leak into a later answer: the same pairs in
// a different order, with unrelated frames in between, answer alike.
TEST(OutlineSpeed, ComparisonIndependentOfCallOrder)
{
    const cv::Mat a = zvtest::drawScene(sceneFor(1)).image;
    const cv::Mat b = a.clone();  // the same frame in a buffer of its own
    const cv::Mat c = zvtest::drawScene(sceneFor(1, 12)).image;
    const cv::Mat other = zvtest::drawScene(sceneFor(3)).image;  // another size
    // The first answers serve as the reference for the rounds below. One is expected to be true
    // and the other false, so that an answer carried over from the wrong pair would show.
    const bool ab = CCompare::Compare1(b, a, 180, {});
    const bool bc = CCompare::Compare1(c, b, 180, {});
    EXPECT_TRUE(ab);
    EXPECT_FALSE(bc);
    for (int round = 0; round < 3; ++round) {
        // Seed 3 is 640 x 360 where the other frames are 480 x 270, so anything kept between calls
        // has to cope with a change of size in both directions.
        EXPECT_EQ(CCompare::Compare1(other, other, 180, {}), true);
        // The two pairs now come in the opposite order from the first calls, and from the second
        // round on they also follow the edited frame.
        EXPECT_EQ(CCompare::Compare1(c, b, 180, {}), bc);
        EXPECT_EQ(CCompare::Compare1(b, a, 180, {}), ab);
        // A frame changed in place after it was compared is seen as changed.
        cv::Mat edited = b.clone();
        // This comparison has to come before the edit: it gives the comparison a chance to
        // remember this buffer with its old pixels.
        EXPECT_EQ(CCompare::Compare1(edited, a, 180, {}), ab);
        // Writes into the same buffer, so address, size and type stay the same and only the pixels
        // differ. The rectangle ends at 300,180, inside the 480 x 270 frame.
        edited(cv::Rect(100, 60, 200, 120)).setTo(cv::Scalar(255, 255, 255));
        EXPECT_FALSE(CCompare::Compare1(edited, a, 180, {}));
    }
}

// The one-pass Sobel strengths equal the OpenCV chain bit for bit, borders
// and odd half-sums included, on pictures down to one pixel.
TEST(OutlineSpeed, EdgeStrengthMatchesSobelChain)
{
    cv::RNG rng(11);
    // With one row or column every neighbour of the 3 x 3 kernel comes from border handling. The
    // largest size must still fit into the 640 x 360 scene of seed 3, because the third kind crops
    // its picture from there.
    const cv::Size sizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {2, 5}, {3, 3}, {17, 9}, {64, 48}, {481, 271}};
    for (const cv::Size size : sizes) {
        for (int kind = 0; kind < 3; ++kind) {
            cv::Mat grey(size, CV_8UC1);
            if (kind == 0)
                rng.fill(grey, cv::RNG::UNIFORM, 0, 256);
            else if (kind == 1) {
                // The upper bound is excluded, so the pixels are 0 or 1 and become 0 or 255 after
                // scaling. Such steps reach the largest Sobel response, 4 * 255 = 1020.
                rng.fill(grey, cv::RNG::UNIFORM, 0, 2);  // hard steps
                grey *= 255;
            } else
                cv::cvtColor(zvtest::drawScene(sceneFor(3)).image(cv::Rect(0, 0, size.width, size.height)), grey,
                             cv::COLOR_BGR2GRAY);
            cv::Mat dx, dy, ax, ay, both;
            // Signed 16-bit output is needed because responses run from -1020 to 1020; 8 bits
            // would cut off the negative side before the absolute value is taken.
            cv::Sobel(grey, dx, CV_16S, 1, 0, 3);
            cv::Sobel(grey, dy, CV_16S, 0, 1, 3);
            // Takes the absolute value and saturates to 8 bits, so a response of -1020 becomes
            // 255.
            cv::convertScaleAbs(dx, ax);
            cv::convertScaleAbs(dy, ay);
            // Works on the already saturated values, and an odd sum leaves a half to round: 3 and
            // 4 give 3.5. The one-pass version must saturate first and round the same way to
            // match.
            cv::addWeighted(ax, 0.5, ay, 0.5, 0, both);
            zvdetect::EdgeStrength s;
            zvdetect::edgeStrength(grey, s, true);
            SCOPED_TRACE(testing::Message() << size << " kind " << kind);
            EXPECT_EQ(cv::norm(s.absX, ax, cv::NORM_INF), 0);
            EXPECT_EQ(cv::norm(s.absY, ay, cv::NORM_INF), 0);
            EXPECT_EQ(cv::norm(s.both, both, cv::NORM_INF), 0);
            // The means are compared as exact doubles, so even a difference in the last bit, for
            // example from dividing in another way than cv::mean does, fails the test.
            EXPECT_EQ(s.meanX, cv::mean(ax)[0]);
            EXPECT_EQ(s.meanY, cv::mean(ay)[0]);
            EXPECT_EQ(s.meanBoth, cv::mean(both)[0]);
        }
    }
}

}  // namespace
