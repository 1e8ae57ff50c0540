/*
 * Keeps the list of attached cameras and turns calls that name a camera by its index into calls on
 * that camera's object. init() loads the device configuration and starts four libraries;
 * updateDevices() then builds the list, and until it has run there is no camera to look up.
 * Lookups go through camera(), which copies a shared pointer under list_mutex, so the list may
 * change while an operation is still running on a camera. The hot-plug callback lowers
 * minRemovedSinceUpdate, and the next updateDevices() uses that mark to decide which open cameras
 * survive.
 */
#include "CamManager.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "CamCameraDev.h"
#include "DeviceConfig.h"
#include "Helper/zv_log.h"
#include "Helper/zv_strcopy.h"
#include "SdkPath.h"
#include "qvxcamera.h"
#include "qvxconvert.h"
#include "qvxmuxer.h"
#include "qvxrender.h"

namespace {

// Reaches the manager from the camera library's hot-plug thread.
std::atomic<CamManager*> g_CamManager_inner{nullptr};

// Stands in for the configured design type when a camera has no configuration entry.
constexpr int kNoEntryDesignType = 99;
constexpr std::size_t kCameraPathSize = 100;
constexpr std::size_t kCameraNameSize = ZVSDK_DEVNAME_SIZE;

// Ids and node of camera-library device i; false when the ids cannot be read.
bool identify(long i, long& vid, long& pid, std::string& path) {
    // Unreadable ids reject the device, whereas an unreadable node gives an empty path and still
    // counts as success. Two such empty paths compare equal later, leaving the ids and the index
    // to tell devices apart.
    if (!qvxcamera_get_camera_vid_pid(i, vid, pid)) return false;
    char buf[kCameraPathSize] = {};
    path = qvxcamera_get_camera_path(i, buf) ? std::string(buf, strnlen(buf, sizeof buf - 1)) : std::string();
    return true;
}

// Returns null for a type outside this list, so callers must test the result before copying it.
const char* mediaTypeName(long type) {
    switch (type) {
    case MEDIA_TYPE_MJPG: return "MJPG";
    case MEDIA_TYPE_YUY2: return "YUY2";
    case MEDIA_TYPE_H264: return "H264";
    case MEDIA_TYPE_H265: return "H265";
    case MEDIA_TYPE_NV12: return "NV12";
    case MEDIA_TYPE_NV21: return "NV21";
    default: return nullptr;
    }
}

// Bounded copy of a caller's path into a request buffer of cap bytes.
bool takePath(char* dst, std::size_t cap, const char* src) {
    // Looks for the terminator within cap bytes before copying, so a path that is too long is
    // refused rather than cut. With cap 8, seven characters pass and eight fail, because the
    // terminator needs the last byte.
    return src && strnlen(src, cap) < cap && zvutil::copyString(dst, cap, src);
}

}  // namespace

CamManager::CamManager() = default;

CamManager::~CamManager() {
    // The list is emptied under the lock but the cameras are shut after it is released, so
    // list_mutex is not held during device calls.
    std::vector<Entry> left;
    {
        std::lock_guard<std::mutex> lock(list_mutex);
        left.swap(normalCameras);
    }
    dropCameras(left);
    // The global pointer is cleared just when it names this object, so destroying one manager
    // leaves another that has since registered in place.
    if (g_CamManager_inner.load() == this) g_CamManager_inner.store(nullptr);
}

