/*
 * Keeps the list of cameras and runs one preview thread per streaming device. init fills the list
 * and attaches controllers; startPreview then creates a thread in which V4l2Driver reads the main
 * stream and reports through the onVideoStream and onVideoData methods, which route frames to the
 * stream callbacks. uninit stops the threads before it frees the devices. g_camera_mutex guards
 * the list, m_settingsMutex the stream settings and m_threadMutex the preview entries; where locks
 * nest, g_camera_mutex is the outer one. User callbacks for frames run with none of them held.
 */
#include "cameraiolinux.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

#include "Helper/zv_log.h"
#include "IXuCtrl.h"
#include "QvxFpsHelper.h"
#include "XuCtrlRV1126.h"
#include "cameradevicetable.h"
#include "v4l2driver.h"

// Set by init and cleared by uninit, both while holding g_camera_mutex exclusively. uninit clears
// it only if it still points to that object, so a newer layer is not unregistered.
CameraIOLinux* g_camera = nullptr;
// Held shared by whatever reads the list or uses a device from it, and exclusively by whatever
// adds or removes devices. Waiting for a preview to end must happen without it, as the ending
// preview takes it too.
std::shared_mutex g_camera_mutex;

namespace {

using SharedLock = std::shared_lock<std::shared_mutex>;
using UniqueLock = std::unique_lock<std::shared_mutex>;

// The device a preview thread streams; null on every other thread.
thread_local CameraDevice* t_previewDevice = nullptr;

// Bounded copy of a device text into a caller buffer; the buffer is left as
// it was when the text does not fit.
long copyOut(char* dst, size_t cap, const std::string& text) {
    // The terminator counts: with a capacity of 32, a text of 31 characters is copied and one of
    // 32 is refused. Nothing is ever cut short.
    if (!dst || text.size() + 1 > cap) return 0;
    std::memcpy(dst, text.c_str(), text.size() + 1);
    return 1;
}

// Callers pass bare pointers, so these sizes are a contract: a name buffer needs 32 bytes and a
// path buffer 100.
constexpr size_t kNameBufferSize = 32;
constexpr size_t kPathBufferSize = 100;

}  // namespace

CameraIOLinux::CameraIOLinux() = default;

CameraIOLinux::~CameraIOLinux() {
    // uninit is idempotent: a layer deleted without it still stops its threads.
    uninit();
}

// ---- id checks -----------------------------------------------------------------

CameraDevice* CameraIOLinux::checkDevId(long dev, const char* name) const {
    return CameraControls::checkDevId(devices, dev, name);
}

// The caller must hold g_camera_mutex, also while it uses the returned pointer. The result may be
// null without a log line when the slot itself is empty.
CameraStreamInfo* CameraIOLinux::checkId(long dev, long stream, const char* name) const {
    CameraDevice* d = checkDevId(dev, name);
    if (!d) return nullptr;
    long size = static_cast<long>(d->streams.size());
    if (stream < 0 || stream >= size) {
        ZV_LOG_ERROR("%s invalid  streamId %ld  stream size:%ld, !\n", name, stream, size);
        return nullptr;
    }
    return d->streams[static_cast<size_t>(stream)];
}

// ---- lifecycle -------------------------------------------------------------------

long CameraIOLinux::init() {
    static std::once_flag unbuffered;
    std::call_once(unbuffered, [] { std::setvbuf(stdout, nullptr, _IONBF, 0); });
    {
        // A callback set before init is dropped here, so register it after init.
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        deviceChangeCallback = nullptr;
    }
    m_active = true;
    startListener();
    {
        // Reading the list, publishing the layer and attaching controllers form one exclusive
        // step, so no reader sees devices whose controllers are still being attached.
        UniqueLock lock(g_camera_mutex);
        V4l2Driver::readBaseInfo(devices);
        g_camera = this;
        attachControllers(false);
    }
    // Success does not depend on finding a camera; use getCameraCount for that.
    return 1;
}

long CameraIOLinux::uninit() {
    if (!m_active) return 1;
    m_active = false;
    std::printf("CameraIOLinux::uninit() 1111111111111\n");
    {
        // The lock is released again at once. Keeping it up to the joins below would block
        // previews that need it shared in order to finish.
        UniqueLock lock(g_camera_mutex);
        if (g_camera == this) g_camera = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        deviceChangeCallback = nullptr;
    }
    std::printf("CameraIOLinux::uninit() 3333333333333\n");
    stopListener();
    std::printf("CameraIOLinux::uninit() 4444444444444\n");
    // Must come before the devices are freed, because each preview thread uses its device until it
    // ends. For the same reason uninit must not be called from a preview callback: that thread
    // would wait for itself.
    joinAllPreviews();
    std::printf("CameraIOLinux::uninit() 6666666666666\n");
    UniqueLock lock(g_camera_mutex);
    while (!devices.empty()) {
        // Index 0 is removed each time, as the remaining devices move down by one.
        if (!cameraDeviceRemove(0L)) {
            // Not reached: every preview has ended. Never loop for ever.
            for (auto* d : devices) {
                IXuCtrl::Release(d->xuCtrl);
                delete d;
            }
            devices.clear();
        }
    }
    std::printf("CameraIOLinux::uninit() 7777777777777\n");
    return 1;
}

