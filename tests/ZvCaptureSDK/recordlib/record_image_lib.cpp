// A recording image library: the entries the capture SDK calls, each writing
// one line "name(arguments)" to a log and doing a small, predictable piece of
// work (cuts by bounding box, quarter turns, nearest-pixel scaling, files in
// a raw format of its own). Tests script detections and failures.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "ZvImage/ZvImageApi.h"

// C linkage keeps the names unmangled, so that dlsym finds them by their plain spelling; default
// visibility exports them even when the build hides symbols.
#define REC_API extern "C" __attribute__((visibility("default")))

namespace {

// Guards the state below. It is not recursive, and rec, failing, make and destroy lock it
// themselves, so none of them may be called while it is held.
std::mutex g_mutex;
std::string g_log;
std::string g_logCopy;
// Names of the entries that are to fail, kept until zvrecReset.
std::set<std::string> g_fail;
bool g_detectOk = false;
float g_detectAngle = 0.0f;
int g_detectCorners[8] = {};
KRectRArray g_multi;
int g_live = 0;

void rec(const char* fmt, ...) {
    // A line holds at most 1023 characters; vsnprintf cuts a longer one.
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    // Text and newline are added under one lock, so lines written by several threads do not mix.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log += line;
    g_log += '\n';
}

// The entries write their log line before they ask this, so a call scripted to fail still shows up
// in the log.
bool failing(const char* name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_fail.count(name) != 0;
}

// Gives for example "640x480x3", or "null" for a missing image, so entries can log their arguments
// before they check them.
std::string dims(const KImage* im) {
    if (!im) return "null";
    return std::to_string(im->width) + "x" + std::to_string(im->height) + "x" + std::to_string(im->channel);
}

// Gives for example "[0,0 10,0 10,5 0,5]", the corners in the order they are stored.
std::string quad(const KRectR& q) {
    std::string s = "[";
    for (int i = 0; i < 4; ++i) {
        if (i) s += " ";
        s += std::to_string(q.m_pt[i].x) + "," + std::to_string(q.m_pt[i].y);
    }
    return s + "]";
}

// Each image of this library is made here, which keeps the live count right. A width or height of
// 0 or less gives null, and a channel count other than 1 becomes 3.
KImage* make(int w, int h, int c) {
    if (w <= 0 || h <= 0) return nullptr;
    KImage* im = new KImage();
    im->width = w;
    im->height = h;
    im->channel = c == 1 ? 1 : 3;
    // Rows have no padding: 5 pixels of 3 channels take 15 bytes, not 16. The copies of whole
    // pictures below depend on this.
    im->widthStep = w * im->channel;
    // The trailing parentheses set the pixels to zero, so a new picture is black.
    im->data = new char[static_cast<size_t>(im->widthStep) * h]();
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_live;
    return im;
}

// Copies the pixels in one block, which works because source and copy have the same unpadded row
// size. The resolution goes along too.
KImage* copyOf(const KImage* src) {
    if (!src || !src->data) return nullptr;
    KImage* im = make(src->width, src->height, src->channel);
    std::memcpy(im->data, src->data, static_cast<size_t>(src->widthStep) * src->height);
    im->xDPI = src->xDPI;
    im->yDPI = src->yDPI;
    return im;
}

void destroy(KImage* im) {
    // Null must not reach the counter, which goes down once for each image that make counted.
    if (!im) return;
    delete im;
    std::lock_guard<std::mutex> lock(g_mutex);
    --g_live;
}

// Right and bottom are exclusive and the area is clamped to the picture: from 100x80, the area
// -10,5 to 40,200 becomes 0,5 to 40,80 and gives 40x75. An area wholly outside ends with no width
// or height and gives null.
KImage* crop(const KImage* src, int x0, int y0, int x1, int y1) {
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(src->width, x1);
    y1 = std::min(src->height, y1);
    KImage* out = make(x1 - x0, y1 - y0, src->channel);
    if (!out) return nullptr;
    const int c = src->channel;
    for (int y = y0; y < y1; ++y)
        std::memcpy(out->data + static_cast<size_t>(y - y0) * out->widthStep,
                    src->data + static_cast<size_t>(y) * src->widthStep + static_cast<size_t>(x0) * c,
                    static_cast<size_t>(x1 - x0) * c);
    return out;
}

// Cuts the upright box around the four corners and does not straighten a tilted shape: corners
// 10,5 50,10 45,40 and 5,35 give the area 5,5 to 50,40, a picture of 45x35.
KImage* bounding(const KImage* src, const KRectR& q) {
    int x0 = q.m_pt[0].x, x1 = x0, y0 = q.m_pt[0].y, y1 = y0;
    for (const KPoint& p : q.m_pt) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return crop(src, x0, y0, x1, y1);
}

}  // namespace