// Brings things up in dependency order: configuration first, then the camera, convert, muxer and
// render libraries. When a library fails to start, those started before it are stopped again, so a
// new library added here must also appear in the failure branches after it and in uninit().
long CamManager::init() {
    ZV_LOG_INFO("CamManager::init  ");
    mDeviceConfig.reset(new CDeviceConfig());

    std::string error;
    // The configuration file is located relative to the folder of this library, not the working
    // directory of the process.
    std::string self = zvsdk::ownLibraryPath(&error);
    if (self.empty()) {
        std::printf("strError = %s\n", error.c_str());
        return ERR_INVALIDPATH;
    }
    std::printf("\npathStr is %s\n", self.c_str());
    std::string folder = zvsdk::folderOf(self);
    std::string file = folder.empty() ? std::string() : folder + "/ZvCapture/DevMode.xml";
    std::printf("CamManager::init() %s\n", file.c_str());

    if (!CDeviceConfig::LoadDevConfig(file.c_str())) {
        ZV_LOG_ERROR("ZvSDK init load dev mode error! ");
        return ERR_INIT;
    }
    // These start functions report failure with 0, the reverse of the ERR_ codes this class
    // returns.
    if (qvxcamera_init() == 0) {
        ZV_LOG_ERROR("ZvSDK init qvx camera error! ");
        return ERR_INIT;
    }
    if (qvxconvert_init() == 0) {
        ZV_LOG_ERROR("ZvSDK init qvx convert error! ");
        qvxcamera_uninit();
        return ERR_INIT;
    }
    if (qvxmuxer_init() == 0) {
        ZV_LOG_ERROR("ZvSDK init qvx muxer error! ");
        qvxcamera_uninit();
        qvxconvert_uninit();
        return ERR_INIT;
    }
    if (qvxrender_init() == 0) {
        ZV_LOG_ERROR("ZvSDK init qvx render error! ");
        qvxcamera_uninit();
        qvxconvert_uninit();
        qvxmuxer_uninit();
        return ERR_INIT;
    }
    std::printf("CamManager::init() %d\n", 0);
    // LONG_MAX means that no removal has been seen. The mark and the global pointer are both set
    // before the callback is registered, so the first event finds a manager and a mark it can
    // lower.
    minRemovedSinceUpdate.store(LONG_MAX);
    g_CamManager_inner.store(this);
    // Removals are followed from the start, so that re-enumeration knows
    // which open cameras it may keep; the client's callback comes later.
    qvxcamera_set_device_changed_callback(&CamManager::DeviceChangeCallback);
    return ERR_NONE;
}

// Cameras go first, because they were created with pointers to configuration entries and work
// through the libraries. Releasing the configuration or stopping a library earlier would pull
// these from under an open camera.
long CamManager::uninit() {
    puts("CamManager::uninit() close cameras");
    closeAllCamera();
    std::vector<Entry> left;
    {
        std::lock_guard<std::mutex> lock(list_mutex);
        left.swap(normalCameras);
    }
    // closeAllCamera() has already closed what it could reach by index; this pass shuts any camera
    // that is still open and gives up the list's references.
    dropCameras(left);
    puts("CamManager::uninit() release device config");
    mDeviceConfig.reset();
    puts("CamManager::uninit() stop libraries");
    qvxcamera_uninit();
    qvxconvert_uninit();
    qvxmuxer_uninit();
    qvxrender_uninit();
    g_CamManager_inner.store(nullptr);
    puts("CamManager::uninit() done");
    return ERR_NONE;
}

// The count is read once and closeDev() looks up each index afresh. If the list shrinks meanwhile,
// the surplus indexes give ERR_OUTOFBOUNDS, which is ignored here.
long CamManager::closeAllCamera() {
    long n;
    {
        std::lock_guard<std::mutex> lock(list_mutex);
        n = static_cast<long>(normalCameras.size());
    }
    for (long i = 0; i < n; ++i) closeDev(i);
    return ERR_NONE;
}

// Creates the camera with a deleter of its own, so closing is tied to the last reference and not
// to leaving the list. The deleter runs on whichever thread lets go last. config may be null for a
// device without an entry.
CamManager::CameraPtr CamManager::makeCamera(int libIndex, int designType, DevConfig* config) {
    // A camera that leaves the manager while an operation still holds it is
    // closed by the last holder.
    CameraPtr cam(new CamCameraDev(libIndex, config), [](CamCameraDev* c) {
        if (c->isOpen()) shutCamera(*c, c->getUserIndex());
        delete c;
    });
    cam->m_ndevdesigntype = designType;
    return cam;
}

// The light call is made before closeDev(), while an open camera can still be reached. Recording
// is stopped last, after the device has been closed.
void CamManager::shutCamera(CamCameraDev& cam, long devIndex) {
    cam.setLightCtrl(devIndex, 0, 0);
    cam.closeDev();
    cam.stopRecord();
}

// Call this without list_mutex held, as all callers here do, since closing talks to the device.
// Entries whose camera was taken away earlier hold null and are skipped. Clearing the vector
// releases the references, but a camera still in use elsewhere is deleted later by its last
// holder.
void CamManager::dropCameras(std::vector<Entry>& dropped) {
    for (Entry& e : dropped) {
        if (e.camera && e.camera->isOpen()) shutCamera(*e.camera, e.camera->getUserIndex());
    }
    dropped.clear();
}

// An index at or above the lowest removed one is treated as gone without asking the library,
// because that device left or may have been renumbered. With minRemoved 2, entries 0 and 1 are
// compared by ids and path, while 2 and 3 fail at once.
bool CamManager::stillAttached(const Entry& e, long minRemoved) const {
    if (e.libIndex < 0 || e.libIndex >= minRemoved) return false;
    long vid = 0, pid = 0;
    std::string path;
    return identify(e.libIndex, vid, pid, path) && vid == e.vid && pid == e.pid && path == e.path;
}

