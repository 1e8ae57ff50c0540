#pragma once
// Recording library: encodes camera pictures to H.264 (or passes the camera's
// own H.264/H.265 through), optionally with an AAC track, into a container
// chosen by the file name's extension. Every export returns 1 for success and
// 0 for failure (qvxmuxer_uninit returns nothing).
#include "qvxcamera_types.h"

// Recorder mode.
enum EncodeType {
    ENCODE_TYPE_VIDEO_COPY = 1,
    ENCODE_TYPE_VIDEO_COPY_AAC = 3,
    ENCODE_TYPE_H264 = 4,
    ENCODE_TYPE_H264_AUDIO_COPY = 5,
    ENCODE_TYPE_H264_AAC = 6,
    ENCODE_TYPE_AAC = 8,
};

// Kind of one block of input data.
enum EncoderDataType {
    ENCODER_DATA_H264 = 1,
    ENCODER_DATA_H265 = 2,
    ENCODER_DATA_YUVJ = 4,
    ENCODER_DATA_YUYV = 5,
    ENCODER_DATA_AUDIO_PACKET = 6,
    ENCODER_DATA_PCM = 7,
};

int qvxmuxer_init();
void qvxmuxer_uninit();
int qvxmuxer_get_version(char* version);
// keyOut: caller buffer of at least 20 bytes, receives "muxer-%d".
int qvxmuxer_create_muxer(char* keyOut, char* path, int width, int height, MediaType mediaType,
                          int fps, int gop, long audio, int channels, int sampleRate,
                          int bitsPerSample);
int qvxmuxer_muxer(char* key, unsigned char* data, int len, long isAudio);
// Ends the recording of key: queued frames encoded, trailer written, file
// flushed to disk and put under its name. 0 when the key is unknown or the
// file could not be completed (a full disk, a file size limit, a failed
// flush or rename, a pass-through recording that never saw a key frame):
// nothing is left under the name then, or the file that was there stays as
// it was. The recorder is destroyed and its key released in every case.
int qvxmuxer_release_muxer(char* key);
