// Processing-unit, camera-terminal and power-line controls and the still-pin
// probe of V4l2Driver.
#include <fcntl.h>
#include <linux/videodev2.h>

#include <cstdint>
#include <cstring>

#include "Helper/zv_log.h"
#include "camera_seam.h"
#include "v4l2driver.h"

namespace {

// Pairs the V4L2 control holding a property's value with the one that switches its automatic mode.
// getControl and setControl refuse negative ids, so a -1 entry never reaches the driver.
struct PuCtControl {
    int cid;
    int autoCid;  // -1: no auto mode
};

// Indexed by PUCTPropert.
const PuCtControl kPuCtControls[] = {
    {V4L2_CID_BRIGHTNESS, V4L2_CID_AUTOBRIGHTNESS},
    {V4L2_CID_CONTRAST, -1},
    {V4L2_CID_HUE, V4L2_CID_HUE_AUTO},
    {V4L2_CID_SATURATION, -1},
    {V4L2_CID_SHARPNESS, -1},
    {V4L2_CID_GAMMA, -1},
    {V4L2_CID_COLOR_KILLER, -1},
    {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE},
    {V4L2_CID_BACKLIGHT_COMPENSATION, -1},
    {V4L2_CID_GAIN, V4L2_CID_AUTOGAIN},
    {V4L2_CID_PAN_ABSOLUTE, -1},
    {V4L2_CID_TILT_ABSOLUTE, -1},
    {V4L2_CID_ROTATE, -1},
    {V4L2_CID_ZOOM_ABSOLUTE, -1},
    {V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO},
    {V4L2_CID_IRIS_ABSOLUTE, -1},
    {V4L2_CID_FOCUS_ABSOLUTE, V4L2_CID_FOCUS_AUTO},
};
// Derived from the table, so the range check in puCtControl follows when a row is added. With 17
// rows the valid indexes are 0 to 16.
constexpr int kPuCtCount = static_cast<int>(sizeof kPuCtControls / sizeof kPuCtControls[0]);

// A property may arrive as an arbitrary integer cast to the enum, so both ends are checked. The
// two id lookups below turn the null result into -1.
const PuCtControl* puCtControl(PUCTPropert property) {
    int i = static_cast<int>(property);
    return i >= 0 && i < kPuCtCount ? &kPuCtControls[i] : nullptr;
}

// The device's node, open for one operation; fd < 0 when it could not be
// opened (the reason is logged under the operation's name).
class ControlNode {
public:
    // A null device and a failed open both leave fd_ at -1, so callers need the single test fd() <
    // 0 and have no message of their own to log.
    ControlNode(const CameraDevice* device, const char* name) {
        if (!device) {
            ZV_LOG_ERROR("%s  CameraDevice null return! \n", name);
            return;
        }
        const CameraSeam& s = cameraSeam();
        fd_ = s.open(s.ctx, device->path.c_str(), O_RDWR);
        if (fd_ < 0)
            ZV_LOG_ERROR("%s devices can not open devices:%s \n", name, device->path.c_str());
    }
    // Closing here covers every early return of the methods that hold a ControlNode.
    ~ControlNode() {
        if (fd_ >= 0) {
            const CameraSeam& s = cameraSeam();
            s.close(s.ctx, fd_);
        }
    }
    // Two copies would each close the same descriptor number, which by then could belong to
    // another open file.
    ControlNode(const ControlNode&) = delete;
    ControlNode& operator=(const ControlNode&) = delete;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Writes value only on success, so a caller's initial value survives a failed read.
bool getControl(int fd, int cid, int32_t& value) {
    if (cid < 0) return false;
    struct v4l2_control c;
    std::memset(&c, 0, sizeof c);
    c.id = static_cast<uint32_t>(cid);
    if (V4l2Driver::xioctl(fd, VIDIOC_G_CTRL, &c) != 0) return false;
    value = c.value;
    return true;
}

// False covers both a property without a control id and a write the driver rejected.
bool setControl(int fd, int cid, int32_t value) {
    if (cid < 0) return false;
    struct v4l2_control c;
    std::memset(&c, 0, sizeof c);
    c.id = static_cast<uint32_t>(cid);
    c.value = value;
    return V4l2Driver::xioctl(fd, VIDIOC_S_CTRL, &c) == 0;
}

// The auto mode as callers see it: exposure gives 0 for manual and 1 for
// every automatic mode; the others give the control's value. 0 when there is
// no auto control or it cannot be read.
long readAuto(int fd, PUCTPropert property) {
    int32_t v = 0;
    if (!getControl(fd, V4l2Driver::getV4l2CidAutoFromPuCtProperty(property), v)) return 0;
    // V4L2 numbers manual exposure 1, so the raw value cannot serve as a flag: a raw 1 gives 0
    // here, and aperture priority, raw 3, gives 1.
    if (property == PUCT_EXPOSURE) return v == V4L2_EXPOSURE_MANUAL ? 0 : 1;
    return v;
}

}  // namespace

int V4l2Driver::getV4l2CidFromPuCtProperty(PUCTPropert property) {
    const PuCtControl* c = puCtControl(property);
    return c ? c->cid : -1;
}

int V4l2Driver::getV4l2CidAutoFromPuCtProperty(PUCTPropert property) {
    const PuCtControl* c = puCtControl(property);
    return c ? c->autoCid : -1;
}

// Has three results: -1 when the property has no auto control, 0 when the driver rejected the
// write and 1 when it was set. setPUCTValue tells the first two apart for its log messages.
int V4l2Driver::setV4l2CidAuto(int fd, PUCTPropert property, int flag) {
    int cid = getV4l2CidAutoFromPuCtProperty(property);
    if (cid < 0) return -1;
    int32_t value = flag;
    // Exposure takes a mode rather than a switch: flag 0 becomes manual (1) and flag 1 becomes
    // aperture priority (3). Other properties receive the flag unchanged.
    if (property == PUCT_EXPOSURE)
        value = flag < 1 ? V4L2_EXPOSURE_MANUAL : V4L2_EXPOSURE_APERTURE_PRIORITY;
    if (!setControl(fd, cid, value)) {
        ZV_LOG_ERROR("setV4l2CidAuto %d VIDIOC_S_CTRL failed! \n", static_cast<int>(property));
        return 0;
    }
    return 1;
}

int V4l2Driver::getPUCTRange(CameraDevice* device, PUCTPropert property, long& supported,
                             long& min, long& max, long& step, long& defaultValue,
                             long& autoValue) {
    ControlNode node(device, "getPUCTRange");
    if (node.fd() < 0) return 0;
    int cid = getV4l2CidFromPuCtProperty(property);
    struct v4l2_queryctrl q;
    std::memset(&q, 0, sizeof q);
    q.id = static_cast<uint32_t>(cid);
    // The id is tested before the ioctl, so the value that -1 turns into in q.id is never sent.
    // The output arguments stay untouched on this path.
    if (cid < 0 || xioctl(node.fd(), VIDIOC_QUERYCTRL, &q) != 0) {
        ZV_LOG_ERROR("Fail to ioctl 'VIDIOC_QUERYCTRL'  %d \n", static_cast<int>(property));
        return 0;
    }
    // A disabled control still counts as a successful query: the method returns 1 and the caller
    // has to look at supported.
    supported = (q.flags & V4L2_CTRL_FLAG_DISABLED) ? 0 : 1;
    min = q.minimum;
    max = q.maximum;
    step = q.step;
    defaultValue = q.default_value;
    // This is the current state of the auto mode, not a limit or a default. A failed read shows as
    // 0 and does not fail the call.
    autoValue = readAuto(node.fd(), property);
    return 1;
}

int V4l2Driver::getPUCTValue(CameraDevice* device, PUCTPropert property, long& value,
                             long& autoFlag) {
    ControlNode node(device, "getPUCTValue");
    if (node.fd() < 0) return 0;
    int32_t v = 0;
    // An unknown property has id -1 and fails here too, before value or autoFlag is written.
    if (!getControl(node.fd(), getV4l2CidFromPuCtProperty(property), v)) {
        ZV_LOG_ERROR("Fail to ioctl 'VIDIOC_G_CTRL' \n");
        return 0;
    }
    value = v;
    autoFlag = readAuto(node.fd(), property);
    return 1;
}

int V4l2Driver::setPUCTValue(CameraDevice* device, PUCTPropert property, long value,
                             long autoFlag) {
    ControlNode node(device, "setPUCTValue");
    if (node.fd() < 0) return 0;
    // Just the exact value 1 selects automatic mode, and value is then ignored. Any other flag
    // takes the manual path below.
    if (autoFlag == 1) {
        int r = setV4l2CidAuto(node.fd(), property, 1);
        if (r == -1) {
            ZV_LOG_ERROR("Fail to configure PuCtProperty '%d' auto, unsupported! \n",
                         static_cast<int>(property));
            return 0;
        }
        if (r == 0) {
            ZV_LOG_ERROR("Fail to configure PuCtProperty '%d' auto, it is unsupported! \n",
                         static_cast<int>(property));
            return 0;
        }
        return 1;
    }
    // Manual: the auto mode goes off first, where there is one.
    setV4l2CidAuto(node.fd(), property, 0);
    // The result of switching auto off is not examined, because properties such as contrast have
    // no auto control and return -1 there although their value can be written.
    if (!setControl(node.fd(), getV4l2CidFromPuCtProperty(property),
                    static_cast<int32_t>(value))) {
        ZV_LOG_ERROR("Fail to ioctl 'VIDIOC_S_CTRL' \n");
        return 0;
    }
    return 1;
}

int V4l2Driver::getFrequency(CameraDevice* device, long& frequency) {
    ControlNode node(device, "getFrequency");
    if (node.fd() < 0) return 0;
    int32_t v = 0;
    if (!getControl(node.fd(), V4L2_CID_POWER_LINE_FREQUENCY, v)) {
        ZV_LOG_ERROR("Fail to ioctl 'VIDIOC_G_CTRL' \n");
        return 0;
    }
    frequency = v;
    return 1;
}

int V4l2Driver::setFrequency(CameraDevice* device, long frequency) {
    // Checked before the node is opened, so an invalid value costs no device access. The accepted
    // values are V4L2's menu entries 0 to 3, not a rate in hertz.
    if (frequency < V4L2_CID_POWER_LINE_FREQUENCY_DISABLED ||
        frequency > V4L2_CID_POWER_LINE_FREQUENCY_AUTO) {
        ZV_LOG_ERROR("setFrequency frequency:%ld invalid!  it shuoud between 0 and 3\n", frequency);
        return 0;
    }
    ControlNode node(device, "setFrequency");
    if (node.fd() < 0) return 0;
    if (!setControl(node.fd(), V4L2_CID_POWER_LINE_FREQUENCY, static_cast<int32_t>(frequency))) {
        ZV_LOG_ERROR("Fail to ioctl 'VIDIOC_S_CTRL' \n");
        return 0;
    }
    return 1;
}

int V4l2Driver::isSupportStillPin(CameraDevice* device, long& supported) {
    ControlNode node(device, "isSupportStillPin");
    if (node.fd() < 0) return 0;
    struct v4l2_streamparm p;
    std::memset(&p, 0, sizeof p);
    p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The capture mode is read from the driver's current stream parameters. If the read fails,
    // supported keeps the caller's value.
    if (xioctl(node.fd(), VIDIOC_G_PARM, &p) != 0) {
        ZV_LOG_ERROR("Fail to ioctl 'VIDIOC_G_PARM' \n");
        return 0;
    }
    ZV_LOG_ERROR("isSupportStillPin type:%d cap:%x \n", p.type, p.parm.capture.capability);
    // Still capture is the driver's high-quality (still imaging) mode.
    supported = (p.parm.capture.capturemode & V4L2_MODE_HIGHQUALITY) ? 1 : 0;
    return 1;
}
