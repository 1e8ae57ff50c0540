#pragma once
// One camera of the capture SDK: open and close, the frame path from the
// camera library through the decoder to the preview callback, still and book
// capture requests served by the camera's photo thread, automatic capture,
// recording, and the capture parameters of the camera.
//
// Threads while the camera is open: the camera library's preview thread
// (decoding, recording feed), the convert thread (preview pipeline, preview
// and automatic-capture callbacks) and the photo thread (still chains).
// Lock order: decoder_mutex before ctrl_mutex; my_mutex before the short
// locks of the convert thread; photo_user_mutex before photo_data_mutex;
// preview_mutex alone.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DeviceConfig.h"
#include "Helper/zv_framepool.h"
#include "ImageParam.h"
#include "VideoData.h"
#include "ZvCaptureSDK.h"
#include "qvxcamera_types.h"

class CKImageHelper;
struct IWindow;

typedef enum tagAutoCaptureStatus {
    STATUS_IDLE = 0,
    STATUS_PRE_RUN = 1,
    STATUS_RUNNING = 2,
    STATUS_STOP = 3,
} AutoCaptureStatus;

// A deep copy of a camera's capture parameters: the watermark texts are the
// copy's own and are freed with it.
class OwnedImageParam {
public:
    OwnedImageParam() = default;
    explicit OwnedImageParam(const ImageParam& src) { assign(src); }
    OwnedImageParam(const OwnedImageParam& o) { assign(o.param); }
    OwnedImageParam& operator=(const OwnedImageParam& o);
    ~OwnedImageParam() { clearTexts(); }

    void assign(const ImageParam& src);
    ImageParam param{};

private:
    void clearTexts();
};

// The camera-library calls that open, start, stop and close a camera; a test
// may replace them to script refusals (null restores the library's own).
struct CamDevCameraCalls {
    long (*open)(long devId);
    long (*close)(long devId);
    long (*setPreviewParams)(long devId, long streamId, long open, MediaType type, long width,
                             long height, long fps);
    long (*startPreview)(long devId);
    long (*stopPreview)(long devId);
};
void camDevSetCameraCalls(const CamDevCameraCalls* calls);

struct CamCaptureRequest;
struct CamPhotoJob;

class CamCameraDev {
public:
    CamCameraDev(int index, DevConfig* config);
    ~CamCameraDev();
    CamCameraDev(const CamCameraDev&) = delete;
    CamCameraDev& operator=(const CamCameraDev&) = delete;

    // Device information and formats.
    long getVidPid(long& vid, long& pid);
    long getDevName(char* name);
    long getDevSN(long index, char* szSN);
    long getMediaTypeCount(long& count);
    long getMediaType(long index, MediaType& type);
    long getResolutionCount(long subtype, long& count);
    long getResolution(long subtype, long index, long& width, long& height);
    long getFPSCount(long subtype, long width, long height, long& count);
    long getFPS(long subtype, long width, long height, long index, long& fps);
    bool checkResolution(MediaType type, long& width, long& height);
    bool checkFPS(MediaType type, long width, long height, long& fps);

    // Preview.
    long regCallbackPreviewImage(callBackPreviewImage callback);
    long setRenderWindowInfo(void* handler, int width, int height);
    long openDev(long userIndex, long subtype, long width, long height, long fps);
    long closeDev();
    long getPreviewResolution(long& subtype, long& width, long& height, long& fps);
    long zoomIn();
    long zoomOut();
    long originalPreview();
    long pause(long pause);

    // Recording.
    long startRecord(int audioIndex, int isRecordSubDev, char* path);
    // ERR_NONE when the recording is complete under its name; ERR_UNKNOW
    // when none was running; ERR_INVALIDPATH when its file could not be
    // completed (logged; the recorder is stopped all the same).
    long stopRecord();
    long pushRecordFrame(unsigned char* data, int width, int height, int size, int dataType);