long CamManager::updateDevices() {
    puts("***************CamManager::updateDevices() start");
    // Removals seen from here on belong to the next enumeration.
    long minRemoved = minRemovedSinceUpdate.exchange(LONG_MAX);

    // This copy holds references to the cameras, so they stay alive while the enumeration below
    // runs without the lock.
    std::vector<Entry> previous;
    {
        std::lock_guard<std::mutex> lock(list_mutex);
        previous = normalCameras;
    }

    long num = 0;
    qvxcamera_get_camera_count(num);
    // Groups 0 to 2 follow camMode and group 3 takes devices with no entry or another mode. Joined
    // in that order they form the user's indexes, which therefore differ from library indexes:
    // modes 1, 0 and no entry for library devices 0, 1, 2 give the list 1, 0, 2.
    std::vector<Entry> groups[4];
    // Finding no camera counts as a failed enumeration, so it takes the branch that keeps the
    // previous entries.
    bool failed = num <= 0;
    if (failed) puts("************************");
    for (long i = 0; !failed && i < num; ++i) {
        Entry e;
        e.libIndex = i;
        if (!identify(i, e.vid, e.pid, e.path)) {
            ZV_LOG_ERROR("get vid  pid error! ");
            failed = true;
            break;
        }
        // The product id comes first in this lookup, the opposite of the order used by identify().
        DevConfig* config = CDeviceConfig::GetDevConfig(static_cast<int>(e.pid), static_cast<int>(e.vid));
        int group = 3;
        if (config && config->camMode >= 0 && config->camMode <= 2) group = config->camMode;

        // An open camera that is still attached stays in the list, running.
        for (const Entry& old : previous) {
            // Matching ids and path are not enough, since a camera unplugged and plugged back in
            // can look identical; the minRemoved test rules out that case. A closed camera is not
            // carried over and gets a new object below.
            if (old.camera && old.libIndex == i && old.vid == e.vid && old.pid == e.pid && old.path == e.path &&
                i < minRemoved && old.camera->isOpen()) {
                e.camera = old.camera;
                break;
            }
        }
        if (!e.camera) e.camera = makeCamera(static_cast<int>(i), config ? config->camDesignType : kNoEntryDesignType, config);
        groups[group].push_back(std::move(e));
    }
    // Lets go of the extra references now, so that they do not keep removed cameras alive past
    // dropCameras().
    previous.clear();

    std::vector<Entry> dropped;
    if (failed) {
        // The previous list stays, but cameras that have gone are no longer
        // reachable through it.
        std::lock_guard<std::mutex> lock(list_mutex);
        // Entries of missing cameras stay in place with a null camera, so the remaining cameras
        // keep their indexes. The entry is copied before its pointer is reset, which passes the
        // reference on to dropped.
        for (Entry& e : normalCameras) {
            if (e.camera && !stillAttached(e, minRemoved)) {
                Entry gone = e;
                e.camera.reset();
                dropped.push_back(std::move(gone));
            }
        }
    } else {
        std::vector<Entry> list;
        for (auto& g : groups)
            for (auto& e : g) list.push_back(std::move(e));
        std::lock_guard<std::mutex> lock(list_mutex);
        // Compares with the current list rather than the earlier copy, as another thread may have
        // replaced it in between. Cameras are matched by pointer, so one that was carried over is
        // left running and the rest are handed to dropCameras().
        for (Entry& old : normalCameras) {
            bool kept = false;
            for (const Entry& e : list) kept = kept || (old.camera && e.camera == old.camera);
            if (!kept) dropped.push_back(std::move(old));
        }
        normalCameras = std::move(list);
        // The group sizes are still right here: their elements were moved from, but the vectors
        // themselves were not emptied.
        ZV_LOG_INFO("***********  normalCameras  %zu   t0 %zu   t1 %zu  t2 %zu  t3 %zu ", normalCameras.size(),
                    groups[0].size(), groups[1].size(), groups[2].size(), groups[3].size());
    }
    // Runs after the lock is released, so other threads can look up cameras while these are being
    // shut.
    dropCameras(dropped);
    return failed ? ERR_DEV_NOT_CONNECT : ERR_NONE;
}

