// The chip-access object, the node and the three extension-unit queries.
#include <fcntl.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Xchip/XCUSB.h"
#include "camera_seam.h"

// The one chip-access object of the process, which the Usb* functions call; it is built before fd
// below, since globals of one file are initialised in order of definition.
XCUSB USB;
// Node that InitUSB opened, or -1 while none is open. The V4L2 methods below take a parameter of
// the same name, which hides this variable inside them.
int fd = -1;

namespace {

constexpr unsigned char kUnit = 8;

int query(int node, unsigned char selector, unsigned char code, unsigned char* data, unsigned short size) {
    struct uvc_xu_control_query q;
    std::memset(&q, 0, sizeof q);
    q.unit = kUnit;
    q.selector = selector;
    q.query = code;
    q.size = size;
    q.data = data;
    const CameraSeam& s = cameraSeam();
    return s.ioctl(s.ctx, node, UVCIOC_CTRL_QUERY, &q);
}

}  // namespace

XCUSB::XCUSB() : CallBack_Process(0), Callback_Status(0) {}

XCUSB::~XCUSB() { WaitForJob(); }

bool XCUSB::InitUSB(const char* DevicePath) {
    std::lock_guard<std::recursive_mutex> lock(op_);
    const CameraSeam& s = cameraSeam();
    // The former node is closed before the new path is even looked at, so a null path or a failed
    // open leaves fd at -1 and not on the old camera.
    if (fd >= 0) {
        s.close(s.ctx, fd);
        fd = -1;
    }
    if (!DevicePath) {
        errno = EINVAL;
        std::perror("Failed to open device");
        return false;
    }
    int node = s.open(s.ctx, DevicePath, O_RDWR);
    if (node < 0) {
        std::perror("Failed to open device");
        return false;
    }
    fd = node;
    return true;
}

bool XCUSB::DestroyUSB() {
    // The wait comes before the lock: a job that needed op_ itself could never finish while this
    // thread held it.
    WaitForJob();
    std::lock_guard<std::recursive_mutex> lock(op_);
    if (fd != -1) {
        const CameraSeam& s = cameraSeam();
        s.close(s.ctx, fd);
        fd = -1;
    }
    return true;
}

int XCUSB::GetLength_V4L2(int fd, unsigned char cTYpe) {
    unsigned char len[2] = {0, 0};
    if (query(fd, cTYpe, UVC_GET_LEN, len, 2) < 0) {
        // Saved first because perror may change errno, and the next line still needs the reason.
        int err = errno;
        std::perror("ioctl failed");
        std::printf("Error message: %s\n", std::strerror(err));
        return -1;
    }
    // The length arrives low byte first: the bytes 0x04 0x01 give 4 + 256 = 260.
    return len[0] | (len[1] << 8);
}

int XCUSB::SetCur_V4L2(int fd, unsigned char cType, unsigned char* pProp, unsigned short nSize) {
    return query(fd, cType, UVC_SET_CUR, pProp, nSize) < 0 ? -1 : 0;
}

int XCUSB::GetCur_V4L2(int fd, unsigned char cTYpe, unsigned char* pProp, unsigned short nSize) {
    return query(fd, cTYpe, UVC_GET_CUR, pProp, nSize) < 0 ? -1 : 0;
}

// The control length of a selector, refused when it is not in [minimum,
// maximum]: the commands are built in fixed buffers.
ResultInfo XCUSB::checkedLength(unsigned char selector, int minimum, int maximum, const char* error,
                                int& len) {
    if (fd < 0) return ResultInfo(-1, "Open File Failed!\n");
    len = GetLength_V4L2(fd, selector);
    // A failed length query returns -1 and is refused here too, whatever the minimum is.
    if (len <= 0 || len < minimum || len > maximum) return ResultInfo(-1, error);
    return ResultInfo();
}