// Creates the vendor controller and sets the camera type of each device. With onlyMissing, devices
// that already have a controller are skipped. The caller must hold g_camera_mutex exclusively,
// since streams may be added.
void CameraIOLinux::attachControllers(bool onlyMissing) {
    for (CameraDevice* d : devices) {
        if (!d || (onlyMissing && d->xuCtrl)) continue;
        d->xuCtrl = IXuCtrl::Create(static_cast<int>(d->vid), static_cast<int>(d->pid), d->path);
        d->cameraType = GetCameraTypeFromVidPid(static_cast<int>(d->vid), static_cast<int>(d->pid));
        // The driver lists one stream for such a camera and the controller knows the total, so a
        // count of 3 adds two streams. The size test keeps a second pass from adding them again.
        if (d->xuCtrl && d->cameraType == CAMERA_TYPE_RV1126 && d->streams.size() == 1)
            createSubStreamInfo(d, d->xuCtrl->GetStreamCount() - 1);
    }
}

// Adds streams 1 to n, modelled on the main stream. It returns false and changes nothing if the
// main stream has no formats to copy or n is not positive, as with a controller that reports a
// single stream.
bool CameraIOLinux::createSubStreamInfo(CameraDevice* device, int n) {
    if (!device || n <= 0 || device->streams.empty() || !device->streams[0] ||
        device->streams[0]->mediaInfos.empty())
        return false;
    if (n > kMaxSubStreams) n = kMaxSubStreams;
    const CameraStreamInfo* main = device->streams[0];
    for (int i = 1; i <= n; ++i) {
        auto* s = new CameraStreamInfo;
        s->id = i;
        for (const CameraMediaInfo* m : main->mediaInfos) {
            // Extra streams offer only H.264 and H.265, so other formats of the main stream are
            // left out.
            if (!m || (m->mediaType != MEDIA_TYPE_H264 && m->mediaType != MEDIA_TYPE_H265)) continue;
            auto* copy = new CameraMediaInfo;
            copy->mediaType = m->mediaType;
            copy->fourcc = m->fourcc;
            // Each resolution is copied into a new object, so no two streams point to the same
            // one.
            for (const CameraMediaResolution* r : m->resolutions)
                if (r) copy->resolutions.push_back(new CameraMediaResolution(*r));
            s->mediaInfos.push_back(copy);
        }
        device->streams.push_back(s);
    }
    return true;
}

// Takes the lock exclusively because the driver works on the list itself. Controllers are not
// attached here; that is the task of attachControllers.
long CameraIOLinux::getBaseInfo() {
    UniqueLock lock(g_camera_mutex);
    return V4l2Driver::readBaseInfo(devices);
}

long CameraIOLinux::getCameraCount() {
    SharedLock lock(g_camera_mutex);
    return static_cast<long>(devices.size());
}

// Opening and closing need no work and succeed for any id. The camera is put to use by
// startPreview.
long CameraIOLinux::openCamera(long) { return 1; }
long CameraIOLinux::closeCamera(long) { return 1; }

long CameraIOLinux::getCameraName(long dev, char* name) {
    SharedLock lock(g_camera_mutex);
    CameraDevice* d = checkDevId(dev, "getCameraName");
    return d ? copyOut(name, kNameBufferSize, d->name) : 0;
}

long CameraIOLinux::getCameraVidPid(long dev, long& vid, long& pid) {
    SharedLock lock(g_camera_mutex);
    CameraDevice* d = checkDevId(dev, "getCameraVidPid");
    if (!d) return 0;
    vid = static_cast<long>(d->vid);
    pid = static_cast<long>(d->pid);
    return 1;
}

long CameraIOLinux::getCameraPath(long dev, char* path) {
    SharedLock lock(g_camera_mutex);
    CameraDevice* d = checkDevId(dev, "getCameraPath");
    return d ? copyOut(path, kPathBufferSize, d->path) : 0;
}

// ---- format queries ----------------------------------------------------------------

long CameraIOLinux::getStreamCount(long dev, long& count) {
    SharedLock lock(g_camera_mutex);
    CameraDevice* d = checkDevId(dev, "getStreamCount");
    if (!d) return 0;
    count = static_cast<long>(d->streams.size());
    return 1;
}

long CameraIOLinux::getMediaTypeCount(long dev, long& count) {
    SharedLock lock(g_camera_mutex);
    // Counts the formats of the main stream as listed, without the fixed answer that
    // getStreamMediaTypeCount gives for RV1126 cameras.
    CameraStreamInfo* s = checkId(dev, 0, "getMediaTypeCount");
    if (!s) return 0;
    count = static_cast<long>(s->mediaInfos.size());
    return 1;
}

namespace {
// The index-th format of a stream.
long formatAt(const CameraStreamInfo* s, long index, MediaType& type) {
    if (index < 0 || index >= static_cast<long>(s->mediaInfos.size())) {
        ZV_LOG_ERROR(" invalid  mediaId %ld  media size:%ld,!\n", index,
                     static_cast<long>(s->mediaInfos.size()));
        return 0;
    }
    type = s->mediaInfos[static_cast<size_t>(index)]->mediaType;
    return 1;
}
}  // namespace

