/*
 * Improves document pictures mainly through 256-entry tone tables: levels are measured on the
 * picture, a table is built from them, and each sample is replaced by its entry. imageStretch
 * chains several such tables, chosen by the decimal digits of its mode, and writes to a new
 * picture. The others include two blurs, gamma, colour removal and text darkening; most of these
 * change the caller's pixels directly. Results differ on refusal, so the return value has to be
 * read method by method.
 */
#include "ImageEnhancement.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "LevelMath.h"
#include "Threshold/AdaptiveThreshold.h"

namespace {

// Scales each measured background threshold, and is applied once more when imageStretch decides
// which pixels may change.
const float kNine = 0.9f;

// Text darkening curve around level v: v / (10^-((i - v / 1.1) / 25.5) + 1) + v / 8.5.
unsigned char textCurve(int i, double v)
{
    const float e = static_cast<float>(-(i - v / 1.1) / 25.5);
    return cv::saturate_cast<unsigned char>(v / (static_cast<double>(std::pow(10.0f, e)) + 1.0) + v / 8.5);
}

// Pictures without three channels come back as the same shared header, so the result must not be
// written to.
cv::Mat greyRgbOrder(const cv::Mat& src)
{
    if (src.channels() != 3)
        return src;
    cv::Mat grey;
    cv::cvtColor(src, grey, cv::COLOR_RGB2GRAY);  // the first channel weighted as red
    return grey;
}

void identity(int* table)
{
    for (int i = 0; i < 256; ++i)
        table[i] = i;
}

}  // namespace

bool cmpInt(int& a, int& b) { return a < b; }

bool CImageEnhancement::autoLevelVeskLookTable(std::vector<cv::Mat> planes, int* table, int outMax, int outMin,
                                               float gainHigh, float gainLow)
{
    if (!table)
        return false;
    // The table is filled even on failure, so a caller may apply it without looking at the result.
    if (planes.empty() || planes[0].empty()) {
        identity(table);
        return false;
    }
    const zvlevels::VeskLevels levels = zvlevels::measureVesk(planes, outMax, outMin, true);
    for (int i = 0; i < 256; ++i) {
        const double u = zvlevels::veskValue(levels, i, gainHigh, gainLow);
        // Clamps to 0..255 and drops the fraction; the entries are later used as indexes.
        table[i] = u >= 255.0 ? 255 : (u > 0.0 ? static_cast<int>(u) : 0);
    }
    return true;
}

bool CImageEnhancement::backGroundLookupTable(bool light, int* tableB, int* tableG, int* tableR, int tB, int tG,
                                              int tR)
{
    if (!tableB || !tableG || !tableR)
        return false;
    int* tables[3] = {tableB, tableG, tableR};
    const int t[3] = {tB, tG, tR};
    // One divisor serves all three channels, so their curves keep the ratio of their thresholds.
    // Light thresholds of 180, 200 and 200 give k = 300 / 180 and curve tops of 300, 333 and 333,
    // which saturate at 255.
    const int divisor = light ? std::min({tB, tG, tR}) : std::max({tB, tG, tR});
    // Avoids dividing by zero; the tables then leave every level as it is.
    if (divisor <= 0) {
        for (int* tab : tables)
            identity(tab);
        return false;
    }
    const float k = static_cast<float>((light ? 300.0 : 290.0) / divisor);
    const double spread = light ? 15.0 : 23.0;
    const double offset = light ? 0.0 : 10.0;
    for (int c = 0; c < 3; ++c) {
        const float tc = static_cast<float>(t[c]);
        const double top = static_cast<double>(tc * k);
        for (int i = 0; i < 256; ++i) {
            // Each curve is centred on its channel's threshold. At i = tc the exponent is 0 and
            // half the top results, so the light channel with threshold 180 above maps 180 to 150.
            const float e = static_cast<float>(-(static_cast<float>(i) - tc) / spread);
            tables[c][i] =
                cv::saturate_cast<unsigned char>(top / (static_cast<double>(std::pow(2.718f, e)) + 1.0) + offset);
        }
    }
    return true;
}