// ---- control --------------------------------------------------------------

REC_API void zvrecReset() {
    // g_live is left alone, so images made before the reset still count until they are released.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log.clear();
    g_fail.clear();
    g_detectOk = false;
    g_detectAngle = 0.0f;
    std::memset(g_detectCorners, 0, sizeof g_detectCorners);
    g_multi = KRectRArray();
}

REC_API const char* zvrecLog() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The returned pointer refers to this copy, so entries that append to the log do not disturb
    // it. It holds until the next call of zvrecLog.
    g_logCopy = g_log;
    return g_logCopy.c_str();
}

// The name must be spelled exactly like the entry, and giving it twice changes nothing. Entries
// that do not ask failing(), such as yktCopyToRect, yktDetectRect and yktCompare1, are not
// affected.
REC_API void zvrecFail(const char* name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_fail.insert(name);
}

REC_API void zvrecSetDetect(bool ok, float angle, const int* corners) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_detectOk = ok;
    g_detectAngle = angle;
    // Eight numbers, x and y of each corner in turn. Null keeps the corners set before, which are
    // zero after a reset.
    if (corners) std::memcpy(g_detectCorners, corners, sizeof g_detectCorners);
}

REC_API void zvrecSetMulti(int count, const int* corners, const float* angles) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_multi = KRectRArray();
    g_multi.m_nCount = count;
    for (int i = 0; i < count && i < 100; ++i) {
        // Each rectangle takes eight numbers: corner 2 of rectangle 1 is read from corners[12] and
        // corners[13].
        for (int k = 0; k < 4; ++k) g_multi.m_rectR[i].m_pt[k] = KPoint(corners[i * 8 + 2 * k], corners[i * 8 + 2 * k + 1]);
        // Without an angle list each rectangle gets angle 0.
        g_multi.m_rectR[i].m_fAngle = angles ? angles[i] : 0.0f;
    }
}

// Images made and not yet released; a test that releases everything ends at 0.
REC_API int zvrecLive() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_live;
}

// ---- entries --------------------------------------------------------------

std::string yktGetVersion() { return "REC"; }

KImage* yktCreateImageFromArray(int width, int height, int channel, char* data, bool flip) {
    rec("yktCreateImageFromArray(%d,%d,%d,%d)", width, height, channel, flip ? 1 : 0);
    if (!data || failing("yktCreateImageFromArray")) return nullptr;
    KImage* im = make(width, height, channel);
    // The pixels are copied, so the caller keeps its buffer, whose rows must come without padding.
    // flip is logged but changes nothing.
    if (im) std::memcpy(im->data, data, static_cast<size_t>(im->widthStep) * height);
    return im;
}

KImage* yktCreate(int width, int height, int channel, KColor colour) {
    rec("yktCreate(%d,%d,%d,%d,%d,%d)", width, height, channel, colour.m_nR, colour.m_nG, colour.m_nB);
    if (failing("yktCreate")) return nullptr;
    KImage* im = make(width, height, channel);
    if (!im) return nullptr;
    // The unpadded rows are walked as one run, a pixel per step. Colour pictures are stored as B,
    // G, R; a one-channel picture takes only the red part of the colour.
    for (int i = 0; i < im->widthStep * height; i += im->channel) {
        if (im->channel == 1) {
            im->data[i] = static_cast<char>(colour.m_nR);
        } else {
            im->data[i] = static_cast<char>(colour.m_nB);
            im->data[i + 1] = static_cast<char>(colour.m_nG);
            im->data[i + 2] = static_cast<char>(colour.m_nR);
        }
    }
    return im;
}

