#pragma once
// Simulated UVC cameras behind the camera seam: /dev entries, a capture node
// and a metadata node per camera, formats, controls, extension-unit replies,
// memory-mapped streaming of drawn scene frames, and scriptable faults.
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camera_seam.h"
#include "sim/simscene.h"

namespace zvsim {

struct SimInterval {
    uint32_t numerator = 1;
    uint32_t denominator = 30;
};

struct SimFrameSize {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<SimInterval> intervals;
};

struct SimFormat {
    uint32_t fourcc = 0;
    std::string description;
    // Discrete sizes; a stepwise format gives its smallest and largest size
    // as sizes[0] and sizes[1] (intervals of sizes[0] apply to all).
    std::vector<SimFrameSize> sizes;
    bool stepwise = false;
};

struct SimControl {
    uint32_t id = 0;
    int32_t minimum = 0, maximum = 0, step = 1, defaultValue = 0, value = 0;
    uint32_t flags = 0;
    uint32_t type = 1;  // V4L2_CTRL_TYPE_INTEGER
};

struct SimXuRequest {
    int unit = 0;
    int selector = 0;
    int query = 0;  // UVC_GET_CUR 0x81, UVC_SET_CUR 0x01, ...
    std::vector<uint8_t> data;  // bytes sent (SET_CUR) or returned (GET_*)
};

struct SimCameraConfig {
    std::string card = "ZV Simulated Document Camera";
    std::string busInfo;  // given when the camera is added if empty
    std::string driver = "uvcvideo";
    uint16_t vid = 0x2E5A;
    uint16_t pid = 0x2021;
    bool buttonInput = true;  // listed in /proc/bus/input/devices
    bool metadataNode = true;
    std::vector<SimFormat> formats;
    std::vector<SimControl> controls;
    bool highQualityMode = false;  // G_PARM reports the still-imaging capture mode
};

// One camera, 2E5A:2021, MJPG and YUY2 up to 2592x1944.
SimCameraConfig defaultCameraConfig();

enum class FrameFault { None, Short, CorruptJpeg, Empty };

// Memory of one streaming buffer. Like a driver's buffers it is mapped apart
// from the process heap, and its pages are only touched where frames are
// written.
class SimBufferMemory {
public:
    explicit SimBufferMemory(size_t bytes);
    ~SimBufferMemory();
    SimBufferMemory(const SimBufferMemory&) = delete;
    SimBufferMemory& operator=(const SimBufferMemory&) = delete;
    bool ok() const { return data_ != nullptr || wanted_ == 0; }
    uint8_t* data() { return data_; }
    size_t size() const { return size_; }
    uint8_t& operator[](size_t i) { return data_[i]; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t wanted_ = 0;
};

class SimPlatform;

// A chip behind one extension unit: it answers every query of that unit.
// Called under the platform's lock; it must not call back into the platform.
class SimXuDevice {
public:
    virtual ~SimXuDevice() = default;
    // 0, or an errno value; data holds size bytes (sent, or to be filled).
    virtual int xuQuery(int selector, int query, uint8_t* data, uint16_t size) = 0;
};

class SimCamera {
public:
    using FrameProvider =
        std::function<std::vector<uint8_t>(uint64_t frameIndex, uint32_t fourcc, int w, int h)>;

    const SimCameraConfig& config() const { return cfg_; }
    std::string capturePath() const;
    std::string metadataPath() const;

    // Faults and scripts.
    void denyOpens(int n);  // the next n opens of its nodes fail with EACCES
    void unplug();          // nodes vanish; waits and requests fail with ENODEV
    void plug();
    void stall(bool on);    // no more frames while on
    void setFrameFault(uint64_t frameIndex, FrameFault fault);
    void setFrameIntervalMs(int ms);  // 0: the negotiated frame rate
    void setPoses(std::vector<ScenePose> poses);  // frame i shows poses[min(i, n-1)]
    // The same counted from the next frame served: a scene that moves once
    // the test has seen what it waits for, however slow the machine.
    void continueWith(std::vector<ScenePose> poses);
    void setScene(SceneKind kind);                // what the drawn frames show
    void setFrameProvider(FrameProvider provider);  // replaces the drawn scene
    void failIoctl(unsigned long request, int error, int times = 1);
    void failMmapAt(int index);
    void grantBuffers(int n);  // REQBUFS grants n (default: what is asked, at most 8)
    void interruptPolls(int n);  // the next n waits end with EINTR

    // Extension unit: the current value of a control (GET_CUR answers it,
    // SET_CUR replaces it); queued replies are answered first, one per GET.
    void setXuValue(int unit, int selector, std::vector<uint8_t> value);
    void queueXuReply(int unit, int selector, std::vector<uint8_t> reply, int error = 0);
    void failXu(int unit, int selector, int query, int error);
    std::vector<SimXuRequest> xuRequests() const;
    // Called after every accepted SET_CUR, outside the platform's lock (the
    // hook may unplug the camera or script other devices).
    using XuSetHook = std::function<void(const SimXuRequest&)>;
    void onXuSet(XuSetHook hook);
    std::vector<uint8_t> xuValue(int unit, int selector) const;
    // Hands every query of the unit to the device (null detaches it).
    void attachXuDevice(int unit, std::shared_ptr<SimXuDevice> device);

