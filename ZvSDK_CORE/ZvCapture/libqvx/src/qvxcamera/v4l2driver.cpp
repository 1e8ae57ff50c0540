/*
 * Finds video capture nodes under /dev, describes them as CameraDevice trees of streams, formats,
 * sizes and frame rates, and streams frames from them through memory-mapped V4L2 buffers. System
 * calls on the nodes go through the camera seam, with ioctls retried by xioctl. Each operation
 * opens the node by path and closes it again, so setPreviewParams relies on the driver keeping the
 * format until startReadVideoData opens the node anew. That method blocks in its frame loop; the
 * stop methods end it from outside by removing the path from a shared map. Extension-unit
 * transfers take either an open descriptor or a path.
 */
#include "v4l2driver.h"

#include <fcntl.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Helper/zv_log.h"
#include "camera_seam.h"

// Keyed by device path and shared by the whole process. The presence of a key is what the frame
// loop and the queries test; the stored 1 is not read here.
std::map<std::string, int> V4l2Driver::previewDeviceMap;
// Guards previewDeviceMap. It is held just for the map access, never across a callback, a poll or
// a frame ioctl.
std::mutex V4l2Driver::map_mutex;

namespace {

// Bounds on what a device may enumerate, so a faulty driver cannot keep a
// scan going for ever.
constexpr unsigned kMaxFormats = 64;
// Applies to each format separately, as the interval limit below applies to each size.
constexpr unsigned kMaxSizes = 256;
constexpr unsigned kMaxIntervals = 64;
// The driver may grant more buffers than requested; startReadVideoData maps and queues no more
// than this many.
constexpr int kMaxBuffers = 32;
// Together with the pause below this bounds the wait for access to about 1.5 seconds: 50 retries
// of 30 ms.
constexpr int kOpenRetries = 50;
constexpr unsigned kOpenRetryUs = 30 * 1000;

int seamOpen(const char* path) {
    const CameraSeam& s = cameraSeam();
    return s.open(s.ctx, path, O_RDWR);
}
void seamClose(int fd) {
    const CameraSeam& s = cameraSeam();
    s.close(s.ctx, fd);
}

// Frames per second of an interval, rounded; 0 for a malformed one.
int intervalToFps(uint32_t numerator, uint32_t denominator) {
    if (numerator == 0 || denominator == 0) return 0;
    // Adding half the divisor rounds to the nearest rate: 1001/30000 gives (30000 + 500) / 1001 =
    // 30. The sum is 64 bits wide so that a large denominator cannot wrap.
    uint64_t fps = (static_cast<uint64_t>(denominator) + numerator / 2) / numerator;
    // An interval of 10/1 seconds gives (1 + 5) / 10 = 0, but 0 means malformed to the callers, so
    // slow rates are raised to 1.
    if (fps == 0) fps = 1;
    return fps > 1000 ? 1000 : static_cast<int>(fps);
}

// Appends the rates for one format and size to res->fpsList. The width and height of res must be
// set beforehand, because they form the query.
void addIntervals(int fd, uint32_t pixfmt, CameraMediaResolution* res) {
    for (unsigned i = 0; i < kMaxIntervals; ++i) {
        struct v4l2_frmivalenum iv;
        std::memset(&iv, 0, sizeof iv);
        iv.index = i;
        iv.pixel_format = pixfmt;
        iv.width = static_cast<uint32_t>(res->width);
        iv.height = static_cast<uint32_t>(res->height);
        // V4L2 signals the end of the list by failing the ioctl, so an error here is the normal
        // way out. A driver without interval support simply leaves the list empty.
        if (V4l2Driver::xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) != 0) break;
        if (iv.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            int fps = intervalToFps(iv.discrete.numerator, iv.discrete.denominator);
            ZV_LOG_INFO("width: %d height: %d  type: %d n:%d d:%d", res->width, res->height,
                        iv.type, iv.discrete.numerator, iv.discrete.denominator);
            if (fps > 0) res->fpsList.push_back(fps);
        } else {
            // A range: its fastest and its slowest rate.
            int fast = intervalToFps(iv.stepwise.min.numerator, iv.stepwise.min.denominator);
            // Intervals are the inverse of rates, so the longest interval gives the slowest rate:
            // a range from 1/30 to 1/5 second yields 30 and then 5.
            int slow = intervalToFps(iv.stepwise.max.numerator, iv.stepwise.max.denominator);
            ZV_LOG_INFO("width: %d height: %d  type: %d n:%d d:%d", res->width, res->height,
                        iv.type, iv.stepwise.min.numerator, iv.stepwise.min.denominator);
            if (fast > 0) res->fpsList.push_back(fast);
            // A range whose ends round to the same rate is listed once.
            if (slow > 0 && slow != fast) res->fpsList.push_back(slow);
            // A stepwise or continuous range is described completely by its first entry, so there
            // is nothing further to ask for.
            break;
        }
    }
    ZV_LOG_INFO("%s", "");
}