// Enumerates again on each call, so indexes obtained earlier may name other cameras afterwards. A
// failed update is reported as a count of 0 with ERR_NONE, not as an error code.
long CamManager::getDevCount(long& count) {
    long r = updateDevices();
    if (r == ERR_NONE) {
        std::lock_guard<std::mutex> lock(list_mutex);
        count = static_cast<long>(normalCameras.size());
    } else {
        count = 0;
    }
    return ERR_NONE;
}

// Returns null for an index out of range and also for an entry whose camera has gone; callers
// answer both in the same way. The returned reference keeps the camera alive after the lock is
// released.
CamManager::CameraPtr CamManager::camera(long devIndex) {
    std::lock_guard<std::mutex> lock(list_mutex);
    if (devIndex < 0 || devIndex >= static_cast<long>(normalCameras.size())) return nullptr;
    return normalCameras[static_cast<std::size_t>(devIndex)].camera;
}

// ---- capability queries ----

namespace {

// Capability entry of a camera: 1 ids unreadable, 15 no entry, else 0.
long entryOf(CamCameraDev& cam, DevConfig*& config) {
    long vid = 0, pid = 0;
    if (!cam.getVidPid(vid, pid)) return ERR_UNKNOW;
    config = CDeviceConfig::GetDevConfig(static_cast<int>(pid), static_cast<int>(vid));
    return config ? ERR_NONE : ERR_NOT_FOUND;
}

// Custom sizes of a camera's entry; null without entry; 1 when ids unreadable.
long customSizes(CamCameraDev& cam, const std::vector<DevResolution>*& sizes) {
    DevConfig* config = nullptr;
    long r = entryOf(cam, config);
    // Unreadable ids end the query, but a missing entry does not: it continues with null sizes,
    // meaning that just the camera's own sizes apply. The result points into the entry's list and
    // is not a copy.
    if (r == ERR_UNKNOW) return r;
    sizes = (config && !config->caputreResolutionList.empty()) ? &config->caputreResolutionList : nullptr;
    return ERR_NONE;
}

}  // namespace

long CamManager::getCamMode(long devIndex, int& mode) {
    CameraPtr cam = camera(devIndex);
    if (!cam) return ERR_OUTOFBOUNDS;
    DevConfig* config = nullptr;
    long r = entryOf(*cam, config);
    if (r != ERR_NONE) return r;
    mode = config->camMode;
    return ERR_NONE;
}

long CamManager::getFuncType(long devIndex, int& funcType) {
    int mode = 0;
    long r = getCamMode(devIndex, mode);
    if (r != ERR_NONE) return r;
    // Mode 0 becomes function type 1 and any other mode becomes 2. On an error funcType is left as
    // it was.
    funcType = mode == 0 ? 1 : 2;
    return ERR_NONE;
}

long CamManager::getDevDimension(long devIndex, char* strDimension) {
    if (!strDimension) return ERR_PARAM;
    CameraPtr cam = camera(devIndex);
    if (!cam) return ERR_OUTOFBOUNDS;
    DevConfig* config = nullptr;
    long r = entryOf(*cam, config);
    if (r != ERR_NONE) return r;
    // The caller's buffer must hold ZVSDK_DIMENSION_SIZE bytes, as that is the limit given to the
    // copy.
    return config->copyDimension(strDimension, ZVSDK_DIMENSION_SIZE) ? ERR_NONE : ERR_PARAM;
}

// An empty string covers a bad index, a failed read and an empty name alike; the log tells the
// first two apart.
std::string CamManager::getDevName(long devIndex) {
    CameraPtr cam = camera(devIndex);
    if (!cam) {
        ZV_LOG_ERROR("getDevName  ERR_OUTOFBOUNDS ");
        return std::string();
    }
    char name[kCameraNameSize] = {};
    if (!cam->getDevName(name)) {
        ZV_LOG_ERROR("getDevName  qvx get name error ");
        return std::string();
    }
    return std::string(name, strnlen(name, sizeof name - 1));
}

namespace {

// Writes the low 16 bits as at least four lower-case hex digits, so 0x1a2 becomes "01a2". out must
// hold ZVSDK_IDTEXT_SIZE bytes.
long writeId(CamCameraDev& cam, char* out, bool vendor) {
    long vid = 0, pid = 0;
    if (!cam.getVidPid(vid, pid)) return ERR_UNKNOW;
    std::snprintf(out, ZVSDK_IDTEXT_SIZE, "%04lx", static_cast<unsigned long>(vendor ? vid : pid) & 0xFFFFul);
    return ERR_NONE;
}

}  // namespace

long CamManager::getDevVid(long devIndex, char* strvid) {
    if (!strvid) return ERR_PARAM;
    CameraPtr cam = camera(devIndex);
    return cam ? writeId(*cam, strvid, true) : long{ERR_OUTOFBOUNDS};
}

