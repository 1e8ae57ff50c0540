#pragma once
// libqvxcamera: UVC cameras (list, formats, streaming, hot plug, controls,
// firmware update).
//
// Every function returns 1 on success and 0 on failure unless noted. Outputs
// go through reference parameters or into caller buffers and are left as they
// were on failure. Device ids are positions in the device list (0 first);
// after a removal the ids of later devices move down by one.
//
// Buffer sizes: camera name 32 bytes, camera path 100 bytes, serial number
// 64 bytes, firmware version 22 bytes, version 6 bytes, DFU name 260 bytes.
//
// Frame callbacks arrive on the device's preview thread, the hot-plug callback
// on the hot-plug thread. Once qvxcamera_stop_preview has returned, no frame
// callback of that device is running or will start; the closing call of the
// preview (stream 0, MEDIA_TYPE_UNKNOW, null, 0) is made before the preview
// thread ends. Callbacks must not call qvxcamera_uninit. qvxcamera_init and
// qvxcamera_uninit must not race with other calls.
#include "qvxcamera_types.h"

// Firmware update state reported to DfuOnStateChangedCallback.
enum tagDFUState {
    DFU_UPDATE_FINISHED = 0,
    DFU_UPDATE_ERROR = 1,
    DFU_UPDATE_ENTERED_DFU_MODE = 2,
    DFU_UPDATE_DEVICE_FOUND = 3,
    DFU_UPDATE_DOWNLOADING = 4,
    DFU_UPDATE_RESETTING = 5,
};

// Called on the update thread: state and its value (error code, percent).
typedef void (*DfuOnStateChangedCallback)(tagDFUState state, int value);
// Called during qvxcamera_dfu_down_load_image with its index and file.
typedef void (*DfuDownloadCallback)(long index, const char* path, long percent);

long qvxcamera_init();
long qvxcamera_uninit();
long qvxcamera_get_version(char* version);

long qvxcamera_set_device_changed_callback(DeviceChangedCallback callback);
long qvxcamera_set_preview_callback(long dev_id, PreviewCallback callback);
long qvxcamera_set_stream_preview_callback(long dev_id, long stream_id,
                                           PreviewCallback callback);

// Before qvxcamera_init: logs, writes 0 and returns 1.
long qvxcamera_get_camera_count(long& count);
long qvxcamera_get_camera_name(long dev_id, char* name);
long qvxcamera_get_camera_vid_pid(long dev_id, long& vid, long& pid);
long qvxcamera_get_camera_path(long dev_id, char* path);
long qvxcamera_open(long dev_id);
long qvxcamera_close(long dev_id);

long qvxcamera_get_stream_count(long dev_id, long& count);
long qvxcamera_get_media_type_count(long dev_id, long& count);
long qvxcamera_get_stream_media_type_count(long dev_id, long stream_id, long& count);
long qvxcamera_get_media_type_value(long dev_id, long index, MediaType& type);
long qvxcamera_get_stream_media_type_value(long dev_id, long stream_id, long index,
                                           MediaType& type);
long qvxcamera_get_resolution_count(long dev_id, MediaType type, long& count);
long qvxcamera_get_stream_resolution_count(long dev_id, long stream_id, MediaType type,
                                           long& count);
long qvxcamera_get_resolution_value(long dev_id, MediaType type, long index, long& width,
                                    long& height);
long qvxcamera_get_stream_resolution_value(long dev_id, long stream_id, MediaType type,
                                           long index, long& width, long& height);
long qvxcamera_get_fps_count(long dev_id, MediaType type, long width, long height,
                             long& count);
long qvxcamera_get_stream_fps_count(long dev_id, long stream_id, MediaType type, long width,
                                    long height, long& count);
long qvxcamera_get_fps_value(long dev_id, MediaType type, long width, long height, long index,
                             long& fps);
long qvxcamera_get_stream_fps_value(long dev_id, long stream_id, MediaType type, long width,
                                    long height, long index, long& fps);

long qvxcamera_set_preview_params(long dev_id, long stream_id, long open, MediaType type,
                                  long width, long height, long fps);
long qvxcamera_get_preview_params(long dev_id, long stream_id, long& open, MediaType& type,
                                  long& width, long& height, long& fps);
long qvxcamera_start_preview(long dev_id);
long qvxcamera_stop_preview(long dev_id);
long qvxcamera_get_fps_bps(long dev_id, long stream_id, double& fps, double& bps);

long qvxcamera_set_frequency(long dev_id, long frequency);
long qvxcamera_get_frequency(long dev_id, long& frequency);
long qvxcamera_pu_ct_get_range(long dev_id, PUCTPropert property, long& supported, long& min,
                               long& max, long& step, long& defaultValue, long& autoValue);
long qvxcamera_pu_ct_get(long dev_id, PUCTPropert property, long& value, long& autoFlag);
long qvxcamera_pu_ct_set(long dev_id, PUCTPropert property, long value, long autoFlag);

long qvxcamera_xu_support(long dev_id, XUPROPERTY property, long& supported);
long qvxcamera_set_flip(long dev_id, long on);
long qvxcamera_set_mirror(long dev_id, long on);
long qvxcamera_get_flip(long dev_id, long& on);
long qvxcamera_get_mirror(long dev_id, long& on);
long qvxcamera_set_face_tracking(long dev_id, long on);
long qvxcamera_get_face_tracking(long dev_id, long& on);
long qvxcamera_set_sound_tracking(long dev_id, long on);
long qvxcamera_get_sound_tracking(long dev_id, long& on);
long qvxcamera_set_led(long dev_id, long led, long on);
long qvxcamera_set_rotation(long dev_id, long rotation);
long qvxcamera_get_sn(long dev_id, char* sn);
long qvxcamera_get_fw_version(long dev_id, char* version);
long qvxcamera_force_i_frame(long dev_id);
long qvxcamera_set_bps(long dev_id, long bps);
long qvxcamera_set_gop(long dev_id, long gop);
long qvxcamera_set_fps(long dev_id, long fps);
// Does nothing and returns 0.
long qvxcamera_set_svct(long dev_id, long value);
long qvxcamera_support_still_capture(long dev_id, long& supported);

long qvxcamera_is_support_dfu(long dev_id, long& supported);
long qvxcamera_set_dfu_mode(long dev_id);
// Rebuilds the list of DFU interfaces on the bus; count is its size.
long qvxcamera_dfu_device_num(long& count);
long qvxcamera_get_dfu_device_info(long index, long& vid, long& pid, long& alt, char* name);
long qvxcamera_dfu_down_load_image(int index, const char* file, DfuDownloadCallback cb);
long qvxcamera_dfu_device_reset(int index);
// Starts the whole update of a camera from the firmware files in dir on a
// thread of its own; 1 means started, the outcome arrives through cb.
long qvxcamera_start_dfu_update(long dev_id, const char* dir, DfuOnStateChangedCallback cb);