// The caller takes ownership. getMeidaTypeAndResolution stores the result in a CameraMediaInfo,
// whose destructor deletes it.
CameraMediaResolution* newResolution(int fd, uint32_t pixfmt, uint32_t w, uint32_t h) {
    auto* res = new CameraMediaResolution;
    res->width = static_cast<int>(w);
    res->height = static_cast<int>(h);
    addIntervals(fd, pixfmt, res);
    return res;
}

// A null start marks a slot that is not mapped, which is how unmapAll tells the filled slots from
// the rest after a setup that stopped halfway.
struct MappedBuffer {
    void* start = nullptr;
    size_t length = 0;
};

// Unmaps what was mapped; false when an unmap failed.
bool unmapAll(std::vector<MappedBuffer>& buffers) {
    const CameraSeam& s = cameraSeam();
    bool ok = true;
    for (auto& b : buffers) {
        if (!b.start) continue;
        if (s.munmap(s.ctx, b.start, b.length) != 0) {
            std::printf("munmap failed\n");
            ok = false;
        }
        // Cleared even when the unmap failed, so a second call does not try the same address
        // again.
        b.start = nullptr;
    }
    return ok;
}

}  // namespace

// Formats without a counterpart map to MEDIA_TYPE_UNKNOW and are still listed, with their raw
// fourcc kept beside the type.
MediaType v4l2_fmt_2_qvx(uint32_t fourcc) {
    switch (fourcc) {
    case V4L2_PIX_FMT_MJPEG: return MEDIA_TYPE_MJPG;
    case V4L2_PIX_FMT_YUYV: return MEDIA_TYPE_YUY2;
    case V4L2_PIX_FMT_H264: return MEDIA_TYPE_H264;
    case V4L2_PIX_FMT_HEVC: return MEDIA_TYPE_H265;
    case V4L2_PIX_FMT_NV12: return MEDIA_TYPE_NV12;
    case V4L2_PIX_FMT_NV21: return MEDIA_TYPE_NV21;
    default: return MEDIA_TYPE_UNKNOW;
    }
}

// The inverse of v4l2_fmt_2_qvx; 0 stands for no matching V4L2 format.
uint32_t qvx_fmt_2_v4l2(MediaType type) {
    switch (type) {
    case MEDIA_TYPE_MJPG: return V4L2_PIX_FMT_MJPEG;
    case MEDIA_TYPE_YUY2: return V4L2_PIX_FMT_YUYV;
    case MEDIA_TYPE_H264: return V4L2_PIX_FMT_H264;
    case MEDIA_TYPE_H265: return V4L2_PIX_FMT_HEVC;
    case MEDIA_TYPE_NV12: return V4L2_PIX_FMT_NV12;
    case MEDIA_TYPE_NV21: return V4L2_PIX_FMT_NV21;
    default: return 0;
    }
}

// Repeats a call that a signal interrupted, up to 100 calls in total. After that the caller gets
// -1 with errno still EINTR, so a steady stream of signals cannot hold it here for ever.
int V4l2Driver::xioctl(int fd, unsigned long request, void* arg) {
    const CameraSeam& s = cameraSeam();
    int r;
    int tries = 0;
    do {
        r = s.ioctl(s.ctx, fd, request, arg);
    } while (r == -1 && errno == EINTR && ++tries < 100);
    return r;
}

bool V4l2Driver::isV4lDev(const char* name) {
    if (!name) return false;
    return std::strncmp(name, "video", 5) == 0 || std::strncmp(name, "radio", 5) == 0 ||
           std::strncmp(name, "vbi", 3) == 0 || std::strncmp(name, "v4l-subdev", 10) == 0;
}

