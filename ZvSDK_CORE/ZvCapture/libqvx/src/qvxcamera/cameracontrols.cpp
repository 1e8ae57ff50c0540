/*
 * Resolves a device id to its entry in the shared list, then hands the operation to V4l2Driver or
 * to the IXuCtrl held by that device. Vendor functions pass through xuControl, which checks the
 * device, the controller and the support answer in that order before making the call. Flag getters
 * add xuFlag on top of it. No lock is taken here, so the caller must keep the list and its devices
 * in place for the whole call.
 */
#include "cameracontrols.h"

#include "Helper/zv_log.h"
#include "IXuCtrl.h"
#include "v4l2driver.h"

// The id is a position in the list, so three devices accept 0 to 2, and both -1 and 3 are logged
// and refused. It holds only while the list is unchanged, as a removal shifts the entries behind
// it.
CameraDevice* CameraControls::checkDevId(const std::vector<CameraDevice*>& devices, long dev,
                                         const char* name) {
    if (devices.empty()) {
        ZV_LOG_ERROR("%s no devices!\n", name);
        return nullptr;
    }
    long size = static_cast<long>(devices.size());
    if (dev < 0 || dev >= size) {
        ZV_LOG_ERROR("%s invalid  deviceId:%ld  device size:%ld!\n", name, dev, size);
        return nullptr;
    }
    // A slot inside the range may still hold null. That is logged and returned as null, so callers
    // need a single null test for every failure.
    CameraDevice* d = devices[static_cast<size_t>(dev)];
    if (!d) ZV_LOG_ERROR("%s invalid  device obj !\n", name);
    return d;
}

// ---- V4L2 controls -------------------------------------------------------------

long CameraControls::getFrequency(long dev, long& frequency) {
    CameraDevice* d = device(dev, "getFrequency");
    // With a bad id the driver is not called, so frequency keeps the caller's value and the result
    // is 0. The other V4L2 controls below follow the same pattern.
    return d ? V4l2Driver::getFrequency(d, frequency) : 0;
}

long CameraControls::setFrequency(long dev, long frequency) {
    CameraDevice* d = device(dev, "setFrequency");
    return d ? V4l2Driver::setFrequency(d, frequency) : 0;
}

long CameraControls::getPuCtRange(long dev, PUCTPropert property, long& supported, long& min,
                                  long& max, long& step, long& defaultValue, long& autoValue) {
    CameraDevice* d = device(dev, "getPuCtRange");
    return d ? V4l2Driver::getPUCTRange(d, property, supported, min, max, step, defaultValue,
                                        autoValue)
             : 0;
}

long CameraControls::getPuCtValue(long dev, PUCTPropert property, long& value, long& autoFlag) {
    CameraDevice* d = device(dev, "getPuCtValue");
    return d ? V4l2Driver::getPUCTValue(d, property, value, autoFlag) : 0;
}

long CameraControls::setPuCtValue(long dev, PUCTPropert property, long value, long autoFlag) {
    CameraDevice* d = device(dev, "setPuCtValue");
    return d ? V4l2Driver::setPUCTValue(d, property, value, autoFlag) : 0;
}

long CameraControls::isSupportStillPin(long dev, long& supported) {
    CameraDevice* d = device(dev, "isSupportStillPin");
    return d ? V4l2Driver::isSupportStillPin(d, supported) : 0;
}

// ---- extension-unit controls ---------------------------------------------------

template <class Supported, class Call>
long CameraControls::xuControl(long dev, const char* name, Supported supported, Call call) {
    // Shared gate of the vendor functions. The name of the public method is passed in so that each
    // log line shows which operation was refused.
    CameraDevice* d = device(dev, name);
    if (!d) return 0;
    IXuCtrl* x = d->xuCtrl;
    if (!x) {
        ZV_LOG_ERROR("%s  no xuCtrl obj!\n", name);
        return 0;
    }
    // The camera is asked first, so an unsupported function ends here with 0 and its request is
    // never issued.
    if (!supported(*x)) {
        ZV_LOG_ERROR("%s  unsupport function!\n", name);
        return 0;
    }
    // Controllers answer with bool, while this layer promises exactly 1 or 0.
    return call(*x) ? 1 : 0;
}

// Wraps a bool getter for callers that expect a long. The value is read into a local first, so a
// failed read leaves the caller's variable as it was.
template <class Supported, class Read>
long CameraControls::xuFlag(long dev, const char* name, long& on, Supported supported, Read read) {
    return xuControl(dev, name, supported, [&](IXuCtrl& x) {
        bool flag = false;
        if (!read(x, &flag)) return false;
        on = flag ? 1 : 0;
        return true;
    });
}

