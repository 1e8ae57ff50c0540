#ifndef QVX_COLORSPACE_H
#define QVX_COLORSPACE_H
// Pixel layout of decoded and drawn frames, shared by the decoding and the
// rendering library.

typedef enum ColorSpaceType {
    COLORSPACE_TYPE_UNKNOW = 0,
    COLORSPACE_TYPE_BGR24 = 1,
    COLORSPACE_TYPE_YUV422_PACKED = 2,
    COLORSPACE_TYPE_YUV420_YV12 = 3,
    COLORSPACE_TYPE_YUV420_I420 = 4,
    COLORSPACE_TYPE_NV12 = 5,
    COLORSPACE_TYPE_NV21 = 6,
} ColorSpaceType;
typedef ColorSpaceType QVXColorSpaceType;

#endif
