/*
 * Simulates V4L2 cameras inside the process by standing in for the system calls a capture program
 * makes. SimPlatform fills a table of functions that lead back to itself, and install makes that
 * table current. A client then lists /dev, opens a node, negotiates a format, requests, maps and
 * queues buffers, starts streaming, and takes frames with poll and VIDIOC_DQBUF, where fillFrame
 * renders each picture. SimCamera holds the state of one device and the switches that inject
 * faults. The platform and its cameras share one mutex and one condition variable, which wake
 * waiters when frames, buffers or the plug state change.
 */
#include "sim/simcamera.h"
#include "sim/simmodescenes.h"

#include <climits>

#include <fcntl.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/simxchip.h"

namespace zvsim {

namespace {

// Spacing of the buffer offsets handed out by VIDIOC_QUERYBUF. They are keys rather than positions
// in a file: buffer 2 gets 0x2000000, and mmap divides by the step to get 2 back.
constexpr off_t kOffsetStep = 0x1000000;

// Must stay on steady_clock, because waitReady turns nextDueUs_ back into a steady_clock time
// point.
int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reports an error the way the C library does, so a call can end with one return statement.
int fail(int err) {
    errno = err;
    return -1;
}

// Copies at most cap - 1 bytes, so the field stays null-terminated: a 16-byte driver field holds
// 15 characters. cap must be at least 1, or cap - 1 would wrap.
void copyText(__u8* dst, size_t cap, const std::string& s) {
    std::memset(dst, 0, cap);
    std::memcpy(dst, s.data(), std::min(cap - 1, s.size()));
}

SimFrameSize size(uint32_t w, uint32_t h, std::vector<SimInterval> iv) { return {w, h, std::move(iv)}; }

// The current value starts at the default. Step and flags are not set here and keep what
// SimControl gives them.
SimControl control(uint32_t id, int32_t mn, int32_t mx, int32_t def, uint32_t type = V4L2_CTRL_TYPE_INTEGER) {
    SimControl c;
    c.id = id;
    c.minimum = mn;
    c.maximum = mx;
    c.defaultValue = def;
    c.value = def;
    c.type = type;
    return c;
}

}  // namespace

// The first size of the first format has a special role: addCamera makes it the format in force
// before any VIDIOC_S_FMT, here 1280x720 Motion-JPEG at 1/30 s.
SimCameraConfig defaultCameraConfig() {
    SimCameraConfig c;
    // Enumerated in the device's own order, not sorted.
    c.formats.push_back({V4L2_PIX_FMT_MJPEG, "Motion-JPEG",
                         {size(1280, 720, {{1, 30}, {1, 15}}), size(640, 480, {{1, 30}, {1, 15}}),
                          size(1920, 1080, {{1, 30}, {1, 15}}), size(2592, 1944, {{1, 15}, {1, 5}})},
                         false});
    // Intervals are fractions of a second, so {2, 15} means 7.5 frames per second, a rate that has
    // no whole-number form.
    c.formats.push_back({V4L2_PIX_FMT_YUYV, "YUYV 4:2:2",
                         {size(640, 480, {{1, 30}, {1, 15}}), size(1280, 720, {{1, 10}, {1, 5}}),
                          size(1920, 1080, {{2, 15}, {1, 5}}), size(2592, 1944, {{1, 2}})},
                         false});
    // The numbers are minimum, maximum and default. VIDIOC_S_CTRL checks a value against the first
    // two alone, so a menu control accepts any integer in its range.
    c.controls = {
        control(V4L2_CID_BRIGHTNESS, -64, 64, 0),
        control(V4L2_CID_CONTRAST, 0, 64, 32),
        control(V4L2_CID_SATURATION, 0, 128, 64),
        control(V4L2_CID_HUE, -40, 40, 0),
        control(V4L2_CID_GAMMA, 72, 500, 100),
        control(V4L2_CID_SHARPNESS, 0, 6, 3),
        control(V4L2_CID_BACKLIGHT_COMPENSATION, 0, 2, 1),
        control(V4L2_CID_AUTO_WHITE_BALANCE, 0, 1, 1, V4L2_CTRL_TYPE_BOOLEAN),
        control(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 2800, 6500, 4600),
        control(V4L2_CID_GAIN, 0, 100, 0),
        control(V4L2_CID_POWER_LINE_FREQUENCY, 0, 2, 1, V4L2_CTRL_TYPE_MENU),
        control(V4L2_CID_EXPOSURE_AUTO, 0, 3, 3, V4L2_CTRL_TYPE_MENU),
        control(V4L2_CID_EXPOSURE_ABSOLUTE, 1, 5000, 156),
        control(V4L2_CID_FOCUS_ABSOLUTE, 0, 1023, 68),
        control(V4L2_CID_FOCUS_AUTO, 0, 1, 1, V4L2_CTRL_TYPE_BOOLEAN),
        control(V4L2_CID_ZOOM_ABSOLUTE, 100, 500, 100),
    };
    return c;
}

// Takes memory straight from the kernel, so it is page-aligned like a real mapping and starts
// zeroed. A failed mapping does not throw; VIDIOC_REQBUFS checks ok() and answers ENOMEM.
SimBufferMemory::SimBufferMemory(size_t bytes) : wanted_(bytes) {
    if (bytes == 0) return;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    data_ = static_cast<uint8_t*>(p);
    size_ = bytes;
}

SimBufferMemory::~SimBufferMemory() {
    if (data_) ::munmap(data_, size_);
}

// ---- SimCamera ---------------------------------------------------------------

SimCamera::SimCamera(SimPlatform* platform, SimCameraConfig cfg, int captureIndex)
    : platform_(platform), cfg_(std::move(cfg)), captureIndex_(captureIndex) {}

std::string SimCamera::capturePath() const { return "/dev/video" + std::to_string(captureIndex_); }
// Empty when the camera has no metadata node, so callers must test for that. Otherwise it is the
// number after the capture node, which addCamera keeps free.
std::string SimCamera::metadataPath() const {
    return cfg_.metadataNode ? "/dev/video" + std::to_string(captureIndex_ + 1) : std::string();
}

// Declares a lock that lasts to the end of the enclosing block. The mutex belongs to the platform,
// so the cameras of one platform exclude each other, and a camera must not be used after its
// platform is gone.
#define SIM_LOCKED std::lock_guard<std::mutex> lock(platform_->mutex_)

// The next n opens of either node fail with EACCES. Opens made while unplugged fail earlier and do
// not use up the count.
void SimCamera::denyOpens(int n) { SIM_LOCKED; denyOpens_ = n; }
// Open descriptors stay valid but their ioctls answer ENODEV. The notify wakes a thread blocked in
// waitReady, which would otherwise sleep on until its next wake-up time.
void SimCamera::unplug() {
    {
        SIM_LOCKED;
        plugged_ = false;
    }
    platform_->cv_.notify_all();
}
// Nothing is reset, so descriptors opened before the unplug work again. No notify is needed
// because nobody waits for the camera to come back.
void SimCamera::plug() {
    SIM_LOCKED;
    plugged_ = true;
}
void SimCamera::stall(bool on) {
    {
        SIM_LOCKED;
        stalled_ = on;
        // Makes the next frame due at once and restarts the schedule from here, so the frames
        // missed during the stall are not delivered in a burst.
        if (!on) nextDueUs_ = nowUs();
    }
    platform_->cv_.notify_all();
}
// The index counts from 0 at each VIDIOC_STREAMON. An entry is not removed when used, so the same
// frame is spoiled again after a restart.
void SimCamera::setFrameFault(uint64_t frameIndex, FrameFault fault) { SIM_LOCKED; frameFaults_[frameIndex] = fault; }
// A value above 0 overrides the negotiated frame rate; 0 or a negative one goes back to it.
void SimCamera::setFrameIntervalMs(int ms) { SIM_LOCKED; intervalMs_ = std::max(0, ms); }
// Pose i belongs to frame i of the stream. Three poses set when frame 10 is next therefore show
// the last one straight away; continueWith is the call that starts from the first.
void SimCamera::setPoses(std::vector<ScenePose> poses) {
    SIM_LOCKED;
    poses_ = std::move(poses);
    posesFrom_ = 0;
}
void SimCamera::continueWith(std::vector<ScenePose> poses) {
    SIM_LOCKED;
    poses_ = std::move(poses);
    // Anchors the list at the next frame: if frameIndex_ is 10, frame 10 shows the first pose and
    // frame 11 the second. VIDIOC_STREAMON sets the anchor back to 0.
    posesFrom_ = frameIndex_;
}
void SimCamera::setScene(SceneKind kind) { SIM_LOCKED; scene_ = kind; }
// Takes precedence over poses and scene. fillFrame calls it with the platform mutex held, so the
// provider must not call the locking methods of a camera or the platform, or it would deadlock.
void SimCamera::setFrameProvider(FrameProvider provider) { SIM_LOCKED; provider_ = std::move(provider); }
// The next given number of these requests fail with this error, after which the entry is removed.
// A new call for the same request replaces the old setting.
void SimCamera::failIoctl(unsigned long request, int error, int times) { SIM_LOCKED; ioctlFaults_[request] = {error, times}; }
// ioctl runs the hook after releasing the mutex, so it may call camera methods such as
// queueXuReply. It runs on the thread that made the request.
void SimCamera::onXuSet(XuSetHook hook) { SIM_LOCKED; xuSetHook_ = std::move(hook); }
// Mapping the buffer with this index fails with EINVAL until the setting is changed.
void SimCamera::failMmapAt(int index) { SIM_LOCKED; failMmapAt_ = index; }
// From 0 up, n replaces the buffer count the client asked for, even if it is larger; a negative n
// restores the normal limit of 8.
void SimCamera::grantBuffers(int n) { SIM_LOCKED; grant_ = n; }
void SimCamera::interruptPolls(int n) { SIM_LOCKED; interruptPolls_ = n; }

// Sets what UVC_GET_CUR returns and what UVC_GET_LEN measures. A later UVC_SET_CUR from the client
// overwrites it.
void SimCamera::setXuValue(int unit, int selector, std::vector<uint8_t> value) {
    SIM_LOCKED;
    xuValues_[{unit, selector}] = std::move(value);
}
// Queued replies are used once each, in order, before the stored value is consulted. A non-zero
// error makes that one query fail instead of returning data.
void SimCamera::queueXuReply(int unit, int selector, std::vector<uint8_t> reply, int error) {
    SIM_LOCKED;
    xuQueue_[{unit, selector}].push_back({std::move(reply), error});
}
// Stays in force for that query until replaced. It acts on UVC_SET_CUR and UVC_GET_CUR, and on
// other queries too when the unit has an attached device.
void SimCamera::failXu(int unit, int selector, int query, int error) {
    SIM_LOCKED;
    xuFaults_[{{unit, selector}, query}] = error;
}
std::vector<SimXuRequest> SimCamera::xuRequests() const { SIM_LOCKED; return xuLog_; }
// An attached device answers for the whole unit, so stored values, queued replies and the set hook
// are bypassed there. A null pointer detaches it.
void SimCamera::attachXuDevice(int unit, std::shared_ptr<SimXuDevice> device) {
    SIM_LOCKED;
    if (device) xuDevices_[unit] = std::move(device);
    else xuDevices_.erase(unit);
}
// Returns an empty vector both for a selector that was never set and for one holding an empty
// value.
std::vector<uint8_t> SimCamera::xuValue(int unit, int selector) const {
    SIM_LOCKED;
    auto it = xuValues_.find({unit, selector});
    return it == xuValues_.end() ? std::vector<uint8_t>() : it->second;
}

// Leaves value untouched and returns false when the camera has no such control.
bool SimCamera::controlValue(uint32_t id, int32_t& value) const {
    SIM_LOCKED;
    for (const auto& c : cfg_.controls)
        if (c.id == id) {
            value = c.value;
            return true;
        }
    return false;
}
std::vector<std::pair<uint32_t, int32_t>> SimCamera::controlWrites() const { SIM_LOCKED; return controlWrites_; }
uint32_t SimCamera::currentFourcc() const { SIM_LOCKED; return fourcc_; }
uint32_t SimCamera::currentWidth() const { SIM_LOCKED; return width_; }
uint32_t SimCamera::currentHeight() const { SIM_LOCKED; return height_; }
// Whole-number division, so {1, 30} gives 30 but {2, 15} gives 7 for 7.5 frames per second. A zero
// numerator gives 0 instead of dividing by it.
uint32_t SimCamera::currentFps() const {
    SIM_LOCKED;
    return interval_.numerator ? interval_.denominator / interval_.numerator : 0;
}
uint64_t SimCamera::framesServed() const { SIM_LOCKED; return frameIndex_; }
// Returns false on timeout. The count restarts at VIDIOC_STREAMON, so n refers to the current run
// of the stream. It locks directly rather than through SIM_LOCKED because the wait has to release
// the mutex.
bool SimCamera::waitFramesServed(uint64_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(platform_->mutex_);
    return platform_->cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return frameIndex_ >= n; });
}
int SimCamera::opens() const { SIM_LOCKED; return opens_; }
int SimCamera::polls() const { SIM_LOCKED; return polls_; }
int SimCamera::emptyPolls() const { SIM_LOCKED; return emptyPolls_; }
// The longest timeout asked for, not the time spent; a negative, endless timeout counts as
// INT_MAX.
int SimCamera::longestPollMs() const { SIM_LOCKED; return longestPollMs_; }
// Counts polls that ran out of time without a frame. Interrupted polls and those ending in an
// error are not included.
bool SimCamera::waitEmptyPolls(int n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(platform_->mutex_);
    return platform_->cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return emptyPolls_ >= n; });
}
std::vector<unsigned long> SimCamera::ioctlLog() const { SIM_LOCKED; return ioctlLog_; }
bool SimCamera::streaming() const { SIM_LOCKED; return streaming_; }

