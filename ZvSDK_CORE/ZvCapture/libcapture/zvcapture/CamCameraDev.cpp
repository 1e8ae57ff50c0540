// Camera object: construction, queries, open and close, zoom and pause, the
// worker threads and the process-wide map of streaming cameras.
// The image helper comes first: it renames the public point record.
#include "KImageHelper.h"

#include "CamCameraDev.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

#include "CamCameraDevInternal.h"
#include "DevChipHelper.h"
#include "Helper/zv_log.h"
#include "qvxcamera.h"
#include "qvxconvert.h"
#include "qvxmuxer.h"
#include "qvxrender.h"

namespace {

const CamDevCameraCalls kLibraryCalls = {
    qvxcamera_open, qvxcamera_close, qvxcamera_set_preview_params, qvxcamera_start_preview,
    qvxcamera_stop_preview,
};
// Atomic, so the table can be swapped while other threads make calls. Each use of calls() loads
// the pointer afresh.
std::atomic<const CamDevCameraCalls*> gCalls{&kLibraryCalls};

const CamDevCameraCalls& calls() { return *gCalls.load(); }

// The copy comes from malloc, so it has to be released with std::free, as clearTexts does.
char* dupText(const char* s) {
    if (!s) return nullptr;
    return strdup(s);
}

}  // namespace

// Null restores the library's own table. Only the pointer is kept, so a table passed in must
// outlive its use.
void camDevSetCameraCalls(const CamDevCameraCalls* c) { gCalls.store(c ? c : &kLibraryCalls); }

namespace camdev {

// A local static is built on first use, and that is thread-safe, so the mutex does not depend on
// the initialisation order of other files. It guards previewDevMap, whose static works the same
// way.
std::mutex& previewMutex() {
    static std::mutex m;
    return m;
}

std::map<long, CamCameraDev*>& previewDevMap() {
    static std::map<long, CamCameraDev*> m;
    return m;
}

std::atomic<int> pendingTimeoutMs{5000};
std::atomic<int> jobTimeoutMs{120000};

// The buffers are released with free and the job itself with delete. No waiting caller is woken
// here, so the request has to be completed beforehand, as stopThreads does.
void freeJob(CamPhotoJob* job) {
    if (!job) return;
    std::free(job->data.data);
    std::free(job->data.path);
    std::free(job->data.bookLeft);
    std::free(job->data.bookRight);
    delete job;
}

}  // namespace camdev

void freeVideoData(VideoData* data) {
    if (!data) return;
    std::free(data->data);
    std::free(data->srcData);
    delete data;
}

CamCaptureRequest::~CamCaptureRequest() {
    std::free(path);
    std::free(left);
    std::free(right);
}

// ---- OwnedImageParam -------------------------------------------------------

OwnedImageParam& OwnedImageParam::operator=(const OwnedImageParam& o) {
    if (this != &o) assign(o.param);
    return *this;
}

void OwnedImageParam::assign(const ImageParam& src) {
    // src may be our own param: copy the texts before freeing ours.
    char* content = dupText(src.waterParam.szWaterContent);
    char* font = dupText(src.waterParam.szWaterFont);
    char* image = dupText(src.waterParam.szWaterImagePath);
    char* color = dupText(src.waterParam.nColor);
    clearTexts();
    // The plain copy also takes over src's text pointers, which the next four lines replace with
    // our duplicates, so no text is shared by two owners. When src is our own param, clearTexts
    // has just nulled those pointers and the duplicates restore the texts.
    param = src;
    param.waterParam.szWaterContent = content;
    param.waterParam.szWaterFont = font;
    param.waterParam.szWaterImagePath = image;
    param.waterParam.nColor = color;
}

void OwnedImageParam::clearTexts() {
    std::free(param.waterParam.szWaterContent);
    std::free(param.waterParam.szWaterFont);
    std::free(param.waterParam.szWaterImagePath);
    std::free(param.waterParam.nColor);
    // Nulling the pointers makes a second call harmless, since free ignores null.
    param.waterParam.szWaterContent = nullptr;
    param.waterParam.szWaterFont = nullptr;
    param.waterParam.szWaterImagePath = nullptr;
    param.waterParam.nColor = nullptr;
}

// ---- construction ----------------------------------------------------------