bool CImageEnhancement::imageStretch(cv::Mat src, cv::Mat& dst, unsigned int mode, int outMax, int outMin,
                                     float gainHigh, float gainLow)
{
    std::vector<int> digits;
    // Mode 421 asks for steps 1, 2 and 4; the digits 0 and 5 to 9 are ignored.
    for (unsigned int m = mode; m > 0; m /= 10)
        if (m % 10 >= 1 && m % 10 <= 4)
            digits.push_back(static_cast<int>(m % 10));
    // Sorting makes the steps run in ascending order however the digits were written.
    std::sort(digits.begin(), digits.end());
    if (digits.empty() || src.empty() || src.depth() != CV_8U || (src.channels() != 1 && src.channels() != 3)) {
        dst = src.clone();
        return false;
    }
    std::vector<cv::Mat> planes;  // views of src's samples, only read
    if (src.channels() == 3)
        cv::split(src, planes);
    else
        planes.push_back(src);
    const bool three = planes.size() == 3;

    int T[3][256];
    for (auto& tab : T)
        identity(tab);
    // Runs the present output of each level through x. If T maps 100 to 60 and x maps 60 to 40, T
    // then maps 100 to 40. The values must stay within 0..255, as the next table is indexed by
    // them.
    auto compose = [&T](int c, const int* x) {
        for (int i = 0; i < 256; ++i)
            T[c][i] = x[T[c][i]];
    };
    int t[3] = {-1, -1, -1};  // B, G, R background thresholds, -1 unset
    bool light = false;
    for (int d : digits) {
        if (d == 1) {
            const cv::Mat grey = greyRgbOrder(src);
            long long hist[256];
            zvlevels::countLevels(grey, hist);
            const long long n = static_cast<long long>(grey.total());
            // The division comes first: 1005 pixels give index 800, not 804.
            const int v = zvlevels::sampleAt(hist, (n / 10) * 8);
            int X[256];
            for (int i = 0; i < 256; ++i)
                X[i] = textCurve(i, v);
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < 256; ++i)
                    T[c][i] = static_cast<float>(i) < static_cast<float>(v) ? X[T[c][i]] : i;
        } else if (d == 2 || d == 3) {
            // The -1 test keeps the thresholds measured by digit 2 for a following digit 3, so
            // they are computed once per picture.
            for (size_t c = 0; c < planes.size(); ++c)
                if (t[c] == -1)
                    t[c] = static_cast<int>(
                        static_cast<float>(CAdaptiveThreshold::OptimalThreshold(planes[c], 0, nullptr)) * kNine);
            // Once digit 2 has set this it stays set, so a digit 3 in the same mode uses the light
            // curve too.
            light = light || d == 2;
            int B[3][256];
            // A one-channel picture has a single threshold, which stands in for all three.
            const int tG = three ? t[1] : t[0], tR = three ? t[2] : t[0];
            if (backGroundLookupTable(light, B[0], B[1], B[2], t[0], tG, tR))
                for (int c = 0; c < 3; ++c)
                    compose(c, B[c]);
        } else {
            int A[256];
            // Measured on the source planes, not on the output of earlier steps. The result can be
            // ignored because a failure leaves the identity table.
            autoLevelVeskLookTable(planes, A, outMax, outMin, gainHigh, gainLow);
            for (int c = 0; c < 3; ++c)
                compose(c, A);
        }
    }
    // Pixels at or below 0.9 of a set threshold in any channel keep their values.
    bool pass[3][256];
    unsigned char lut[3][256];
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) {
            // An optimal threshold of 200 is stored as 180, so levels up to 162 are kept and 163
            // upwards may change. An unset -1 lets every level pass.
            pass[c][i] = static_cast<float>(i) > kNine * static_cast<float>(t[c]);
            lut[c][i] = static_cast<unsigned char>(T[c][i]);
        }
    cv::Mat result(src.size(), src.type());
    for (int r = 0; r < src.rows; ++r) {
        const unsigned char* in = src.ptr<unsigned char>(r);
        unsigned char* out = result.ptr<unsigned char>(r);
        if (three) {
            for (int x = 0; x < src.cols; ++x, in += 3, out += 3) {
                // The three channels change together or not at all, so one dark channel is enough
                // to keep the pixel's colour.
                const bool change = pass[0][in[0]] && pass[1][in[1]] && pass[2][in[2]];
                out[0] = change ? lut[0][in[0]] : in[0];
                out[1] = change ? lut[1][in[1]] : in[1];
                out[2] = change ? lut[2][in[2]] : in[2];
            }
        } else {
            for (int x = 0; x < src.cols; ++x)
                out[x] = pass[0][in[x]] ? lut[0][in[x]] : in[x];
        }
    }
    dst = result;
    return true;
}