long CameraIOLinux::getMediaTypeValue(long dev, long index, MediaType& type) {
    SharedLock lock(g_camera_mutex);
    CameraStreamInfo* s = checkId(dev, 0, "getMediaTypeValue");
    return s ? formatAt(s, index, type) : 0;
}

long CameraIOLinux::getStreamMediaTypeCount(long dev, long stream, long& count) {
    SharedLock lock(g_camera_mutex);
    CameraStreamInfo* s = checkId(dev, stream, "getStreamMediaTypeCount");
    if (!s) return 0;
    // An RV1126 camera reports exactly two formats for each of its streams, whatever its list
    // holds. getStreamMediaTypeValue must agree: index 0 is H.264, index 1 is H.265.
    if (devices[static_cast<size_t>(dev)]->cameraType == CAMERA_TYPE_RV1126)
        count = 2;
    else
        count = static_cast<long>(s->mediaInfos.size());
    return 1;
}

long CameraIOLinux::getStreamMediaTypeValue(long dev, long stream, long index, MediaType& type) {
    SharedLock lock(g_camera_mutex);
    CameraStreamInfo* s = checkId(dev, stream, "getStreamMediaTypeValue");
    if (!s) return 0;
    if (devices[static_cast<size_t>(dev)]->cameraType == CAMERA_TYPE_RV1126) {
        if (index != 0 && index != 1) {
            ZV_LOG_ERROR(" invalid  mediaId %ld  media size:%ld,!\n", index, 2L);
            return 0;
        }
        type = index == 0 ? MEDIA_TYPE_H264 : MEDIA_TYPE_H265;
        return 1;
    }
    return formatAt(s, index, type);
}

namespace {
// Stops at the first entry of the type, so resolutions are counted and indexed in that entry
// alone. Null entries are skipped, and no match gives null.
const CameraMediaInfo* firstOfType(const CameraStreamInfo* s, MediaType type, bool print) {
    for (const CameraMediaInfo* m : s->mediaInfos) {
        if (!m) continue;
        if (print)
            std::printf("*************mediaIfo->mediatype=%d,mediatype=%d\n", m->mediaType, type);
        if (m->mediaType == type) return m;
    }
    return nullptr;
}

// Unlike firstOfType, this goes on through later entries of the same type until one has the exact
// size. The result belongs to the device, so it is valid only while the list lock is held.
const CameraMediaResolution* findSize(const CameraStreamInfo* s, MediaType type, long w, long h) {
    for (const CameraMediaInfo* m : s->mediaInfos) {
        if (!m || m->mediaType != type) continue;
        for (const CameraMediaResolution* r : m->resolutions)
            if (r && r->width == w && r->height == h) return r;
    }
    return nullptr;
}
}  // namespace

long CameraIOLinux::getResolutionCount(long dev, long stream, MediaType type, long& count) {
    SharedLock lock(g_camera_mutex);
    CameraStreamInfo* s = checkId(dev, stream, "getResolutionCount");
    if (!s) return 0;
    // The same entry must be chosen here and in getResolutionValue, as the count returned is the
    // limit for the index there.
    const CameraMediaInfo* m = firstOfType(s, type, true);
    if (!m) return 0;
    count = static_cast<long>(m->resolutions.size());
    return 1;
}

long CameraIOLinux::getResolutionValue(long dev, long stream, MediaType type, long index,
                                       long& width, long& height) {
    SharedLock lock(g_camera_mutex);
    CameraStreamInfo* s = checkId(dev, stream, "getResolutionValue");
    if (!s) return 0;
    const CameraMediaInfo* m = firstOfType(s, type, false);
    if (!m) return 0;
    if (index < 0 || index >= static_cast<long>(m->resolutions.size())) {
        ZV_LOG_ERROR(" invalid  resolutionId %ld  resolution size:%ld,!\n", index,
                     static_cast<long>(m->resolutions.size()));
        return 0;
    }
    const CameraMediaResolution* r = m->resolutions[static_cast<size_t>(index)];
    width = r->width;
    height = r->height;
    return 1;
}

long CameraIOLinux::getFpsCount(long dev, long stream, MediaType type, long width, long height,
                                long& count) {
    SharedLock lock(g_camera_mutex);
    CameraStreamInfo* s = checkId(dev, stream, "getFpsCount");
    if (!s) return 0;
    // Width and height must match a listed resolution exactly; nothing is rounded to a near size.
    // With no match the result is 0 and count is unchanged.
    const CameraMediaResolution* r = findSize(s, type, width, height);
    if (!r) return 0;
    count = static_cast<long>(r->fpsList.size());
    return 1;
}