    // Capture parameters of the following captures.
    long setImageAutoCrop(long CropType);
    long getImageAutoCrop(long& CropType);
    long setImageManualCrop(int* posArray, int arrayLength);
    long setImageRotateMode(long rotateMode);
    long getImageRotateMode(long& rotateMode);
    long setImageJPGQuanlity(long quanlity);
    long getImageJPGQuanlity(long& quanlity);
    long setImageAdjust(long type);
    long setImageOffsetCorrection(long type);
    long setImageFillBorder(long type);
    long setImageDenoise(bool IsAvailabel);
    long setImageColorStyle(long type);
    long setImageDPI(long xDPI, long yDPI);
    long getImageDPI(long& xDPI, long& yDPI);
    long setImageFileSign(long index, bool IsAvailabel);
    long setImageWaterMark(char* msg, long type, long fontSize, char* font, bool fItalic,
                           bool fUnderline, bool fWeight, float angle, float transparent,
                           long colorR, long colorG, long colorB, bool isAvailabel);
    long setPunchHold(long type);
    long setRemoveFinger(long param);

    // Captures: block until the photo thread has written the files (bounded:
    // see captureTimeouts); the buffers receive the names written. Refused
    // with ERR_INUSE on the convert thread (inside a preview or
    // automatic-capture callback).
    // saveError receives the system's reason (errno) of the first save of
    // the request that failed, or 0.
    long captureImageFile(char* path, int* saveError = nullptr);
    long captureBookEx(char* filepath1, char* filepath2, const int& pageMask, int* saveError = nullptr);

    // Automatic capture.
    long startAutoCapture(long type, long param, callBackAutoCapture fun, bool detection);
    long pauseAutoCapture(long pause);
    long stopAutoCapture();

    // Capabilities, lamp, finger tracking, file join.
    long captureIsBook(long& IsBook);
    long captureIsLight(long& IsLight);
    long captureIsAutoAiCaptrue(long& IsAutoAiCaptrue);
    long setLightCtrl(long devIndex, long lightIndex, long lightModel);
    long isFingleTrans();
    long startFingleTranslate(callbackFingleTranslate fun);
    long stopFingleTranslate();
    long combineImage(char* imageFilePath1, char* imageFilePath2, char* imageFilePath, long type,
                      long offsetX, long offsetY, long Image2width, long Image2height);

    // Frame path (camera library's preview thread, convert thread).
    static void videoPreviewCallback(long dev_id, long is_stll_pin, long stream_id,
                                     MediaType media_type, long width, long height, long refmode,
                                     unsigned char* buffer, long buffer_size);
    void processCatpureData(MediaType type, unsigned char* buffer, long size, long width,
                            long height);
    VideoData* decoderData(MediaType type, unsigned char* buffer, long size, long width,
                           long height);
    // The picture is malloc'ed for the caller; with a pool it is taken from
    // there (size bytes), to be given back with that size.
    unsigned char* convertYUV2BGR(VideoData* data, int& width, int& height, int& size,
                                  zv::FrameBufferPool* pool = nullptr);
    // A frame of this camera is done with: its block goes back to the frame
    // pool, the rest is freed.
    void releaseFrame(VideoData* data);
    void dropImageDataIfNeed();
    void runConvertFun();
    void processPreviewData(VideoData* data);

    // State for the camera manager and tests.
    int getCameraIndex() const { return cameraIndex; }
    long getUserIndex() const { return usrIndex; }
    bool isOpen();
    bool isRecording();
    bool hasImageHelper() const { return mCKImageHelper != nullptr; }
    CKImageHelper* imageHelper() const { return mCKImageHelper; }
    int getZoomValue();
    long getPause();
    AutoCaptureStatus getAutoCaptureStatus();
    OwnedImageParam copyImageParam();
    // Frames handed to the running (or last) recorder and those it accepted.
    void recordCounts(long& fed, long& accepted);
    bool subsampling(int& width, int& height, int& scale) const;
    // New blocks made so far for decoded frames and for preview pictures.
    size_t frameBlocksMade() const { return framePool.made(); }
    size_t pictureBlocksMade() const { return picturePool.made(); }
    // Capture requests that no frame has taken yet.
    size_t pendingRequests();

