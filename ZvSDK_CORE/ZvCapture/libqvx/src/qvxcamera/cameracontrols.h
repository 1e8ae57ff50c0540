#pragma once
// Control operations of the camera layer on a device list: V4L2 controls
// through V4l2Driver, vendor functions through the device's IXuCtrl. Results
// are 1 for success and 0 for failure; outputs are written only on success
// unless noted. The owner of the list serialises changes to it.
#include <vector>

#include "qvxcamera_device.h"

class CameraControls {
public:
    explicit CameraControls(const std::vector<CameraDevice*>& devices) : m_devices(devices) {}

    // The device of an id, or null after logging why under `name`.
    static CameraDevice* checkDevId(const std::vector<CameraDevice*>& devices, long dev,
                                    const char* name);

    long getFrequency(long dev, long& frequency);
    long setFrequency(long dev, long frequency);
    long getPuCtRange(long dev, PUCTPropert property, long& supported, long& min, long& max,
                      long& step, long& defaultValue, long& autoValue);
    long getPuCtValue(long dev, PUCTPropert property, long& value, long& autoFlag);
    long setPuCtValue(long dev, PUCTPropert property, long value, long autoFlag);
    long isSupportStillPin(long dev, long& supported);

    // supported is set to 0 first, also when the call fails.
    long isXuSupport(long dev, XUPROPERTY property, long& supported);
    long setFlip(long dev, long on);
    long setMirror(long dev, long on);
    long getFlip(long dev, long& on);
    long getMirror(long dev, long& on);
    long setFaceTracking(long dev, long on);
    long getFaceTracking(long dev, long& on);
    long setSoundTracking(long dev, long on);
    long getSoundTracking(long dev, long& on);
    long setLed(long dev, long led, long on);
    long setRotation(long dev, long rotation);
    long getSn(long dev, char* sn);              // sn holds kSnBufferSize bytes
    long getFWVersion(long dev, char* version);  // version holds kVersionBufferSize bytes
    long forceIFrame(long dev);
    long setBps(long dev, long bps);
    long setGop(long dev, long gop);
    long setFps(long dev, long fps);
    long setSvct(long dev, long value);
    long isSupportDfu(long dev, long& supported);
    long setDfuMode(long dev);

    static constexpr unsigned kSnBufferSize = 64;
    static constexpr unsigned kVersionBufferSize = 22;

private:
    CameraDevice* device(long dev, const char* name) const {
        return checkDevId(m_devices, dev, name);
    }
    template <class Supported, class Call>
    long xuControl(long dev, const char* name, Supported supported, Call call);
    template <class Supported, class Read>
    long xuFlag(long dev, const char* name, long& on, Supported supported, Read read);

    const std::vector<CameraDevice*>& m_devices;
};