CamCameraDev::CamCameraDev(int index, DevConfig* config) : cameraIndex(index) {
    imageParam = ImageParam{};
    std::memset(&imageParam.waterParam, 0, sizeof imageParam.waterParam);
    imageParam.nXDPI = 96.0f;
    imageParam.nYDPI = 96.0f;
    imageParam.nJpgQuality = 55;

    mCKImageHelper = new (std::nothrow) CKImageHelper;
    // A non-zero result means the helper could not be initialised. It is dropped, so
    // mCKImageHelper can be null after construction.
    if (mCKImageHelper && mCKImageHelper->initImageModel() != 0) {
        ZV_LOG_ERROR("ZvSDK init image mode error!");
        delete mCKImageHelper;
        mCKImageHelper = nullptr;
    }
    // The configured features are taken over only when the helper works. Otherwise book capture is
    // switched off and the other two flags keep their initial values.
    if (mCKImageHelper && config) {
        isSupportCaptureBook = config->bIsBookSupport;
        isSupportAutoAI = config->bIsAutoAiCapture;
        isSupportLight = config->bIsLightSupport;
    } else {
        isSupportCaptureBook = false;
    }
    isSupportFingleTranslate = false;
}

CamCameraDev::~CamCameraDev() {
    // The manager closes an open camera first; whatever is still running
    // (a refused close) is torn down here so no thread outlives the object.
    if (isOpen() || convertThread.joinable() || photoThread.joinable()) {
        calls().stopPreview(cameraIndex);
        teardownAfterStop();
    }
    stopRecord();
    delete mCKImageHelper;
    mCKImageHelper = nullptr;
    delete render_window;
    render_window = nullptr;
    std::free(imageParam.waterParam.szWaterContent);
    std::free(imageParam.waterParam.szWaterFont);
    imageParam.waterParam.szWaterContent = nullptr;
    imageParam.waterParam.szWaterFont = nullptr;
}

// ---- queries ---------------------------------------------------------------

long CamCameraDev::getVidPid(long& vid, long& pid) {
    return qvxcamera_get_camera_vid_pid(cameraIndex, vid, pid);
}

long CamCameraDev::getDevName(char* name) { return qvxcamera_get_camera_name(cameraIndex, name); }

long CamCameraDev::getDevSN(long /*index*/, char* szSN) {
    if (!szSN) return -1;
    // The caller's buffer must hold at least 8 bytes, which are cleared so that it reads as empty
    // if no serial number is found.
    std::memset(szSN, 0, 8);
    char path[100] = {0};
    // The camera library signals failure with 0, here and in the checks below.
    if (qvxcamera_get_camera_path(cameraIndex, path) == 0) return -1;
    long ret = -1;
    CDevChipHelper chip;
    // The design type selects the chip routine that reads the number from the device path. Other
    // types have none and return -1.
    switch (m_ndevdesigntype) {
    case 8: ret = chip.DeviceV7618SNGet(path, szSN); break;
    case 7: ret = chip.DeviceV206SNGet(path, szSN); break;
    case 42: ret = chip.Device5259GetSN(path, szSN); break;
    default: break;
    }
    std::printf("CamCameraDev::getDevSN szSN=%s\n", szSN);
    return ret;
}

long CamCameraDev::getMediaTypeCount(long& count) {
    return qvxcamera_get_media_type_count(cameraIndex, count);
}

long CamCameraDev::getMediaType(long index, MediaType& type) {
    return qvxcamera_get_media_type_value(cameraIndex, index, type);
}

long CamCameraDev::getResolutionCount(long subtype, long& count) {
    return qvxcamera_get_resolution_count(cameraIndex, static_cast<MediaType>(subtype), count);
}

long CamCameraDev::getResolution(long subtype, long index, long& width, long& height) {
    return qvxcamera_get_resolution_value(cameraIndex, static_cast<MediaType>(subtype), index,
                                          width, height);
}

long CamCameraDev::getFPSCount(long subtype, long width, long height, long& count) {
    return qvxcamera_get_fps_count(cameraIndex, static_cast<MediaType>(subtype), width, height,
                                   count);
}

long CamCameraDev::getFPS(long subtype, long width, long height, long index, long& fps) {
    return qvxcamera_get_fps_value(cameraIndex, static_cast<MediaType>(subtype), width, height,
                                   index, fps);
}

