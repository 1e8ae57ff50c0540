#pragma once
// The camera layer on V4L2: device list, format queries, preview parameters,
// one preview thread per streaming camera, sub-streams of RV1126 cameras,
// controls, and the hot-plug listener that adds and removes cameras.
//
// Locking: g_camera_mutex guards g_camera and the device list. The list is
// changed only under an exclusive lock (hot plug, uninit); operations read it
// under a shared lock. Stream settings are guarded by m_settingsMutex, the
// preview threads by m_threadMutex. No lock is held while a user callback
// runs or while a thread is waited for.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "cameracontrols.h"
#include "uevent.h"
#include "qvxcamera_device.h"

class CameraIOLinux;

extern CameraIOLinux* g_camera;
extern std::shared_mutex g_camera_mutex;

class CameraIOLinux : public CameraIO, private VideoDataCallback {
public:
    CameraIOLinux();
    ~CameraIOLinux() override;
    CameraIOLinux(const CameraIOLinux&) = delete;
    CameraIOLinux& operator=(const CameraIOLinux&) = delete;

    // How long startPreview waits for the node to start streaming (large
    // sizes allocate big buffers first; a busy machine needs its time).
    static constexpr int kStartWaitMs = 10000;
    // Sub-stream settings a trailer may name at most (device-supplied).
    static constexpr int kMaxSubStreams = 8;

    long init() override;
    long uninit() override;
    long getBaseInfo() override;
    long getCameraCount() override;
    long openCamera(long dev) override;
    long closeCamera(long dev) override;
    long getCameraName(long dev, char* name) override;
    long getCameraVidPid(long dev, long& vid, long& pid) override;
    long getCameraPath(long dev, char* path) override;
    long getStreamCount(long dev, long& count) override;
    long getMediaTypeCount(long dev, long& count) override;
    long getMediaTypeValue(long dev, long index, MediaType& type) override;
    long getStreamMediaTypeCount(long dev, long stream, long& count) override;
    long getStreamMediaTypeValue(long dev, long stream, long index, MediaType& type) override;
    long getResolutionCount(long dev, long stream, MediaType type, long& count) override;
    long getResolutionValue(long dev, long stream, MediaType type, long index, long& width,
                            long& height) override;
    long getFpsCount(long dev, long stream, MediaType type, long width, long height,
                     long& count) override;
    long getFpsValue(long dev, long stream, MediaType type, long width, long height, long index,
                     long& fps) override;
    long setPreviewParams(long dev, long stream, long open, MediaType type, long width,
                          long height, long fps) override;
    long getPreviewParams(long dev, long stream, long& open, MediaType& type, long& width,
                          long& height, long& fps) override;
    long startPreview(long dev) override;
    long stopPreview(long dev) override;
    long setPreviewCallback(long dev, long stream, PreviewCallback callback) override;
    long setDeviceChangedCallback(DeviceChangedCallback callback) override;
    long getStreamFpsBps(long dev, long stream, double& fps, double& bps) override;
    long getFrequency(long dev, long& frequency) override;
    long setFrequency(long dev, long frequency) override;
    long getPuCtRange(long dev, PUCTPropert property, long& supported, long& min, long& max,
                      long& step, long& defaultValue, long& autoValue) override;
    long getPuCtValue(long dev, PUCTPropert property, long& value, long& autoFlag) override;
    long setPuCtValue(long dev, PUCTPropert property, long value, long autoFlag) override;
    long isXuSupport(long dev, XUPROPERTY property, long& supported) override;
    long setFlip(long dev, long on) override;
    long setMirror(long dev, long on) override;
    long getFlip(long dev, long& on) override;
    long getMirror(long dev, long& on) override;
    long setFaceTracking(long dev, long on) override;
    long getFaceTracking(long dev, long& on) override;
    long setSoundTracking(long dev, long on) override;
    long getSoundTracking(long dev, long& on) override;
    long setLed(long dev, long led, long on) override;
    long setRotation(long dev, long rotation) override;
    long isSupportDfu(long dev, long& supported) override;
    long setDfuMode(long dev) override;
    long getSn(long dev, char* sn) override;
    long getFWVersion(long dev, char* version) override;
    long forceIFrame(long dev) override;
    long setBps(long dev, long bps) override;
    long setGop(long dev, long gop) override;
    long setFps(long dev, long fps) override;
    long setSvct(long dev, long value) override;
    long isSupportStillPin(long dev, long& supported) override;

    // Hot plug, called by the listener thread.
    void cameraDeviceAdd(const std::string& path);
    void cameraDeviceRemove(const std::string& path);
    // Takes one device out of the list and frees it; the caller holds
    // g_camera_mutex exclusively and has made sure no preview thread uses it.
    long cameraDeviceRemove(long index);

    // Adds n sub-streams copied from the H.264/H.265 formats of stream 0.
    static bool createSubStreamInfo(CameraDevice* device, int n);

    // The listener thread body.
    static void* usbListenFun(void* arg);

private:
    struct PreviewThread {
        enum State { Starting, Streaming, Failed };
        std::thread thread;
        std::thread::id threadId;
        State state = Starting;
        bool stopRequested = false;
        bool finished = false;
    };
    using PreviewPtr = std::shared_ptr<PreviewThread>;

    void onVideoStreamCreated(long dev) override;
    void onVideoDataReceived(long dev, long stream, unsigned char* data, long len) override;
    void onVideoStreamClosed(long dev) override;

    // Lookups on the list; the caller holds g_camera_mutex.
    CameraDevice* checkDevId(long dev, const char* name) const;
    CameraStreamInfo* checkId(long dev, long stream, const char* name) const;
    CameraDevice* previewDevice() const;  // of the calling preview thread

    void runReadVideoData(CameraDevice* device, PreviewThread* entry);
    void startSubStreamPreview(CameraDevice* device);
    void stopSubStreamPreview(CameraDevice* device);
    void updateFpsBps(CameraStreamInfo* stream, long len);
    void attachControllers(bool onlyMissing);
    // Waits until the preview thread of the entry has made its last call.
    void waitFinished(const PreviewPtr& entry);
    // Signals the preview of a device to end; the caller holds g_camera_mutex.
    PreviewPtr requestStop(CameraDevice* device);
    // Ends and joins every preview thread (uninit).
    void joinAllPreviews();
    // Joins and forgets a finished preview of a device, if any.
    void reapPreview(CameraDevice* device);
    void startListener();
    void stopListener();

    std::vector<CameraDevice*> devices;
    DeviceChangedCallback deviceChangeCallback = nullptr;
    std::mutex m_callbackMutex;  // guards deviceChangeCallback
    CameraControls m_controls{devices};

    std::mutex m_settingsMutex;  // stream settings and callbacks
    std::mutex m_threadMutex;    // m_previews and their states
    std::condition_variable m_threadCv;
    std::map<CameraDevice*, PreviewPtr> m_previews;

    std::thread m_listener;
    bool m_active = false;  // between init and uninit
};