KImage* yktClone(KImage* image) {
    rec("yktClone(%s)", dims(image).c_str());
    // A null image also gives null, without any scripted failure.
    return failing("yktClone") ? nullptr : copyOf(image);
}

// Releasing writes no log line. The caller's pointer is set to null, so a second call with it does
// nothing.
void yktReleaseImage(KImage** image) {
    if (!image || !*image) return;
    destroy(*image);
    *image = nullptr;
}

// Takes the pointer by value, so the caller's own copy still holds the old address afterwards.
void yktReleaseImage1(KImage* image) { destroy(image); }

// The pointer leads into the image and ends with it; the caller must not free it.
unsigned char* yktGetImageData(KImage* image) {
    return image ? reinterpret_cast<unsigned char*>(image->data) : nullptr;
}

bool yktCopyToRect(KImage* target, KImage* source, KPoint topLeft) {
    rec("yktCopyToRect(%s,%s,%d,%d)", dims(target).c_str(), dims(source).c_str(), topLeft.x, topLeft.y);
    // The source has to fit as a whole and have the same channel count. A source 60 wide placed at
    // x 50 of a target 100 wide would end at 110, so nothing is copied and the call returns false.
    if (!target || !source || target->channel != source->channel || topLeft.x < 0 || topLeft.y < 0 ||
        topLeft.x + source->width > target->width || topLeft.y + source->height > target->height)
        return false;
    for (int y = 0; y < source->height; ++y)
        std::memcpy(target->data + static_cast<size_t>(y + topLeft.y) * target->widthStep +
                        static_cast<size_t>(topLeft.x) * target->channel,
                    source->data + static_cast<size_t>(y) * source->widthStep, static_cast<size_t>(source->widthStep));
    return true;
}

