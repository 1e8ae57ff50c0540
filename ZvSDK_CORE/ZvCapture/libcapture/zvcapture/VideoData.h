#pragma once
// One decoded frame queued for a camera's convert thread.

// Pixel format numbers of the decoding library used on the frame path.
enum {
    VIDEO_FORMAT_YUYV422 = 1,  // packed Y0 U Y1 V, as the camera sends YUY2
    VIDEO_FORMAT_PACKED3 = 2,  // 3 bytes a pixel as the decoders hand them out: B, G, R
    VIDEO_FORMAT_BGR24 = 3,    // qvxconvert_convert's B, G, R
};

struct VideoData {
    unsigned char* data = nullptr;  // malloc'ed, owned
    long type = 0;                  // MediaType of the camera
    long width = 0;                 // frame size (the reduced size while subsampling)
    long height = 0;
    long size = 0;                  // bytes in data
    long format = -1;               // pixel format number of data
    void* dev = nullptr;            // the owning CamCameraDev
    unsigned char* srcData = nullptr;  // compressed full-size frame (subsampling only), owned
    long srcSize = 0;
    long capacity = 0;  // bytes of data when it is a block of the camera's frame pool, else 0
};

// Frees both buffers of a frame and the record itself.
void freeVideoData(VideoData* data);
