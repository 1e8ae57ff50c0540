/*
 * Sends vendor commands to camera chips through UVC extension-unit controls and the FIC library,
 * to read serial numbers and flash bytes, switch lamps and drive GPIO lines. Routines given a
 * device path build an OpenNode, which locks that path, opens it through the camera seam and
 * undoes both on return. The routines given an fd take no lock and rely on their caller for it. A
 * read through the extension unit is a set that states the request, then a get that fetches the
 * answer, so the pair must not be split.
 */
#include "DevChipHelper.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "7618/ficUsbCtrl/FicUsbCtrl.h"
#include "camera_seam.h"

namespace {

// One lock per device path, so that the steps of one command are not
// interleaved with another command's on the same camera.
std::mutex& deviceLock(const char* path) {
    // Entries are never erased, so the returned reference stays valid after mapLock is released.
    static std::mutex mapLock;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::lock_guard<std::mutex> g(mapLock);
    std::unique_ptr<std::mutex>& m = locks[path];
    if (!m) m.reset(new std::mutex);
    return *m;
}

// The device node, opened read-write under its lock and closed on scope end.
class OpenNode {
public:
    // A null path still takes a lock, because lock_ has to be built, but opens nothing and leaves
    // fd_ at -1. The mutex is not recursive: a second OpenNode for the same path in one thread
    // would block forever.
    explicit OpenNode(const char* path)
        : lock_(deviceLock(path ? path : "")) {
        if (!path) return;
        const CameraSeam& s = cameraSeam();
        fd_ = s.open(s.ctx, path, O_RDWR);
    }
    // The body runs before lock_ is destroyed, so the node is closed while the path is still
    // locked.
    ~OpenNode() {
        if (fd_ >= 0) {
            const CameraSeam& s = cameraSeam();
            s.close(s.ctx, fd_);
        }
    }
    OpenNode(const OpenNode&) = delete;
    OpenNode& operator=(const OpenNode&) = delete;
    int fd() const { return fd_; }

private:
    std::lock_guard<std::mutex> lock_;
    int fd_ = -1;
};

// errno is saved first because printf may change it. fmt must hold exactly one int conversion, for
// rc.
void reportGpio(const char* fmt, int rc) {
    int e = errno;
    std::printf(fmt, rc);
    if (e == EINVAL) std::printf("Invalid arguments\n");
    std::fflush(stdout);
}


}  // namespace

// Only the low byte of the selector is passed on, and data and size swap places in the FIC call.
// Callers here treat a negative result as failure.
int CDevChipHelper::XU_Get_Cur(int fd, __u8 xu_unit, int xu_selector, __u16 xu_size, __u8* xu_data) {
    return UvcExtenFuncGet(fd, xu_unit, static_cast<FIC_U8>(xu_selector & 0xFF), xu_data, xu_size);
}

int CDevChipHelper::XU_Set_Cur(int fd, __u8 xu_unit, int xu_selector, __u16 xu_size, __u8* xu_data) {
    return UvcExtenFuncSet(fd, xu_unit, static_cast<FIC_U8>(xu_selector & 0xFF), xu_data, xu_size);
}

int CDevChipHelper::DeviceV7618SNGet(const char* DevName, char* strStrSN) {
    OpenNode node(DevName);
    if (node.fd() < 0 || !strStrSN) return -1;
    if (FIC_Camera_GetUsbSerialNumberStr(node.fd(), 2, strStrSN, 128) <= 0) {
        std::printf("Get Usb serial number string error.\n");
        return -1;
    }
    return 0;
}

// The request is 0x50, the address low byte first, then a count of 1: address 0x50020 gives 50 20
// 00 05 00 01. The reply overwrites the same buffer, with the byte read at offset 6, just past
// those six.
int CDevChipHelper::DeviceV206GetII2SN(int fd, long address) {
    __u8 pkt[38] = {0x50};
    for (int i = 0; i < 4; ++i) pkt[1 + i] = static_cast<__u8>((static_cast<unsigned long>(address) >> (8 * i)) & 0xFF);
    pkt[5] = 1;
    if (XU_Set_Cur(fd, 4, 24, sizeof pkt, pkt) < 0) return -1;
    if (XU_Get_Cur(fd, 4, 24, sizeof pkt, pkt) < 0) return -2;
    return static_cast<signed char>(pkt[6]);
}

int CDevChipHelper::DeviceV206SNGet(const char* DevName, char* strSnStr) {
    OpenNode node(DevName);
    if (node.fd() < 0 || !strSnStr) return -1;
    for (int i = 0; i < 16; ++i) {
        int b = DeviceV206GetII2SN(node.fd(), 0x50020 + i);
        // Bytes read before the failure are already in strSnStr. On success exactly 16 are
        // written, with no terminating zero.
        if (b < 0) return -3;
        strSnStr[i] = static_cast<char>(b);
    }
    return 0;
}