// Width and height are both input and output. An exact match leaves them alone; otherwise they
// become the mode with the largest area. Asking for 1000x1000 when 640x480 and 1920x1080 exist
// gives 1920x1080.
bool CamCameraDev::checkResolution(MediaType type, long& width, long& height) {
    long count = 0;
    if (qvxcamera_get_resolution_count(cameraIndex, type, count) == 0) {
        ZV_LOG_ERROR("11 open dev get resolution count");
        return false;
    }
    if (count <= 0) {
        ZV_LOG_ERROR("22 open dev get resolution count 0");
        return false;
    }
    long bestW = 0, bestH = 0;
    long long bestArea = 0;
    for (long i = 0; i < count; ++i) {
        long w = 0, h = 0;
        if (qvxcamera_get_resolution_value(cameraIndex, type, i, w, h) == 0) {
            ZV_LOG_ERROR("open dev get resolution value");
            return false;
        }
        if (w == width && h == height) return true;
        // Widened before multiplying, since long may be 32 bits and the product of two sides could
        // overflow it.
        long long area = static_cast<long long>(w) * h;
        if (area > bestArea) {
            bestArea = area;
            bestW = w;
            bestH = h;
        }
    }
    width = bestW;
    height = bestH;
    if (width == 0 || height == 0) {
        ZV_LOG_ERROR("open dev no available  resolution");
        return false;
    }
    ZV_LOG_INFO("open dev reset resolution width:%ld height:%ld", width, height);
    return true;
}

// Works like checkResolution, with the highest rate as the fallback: asking for 25 when 15 and 30
// exist gives 30. Rates belong to one size, so the size has to be settled first.
bool CamCameraDev::checkFPS(MediaType type, long width, long height, long& fps) {
    long count = 0;
    if (qvxcamera_get_fps_count(cameraIndex, type, width, height, count) == 0) {
        ZV_LOG_ERROR("open dev get fps count");
        return false;
    }
    if (count <= 0) {
        ZV_LOG_ERROR("open dev get fps count 0");
        return false;
    }
    long best = 0;
    for (long i = 0; i < count; ++i) {
        long f = 0;
        if (qvxcamera_get_fps_value(cameraIndex, type, width, height, i, f) == 0) {
            ZV_LOG_ERROR("open dev get fps value");
            return false;
        }
        if (f == fps) return true;
        if (f > best) best = f;
    }
    fps = best;
    ZV_LOG_INFO("open dev reset FPS %ld", fps);
    return true;
}

// ---- preview set-up --------------------------------------------------------

long CamCameraDev::regCallbackPreviewImage(callBackPreviewImage callback) {
    // The library is given a static function, and the user's callback is stored only once that is
    // accepted. A refusal leaves the previous callback in place.
    if (qvxcamera_set_preview_callback(cameraIndex, &CamCameraDev::videoPreviewCallback) == 0)
        return ERR_UNKNOW;
    previewCallback.store(callback);
    return ERR_NONE;
}

long CamCameraDev::setRenderWindowInfo(void* handler, int width, int height) {
    if (!handler || width == 0 || height == 0) return ERR_PARAM;
    IWindow* w = new (std::nothrow) IWindow{width, height, handler};
    if (!w) return ERR_UNKNOW;
    // The window is swapped under the mutex that openDev holds while it creates the renderer from
    // it. A window has to be set before opening to be used there.
    std::lock_guard<std::mutex> l(decoder_mutex);
    delete render_window;
    render_window = w;
    return ERR_NONE;
}

// A non-null decoderKey is what counts as open. The mutex is not recursive, so this must not be
// called with decoder_mutex held.
bool CamCameraDev::isOpen() {
    std::lock_guard<std::mutex> l(decoder_mutex);
    return decoderKey != nullptr;
}

bool CamCameraDev::openTest() { return isOpen(); }

bool CamCameraDev::isRecording() {
    std::lock_guard<std::mutex> l(ctrl_mutex);
    return recordKey != nullptr;
}

bool CamCameraDev::onConvertThread() const {
    // convertRun publishes the id while it runs. At other times it is the empty id, which equals
    // no running thread.
    return convertThreadId.load() == std::this_thread::get_id();
}

bool CamCameraDev::subsampling(int& width, int& height, int& scale) const {
    width = subsamplingWidth;
    height = subsamplingHeight;
    scale = subsamplingScale;
    return isSubsampling;
}