    // Controls.
    bool controlValue(uint32_t id, int32_t& value) const;
    std::vector<std::pair<uint32_t, int32_t>> controlWrites() const;

    // Observations.
    uint32_t currentFourcc() const;
    uint32_t currentWidth() const;
    uint32_t currentHeight() const;
    uint32_t currentFps() const;
    uint64_t framesServed() const;
    // Waits until n frames in all have been served; false at the timeout.
    bool waitFramesServed(uint64_t n, int timeoutMs) const;
    int opens() const;  // successful opens of its nodes so far
    // Waits for a frame asked for on its capture node: all of them, those
    // that ended without one, and the longest wait asked for (INT_MAX for
    // one without end).
    int polls() const;
    int emptyPolls() const;
    int longestPollMs() const;
    bool waitEmptyPolls(int n, int timeoutMs) const;
    std::vector<unsigned long> ioctlLog() const;  // requests in order, both nodes
    bool streaming() const;

private:
    friend class SimPlatform;
    struct Buffer {
        std::shared_ptr<SimBufferMemory> mem;
        bool queued = false;
        uint32_t bytesused = 0;
        uint32_t sequence = 0;
    };
    struct XuKey {
        int unit, selector;
        bool operator<(const XuKey& o) const {
            return unit != o.unit ? unit < o.unit : selector < o.selector;
        }
    };
    struct XuQueued {
        std::vector<uint8_t> data;
        int error;
    };

    SimCamera(SimPlatform* platform, SimCameraConfig cfg, int captureIndex);

    SimPlatform* platform_;
    SimCameraConfig cfg_;
    int captureIndex_;
    bool plugged_ = true;
    bool stalled_ = false;
    int denyOpens_ = 0;
    int grant_ = -1;
    int failMmapAt_ = -1;
    int interruptPolls_ = 0;
    int intervalMs_ = 0;
    int opens_ = 0;
    int polls_ = 0, emptyPolls_ = 0, longestPollMs_ = 0;
    std::map<unsigned long, std::pair<int, int>> ioctlFaults_;  // request -> (errno, times)
    std::map<uint64_t, FrameFault> frameFaults_;
    std::vector<ScenePose> poses_;
    uint64_t posesFrom_ = 0;  // the frame that shows poses_[0]
    SceneKind scene_ = SceneKind::Document;
    FrameProvider provider_;
    std::map<XuKey, std::vector<uint8_t>> xuValues_;
    std::map<XuKey, std::vector<XuQueued>> xuQueue_;
    std::map<std::pair<XuKey, int>, int> xuFaults_;
    std::vector<SimXuRequest> xuLog_;
    std::map<int, std::shared_ptr<SimXuDevice>> xuDevices_;
    XuSetHook xuSetHook_;
    std::vector<SimXuRequest> xuSetPending_;
    std::vector<std::pair<uint32_t, int32_t>> controlWrites_;
    std::vector<unsigned long> ioctlLog_;

    // Negotiated format.
    uint32_t fourcc_ = 0, width_ = 0, height_ = 0, sizeimage_ = 0;
    SimInterval interval_{1, 30};

    // Streaming: buffers belong to owner fd.
    int owner_ = -1;
    bool streaming_ = false;
    std::vector<Buffer> buffers_;
    uint64_t frameIndex_ = 0;
    int64_t nextDueUs_ = 0;
};

class SimPlatform {
public:
    SimPlatform();
    ~SimPlatform();
    SimPlatform(const SimPlatform&) = delete;
    SimPlatform& operator=(const SimPlatform&) = delete;

    std::shared_ptr<SimCamera> addCamera(SimCameraConfig cfg = defaultCameraConfig());
    void addDevEntry(const std::string& name);  // another entry of /dev
    void setDevMissing(bool missing);            // opendir("/dev") fails
    void setInputDevicesMissing(bool missing);   // /proc/bus/input/devices cannot be opened

    const CameraSeam& seam() const { return seam_; }
    void install() const;  // makes this the camera seam

