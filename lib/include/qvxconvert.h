#pragma once
// libqvxconvert: frame decoders addressed by key ("decoder-%d") and pixel
// conversion between pixel-format numbers.
//
// Pixel-format numbers at this interface are the classic FFmpeg numbers:
//   0 YUV420P, 1 YUYV422, 2 RGB24, 3 BGR24, 8 GRAY8, 12 YUVJ420P,
//   13 YUVJ422P, 14 YUVJ444P, 32 YUVJ440P, 140 YUVJ411P.
//
// Byte order: every packed 3-byte picture a decoder hands out (output layout
// COLORSPACE_TYPE_BGR24, and qvxconvert_video_decode_mjpeg) holds B, G, R
// bytes and is reported as format 2, the number the capture SDK copies as its
// preview picture. qvxconvert_convert reads the numbers as FFmpeg names them:
// 2 is R, G, B and 3 is B, G, R.
//
// Buffers returned through unsigned char** are malloc'ed for the caller, who
// frees them with free(). Exports return 1 on success and 0 on failure.
#include "qvxcamera_types.h"

#include "qvx_colorspace.h"

// Key buffers passed to qvxconver_create_video_decoder hold at least this much.
#define QVXCONVERT_KEY_SIZE 20
// Name buffers passed to qvxconvert_get_video_decoder_name hold at least this much.
#define QVXCONVERT_NAME_SIZE 10

long qvxconvert_init();
long qvxconvert_uninit();
long qvxconvert_get_version(char* version);
long qvxconvert_get_video_decoder_count(long& count);
long qvxconvert_get_video_decoder_name(long id, char* name);
long qvxconvert_get_video_decoder_support_type(long id, MediaType type, long& supported);
long qvxconvert_get_video_decoder_default_colorspace(long id, MediaType type,
                                                     ColorSpaceType& cs);
void qvxconvert_count_colorspace_buffer_size(ColorSpaceType cs, int width, int height,
                                             int& size);
long qvxconver_create_video_decoder(char* keyOut, long id, MediaType type, int width,
                                    int height, ColorSpaceType output);
long qvxconvert_video_decode(char* key, unsigned char* data, int len, unsigned char* out,
                             int& outLen);
long qvxconvert_video_decode_format(char* key, unsigned char* data, int len,
                                    unsigned char** out, int& outLen, int& format);
long qvxconvert_video_subsampling_decode_format(char* key, unsigned char* data, int len,
                                                int width, int height, unsigned char** out,
                                                int& outLen, int& format);
// The decode of qvxconvert_video_subsampling_decode_format (width x height,
// or the largest reduced size that fits; width and height as created give
// the full picture) into the caller's buffer of capacity bytes instead of a
// new one: same bytes, outLen and format. 0 when the buffer does not hold the
// picture or the decoder kind cannot decode into a buffer (only kind 1 can).
long qvxconvert_video_decode_format_into(char* key, unsigned char* data, int len, int width,
                                         int height, unsigned char* out, int capacity,
                                         int& outLen, int& format);
long qvxconvert_video_decode_mjpeg(unsigned char* data, int len, unsigned char** out,
                                   int& outLen, int& format);
long qvxconvert_release_video_decoder(char* key);
long qvxconvert_convert(unsigned char* src, int width, int height, int srcFormat,
                        unsigned char* dst, int dstWidth, int dstHeight, int dstFormat);