long CamManager::getDevPid(long devIndex, char* strpid) {
    if (!strpid) return ERR_PARAM;
    CameraPtr cam = camera(devIndex);
    return cam ? writeId(*cam, strpid, false) : long{ERR_OUTOFBOUNDS};
}

long CamManager::getDevSN(long devIndex, char* szDevSN) {
    CameraPtr cam = camera(devIndex);
    if (!cam) return ERR_OUTOFBOUNDS;
    if (!szDevSN) return ERR_PARAM;
    // The chip readers write up to 128 bytes; the caller's buffer holds
    // ZVSDK_DEVSN_SIZE.
    char sn[ZVSDK_DEVSN_SIZE] = {};
    long r = cam->getDevSN(devIndex, sn);
    // The whole buffer is copied even when the read failed, so szDevSN must have room for all
    // ZVSDK_DEVSN_SIZE bytes and r must be checked before the text is used.
    std::memcpy(szDevSN, sn, sizeof sn);
    return r;
}

// ---- forwarding ----

#define ZV_FORWARD(call)                          \
    do {                                          \
        CameraPtr cam = camera(devIndex);         \
        if (!cam) return ERR_OUTOFBOUNDS;         \
        return cam->call;                         \
    } while (0)

// ZV_FORWARD returns from the enclosing method, so nothing placed after it would run. It expects a
// parameter called devIndex, and its local pointer holds the camera until the forwarded call has
// finished.
long CamManager::camLightSupport(long devIndex, long& ISupportLight) { ZV_FORWARD(captureIsLight(ISupportLight)); }
long CamManager::getAutoAICaptureSupport(long devIndex, long& v) { ZV_FORWARD(captureIsAutoAiCaptrue(v)); }
long CamManager::camSetLightCtrl(long devIndex, long lightIndex, long lightModel) {
    ZV_FORWARD(setLightCtrl(devIndex, lightIndex, lightModel));
}

long CamManager::getMediaTypeCount(long devIndex, long& count) {
    CameraPtr cam = camera(devIndex);
    if (!cam) return ERR_OUTOFBOUNDS;
    // Reading into a local leaves the caller's value unchanged when the camera call fails; the
    // queries below follow the same pattern.
    long n = 0;
    if (!cam->getMediaTypeCount(n)) return ERR_UNKNOW;
    count = n;
    return ERR_NONE;
}

long CamManager::getMediaType(long devIndex, long index, long& type) {
    CameraPtr cam = camera(devIndex);
    if (!cam) return ERR_OUTOFBOUNDS;
    MediaType t = MEDIA_TYPE_UNKNOW;
    if (!cam->getMediaType(index, t)) {
        ZV_LOG_ERROR("getMediaTypeName  qvx error ");
        return ERR_UNKNOW;
    }
    type = t;
    return ERR_NONE;
}

long CamManager::getMediaTypeName(long devIndex, long index, char* mediaName) {
    if (!mediaName) return ERR_PARAM;
    long type = 0;
    long r = getMediaType(devIndex, index, type);
    if (r != ERR_NONE) return r;
    // A type without a name is logged and still returns ERR_NONE with mediaName unwritten, so
    // callers should initialise the buffer.
    const char* name = mediaTypeName(type);
    if (!name) {
        ZV_LOG_ERROR("getMediaTypeName unknown type ");
        return ERR_NONE;
    }
    zvutil::copyString(mediaName, ZVSDK_MEDIANAME_SIZE, name);
    return ERR_NONE;
}

long CamManager::getResolutionCount(long devIndex, long subtype, long& count) {
    CameraPtr cam = camera(devIndex);
    if (!cam) return ERR_OUTOFBOUNDS;
    long n = 0;
    if (!cam->getResolutionCount(subtype, n)) return ERR_UNKNOW;
    const std::vector<DevResolution>* custom = nullptr;
    if (customSizes(*cam, custom) != ERR_NONE) return ERR_UNKNOW;
    // Custom sizes are added for whichever subtype is asked about. The total has to match the
    // numbering in getResolution().
    if (custom) n += static_cast<long>(custom->size());
    count = n;
    return ERR_NONE;
}