    // Kernel uevents on the netlink sockets that are bound to group 1. A
    // header such as "add@/devices/.../video4linux/video2" is sent as the
    // kernel does (header, zero, key=value lines); raw datagrams go as given.
    void injectUevent(const std::string& header, uint32_t senderPortId = 0);
    void injectDatagram(std::vector<uint8_t> bytes, uint32_t senderPortId = 0);
    // A camera that arrives or leaves while the library runs, with the
    // uevents of its USB interface and its nodes.
    std::shared_ptr<SimCamera> plugCamera(SimCameraConfig cfg = defaultCameraConfig());
    void unplugCamera(const std::shared_ptr<SimCamera>& camera);
    std::string deviceSysPath(const SimCamera& camera) const;  // its USB interface
    void failSocket(int error);  // the next socket call fails
    void failBind(int error);    // the next bind fails
    bool socketFaultsPending() const;  // a failure set above not met yet
    // Waits until the failures set above were met; false on timeout.
    bool waitSocketFaultsMet(int timeoutMs = 30000);
    // As on Linux, where netlink sockets refuse shutdown (EOPNOTSUPP).
    void refuseSocketShutdown(bool refuse);
    int boundSockets() const;    // netlink sockets open and bound
    // Waits until a netlink socket is open and bound; false on timeout.
    bool waitBound(int timeoutMs = 30000);
    // Waits until every injected uevent was received and the receiver is
    // back in its receive, i.e. done with them; false on timeout.
    bool waitUeventsHandled(int timeoutMs = 30000);
    int socketsCreated() const;
    int receiveTimeouts() const;  // receives that ended by SO_RCVTIMEO
    int receiveTimeoutMs() const;  // the SO_RCVTIMEO set last, 0: none
    int receiveTimeoutsSinceShutdown() const;  // since the last shutdown asked, refused or not

    // Files served by fopen besides the generated ones (a set file wins over
    // the sysfs entries of a camera), and symbolic links that realpath follows.
    // Each camera's nodes have "/sys/class/video4linux/videoN/device/interface"
    // (its card name) and ".../modalias" (usb:vVVVVpPPPP...).
    void setFile(const std::string& path, const std::string& text);
    void addLink(const std::string& path, const std::string& target);

    std::vector<unsigned> sleeps() const;  // usleep calls, in microseconds
    int openDescriptors() const;
    int liveMappings() const;

    // The platform behind ZV_SIMULATED_CAMERA=1: one default camera.
    static SimPlatform& environmentPlatform();

private:
    friend class SimCamera;
    struct Fd {
        std::shared_ptr<SimCamera> camera;
        bool metadata = false;
    };
    struct Dir {
        std::vector<struct dirent> entries;
        size_t next = 0;
    };
    struct Datagram {
        std::vector<uint8_t> bytes;
        uint32_t sender = 0;
    };
    struct Socket {
        bool bound = false;
        uint32_t groups = 0;
        bool shut = false;
        int receiveTimeoutMs = 0;  // SO_RCVTIMEO, 0: none
        std::deque<Datagram> queue;
    };

    // Seam calls.
    void* opendir(const char* path);
    struct dirent* readdir(void* dir);
    int closedir(void* dir);
    int open(const char* path, int flags);
    int close(int fd);
    int ioctl(int fd, unsigned long request, void* arg);
    int poll(struct pollfd* fds, nfds_t n, int timeoutMs);
    void* mmap(size_t length, int fd, off_t offset);
    int munmap(void* addr, size_t length);
    FILE* fopen(const char* path);
    char* realpath(const char* path, char* resolved);
    bool knownPath(const std::string& path) const;
    bool sysfsText(const std::string& path, std::string& text) const;
    int usleep(unsigned usec);
    int socket(int domain, int type, int protocol);
    int setsockopt(int fd, int level, int name, const void* value, socklen_t length);
    int bind(int fd, const struct sockaddr* address, socklen_t length);
    ssize_t recvmsg(int fd, struct msghdr* message);
    int shutdown(int fd);

    int cameraIoctl(SimCamera& cam, int fd, bool metadata, unsigned long request, void* arg);
    bool frameReady(const SimCamera& cam) const;
    void fillFrame(SimCamera& cam, SimCamera::Buffer& buf);
    int64_t intervalUs(const SimCamera& cam) const;
    bool waitReady(std::unique_lock<std::mutex>& lock, SimCamera& cam, int timeoutMs);
    int boundLocked() const;  // boundSockets() with mutex_ held
    void setFormat(SimCamera& cam, uint32_t fourcc, uint32_t w, uint32_t h);

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    CameraSeam seam_;
    std::vector<std::shared_ptr<SimCamera>> cameras_;
    std::vector<std::string> extraEntries_;
    std::map<std::string, std::string> files_;
    std::map<std::string, std::string> links_;
    bool devMissing_ = false;
    bool inputMissing_ = false;
    std::map<int, Fd> fds_;
    int nextFd_ = 1000;
    std::map<void*, std::shared_ptr<SimBufferMemory>> mappings_;
    std::vector<unsigned> sleeps_;
    std::map<int, Socket> sockets_;
    int nextSocket_ = 900000;  // apart from the node descriptors
    int socketsCreated_ = 0;
    int failSocket_ = 0, failBind_ = 0;
    int waitingReceivers_ = 0;
    int receiveTimeouts_ = 0;
    int receiveTimeoutMs_ = 0;
    int timeoutsAtShutdown_ = 0;
    bool refuseShutdown_ = false;
    uint64_t seqnum_ = 0;
};

}  // namespace zvsim