#undef SIM_LOCKED

// ---- SimPlatform -------------------------------------------------------------

namespace {
SimPlatform* self(void* ctx) { return static_cast<SimPlatform*>(ctx); }
}  // namespace

// Each entry is a lambda without captures that finds its platform through ctx. That is the address
// of this object, so the platform must stay where it is while the seam is in use.
SimPlatform::SimPlatform() {
    seam_.ctx = this;
    seam_.opendir = [](void* c, const char* p) { return self(c)->opendir(p); };
    seam_.readdir = [](void* c, void* d) { return self(c)->readdir(d); };
    seam_.closedir = [](void* c, void* d) { return self(c)->closedir(d); };
    seam_.open = [](void* c, const char* p, int f) { return self(c)->open(p, f); };
    seam_.close = [](void* c, int fd) { return self(c)->close(fd); };
    seam_.ioctl = [](void* c, int fd, unsigned long r, void* a) { return self(c)->ioctl(fd, r, a); };
    seam_.poll = [](void* c, struct pollfd* f, nfds_t n, int t) { return self(c)->poll(f, n, t); };
    // The address hint, protection and flags are dropped: a buffer already has its memory, and
    // mmap just looks it up.
    seam_.mmap = [](void* c, void*, size_t len, int, int, int fd, off_t off) {
        return self(c)->mmap(len, fd, off);
    };
    seam_.munmap = [](void* c, void* a, size_t len) { return self(c)->munmap(a, len); };
    seam_.fopen = [](void* c, const char* p, const char*) { return self(c)->fopen(p); };
    // Goes to the real fclose, because the streams given out by fopen are real ones made with
    // fmemopen.
    seam_.fclose = [](void*, FILE* f) { return std::fclose(f); };
    seam_.usleep = [](void* c, unsigned us) { return self(c)->usleep(us); };
    seam_.socket = [](void* c, int d, int t, int p) { return self(c)->socket(d, t, p); };
    seam_.setsockopt = [](void* c, int fd, int level, int name, const void* v, socklen_t l) {
        return self(c)->setsockopt(fd, level, name, v, l);
    };
    seam_.bind = [](void* c, int fd, const struct sockaddr* a, socklen_t l) {
        return self(c)->bind(fd, a, l);
    };
    seam_.recvmsg = [](void* c, int fd, struct msghdr* m, int) { return self(c)->recvmsg(fd, m); };
    seam_.shutdown = [](void* c, int fd, int) { return self(c)->shutdown(fd); };
    seam_.realpath = [](void* c, const char* p, char* r) { return self(c)->realpath(p, r); };
}