namespace {
// The 0 is the same last argument that SetFlip and GetFlip receive below, so the support question
// and the call refer to the same thing. Mirror works alike.
bool flipSupported(IXuCtrl& x) { return x.IsSupportFlip(0); }
bool mirrorSupported(IXuCtrl& x) { return x.IsSupportMirror(0); }
bool framingSupported(IXuCtrl& x) { return x.IsSupportAutoFraming(); }
bool micSupported(IXuCtrl& x) { return x.IsSupportMicalgorithm(); }
}  // namespace

// The return value and the answer are separate: 1 with supported at 0 means the camera was asked
// and lacks the function, while 0 means there was no device or controller to ask.
long CameraControls::isXuSupport(long dev, XUPROPERTY property, long& supported) {
    supported = 0;
    CameraDevice* d = device(dev, "isXuSupport");
    if (!d) return 0;
    IXuCtrl* x = d->xuCtrl;
    if (!x) {
        ZV_LOG_ERROR("isXuSupport  no xuCtrl obj!\n");
        return 0;
    }
    bool answer = false;
    switch (property) {
    case XU_PROPERTY_BPS: answer = x->IsSupportSetBps(); break;
    case XU_PROPERTY_GOP: answer = x->IsSupportSetGop(); break;
    case XU_PROPERTY_FORCE_I_FRAME: answer = x->IsSupportForceIFrame(); break;
    case XU_PROPERTY_FPS: answer = x->IsSupportSetFps(); break;
    case XU_PROPERTY_MIRROR: answer = x->IsSupportMirror(0); break;
    case XU_PROPERTY_SN: answer = x->IsSupportSetSN(); break;
    case XU_PROPERTY_FW_VERSION: answer = x->IsSupportGetVersion(); break;
    case XU_PROPERTY_FW_UPDATE: answer = x->IsSupportFwUpdate(); break;
    case XU_PROPERTY_LED: answer = x->IsSupportLED(); break;
    // Face tracking is answered by the auto framing query and sound tracking by the Micalgorithm
    // query, matching the calls made by setFaceTracking and setSoundTracking.
    case XU_PROPERTY_FACE_TRACKING: answer = x->IsSupportAutoFraming(); break;
    case XU_PROPERTY_SOUND_TRACKING: answer = x->IsSupportMicalgorithm(); break;
    case XU_PROPERTY_ROTATION: answer = x->IsSupportRotation(); break;
    default: break;  // reserved values ask nothing
    }
    supported = answer ? 1 : 0;
    return 1;
}

long CameraControls::setFlip(long dev, long on) {
    // Any non-zero value switches on, so 2 acts like 1. The other on/off setters convert in the
    // same way.
    return xuControl(dev, "setFlip", flipSupported, [&](IXuCtrl& x) { return x.SetFlip(on != 0, 0); });
}

long CameraControls::setMirror(long dev, long on) {
    return xuControl(dev, "setMirror", mirrorSupported,
                     [&](IXuCtrl& x) { return x.SetMirror(on != 0, 0); });
}

long CameraControls::getFlip(long dev, long& on) {
    return xuFlag(dev, "getFlip", on, flipSupported,
                  [](IXuCtrl& x, bool* f) { return x.GetFlip(f, 0); });
}

long CameraControls::getMirror(long dev, long& on) {
    return xuFlag(dev, "getMirror", on, mirrorSupported,
                  [](IXuCtrl& x, bool* f) { return x.GetMirror(f, 0); });
}

long CameraControls::setFaceTracking(long dev, long on) {
    return xuControl(dev, "setFaceTracking", framingSupported,
                     [&](IXuCtrl& x) { return x.SetAutoFraming(on != 0); });
}

long CameraControls::getFaceTracking(long dev, long& on) {
    return xuFlag(dev, "getFaceTracking", on, framingSupported,
                  [](IXuCtrl& x, bool* f) { return x.GetAutoFraming(f); });
}

long CameraControls::setSoundTracking(long dev, long on) {
    return xuControl(dev, "setSoundTracking", micSupported,
                     [&](IXuCtrl& x) { return x.SetMicalgorithm(on != 0); });
}