long CamManager::getResolution(long devIndex, long subtype, long index, long& width, long& height) {
    CameraPtr cam = camera(devIndex);
    if (!cam) return ERR_OUTOFBOUNDS;
    const std::vector<DevResolution>* custom = nullptr;
    if (customSizes(*cam, custom) != ERR_NONE) return ERR_UNKNOW;
    // Custom sizes take the first indexes and the camera's own sizes follow. With two custom
    // sizes, indexes 0 and 1 come from the configuration and index 2 asks the camera for its size
    // 0.
    long n = custom ? static_cast<long>(custom->size()) : 0;
    if (index >= 0 && index < n) {
        width = (*custom)[static_cast<std::size_t>(index)].width;
        height = (*custom)[static_cast<std::size_t>(index)].height;
        return ERR_NONE;
    }
    long w = 0, h = 0;
    if (!cam->getResolution(subtype, index - n, w, h)) return ERR_UNKNOW;
    width = w;
    height = h;
    return ERR_NONE;
}

namespace {

// A custom size is served by the camera's first (largest) size; true when
// width and height were replaced.
bool substituteCustom(CamCameraDev& cam, const std::vector<DevResolution>* custom, long subtype, long& width,
                      long& height) {
    if (!custom) return false;
    for (const DevResolution& r : *custom) {
        if (r.width == width && r.height == height) {
            long w = 0, h = 0;
            // If the camera's first size cannot be read, width and height stay as they were and
            // the query goes on with the custom size.
            if (!cam.getResolution(subtype, 0, w, h)) return false;
            width = w;
            height = h;
            return true;
        }
    }
    return false;
}

}  // namespace

long CamManager::getFPSCount(long devIndex, long subtype, long width, long height, long& count) {
    CameraPtr cam = camera(devIndex);
    if (!cam) return ERR_OUTOFBOUNDS;
    const std::vector<DevResolution>* custom = nullptr;
    if (customSizes(*cam, custom) != ERR_NONE) return ERR_UNKNOW;
    // The replacement changes this method's own copies, so the caller doesn't see it. If a custom
    // 5000x4000 is served by a first size of 4000x3000, the rates counted are those of 4000x3000.
    // getFPS() must replace in the same way, or its indexes would not fit this count.
    substituteCustom(*cam, custom, subtype, width, height);
    long n = 0;
    if (!cam->getFPSCount(subtype, width, height, n)) return ERR_UNKNOW;
    count = n;
    return ERR_NONE;
}

long CamManager::getFPS(long devIndex, long subtype, long width, long height, long index, long& fps) {
    CameraPtr cam = camera(devIndex);
    if (!cam) return ERR_OUTOFBOUNDS;
    const std::vector<DevResolution>* custom = nullptr;
    if (customSizes(*cam, custom) != ERR_NONE) return ERR_UNKNOW;
    if (substituteCustom(*cam, custom, subtype, width, height))
        std::printf("CamManager::getFPS width=%ld，height=%ld\n", width, height);
    long f = 0;
    if (!cam->getFPS(subtype, width, height, index, f)) return ERR_UNKNOW;
    fps = f;
    return ERR_NONE;
}

long CamManager::getCurPreviewResolution(long devIndex, long& subtype, long& width, long& height, long& fps) {
    ZV_FORWARD(getPreviewResolution(subtype, width, height, fps));
}
long CamManager::regCallbackPreviewImage(long devIndex, callBackPreviewImage fun) {
    ZV_FORWARD(regCallbackPreviewImage(fun));
}
long CamManager::setRenderWindowInfo(long devIndex, void* handler, long width, long height) {
    ZV_FORWARD(setRenderWindowInfo(handler, static_cast<int>(width), static_cast<int>(height)));
}
// The size is passed on as given, custom sizes included; substituteCustom() is applied just to the
// two frame rate queries.
long CamManager::openDev(long devIndex, long subtype, long width, long height, long fps) {
    ZV_FORWARD(openDev(devIndex, subtype, width, height, fps));
}

// Also switches the light off and ends a recording. Results of those steps are not passed on: a
// camera that was found gives ERR_NONE.
long CamManager::closeDev(long devIndex) {
    CameraPtr cam = camera(devIndex);
    if (!cam) return ERR_OUTOFBOUNDS;
    shutCamera(*cam, devIndex);
    return ERR_NONE;
}

long CamManager::pause(long devIndex, long lstyle) { ZV_FORWARD(pause(lstyle)); }
long CamManager::zoomIn(long devIndex) { ZV_FORWARD(zoomIn()); }
long CamManager::zoomOut(long devIndex) { ZV_FORWARD(zoomOut()); }
long CamManager::originalPreview(long devIndex) { ZV_FORWARD(originalPreview()); }

