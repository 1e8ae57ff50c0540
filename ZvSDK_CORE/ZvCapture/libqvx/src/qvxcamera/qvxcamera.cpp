// The exported qvxcamera_* functions and the module object behind them.
#include "qvxcamera.h"

#include <climits>
#include <exception>
#include <mutex>

#include "Helper/zv_log.h"
#include "cameraiolinux.h"
#include "dfu/dfu_update.h"
#include "qvxcamera_module.h"

// The caller owns the result: Qvxcamera::init stores it in cameraIO and Qvxcamera::uninit deletes
// it. Each call allocates a fresh CameraIOLinux, so two calls give two independent layers.
CameraIO* CameraIOFactory::getCameraIO() { return new CameraIOLinux; }

// Covers deletion without an earlier uninit, as when qvxcamera_init drops a module whose init
// returned 0. After an explicit uninit this second run finds cameraIO null and does nothing.
Qvxcamera::~Qvxcamera() { uninit(); }

// While a layer is held this returns 1 without running its init again. If the layer's init returns
// 0, cameraIO stays set until uninit or the destructor releases it; qvxcamera_init deletes the
// module in that case, so it is not published in pCamera.
long Qvxcamera::init() {
    if (cameraIO) return 1;
    cameraIO = CameraIOFactory::getCameraIO();
    return cameraIO->init();
}

// Returns 1 whether or not there was a layer to release, so repeated calls are harmless. Clearing
// the pointer after the delete makes the forwarding methods answer 0 and lets a later init build a
// new layer.
long Qvxcamera::uninit() {
    if (!cameraIO) return 1;
    cameraIO->uninit();
    delete cameraIO;
    cameraIO = nullptr;
    return 1;
}

long Qvxcamera::setPreviewParams(long dev, long stream, long open, MediaType type, long width,
                                 long height, long fps) {
    // Logged before the null check, so a request made without a camera layer still leaves a trace.
    // The order differs from the parameters: open is the third argument but is printed last. The
    // cast gives %d the int it needs from a variadic argument.
    ZV_LOG_INFO("qvxcamera_set_preview_params  dev_id:%ld stream_id:%ld meida_type:%d width:%ld "
                "height:%ld fps:%ld open:%ld",
                dev, stream, static_cast<int>(type), width, height, fps, open);
    return cameraIO ? cameraIO->setPreviewParams(dev, stream, open, type, width, height, fps) : 0;
}

// Set only after the module's init returned non-zero, so a non-null value means an initialised
// module. qvxcamera_init and qvxcamera_uninit change it with g_moduleMutex held.
Qvxcamera* pCamera = nullptr;

namespace {

// Guards pCamera against the firmware-update thread; the exported functions
// run on the caller's thread, which must not race init and uninit with them.
std::mutex g_moduleMutex;

// What the update flow asks of the module. Lives for the whole process, so
// an update thread may outlast the module object.
class ModuleDfuControl : public DfuCameraControl {
public:
    // The answer can be out of date once the lock is released, so the other two methods test
    // pCamera again for themselves.
    bool moduleReady() override {
        std::lock_guard<std::mutex> lock(g_moduleMutex);
        return pCamera != nullptr;
    }
    bool getCameraVidPid(long devId, long& vid, long& pid) override {
        // Held through the camera call, not just the pointer test. qvxcamera_uninit must take the
        // same lock to detach the module before deleting it, so the module cannot vanish while
        // this call is running in it.
        std::lock_guard<std::mutex> lock(g_moduleMutex);
        // Turns the module's long result into a bool. With no module the answer is false and vid
        // and pid are left as the caller had them.
        return pCamera && pCamera->getCameraVidPid(devId, vid, pid) != 0;
    }
    long setDfuMode(long devId) override {
        std::lock_guard<std::mutex> lock(g_moduleMutex);
        return pCamera ? pCamera->setDfuMode(devId) : 0;
    }
};

// Has no data of its own, so one object serves every update; qvxcamera_start_dfu_update passes its
// address on.
ModuleDfuControl g_dfuControl;

// Exceptions never leave an exported function.
template <class F>
long guarded(const char* name, F f) {
    // Runs f and passes its result through. An exception is logged under name and becomes 0, the
    // same value a failed call returns, so callers cannot tell the two apart except by the log.
    try {
        return f();
    } catch (const std::exception& e) {
        ZV_LOG_ERROR("%s  %s\n", name, e.what());
    } catch (...) {
        ZV_LOG_ERROR("%s  unexpected error\n", name);
    }
    return 0;
}

// The module takes callback ids as int: an id outside that range names no
// device (rather than another one after truncation).
int narrowId(long id) { return id < INT_MIN || id > INT_MAX ? -1 : static_cast<int>(id); }

// Returns true when the module is missing, after logging it. QVX_CALL then returns 0 before it
// would dereference pCamera.
bool notInitialised(const char* name) {
    if (pCamera) return false;
    ZV_LOG_ERROR("%s  moudle did not init!\n", name);
    return true;
}

}  // namespace