long CameraIOLinux::getFpsValue(long dev, long stream, MediaType type, long width, long height,
                                long index, long& fps) {
    SharedLock lock(g_camera_mutex);
    CameraStreamInfo* s = checkId(dev, stream, "getFpsValue");
    if (!s) return 0;
    const CameraMediaResolution* r = findSize(s, type, width, height);
    if (!r) return 0;
    if (index < 0 || index >= static_cast<long>(r->fpsList.size())) {
        ZV_LOG_ERROR(" invalid  fpsId %ld  fps size:%ld,!\n", index,
                     static_cast<long>(r->fpsList.size()));
        return 0;
    }
    fps = r->fpsList[static_cast<size_t>(index)];
    return 1;
}

// ---- preview parameters and callbacks ------------------------------------------------

long CameraIOLinux::setPreviewParams(long dev, long stream, long open, MediaType type, long width,
                                     long height, long fps) {
    SharedLock lock(g_camera_mutex);
    CameraStreamInfo* s = checkId(dev, stream, "setPreviewParams");
    if (!s) return 0;
    {
        // The settings lock covers just the comparison and is taken again to store. It is not held
        // during the driver call, so frame routing, which needs it for each frame, is not held up
        // by the driver.
        std::lock_guard<std::mutex> settings(m_settingsMutex);
        if (s->width == width && s->height == height && s->fps == fps && s->mediaType == type &&
            s->open == open) {
            ZV_LOG_INFO("the same previewParams has set, do not need reset ");
            return 1;
        }
    }
    if (stream == 0) {
        // The driver takes int, so values that would change in the conversion are refused: where
        // long has 64 bits, a width of 3000000000 ends here with 0.
        if (width < 0 || width > INT_MAX || height < 0 || height > INT_MAX || fps < 0 ||
            fps > INT_MAX)
            return 0;
        // Only the main stream is configured through V4L2. For other streams the values are just
        // stored, and startSubStreamPreview sends them to the controller later. If the driver
        // refuses, the stored settings stay as they were.
        if (!V4l2Driver::setPreviewParams(devices[static_cast<size_t>(dev)], 0, type,
                                          static_cast<int>(width), static_cast<int>(height),
                                          static_cast<int>(fps)))
            return 0;
    }
    std::lock_guard<std::mutex> settings(m_settingsMutex);
    s->open = open;
    s->mediaType = type;
    s->width = width;
    s->height = height;
    s->fps = fps;
    return 1;
}

long CameraIOLinux::getPreviewParams(long dev, long stream, long& open, MediaType& type,
                                     long& width, long& height, long& fps) {
    SharedLock lock(g_camera_mutex);
    CameraStreamInfo* s = checkId(dev, stream, "getPreviewParams");
    if (!s) return 0;
    std::lock_guard<std::mutex> settings(m_settingsMutex);
    open = s->open;
    type = s->mediaType;
    width = s->width;
    height = s->height;
    fps = s->fps;
    return 1;
}

long CameraIOLinux::setPreviewCallback(long dev, long stream, PreviewCallback callback) {
    SharedLock lock(g_camera_mutex);
    CameraStreamInfo* s = checkId(dev, stream, "setPreviewCallback");
    if (!s) return 0;
    std::lock_guard<std::mutex> settings(m_settingsMutex);
    // Takes effect from the next frame routed. Null is allowed: an extra stream without a callback
    // uses the one of the main stream.
    s->callback = callback;
    return 1;
}

