// 1 MiB flash writes and reads through the exported functions on the
// simulated XChip chip, against a bare loop of as many extension-unit
// queries through the camera seam. Counters give the chip's transfers per
// selector and the payload bytes per transfer.
#include <benchmark/benchmark.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>

#include <cstring>
#include <memory>
#include <random>

#include "Xchip/XCUSB.h"
#include "Xchip/xchip_usb.h"
#include "camera_seam.h"
#include "sim/simcamera.h"
#include "sim/simxchip.h"

namespace {

constexpr u64 kMiB = 1 << 20;

struct Rig {
    zvsim::SimPlatform sim;
    std::shared_ptr<zvsim::SimCamera> cam;
    std::shared_ptr<zvsim::SimXChip> chip;
    Rig() {
        cam = sim.addCamera();
        chip = zvsim::attachXChip(*cam);
        sim.install();
        UsbInitDevice(cam->capturePath().c_str());
    }
    ~Rig() {
        UsbDestroyDevice();
        setCameraSeam(nullptr);
    }
};

std::vector<Addr2Val> image(u64 start, u64 n) {
    std::mt19937 rng(1);
    std::vector<Addr2Val> v;
    v.reserve(n);
    for (u64 i = 0; i < n; ++i) v.emplace_back(start + i, rng() & 0xFF);
    return v;
}

int transfers(const zvsim::SimXChip& c, int selector) {
    return c.count(selector, UVC_SET_CUR) + c.count(selector, UVC_GET_CUR);
}
uint64_t payload(const zvsim::SimXChip& c, int selector) {
    return c.bytes(selector, UVC_SET_CUR) + c.bytes(selector, UVC_GET_CUR);
}

// Per-iteration counts of the last run, and the MiB rate.
void countersOf(benchmark::State& state, const zvsim::SimXChip& c, int iterations) {
    int all = 0;
    uint64_t bytes = 0;
    for (int s = 3; s <= 5; ++s) {
        state.counters["sel" + std::to_string(s)] = double(transfers(c, s)) / iterations;
        all += transfers(c, s);
        bytes += payload(c, s);
    }
    state.counters["erases"] = double(c.erases()) / iterations;
    state.counters["transfers"] = double(all) / iterations;
    state.counters["B_per_transfer"] = all ? double(bytes) / all : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMiB));
}

void BM_FlashWriteMem_1MiB(benchmark::State& state) {
    Rig rig;
    std::vector<Addr2Val> data = image(0, kMiB);
    rig.chip->resetCounts();
    int n = 0;
    for (auto _ : state) {
        if (!FlashWriteMem(data)) state.SkipWithError("write failed");
        ++n;
    }
    countersOf(state, *rig.chip, n);
    // The verify is a read of the range on selector 5.
    state.counters["verify_transfers"] = double(transfers(*rig.chip, 5)) / n;
}
BENCHMARK(BM_FlashWriteMem_1MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FlashReadMem_1MiB(benchmark::State& state) {
    Rig rig;
    rig.chip->resetCounts();
    int n = 0;
    for (auto _ : state) {
        std::vector<Addr2Val> out;
        if (!FlashReadMem(0, out, kMiB - 1)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(out.data());
        ++n;
    }
    countersOf(state, *rig.chip, n);
}
BENCHMARK(BM_FlashReadMem_1MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

// As many bare 64-byte queries through the seam as the operation makes.
void BM_BareSeamQueries(benchmark::State& state) {
    Rig rig;
    const CameraSeam& s = cameraSeam();
    int node = s.open(s.ctx, rig.cam->capturePath().c_str(), 2);
    unsigned char buf[64] = {};
    const int64_t count = state.range(0);
    for (auto _ : state) {
        for (int64_t i = 0; i < count; ++i) {
            struct uvc_xu_control_query q;
            std::memset(&q, 0, sizeof q);
            q.unit = 8;
            q.selector = 5;
            q.query = (i & 1) ? UVC_GET_CUR : UVC_SET_CUR;
            q.size = 64;
            q.data = buf;
            s.ioctl(s.ctx, node, UVCIOC_CTRL_QUERY, &q);
        }
    }
    s.close(s.ctx, node);
    state.counters["queries"] = double(count);
}
// A write without its verify: 256 erases + 17,476 packets + 4 tails (and the
// GET_LENs); with the verify, 32,768 more; a read: 32,768.
BENCHMARK(BM_BareSeamQueries)->Arg(17736)->Arg(50504)->Arg(32768)->Unit(benchmark::kMillisecond)->Iterations(5);

// A 600-register list through the batch write, against one 4-step command
// sequence per register.
void BM_RegisterList600(benchmark::State& state) {
    Rig rig;
    std::vector<Addr2Val> list = {{0xFFFD, 0x20}, {0xFFFE, 0x00}};
    std::mt19937 rng(3);
    for (u64 a = 0; list.size() < 602; a += 1 + (rng() % 4 == 0 ? 0 : rng() % 3)) list.emplace_back(a, rng() & 0xFF);
    rig.chip->resetCounts();
    int n = 0;
    for (auto _ : state) {
        if (USB.RegisterBatchWrite_V4L2(fd, list, nullptr, 4, 1).nReturnData != 0) state.SkipWithError("failed");
        ++n;
    }
    const double transfers = double(rig.chip->count(7, UVC_SET_CUR)) / n;
    state.counters["transfers"] = transfers;
    state.counters["ratio_to_4x600"] = transfers / (4.0 * 600);
}
BENCHMARK(BM_RegisterList600)->Unit(benchmark::kMicrosecond)->Iterations(200);

// The identity rewrite when nothing changes (reads only) and with a new serial number.
void BM_SetDevInfo(benchmark::State& state) {
    Rig rig;
    rig.chip->loadSettingsImage();
    char same[] = "ZV2021SIM0001", other[] = "ZV2021SIM0002";
    rig.chip->resetCounts();
    int n = 0;
    for (auto _ : state) {
        // Alternating keeps every changed call a real change.
        char* sn = state.range(0) == 0 ? same : (n % 2 ? same : other);
        if (!USBSetDevInfo(sn, 13, 0, 0)) state.SkipWithError("failed");
        ++n;
    }
    int all = 0;
    for (int s = 3; s <= 5; ++s) all += transfers(*rig.chip, s);
    state.counters["transfers"] = double(all) / n;
    state.counters["erases"] = double(rig.chip->erases()) / n;
}
BENCHMARK(BM_SetDevInfo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
