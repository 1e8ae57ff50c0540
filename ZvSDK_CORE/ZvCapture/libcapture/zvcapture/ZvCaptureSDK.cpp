// The cam* interface: module guard, argument checks, then the manager.
#include "ZvCaptureSDK.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "CamManager.h"
#include "Helper/zv_heap.h"
#include "Helper/zv_log.h"
#include "Helper/zv_strcopy.h"
#include "ImageParam.h"

// The one manager behind all cam* calls; null means not initialised. camInitCameraLib creates it
// and camUnInitCameraLib deletes it, so callers must not let those two overlap with other cam*
// calls.
CamManager* g_CamManager = nullptr;

namespace {

// Runs f on the manager; 12 before initialisation. No exception leaves.
template <class F>
long guarded(F&& f) {
    // Read once into a local, so that the test and the call below use the same pointer.
    CamManager* m = g_CamManager;
    if (!m) {
        ZV_LOG_ERROR("moudle did not init! ");
        return ERR_NOINIT;
    }
    try {
        // The result of f is passed on unchanged, so error codes of the manager reach the caller
        // as they are.
        return f(*m);
    } catch (const std::exception& e) {
        ZV_LOG_ERROR("unexpected failure: %s ", e.what());
    } catch (...) {
        ZV_LOG_ERROR("unexpected failure ");
    }
    // Reached only after one of the handlers above has logged an exception.
    return ERR_UNKNOW;
}

// An array and not a pointer, so that sizeof yields the length including the terminating null,
// which the path check in camSetImageWaterMark counts on.
constexpr char kFontTail[] = "/ZvCapture/simhei.ttf";
constexpr std::size_t kFontPathSize = 1024;

}  // namespace

// Makes a whole function body out of one expression, in which m is the manager and the function's
// parameters are captured by reference. The expression is not evaluated before initialisation, so
// ERR_NOINIT wins over any argument error found inside it. A comma in expr must stand within round
// parentheses, as braces and square brackets do not keep the preprocessor from splitting the
// argument. maybe_unused covers expressions that ignore m, such as a plain ERR_NONE.
#define ZV_API(expr) return guarded([&]([[maybe_unused]] CamManager& m) -> long { return expr; })

// ---- life cycle ----

long camInitCameraLib() {
    // A second initialisation is refused and leaves the running manager untouched.
    if (g_CamManager) {
        ZV_LOG_ERROR("moudle has init! ");
        return ERR_INIT;
    }
    // Preview frames of up to 25 MB stream through the process.
    zv::keepFrameBuffersInHeap();
    try {
        CamManager* m = new CamManager();
        // Published before init() runs, so a cam* call made from within init() already finds the
        // manager, and the handler below can delete it if init() throws.
        g_CamManager = m;
        long r = m->init();
        if (r != ERR_NONE) {
            // Cleared before the delete, so that a call made from the destructor gets ERR_NOINIT
            // and not a half-destroyed manager.
            g_CamManager = nullptr;
            delete m;
        }
        return r;
    } catch (...) {
        ZV_LOG_ERROR("camInitCameraLib failed ");
        // If the constructor threw, the global is still null and the delete does nothing; if
        // init() threw, this frees the manager.
        delete g_CamManager;
        g_CamManager = nullptr;
        return ERR_INIT;
    }
}

long camUnInitCameraLib() {
    CamManager* m = g_CamManager;
    if (!m) {
        ZV_LOG_ERROR("moudle did not init! ");
        return ERR_NOINIT;
    }
    ZV_LOG_INFO("g_CamManager->uninit() start! ");
    try {
        // The global stays set during uninit(), so cam* calls made meanwhile, for example from
        // callbacks, still reach the manager. An exception is only logged, because the manager has
        // to be deleted in any case.
        m->uninit();
    } catch (...) {
        ZV_LOG_ERROR("g_CamManager->uninit() failed ");
    }
    ZV_LOG_INFO("g_CamManager->uninit() end! ");
    g_CamManager = nullptr;
    try {
        delete m;
    } catch (...) {
    }
    // Success is reported even when uninit() or the destructor threw; the global is null by then,
    // so camInitCameraLib can be called again.
    return ERR_NONE;
}

long camStopCameraLib() { ZV_API(ERR_NONE); }

// ---- enumeration and device information ----