// Every checking export: log under `name` and fail when the module is missing.
#define QVX_CALL(name, call)                    \
    return guarded(name, [&]() -> long {        \
        if (notInitialised(name)) return 0;     \
        return pCamera->call;                   \
    })

// A second call does not keep the existing module: it detaches, shuts down and deletes the old
// one, then builds a new one. If the new init returns 0 the process is left without a module, even
// if it had a working one before.
long qvxcamera_init() {
    return guarded("qvxcamera_init", [] {
        if (pCamera) {
            ZV_LOG_INFO("qvxcamera_init obj has created ");
            Qvxcamera* old;
            {
                // Only the pointer swap is done under the lock. An update thread either finishes
                // its call first or sees null afterwards, and the teardown below does not hold it
                // up.
                std::lock_guard<std::mutex> lock(g_moduleMutex);
                old = pCamera;
                pCamera = nullptr;
            }
            old->uninit();
            delete old;
        } else {
            ZV_LOG_INFO("qvxcamera_init create obj ");
        }
        auto* module = new Qvxcamera;
        // Runs on a local pointer, before the module is published, so the update thread cannot
        // reach a module that is still being set up.
        long r = module->init();
        if (r == 0) {
            // The destructor runs uninit, which releases the camera layer that init created before
            // it failed.
            delete module;
            return r;
        }
        // Taken after the camera setup has finished, so the lock covers just the assignment.
        std::lock_guard<std::mutex> lock(g_moduleMutex);
        pCamera = module;
        return r;
    });
}

// Returns 1 after shutting the module down and 0 if there was none, so a second call in a row
// reports failure, unlike Qvxcamera::uninit.
long qvxcamera_uninit() {
    return guarded("qvxcamera_uninit", [] {
        if (!pCamera) {
            ZV_LOG_ERROR("qvxcamera_unint moudle did not init! \n");
            // Must be 0L rather than 0: the lambda declares no return type, so this return and the
            // 1L at the end have to deduce the same type.
            return 0L;
        }
        Qvxcamera* module;
        {
            // Detaches the module first, so a ModuleDfuControl call in progress ends before the
            // deletion and later ones find null.
            std::lock_guard<std::mutex> lock(g_moduleMutex);
            module = pCamera;
            pCamera = nullptr;
        }
        ZV_LOG_INFO("pCamera->uninit() start ");
        module->uninit();
        ZV_LOG_INFO("pCamera->uninit() end ");
        delete module;
        return 1L;
    });
}

// Needs no module, so it works before qvxcamera_init. The caller must provide at least 6 bytes.
long qvxcamera_get_version(char* version) {
    if (!version) {
        ZV_LOG_ERROR("qvxcamera_get_version version is null! \n");
        return 0;
    }
    static const char kVersion[] = "1.0.0";
    // sizeof counts the terminating null, so "1.0.0" copies 5 characters and the null.
    for (size_t i = 0; i < sizeof kVersion; ++i) version[i] = kVersion[i];
    return 1;
}