long CamCameraDev::openDev(long userIndex, long subtype, long width, long height, long fps) {
    // Checked before taking lifecycle_mutex: closeDev holds that mutex while it joins the convert
    // thread, so waiting for it on that thread would deadlock.
    if (onConvertThread()) {
        ZV_LOG_ERROR("openDev called from a preview callback");
        return ERR_INUSE;
    }
    std::lock_guard<std::mutex> life(lifecycle_mutex);
    if (openTest()) return ERR_EXISTED;
    if (calls().open(cameraIndex) == 0) return ERR_OPENDEVFAILD;
    {
        std::lock_guard<std::mutex> l(ctrl_mutex);
        imageParam.nShowWidth = static_cast<int>(width);
        imageParam.nShowHeight = static_cast<int>(height);
    }
    const MediaType type = static_cast<MediaType>(subtype);
    long w = width, h = height, f = fps;
    if (!checkResolution(type, w, h)) return ERR_UNKNOW;
    if (!checkFPS(type, w, h, f)) return ERR_UNKNOW;
    // Cross-multiplying compares the two shapes without rounding. Asked for 1280x720 and given
    // 1920x1080, both products are 1382400 and the shown size stays. Asked for 800x600, they are
    // 1152000 and 864000, so the shown size becomes 1920x1080.
    if ((w != width || h != height) &&
        static_cast<long long>(w) * height != static_cast<long long>(h) * width) {
        // Stills are scaled to the shown size: never to another shape than
        // the camera delivers.
        std::lock_guard<std::mutex> l(ctrl_mutex);
        imageParam.nShowWidth = static_cast<int>(w);
        imageParam.nShowHeight = static_cast<int>(h);
        ZV_LOG_INFO("open dev shown size follows the opened size %ldx%ld", w, h);
    }
    if (calls().setPreviewParams(cameraIndex, 0, 1, type, w, h, f) == 0) {
        ZV_LOG_ERROR("open dev set preview params");
        return ERR_STARTVIDEOFAILD;
    }
    char* key = static_cast<char*>(std::calloc(kKeySize, 1));
    if (!key) {
        ZV_LOG_ERROR("open dev malloc buffer failed");
        return ERR_UNKNOW;
    }
    isSubsampling = false;
    subsamplingScale = 1;
    subsamplingWidth = static_cast<int>(w);
    subsamplingHeight = static_cast<int>(h);
    streamWidth = w;
    streamHeight = h;
    if (type == MEDIA_TYPE_YUY2) {
        // This format gets a fixed text instead of a library decoder. The key must still exist,
        // because isOpen tests it.
        std::snprintf(key, kKeySize, "YUY2");
    } else {
        const long id = type == MEDIA_TYPE_MJPG ? 1 : 0;
        if (type == MEDIA_TYPE_MJPG) {
            // Both sides are halved until the picture is below ten million pixels. 4608x3456 has
            // 15925248, so it becomes 2304x1728 with scale 2. The decoder below is still created
            // with the full size, which streamWidth and streamHeight keep.
            while (static_cast<long long>(subsamplingWidth) * subsamplingHeight >= 10000000LL) {
                subsamplingWidth /= 2;
                subsamplingHeight /= 2;
                subsamplingScale *= 2;
                isSubsampling = true;
            }
        }
        if (qvxconver_create_video_decoder(key, id, type, static_cast<int>(w),
                                           static_cast<int>(h), COLORSPACE_TYPE_BGR24) == 0) {
            ZV_LOG_ERROR("open dev create decoder error");
            std::free(key);
            isSubsampling = false;
            subsamplingScale = 1;
            return ERR_UNKNOW;
        }
    }
    {
        std::lock_guard<std::mutex> l(decoder_mutex);
        if (render_window) {
            char* rdkey = static_cast<char*>(std::calloc(kKeySize, 1));
            // For MJPG the renderer is created with the reduced size, which equals the full size
            // when nothing was halved.
            const int rw = type == MEDIA_TYPE_MJPG ? subsamplingWidth : static_cast<int>(w);
            const int rh = type == MEDIA_TYPE_MJPG ? subsamplingHeight : static_cast<int>(h);
            if (!rdkey || qvxrender_create_render(rdkey, 0, COLORSPACE_TYPE_BGR24, rw, rh,
                                                  render_window) == 0) {
                ZV_LOG_ERROR("open dev create render error");
                std::free(rdkey);
                // The decoder key is still a local here, so releaseMediaKeys could not find it and
                // it has to be released by hand.
                qvxconvert_release_video_decoder(key);
                std::free(key);
                isSubsampling = false;
                subsamplingScale = 1;
                return ERR_UNKNOW;
            }
            renderKey = rdkey;
            renderWidth = rw;
            renderHeight = rh;
        }
    }
    {
        std::lock_guard<std::mutex> l(ctrl_mutex);
        // Each open starts at full view and unpaused, whatever the previous session left.
        zoomValue = 100;
        pausePreview = 0;
    }
    usrIndex = userIndex;
    // The decoder is in place before the first frame can arrive.
    {
        std::lock_guard<std::mutex> l(decoder_mutex);
        decoderKey = key;
    }
    // Must be set before the threads start, because clearing it is how stopThreads tells them to
    // end.
    runningConvert = 1;
    try {
        convertThread = std::thread(&CamCameraDev::convertRun, this);
        photoThread = std::thread(&CamCameraDev::photoRun, this);
    } catch (const std::exception&) {
        ZV_LOG_ERROR("open dev start worker thread failed");
        // The first thread may already be running when the second fails to start. The teardown
        // joins only those that are joinable and releases the keys.
        teardownAfterStop();
        return ERR_UNKNOW;
    }
    {
        std::lock_guard<std::mutex> l(camdev::previewMutex());
        // Registered before the preview starts, so that a lookup by camera index finds this object
        // from the first frame on.
        camdev::previewDevMap()[cameraIndex] = this;
    }
    if (calls().startPreview(cameraIndex) == 0) {
        ZV_LOG_ERROR("open dev start preview");
        teardownAfterStop();
        return ERR_STARTVIDEOFAILD;
    }
    return ERR_NONE;
}