SimPlatform::~SimPlatform() = default;

// Must be called without the mutex held. The camera is complete, including its starting format,
// before it joins the list that other calls search.
std::shared_ptr<SimCamera> SimPlatform::addCamera(SimCameraConfig cfg) {
    std::lock_guard<std::mutex> lock(mutex_);
    int index = 0;
    // Numbers follow on from the cameras already there: one with a metadata node takes video0 and
    // video1, so the next starts at video2. Unplugged cameras keep their numbers.
    for (const auto& c : cameras_) index += c->cfg_.metadataNode ? 2 : 1;
    if (cfg.busInfo.empty())
        cfg.busInfo = "usb-0000:00:14.0-" + std::to_string(cameras_.size() + 1);
    std::shared_ptr<SimCamera> cam(new SimCamera(this, std::move(cfg), index));
    // Gives VIDIOC_G_FMT and the buffer size a usable value before the client sets a format. A
    // configuration without formats or sizes skips this.
    if (!cam->cfg_.formats.empty() && !cam->cfg_.formats[0].sizes.empty()) {
        const SimFrameSize& s = cam->cfg_.formats[0].sizes[0];
        setFormat(*cam, cam->cfg_.formats[0].fourcc, s.width, s.height);
    }
    cameras_.push_back(cam);
    return cam;
}

// The name appears in the listing and realpath accepts it, but open answers ENOENT because it
// searches cameras alone.
void SimPlatform::addDevEntry(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    extraEntries_.push_back(name);
}
void SimPlatform::setDevMissing(bool missing) {
    std::lock_guard<std::mutex> lock(mutex_);
    devMissing_ = missing;
}
void SimPlatform::setInputDevicesMissing(bool missing) {
    std::lock_guard<std::mutex> lock(mutex_);
    inputMissing_ = missing;
}
// Hands out a pointer to a member, so the platform must outlive every use of the seam.
void SimPlatform::install() const { setCameraSeam(&seam_); }

// Checked before the generated text, so it can replace a camera's sysfs files or the input device
// list as well as add new paths.
void SimPlatform::setFile(const std::string& path, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_[path] = text;
}
// Followed by realpath only; open and fopen compare the path as given.
void SimPlatform::addLink(const std::string& path, const std::string& target) {
    std::lock_guard<std::mutex> lock(mutex_);
    links_[path] = target;
}

std::vector<unsigned> SimPlatform::sleeps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
}
// Counts open camera nodes, not sockets. It drops to 0 once a client has closed every node it
// opened.
int SimPlatform::openDescriptors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(fds_.size());
}
// Counts buffers still mapped, which may outlast the descriptor they were mapped through.
int SimPlatform::liveMappings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(mappings_.size());
}

SimPlatform& SimPlatform::environmentPlatform() {
    // Lives for the whole process: preview threads may still use it at exit.
    static SimPlatform* platform = [] {
        auto* p = new SimPlatform;
        auto cam = p->addCamera();
        attachXChip(*cam)->loadSettingsImage();
        // ZV_SIMULATED_SCENE names what the camera shows (an open book and so on).
        SceneKind kind;
        // kind has no value until sceneOfName succeeds, so it is used just in that case; otherwise
        // the camera keeps its initial scene.
        if (sceneOfName(std::getenv("ZV_SIMULATED_SCENE"), kind)) cam->setScene(kind);
        return p;
    }();
    return *platform;
}

// Knows the exact path "/dev" and nothing else. The listing is copied into a Dir here, so plugging
// or unplugging during a scan does not change it. The caller must release it with closedir.
void* SimPlatform::opendir(const char* path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!path || std::strcmp(path, "/dev") != 0 || devMissing_) {
        errno = ENOENT;
        return nullptr;
    }
    auto* d = new Dir;
    auto add = [d](const std::string& name) {
        struct dirent e;
        // Zeroing leaves d_type at DT_UNKNOWN, so a client cannot rely on the type and has to go
        // by the name.
        std::memset(&e, 0, sizeof e);
        std::snprintf(e.d_name, sizeof e.d_name, "%s", name.c_str());
        d->entries.push_back(e);
    };
    // Entries that are not cameras; open answers ENOENT for them.
    for (const char* n : {".", "..", "null", "tty0", "v4l-subdev0"}) add(n);
    for (const auto& c : cameras_) {
        if (!c->plugged_) continue;
        // substr(5) strips "/dev/", turning "/dev/video0" into "video0".
        add(c->capturePath().substr(5));
        if (c->cfg_.metadataNode) add(c->metadataPath().substr(5));
    }
    for (const auto& n : extraEntries_) add(n);
    return d;
}