// Needs an initialised module: without one the callback is not kept for later, and the call logs
// and returns 0.
long qvxcamera_set_device_changed_callback(DeviceChangedCallback callback) {
    QVX_CALL("qvxcamera_set_device_changed_callback", setDeviceChangedCallback(callback));
}
long qvxcamera_set_preview_callback(long dev, PreviewCallback callback) {
    // Uses stream 0. With a 64-bit long, a dev of 4294967297 (2^32 + 1) would truncate to device
    // 1; narrowId passes -1 instead.
    QVX_CALL("qvxcamera_set_preview_callback", setPreviewCallback(narrowId(dev), 0, callback));
}
// Both ids are narrowed on their own, so an out-of-range stream becomes -1 even when dev is valid.
long qvxcamera_set_stream_preview_callback(long dev, long stream, PreviewCallback callback) {
    QVX_CALL("qvxcamera_set_stream_preview_callback",
             setPreviewCallback(narrowId(dev), narrowId(stream), callback));
}

// Unlike the exports built on QVX_CALL, a missing module is reported as success with a count of 0,
// though it is still logged. If an exception is caught the result is 0 and count keeps its old
// value.
long qvxcamera_get_camera_count(long& count) {
    return guarded("qvxcamera_get_camera_count", [&] {
        if (!pCamera) {
            ZV_LOG_ERROR("qvxcamera_get_camera_count moudle did not init! \n");
            count = 0;
            return 1L;
        }
        count = pCamera->getCameraCount();
        return 1L;
    });
}

// No buffer size is passed along, so the caller must supply room for whatever the camera layer
// writes. The path, serial number and firmware version getters work the same way.
long qvxcamera_get_camera_name(long dev, char* name) {
    QVX_CALL("qvxcamera_get_camera_name", getCameraName(dev, name));
}
long qvxcamera_get_camera_vid_pid(long dev, long& vid, long& pid) {
    QVX_CALL("qvxcamera_get_camera_vid_pid", getCameraVidPid(dev, vid, pid));
}
long qvxcamera_get_camera_path(long dev, char* path) {
    QVX_CALL("qvxcamera_get_camera_path", getCameraPath(dev, path));
}
long qvxcamera_open(long dev) { QVX_CALL("qvxcamera_open", openCamera(dev)); }
long qvxcamera_close(long dev) { QVX_CALL("qvxcamera_close", closeCamera(dev)); }

long qvxcamera_get_stream_count(long dev, long& count) {
    QVX_CALL("qvxcamera_get_stream_count", getStreamCount(dev, count));
}
// Goes to a module method of its own that takes no stream, whereas the resolution and fps calls
// without a stream argument pass stream 0 to the shared method.
long qvxcamera_get_media_type_count(long dev, long& count) {
    QVX_CALL("qvxcamera_get_media_type_count", getMediaTypeCount(dev, count));
}
long qvxcamera_get_stream_media_type_count(long dev, long stream, long& count) {
    QVX_CALL("qvxcamera_get_stream_media_type_count", getStreamMediaTypeCount(dev, stream, count));
}
long qvxcamera_get_media_type_value(long dev, long index, MediaType& type) {
    QVX_CALL("qvxcamera_get_media_type_value", getMediaTypeValue(dev, index, type));
}
long qvxcamera_get_stream_media_type_value(long dev, long stream, long index, MediaType& type) {
    QVX_CALL("qvxcamera_get_stream_media_type_value",
             getStreamMediaTypeValue(dev, stream, index, type));
}
// Same as qvxcamera_get_stream_resolution_count with stream 0.
long qvxcamera_get_resolution_count(long dev, MediaType type, long& count) {
    QVX_CALL("qvxcamera_get_resolution_count", getResolutionCount(dev, 0, type, count));
}
long qvxcamera_get_stream_resolution_count(long dev, long stream, MediaType type, long& count) {
    QVX_CALL("qvxcamera_get_stream_resolution_count", getResolutionCount(dev, stream, type, count));
}
long qvxcamera_get_resolution_value(long dev, MediaType type, long index, long& width,
                                    long& height) {
    QVX_CALL("qvxcamera_get_resolution_value", getResolutionValue(dev, 0, type, index, width, height));
}
long qvxcamera_get_stream_resolution_value(long dev, long stream, MediaType type, long index,
                                           long& width, long& height) {
    QVX_CALL("qvxcamera_get_stream_resolution_value",
             getResolutionValue(dev, stream, type, index, width, height));
}
// Same as qvxcamera_get_stream_fps_count with stream 0; the fps value pair below follows this
// pattern too.
long qvxcamera_get_fps_count(long dev, MediaType type, long width, long height, long& count) {
    QVX_CALL("qvxcamera_get_fps_count", getFpsCount(dev, 0, type, width, height, count));
}
long qvxcamera_get_stream_fps_count(long dev, long stream, MediaType type, long width,
                                    long height, long& count) {
    QVX_CALL("qvxcamera_get_stream_fps_count", getFpsCount(dev, stream, type, width, height, count));
}
long qvxcamera_get_fps_value(long dev, MediaType type, long width, long height, long index,
                             long& fps) {
    QVX_CALL("qvxcamera_get_fps_value", getFpsValue(dev, 0, type, width, height, index, fps));
}
long qvxcamera_get_stream_fps_value(long dev, long stream, MediaType type, long width,
                                    long height, long index, long& fps) {
    QVX_CALL("qvxcamera_get_stream_fps_value",
             getFpsValue(dev, stream, type, width, height, index, fps));
}