// Call this once the stream has been stopped or has failed to start. The order matters: the object
// leaves the map first so it can no longer be looked up, then the threads are joined, and only
// then are the decoder and renderer released, when no worker can still be using them.
void CamCameraDev::teardownAfterStop() {
    {
        std::lock_guard<std::mutex> l(camdev::previewMutex());
        auto& map = camdev::previewDevMap();
        auto it = map.find(cameraIndex);
        // The entry is removed only if it is ours; another object may have registered under the
        // same index.
        if (it != map.end() && it->second == this) map.erase(it);
    }
    stopThreads();
    isSubsampling = false;
    releaseMediaKeys();
    std::lock_guard<std::mutex> l(ctrl_mutex);
    pausePreview = 0;
    zoomValue = 100;
}

long CamCameraDev::closeDev() {
    if (onConvertThread()) {
        // It would wait for the very thread it runs on.
        ZV_LOG_ERROR("closeDev called from a preview or auto-capture callback");
        return ERR_INUSE;
    }
    std::lock_guard<std::mutex> life(lifecycle_mutex);
    if (!openTest()) return ERR_UNOPENED;
    // A refused stop returns before anything is torn down, so the object still counts as open and
    // closing can be tried again.
    if (calls().stopPreview(cameraIndex) == 0) {
        ZV_LOG_ERROR("close dev stop preview");
        return ERR_UNKNOW;
    }
    if (calls().close(cameraIndex) == 0) {
        ZV_LOG_ERROR("close dev close");
        // The stream is stopped already; an object that counts as open
        // streams again, or it is closed for good.
        if (calls().startPreview(cameraIndex) != 0) return ERR_UNKNOW;
        ZV_LOG_ERROR("close dev restart preview failed, camera released");
        teardownAfterStop();
        return ERR_UNKNOW;
    }
    teardownAfterStop();
    return ERR_NONE;
}

void CamCameraDev::releaseMediaKeys() {
    std::lock_guard<std::mutex> l(decoder_mutex);
    if (decoderKey) {
        qvxconvert_release_video_decoder(decoderKey);
        std::free(decoderKey);
        // From here on isOpen reports false, and a repeated call finds nothing to release.
        decoderKey = nullptr;
    }
    if (renderKey) {
        qvxrender_release_render(renderKey);
        std::free(renderKey);
        renderKey = nullptr;
    }
}

long CamCameraDev::getPreviewResolution(long& subtype, long& width, long& height, long& fps) {
    if (!openTest()) return ERR_UNOPENED;
    long open = 0;
    MediaType type = MEDIA_TYPE_UNKNOW;
    if (qvxcamera_get_preview_params(cameraIndex, 0, open, type, width, height, fps) == 0)
        return ERR_UNKNOW;
    subtype = type;
    return ERR_NONE;
}

long CamCameraDev::zoomIn() {
    if (!openTest()) return ERR_UNOPENED;
    // openTest has released decoder_mutex by now, so the two mutexes are not held together. The
    // recording check and the change share one lock, so recordKey cannot change between them under
    // that lock.
    std::lock_guard<std::mutex> l(ctrl_mutex);
    if (recordKey) {
        ZV_LOG_ERROR("zoomIn can not zoom while recording");
        return ERR_NONSUPPORT;
    }
    // Zooming in lowers the value in steps of 5 down to a floor of 5: 100 becomes 95, and 5 stays
    // 5.
    zoomValue = zoomValue - 5 < 5 ? 5 : zoomValue - 5;
    return ERR_NONE;
}