// Takes no lock because the listing belongs to the caller who opened it. The returned entry stays
// valid until closedir.
struct dirent* SimPlatform::readdir(void* dir) {
    auto* d = static_cast<Dir*>(dir);
    if (!d || d->next >= d->entries.size()) return nullptr;
    return &d->entries[d->next++];
}

int SimPlatform::closedir(void* dir) {
    delete static_cast<Dir*>(dir);
    return 0;
}

// Compares the path with each camera's capture and metadata nodes. An unplugged camera answers
// ENOENT before denied opens are considered.
int SimPlatform::open(const char* path, int /*flags*/) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!path) return fail(EFAULT);
    for (const auto& c : cameras_) {
        bool meta = c->cfg_.metadataNode && c->metadataPath() == path;
        if (c->capturePath() != path && !meta) continue;
        if (!c->plugged_) return fail(ENOENT);
        if (c->denyOpens_ > 0) {
            --c->denyOpens_;
            return fail(EACCES);
        }
        // Numbers only count up, so a closed one is not given to a later open of a node. They mean
        // nothing to the kernel and work just with the functions of this platform.
        int fd = nextFd_++;
        fds_[fd] = {c, meta};
        ++c->opens_;
        return fd;
    }
    return fail(ENOENT);
}

int SimPlatform::close(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Sockets are tried first, as they are kept apart from camera descriptors. The notify lets
    // threads waiting on the condition variable notice that the socket is gone.
    if (sockets_.erase(fd)) {
        cv_.notify_all();
        return 0;
    }
    auto it = fds_.find(fd);
    if (it == fds_.end()) return fail(EBADF);
    SimCamera& cam = *it->second.camera;
    // Only the descriptor that owns the buffers ends the stream by closing. Closing a metadata
    // node or a second capture descriptor leaves it running.
    if (cam.owner_ == fd) {
        // Mapped memory stays alive until it is unmapped.
        cam.owner_ = -1;
        cam.streaming_ = false;
        cam.buffers_.clear();
    }
    fds_.erase(it);
    return 0;
}

// Microseconds between frames, with a forced interval taking precedence. {1, 30} gives 33333 and
// {2, 15} gives 133333; multiplying before dividing keeps that precision. A zero denominator falls
// back to 33333.
int64_t SimPlatform::intervalUs(const SimCamera& cam) const {
    if (cam.intervalMs_ > 0) return static_cast<int64_t>(cam.intervalMs_) * 1000;
    if (cam.interval_.denominator == 0) return 33333;
    return static_cast<int64_t>(cam.interval_.numerator) * 1000000 / cam.interval_.denominator;
}

// Needs the stream on, no stall, the due time reached and at least one queued buffer. The mutex
// must be held.
bool SimPlatform::frameReady(const SimCamera& cam) const {
    if (!cam.streaming_ || cam.stalled_ || nowUs() < cam.nextDueUs_) return false;
    for (const auto& b : cam.buffers_)
        if (b.queued) return true;
    return false;
}

// Waits until a frame is due, the camera leaves, or the time is up; true when
// the caller should look at the camera again (frame ready or unplugged).
bool SimPlatform::waitReady(std::unique_lock<std::mutex>& lock, SimCamera& cam, int timeoutMs) {
    // Caps the wait at five seconds, so even an endless timeout comes back and poll then reports
    // that nothing arrived.
    if (timeoutMs < 0 || timeoutMs > 5000) timeoutMs = 5000;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // A stopped stream also returns true, so callers must check the plug and stream state
        // themselves before expecting a frame.
        if (!cam.plugged_ || !cam.streaming_ || frameReady(cam)) return true;
        auto wake = deadline;
        if (cam.streaming_ && !cam.stalled_) {
            auto due = std::chrono::steady_clock::time_point(std::chrono::microseconds(cam.nextDueUs_));
            if (due < wake) wake = due;
        }
        // Tested after the readiness check, so a timeout of 0 still reports a frame that is
        // already due.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        cv_.wait_until(lock, wake);
    }
}

int SimPlatform::poll(struct pollfd* fds, nfds_t n, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Handles exactly one descriptor per call; other counts are rejected with EINVAL.
    if (n != 1 || !fds) return fail(EINVAL);
    auto it = fds_.find(fds[0].fd);
    if (it == fds_.end()) {
        fds[0].revents = POLLNVAL;
        return 1;
    }
    // A copy of the shared pointer, because waitReady releases the mutex and another thread may
    // close the descriptor meanwhile. The iterator must not be used after the wait.
    std::shared_ptr<SimCamera> cam = it->second.camera;
    ++cam->polls_;
    // Records the timeout as requested, before waitReady caps it.
    cam->longestPollMs_ = std::max(cam->longestPollMs_, timeoutMs < 0 ? INT_MAX : timeoutMs);
    if (cam->interruptPolls_ > 0) {
        --cam->interruptPolls_;
        return fail(EINTR);
    }
    if (!waitReady(lock, *cam, timeoutMs)) {
        fds[0].revents = 0;
        ++cam->emptyPolls_;
        // Wakes waitEmptyPolls, which watches the counter just raised.
        cv_.notify_all();
        return 0;
    }
    // A descriptor that does not own the buffers, such as a metadata node, gets the error events
    // too, as does a stream that is not running.
    if (!cam->plugged_ || !cam->streaming_ || cam->owner_ != fds[0].fd)
        fds[0].revents = POLLERR | POLLHUP;
    else
        fds[0].revents = POLLIN;
    return 1;
}

// Adjusts the request to the nearest supported format instead of rejecting it, as V4L2 drivers do.
// An unknown fourcc falls back to the first format, and an empty format list leaves the camera
// unchanged.
void SimPlatform::setFormat(SimCamera& cam, uint32_t fourcc, uint32_t w, uint32_t h) {
    const SimFormat* fmt = nullptr;
    for (const auto& f : cam.cfg_.formats)
        if (f.fourcc == fourcc) fmt = &f;
    if (!fmt && !cam.cfg_.formats.empty()) fmt = &cam.cfg_.formats[0];
    if (!fmt || fmt->sizes.empty()) return;
    const SimFrameSize* best = &fmt->sizes[0];
    uint32_t bw = best->width, bh = best->height;
    if (fmt->stepwise && fmt->sizes.size() >= 2) {
        // For a stepwise format, sizes[0] is the minimum and sizes[1] the maximum, which
        // std::clamp needs in that order. Masking the low bit makes the width even: 641 becomes
        // 640.
        bw = std::clamp(w, fmt->sizes[0].width, fmt->sizes[1].width) & ~1u;
        bh = std::clamp(h, fmt->sizes[0].height, fmt->sizes[1].height);
    } else {
        // Picks the smallest sum of width and height differences. Asking the default Motion-JPEG
        // list for 800x600 scores 600 for 1280x720 and 280 for 640x480, so 640x480 wins. On a tie
        // the earlier entry stays.
        long bestDist = -1;
        for (const auto& s : fmt->sizes) {
            // Converted to long before subtracting, since unsigned values would wrap when the
            // request is larger than the size.
            long d = std::labs(static_cast<long>(s.width) - static_cast<long>(w)) +
                     std::labs(static_cast<long>(s.height) - static_cast<long>(h));
            if (bestDist < 0 || d < bestDist) {
                bestDist = d;
                best = &s;
            }
        }
        bw = best->width;
        bh = best->height;
    }
    cam.fourcc_ = fmt->fourcc;
    cam.width_ = bw;
    cam.height_ = bh;
    // Two bytes per pixel, exact for YUYV and used as the upper limit for compressed frames:
    // 1280x720 gives 1843200 bytes. fillFrame cuts a longer picture to the buffer.
    cam.sizeimage_ = bw * bh * 2;
    // Each format change puts the interval back to the first one listed, so a client must set its
    // frame rate after the format.
    if (!best->intervals.empty()) cam.interval_ = best->intervals[0];
}

