// libFuzzer target: the chip control's register, sensor and flash list
// files and the batch transfers they drive, against the simulated chip.
// Byte 0 chooses the kind (register list, sensor list, flash list, register
// range read, sensor range read), ".bin" instead of ".txt" and the control
// length the chip reports for the batch selectors; byte 1 the
// register widths, the sensor write time or read option; the rest is the
// file (or, for the reads, the range). Every packet is checked on its way to
// the chip: it must have the control's length and its items, read as the
// chip reads them, must fit in it with only 0xFF after them; widths and
// lists that cannot be carried must be refused before any transfer. A
// violation stops the run.
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Xchip/XCUSB.h"
#include "camera_seam.h"
#include "fuzz_input_file.h"
#include "sim/simxchip.h"

namespace {

constexpr int kNode = 3;

struct Harness {
    std::unique_ptr<zvsim::SimXChip> chip;
    CameraSeam seam{};
    int queries = 0;  // extension-unit queries since the last reset
    int regEntry = 3, regValue = 1;  // widths of the register write under way
};

Harness& harness();

[[noreturn]] void violated(const char* what) {
    std::fprintf(stderr, "xchip list fuzz: %s\n", what);
    __builtin_trap();
}

// FF FD x FF FE y at the start of an item: a page switch to the chip.
bool switchAt(const uint8_t* d, int pos) {
    return pos + 6 <= 64 && d[pos] == 0xFF && d[pos + 1] == 0xFD && d[pos + 3] == 0xFF && d[pos + 4] == 0xFE;
}

// The packet rules of selectors 6 and 7 (64-byte controls).
void checkPacket(int selector, const uint8_t* d, uint16_t size) {
    if (size != 64) violated("packet of another length than the control");
    const int n = d[3];
    if (selector == 7 && d[0] == 0x00 && d[1] == 0x01) {
        // The page header, then entries and page switches (6 bytes for two
        // counts) in the order the chip reads them.
        if (d[2] > 1) violated("register page flag");
        if (!switchAt(d, 4)) violated("register page header");
        int pos = 10;
        for (int left = n; left > 0;) {
            if (switchAt(d, pos)) {
                if (left < 2) violated("register page switch for the last count");
                pos += 6;
                left -= 2;
                continue;
            }
            if (pos + harness().regEntry > 64) violated("register bulk count past the packet");
            pos += harness().regEntry;
            --left;
        }
        for (; pos < 64; ++pos)
            if (d[pos] != 0xFF) violated("register bulk bytes after the last item");
    } else if (selector == 7 && d[0] == 0x00) {
        if (8 + n * harness().regValue > 64) violated("register burst past the packet");
    } else if (selector == 7 && d[0] == 0x01) {
        if (n != 56) violated("register read count");
    } else if (selector == 6 && (d[0] == 0x00 || d[0] == 0x01)) {
        const int code = d[2] & 0x0F;
        if (code > 2) violated("sensor mode code");
        const int aw = code == 0 ? 1 : 2, vw = code == 2 ? 2 : 1;
        if (d[0] == 0x01 && 4 + n * (aw + vw) > 64) violated("sensor bulk count past the packet");
        if (d[0] == 0x00 && 8 + n * vw > 64) violated("sensor burst past the packet");
    } else if (selector == 6 && d[0] != 0x10) {
        violated("unknown sensor packet");
    }
}

int fuzzIoctl(void*, int node, unsigned long request, void* arg) {
    if (node != kNode || request != UVCIOC_CTRL_QUERY) {
        errno = ENOTTY;
        return -1;
    }
    auto* q = static_cast<uvc_xu_control_query*>(arg);
    Harness& h = harness();
    ++h.queries;
    if (q->unit != zvsim::SimXChip::kUnit) {
        errno = ENOENT;
        return -1;
    }
    if (q->query == UVC_SET_CUR && (q->selector == 6 || q->selector == 7)) checkPacket(q->selector, q->data, q->size);
    const int err = h.chip->xuQuery(q->selector, q->query, q->data, q->size);
    if (err) {
        errno = err;
        return -1;
    }
    return 0;
}

Harness& harness() {
    static Harness h = [] {
        Harness x;
        x.seam = systemCameraSeam();
        x.seam.ctx = nullptr;
        x.seam.open = [](void*, const char*, int) { return kNode; };
        x.seam.close = [](void*, int) { return 0; };
        x.seam.ioctl = fuzzIoctl;
        return x;
    }();
    return h;
}

void checkProgress(int progress, int status) {
    if (status != 0 && status != -1) violated("progress status");
    if (progress < 0 || progress > 100 || (status != 0 && progress != 0)) violated("progress value");
}

uint64_t be(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    Harness& h = harness();
    static const bool ready = [&h] {
        setCameraSeam(&h.seam);
        return USB.InitUSB("/dev/video-fuzz");
    }();
    if (!ready) __builtin_trap();
    if (!h.chip) h.chip = std::make_unique<zvsim::SimXChip>();
    h.chip->reset();  // every input meets a fresh chip
    h.queries = 0;
    static const int lengths[] = {64, 64, 64, 64, 0, 12, 63, 65};
    const int reported = lengths[(data[0] >> 4) & 0x07];
    h.chip->setReportedLength(6, reported);
    h.chip->setReportedLength(7, reported);

    const int kind = (data[0] & 0x07) % 5;
    const bool binary = (data[0] & 0x08) != 0;
    const uint8_t b1 = data[1];
    const CallBackType progress = checkProgress;
    if (kind <= 2) {
        const std::string path = zvfuzz::scratchDir() + (binary ? "/list.bin" : "/list.txt");
        if (!zvfuzz::writeFile(path, data + 2, size - 2)) return 0;
        std::vector<Addr2Val> list;
        if (kind == 2) {
            USB.FlashFastWrite_V4L2_File(path.c_str(), progress);
            return 0;
        }
        if (USB.File2Vec(path.c_str(), list).nReturnData != 0) return 0;
        if (kind == 1) {
            const ResultInfo r = USB.I2CBatchWrite_V4L2(fd, list, static_cast<SensorWriteTime>(b1 & 0x03), progress);
            if (r.strError == "The Data of File is Error!\n" && h.queries != 0)
                violated("transfer before the sensor list was refused");
            return 0;
        }
        // Address widths -1 to 10 and value widths -1 to 9, beyond the valid ones on both sides.
        const int aw = (b1 >> 4) % 12 - 1, vw = (b1 & 0x0F) % 11 - 1;
        const bool carried = aw >= 2 && aw <= 8 && vw >= 1 && vw <= 8;
        h.regEntry = carried ? aw - 2 + vw : 3;
        h.regValue = carried ? vw : 1;
        const ResultInfo r = USB.RegisterBatchWrite_V4L2(fd, list, progress, aw, vw);
        const bool refused = r.strError == "Unsupported Width!\n";
        if (refused == carried && !list.empty()) violated("widths refused or taken wrongly");
        if (refused && h.queries != 0) violated("transfer before the widths were refused");
        if (r.strError == "The Data of File is Error!\n" && h.queries != 0)
            violated("transfer before the register list was refused");
        return 0;
    }
    // Range reads: start (4 bytes), length (up to 1 KiB), slave id.
    if (size < 9) return 0;
    const uint64_t start = be(data + 2, 4), length = be(data + 6, 2) & 0x3FF;
    std::vector<Addr2Val> values;
    ResultInfo r;
    if (kind == 3) {
        const int aw = (b1 >> 4) % 12 - 1, vw = (b1 & 0x0F) % 11 - 1;
        r = USB.RegisterBatchRead_V4L2(fd, start, start + length, values, progress, aw, vw);
        if (r.nReturnData == 0 && (vw < 1 || vw > 8)) violated("register read of an impossible width");
    } else {
        r = USB.I2CBatchRead_V4L2(fd, data[8], start, start + length, values, static_cast<SensorOption>(b1 % 8),
                                  progress);
    }
    if (values.size() > length + 1) violated("more values than addresses");
    for (size_t i = 0; i < values.size(); ++i) {
        const uint64_t a = values[i].first;
        if (a < start || a > start + length) violated("read value outside the range");
        if (i > 0 && a <= values[i - 1].first) violated("read addresses out of order");
    }
    return 0;
}
