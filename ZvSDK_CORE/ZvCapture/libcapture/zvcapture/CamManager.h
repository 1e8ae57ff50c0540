#pragma once
// The SDK's device manager: starts and stops the camera and media libraries,
// loads the capability file, keeps the list of attached cameras (position =
// devIndex of the cam* API) and forwards per-camera calls to the camera
// objects.
#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ZvCaptureSDK.h"
#include "qvxcamera_types.h"

class CDeviceConfig;
struct DevConfig;
class CamCameraDev;

class CamManager {
public:
    CamManager();
    ~CamManager();
    CamManager(const CamManager&) = delete;
    CamManager& operator=(const CamManager&) = delete;

    // Capability file, then the camera, decoding, recording and rendering
    // libraries; what was started is undone on failure. 0, 3 or 7.
    long init();
    // Closes and releases every camera, unloads the loader, stops the
    // libraries; always 0.
    long uninit();
    long closeAllCamera();
    // Rebuilds the camera list; 0, or 19 when no camera is attached or one
    // cannot be identified.
    long updateDevices();
    // Runs updateDevices; count = list length, 0 when it failed. Always 0.
    long getDevCount(long& count);

    long getCamMode(long devIndex, int& mode);
    long getFuncType(long devIndex, int& funcType);
    // strDimension holds ZVSDK_DIMENSION_SIZE bytes.
    long getDevDimension(long devIndex, char* strDimension);
    std::string getDevName(long devIndex);
    long getDevVid(long devIndex, char* strvid);
    long getDevPid(long devIndex, char* strpid);
    long getDevSN(long devIndex, char* szDevSN);
    long camLightSupport(long devIndex, long& ISupportLight);
    long getAutoAICaptureSupport(long devIndex, long& IsSupportAutoAICapture);
    long camSetLightCtrl(long devIndex, long lightIndex, long lightModel);

    long getMediaTypeCount(long devIndex, long& count);
    long getMediaType(long devIndex, long index, long& type);
    long getMediaTypeName(long devIndex, long index, char* mediaName);
    long getResolutionCount(long devIndex, long subtype, long& count);
    long getResolution(long devIndex, long subtype, long index, long& width, long& height);
    long getFPSCount(long devIndex, long subtype, long width, long height, long& count);
    long getFPS(long devIndex, long subtype, long width, long height, long index, long& fps);

    long getCurPreviewResolution(long devIndex, long& subtype, long& width, long& height, long& fps);
    long regCallbackPreviewImage(long devIndex, callBackPreviewImage fun);
    long setRenderWindowInfo(long devIndex, void* handler, long width, long height);
    long openDev(long devIndex, long subtype, long width, long height, long fps);
    long closeDev(long devIndex);
    long pause(long devIndex, long lstyle);
    long zoomIn(long devIndex);
    long zoomOut(long devIndex);
    long originalPreview(long devIndex);

    long startUVCRecord(long devIndex, int audioIndex, int isRecordSubDev, char* path);
    long pushRecordFrame(long devIndex, unsigned char* data, int width, int height, int size, int dataType);
    long stopUVCRecord(long devIndex);

    long setImageAutoCrop(long devIndex, long cropType);
    long setImageManualCrop(long devIndex, int* posArray, int arrayLength);
    long getImageAutoCrop(long devIndex, long& cropType);
    long setImageRotateMode(long devIndex, long rotateMode);
    long getImageRotateMode(long devIndex, long& rotateMode);
    long setImageJPGQuanlity(long devIndex, long quanlity);
    long getImageJPGQuanlity(long devIndex, long& quanlity);
    long setImageAdjust(long devIndex, long type);
    long setImageOffsetCorrection(long devIndex, long type);
    long setImageFillBorder(long devIndex, long type);
    long setImageDenoise(long devIndex, bool isAvailabel);
    long setImageColorStyle(long devIndex, long type);
    long setImageDPI(long devIndex, long xDPI, long yDPI);
    long getImageDPI(long devIndex, long& xDPI, long& yDPI);
    long setImageWaterMark(long devIndex, char* msg, long type, long fontSize, char* font, bool fItalic,
                           bool fUnderline, bool fWeight, float angle, float transparent, long colorR,
                           long colorG, long colorB, bool isAvailabel);
    long setImageFileSign(long devIndex, bool isAvailabel);
    long setPunchHold(long devIndex, long type);
    long setRemoveFinger(long devIndex, long param);

    // filePath holds ZVSDK_CAPTURE_PATH_SIZE bytes, the book paths
    // ZVSDK_BOOK_PATH_SIZE bytes each.
    // saveError: as CamCameraDev::captureImageFile.
    long captureImageFile(long devIndex, char* filePath, int* saveError = nullptr);
    long startAutoCapture(long devIndex, long type, long param, callBackAutoCapture fun, bool detection);
    long pauseAutoCapture(long devIndex, long pause);
    long stopAutoCapture(long devIndex);
    long captureIsBook(long devIndex, long& isBook);
    long captureBookEx(long devIndex, char* filepath1, char* filepath2, const int& pageMask,
                       int* saveError = nullptr);

    long isFingleTrans(long devIndex);
    long startFingleTranslate(long devIndex, callbackFingleTranslate fun);
    long stopFingleTranslate(long devIndex);

    long setCallBackDeviceChange(long devIndex, callBackDevChange fun);
    // Receiver given to the camera library; runs on its hot-plug thread.
    static void DeviceChangeCallback(USBDEVICECHANGETYPE type, long dev_id);

    long combineImage(char* imageFilePath1, char* imageFilePath2, char* imageFilePath, long type, long offsetX,
                      long offsetY, long Image2width, long Image2height);

private:
    using CameraPtr = std::shared_ptr<CamCameraDev>;

    // One camera of the list and what identified it at enumeration.
    struct Entry {
        CameraPtr camera;  // null: the camera has gone since the enumeration
        long libIndex = -1;
        long vid = -1;
        long pid = -1;
        std::string path;
    };

    // The camera at devIndex, kept alive for the caller; null when devIndex
    // is no position of the list or its camera has gone.
    CameraPtr camera(long devIndex);
    // Whether the camera library still lists the camera of entry e at its
    // index (same ids and node, no removal of an earlier device since).
    bool stillAttached(const Entry& e, long minRemoved) const;
    static CameraPtr makeCamera(int libIndex, int designType, DevConfig* config);
    // Lamps off, close, recording stopped.
    static void shutCamera(CamCameraDev& cam, long devIndex);
    // Closes the cameras of a list that left the manager, outside list_mutex.
    static void dropCameras(std::vector<Entry>& dropped);

    std::atomic<callBackDevChange> devChangeCallback{nullptr};
    std::unique_ptr<CDeviceConfig> mDeviceConfig;
    std::mutex list_mutex;
    std::vector<Entry> normalCameras;
    // Lowest device index the camera library has removed since the list was
    // built; LONG_MAX when none.
    std::atomic<long> minRemovedSinceUpdate{LONG_MAX};
};

// The manager of the cam* interface; null while the SDK is not initialised.
// Written only by camInitCameraLib and camUnInitCameraLib.
extern CamManager* g_CamManager;