long camGetDevCount(long& count) { ZV_API(m.getDevCount(count)); }
// As in the other getters, the output reference stays unwritten when the library is not
// initialised, so callers must test the return code before using the value.
long camGetCamMode(long devIndex, int& mode) { ZV_API(m.getCamMode(devIndex, mode)); }
long camGetFuncType(long devIndex, int& funcType) { ZV_API(m.getFuncType(devIndex, funcType)); }

long camGetDevDimension(long devIndex, char* strDimension) {
    // Null is refused here, before the manager gets a buffer to write to. The check sits inside
    // the macro, so an uninitialised library still answers ERR_NOINIT first.
    ZV_API(strDimension ? m.getDevDimension(devIndex, strDimension) : long{ERR_PARAM});
}

long camGetDevName(long devIndex, char* devName) {
    ZV_API([&]() -> long {
        if (!devName) return ERR_PARAM;
        std::string name = m.getDevName(devIndex);
        // The caller's buffer must hold ZVSDK_DEVNAME_SIZE bytes. The name is cut to one less,
        // which leaves room for the terminating null.
        if (name.size() > ZVSDK_DEVNAME_SIZE - 1) name.resize(ZVSDK_DEVNAME_SIZE - 1);
        zvutil::copyString(devName, ZVSDK_DEVNAME_SIZE, name);
        // An empty name counts as a failure, but only after the copy step has run.
        return name.empty() ? ERR_NULLPOINT : ERR_NONE;
    }());
}

long camGetDevVid(long devIndex, char* strvid) { ZV_API(m.getDevVid(devIndex, strvid)); }
long camGetDevPid(long devIndex, char* strpid) { ZV_API(m.getDevPid(devIndex, strpid)); }

long camGetDevSN(long devIndex, char* szDevSN) {
    // Before initialisation this one answers 0 and leaves the buffer alone.
    if (!g_CamManager) return ERR_NONE;
    // The guard tests the manager again, so the early return above only changes the answer before
    // initialisation, from ERR_NOINIT to ERR_NONE.
    ZV_API(m.getDevSN(devIndex, szDevSN));
}

long camLightSupport(long devIndex, long& ISupportLight) { ZV_API(m.camLightSupport(devIndex, ISupportLight)); }
long camIsAutoAICapture(long devIndex, long& IsSupportAutoAICapture) {
    ZV_API(m.getAutoAICaptureSupport(devIndex, IsSupportAutoAICapture));
}
long camCaptureIsBook(long devIndex, long& IsBook) { ZV_API(m.captureIsBook(devIndex, IsBook)); }

// ---- formats ----

long camGetMediaTypeCount(long devIndex, long& count) { ZV_API(m.getMediaTypeCount(devIndex, count)); }
long camGetMediaType(long devIndex, long index, long& type) { ZV_API(m.getMediaType(devIndex, index, type)); }
long camGetMediaTypeName(long devIndex, long index, char* mediaName) {
    ZV_API(mediaName ? m.getMediaTypeName(devIndex, index, mediaName) : long{ERR_PARAM});
}
long camGetResolutionCount(long devIndex, long subtype, long& count) {
    ZV_API(m.getResolutionCount(devIndex, subtype, count));
}
long camGetResolution(long devIndex, long subtype, long index, long& width, long& height) {
    ZV_API(m.getResolution(devIndex, subtype, index, width, height));
}
long camGetFPSCount(long devIndex, long subtype, long width, long height, long& count) {
    ZV_API(m.getFPSCount(devIndex, subtype, width, height, count));
}
long camGetFPS(long devIndex, long subtype, long width, long height, long index, long& fps) {
    ZV_API(m.getFPS(devIndex, subtype, width, height, index, fps));
}
long camGetCurPreviewResolution(long devIndex, long& subtype, long& width, long& height, long& fps) {
    ZV_API(m.getCurPreviewResolution(devIndex, subtype, width, height, fps));
}

// ---- preview ----