// Files: "REC w h c xdpi ydpi quality\n" then the raw rows.
bool yktSaveImage(char* path, KImage* image, int xDPI, int yDPI, int quality, bool flag) {
    rec("yktSaveImage(%s,%s,%d,%d,%d,%d)", path ? path : "null", dims(image).c_str(), xDPI, yDPI, quality,
        flag ? 1 : 0);
    if (!path || !image || failing("yktSaveImage")) return false;
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    // The header takes the resolution and quality from the arguments, not from the image, so a
    // test can read back what the caller asked for.
    std::fprintf(f, "REC %d %d %d %d %d %d\n", image->width, image->height, image->channel, xDPI, yDPI, quality);
    const size_t n = static_cast<size_t>(image->widthStep) * image->height;
    const bool ok = std::fwrite(image->data, 1, n, f) == n;
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // because buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

KImage* yktLoadImage(char* path, long, long) {
    rec("yktLoadImage(%s)", path ? path : "null");
    if (!path || failing("yktLoadImage")) return nullptr;
    FILE* f = std::fopen(path, "rb");
    if (!f) return nullptr;
    int w = 0, h = 0, c = 0, xd = 0, yd = 0, q = 0;
    KImage* im = nullptr;
    // The newline is taken with fgetc instead of a blank in the format, since a blank would also
    // swallow first pixel bytes that happen to be whitespace.
    if (std::fscanf(f, "REC %d %d %d %d %d %d", &w, &h, &c, &xd, &yd, &q) == 6 && std::fgetc(f) == '\n') {
        im = make(w, h, c);
        if (im && std::fread(im->data, 1, static_cast<size_t>(im->widthStep) * h, f) !=
                      static_cast<size_t>(im->widthStep) * h) {
            // A file with too few pixels gives no image at all rather than a partly filled one;
            // destroy also takes it out of the live count.
            destroy(im);
            im = nullptr;
        }
        if (im) {
            im->xDPI = xd;
            im->yDPI = yd;
        }
    }
    std::fclose(f);
    return im;
}

void yktDrawLineOnImageBuffer(char* buffer, char* colour, KPoint* ends, int* info) {
    // Only logs and leaves the buffer untouched. info must hold four numbers, ends two points and
    // colour three bytes; the casts log a colour byte of 200 as 200 and not as -56.
    rec("yktDrawLineOnImageBuffer(%d,%d,%d,%d,[%d,%d %d,%d],%d,%d,%d)", info[0], info[1], info[2], info[3],
        ends[0].x, ends[0].y, ends[1].x, ends[1].y, static_cast<unsigned char>(colour[0]),
        static_cast<unsigned char>(colour[1]), static_cast<unsigned char>(colour[2]));
    (void)buffer;
}

KImage* yktGrayStyle(KImage* image) {
    rec("yktGrayStyle(%s)", dims(image).c_str());
    if (!image || failing("yktGrayStyle")) return nullptr;
    KImage* out = make(image->width, image->height, 1);
    // Takes the first channel of each pixel instead of a weighted mean, which keeps the result
    // easy to predict: B, G, R of 10, 20, 30 becomes 10.
    for (int i = 0; i < image->width * image->height; ++i) out->data[i] = image->data[i * image->channel];
    return out;
}

bool yktDetectRect(KImage* image, float& angle, KPoint* corners, KRect region) {
    rec("yktDetectRect(%s,%d,%d,%d,%d)", dims(image).c_str(), region.m_nLeft, region.m_nTop, region.m_nRight,
        region.m_nBotton);
    // Taken only after rec has released the mutex; holding it across that call would lock up the
    // thread.
    std::lock_guard<std::mutex> lock(g_mutex);
    // Without a scripted detection angle and corners keep what the caller put in them.
    if (!g_detectOk) return false;
    angle = g_detectAngle;
    for (int k = 0; k < 4; ++k) corners[k] = KPoint(g_detectCorners[2 * k], g_detectCorners[2 * k + 1]);
    return true;
}

KRectRArray yktDetectRectMulti(KImage* image, KRect region) {
    rec("yktDetectRectMulti(%s,%d,%d,%d,%d)", dims(image).c_str(), region.m_nLeft, region.m_nTop, region.m_nRight,
        region.m_nBotton);
    std::lock_guard<std::mutex> lock(g_mutex);
    // The scripted rectangles come back whatever the image and region are.
    return g_multi;
}

KRectRArray yktFace_detection(KImage* image) {
    rec("yktFace_detection(%s)", dims(image).c_str());
    // Gives a default-constructed result for any image; there is no way to script this one.
    return KRectRArray();
}

bool yktCompare1(KImage* first, KImage* second, int threshold, KRect* regions, int count) {
    rec("yktCompare1(%s,%s,%d,%s,%d)", dims(first).c_str(), dims(second).c_str(), threshold,
        regions ? "regions" : "null", count);
    // Pictures are the same only when size, channels and every byte agree. The threshold and
    // regions are logged but do not soften the comparison.
    if (!first || !second || first->width != second->width || first->height != second->height ||
        first->channel != second->channel)
        return false;
    return std::memcmp(first->data, second->data, static_cast<size_t>(first->widthStep) * first->height) == 0;
}

KImage* yktResize(KImage* image, int width, int height, float scale, int interpolation) {
    rec("yktResize(%s,%d,%d,%g,%d)", dims(image).c_str(), width, height, static_cast<double>(scale), interpolation);
    if (!image || failing("yktResize")) return nullptr;
    // One zero is enough for both sizes to come from the scale: 200x100 with 0,50 and scale 0.5
    // becomes 100x50.
    if (width == 0 || height == 0) {
        width = static_cast<int>(image->width * scale);
        height = static_cast<int>(image->height * scale);
    }
    KImage* out = make(width, height, image->channel);
    if (!out) return nullptr;
    const int c = image->channel;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rounds down to a source pixel, so shrinking 4 columns to 2 takes columns 0 and 2.
            // The index stays below the source width because x is below width.
            const int sx = static_cast<int>(static_cast<long>(x) * image->width / width);
            const int sy = static_cast<int>(static_cast<long>(y) * image->height / height);
            std::memcpy(out->data + static_cast<size_t>(y) * out->widthStep + static_cast<size_t>(x) * c,
                        image->data + static_cast<size_t>(sy) * image->widthStep + static_cast<size_t>(sx) * c,
                        static_cast<size_t>(c));
        }
    out->xDPI = image->xDPI;
    out->yDPI = image->yDPI;
    return out;
}