int V4l2Driver::readBaseInfo(std::vector<CameraDevice*>& devices) {
    const CameraSeam& s = cameraSeam();
    void* dir = s.opendir(s.ctx, "/dev");
    if (!dir) {
        ZV_LOG_ERROR("Couldn't open the directory \n");
        return 0;
    }
    while (struct dirent* e = s.readdir(s.ctx, dir)) {
        // isV4lDev also accepts names such as radio0 and vbi0; the second test drops those. The
        // wait argument is 0, so one inaccessible node does not delay the whole scan.
        if (isV4lDev(e->d_name) && std::strstr(e->d_name, "video"))
            readBaseInfo(std::string("/dev/") + e->d_name, devices, 0);
    }
    s.closedir(s.ctx, dir);
    // Counts everything in the vector, including entries the caller had put there before the scan.
    return static_cast<int>(devices.size());
}

int V4l2Driver::readBaseInfo(std::string path, std::vector<CameraDevice*>& devices, int wait) {
    const CameraSeam& s = cameraSeam();
    int fd = seamOpen(path.c_str());
    // A freshly plugged node can appear before its access rights are set, so a caller may ask to
    // wait. EACCES is the one error retried; errno is examined afresh after each attempt.
    for (int retry = 0; fd < 0 && errno == EACCES && wait && retry < kOpenRetries; ++retry) {
        s.usleep(s.ctx, kOpenRetryUs);
        fd = seamOpen(path.c_str());
    }
    if (fd < 0) {
        ZV_LOG_ERROR("open %s faild \n", path.c_str());
        return 0;
    }
    struct v4l2_capability cap;
    std::memset(&cap, 0, sizeof cap);
    if (xioctl(fd, VIDIOC_QUERYCAP, &cap) != 0) {
        ZV_LOG_ERROR("ioctl  VIDIOC_QUERYCAP faild \n");
        seamClose(fd);
        return 0;
    }
    // The fixed-size texts of the driver are not trusted to be terminated.
    auto text = [](const __u8* p, size_t n) {
        const char* c = reinterpret_cast<const char*>(p);
        return std::string(c, strnlen(c, n));
    };
    std::string card = text(cap.card, sizeof cap.card);
    std::string busInfo = text(cap.bus_info, sizeof cap.bus_info);
    std::string driver = text(cap.driver, sizeof cap.driver);
    ZV_LOG_INFO("readBaseInfo  device:%s   capabilities:%x   device_caps:%x  driver:%s card:%s "
                "bus_info:%s ",
                path.c_str(), cap.capabilities, cap.device_caps, driver.c_str(), card.c_str(),
                busInfo.c_str());
    // With V4L2_CAP_DEVICE_CAPS set, capabilities describes the whole physical device and
    // device_caps this node alone. A camera's metadata node is therefore dropped here although the
    // device as a whole can capture.
    if ((cap.capabilities & V4L2_CAP_DEVICE_CAPS) && !(cap.device_caps & V4L2_CAP_VIDEO_CAPTURE)) {
        seamClose(fd);
        return 0;
    }
    if (cap.capabilities & V4L2_CAP_VIDEO_CAPTURE) {
        auto* dev = new CameraDevice;
        // The id is the position in the list at the time of adding, so the first device gets 0.
        dev->id = static_cast<long>(devices.size());
        dev->name = card;
        dev->path = path;
        unsigned vid = 0, pid = 0;
        // The camera's button is registered as an input device whose physical path is the bus
        // position plus "/button", which links this node to its USB ids. When the lookup fails,
        // vid and pid of the device are not assigned.
        if (!busInfo.empty() && getInputDeviceVPid(busInfo + "/button", vid, pid) == 0) {
            dev->vid = vid;
            dev->pid = pid;
        }
        auto* stream = new CameraStreamInfo;
        stream->id = 0;
        // The stream must be in place before the next call, which fills streams[0] and returns at
        // once when there is none.
        dev->streams.push_back(stream);
        getMeidaTypeAndResolution(fd, dev);
        // From here the device is reached through the caller's vector of raw pointers; nothing in
        // this method deletes it.
        devices.push_back(dev);
    }
    seamClose(fd);
    return 1;
}

