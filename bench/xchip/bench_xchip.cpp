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

}  // namespace

BENCHMARK_MAIN();
