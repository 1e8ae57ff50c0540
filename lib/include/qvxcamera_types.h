#pragma once
// Types that cross the boundary of libqvxcamera; also used by the media
// libraries and the capture SDK.

typedef enum MediaType {
    MEDIA_TYPE_UNKNOW = 0,
    MEDIA_TYPE_RGB24 = 1,
    MEDIA_TYPE_MJPG = 2,
    MEDIA_TYPE_YUY2 = 3,
    MEDIA_TYPE_H264 = 4,
    MEDIA_TYPE_H265 = 5,
    MEDIA_TYPE_NV12 = 6,
    MEDIA_TYPE_NV21 = 7,
} QVXMediaType;

typedef enum USBDEVICECHANGETYPE {
    USB_DEVICE_CHANGE_NONE = 0,
    USB_DEVICE_CHANGE_ADD = 1,
    USB_DEVICE_CHANGE_REMOVE = 2,
} UsbDeviceChangeType;

// Processing-unit and camera-terminal properties.
enum PUCTPropert {
    PUCT_BRIGHTNESS = 0,
    PUCT_CONTRAST = 1,
    PUCT_HUE = 2,
    PUCT_SATURATION = 3,
    PUCT_SHARPNESS = 4,
    PUCT_GAMMA = 5,
    PUCT_COLOR_ENABLE = 6,
    PUCT_WHITE_BALANCE = 7,
    PUCT_BACKLIGHT_COMPENSATION = 8,
    PUCT_GAIN = 9,
    PUCT_PAN = 10,
    PUCT_TILT = 11,
    PUCT_ROLL = 12,
    PUCT_ZOOM = 13,
    PUCT_EXPOSURE = 14,
    PUCT_IRIS = 15,
    PUCT_FOCUS = 16,
};

// Extension-unit capabilities asked by qvxcamera_xu_support.
enum XUPROPERTY {
    XU_PROPERTY_BPS = 0,
    XU_PROPERTY_GOP = 1,
    XU_PROPERTY_FORCE_I_FRAME = 2,
    XU_PROPERTY_RESERVED_3 = 3,
    XU_PROPERTY_FPS = 4,
    XU_PROPERTY_MIRROR = 5,
    XU_PROPERTY_SN = 6,
    XU_PROPERTY_FW_VERSION = 7,
    XU_PROPERTY_FW_UPDATE = 8,
    XU_PROPERTY_LED = 9,
    XU_PROPERTY_FACE_TRACKING = 10,
    XU_PROPERTY_SOUND_TRACKING = 11,
    XU_PROPERTY_ROTATION = 12,
    XU_PROPERTY_RESERVED_13 = 13,
};

// Frame callback, called on the device's preview thread. After the last frame
// of a preview it is called once more for stream 0 with MEDIA_TYPE_UNKNOW, a
// null buffer and size 0.
typedef void (*PreviewCallback)(long dev_id, long is_stll_pin, long stream_id,
                                MediaType media_type, long width, long height,
                                long refmode, unsigned char* buffer, long buffer_size);

// Hot-plug callback, called on the hot-plug thread.
typedef void (*DeviceChangedCallback)(USBDEVICECHANGETYPE type, long dev_id);