namespace {
// The 4 hexadecimal digits at pos of line; false when they are not all there.
bool hex4(const std::string& line, size_t pos, unsigned& out) {
    // Comparing the remaining length avoids computing pos + 4 before pos is known to lie within
    // the line.
    if (pos > line.size() || line.size() - pos < 4) return false;
    unsigned v = 0;
    for (size_t i = pos; i < pos + 4; ++i) {
        char c = line[i];
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        // Each digit shifts the earlier ones up by four bits: "2e5a" runs through 2, 46 and 741 to
        // 11866, which is 0x2E5A.
        v = v * 16 + d;
    }
    out = v;
    return true;
}
}  // namespace

// Searches the kernel's input device list for a line containing name and takes the ids from the
// bus line of the same record. Returns 0 on success and -1 otherwise, leaving vid and pid
// untouched on failure.
int V4l2Driver::getInputDeviceVPid(const std::string& name, unsigned& vid, unsigned& pid) {
    std::printf("CamptureDevInfo::parse_input_devices name=%s\n", name.c_str());
    const CameraSeam& s = cameraSeam();
    FILE* f = s.fopen(s.ctx, "/proc/bus/input/devices", "r");
    if (!f) {
        std::printf("fail to open file: %s\n", "/proc/bus/input/devices");
        return -1;
    }
    std::string busLine;
    bool found = false;
    char* buf = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&buf, &cap, f)) >= 0) {
        std::string line(buf, static_cast<size_t>(n));
        // A record starts with its "Bus=" line and the physical path follows further down, so the
        // last bus line seen when name matches belongs to the same device.
        if (line.find("Bus=") != std::string::npos) busLine = line;
        size_t vpos = line.find(name);
        if (vpos != std::string::npos) {
            std::printf("1111vpos=%d,std::string::npos=%d\n", static_cast<int>(vpos), -1);
            found = true;
            break;
        }
    }
    // getline allocates and grows the buffer itself, so it is freed once after the loop, whether
    // or not a match was found.
    std::free(buf);
    s.fclose(s.ctx, f);
    if (!found) return -1;
    std::printf("bus_line=%s\n", busLine.c_str());
    unsigned v = 0, p = 0;
    size_t at = busLine.find("Vendor");
    // The 7 skips "Vendor=", so the digits are read from just after the equals sign.
    if (at == std::string::npos || !hex4(busLine, at + 7, v)) {
        std::printf("not found vid\n");
        return -1;
    }
    at = busLine.find("Product");
    // The 8 skips "Product=" in the same way.
    if (at == std::string::npos || !hex4(busLine, at + 8, p)) {
        std::printf("not found pid\n");
        return -1;
    }
    // Assigned once both ids have been parsed, so the caller never receives one without the other.
    vid = v;
    pid = p;
    std::printf("CamptureDevInfo::parse_input_devices pid=%04x,vid=%04x\n", pid, vid);
    return 0;
}

// Orders by falling width and treats equal widths as equivalent, as the strict ordering of the
// sort requires.
bool V4l2Driver::GreaterSort(CameraMediaResolution* a, CameraMediaResolution* b) {
    return a->width > b->width;
}