long qvxcamera_set_preview_params(long dev, long stream, long open, MediaType type, long width,
                                  long height, long fps) {
    QVX_CALL("qvxcamera_set_preview_params",
             setPreviewParams(dev, stream, open, type, width, height, fps));
}
// When the module is missing the result is 0 and none of the output arguments is written, so check
// the result before reading them.
long qvxcamera_get_preview_params(long dev, long stream, long& open, MediaType& type,
                                  long& width, long& height, long& fps) {
    QVX_CALL("qvxcamera_get_preview_params",
             getPreviewParams(dev, stream, open, type, width, height, fps));
}
long qvxcamera_start_preview(long dev) { QVX_CALL("qvxcamera_start_preview", startPreview(dev)); }
long qvxcamera_stop_preview(long dev) { QVX_CALL("qvxcamera_stop_preview", stopPreview(dev)); }
long qvxcamera_get_fps_bps(long dev, long stream, double& fps, double& bps) {
    QVX_CALL("qvxcamera_get_fps_bps", getStreamFpsBps(dev, stream, fps, bps));
}

long qvxcamera_set_frequency(long dev, long frequency) {
    QVX_CALL("qvxcamera_set_frequency", setFrequency(dev, frequency));
}
long qvxcamera_get_frequency(long dev, long& frequency) {
    QVX_CALL("qvxcamera_get_frequency", getFrequency(dev, frequency));
}
long qvxcamera_pu_ct_get_range(long dev, PUCTPropert property, long& supported, long& min,
                               long& max, long& step, long& defaultValue, long& autoValue) {
    QVX_CALL("qvxcamera_pu_ct_get_range",
             getPuCtRange(dev, property, supported, min, max, step, defaultValue, autoValue));
}
long qvxcamera_pu_ct_get(long dev, PUCTPropert property, long& value, long& autoFlag) {
    QVX_CALL("qvxcamera_pu_ct_get", getPuCtValue(dev, property, value, autoFlag));
}
long qvxcamera_pu_ct_set(long dev, PUCTPropert property, long value, long autoFlag) {
    QVX_CALL("qvxcamera_pu_ct_set", setPuCtValue(dev, property, value, autoFlag));
}