long camRegCallBackPreviewImage(long devIndex, callBackPreviewImage fun) {
    ZV_API(m.regCallbackPreviewImage(devIndex, fun));
}
long camSetRenderWindowInfo(long devIndex, void* handler, long width, long height) {
    ZV_API(m.setRenderWindowInfo(devIndex, handler, width, height));
}
long camOpenDev(long devIndex, long subtype, long width, long height, long fps) {
    ZV_API(m.openDev(devIndex, subtype, width, height, fps));
}
long camCloseDev(long devIndex) { ZV_API(m.closeDev(devIndex)); }
long camPause(long devIndex, long lstyle) { ZV_API(m.pause(devIndex, lstyle)); }
long camZooIn(long devIndex) { ZV_API(m.zoomIn(devIndex)); }
long camZoomOut(long devIndex) { ZV_API(m.zoomOut(devIndex)); }
long camOriginalPreview(long devIndex) { ZV_API(m.originalPreview(devIndex)); }

// ---- recording ----

long camStartUVCRecord(int devIndex, int audioIndex, int isRecordSubDev, char* path) {
    ZV_API(m.startUVCRecord(devIndex, audioIndex, isRecordSubDev, path));
}
long camPushRecordFrame(int devIndex, unsigned char* data, int width, int height, int size, int dataType) {
    ZV_API(m.pushRecordFrame(devIndex, data, width, height, size, dataType));
}
long camStopUVCRecord(int devIndex) { ZV_API(m.stopUVCRecord(devIndex)); }

// ---- image parameters ----

long camSetImageAutoCrop(long devIndex, long CropType) { ZV_API(m.setImageAutoCrop(devIndex, CropType)); }

long camSetImageManualCrop(long devIndex, int* posArray, int arrayLength) {
    // The two size elements and one to ZVSDK_MAX_MANUALCROP rectangles.
    bool fits = posArray && arrayLength >= 2 + 4 && arrayLength <= 2 + 4 * ZVSDK_MAX_MANUALCROP;
    // One rectangle needs 2 + 4 = 6 elements and three need 2 + 12 = 14. A null array, fewer than
    // 6 elements or more than the maximum gives ERR_PARAM, and the manager never sees the array.
    ZV_API(fits ? m.setImageManualCrop(devIndex, posArray, arrayLength) : long{ERR_PARAM});
}

long camSetImageRotateMode(long devIndex, long rotateMode) { ZV_API(m.setImageRotateMode(devIndex, rotateMode)); }
long camSetImageJPGQuanlity(long devIndex, long quanlity) { ZV_API(m.setImageJPGQuanlity(devIndex, quanlity)); }
long camGetImageJPGQuanlity(long devIndex, long& quanlity) { ZV_API(m.getImageJPGQuanlity(devIndex, quanlity)); }
long camSetImageAdjust(long devIndex, long type) { ZV_API(m.setImageAdjust(devIndex, type)); }
long camSetImageOffsetCorrection(long devIndex, long type) { ZV_API(m.setImageOffsetCorrection(devIndex, type)); }
long camSetImageFillBorder(long devIndex, long type) { ZV_API(m.setImageFillBorder(devIndex, type)); }
long camSetImageDenoise(long devIndex, bool IsAvailabel) { ZV_API(m.setImageDenoise(devIndex, IsAvailabel)); }
long camSetImageColorStyle(long devIndex, long type) { ZV_API(m.setImageColorStyle(devIndex, type)); }
long camSetImageDPI(long devIndex, long xDPI, long yDPI) { ZV_API(m.setImageDPI(devIndex, xDPI, yDPI)); }
long camGetImageDPI(long devIndex, long& xDPI, long& yDPI) { ZV_API(m.getImageDPI(devIndex, xDPI, yDPI)); }

long camSetImageWaterMark(long devIndex, char* msg, long type, long fontSize, char* /*font*/, bool fItalic,
                          bool fUnderline, bool fWeight, float angle, float transparent, long colorR, long colorG,
                          long colorB, bool isAvailabel) {
    ZV_API([&]() -> long {
        // The font is always the one below the working directory.
        char fontPath[kFontPathSize] = {};
        // The tail has 21 characters and sizeof adds its null, making 22, so a directory of up to
        // 1002 characters passes: 1002 + 22 = 1024. getcwd itself fails when the directory alone
        // does not fit the buffer.
        if (!getcwd(fontPath, sizeof fontPath) || std::strlen(fontPath) + sizeof kFontTail > sizeof fontPath) {
            ZV_LOG_ERROR("camSetImageWaterMark working directory unknown or too long ");
            return ERR_INVALIDPATH;
        }
        // Prints the directory before the tail is added. A null msg is replaced for the printout
        // only, since %s must not get a null pointer; the manager receives msg unchanged.
        std::printf("camSetImageWaterMark %s,msg=%s\n", fontPath, msg ? msg : "(null)");
        // Must stay behind the length check above, because strcat does not test the room left in
        // the buffer.
        std::strcat(fontPath, kFontTail);
        std::printf("camSetImageWaterMark getDirPos %s\n", fontPath);
        // fontPath lives on this stack frame and is gone after the return, so the pointer is valid
        // only for the length of this call.
        return m.setImageWaterMark(devIndex, msg, type, fontSize, fontPath, fItalic, fUnderline, fWeight, angle,
                                   transparent, colorR, colorG, colorB, isAvailabel);
    }());
}

