#pragma once
// Records of the image library's C interface. Shared by the image library,
// the capture SDK and the PDF conversion library: the layouts are fixed.
#include <cstddef>

struct KImage {
    int width;
    int height;
    int channel;
    int widthStep;      // (width * channel + 3) & ~3
    char* data;         // own pixel buffer; NULL for pooled handles
    long dataIndex;     // pool key; -1 when the handle has none
    int xDPI;
    int yDPI;

    KImage()
        : width(0), height(0), channel(0), widthStep(0), data(nullptr),
          dataIndex(-1), xDPI(96), yDPI(96) {}
    ~KImage() {
        delete[] data;
        data = nullptr;
    }
    // A copy would free the own buffer twice.
    KImage(const KImage&) = delete;
    KImage& operator=(const KImage&) = delete;
};

#ifndef ZV_KPOINT_DEFINED
#define ZV_KPOINT_DEFINED
struct KPoint {
    int x;
    int y;
    KPoint() : x(0), y(0) {}
    KPoint(int px, int py) : x(px), y(py) {}
};
#endif

// Left and top inclusive, right and bottom exclusive.
struct KRect {
    int m_nLeft;
    int m_nTop;
    int m_nRight;
    int m_nBotton;
    KRect() : m_nLeft(0), m_nTop(0), m_nRight(0), m_nBotton(0) {}
    KRect(int left, int top, int right, int bottom)
        : m_nLeft(left), m_nTop(top), m_nRight(right), m_nBotton(bottom) {}
};

// A quadrilateral: four corners in drawing order and an angle or status.
struct KRectR {
    KPoint m_pt[4];
    float m_fAngle;
    KRectR() : m_fAngle(0.0f) {}
    KRectR(KPoint* corners, float angle) : m_fAngle(angle) {
        if (corners)
            for (int i = 0; i < 4; ++i) m_pt[i] = corners[i];
    }
};

struct KRectRArray {
    KRectR m_rectR[100];
    int m_nCount;
    KRectRArray() : m_nCount(0) {}
};

struct KColor {
    int m_nR;
    int m_nG;
    int m_nB;
    KColor() : m_nR(0), m_nG(0), m_nB(0) {}
    KColor(int r, int g, int b) : m_nR(r), m_nG(g), m_nB(b) {}
};

// Landmarks of one book page, allocated by the caller.
struct KBookInfo {
    KPoint _arrPT_Top[5000];
    KPoint _arrPT_Bottom[5000];
    KPoint _arrPTcontrol_Top[30];
    KPoint _arrPTcontrol_Bottom[30];
    int _arrPT_Top_Count;
    int _arrPT_TopControl_Count;
    int _arrPT_Bottom_Count;
    int _arrPT_BottomControl_Count;

    KBookInfo()
        : _arrPT_Top_Count(0), _arrPT_TopControl_Count(0),
          _arrPT_Bottom_Count(0), _arrPT_BottomControl_Count(0) {}
    KBookInfo(const KBookInfo&) = default;
    KBookInfo& operator=(KBookInfo other) {
        for (int i = 0; i < 5000; ++i) {
            _arrPT_Top[i] = other._arrPT_Top[i];
            _arrPT_Bottom[i] = other._arrPT_Bottom[i];
        }
        for (int i = 0; i < 30; ++i) {
            _arrPTcontrol_Top[i] = other._arrPTcontrol_Top[i];
            _arrPTcontrol_Bottom[i] = other._arrPTcontrol_Bottom[i];
        }
        _arrPT_Top_Count = other._arrPT_Top_Count;
        _arrPT_TopControl_Count = other._arrPT_TopControl_Count;
        _arrPT_Bottom_Count = other._arrPT_Bottom_Count;
        _arrPT_BottomControl_Count = other._arrPT_BottomControl_Count;
        return *this;
    }
};

static_assert(sizeof(long) == 8, "dataIndex is a signed 64-bit key");
static_assert(offsetof(KImage, width) == 0 && offsetof(KImage, height) == 4 &&
                  offsetof(KImage, channel) == 8 && offsetof(KImage, widthStep) == 12 &&
                  offsetof(KImage, data) == 16 && offsetof(KImage, dataIndex) == 24 &&
                  offsetof(KImage, xDPI) == 32 && offsetof(KImage, yDPI) == 36,
              "KImage layout");
static_assert(sizeof(KImage) == 40, "KImage size");
static_assert(sizeof(KPoint) == 8, "KPoint size");
static_assert(sizeof(KRect) == 16, "KRect size");
static_assert(sizeof(KRectR) == 36 && offsetof(KRectR, m_fAngle) == 32, "KRectR layout");
static_assert(sizeof(KRectRArray) == 3604 && offsetof(KRectRArray, m_nCount) == 3600,
              "KRectRArray holds exactly 100 entries");
static_assert(sizeof(KColor) == 12 && offsetof(KColor, m_nB) == 8, "KColor layout");
static_assert(offsetof(KBookInfo, _arrPT_Bottom) == 40000 &&
                  offsetof(KBookInfo, _arrPTcontrol_Top) == 80000 &&
                  offsetof(KBookInfo, _arrPTcontrol_Bottom) == 80240 &&
                  offsetof(KBookInfo, _arrPT_Top_Count) == 80480,
              "KBookInfo layout");
static_assert(sizeof(KBookInfo) == 80496, "KBookInfo size");