// Renders frame k into the buffer, applies a fault set for k, and moves the schedule on. The mutex
// must be held.
void SimPlatform::fillFrame(SimCamera& cam, SimCamera::Buffer& buf) {
    uint64_t k = cam.frameIndex_++;
    std::vector<uint8_t> own;
    std::shared_ptr<const std::vector<uint8_t>> frame;
    int w = static_cast<int>(cam.width_), h = static_cast<int>(cam.height_);
    if (cam.provider_) {
        own = cam.provider_(k, cam.fourcc_, w, h);
    } else {
        ScenePose pose;
        if (!cam.poses_.empty()) {
            // The comparison guards the unsigned subtraction, which would wrap to a huge index if
            // k were below posesFrom_.
            const uint64_t i = k >= cam.posesFrom_ ? k - cam.posesFrom_ : 0;
            // The last pose is held once the list runs out: with three poses, the frame with i = 5
            // uses index 2.
            pose = cam.poses_[std::min<size_t>(i, cam.poses_.size() - 1)];
        }
        // Scenes are rendered for Motion-JPEG and YUYV. Any other fourcc without a provider leaves
        // frame null and own empty, which gives a frame of 0 bytes.
        if (cam.fourcc_ == V4L2_PIX_FMT_MJPEG) frame = sceneFrame(FrameFormat::MJPG, w, h, pose, cam.scene_);
        else if (cam.fourcc_ == V4L2_PIX_FMT_YUYV) frame = sceneFrame(FrameFormat::YUY2, w, h, pose, cam.scene_);
    }
    const std::vector<uint8_t>& bytes = frame ? *frame : own;
    size_t n = std::min(bytes.size(), buf.mem->size());
    if (n) std::memcpy(buf.mem->data(), bytes.data(), n);
    // Faults come after the copy and so change what the client sees in its mapped memory or in
    // bytesused.
    auto f = cam.frameFaults_.find(k);
    if (f != cam.frameFaults_.end()) {
        switch (f->second) {
        case FrameFault::Short: n /= 3; break;
        case FrameFault::Empty: n = 0; break;
        case FrameFault::CorruptJpeg: {
            // Start of image, then noise where the headers should be.
            uint32_t seed = 12345;
            // Keeps the first and last two bytes, so the start and end still look like a JPEG. The
            // remainder by 0xFE gives 0 to 253, so the noise contains no 0xFF and cannot form a
            // marker. The fixed seed makes every run alike.
            for (size_t i = 2; i + 2 < n; ++i) {
                seed = seed * 1103515245u + 12345u;
                (*buf.mem)[i] = static_cast<uint8_t>((seed >> 16) % 0xFE);
            }
            break;
        }
        case FrameFault::None: break;
        }
    }
    buf.bytesused = static_cast<uint32_t>(n);
    buf.sequence = static_cast<uint32_t>(k);
    int64_t step = intervalUs(cam);
    int64_t now = nowUs();
    // Stepping from the due time, not from now, keeps the average rate when a client is slightly
    // late. More than one step behind, the schedule restarts: with step 33333 and due time 100000,
    // a frame taken at 200000 would put the next at 133333, below 166667, so it is set to 200000.
    cam.nextDueUs_ += step;
    if (cam.nextDueUs_ < now - step) cam.nextDueUs_ = now;
}

// Common entry for requests: it logs the request, checks argument and plug state, applies injected
// failures, then serves VIDIOC_DQBUF itself and leaves the rest to cameraIoctl. Requests that fail
// on an open descriptor are therefore in the log too.
int SimPlatform::ioctl(int fd, unsigned long request, void* arg) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = fds_.find(fd);
    if (it == fds_.end()) return fail(EBADF);
    // Keeps the camera alive while the mutex is released during the wait for a frame or the hook
    // call.
    std::shared_ptr<SimCamera> cam = it->second.camera;
    bool meta = it->second.metadata;
    cam->ioctlLog_.push_back(request);
    if (!arg) return fail(EFAULT);
    if (!cam->plugged_) return fail(ENODEV);
    auto fault = cam->ioctlFaults_.find(request);
    if (fault != cam->ioctlFaults_.end() && fault->second.second > 0) {
        int err = fault->second.first;
        // Counts down one failure per request and removes the entry at zero, so times = 2 fails
        // two requests and lets the third through.
        if (--fault->second.second == 0) cam->ioctlFaults_.erase(fault);
        return fail(err);
    }
    // Handled here rather than in cameraIoctl because waiting needs the lock object.
    if (request == VIDIOC_DQBUF) {
        if (meta || cam->owner_ != fd || !cam->streaming_) return fail(EINVAL);
        // Blocks like the driver, but not for ever.
        if (!waitReady(lock, *cam, 2000)) return fail(EAGAIN);
        if (!cam->plugged_) return fail(ENODEV);
        // Checked again because another thread may have stopped the stream or closed the
        // descriptor during the wait.
        if (!cam->streaming_ || cam->owner_ != fd) return fail(EINVAL);
        auto* b = static_cast<struct v4l2_buffer*>(arg);
        for (size_t i = 0; i < cam->buffers_.size(); ++i) {
            auto& buf = cam->buffers_[i];
            if (!buf.queued) continue;
            fillFrame(*cam, buf);
            // Wakes whoever waits for frames to be served.
            cv_.notify_all();
            // The buffer now belongs to the client and is not filled again until VIDIOC_QBUF
            // returns it.
            buf.queued = false;
            b->index = static_cast<uint32_t>(i);
            b->bytesused = buf.bytesused;
            b->length = static_cast<uint32_t>(buf.mem->size());
            b->sequence = buf.sequence;
            b->flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_DONE;
            b->m.offset = static_cast<uint32_t>(i * kOffsetStep);
            return 0;
        }
        return fail(EAGAIN);
    }
    int r = cameraIoctl(*cam, fd, meta, request, arg);
    if (cam->xuSetPending_.empty()) return r;
    // Moves the pending requests out while the mutex is still held, so that each is passed to the
    // hook once.
    std::vector<SimXuRequest> sets = std::move(cam->xuSetPending_);
    cam->xuSetPending_.clear();
    SimCamera::XuSetHook hook = cam->xuSetHook_;
    int saved = errno;
    // The hook must run unlocked, since camera methods take this same mutex. It finishes before
    // ioctl returns, so replies it queues are ready for the client's next query.
    lock.unlock();
    if (hook)
        for (const auto& s : sets) hook(s);
    // The hook may have changed errno, while the client expects the value that goes with r.
    errno = saved;
    return r;
}