long qvxcamera_xu_support(long dev, XUPROPERTY property, long& supported) {
    QVX_CALL("qvxcamera_xu_support", isXuSupport(dev, property, supported));
}
long qvxcamera_set_flip(long dev, long on) { QVX_CALL("qvxcamera_set_flip_mirror", setFlip(dev, on)); }
long qvxcamera_set_mirror(long dev, long on) {
    QVX_CALL("qvxcamera_set_flip_mirror", setMirror(dev, on));
}
long qvxcamera_get_flip(long dev, long& on) { QVX_CALL("qvxcamera_get_flip_mirror", getFlip(dev, on)); }
long qvxcamera_get_mirror(long dev, long& on) {
    QVX_CALL("qvxcamera_get_flip_mirror", getMirror(dev, on));
}
long qvxcamera_set_face_tracking(long dev, long on) {
    QVX_CALL("qvxcamera_set_face_tracking", setFaceTracking(dev, on));
}
long qvxcamera_get_face_tracking(long dev, long& on) {
    QVX_CALL("qvxcamera_get_face_tracking", getFaceTracking(dev, on));
}
long qvxcamera_set_sound_tracking(long dev, long on) {
    QVX_CALL("qvxcamera_set_sound_tracking", setSoundTracking(dev, on));
}
long qvxcamera_get_sound_tracking(long dev, long& on) {
    QVX_CALL("qvxcamera_get_sound_tracking", getSoundTracking(dev, on));
}
long qvxcamera_set_led(long dev, long led, long on) { QVX_CALL("qvxcamera_set_led", setLed(dev, led, on)); }
long qvxcamera_set_rotation(long dev, long rotation) {
    QVX_CALL("qvxcamera_set_rotation", setRotation(dev, rotation));
}
long qvxcamera_get_sn(long dev, char* sn) { QVX_CALL("qvxcamera_get_sn", getSn(dev, sn)); }
long qvxcamera_get_fw_version(long dev, char* version) {
    QVX_CALL("qvxcamera_get_fw_version", getFWVersion(dev, version));
}
long qvxcamera_force_i_frame(long dev) { QVX_CALL("qvxcamera_force_i_frame", forceIFrame(dev)); }
long qvxcamera_set_bps(long dev, long bps) { QVX_CALL("qvxcamera_set_bps", setBps(dev, bps)); }
long qvxcamera_set_gop(long dev, long gop) { QVX_CALL("qvxcamera_set_gop", setGop(dev, gop)); }
long qvxcamera_set_fps(long dev, long fps) { QVX_CALL("qvxcamera_set_fps", setFps(dev, fps)); }
long qvxcamera_set_svct(long dev, long value) { QVX_CALL("qvxcamera_set_svct", setSvct(dev, value)); }
long qvxcamera_support_still_capture(long dev, long& supported) {
    QVX_CALL("qvxcamera_support_still_pin", isSupportStillPin(dev, supported));
}

long qvxcamera_is_support_dfu(long dev, long& supported) {
    QVX_CALL("qvxcamera_is_support_dfu", isSupportDfu(dev, supported));
}
// Reaches the same module method as ModuleDfuControl::setDfuMode, but on the caller's thread and
// without g_moduleMutex.
long qvxcamera_set_dfu_mode(long dev) { QVX_CALL("qvxcamera_set_dfu_mode", setDfuMode(dev)); }

// This and the DFU exports that follow call the qvxdfu_ functions directly. They do not test
// pCamera, so they can be called without an initialised module; guarded still turns exceptions
// into 0.
long qvxcamera_dfu_device_num(long& count) {
    return guarded("qvxcamera_dfu_device_num", [&] { return qvxdfu_device_num(count); });
}
long qvxcamera_get_dfu_device_info(long index, long& vid, long& pid, long& alt, char* name) {
    return guarded("qvxcamera_get_dfu_device_info",
                   [&] { return qvxdfu_get_device_info(index, vid, pid, alt, name); });
}
long qvxcamera_dfu_down_load_image(int index, const char* file, DfuDownloadCallback cb) {
    return guarded("qvxcamera_dfu_down_load_image",
                   [&] { return qvxdfu_down_load_image(index, file, cb); });
}
long qvxcamera_dfu_device_reset(int index) {
    return guarded("qvxcamera_dfu_device_reset", [&] { return qvxdfu_device_reset(index); });
}
// Passes g_dfuControl so that the update flow reaches the camera through locked calls and copes
// with the module being absent or replaced during the update.
long qvxcamera_start_dfu_update(long dev, const char* dir, DfuOnStateChangedCallback cb) {
    return guarded("qvxcamera_start_dfu_update",
                   [&] { return qvxdfu_start_update(dev, dir, cb, &g_dfuControl); });
}