bool CImageEnhancement::DeScreen(cv::Mat& image, int size, int sigmaX, int sigmaY)
{
    if (image.empty() || image.channels() != 3)
        return false;
    // The kernel rules of cv::GaussianBlur, checked here instead of thrown.
    if (size < 0 || (size > 0 && size % 2 == 0) || (size == 0 && sigmaX <= 0) || sigmaX < 0 || sigmaY < 0)
        return false;
    // Blurring the interleaved picture blurs each channel on its own; a
    // separate output and one copy back beat OpenCV's own in-place path.
    cv::Mat out;
    cv::GaussianBlur(image, out, cv::Size(size, size), sigmaX, sigmaY, cv::BORDER_DEFAULT);
    // Size and type match, so the blur is written into the existing buffer and every header
    // sharing it sees the change.
    out.copyTo(image);
    return true;
}

bool CImageEnhancement::DeScreen(cv::Mat& image, unsigned int level)
{
    if (image.empty())
        return false;
    if (level == 2)
        cv::blur(image, image, cv::Size(7, 7), cv::Point(4, 4), cv::BORDER_DEFAULT);
    else
        cv::blur(image, image, cv::Size(3, 3), cv::Point(2, 2), cv::BORDER_DEFAULT);
    return true;
}

// Returns true even for pictures it leaves untouched, so success does not prove a change. With
// gamma 0.5, level 64 becomes 128; values above 1 darken.
bool CImageEnhancement::gamaCorrection(cv::Mat& image, float gamma)
{
    if (image.empty() || image.depth() != CV_8U || (image.channels() != 1 && image.channels() != 3))
        return true;
    cv::Mat lut(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i) {
        const float base = static_cast<float>(i / 255.0);
        lut.at<unsigned char>(i) =
            cv::saturate_cast<unsigned char>(static_cast<double>(std::pow(base, gamma)) * 255.0);
    }
    cv::LUT(image, lut, image);
    return true;
}

bool CImageEnhancement::removeColor(cv::Mat& image, int mode)
{
    if (image.empty() || image.channels() != 3 || image.depth() != CV_8U)
        return false;
    cv::Mat hsv;
    cv::cvtColor(image, hsv, cv::COLOR_RGB2HSV);
    // A pixel with V = 0 converts back to black; every other pixel keeps its bytes.
    for (int r = 0; r < image.rows; ++r) {
        const cv::Vec3b* h = hsv.ptr<cv::Vec3b>(r);
        cv::Vec3b* p = image.ptr<cv::Vec3b>(r);
        for (int x = 0; x < image.cols; ++x) {
            // 8-bit hue counts in steps of two degrees with the first channel taken as red, so 42
            // means 84 degrees: mode 0 blackens red through yellow, other modes only hue 0.
            const bool inWindow = mode == 0 ? h[x][0] <= 42 : h[x][0] == 0;
            if (inWindow && h[x][1] > 0)  // grey, white and black have no hue
                p[x] = cv::Vec3b(0, 0, 0);
        }
    }
    return true;
}

bool CImageEnhancement::textEnhancement(cv::Mat src, cv::Mat& dst, unsigned char* table)
{
    if (src.empty() || src.depth() != CV_8U)
        return false;
    cv::Mat grey = greyRgbOrder(src);
    const double pixels = static_cast<double>(grey.rows) * grey.cols;
    // Only the measuring uses the reduced copy: 40 million pixels are scaled by 0.5 per side to 10
    // million. The table is still applied at full size.
    if (pixels > 10000000.0) {
        const float s = static_cast<float>(std::sqrt(10000000.0 / pixels));
        grey = zvlevels::reducedCopy(grey, s);
    }
    long long hist[256];
    zvlevels::countLevels(grey, hist);
    const long long n = static_cast<long long>(grey.total()) * grey.channels();
    // Index (n / 10) * 9 of the descending order.
    const int v = zvlevels::sampleAt(hist, n - 1 - (n / 10) * 9);
    unsigned char own[256];
    // A caller's table must hold 256 bytes and is filled for later use; without one a local array
    // serves.
    unsigned char* tab = table ? table : own;
    for (int i = 0; i < 256; ++i)
        tab[i] = static_cast<float>(i) <= static_cast<float>(v) ? textCurve(i, v) : static_cast<unsigned char>(i);
    const cv::Mat lut(1, 256, CV_8U, tab);
    // Writes into the pixels src shares with the caller, and dst becomes another header on them,
    // so the original levels are gone afterwards.
    cv::LUT(src, lut, src);
    dst = src;
    return true;
}

// Changes no levels and ignores the table: splitting and merging gives dst pixels of its own. An
// empty picture counts as success here, unlike in textEnhancement.
bool CImageEnhancement::textEnhancementTmp(cv::Mat src, cv::Mat& dst, unsigned char*)
{
    if (src.empty()) {
        dst = cv::Mat();
        return true;
    }
    std::vector<cv::Mat> planes;
    cv::split(src, planes);
    cv::merge(planes, dst);
    return true;
}
