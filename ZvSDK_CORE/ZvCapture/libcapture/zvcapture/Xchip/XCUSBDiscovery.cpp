// Which video node is which camera (sysfs), and the camera's revision and
// serial number from the chip's registers.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Xchip/XCUSB.h"
#include "camera_seam.h"

namespace {

// Maps a video node to its camera through sysfs and reads revision and serial number from the
// chip's registers. GetDviceInfo resolves the path, has chekvideo open and query the node, then
// takes the name and IDs from two sysfs files named after that node. GetXChipCameraInfo is
// independent of that path: it works on the already open fd, under the op_ lock. The path and file
// helpers reach the system through cameraSeam().
constexpr size_t kPathMax = 4096;
constexpr size_t kLineMax = 4096;
const std::string kSysfsVideo = "/sys/class/video4linux/";

// The four characters after the first c, or "0000".
std::string idAfter(const std::string& text, char c) {
    // For "usb:v1234p5678", 'v' gives "1234" and 'p' gives "5678". Fewer than four characters
    // after the letter, or no such letter as in "Unknown", gives "0000".
    size_t at = text.find(c);
    if (at == std::string::npos || text.size() - at - 1 < 4) return "0000";
    return text.substr(at + 1, 4);
}

}  // namespace

std::string XCUSB::resolveSymlink(const char* path) {
    if (!path) return std::string();
    const CameraSeam& s = cameraSeam();
    char buf[kPathMax];
    char* r = s.realpath ? s.realpath(s.ctx, path, buf) : ::realpath(path, buf);
    if (!r) {
        // Copied before fprintf, which may itself change errno. The unresolved path is returned,
        // so the caller's own open decides whether it is usable.
        int err = errno;
        std::fprintf(stderr, "Warning: Failed to resolve symlink for %s: %s\n", path, std::strerror(err));
        return path;
    }
    return std::string(buf);
}

int XCUSB::chekvideo(const char* c_path) {
    if (!c_path) return 0;
    const std::string path = resolveSymlink(c_path);
    const CameraSeam& s = cameraSeam();
    int node = s.open(s.ctx, path.c_str(), O_RDWR);
    if (node < 0) {
        int err = errno;
        std::fprintf(stderr, "Failed to open %s: %s\n", path.c_str(), std::strerror(err));
        return 0;
    }
    struct v4l2_capability cap;
    std::memset(&cap, 0, sizeof cap);
    int result = 1;
    if (s.ioctl(s.ctx, node, VIDIOC_QUERYCAP, &cap) < 0) {
        int err = errno;
        std::fprintf(stderr, "ioctl failed for %s: %s\n", path.c_str(), std::strerror(err));
        result = 0;
    } else if (!(cap.device_caps & V4L2_CAP_VIDEO_CAPTURE)) {
        std::fprintf(stderr, "%s does not support video capture\n", path.c_str());
        result = 0;
    }
    s.close(s.ctx, node);
    return result;
}

std::string XCUSB::readFile(const char* s_path) {
    if (!s_path) return std::string();
    const CameraSeam& s = cameraSeam();
    FILE* f = s.fopen(s.ctx, s_path, "r");
    if (!f) return std::string();
    std::string line;
    // The length is tested before fgetc, so a line is cut at 4096 characters. An unopenable file
    // and a blank first line both give an empty string.
    for (int c; line.size() < kLineMax && (c = std::fgetc(f)) != EOF && c != '\n';)
        line.push_back(static_cast<char>(c));
    s.fclose(s.ctx, f);
    return line;
}

DeviceInfos XCUSB::GetDviceInfo(const char* DevicePath) {
    if (!DevicePath) return DeviceInfos();
    const std::string path = resolveSymlink(DevicePath);
    if (chekvideo(path.c_str()) == 0) {
        std::fprintf(stderr, "Device check failed for %s\n", path.c_str());
        return DeviceInfos();
    }
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, which keeps the whole path as the
    // name.
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.compare(0, 5, "video") != 0) {
        std::fprintf(stderr, "Error: Resolved path %s is not a video device\n", path.c_str());
        return DeviceInfos();
    }
    std::string interface = readFile((kSysfsVideo + name + "/device/interface").c_str());
    std::string modalias = readFile((kSysfsVideo + name + "/device/modalias").c_str());
    if (interface.empty()) interface = "Unknown";
    if (modalias.empty()) modalias = "Unknown";
    interface.erase(std::remove_if(interface.begin(), interface.end(),
                                   [](char c) { return c == '\n' || c == '\r' || c == ' '; }),
                    interface.end());
    DeviceInfos info;
    info.deviceName = interface;
    info.VID = idAfter(modalias, 'v');
    info.PID = idAfter(modalias, 'p');
    return info;
}

namespace {
constexpr u64 kRevisionLow = 0x200061E0;
constexpr u64 kRevisionHigh = 0x200061E1;
constexpr u64 kSerialDescriptor = 0x2000628C;
}  // namespace

ResultInfo XCUSB::GetXChipCameraInfo(XChipCameraInfo& info) {
    std::lock_guard<std::recursive_mutex> lock(op_);
    if (fd < 0) return ResultInfo(-1, "Open File Failed!\n");
    info.PID = 0;
    info.VID = 0;
    info.REV = 0;
    u64 low = 0, high = 0;
    // A failed read counts as 0 and does not fail the call. With high 0x01 and low 0x23, REV
    // becomes 291.
    if (RegisterRead8_V4L2(kRevisionLow, low).nReturnData != 0) low = 0;
    if (RegisterRead8_V4L2(kRevisionHigh, high).nReturnData != 0) high = 0;
    info.REV = static_cast<int>(high * 256 + low);
    u64 length = 0;
    // The length includes two header bytes: 18 means 8 characters, read at offsets 2 to 16.
    // Requiring at least 2 keeps the unsigned subtraction from wrapping.
    if (RegisterRead8_V4L2(kSerialDescriptor, length).nReturnData == 0 && length >= 2) {
        // Two bytes per character, low byte first: only the low bytes are read.
        std::string serial;
        for (u64 i = 0; i < (length - 2) / 2; ++i) {
            u64 c = 0;
            if (RegisterRead8_V4L2(kSerialDescriptor + 2 + 2 * i, c).nReturnData != 0) c = 0;
            serial.push_back(static_cast<char>(c));
        }
        // Cuts at the first zero byte, which a failed character read also leaves; without one the
        // whole string is kept.
        info.SerialNumber = serial.substr(0, serial.find('\0'));
    }
    return ResultInfo();
}