// Fills the device's first stream with the formats the driver enumerates, each with its sizes,
// widest first, and their rates. The new objects are appended, so a repeated call on the same
// device would list them again.
int V4l2Driver::getMeidaTypeAndResolution(int fd, CameraDevice* device) {
    if (!device) {
        ZV_LOG_ERROR("getMeidaTypeAndResolution  CameraDevice null return! \n");
        return 0;
    }
    if (device->streams.empty()) return 0;
    CameraStreamInfo* stream = device->streams[0];
    ZV_LOG_INFO("===========getMeidaTypeAndResolution  start=================");
    for (unsigned fi = 0; fi < kMaxFormats; ++fi) {
        struct v4l2_fmtdesc fmt;
        std::memset(&fmt, 0, sizeof fmt);
        fmt.index = fi;
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // As with intervals, the failing ioctl marks the end of the formats and is not treated as
        // an error.
        if (xioctl(fd, VIDIOC_ENUM_FMT, &fmt) != 0) break;
        auto* info = new CameraMediaInfo;
        info->mediaType = v4l2_fmt_2_qvx(fmt.pixelformat);
        info->fourcc = fmt.pixelformat;
        const char* desc = reinterpret_cast<const char*>(fmt.description);
        size_t dlen = strnlen(desc, sizeof fmt.description);
        std::string description(desc, dlen);
        // A driver can report a format without a pixel format code; this text in the description
        // then identifies H.265. The stored fourcc stays 0, a case setPreviewParams allows for.
        if (fmt.pixelformat == 0 && dlen > 5 && description.find("35363248") != std::string::npos)
            info->mediaType = MEDIA_TYPE_H265;
        std::printf("*****************V4l2Driver::getMeidaTypeAndResolution****************"
                    "mediaInfo->mediaType=%d\n", info->mediaType);
        stream->mediaInfos.push_back(info);

        for (unsigned si = 0; si < kMaxSizes; ++si) {
            struct v4l2_frmsizeenum fs;
            std::memset(&fs, 0, sizeof fs);
            fs.index = si;
            fs.pixel_format = fmt.pixelformat;
            if (xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &fs) != 0) break;
            if (fs.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                // An empty size is skipped without ending the scan, because later indexes may
                // still hold usable sizes.
                if (fs.discrete.width == 0 || fs.discrete.height == 0) continue;
                info->resolutions.push_back(
                    newResolution(fd, fmt.pixelformat, fs.discrete.width, fs.discrete.height));
            } else {
                // A range of sizes: offered as its largest and its smallest size.
                const auto& sw = fs.stepwise;
                if (sw.max_width == 0 || sw.max_height == 0) break;
                info->resolutions.push_back(
                    newResolution(fd, fmt.pixelformat, sw.max_width, sw.max_height));
                // The smallest size is added when it differs from the largest in at least one
                // dimension, so a range with a single size appears once.
                if (sw.min_width && sw.min_height &&
                    (sw.min_width != sw.max_width || sw.min_height != sw.max_height))
                    info->resolutions.push_back(
                        newResolution(fd, fmt.pixelformat, sw.min_width, sw.min_height));
                // A size range is a single entry, so querying index 1 would bring nothing new.
                break;
            }
        }
        auto& r = info->resolutions;
        // The stable sort keeps the driver's order among sizes of equal width.
        std::stable_sort(r.begin(), r.end(), GreaterSort);
        int prevW = 0, prevH = 0;
        for (auto it = r.begin(); it != r.end();) {
            if ((*it)->width == prevW && (*it)->height == prevH) {
                // The vector holds raw pointers, so the object is deleted before its slot is
                // erased. The first of two equal neighbours stays: 1920x1080, 1920x1080, 1280x720
                // becomes 1920x1080, 1280x720.
                delete *it;
                it = r.erase(it);
            } else {
                prevW = (*it)->width;
                prevH = (*it)->height;
                ++it;
            }
        }
    }
    return 1;
}

// Looks up the fourcc for the requested type, then sets format and frame rate on the node. Returns
// 1 on success and 0 otherwise; outWidth and outHeight may be null and are written on success
// alone.
int V4l2Driver::setPreviewParams(CameraDevice* device, int stream, MediaType type, int width,
                                 int height, int fps, int* outWidth, int* outHeight) {
    if (!device) {
        ZV_LOG_ERROR("setPreviewParams  CameraDevice null return! \n");
        return 0;
    }
    if (stream < 0 || static_cast<size_t>(stream) >= device->streams.size() || width <= 0 ||
        height <= 0 || fps <= 0) {
        ZV_LOG_ERROR("set params width:%d  height:%d foramt:%d failed\n", width, height, type);
        return 0;
    }
    const CameraMediaInfo* chosen = nullptr;
    // The first entry of that type wins. Its own fourcc is used rather than qvx_fmt_2_v4l2, which
    // keeps an H.265 format with code 0 selectable.
    for (const CameraMediaInfo* mi : device->streams[stream]->mediaInfos)
        if (mi->mediaType == type) { chosen = mi; break; }
    if (!chosen) {
        // Without a matching format the driver would pick one of its own and
        // the frames would not be what the caller asked for.
        ZV_LOG_ERROR("set params width:%d  height:%d foramt:%d failed\n", width, height, type);
        return 0;
    }
    int fd = seamOpen(device->path.c_str());
    if (fd < 0) {
        ZV_LOG_ERROR("setPreviewParams devices can not open devices:%s \n", device->path.c_str());
        return 0;
    }
    struct v4l2_format f;
    std::memset(&f, 0, sizeof f);
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.width = static_cast<uint32_t>(width);
    f.fmt.pix.height = static_cast<uint32_t>(height);
    f.fmt.pix.pixelformat = chosen->fourcc;
    // S_FMT can succeed and yet substitute another pixel format, so the returned code is compared
    // as well. With a fourcc of 0 that comparison is skipped.
    if (xioctl(fd, VIDIOC_S_FMT, &f) != 0 ||
        (chosen->fourcc != 0 && f.fmt.pix.pixelformat != chosen->fourcc)) {
        ZV_LOG_ERROR("set params width:%d  height:%d foramt:%d failed\n", width, height, type);
        seamClose(fd);
        return 0;
    }
    // A changed size, unlike a changed format, is accepted; the caller learns the real one through
    // outWidth and outHeight.
    if (static_cast<int>(f.fmt.pix.width) != width || static_cast<int>(f.fmt.pix.height) != height)
        ZV_LOG_INFO("setPreviewParams %dx%d adjusted by the driver to %ux%u", width, height,
                    f.fmt.pix.width, f.fmt.pix.height);
    struct v4l2_streamparm p;
    std::memset(&p, 0, sizeof p);
    p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    p.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
    // V4L2 takes the time per frame instead of a rate, so 30 fps is passed as 1/30 second.
    p.parm.capture.timeperframe.numerator = 1;
    p.parm.capture.timeperframe.denominator = static_cast<uint32_t>(fps);
    if (xioctl(fd, VIDIOC_S_PARM, &p) != 0) {
        ZV_LOG_ERROR("set params fps %d failed \n", fps);
        seamClose(fd);
        return 0;
    }
    seamClose(fd);
    if (outWidth) *outWidth = static_cast<int>(f.fmt.pix.width);
    if (outHeight) *outHeight = static_cast<int>(f.fmt.pix.height);
    return 1;
}