KImage* yktRotateImage(KImage* image, float angle) {
    rec("yktRotateImage(%s,%g)", dims(image).c_str(), static_cast<double>(angle));
    if (!image || failing("yktRotateImage")) return nullptr;
    // The angle is cut down to whole quarter turns: 90 gives 1, 270 gives 3, 360 gives 0, and 100
    // also gives 1.
    const int turns = static_cast<int>(angle) / 90 % 4;
    const int w = image->width, h = image->height, c = image->channel;
    // An odd number of quarter turns swaps width and height.
    KImage* out = (turns % 2) ? make(h, w, c) : make(w, h, c);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int nx = x, ny = y;  // clockwise quarter turns
            // In a picture 3 wide and 2 high, one turn takes the pixel at 0,0 to 1,0, the top
            // right corner of the 2 wide and 3 high result.
            if (turns == 1) { nx = h - 1 - y; ny = x; }
            if (turns == 2) { nx = w - 1 - x; ny = h - 1 - y; }
            if (turns == 3) { nx = y; ny = w - 1 - x; }
            std::memcpy(out->data + static_cast<size_t>(ny) * out->widthStep + static_cast<size_t>(nx) * c,
                        image->data + static_cast<size_t>(y) * image->widthStep + static_cast<size_t>(x) * c,
                        static_cast<size_t>(c));
        }
    return out;
}

KImage* yktCut(KImage* image, KRect rect) {
    rec("yktCut(%s,%d,%d,%d,%d)", dims(image).c_str(), rect.m_nLeft, rect.m_nTop, rect.m_nRight, rect.m_nBotton);
    if (!image || failing("yktCut")) return nullptr;
    // The right and bottom edges are exclusive, so a rectangle from 10 to 50 gives 40 columns.
    return crop(image, rect.m_nLeft, rect.m_nTop, rect.m_nRight, rect.m_nBotton);
}

// The angle is only logged; the cut is the upright box around the corners, without any rotation.
KImage* yktCutR(KImage* image, KRectR q) {
    rec("yktCutR(%s,%s,%g)", dims(image).c_str(), quad(q).c_str(), static_cast<double>(q.m_fAngle));
    if (!image || failing("yktCutR")) return nullptr;
    return bounding(image, q);
}

KImage* yktCutR2(KImage* image, KRectR* q) {
    rec("yktCutR2(%s,%s,%g)", dims(image).c_str(), q ? quad(*q).c_str() : "null",
        q ? static_cast<double>(q->m_fAngle) : 0.0);
    // Unlike yktCutR this takes a pointer, which may be null and then gives no image.
    if (!image || !q || failing("yktCutR2")) return nullptr;
    return bounding(image, *q);
}

KImage* yktMergerImage(KImage* first, KImage* second, bool vertical, bool frame) {
    rec("yktMergerImage(%s,%s,%d,%d)", dims(first).c_str(), dims(second).c_str(), vertical ? 1 : 0, frame ? 1 : 0);
    if (!first || !second || failing("yktMergerImage")) return nullptr;
    // The result has the right size but stays black, as no pixels are copied: 100x50 and 80x60
    // give 182x60. The size is that of a side by side layout even when vertical is set, so only
    // the log tells the two apart.
    KImage* out = make(first->width + second->width + 2, std::max(first->height, second->height), 3);
    return out;
}

