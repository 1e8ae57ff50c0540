/*
 * Holds what is known about each camera and defines the two interfaces that calls and frames pass
 * through. The records form a tree, from device to streams to formats to resolutions to frame
 * rates, and parents own their children through raw pointers, so those owners cannot be copied.
 * Requests go down through CameraIO; stream events and frame data come back through
 * VideoDataCallback on the preview thread. That thread and hot plug can touch the same device
 * record, hence the atomic id and the mutex in each stream.
 */
#pragma once
// Device records of the camera library and the interfaces between its layers.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "qvxcamera_types.h"

// Only pointers to these two classes appear here, so declarations are enough. Code that deletes an
// object needs the full class, or its destructor may not run.
class CQvxFpsHelper;
class IXuCtrl;

// Chip family of a camera, looked up from its USB ids.
enum CAMERA_TYPE : int {
    CAMERA_TYPE_OTHER = 0,
    CAMERA_TYPE_SONIX = 1,
    CAMERA_TYPE_HISILICON = 2,
    CAMERA_TYPE_2066 = 3,
    CAMERA_TYPE_RV1126 = 4,
    CAMERA_TYPE_SIGMASTAR = 5,
    CAMERA_TYPE_SIGMASTAR_ROTATION = 6,
    CAMERA_TYPE_CORVANE = 7,
    CAMERA_TYPE_PZR_SIGMASTAR = 8,
    // The values skip 9, so a table indexed by this enum needs 12 entries for its 11 names.
    CAMERA_TYPE_MC5932G = 10,
    CAMERA_TYPE_MC13876 = 11,
};

// How a camera delivers its sub-streams.
enum MULTIPLE_STREAM_TYPE : int {
    MULTIPLE_STREAM_NONE = 0,
    MULTIPLE_STREAM_SONIX = 1,
    MULTIPLE_STREAM_XU_AFTER_OPEN = 2,
    MULTIPLE_STREAM_XU_BEFORE_OPEN = 3,
};

// One picture size with its rates: 1920x1080 at 30 and 15 fps fits in one record with two fpsList
// entries. It owns no raw pointers, so it may be copied.
struct CameraMediaResolution {
    int width = 0;
    int height = 0;
    std::vector<int> fpsList;
};

struct CameraMediaInfo {
    MediaType mediaType = MEDIA_TYPE_UNKNOW;
    // V4L2 packs such a code from four characters, lowest byte first: "MJPG" is 0x47504A4D.
    uint32_t fourcc = 0;
    std::vector<CameraMediaResolution*> resolutions;  // owned

    CameraMediaInfo() = default;
    // A copy would share the owned resolutions and both destructors would free them. This also
    // rules out moving, so containers hold pointers to these records.
    CameraMediaInfo(const CameraMediaInfo&) = delete;
    CameraMediaInfo& operator=(const CameraMediaInfo&) = delete;
    ~CameraMediaInfo();
};

struct CameraStreamInfo {
    long id = 0;
    std::vector<CameraMediaInfo*> mediaInfos;  // owned
    // Take it before using or replacing fpsHelper; the settings below are not covered by it.
    std::mutex mutex;                          // guards fpsHelper
    CQvxFpsHelper* fpsHelper = nullptr;        // owned
    // These five settings match the arguments of CameraIO::setPreviewParams and getPreviewParams.
    MediaType mediaType = MEDIA_TYPE_UNKNOW;
    long width = 0;
    long height = 0;
    long fps = 0;
    long open = 0;
    PreviewCallback callback = nullptr;

    CameraStreamInfo() = default;
    CameraStreamInfo(const CameraStreamInfo&) = delete;
    CameraStreamInfo& operator=(const CameraStreamInfo&) = delete;
    ~CameraStreamInfo();
};

// One V4L2 capture node. The destructor frees the streams; the owner releases
// xuCtrl through IXuCtrl::Release before deleting the record.
struct CameraDevice {
    // Atomic covers the number alone, not the record's lifetime or its other fields. When device 0
    // of three is removed, ids 1 and 2 become 0 and 1.
    std::atomic<long> id{0};  // renumbered by hot plug while a preview reads it
    std::string path;
    std::string name;
    uint32_t vid = 0;
    uint32_t pid = 0;
    std::vector<CameraStreamInfo*> streams;  // owned, stream 0 first
    IXuCtrl* xuCtrl = nullptr;
    CAMERA_TYPE cameraType = CAMERA_TYPE_OTHER;

    CameraDevice() = default;
    CameraDevice(const CameraDevice&) = delete;
    CameraDevice& operator=(const CameraDevice&) = delete;
    // Frees the streams too, so no preview thread may still be using them.
    ~CameraDevice();
};