long CameraControls::getSoundTracking(long dev, long& on) {
    return xuFlag(dev, "getSoundTracking", on, micSupported,
                  [](IXuCtrl& x, bool* f) { return x.GetMicalgorithm(f); });
}

long CameraControls::setLed(long dev, long led, long on) {
    return xuControl(dev, "setLed", [](IXuCtrl& x) { return x.IsSupportLED(); },
                     [&](IXuCtrl& x) { return x.SetLED_ONOFF(static_cast<int>(led), on != 0); });
}

long CameraControls::setRotation(long dev, long rotation) {
    return xuControl(dev, "setRotation", [](IXuCtrl& x) { return x.IsSupportRotation(); },
                     [&](IXuCtrl& x) { return x.SetRotation(static_cast<int>(rotation)); });
}

long CameraControls::getSn(long dev, char* sn) {
    // The id is checked before the buffer, so a call with both wrong logs the id. xuControl looks
    // the device up again afterwards.
    if (!device(dev, "getSn")) return 0;
    if (!sn) {
        ZV_LOG_ERROR("getSn  invalid arg sn!\n");
        return 0;
    }
    // Reading the serial number is gated by the query for setting it, the same one isXuSupport
    // uses for XU_PROPERTY_SN.
    return xuControl(dev, "getSn", [](IXuCtrl& x) { return x.IsSupportSetSN(); },
                     [&](IXuCtrl& x) {
                         // The controller is told it has the full 64 bytes, so a shorter caller
                         // buffer would be overrun.
                         if (!x.GetSN(reinterpret_cast<unsigned char*>(sn), kSnBufferSize))
                             return false;
                         // Whatever the controller wrote, the text ends in the buffer.
                         sn[kSnBufferSize - 1] = '\0';
                         return true;
                     });
}

long CameraControls::getFWVersion(long dev, char* version) {
    if (!device(dev, "getFWVersion")) return 0;
    if (!version) {
        ZV_LOG_ERROR("getFWVersion  invalid arg fwVersion!\n");
        return 0;
    }
    return xuControl(dev, "getFWVersion", [](IXuCtrl& x) { return x.IsSupportGetVersion(); },
                     [&](IXuCtrl& x) {
                         // The size passed is kVersionBufferSize, so the caller must provide all
                         // 22 bytes even for a short version text.
                         return x.GetVersion(reinterpret_cast<unsigned char*>(version),
                                             kVersionBufferSize);
                     });
}

long CameraControls::forceIFrame(long dev) {
    return xuControl(dev, "forceIFrame", [](IXuCtrl& x) { return x.IsSupportForceIFrame(); },
                     [](IXuCtrl& x) { return x.RequestKey(0); });
}

long CameraControls::setBps(long dev, long bps) {
    return xuControl(dev, "setBps", [](IXuCtrl& x) { return x.IsSupportSetBps(); },
                     [&](IXuCtrl& x) { return x.SetBps(static_cast<int>(bps), 0); });
}

long CameraControls::setGop(long dev, long gop) {
    return xuControl(dev, "setGop", [](IXuCtrl& x) { return x.IsSupportSetGop(); },
                     [&](IXuCtrl& x) { return x.SetGop(static_cast<int>(gop), 0); });
}

long CameraControls::setFps(long dev, long fps) {
    return xuControl(dev, "setFps", [](IXuCtrl& x) { return x.IsSupportSetFps(); },
                     [&](IXuCtrl& x) { return x.SetFps(static_cast<int>(fps), 0); });
}

// Reports failure for every input without looking at the device id.
long CameraControls::setSvct(long, long) { return 0; }

long CameraControls::isSupportDfu(long dev, long& supported) {
    supported = 0;
    CameraDevice* d = device(dev, "isSupportDfu");
    // A device without a controller gives 0 without a log line, unlike the functions that go
    // through xuControl.
    if (!d || !d->xuCtrl) return 0;
    supported = d->xuCtrl->IsSupportDfuUpdate() ? 1 : 0;
    return 1;
}

// The result 1 says only that the device and its controller exist. It is also returned when the
// camera has no DFU support and nothing was sent, so ask isSupportDfu first.
long CameraControls::setDfuMode(long dev) {
    CameraDevice* d = device(dev, "setDfuMode");
    if (!d || !d->xuCtrl) return 0;
    // The camera may drop off the bus before it answers the switch; whether
    // it switched shows when its DFU device appears.
    if (d->xuCtrl->IsSupportDfuUpdate()) d->xuCtrl->SetDfuMode();
    return 1;
}
