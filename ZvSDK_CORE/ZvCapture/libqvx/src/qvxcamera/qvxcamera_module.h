/*
 * Wraps a single CameraIO pointer so that each operation can be called whether or not a camera
 * layer exists. init obtains the layer from CameraIOFactory, the forwarding methods pass their
 * arguments to it unchanged, and uninit or the destructor releases it. Without a layer the
 * forwarding methods return 0 and leave their output arguments untouched. The class does no
 * locking; the exported functions reach the current instance through pCamera.
 */
#pragma once
// The module object behind the exported functions: owns the camera layer and
// forwards every operation to it.
#include "qvxcamera_device.h"

class CameraIOFactory {
public:
    // Static, so Qvxcamera::init needs no factory object. It returns a plain owning pointer that
    // the caller has to delete.
    static CameraIO* getCameraIO();
};

// Usable between a successful init and uninit. After uninit the object can be initialised again,
// because cameraIO is back to null.
class Qvxcamera {
public:
    Qvxcamera() = default;
    ~Qvxcamera();
    // Copying is disabled because two objects holding the same cameraIO would both delete it.
    Qvxcamera(const Qvxcamera&) = delete;
    Qvxcamera& operator=(const Qvxcamera&) = delete;

    // Returns the layer's own result on the first call and 1 if a layer is already held.
    long init();
    long uninit();
    // Defined in the source file rather than inline because it also logs the request.
    long setPreviewParams(long dev, long stream, long open, MediaType type, long width,
                          long height, long fps);
    long getBaseInfo() { return cameraIO ? cameraIO->getBaseInfo() : 0; }
    // Returns the count itself, not a status, so 0 can mean either no cameras or no camera layer.
    long getCameraCount() { return cameraIO ? cameraIO->getCameraCount() : 0; }
    long openCamera(long dev) { return cameraIO ? cameraIO->openCamera(dev) : 0; }
    long closeCamera(long dev) { return cameraIO ? cameraIO->closeCamera(dev) : 0; }
    long getCameraName(long dev, char* name) { return cameraIO ? cameraIO->getCameraName(dev, name) : 0; }
    // vid and pid are written by the layer alone. With cameraIO null they keep the caller's
    // values, so the result must be checked before they are used.
    long getCameraVidPid(long dev, long& vid, long& pid) { return cameraIO ? cameraIO->getCameraVidPid(dev, vid, pid) : 0; }
    long getCameraPath(long dev, char* path) { return cameraIO ? cameraIO->getCameraPath(dev, path) : 0; }
    long getStreamCount(long dev, long& count) { return cameraIO ? cameraIO->getStreamCount(dev, count) : 0; }
    long getMediaTypeCount(long dev, long& count) { return cameraIO ? cameraIO->getMediaTypeCount(dev, count) : 0; }
    long getMediaTypeValue(long dev, long index, MediaType& type) { return cameraIO ? cameraIO->getMediaTypeValue(dev, index, type) : 0; }
    long getStreamMediaTypeCount(long dev, long stream, long& count) { return cameraIO ? cameraIO->getStreamMediaTypeCount(dev, stream, count) : 0; }
    long getStreamMediaTypeValue(long dev, long stream, long index, MediaType& type) { return cameraIO ? cameraIO->getStreamMediaTypeValue(dev, stream, index, type) : 0; }
    // Takes an explicit stream. The exported function without a stream argument passes 0, and the
    // same holds for getResolutionValue, getFpsCount and getFpsValue.
    long getResolutionCount(long dev, long stream, MediaType type, long& count) { return cameraIO ? cameraIO->getResolutionCount(dev, stream, type, count) : 0; }
    long getResolutionValue(long dev, long stream, MediaType type, long index, long& width, long& height) { return cameraIO ? cameraIO->getResolutionValue(dev, stream, type, index, width, height) : 0; }
    long getFpsCount(long dev, long stream, MediaType type, long width, long height, long& count) { return cameraIO ? cameraIO->getFpsCount(dev, stream, type, width, height, count) : 0; }
    long getFpsValue(long dev, long stream, MediaType type, long width, long height, long index, long& fps) { return cameraIO ? cameraIO->getFpsValue(dev, stream, type, width, height, index, fps) : 0; }
    long getPreviewParams(long dev, long stream, long& open, MediaType& type, long& width, long& height, long& fps) { return cameraIO ? cameraIO->getPreviewParams(dev, stream, open, type, width, height, fps) : 0; }
    long startPreview(long dev) { return cameraIO ? cameraIO->startPreview(dev) : 0; }
    long stopPreview(long dev) { return cameraIO ? cameraIO->stopPreview(dev) : 0; }
    // The ids are int here while the neighbouring methods take long. Exported callers therefore
    // run them through narrowId first, so that a large id becomes -1 instead of being cut down to
    // some other device's number.
    long setPreviewCallback(int dev, int stream, PreviewCallback callback) { return cameraIO ? cameraIO->setPreviewCallback(dev, stream, callback) : 0; }
    long setDeviceChangedCallback(DeviceChangedCallback callback) { return cameraIO ? cameraIO->setDeviceChangedCallback(callback) : 0; }
    long getStreamFpsBps(long dev, long stream, double& fps, double& bps) { return cameraIO ? cameraIO->getStreamFpsBps(dev, stream, fps, bps) : 0; }
    long getFrequency(long dev, long& frequency) { return cameraIO ? cameraIO->getFrequency(dev, frequency) : 0; }
    long setFrequency(long dev, long frequency) { return cameraIO ? cameraIO->setFrequency(dev, frequency) : 0; }
    long getPuCtRange(long dev, PUCTPropert property, long& supported, long& min, long& max, long& step, long& defaultValue, long& autoValue) { return cameraIO ? cameraIO->getPuCtRange(dev, property, supported, min, max, step, defaultValue, autoValue) : 0; }
    long getPuCtValue(long dev, PUCTPropert property, long& value, long& autoFlag) { return cameraIO ? cameraIO->getPuCtValue(dev, property, value, autoFlag) : 0; }
    long setPuCtValue(long dev, PUCTPropert property, long value, long autoFlag) { return cameraIO ? cameraIO->setPuCtValue(dev, property, value, autoFlag) : 0; }
    long isXuSupport(long dev, XUPROPERTY property, long& supported) { return cameraIO ? cameraIO->isXuSupport(dev, property, supported) : 0; }
    long setFlip(long dev, long on) { return cameraIO ? cameraIO->setFlip(dev, on) : 0; }
    long setMirror(long dev, long on) { return cameraIO ? cameraIO->setMirror(dev, on) : 0; }
    long getFlip(long dev, long& on) { return cameraIO ? cameraIO->getFlip(dev, on) : 0; }
    long getMirror(long dev, long& on) { return cameraIO ? cameraIO->getMirror(dev, on) : 0; }
    long setFaceTracking(long dev, long on) { return cameraIO ? cameraIO->setFaceTracking(dev, on) : 0; }
    long getFaceTracking(long dev, long& on) { return cameraIO ? cameraIO->getFaceTracking(dev, on) : 0; }
    long setSoundTracking(long dev, long on) { return cameraIO ? cameraIO->setSoundTracking(dev, on) : 0; }
    long getSoundTracking(long dev, long& on) { return cameraIO ? cameraIO->getSoundTracking(dev, on) : 0; }
    long setLed(long dev, long led, long on) { return cameraIO ? cameraIO->setLed(dev, led, on) : 0; }
    long setRotation(long dev, long rotation) { return cameraIO ? cameraIO->setRotation(dev, rotation) : 0; }
    long isSupportDfu(long dev, long& supported) { return cameraIO ? cameraIO->isSupportDfu(dev, supported) : 0; }
    // Called from the exported function and also from the update flow through ModuleDfuControl,
    // which holds the module mutex during the call.
    long setDfuMode(long dev) { return cameraIO ? cameraIO->setDfuMode(dev) : 0; }
    long getSn(long dev, char* sn) { return cameraIO ? cameraIO->getSn(dev, sn) : 0; }
    long getFWVersion(long dev, char* version) { return cameraIO ? cameraIO->getFWVersion(dev, version) : 0; }
    long forceIFrame(long dev) { return cameraIO ? cameraIO->forceIFrame(dev) : 0; }
    long setBps(long dev, long bps) { return cameraIO ? cameraIO->setBps(dev, bps) : 0; }
    long setGop(long dev, long gop) { return cameraIO ? cameraIO->setGop(dev, gop) : 0; }
    long setFps(long dev, long fps) { return cameraIO ? cameraIO->setFps(dev, fps) : 0; }
    long setSvct(long dev, long value) { return cameraIO ? cameraIO->setSvct(dev, value) : 0; }
    long isSupportStillPin(long dev, long& supported) { return cameraIO ? cameraIO->isSupportStillPin(dev, supported) : 0; }

private:
    // Null before init and after uninit, and the forwarding methods test it on every call. Deleted
    // in uninit, which the destructor also runs.
    CameraIO* cameraIO = nullptr;  // owned
};

// The module of the process; null while the library is not initialised.
extern Qvxcamera* pCamera;