// Serves as a whole function body, so the image parameter must be called image. One NAME supplies
// both the log line and the name to script a failure with, and yktNoise with level 2 logs
// "yktNoise(640x480x3,2)". Entries without further arguments pass "%s" and an empty text, because
// the argument list may not end after a comma. The pixels stay as they are.
#define REC_IN_PLACE(NAME, FMT, ...)                              \
    {                                                             \
        rec(#NAME "(%s" FMT ")", dims(image).c_str(), __VA_ARGS__); \
        return image && !failing(#NAME);                          \
    }
// Same scheme for entries that return a new image: the caller gets an unchanged copy to release,
// or null for a null image or a scripted failure.
#define REC_NEW(NAME, FMT, ...)                                   \
    {                                                             \
        rec(#NAME "(%s" FMT ")", dims(image).c_str(), __VA_ARGS__); \
        return failing(#NAME) ? nullptr : copyOf(image);          \
    }

bool yktBrightBalance(KImage* image, int mode) REC_IN_PLACE(yktBrightBalance, ",%d", mode)
bool yktColorEnhance(KImage* image, int v) REC_IN_PLACE(yktColorEnhance, ",%d", v)
bool yktDocumentEnhance(KImage* image) REC_IN_PLACE(yktDocumentEnhance, "%s", "")
bool yktEnhancement3In1(KImage* image, int mode, bool flag) REC_IN_PLACE(yktEnhancement3In1, ",%d,%d", mode, flag ? 1 : 0)
bool yktNoise(KImage* image, int level) REC_IN_PLACE(yktNoise, ",%d", level)
bool yktPunchHold(KImage* image, bool a, bool b, int r, int g, int bl)
    REC_IN_PLACE(yktPunchHold, ",%d,%d,%d,%d,%d", a ? 1 : 0, b ? 1 : 0, r, g, bl)
bool yktFillBorder(KImage* image, int p1, int p2, int mode, int r, int g, int b)
    REC_IN_PLACE(yktFillBorder, ",%d,%d,%d,%d,%d,%d", p1, p2, mode, r, g, b)

KImage* yktPSEffect(KImage* image, int effect) REC_NEW(yktPSEffect, ",%d", effect)
KImage* yktBillDocumentEnhance(KImage* image) REC_NEW(yktBillDocumentEnhance, "%s", "")
KImage* yktAdjustSkew(KImage* image) REC_NEW(yktAdjustSkew, "%s", "")
KImage* yktBookStretch_FingerRemoval(KImage* image, int mode) REC_NEW(yktBookStretch_FingerRemoval, ",%d", mode)
KImage* yktBookStretch_inpaint(KImage* image, int side) REC_NEW(yktBookStretch_inpaint, ",%d", side)
KImage* yktRGB24Style(KImage* image) {
    rec("yktRGB24Style(%s)", dims(image).c_str());
    if (!image || failing("yktRGB24Style")) return nullptr;
    KImage* out = make(image->width, image->height, 3);
    for (int i = 0; i < image->width * image->height; ++i)
        for (int k = 0; k < 3; ++k) out->data[i * 3 + k] = image->data[i * image->channel];
    return out;
}

KImage* yktWaterMark2(KImage* image, char* text, char* fontPath, long size, long r, long g, long b, float alpha,
                      int position) {
    // No text is drawn: the arguments go to the log and the caller gets a plain copy.
    rec("yktWaterMark2(%s,%s,%s,%ld,%ld,%ld,%ld,%g,%d)", dims(image).c_str(), text ? text : "null",
        fontPath ? fontPath : "null", size, r, g, b, static_cast<double>(alpha), position);
    return failing("yktWaterMark2") ? nullptr : copyOf(image);
}

void yktBookStretch_Getlandamarks(KImage* left, KImage* right, KBookInfo* leftInfo, KBookInfo* rightInfo) {
    // The info structures are not filled in; the log only says which of them were passed.
    rec("yktBookStretch_Getlandamarks(%s,%s,%s,%s)", dims(left).c_str(), dims(right).c_str(),
        leftInfo ? "info" : "null", rightInfo ? "info" : "null");
}

KImage* yktBookStretch_landamarksStretch(KImage* left, KImage* right, KBookInfo* ld, KBookInfo* le, KBookInfo* rd,
                                         KBookInfo* re, bool fingers) {
    // Logs whether each pair of info pointers is the same object, since the addresses themselves
    // would differ from run to run.
    rec("yktBookStretch_landamarksStretch(%s,%s,%d,%d,%d)", dims(left).c_str(), dims(right).c_str(),
        ld == le ? 1 : 0, rd == re ? 1 : 0, fingers ? 1 : 0);
    if (failing("yktBookStretch_landamarksStretch")) return nullptr;
    // The left page is preferred and the right one used when it is null; with both null the result
    // is null.
    return copyOf(left ? left : right);
}