long CamCameraDev::zoomOut() {
    if (!openTest()) return ERR_UNOPENED;
    std::lock_guard<std::mutex> l(ctrl_mutex);
    if (recordKey) {
        ZV_LOG_ERROR("zoomOut can not zoom while recording");
        return ERR_NONSUPPORT;
    }
    // The opposite step, capped at 100, the value openDev starts with.
    zoomValue = zoomValue + 5 > 100 ? 100 : zoomValue + 5;
    return ERR_NONE;
}

long CamCameraDev::originalPreview() {
    if (!openTest()) return ERR_UNOPENED;
    std::lock_guard<std::mutex> l(ctrl_mutex);
    if (recordKey) {
        ZV_LOG_ERROR("originalPreview can not zoom while recording");
        return ERR_NONSUPPORT;
    }
    zoomValue = 100;
    return ERR_NONE;
}

long CamCameraDev::pause(long p) {
    if (!openTest()) return ERR_UNOPENED;
    std::lock_guard<std::mutex> l(ctrl_mutex);
    // Stored as given, without reducing it to 0 or 1; getPause returns the same number.
    pausePreview = p;
    return ERR_NONE;
}

int CamCameraDev::getZoomValue() {
    std::lock_guard<std::mutex> l(ctrl_mutex);
    return zoomValue;
}

long CamCameraDev::getPause() {
    std::lock_guard<std::mutex> l(ctrl_mutex);
    return pausePreview;
}

// ---- worker threads --------------------------------------------------------

void CamCameraDev::convertRun() {
    // Stored by the thread itself before any work, so the callback checks in openDev and closeDev
    // already hold for the first frame. It is cleared at the end because the system may reuse a
    // thread id.
    convertThreadId.store(std::this_thread::get_id());
    ZV_LOG_INFO("convert thread start !");
    runConvertFun();
    ZV_LOG_INFO("convert thread end !");
    convertThreadId.store(std::thread::id());
}

void CamCameraDev::photoRun() {
    ZV_LOG_INFO("photo thread start !");
    runPhotoFun();
    ZV_LOG_INFO("photo thread end !");
}

void CamCameraDev::stopThreads() {
    {
        // The flag is cleared under my_mutex and again under photo_mutex. A thread that holds
        // either one between testing the flag and starting to wait therefore cannot miss the
        // notify that follows.
        std::lock_guard<std::mutex> l(my_mutex);
        runningConvert = 0;
    }
    {
        std::lock_guard<std::mutex> l(photo_mutex);
        runningConvert = 0;
    }
    condition.notify_all();
    conditionPhoto.notify_all();
    // Both joins come before the lists are emptied, so neither worker can add to them afterwards.
    if (convertThread.joinable()) convertThread.join();
    if (photoThread.joinable()) photoThread.join();

    // Frames and jobs left behind (a job queued by the convert thread after
    // the photo thread had ended) and requests no frame has taken: their
    // callers wake with an empty result.
    {
        std::lock_guard<std::mutex> l(data_mutex);
        // Frames are handed back through releaseFrame before the pools are cleared below.
        for (VideoData* d : videoDataList) releaseFrame(d);
        videoDataList.clear();
    }
    // The stream's blocks are not needed until the next open.
    framePool.clear();
    picturePool.clear();
    std::vector<CamPhotoJob*> jobs;
    {
        std::lock_guard<std::mutex> l(photo_data_mutex);
        // The list is swapped out under the lock and handled after it is released, so waiting
        // callers are not woken while the mutex is held.
        jobs.swap(photoDataList);
    }
    for (CamPhotoJob* job : jobs) {
        // The request is reached through the job, so it must be completed before the job is freed.
        completeRequest(job->req, "", "");
        camdev::freeJob(job);
    }
    std::vector<std::shared_ptr<CamCaptureRequest>> pending;
    std::shared_ptr<CamCaptureRequest> book;
    {
        std::lock_guard<std::mutex> l(photo_user_mutex);
        // The requests are taken out in the same way. The captureBook flag is cleared under the
        // same lock as its request, so the two stay in agreement.
        pending.swap(captureImage);
        book.swap(captureBookRequest);
        captureBook = false;
    }
    for (auto& r : pending) completeRequest(r, "", "");
    if (book) completeRequest(book, "", "");
}