long CamManager::startUVCRecord(long devIndex, int audioIndex, int isRecordSubDev, char* path) {
    ZV_FORWARD(startRecord(audioIndex, isRecordSubDev, path));
}
long CamManager::pushRecordFrame(long devIndex, unsigned char* data, int width, int height, int size, int dataType) {
    ZV_FORWARD(pushRecordFrame(data, width, height, size, dataType));
}
long CamManager::stopUVCRecord(long devIndex) { ZV_FORWARD(stopRecord()); }

long CamManager::setImageAutoCrop(long devIndex, long cropType) { ZV_FORWARD(setImageAutoCrop(cropType)); }
long CamManager::setImageManualCrop(long devIndex, int* posArray, int arrayLength) {
    ZV_FORWARD(setImageManualCrop(posArray, arrayLength));
}
long CamManager::getImageAutoCrop(long devIndex, long& cropType) { ZV_FORWARD(getImageAutoCrop(cropType)); }
long CamManager::setImageRotateMode(long devIndex, long rotateMode) { ZV_FORWARD(setImageRotateMode(rotateMode)); }
long CamManager::getImageRotateMode(long devIndex, long& rotateMode) { ZV_FORWARD(getImageRotateMode(rotateMode)); }
long CamManager::setImageJPGQuanlity(long devIndex, long q) { ZV_FORWARD(setImageJPGQuanlity(q)); }
long CamManager::getImageJPGQuanlity(long devIndex, long& q) { ZV_FORWARD(getImageJPGQuanlity(q)); }
long CamManager::setImageAdjust(long devIndex, long type) { ZV_FORWARD(setImageAdjust(type)); }
long CamManager::setImageOffsetCorrection(long devIndex, long type) { ZV_FORWARD(setImageOffsetCorrection(type)); }
long CamManager::setImageFillBorder(long devIndex, long type) { ZV_FORWARD(setImageFillBorder(type)); }
long CamManager::setImageDenoise(long devIndex, bool on) { ZV_FORWARD(setImageDenoise(on)); }
long CamManager::setImageColorStyle(long devIndex, long type) { ZV_FORWARD(setImageColorStyle(type)); }
long CamManager::setImageDPI(long devIndex, long xDPI, long yDPI) { ZV_FORWARD(setImageDPI(xDPI, yDPI)); }
long CamManager::getImageDPI(long devIndex, long& xDPI, long& yDPI) { ZV_FORWARD(getImageDPI(xDPI, yDPI)); }

long CamManager::setImageWaterMark(long devIndex, char* msg, long type, long fontSize, char* font, bool fItalic,
                                   bool fUnderline, bool fWeight, float angle, float transparent, long colorR,
                                   long colorG, long colorB, bool isAvailabel) {
    // A null font is replaced for printing, because passing null to %s is undefined behaviour.
    std::printf("CamManager::setImageWaterMark;font=%s\n", font ? font : "(null)");
    ZV_FORWARD(setImageWaterMark(msg, type, fontSize, font, fItalic, fUnderline, fWeight, angle, transparent, colorR,
                                 colorG, colorB, isAvailabel));
}

long CamManager::setImageFileSign(long devIndex, bool on) { ZV_FORWARD(setImageFileSign(devIndex, on)); }
long CamManager::setPunchHold(long devIndex, long type) { ZV_FORWARD(setPunchHold(type)); }
long CamManager::setRemoveFinger(long devIndex, long param) { ZV_FORWARD(setRemoveFinger(param)); }

// filePath is both input and output: on success it receives the text the camera left in the path
// buffer, which may be longer than what was passed in. It must therefore have room for
// ZVSDK_CAPTURE_PATH_SIZE bytes, however short the given path is.
long CamManager::captureImageFile(long devIndex, char* filePath, int* saveError) {
    // Cleared before any check, so the caller reads a defined value after an early return too.
    if (saveError) *saveError = 0;
    CameraPtr cam = camera(devIndex);
    if (!cam) return ERR_OUTOFBOUNDS;
    if (!filePath) return ERR_PARAM;
    char path[ZVSDK_CAPTURE_PATH_SIZE] = {};
    if (!takePath(path, sizeof path, filePath)) return ERR_PARAM;
    long r = cam->captureImageFile(path, saveError);
    if (r == ERR_NONE) zvutil::copyString(filePath, ZVSDK_CAPTURE_PATH_SIZE, std::string(path, strnlen(path, sizeof path - 1)));
    return r;
}