// Abstract camera layer behind the exported functions.
class CameraIO {
public:
    // Virtual so that an implementation can be deleted through a CameraIO pointer.
    virtual ~CameraIO() = default;
    virtual long init() = 0;
    virtual long uninit() = 0;
    virtual long getBaseInfo() = 0;
    // The count is the return value itself, whereas qvxcamera_get_camera_count returns a status
    // and writes the count to a reference.
    virtual long getCameraCount() = 0;
    virtual long openCamera(long dev) = 0;
    virtual long closeCamera(long dev) = 0;
    // No buffer size is passed, so implementations must keep to the public sizes: 32 bytes here,
    // 100 for the path, 64 for the serial number, 22 for the firmware version.
    virtual long getCameraName(long dev, char* name) = 0;
    virtual long getCameraVidPid(long dev, long& vid, long& pid) = 0;
    virtual long getCameraPath(long dev, char* path) = 0;
    virtual long getStreamCount(long dev, long& count) = 0;
    virtual long getMediaTypeCount(long dev, long& count) = 0;
    virtual long getMediaTypeValue(long dev, long index, MediaType& type) = 0;
    virtual long getStreamMediaTypeCount(long dev, long stream, long& count) = 0;
    virtual long getStreamMediaTypeValue(long dev, long stream, long index, MediaType& type) = 0;
    // Needs a stream, which qvxcamera_get_resolution_count does not take, so a caller serving that
    // function must supply one.
    virtual long getResolutionCount(long dev, long stream, MediaType type, long& count) = 0;
    virtual long getResolutionValue(long dev, long stream, MediaType type, long index,
                                    long& width, long& height) = 0;
    virtual long getFpsCount(long dev, long stream, MediaType type, long width, long height,
                             long& count) = 0;
    virtual long getFpsValue(long dev, long stream, MediaType type, long width, long height,
                             long index, long& fps) = 0;
    virtual long setPreviewParams(long dev, long stream, long open, MediaType type, long width,
                                  long height, long fps) = 0;
    virtual long getPreviewParams(long dev, long stream, long& open, MediaType& type,
                                  long& width, long& height, long& fps) = 0;
    virtual long startPreview(long dev) = 0;
    virtual long stopPreview(long dev) = 0;
    virtual long setPreviewCallback(long dev, long stream, PreviewCallback callback) = 0;
    virtual long setDeviceChangedCallback(DeviceChangedCallback callback) = 0;
    virtual long getStreamFpsBps(long dev, long stream, double& fps, double& bps) = 0;
    virtual long getFrequency(long dev, long& frequency) = 0;
    virtual long setFrequency(long dev, long frequency) = 0;
    virtual long getPuCtRange(long dev, PUCTPropert property, long& supported, long& min,
                              long& max, long& step, long& defaultValue, long& autoValue) = 0;
    virtual long getPuCtValue(long dev, PUCTPropert property, long& value, long& autoFlag) = 0;
    virtual long setPuCtValue(long dev, PUCTPropert property, long value, long autoFlag) = 0;
    virtual long isXuSupport(long dev, XUPROPERTY property, long& supported) = 0;
    virtual long setFlip(long dev, long on) = 0;
    virtual long setMirror(long dev, long on) = 0;
    virtual long getFlip(long dev, long& on) = 0;
    virtual long getMirror(long dev, long& on) = 0;
    virtual long setFaceTracking(long dev, long on) = 0;
    virtual long getFaceTracking(long dev, long& on) = 0;
    virtual long setSoundTracking(long dev, long on) = 0;
    virtual long getSoundTracking(long dev, long& on) = 0;
    virtual long setLed(long dev, long led, long on) = 0;
    virtual long setRotation(long dev, long rotation) = 0;
    virtual long isSupportDfu(long dev, long& supported) = 0;
    virtual long setDfuMode(long dev) = 0;
    virtual long getSn(long dev, char* sn) = 0;
    virtual long getFWVersion(long dev, char* version) = 0;
    virtual long forceIFrame(long dev) = 0;
    virtual long setBps(long dev, long bps) = 0;
    virtual long setGop(long dev, long gop) = 0;
    virtual long setFps(long dev, long fps) = 0;
    virtual long setSvct(long dev, long value) = 0;
    virtual long isSupportStillPin(long dev, long& supported) = 0;
};

// Reports of the streaming loop to the camera layer, on the preview thread.
class VideoDataCallback {
public:
    virtual ~VideoDataCallback() = default;
    virtual void onVideoStreamCreated(long dev) = 0;
    // Carries neither format nor picture size; a receiver that goes on to call a PreviewCallback
    // must get them elsewhere, such as from CameraStreamInfo.
    virtual void onVideoDataReceived(long dev, long stream, unsigned char* data, long len) = 0;
    virtual void onVideoStreamClosed(long dev) = 0;
};