    // Bounded waits of a capture caller, in milliseconds: a request not taken
    // by a frame within pendingMs (preview paused, camera gone) and a taken
    // request not finished by the photo thread within jobMs end with
    // ERR_UNKNOW. Process-wide; defaults 5000 and 120000.
    static void setCaptureTimeouts(int pendingMs, int jobMs);

    // Chip family of the camera (set by the camera manager).
    int m_ndevdesigntype = 0;

private:
    void convertRun();
    void photoRun();
    void runPhotoFun();
    void processPhotoData(CamPhotoJob* job);
    void stopThreads();
    void releaseMediaKeys();
    void completeRequest(const std::shared_ptr<CamCaptureRequest>& req, const char* left,
                         const char* right, int saveError = 0);
    void queuePhotoJob(CamPhotoJob* job);
    bool onConvertThread() const;
    bool openTest();
    long waitRequest(const std::shared_ptr<CamCaptureRequest>& req);
    void teardownAfterStop();

    static constexpr int kKeySize = 30;

    int cameraIndex;
    long usrIndex = 0;
    std::atomic<callBackPreviewImage> previewCallback{nullptr};
    CKImageHelper* mCKImageHelper = nullptr;

    std::mutex lifecycle_mutex;  // serialises openDev and closeDev
    std::mutex decoder_mutex;
    std::mutex ctrl_mutex;
    char* decoderKey = nullptr;
    char* recordKey = nullptr;
    char* renderKey = nullptr;
    long recordFed = 0, recordAccepted = 0;  // under ctrl_mutex
    std::string recordPath;                    // under ctrl_mutex, for the log
    int renderWidth = 0, renderHeight = 0;

    std::atomic<long> runningConvert{0};
    std::thread convertThread;
    std::atomic<std::thread::id> convertThreadId{};
    std::condition_variable condition;
    std::mutex my_mutex;
    std::mutex data_mutex;
    std::vector<VideoData*> videoDataList;
    VideoData* showingFrame = nullptr;  // in videoDataList while the convert thread shows it
    // Frames waiting for the convert thread at most (the oldest is dropped).
    static constexpr size_t kMaxWaitingFrames = 3;
    // Blocks of the decoded frames (made on the preview thread, given back on
    // the convert thread: the waiting ones, the one shown and the one being
    // decoded) and of the preview pictures, kept for the next frames.
    zv::FrameBufferPool framePool{kMaxWaitingFrames + 2};
    zv::FrameBufferPool picturePool{2};

    std::thread photoThread;
    std::condition_variable conditionPhoto;
    std::mutex photo_mutex;
    std::mutex photo_user_mutex;
    std::condition_variable conditionPhotoUser;
    std::condition_variable conditionPhotoUserBook;
    std::mutex photo_data_mutex;
    std::vector<CamPhotoJob*> photoDataList;

    // Pending requests (under photo_user_mutex): single requests in order,
    // at most one book request.
    std::vector<std::shared_ptr<CamCaptureRequest>> captureImage;
    std::shared_ptr<CamCaptureRequest> captureBookRequest;
    bool captureBook = false;

    long pausePreview = 0;
    int zoomValue = 100;
    ImageParam imageParam{};

    AutoCaptureStatus acStatus = STATUS_IDLE;
    callBackAutoCapture acCallback = nullptr;
    int AutoCaptureParam = 5;

    bool imageFileSignAvailabel = false;
    bool isSupportCaptureBook = false;
    bool isSupportFingleTranslate = false;
    bool isSupportLight = false;
    bool isSupportAutoAI = false;

    // Geometry of the open stream (set by openDev before the threads start).
    bool isSubsampling = false;
    int subsamplingWidth = 0;
    int subsamplingHeight = 0;
    int subsamplingScale = 1;
    long streamWidth = 0;
    long streamHeight = 0;

    IWindow* render_window = nullptr;
};