long CameraIOLinux::setDeviceChangedCallback(DeviceChangedCallback callback) {
    // Null is refused and does not clear an earlier callback; init and uninit are what clear it.
    if (!callback) {
        ZV_LOG_INFO("Device Change Callback null return !  ");
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    deviceChangeCallback = callback;
    return 1;
}

long CameraIOLinux::getStreamFpsBps(long dev, long stream, double& fps, double& bps) {
    SharedLock lock(g_camera_mutex);
    CameraStreamInfo* s = checkId(dev, stream, "getStreamFpsBps");
    if (!s) return 0;
    // The stream's own mutex keeps the preview thread from updating or deleting the counter during
    // the read. Without a counter, before the first frame or after the stream closed, both values
    // are 0 and the call still succeeds.
    std::lock_guard<std::mutex> counter(s->mutex);
    if (s->fpsHelper) {
        fps = s->fpsHelper->GetFPS();
        bps = s->fpsHelper->GetBPS();
    } else {
        fps = 0;
        bps = 0;
    }
    return 1;
}

// ---- preview threads ---------------------------------------------------------------------

long CameraIOLinux::startPreview(long dev) {
    ZV_LOG_INFO("run in startPreview  !");
    CameraDevice* device = nullptr;
    // Holds an earlier preview of this device that is still ending. The shared pointer keeps the
    // entry alive after the locks are dropped.
    PreviewPtr old;
    {
        SharedLock lock(g_camera_mutex);
        if (dev < 0 || dev >= static_cast<long>(devices.size())) {
            ZV_LOG_ERROR("startPreview invalid  deviceId !\n");
            return 0;
        }
        device = checkDevId(dev, "startPreview");
        if (!device) return 0;
        std::lock_guard<std::mutex> threads(m_threadMutex);
        auto it = m_previews.find(device);
        if (it != m_previews.end()) {
            PreviewThread& p = *it->second;
            // A preview that is running or still starting counts as success, so repeated calls do
            // not create a second thread.
            if (!p.finished && !p.stopRequested) {
                ZV_LOG_INFO("startPreview device:%ld is already streaming ", dev);
                return 1;
            }
            // Waiting for the old preview from its own callback would never end, since the thread
            // cannot finish until that callback returns.
            if (!p.finished && p.threadId == std::this_thread::get_id()) {
                ZV_LOG_ERROR("startPreview device:%ld still ending, called from its preview\n", dev);
                return 0;
            }
            old = it->second;
        }
    }
    // Done without g_camera_mutex, because the old preview needs it shared to close, and a waiting
    // writer could keep it from getting it.
    if (old) waitFinished(old);

    PreviewPtr entry = std::make_shared<PreviewThread>();
    {
        SharedLock lock(g_camera_mutex);
        // The list may have changed while the earlier preview ended.
        if (dev < 0 || dev >= static_cast<long>(devices.size()) ||
            devices[static_cast<size_t>(dev)] != device) {
            ZV_LOG_ERROR("startPreview invalid  deviceId !\n");
            return 0;
        }
        // The old entry must be joined and erased first, otherwise the check below would take it
        // for a running preview.
        reapPreview(device);
        {
            std::lock_guard<std::mutex> threads(m_threadMutex);
            if (m_previews.count(device)) {
                // Another caller started it meanwhile.
                return 1;
            }
        }
        if (device->xuCtrl) {
            device->xuCtrl->AddInfo(true);
            // These cameras need their extra streams set up before the video node opens. The
            // XU_AFTER_OPEN kind is handled in onVideoStreamCreated.
            if (device->xuCtrl->GetMultipleStreamType() == MULTIPLE_STREAM_XU_BEFORE_OPEN)
                startSubStreamPreview(device);
        }
        // Held until the entry is in the map. The new thread needs this mutex in
        // onVideoStreamCreated, so it cannot look for its entry before it is registered with its
        // thread id.
        std::lock_guard<std::mutex> threads(m_threadMutex);
        try {
            // The thread gets a bare pointer, which stays valid because the map keeps the entry
            // until the thread has been joined.
            PreviewThread* raw = entry.get();
            entry->thread = std::thread([this, device, raw] { runReadVideoData(device, raw); });
        } catch (const std::exception& e) {
            ZV_LOG_ERROR("startPreview thread: %s\n", e.what());
            return 0;
        }
        entry->threadId = entry->thread.get_id();
        m_previews[device] = entry;
    }
    std::unique_lock<std::mutex> threads(m_threadMutex);
    // Waits until the thread reports Streaming or Failed, at most kStartWaitMs. The wait releases
    // m_threadMutex, which the thread needs to change the state.
    bool settled = m_threadCv.wait_for(threads, std::chrono::milliseconds(kStartWaitMs),
                                       [&] { return entry->state != PreviewThread::Starting; });
    if (!settled) {
        ZV_LOG_ERROR("startPreview device:%ld did not start streaming\n", dev);
        // The thread is not joined here. If the node comes up late, onVideoStreamCreated sees this
        // flag and stops the reading, and the entry is reaped by a later start, a removal or
        // uninit.
        entry->stopRequested = true;
        return 0;
    }
    return entry->state == PreviewThread::Streaming ? 1 : 0;
}

// Body of the preview thread. The driver call covers the whole stream and returns when reading
// ends; an exception is logged here, as one leaving a thread would terminate the process.
void CameraIOLinux::runReadVideoData(CameraDevice* device, PreviewThread* entry) {
    t_previewDevice = device;
    try {
        V4l2Driver::startReadVideoData(device, 0, this);
    } catch (const std::exception& e) {
        ZV_LOG_ERROR("runReadVideoData %s\n", e.what());
    }
    t_previewDevice = nullptr;
    std::lock_guard<std::mutex> threads(m_threadMutex);
    // Never reached Streaming, so the waiting startPreview must get a failure. A stream that ran
    // and then ended keeps its state.
    if (entry->state == PreviewThread::Starting) entry->state = PreviewThread::Failed;
    entry->finished = true;
    m_threadCv.notify_all();
}

// Marks the preview and tells the driver to stop, but does not wait. It returns the entry if there
// is something to wait for, and null if no preview exists or it has already finished.
CameraIOLinux::PreviewPtr CameraIOLinux::requestStop(CameraDevice* device) {
    PreviewPtr running;
    {
        std::lock_guard<std::mutex> threads(m_threadMutex);
        auto it = m_previews.find(device);
        if (it != m_previews.end() && !it->second->finished) {
            it->second->stopRequested = true;
            running = it->second;
        }
    }
    // The flag is set before this call. Should the node not be ready yet, onVideoStreamCreated
    // finds the flag and repeats the stop.
    V4l2Driver::stopReadVideoData(device, 0);
    return running;
}

// Has no time limit. It must not be called from the preview thread itself or with m_threadMutex
// held.
void CameraIOLinux::waitFinished(const PreviewPtr& entry) {
    std::unique_lock<std::mutex> threads(m_threadMutex);
    m_threadCv.wait(threads, [&] { return entry->finished; });
}

// Removes the entry of a finished preview and leaves a running one alone. Joining under
// m_threadMutex cannot block the thread: it sets finished as its last step under that mutex, so it
// no longer needs it once finished can be seen here.
void CameraIOLinux::reapPreview(CameraDevice* device) {
    std::lock_guard<std::mutex> threads(m_threadMutex);
    auto it = m_previews.find(device);
    if (it == m_previews.end() || !it->second->finished) return;
    // A finished thread only has to return: joining it here is short.
    if (it->second->thread.joinable()) it->second->thread.join();
    m_previews.erase(it);
}

void CameraIOLinux::joinAllPreviews() {
    // A separate list lets the waits below run without m_threadMutex, which each ending thread
    // needs in order to set finished.
    std::vector<PreviewPtr> all;
    {
        std::lock_guard<std::mutex> threads(m_threadMutex);
        for (auto& [device, p] : m_previews) {
            p->stopRequested = true;
            all.push_back(p);
        }
    }
    // One call stops reading on all devices, so the previews end side by side and not one after
    // another.
    V4l2Driver::stopAllReadVideoData();
    std::printf("CameraIOLinux::uninit() 5555555555555 previewThread=%d\n",
                static_cast<int>(all.size()));
    for (auto& p : all) waitFinished(p);
    std::lock_guard<std::mutex> threads(m_threadMutex);
    for (auto& [device, p] : m_previews)
        if (p->thread.joinable()) p->thread.join();
    m_previews.clear();
}

long CameraIOLinux::stopPreview(long dev) {
    ZV_LOG_INFO("run in stopPreview  !");
    PreviewPtr running;
    {
        // The lock keeps the device in place while the stop is sent and is dropped before the
        // wait, so the ending preview can take it.
        SharedLock lock(g_camera_mutex);
        CameraDevice* d = checkDevId(dev, "stopPreview");
        if (!d) return 0;
        running = requestStop(d);
    }
    // Once this returns no frame callback of the device runs any more; from
    // inside its own callback the preview ends after that callback returns.
    if (running && running->threadId != std::this_thread::get_id()) waitFinished(running);
    return 1;
}

void CameraIOLinux::startSubStreamPreview(CameraDevice* device) {
    if (!device->xuCtrl) return;
    std::lock_guard<std::mutex> settings(m_settingsMutex);
    // Starts at 1 because stream 0 is the V4L2 stream that the driver opens itself.
    for (size_t i = 1; i < device->streams.size(); ++i) {
        CameraStreamInfo* s = device->streams[i];
        if (!s || !s->open) continue;
        int id = static_cast<int>(s->id);
        // Size, format and rate go to the controller before Start, using the values last stored by
        // setPreviewParams.
        device->xuCtrl->SetCaptureSize(s->mediaType, static_cast<int>(s->width),
                                       static_cast<int>(s->height), static_cast<int>(s->fps), id);
        device->xuCtrl->Start(id);
    }
}

// Stops the open extra streams and forgets their settings and callbacks. A restart therefore needs
// setPreviewParams and setPreviewCallback again for each of them, while the main stream keeps its
// own. Clearing the values also keeps setPreviewParams from treating the same request as already
// set.
void CameraIOLinux::stopSubStreamPreview(CameraDevice* device) {
    std::lock_guard<std::mutex> settings(m_settingsMutex);
    for (size_t i = 1; i < device->streams.size(); ++i) {
        CameraStreamInfo* s = device->streams[i];
        if (!s || !s->open) continue;
        if (device->xuCtrl) device->xuCtrl->Stop(static_cast<int>(s->id));
        s->open = 0;
        s->fps = 0;
        s->width = 0;
        s->height = 0;
        s->mediaType = MEDIA_TYPE_UNKNOW;
        s->callback = nullptr;
    }
}

void CameraIOLinux::onVideoStreamCreated(long dev) {
    ZV_LOG_INFO("CameraIOLinux::onVideoStreamCreated deviceId:%d  ", static_cast<int>(dev));
    // The device comes from the thread and not from dev, as ids shift when another camera is
    // removed. On any other thread this is null and the call does nothing.
    CameraDevice* device = t_previewDevice;
    if (!device) return;
    {
        SharedLock lock(g_camera_mutex);
        // Cameras of this kind accept their extra streams only once the main stream exists. This
        // happens before the state changes, so startPreview returns success after the extra
        // streams were asked to start.
        if (device->xuCtrl &&
            device->xuCtrl->GetMultipleStreamType() == MULTIPLE_STREAM_XU_AFTER_OPEN)
            startSubStreamPreview(device);
    }
    std::lock_guard<std::mutex> threads(m_threadMutex);
    auto it = m_previews.find(device);
    if (it == m_previews.end()) return;
    it->second->state = PreviewThread::Streaming;
    // A stop that came while the node was being set up.
    if (it->second->stopRequested) V4l2Driver::stopReadVideoData(device, 0);
    m_threadCv.notify_all();
}

// The first frame after a start creates the counter, since closing the stream deletes it. Each
// frame then adds one to the frame count and its size to the total.
void CameraIOLinux::updateFpsBps(CameraStreamInfo* stream, long len) {
    std::lock_guard<std::mutex> counter(stream->mutex);
    if (!stream->fpsHelper) {
        stream->fpsHelper = new CQvxFpsHelper;
        stream->fpsHelper->StartTiming();
    } else {
        stream->fpsHelper->PauseTiming();
    }
    stream->fpsHelper->AddFrameCount();
    // Size is counted in whole units of 1024 bytes with the rest dropped: 1536 bytes add 1 and
    // 1000 bytes add 0.
    stream->fpsHelper->AddFrameBit(static_cast<unsigned long>(len / 1024.0));
}

// Runs on the preview thread for each buffer read. Under the locks it finds the target stream,
// copies what the callback needs and updates the rate counter; the callback itself runs after the
// locks are released.
void CameraIOLinux::onVideoDataReceived(long, long stream, unsigned char* data, long len) {
    CameraDevice* device = t_previewDevice;
    if (!device) return;
    PreviewCallback callback = nullptr;
    XuFrameRoute route;
    long id = 0;
    {
        SharedLock lock(g_camera_mutex);
        // Read afresh for each frame: a camera with id 2 becomes 1 once a camera before it is
        // removed, and the callback should see the current number.
        id = device->id;
        if (!checkId(id, stream, "onVideoDataReceived")) return;
        CameraStreamInfo* s = device->streams[static_cast<size_t>(stream)];
        if (!s) {
            ZV_LOG_ERROR("CameraIOLinux::onVideoDataReceived  streamInfo NULL return ! \n");
            return;
        }
        {
            std::lock_guard<std::mutex> settings(m_settingsMutex);
            // One V4L2 stream can carry frames of several streams. The route says which one this
            // frame belongs to and its type, size and length; false drops the frame uncounted.
            if (!routeXuFrame(*device, stream, data, len, route)) return;
            CameraStreamInfo* target = device->streams[static_cast<size_t>(route.stream)];
            // An extra stream without its own callback delivers to the main stream's, which can
            // tell them apart by the stream number it is given.
            callback = target->callback ? target->callback : device->streams[0]->callback;
        }
        updateFpsBps(device->streams[static_cast<size_t>(route.stream)], len);
    }
    // No lock is held here, so the callback may call back into this class, for instance to change
    // settings, without locking itself out.
    if (callback)
        callback(id, 0, route.stream, route.type, static_cast<int>(route.width),
                 static_cast<int>(route.height), route.refmode, data, route.length);
}

// Ends a stream in a fixed order: tell the application, stop the extra streams, then drop the rate
// counters. The device stays valid between the two locked parts, because cameraDeviceRemove
// refuses a device whose preview has not finished.
void CameraIOLinux::onVideoStreamClosed(long dev) {
    std::printf("CameraIOLinux::onVideoStreamClosed deviceId:%d  \n", static_cast<int>(dev));
    CameraDevice* device = t_previewDevice;
    if (!device) return;
    PreviewCallback callback = nullptr;
    long id = 0;
    {
        SharedLock lock(g_camera_mutex);
        id = device->id;
        std::lock_guard<std::mutex> settings(m_settingsMutex);
        if (!device->streams.empty() && device->streams[0]) callback = device->streams[0]->callback;
    }
    // The end of the stream is reported as a call with null data and length 0, so callbacks must
    // test the data before using it. It goes to the main stream's callback only.
    if (callback) callback(id, 0, 0, MEDIA_TYPE_UNKNOW, 0, 0, -1, nullptr, 0);
    SharedLock lock(g_camera_mutex);
    stopSubStreamPreview(device);
    for (CameraStreamInfo* s : device->streams) {
        if (!s) continue;
        // getStreamFpsBps may be reading the counter under the same shared list lock, so the
        // stream's mutex is what makes the deletion exclusive.
        std::lock_guard<std::mutex> counter(s->mutex);
        if (s->fpsHelper) {
            s->fpsHelper->ResetData();
            delete s->fpsHelper;
            s->fpsHelper = nullptr;
        }
    }
}

// ---- device removal ------------------------------------------------------------------------

long CameraIOLinux::cameraDeviceRemove(long index) {
    // The caller must hold g_camera_mutex exclusively, since the list changes and the device is
    // deleted. A device that is still streaming is kept and gives 0.
    CameraDevice* d = checkDevId(index, "cameraDeviceRemove");
    if (!d) return 0;
    {
        std::lock_guard<std::mutex> threads(m_threadMutex);
        auto it = m_previews.find(d);
        if (it != m_previews.end()) {
            if (!it->second->finished) {
                ZV_LOG_ERROR("cameraDeviceRemove %ld still streaming\n", index);
                return 0;
            }
            // The thread has to be joined before its entry is erased: destroying a std::thread
            // that is still joinable terminates the process.
            if (it->second->thread.joinable()) it->second->thread.join();
            m_previews.erase(it);
        }
    }
    ZV_LOG_INFO("cameraDeviceRemove size:%d", static_cast<int>(devices.size()));
    // Taken out of the list before anything is freed, so the list never holds a dead pointer.
    devices.erase(devices.begin() + index);
    for (CameraStreamInfo* s : d->streams) {
        if (!s) continue;
        std::lock_guard<std::mutex> counter(s->mutex);
        if (s->fpsHelper) s->fpsHelper->ResetData();
    }
    IXuCtrl::Release(d->xuCtrl);
    d->xuCtrl = nullptr;
    delete d;
    // An id is always the position in the list. After removing 1 of the devices 0, 1 and 2, the
    // former 2 becomes 1, so ids kept by callers must be read again.
    for (size_t i = 0; i < devices.size(); ++i) devices[i]->id = static_cast<long>(i);
    ZV_LOG_INFO("cameraDeviceRemove 22 size:%d", static_cast<int>(devices.size()));
    return 1;
}

// ---- controls ---------------------------------------------------------------------------------

namespace {
// A control operation on the list, read under the shared lock.
template <class F>
long underList(F f) {
    // Held for the whole operation, so neither the device nor its controller can be removed during
    // it. Being shared, it does not keep two control calls from running at once.
    SharedLock lock(g_camera_mutex);
    return f();
}
}  // namespace

// Expands to a return statement, so it must be the last thing in a method. Arguments are captured
// by reference, which lets outputs reach the caller's variables.
#define CAMERA_CONTROL(call) return underList([&] { return m_controls.call; })

long CameraIOLinux::getFrequency(long dev, long& f) { CAMERA_CONTROL(getFrequency(dev, f)); }
long CameraIOLinux::setFrequency(long dev, long f) { CAMERA_CONTROL(setFrequency(dev, f)); }
long CameraIOLinux::getPuCtRange(long dev, PUCTPropert p, long& supported, long& min, long& max,
                                 long& step, long& def, long& autoValue) {
    CAMERA_CONTROL(getPuCtRange(dev, p, supported, min, max, step, def, autoValue));
}
long CameraIOLinux::getPuCtValue(long dev, PUCTPropert p, long& value, long& autoFlag) {
    CAMERA_CONTROL(getPuCtValue(dev, p, value, autoFlag));
}
long CameraIOLinux::setPuCtValue(long dev, PUCTPropert p, long value, long autoFlag) {
    CAMERA_CONTROL(setPuCtValue(dev, p, value, autoFlag));
}
long CameraIOLinux::isXuSupport(long dev, XUPROPERTY p, long& supported) {
    CAMERA_CONTROL(isXuSupport(dev, p, supported));
}
long CameraIOLinux::setFlip(long dev, long on) { CAMERA_CONTROL(setFlip(dev, on)); }
long CameraIOLinux::setMirror(long dev, long on) { CAMERA_CONTROL(setMirror(dev, on)); }
long CameraIOLinux::getFlip(long dev, long& on) { CAMERA_CONTROL(getFlip(dev, on)); }
long CameraIOLinux::getMirror(long dev, long& on) { CAMERA_CONTROL(getMirror(dev, on)); }
long CameraIOLinux::setFaceTracking(long dev, long on) { CAMERA_CONTROL(setFaceTracking(dev, on)); }
long CameraIOLinux::getFaceTracking(long dev, long& on) { CAMERA_CONTROL(getFaceTracking(dev, on)); }
long CameraIOLinux::setSoundTracking(long dev, long on) { CAMERA_CONTROL(setSoundTracking(dev, on)); }
long CameraIOLinux::getSoundTracking(long dev, long& on) { CAMERA_CONTROL(getSoundTracking(dev, on)); }
long CameraIOLinux::setLed(long dev, long led, long on) { CAMERA_CONTROL(setLed(dev, led, on)); }
long CameraIOLinux::setRotation(long dev, long r) { CAMERA_CONTROL(setRotation(dev, r)); }
long CameraIOLinux::isSupportDfu(long dev, long& s) { CAMERA_CONTROL(isSupportDfu(dev, s)); }
long CameraIOLinux::setDfuMode(long dev) { CAMERA_CONTROL(setDfuMode(dev)); }
long CameraIOLinux::getSn(long dev, char* sn) { CAMERA_CONTROL(getSn(dev, sn)); }
long CameraIOLinux::getFWVersion(long dev, char* v) { CAMERA_CONTROL(getFWVersion(dev, v)); }
long CameraIOLinux::forceIFrame(long dev) { CAMERA_CONTROL(forceIFrame(dev)); }
long CameraIOLinux::setBps(long dev, long v) { CAMERA_CONTROL(setBps(dev, v)); }
long CameraIOLinux::setGop(long dev, long v) { CAMERA_CONTROL(setGop(dev, v)); }
long CameraIOLinux::setFps(long dev, long v) { CAMERA_CONTROL(setFps(dev, v)); }
// Needs no lock, as setSvct in CameraControls does not touch the list.
long CameraIOLinux::setSvct(long dev, long v) { return m_controls.setSvct(dev, v); }
long CameraIOLinux::isSupportStillPin(long dev, long& s) { CAMERA_CONTROL(isSupportStillPin(dev, s)); }