// Two address bytes cover only 64 KiB, so the bank travels in the third byte beside the count.
// Reading 16 bytes at 0x1F020 sends 20 F0 98, then 28 F0 98. The clip keeps the loop inside one
// bank: 16 bytes asked at 0xFFFC become 4, and the result is still 0.
int CDevChipHelper::XU_SF_Read(int fd, unsigned int Addr, unsigned char* pData, unsigned int Length) {
    if (!pData || Addr >= 0x20000) return -1;
    unsigned int bankEnd = Addr < 0x10000 ? 0x10000 : 0x20000;
    if (Length > bankEnd - Addr) Length = bankEnd - Addr;
    const __u8 bank = Addr < 0x10000 ? 0x80 : 0x90;
    unsigned int done = 0;
    while (done < Length) {
        // At most 8, since the 11-byte packet keeps three bytes for the header in the reply too.
        unsigned int n = Length - done >= 8 ? 8 : Length - done;
        unsigned int a = Addr + done;
        __u8 pkt[11] = {static_cast<__u8>(a & 0xFF), static_cast<__u8>((a >> 8) & 0xFF),
                        static_cast<__u8>(bank | n)};
        int rc = XU_Set_Cur(fd, 3, 3, sizeof pkt, pkt);
        if (rc < 0) return rc;
        std::memset(pkt, 0, sizeof pkt);
        rc = XU_Get_Cur(fd, 3, 3, sizeof pkt, pkt);
        if (rc < 0) return rc;
        std::memcpy(pData + done, pkt + 3, n);
        done += n;
    }
    return 0;
}

int CDevChipHelper::Device5259GetSN(const char* DevName, char* strSnStr) {
    OpenNode node(DevName);
    if (node.fd() < 0 || !strSnStr) return -1;
    // The caller's buffer needs 16 bytes and gets no terminating zero.
    return XU_SF_Read(node.fd(), 0x1F020, reinterpret_cast<unsigned char*>(strSnStr), 16);
}

int CDevChipHelper::SetDevice7618Light(const char* DevName, long lightIndex, long lightModel) {
    OpenNode node(DevName);
    int fd = node.fd();
    if (fd < 0) return -1;
    struct Write { FIC_U32 reg, value; };
    struct Row { long index, model; int count; Write w[3]; };
    // Each row lists the register writes for one index and model pair, in order. Where register 0
    // or 1 is set to 1, the other is cleared first, so these rows do not raise both together. A
    // pair without a row writes nothing and still returns 0.
    static const Row kTable[] = {
        {0, 0, 3, {{0, 0}, {1, 0}, {2, 0}}},
        {2, 1, 1, {{2, 1}}},
        {2, 0, 1, {{2, 0}}},
        {1, 0, 2, {{1, 0}, {0, 0}}},
        {1, 1, 2, {{0, 0}, {1, 1}}},
        {1, 2, 2, {{1, 0}, {0, 1}}},
    };
    for (const Row& r : kTable) {
        if (r.index != lightIndex || r.model != lightModel) continue;
        for (int i = 0; i < r.count; ++i) FIC_Camera_SetIspReg(fd, 2, r.w[i].reg, r.w[i].value);
        break;
    }
    return 0;
}

namespace {

// The GPIO switch command, then one read (pkt filled) or write of pkt.
int gpioExchange(CDevChipHelper& chip, int fd, bool write, __u8 (&pkt)[11], const char* switchFail,
                 const char* stepFail) {
    __u8 cmd[11] = {0x9A, 0x01};
    // Both steps use unit 4, selector 8, so only their order tells the switch command from the
    // data. The caller has to keep other commands off the node between them.
    int rc = chip.XU_Set_Cur(fd, 4, 8, sizeof cmd, cmd);
    if (rc < 0) {
        reportGpio(switchFail, rc);
        return rc;
    }
    rc = write ? chip.XU_Set_Cur(fd, 4, 8, sizeof pkt, pkt) : chip.XU_Get_Cur(fd, 4, 8, sizeof pkt, pkt);
    if (rc < 0) reportGpio(stepFail, rc);
    // A positive result is folded into 0, so callers see either 0 or a negative code.
    return rc < 0 ? rc : 0;
}

}  // namespace

int CDevChipHelper::XU_GPIO_Ctrl_Get(int fd, unsigned char* GPIO_En, unsigned char* GPIO_OutputValue,
                                     unsigned char* GPIO_InputValue) {
    __u8 pkt[11] = {};
    int rc = gpioExchange(*this, fd, false, pkt,
                          "XU_GPIO_Ctrl_Get ==> Switch cmd : ioctl(UVCIOC_CTRL_SET) FAILED (%i)\n",
                          "XU_GPIO_Ctrl_Get ==> ioctl(UVCIOC_CTRL_GET) FAILED (%i)\n");
    // On failure the outputs are left untouched; on success a null pointer just skips its value.
    if (rc < 0) return rc;
    if (GPIO_En) *GPIO_En = pkt[0];
    if (GPIO_OutputValue) *GPIO_OutputValue = pkt[1];
    if (GPIO_InputValue) *GPIO_InputValue = pkt[2];
    return 0;
}

int CDevChipHelper::XU_GPIO_Ctrl_Set(int fd, unsigned char GPIO_EN, unsigned char GPIO_Value) {
    __u8 pkt[11] = {GPIO_EN, GPIO_Value};
    return gpioExchange(*this, fd, true, pkt,
                        "XU_GPIO_Ctrl_Set ==> Switch cmd : ioctl(UVCIOC_CTRL_SET) FAILED (%d)\n",
                        "XU_GPIO_Ctrl_Set ==> ioctl(UVCIOC_CTRL_SET) FAILED (%d)\n");
}

void CDevChipHelper::DeviceV075PGetSN(char*) {}