// Runs the whole capture on the calling thread and returns after the stream has ended, so stopping
// needs another thread or one of the callbacks. Returns 0 for a setup failure or a failed unmap
// and 1 otherwise.
int V4l2Driver::startReadVideoData(CameraDevice* device, int stream, VideoDataCallback* callback) {
    if (!device || !callback) {
        ZV_LOG_ERROR("startReadVideoData  CameraDevice null return! \n");
        return 0;
    }
    const CameraSeam& s = cameraSeam();
    // Copied so that the map key stays the same for the whole run.
    const std::string path = device->path;
    int fd = seamOpen(path.c_str());
    if (fd < 0) {
        ZV_LOG_ERROR("startReadVideoData devices can not open devices:%s \n", path.c_str());
        return 0;
    }
    std::vector<MappedBuffer> buffers;
    // Common way out for setup errors: releases the buffers mapped so far and closes the node. It
    // captures buffers by reference, so it sees whatever state the loop below has reached.
    auto fail = [&]() {
        unmapAll(buffers);
        seamClose(fd);
        return 0;
    };

    struct v4l2_requestbuffers req;
    std::memset(&req, 0, sizeof req);
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    // The driver writes back the number of buffers it really granted, which may differ from the
    // request, so the loop goes by req.count.
    if (xioctl(fd, VIDIOC_REQBUFS, &req) != 0 || req.count == 0) {
        ZV_LOG_ERROR("VIDIOC_REQBUFS fail\n");
        return fail();
    }
    int count = std::min<int>(static_cast<int>(req.count), kMaxBuffers);
    buffers.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        struct v4l2_buffer b;
        std::memset(&b, 0, sizeof b);
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = static_cast<uint32_t>(i);
        if (xioctl(fd, VIDIOC_QUERYBUF, &b) != 0 || b.length == 0) {
            ZV_LOG_ERROR("VIDIOC_QUERYBUF failed\n");
            return fail();
        }
        // The offset from VIDIOC_QUERYBUF is the driver's token for this buffer in the mapping
        // call, so the query has to come first.
        void* p = s.mmap(s.ctx, nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                         static_cast<off_t>(b.m.offset));
        if (p == MAP_FAILED || !p) {
            ZV_LOG_ERROR("mmap failed: %d\n", i);
            return fail();
        }
        // Recorded before the buffer is queued, so that a failing VIDIOC_QBUF still gets this
        // mapping released by fail.
        buffers[static_cast<size_t>(i)] = {p, b.length};
        if (xioctl(fd, VIDIOC_QBUF, &b) != 0) {
            ZV_LOG_ERROR("VIDIOC_QBUF failed\n");
            return fail();
        }
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The buffers are queued before streaming starts, giving the driver somewhere to put the first
    // frames.
    if (xioctl(fd, VIDIOC_STREAMON, &type) != 0) {
        ZV_LOG_ERROR("VIDIOC_STREAMON failed\n");
        return fail();
    }
    {
        std::lock_guard<std::mutex> lock(map_mutex);
        // Entered after streaming has started, so the setup failures above need not undo anything
        // in the map.
        previewDeviceMap[path] = 1;
    }
    // Called without map_mutex held, so the callback can use the stop and query methods without
    // deadlock.
    callback->onVideoStreamCreated(device->id);

    for (;;) {
        {
            std::lock_guard<std::mutex> lock(map_mutex);
            // A missing key is the stop signal. The lock ends with this block and does not cover
            // the wait for a frame.
            if (previewDeviceMap.find(path) == previewDeviceMap.end()) {
                ZV_LOG_ERROR("startReadVideoData %s failed, run  \n", path.c_str());
                break;
            }
        }
        struct pollfd pfd = {fd, POLLIN, 0};
        // The timeout bounds how long a stop request can go unnoticed when the camera delivers no
        // frames.
        int pr = s.poll(s.ctx, &pfd, 1, kDequeueWaitMs);
        if (pr == 0) continue;  // no frame yet: look at the stop flag again
        if (pr < 0) {
            if (errno == EINTR) continue;
            ZV_LOG_ERROR("VIDIOC_DQBUF failed, dropped frame\n");
            break;
        }
        struct v4l2_buffer b;
        std::memset(&b, 0, sizeof b);
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        // Issued directly instead of through xioctl, so an interrupted call goes back to the stop
        // check at the top of the loop instead of being retried on the spot.
        int dr = s.ioctl(s.ctx, fd, VIDIOC_DQBUF, &b);
        if (dr != 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // The index comes from the driver and selects an entry of buffers, so a value of count or
        // above ends the stream before it is used.
        if (dr != 0 || b.index >= static_cast<uint32_t>(count)) {
            ZV_LOG_ERROR("VIDIOC_DQBUF failed, dropped frame\n");
            break;
        }
        const MappedBuffer& mb = buffers[b.index];
        // The reported size is limited to the mapped length, so the callback is never told to read
        // past the mapping.
        size_t used = std::min<size_t>(b.bytesused, mb.length);
        // The callback receives the mapped memory itself, not a copy. The buffer goes back to the
        // driver right after it returns, so data needed longer must be copied there. Empty frames
        // are requeued without a call.
        if (used > 0)
            callback->onVideoDataReceived(device->id, stream,
                                          static_cast<unsigned char*>(mb.start),
                                          static_cast<long>(used));
        if (xioctl(fd, VIDIOC_QBUF, &b) != 0) {
            ZV_LOG_ERROR("VIDIOC_QBUF failed, dropped frame\n");
            break;
        }
    }
    // Streaming stops before the buffers are unmapped. A failure is logged, and the cleanup below
    // still runs.
    if (xioctl(fd, VIDIOC_STREAMOFF, &type) != 0)
        ZV_LOG_ERROR("Fail to ioctl 'VIDIOC_STREAMOFF'");
    callback->onVideoStreamClosed(device->id);
    bool unmapped = unmapAll(buffers);
    seamClose(fd);
    return unmapped ? 1 : 0;
}

// Removes the path and returns without waiting. The frame loop notices at its next pass, so
// callbacks can still arrive for a moment; onVideoStreamClosed marks the end. A path that was not
// streaming also gives 1.
int V4l2Driver::stopReadVideoData(CameraDevice* device, int /*stream*/) {
    if (!device) {
        ZV_LOG_ERROR("stopReadVideoData  CameraDevice null return! \n");
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(map_mutex);
        previewDeviceMap.erase(device->path);
    }
    ZV_LOG_INFO("stopReadVideoData  %s ", device->path.c_str());
    return 1;
}

int V4l2Driver::stopAllReadVideoData() {
    std::lock_guard<std::mutex> lock(map_mutex);
    // Every running loop finds its own path missing at its next check and ends by itself.
    previewDeviceMap.clear();
    return 1;
}

bool V4l2Driver::isReadVideoData(CameraDevice* device) {
    if (!device) return false;
    std::lock_guard<std::mutex> lock(map_mutex);
    // Tells whether the path is registered. It turns false as soon as a stop is requested,
    // possibly before the loop has finished.
    return previewDeviceMap.count(device->path) != 0;
}

bool V4l2Driver::isReadVideoData(std::string path) {
    std::lock_guard<std::mutex> lock(map_mutex);
    std::printf("****************V4l2Driver::isReadVideoData\n");
    std::printf("********************previewDeviceMap=%d\n", static_cast<int>(previewDeviceMap.size()));
    bool r = previewDeviceMap.count(path) != 0;
    std::printf("%d\n", r ? 1 : 0);
    return r;
}

namespace {
int xuQuery(int fd, int unit, int selector, int size, unsigned char* data, uint8_t query) {
    // Checked before the values are narrowed to the 8-bit and 16-bit fields: unit 256 would
    // otherwise become 0 and address something else. A size of 0 may come with a null data
    // pointer.
    if (size < 0 || size > 0xFFFF || (size > 0 && !data) || unit < 0 || unit > 0xFF ||
        selector < 0 || selector > 0xFF) {
        errno = EINVAL;
        return -1;
    }
    struct uvc_xu_control_query q;
    std::memset(&q, 0, sizeof q);
    q.unit = static_cast<__u8>(unit);
    q.selector = static_cast<__u8>(selector);
    q.query = query;
    q.size = static_cast<__u16>(size);
    q.data = data;
    return V4l2Driver::xioctl(fd, UVCIOC_CTRL_QUERY, &q);
}
}  // namespace

// Reads the current value of an extension-unit control into data, which must hold size bytes. The
// UVC driver expects size to equal the control's own length. Returns 1 on success and 0 on
// failure.
int V4l2Driver::getXu(int fd, int unit, int selector, int size, unsigned char* data) {
    if (fd < 0) {
        ZV_LOG_ERROR("getXu devices can not open fd:%d \n", fd);
        return 0;
    }
    int r = xuQuery(fd, unit, selector, size, data, UVC_GET_CUR);
    if (r != 0) {
        ZV_LOG_ERROR("getXu  Fail to ioctl 'UVCIOC_CTRL_QUERY' %d  selector:%d\n", r, selector);
        return 0;
    }
    return 1;
}

// Writes size bytes from data as the control's current value, under the same length rule and with
// the same results as getXu.
int V4l2Driver::setXu(int fd, int unit, int selector, int size, unsigned char* data) {
    if (fd < 0) {
        ZV_LOG_ERROR("setXu devices can not open fd:%d \n", fd);
        return 0;
    }
    int r = xuQuery(fd, unit, selector, size, data, UVC_SET_CUR);
    if (r != 0) {
        ZV_LOG_ERROR("setXu  Fail to ioctl 'UVCIOC_CTRL_QUERY' %d  selector:%d  %d \n", r,
                     selector, errno);
        return 0;
    }
    return 1;
}

namespace {
// Opens the node, runs one descriptor form on it and closes it again.
int onNode(const std::string& path, const char* name,
           int (*query)(int, int, int, int, unsigned char*), int unit, int selector, int size,
           unsigned char* data) {
    int fd = seamOpen(path.c_str());
    if (fd < 0) {
        ZV_LOG_ERROR("%s devices can not open devices:%s \n", name, path.c_str());
        return 0;
    }
    // The result is kept until the node is closed, so the descriptor is released whether the
    // transfer worked or not.
    int r = query(fd, unit, selector, size, data);
    seamClose(fd);
    return r;
}
}  // namespace

int V4l2Driver::getXu(std::string path, int unit, int selector, int size, unsigned char* data) {
    // getXu is overloaded, and the pointer's type selects the form that takes a descriptor.
    // Opening the node for each call suits single transfers; a sequence can keep one descriptor
    // and use the other form.
    int (*byFd)(int, int, int, int, unsigned char*) = &V4l2Driver::getXu;
    return onNode(path, "getXu", byFd, unit, selector, size, data);
}

int V4l2Driver::setXu(std::string path, int unit, int selector, int size, unsigned char* data) {
    int (*byFd)(int, int, int, int, unsigned char*) = &V4l2Driver::setXu;
    return onNode(path, "setXu", byFd, unit, selector, size, data);
}

CameraMediaInfo::~CameraMediaInfo() {
    // The resolutions belong to this object alone, so a pointer taken from the list must not be
    // used after it is gone.
    for (auto* r : resolutions) delete r;
}