long camSetImageFileSign(long devIndex, bool IsAvailabel) { ZV_API(m.setImageFileSign(devIndex, IsAvailabel)); }
long camSetImagePunchHold(long devIndex, long type) { ZV_API(m.setPunchHold(devIndex, type)); }
long camSetRemoveFinger(long devIndex, long param) { ZV_API(m.setRemoveFinger(devIndex, param)); }

// ---- capture ----

// The reason of a failed save reaches the caller's thread as errno, set
// last, after every lock and buffer of the request is gone.
long camCaptureImageFile(long devIndex, char* filePath) {
    // Starts at 0, so errno becomes 0 if the library is not initialised or no save error was
    // stored, and a value left by an earlier call does not linger.
    int saveError = 0;
    // Calls guarded directly because ZV_API would return at once, and errno has to be set after
    // the guard has finished.
    const long rc = guarded([&](CamManager& m) -> long { return m.captureImageFile(devIndex, filePath, &saveError); });
    errno = saveError;
    return rc;
}
long camCaptureBookEx(long devIndex, char* filepath1, char* filepath2, const int& pageMask) {
    int saveError = 0;
    const long rc = guarded(
        [&](CamManager& m) -> long { return m.captureBookEx(devIndex, filepath1, filepath2, pageMask, &saveError); });
    // Both page files share one saveError, so errno alone does not tell which of the two paths
    // failed.
    errno = saveError;
    return rc;
}
long camStartAutoCapture(long devIndex, long type, long param, callBackAutoCapture fun, bool detection) {
    ZV_API(m.startAutoCapture(devIndex, type, param, fun, detection));
}
long camPauseAutoCapture(long devIndex, long pause) { ZV_API(m.pauseAutoCapture(devIndex, pause)); }
long camStopAutoCapture(long devIndex) { ZV_API(m.stopAutoCapture(devIndex)); }

// ---- lamp, finger tracking, hot plug, files ----

long camSetLightCtrl(long devIndex, long lightIndex, long lightModel) {
    ZV_API(m.camSetLightCtrl(devIndex, lightIndex, lightModel));
}
long camIsFingleTrans(long devIndex) { ZV_API(m.isFingleTrans(devIndex)); }
long camStartFingleTranslate(long devIndex, callbackFingleTranslate fun) {
    ZV_API(m.startFingleTranslate(devIndex, fun));
}
long camStopFingleTranslate(long devIndex) { ZV_API(m.stopFingleTranslate(devIndex)); }
long camRegCallBackDeviceChange(long devIndex, callBackDevChange fun) {
    ZV_API(m.setCallBackDeviceChange(devIndex, fun));
}

long camCombineImage(char* imageFilePath1, char* imageFilePath2, char* imageFilePath, long type, long offsetX,
                     long offsetY, long Image2width, long Image2height) {
    // All three paths are required. The test is made before the guard but used inside it, so
    // ERR_NOINIT still comes before ERR_PARAM.
    bool paths = imageFilePath1 && imageFilePath2 && imageFilePath;
    ZV_API(paths ? m.combineImage(imageFilePath1, imageFilePath2, imageFilePath, type, offsetX, offsetY, Image2width,
                                  Image2height)
                 : long{ERR_PARAM});
}

long camImageConvertGif(const char* /*srcImgFilePath*/, const char* /*destGifImageFilePath*/) { return ERR_NONE; }
long camRotateImage(char* /*imageFilePath*/, long /*rotateMode*/) { return ERR_NONE; }