// Answers the requests that need no waiting. Called from ioctl with the mutex held, a plugged
// camera and a non-null arg.
int SimPlatform::cameraIoctl(SimCamera& cam, int fd, bool meta, unsigned long request, void* arg) {
    const auto& cfg = cam.cfg_;
    auto findFormat = [&](uint32_t fourcc) -> const SimFormat* {
        for (const auto& f : cfg.formats)
            if (f.fourcc == fourcc) return &f;
        return nullptr;
    };
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* c = static_cast<struct v4l2_capability*>(arg);
        std::memset(c, 0, sizeof *c);
        copyText(c->driver, sizeof c->driver, cfg.driver);
        copyText(c->card, sizeof c->card, cfg.card);
        copyText(c->bus_info, sizeof c->bus_info, cfg.busInfo);
        c->version = 0x060100;
        // capabilities covers the whole device, while device_caps covers the node that was opened.
        // V4L2_CAP_DEVICE_CAPS tells clients to use the latter to tell a capture node from a
        // metadata node.
        c->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING |
                          V4L2_CAP_EXT_PIX_FORMAT | V4L2_CAP_DEVICE_CAPS;
        c->device_caps = (meta ? V4L2_CAP_META_CAPTURE : V4L2_CAP_VIDEO_CAPTURE) |
                         V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto* f = static_cast<struct v4l2_fmtdesc*>(arg);
        // EINVAL past the last index is how a V4L2 client learns that the enumeration is over; the
        // size and interval requests end the same way.
        if (meta || f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || f->index >= cfg.formats.size())
            return fail(EINVAL);
        const SimFormat& sf = cfg.formats[f->index];
        f->pixelformat = sf.fourcc;
        f->flags = sf.fourcc == V4L2_PIX_FMT_YUYV ? 0 : V4L2_FMT_FLAG_COMPRESSED;
        copyText(f->description, sizeof f->description, sf.description);
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto* s = static_cast<struct v4l2_frmsizeenum*>(arg);
        const SimFormat* sf = meta ? nullptr : findFormat(s->pixel_format);
        if (!sf) return fail(EINVAL);
        if (sf->stepwise) {
            // A stepwise format has a single entry that describes the whole range, so index 1
            // already ends the enumeration.
            if (s->index != 0 || sf->sizes.size() < 2) return fail(EINVAL);
            s->type = V4L2_FRMSIZE_TYPE_STEPWISE;
            s->stepwise = {sf->sizes[0].width, sf->sizes[1].width, 2,
                           sf->sizes[0].height, sf->sizes[1].height, 2};
            return 0;
        }
        if (s->index >= sf->sizes.size()) return fail(EINVAL);
        s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        s->discrete = {sf->sizes[s->index].width, sf->sizes[s->index].height};
        return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* iv = static_cast<struct v4l2_frmivalenum*>(arg);
        const SimFormat* sf = meta ? nullptr : findFormat(iv->pixel_format);
        if (!sf) return fail(EINVAL);
        const SimFrameSize* fs = nullptr;
        // A stepwise format takes its intervals from the first entry for every size; a discrete
        // one needs an exact match of width and height.
        for (const auto& s : sf->sizes)
            if (sf->stepwise || (s.width == iv->width && s.height == iv->height)) { fs = &s; break; }
        if (!fs || iv->index >= fs->intervals.size()) return fail(EINVAL);
        iv->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        iv->discrete = {fs->intervals[iv->index].numerator, fs->intervals[iv->index].denominator};
        return 0;
    }
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT: {
        auto* f = static_cast<struct v4l2_format*>(arg);
        if (meta || f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        if (request == VIDIOC_S_FMT) {
            // Refused while buffers exist, because they were sized for the current format. A
            // client frees them first with VIDIOC_REQBUFS and a count of 0.
            if (cam.owner_ >= 0 && !cam.buffers_.empty()) return fail(EBUSY);
            setFormat(cam, f->fmt.pix.pixelformat, f->fmt.pix.width, f->fmt.pix.height);
        }
        // Both requests reply with the format in force, which may differ from the one asked for,
        // so a client must read it back.
        std::memset(&f->fmt.pix, 0, sizeof f->fmt.pix);
        f->fmt.pix.width = cam.width_;
        f->fmt.pix.height = cam.height_;
        f->fmt.pix.pixelformat = cam.fourcc_;
        f->fmt.pix.field = V4L2_FIELD_NONE;
        f->fmt.pix.bytesperline = cam.fourcc_ == V4L2_PIX_FMT_YUYV ? cam.width_ * 2 : 0;
        f->fmt.pix.sizeimage = cam.sizeimage_;
        f->fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
        return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
        auto* p = static_cast<struct v4l2_streamparm*>(arg);
        if (meta || p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        if (request == VIDIOC_S_PARM) {
            const auto& want = p->parm.capture.timeperframe;
            const SimFormat* sf = findFormat(cam.fourcc_);
            const SimFrameSize* fs = nullptr;
            if (sf)
                for (const auto& s : sf->sizes)
                    if (sf->stepwise || (s.width == cam.width_ && s.height == cam.height_)) { fs = &s; break; }
            // A zero denominator cannot be turned into a time, so the current interval is kept.
            if (fs && !fs->intervals.empty() && want.denominator != 0) {
                // Compares durations in seconds rather than rates. For YUYV 1920x1080, a request
                // for 1/10 s is 0.033 away from 2/15 and 0.1 away from 1/5, so 2/15 is chosen.
                double target = static_cast<double>(want.numerator) / want.denominator;
                SimInterval best = fs->intervals[0];
                double bestD = 1e9;
                for (const auto& iv : fs->intervals) {
                    double d = std::abs(static_cast<double>(iv.numerator) / iv.denominator - target);
                    if (d < bestD) { bestD = d; best = iv; }
                }
                cam.interval_ = best;
            }
        }
        // Has to follow the search above, since want refers into the structure being cleared.
        std::memset(&p->parm, 0, sizeof p->parm);
        p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        p->parm.capture.timeperframe = {cam.interval_.numerator, cam.interval_.denominator};
        p->parm.capture.readbuffers = 0;
        p->parm.capture.capturemode = cfg.highQualityMode ? V4L2_MODE_HIGHQUALITY : 0;
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto* r = static_cast<struct v4l2_requestbuffers*>(arg);
        if (meta || r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r->memory != V4L2_MEMORY_MMAP)
            return fail(EINVAL);
        // The first descriptor to be granted buffers owns the stream until it frees them or
        // closes; others get EBUSY.
        if (cam.owner_ >= 0 && cam.owner_ != fd) return fail(EBUSY);
        if (cam.streaming_) return fail(EBUSY);
        // Any accepted request drops the old buffers first. Memory the client still has mapped
        // survives through mappings_.
        cam.buffers_.clear();
        cam.owner_ = -1;
        if (r->count == 0) return 0;
        uint32_t n = cam.grant_ >= 0 ? static_cast<uint32_t>(cam.grant_) : std::min<uint32_t>(r->count, 8);
        for (uint32_t i = 0; i < n; ++i) {
            SimCamera::Buffer b;
            // Sized from the format in force at this moment, so the format has to be set before
            // buffers are requested.
            b.mem = std::make_shared<SimBufferMemory>(cam.sizeimage_);
            if (!b.mem->ok()) {
                cam.buffers_.clear();
                return fail(ENOMEM);
            }
            cam.buffers_.push_back(b);
        }
        if (n) cam.owner_ = fd;
        // The number granted may differ from the request, for instance 8 when 10 were asked for,
        // so the client must use this value.
        r->count = n;
        return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF: {
        auto* b = static_cast<struct v4l2_buffer*>(arg);
        // The ownership test also turns away metadata nodes, which cannot own buffers.
        if (cam.owner_ != fd || b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE ||
            b->index >= cam.buffers_.size())
            return fail(EINVAL);
        auto& buf = cam.buffers_[b->index];
        if (request == VIDIOC_QBUF) {
            // Queuing a buffer twice without taking it out in between is an error.
            if (buf.queued) return fail(EINVAL);
            buf.queued = true;
            // A new buffer may be all that a thread in waitReady lacks.
            cv_.notify_all();
        }
        b->length = static_cast<uint32_t>(buf.mem->size());
        b->m.offset = static_cast<uint32_t>(b->index * kOffsetStep);
        b->flags = V4L2_BUF_FLAG_MAPPED | (buf.queued ? V4L2_BUF_FLAG_QUEUED : 0);
        return 0;
    }
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF: {
        if (*static_cast<int*>(arg) != V4L2_BUF_TYPE_VIDEO_CAPTURE || cam.owner_ != fd)
            return fail(EINVAL);
        if (request == VIDIOC_STREAMON) {
            // Each start counts frames from 0 again, so poses and frame faults apply afresh. The
            // first frame is due one full interval later.
            cam.streaming_ = true;
            cam.frameIndex_ = 0;
            cam.posesFrom_ = 0;
            cam.nextDueUs_ = nowUs() + intervalUs(cam);
        } else {
            cam.streaming_ = false;
            // Stopping takes all buffers back from the queue, so a client has to queue them again
            // before the next start.
            for (auto& b : cam.buffers_) b.queued = false;
        }
        // Lets a thread blocked in poll or VIDIOC_DQBUF see that the stream has stopped.
        cv_.notify_all();
        return 0;
    }
    case VIDIOC_QUERYCTRL: {
        auto* q = static_cast<struct v4l2_queryctrl*>(arg);
        for (const auto& c : cfg.controls) {
            // Ids are compared exactly, so walking the controls with V4L2_CTRL_FLAG_NEXT_CTRL ends
            // in EINVAL.
            if (c.id != q->id) continue;
            std::memset(q->name, 0, sizeof q->name);
            q->type = c.type;
            q->minimum = c.minimum;
            q->maximum = c.maximum;
            q->step = c.step;
            q->default_value = c.defaultValue;
            q->flags = c.flags;
            return 0;
        }
        return fail(EINVAL);
    }
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL: {
        auto* v = static_cast<struct v4l2_control*>(arg);
        for (auto& c : cam.cfg_.controls) {
            if (c.id != v->id) continue;
            if (request == VIDIOC_G_CTRL) {
                v->value = c.value;
                return 0;
            }
            // Out-of-range values are refused, not clamped: a brightness of 65 against a maximum
            // of 64 fails with ERANGE and is not added to controlWrites_. The step is not checked.
            if (v->value < c.minimum || v->value > c.maximum) return fail(ERANGE);
            c.value = v->value;
            cam.controlWrites_.push_back({c.id, c.value});
            return 0;
        }
        return fail(EINVAL);
    }
    // Extension-unit queries go to an attached device if the unit has one, otherwise to the stored
    // values and queued replies. They are logged whether they succeed or fail, apart from one with
    // a size but no data pointer.
    case UVCIOC_CTRL_QUERY: {
        auto* q = static_cast<struct uvc_xu_control_query*>(arg);
        SimXuRequest rec;
        rec.unit = q->unit;
        rec.selector = q->selector;
        rec.query = q->query;
        SimCamera::XuKey key{q->unit, q->selector};
        auto fault = cam.xuFaults_.find({key, q->query});
        if (q->size > 0 && !q->data) return fail(EFAULT);
        auto device = cam.xuDevices_.find(q->unit);
        if (device != cam.xuDevices_.end()) {
            if (q->query == UVC_SET_CUR) rec.data.assign(q->data, q->data + q->size);
            // An injected fault replaces the call, so the device does not see the query.
            int err = fault != cam.xuFaults_.end()
                          ? fault->second
                          : device->second->xuQuery(q->selector, q->query, q->data, q->size);
            // Data read from the device is logged after the call, and only on success, as the
            // buffer has no reply in it before that.
            if (!err && q->query != UVC_SET_CUR) rec.data.assign(q->data, q->data + q->size);
            cam.xuLog_.push_back(std::move(rec));
            return err ? fail(err) : 0;
        }
        if (q->query == UVC_SET_CUR) {
            // Copied before the fault check, so the log shows what the client tried to write even
            // if the write is refused and the stored value stays as it was.
            rec.data.assign(q->data, q->data + q->size);
            cam.xuLog_.push_back(rec);
            if (fault != cam.xuFaults_.end()) return fail(fault->second);
            cam.xuValues_[key] = rec.data;
            // Only noted here, because the mutex is held; ioctl passes it to the hook later.
            if (cam.xuSetHook_) cam.xuSetPending_.push_back(rec);
            return 0;
        }
        if (q->query == UVC_GET_CUR) {
            std::vector<uint8_t> reply;
            int err = fault != cam.xuFaults_.end() ? fault->second : 0;
            auto qit = cam.xuQueue_.find(key);
            // An injected fault leaves the queue alone, whereas a queued reply is consumed even if
            // it carries an error.
            if (!err && qit != cam.xuQueue_.end() && !qit->second.empty()) {
                reply = qit->second.front().data;
                err = qit->second.front().error;
                qit->second.erase(qit->second.begin());
            } else if (!err) {
                auto vit = cam.xuValues_.find(key);
                // Nothing queued and nothing stored: the query fails with ENOENT.
                if (vit == cam.xuValues_.end()) err = ENOENT;
                else reply = vit->second;
            }
            if (!err) {
                // A shorter reply leaves the rest of the caller's bytes zero.
                std::memset(q->data, 0, q->size);
                // A reply longer than the client's buffer is cut to q->size.
                std::memcpy(q->data, reply.data(), std::min<size_t>(reply.size(), q->size));
                rec.data.assign(q->data, q->data + q->size);
            }
            cam.xuLog_.push_back(rec);
            return err ? fail(err) : 0;
        }
        if (q->query == UVC_GET_LEN && q->size >= 2) {
            auto vit = cam.xuValues_.find(key);
            cam.xuLog_.push_back(rec);
            if (vit == cam.xuValues_.end()) return fail(ENOENT);
            // The length is returned as two bytes in host order; on a little-endian machine a
            // 60-byte value gives 60, 0.
            uint16_t len = static_cast<uint16_t>(vit->second.size());
            std::memcpy(q->data, &len, 2);
            return 0;
        }
        cam.xuLog_.push_back(rec);
        return fail(EINVAL);
    }
    default:
        return fail(ENOTTY);
    }
}

// Returns the buffer's own memory rather than making a new mapping. The descriptor must own the
// buffers, the offset must be one given by VIDIOC_QUERYBUF, and the length must match exactly.
void* SimPlatform::mmap(size_t length, int fd, off_t offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = fds_.find(fd);
    if (it == fds_.end()) {
        errno = EBADF;
        return MAP_FAILED;
    }
    SimCamera& cam = *it->second.camera;
    size_t index = static_cast<size_t>(offset / kOffsetStep);
    if (cam.owner_ != fd || offset % kOffsetStep != 0 || index >= cam.buffers_.size() ||
        length != cam.buffers_[index].mem->size() || static_cast<int>(index) == cam.failMmapAt_) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    void* p = cam.buffers_[index].mem->data();
    // Shares ownership, so the memory stays valid after the buffers are freed or the descriptor is
    // closed, until munmap. Mapping a buffer twice gives the same address and a single entry.
    mappings_[p] = cam.buffers_[index].mem;
    return p;
}

int SimPlatform::munmap(void* addr, size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = mappings_.find(addr);
    // Only a whole mapping can be released, with the length it was created with.
    if (it == mappings_.end() || it->second->size() != length) return fail(EINVAL);
    mappings_.erase(it);
    return 0;
}

namespace {
FILE* memoryFile(const std::string& text) {
    // fmemopen allocates the storage itself and frees it on fclose. The extra byte leaves room for
    // a terminating null and keeps the size above zero for empty text.
    FILE* f = fmemopen(nullptr, text.size() + 1, "w+");
    if (!f) return nullptr;
    std::fwrite(text.data(), 1, text.size(), f);
    // Goes back to the start so that the reader begins with the text just written.
    std::rewind(f);
    return f;
}
const char kSysfsVideo[] = "/sys/class/video4linux/";
}  // namespace

// The interface name and modalias of a camera's nodes.
bool SimPlatform::sysfsText(const std::string& path, std::string& text) const {
    // Text given with setFile comes first, so it overrides what is generated below. The caller
    // holds the mutex.
    auto file = files_.find(path);
    if (file != files_.end()) {
        text = file->second;
        return true;
    }
    for (const auto& c : cameras_) {
        if (!c->plugged_) continue;
        for (const std::string& node : {c->capturePath(), c->metadataPath()}) {
            if (node.empty()) continue;
            // "/dev/video0" becomes "/sys/class/video4linux/video0/device/". A metadata node gets
            // the same texts as its capture node.
            std::string dir = kSysfsVideo + node.substr(5) + "/device/";
            if (path == dir + "interface") {
                text = c->cfg_.card + "\n";
                return true;
            }
            if (path == dir + "modalias") {
                char line[96];
                // Vendor and product are printed as four upper-case hex digits, while the input
                // device list built in fopen uses lower case.
                std::snprintf(line, sizeof line, "usb:v%04Xp%04Xd0100dcEFdsc02dp01ic0Eisc01ip00in00\n",
                              c->cfg_.vid, c->cfg_.pid);
                text = line;
                return true;
            }
        }
    }
    return false;
}

// Decides which paths realpath accepts. Sysfs directories are not known, just the files sysfsText
// can produce and paths added with setFile.
bool SimPlatform::knownPath(const std::string& path) const {
    std::string text;
    if (sysfsText(path, text)) return true;
    for (const auto& c : cameras_)
        if (c->plugged_ && (path == c->capturePath() || (c->cfg_.metadataNode && path == c->metadataPath())))
            return true;
    for (const auto& n : extraEntries_)
        if (path == "/dev/" + n) return true;
    return path == "/dev" || path == "/proc/bus/input/devices";
}

// Replaces the path as a whole while it matches a link; links in the middle of a path are not
// followed. The comma expressions set errno through fail and then return null.
char* SimPlatform::realpath(const char* path, char* resolved) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!path) return fail(EINVAL), nullptr;
    std::string p = path;
    for (int hops = 0; links_.count(p); ++hops) {
        // Stops links that point at each other: after 40 replacements the next one fails with
        // ELOOP.
        if (hops >= 40) return fail(ELOOP), nullptr;
        p = links_.at(p);
    }
    if (!knownPath(p)) return fail(ENOENT), nullptr;
    // PATH_MAX includes the terminating null, so a path of that length would not fit the buffer.
    if (p.size() >= PATH_MAX) return fail(ENAMETOOLONG), nullptr;
    // As with the C function, a null buffer means the result is allocated here and the caller must
    // free it.
    if (!resolved) resolved = static_cast<char*>(std::malloc(PATH_MAX));
    if (!resolved) return fail(ENOMEM), nullptr;
    std::memcpy(resolved, p.c_str(), p.size() + 1);
    return resolved;
}