long CamManager::startAutoCapture(long devIndex, long type, long param, callBackAutoCapture fun, bool detection) {
    ZV_FORWARD(startAutoCapture(type, param, fun, detection));
}
long CamManager::pauseAutoCapture(long devIndex, long p) { ZV_FORWARD(pauseAutoCapture(p)); }
long CamManager::stopAutoCapture(long devIndex) { ZV_FORWARD(stopAutoCapture()); }
long CamManager::captureIsBook(long devIndex, long& isBook) { ZV_FORWARD(captureIsBook(isBook)); }

long CamManager::captureBookEx(long devIndex, char* filepath1, char* filepath2, const int& pageMask,
                               int* saveError) {
    if (saveError) *saveError = 0;
    CameraPtr cam = camera(devIndex);
    if (!cam) return ERR_OUTOFBOUNDS;
    // With a path missing there is nothing to copy, so the pointers go to the camera as they are
    // and its answer is returned; saveError keeps the 0 set above.
    if (!filepath1 || !filepath2) return cam->captureBookEx(filepath1, filepath2, pageMask);
    char left[ZVSDK_BOOK_PATH_SIZE] = {};
    char right[ZVSDK_BOOK_PATH_SIZE] = {};
    // Both paths are checked before the capture starts, so a bad second path cannot leave a
    // capture with just one page.
    if (!takePath(left, sizeof left, filepath1) || !takePath(right, sizeof right, filepath2)) return ERR_PARAM;
    long r = cam->captureBookEx(left, right, pageMask, saveError);
    // Both caller buffers are rewritten together and just on success; after a failure they still
    // hold the paths passed in.
    if (r == ERR_NONE) {
        zvutil::copyString(filepath1, ZVSDK_BOOK_PATH_SIZE, std::string(left, strnlen(left, sizeof left - 1)));
        zvutil::copyString(filepath2, ZVSDK_BOOK_PATH_SIZE, std::string(right, strnlen(right, sizeof right - 1)));
    }
    return r;
}

long CamManager::isFingleTrans(long devIndex) { ZV_FORWARD(isFingleTrans()); }
long CamManager::startFingleTranslate(long devIndex, callbackFingleTranslate fun) {
    ZV_FORWARD(startFingleTranslate(fun));
}
long CamManager::stopFingleTranslate(long devIndex) { ZV_FORWARD(stopFingleTranslate()); }

#undef ZV_FORWARD

// There is one callback for the whole manager, so the index is ignored. Passing null silences the
// client while removals are still tracked. The pointer is stored before registering, so an event
// that follows at once already finds it.
long CamManager::setCallBackDeviceChange(long /*devIndex*/, callBackDevChange fun) {
    puts("**********CamManager::setCallBackDeviceChange *****");
    devChangeCallback.store(fun);
    qvxcamera_set_device_changed_callback(&CamManager::DeviceChangeCallback);
    return ERR_NONE;
}

// Static because the library takes a plain function, hence the global pointer to find the manager.
// The client's callback runs on the library's thread too, so a slow one holds that thread up.
void CamManager::DeviceChangeCallback(USBDEVICECHANGETYPE type, long dev_id) {
    std::printf("********************type=%d,dev_id=%ld\n", static_cast<int>(type), dev_id);
    CamManager* self = g_CamManager_inner.load();
    if (!self) return;
    if (type == USB_DEVICE_CHANGE_REMOVE) {
        long seen = self->minRemovedSinceUpdate.load();
        // Keeps the minimum without a lock. A failed exchange reloads seen, and the loop ends once
        // the value is stored or a lower one is already there: removals 3, 1, 2 leave 1.
        // updateDevices() may reset the mark at the same time without losing this removal.
        while (dev_id < seen && !self->minRemovedSinceUpdate.compare_exchange_weak(seen, dev_id)) {
        }
    }
    callBackDevChange fun = self->devChangeCallback.load();
    // The event type is passed on by number, so the values of both enumerations must agree.
    if (fun) fun(static_cast<ZVSDK_DEVCHANGE>(type), "");
}

// Takes no device index and borrows the first listed entry that still has a camera, so combining
// files needs at least one camera in the list. The lock covers just the search, not the image
// work.
long CamManager::combineImage(char* imageFilePath1, char* imageFilePath2, char* imageFilePath, long type,
                              long offsetX, long offsetY, long Image2width, long Image2height) {
    CameraPtr cam;
    {
        std::lock_guard<std::mutex> lock(list_mutex);
        for (const Entry& e : normalCameras) {
            if (e.camera) {
                cam = e.camera;
                break;
            }
        }
    }
    if (!cam) return ERR_OUTOFBOUNDS;
    return cam->combineImage(imageFilePath1, imageFilePath2, imageFilePath, type, offsetX, offsetY, Image2width,
                             Image2height);
}