// Serves sysfs and setFile texts first, then the list of input devices. Each call builds a
// separate stream, so changes made later do not affect one that is already open.
FILE* SimPlatform::fopen(const char* path) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string sysfs;
    if (path && sysfsText(path, sysfs)) return memoryFile(sysfs);
    if (!path || std::strcmp(path, "/proc/bus/input/devices") != 0 || inputMissing_) {
        errno = ENOENT;
        return nullptr;
    }
    std::string text =
        "I: Bus=0011 Vendor=0001 Product=0001 Version=ab83\n"
        "N: Name=\"AT Translated Set 2 keyboard\"\n"
        "P: Phys=isa0060/serio0/input0\n"
        "H: Handlers=sysrq kbd event0 leds\n\n";
    for (const auto& c : cameras_) {
        // Only a plugged camera configured with a button input is listed; the keyboard entry above
        // is there regardless.
        if (!c->plugged_ || !c->cfg_.buttonInput) continue;
        char line[128];
        std::snprintf(line, sizeof line, "I: Bus=0003 Vendor=%04x Product=%04x Version=0100\n",
                      c->cfg_.vid, c->cfg_.pid);
        text += line;
        text += "N: Name=\"" + c->cfg_.card + "\"\n";
        // Starts with the bus string that VIDIOC_QUERYCAP also reports, so a client can match the
        // button to its camera.
        text += "P: Phys=" + c->cfg_.busInfo + "/button\n";
        text += "H: Handlers=kbd event5\n\n";
    }
    return memoryFile(text);
}

// Records the requested time and returns at once, so waits in the client cost no real time and can
// be read back through sleeps.
int SimPlatform::usleep(unsigned usec) {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.push_back(usec);
    return 0;
}

}  // namespace zvsim
