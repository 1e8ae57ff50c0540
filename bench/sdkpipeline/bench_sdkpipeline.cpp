// Preview pipeline of a camera object on the simulated camera: pictures per
// second reaching the preview callback against the camera's rate, the CPU
// it costs, and the time of the decode and convert stages on their own.
#include <benchmark/benchmark.h>
#include <linux/videodev2.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "CamCameraDev.h"
#include "Helper/zv_heap.h"
#include "camera_seam.h"
#include "qvxcamera.h"
#include "qvxconvert.h"
#include "sim/simcamera.h"
#include "sim/simscene.h"

namespace {

struct Case {
    MediaType type;
    int width, height;
};
const Case kCases[] = {
    {MEDIA_TYPE_MJPG, 1920, 1080},
    {MEDIA_TYPE_MJPG, 3840, 2160},
    {MEDIA_TYPE_YUY2, 1280, 720},
};

// The heap settings camInitCameraLib makes, so the pipeline is measured as
// it runs behind the C interface.
const bool kHeapSet = (zv::keepFrameBuffersInHeap(), true);

std::atomic<long> gDelivered{0};
// Keeps the converted pictures observable.
volatile unsigned gSink = 0;
bool countFrame(unsigned char*, long, long, long, void*) {
    gDelivered++;
    return true;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One simulated camera streaming the case's format at 30 frames a second.
struct Rig {
    zvsim::SimPlatform sim;
    std::shared_ptr<zvsim::SimCamera> cam;
    std::unique_ptr<CamCameraDev> dev;
    bool ok = false;

    explicit Rig(const Case& c) {
        zvsim::SimCameraConfig cfg = zvsim::defaultCameraConfig();
        zvsim::SimFrameSize size;
        size.width = c.width;
        size.height = c.height;
        size.intervals = {{1, 30}};
        cfg.formats = {{c.type == MEDIA_TYPE_MJPG ? V4L2_PIX_FMT_MJPEG : V4L2_PIX_FMT_YUYV, "fmt",
                        {size}, false}};
        cam = sim.addCamera(cfg);
        sim.install();
        static bool media = qvxconvert_init() != 0;
        (void)media;
        if (qvxcamera_init() == 0) return;
        dev = std::make_unique<CamCameraDev>(0, nullptr);
        dev->regCallbackPreviewImage(&countFrame);
        ok = dev->openDev(0, c.type, c.width, c.height, 30) == 0;
    }
    ~Rig() {
        if (dev) dev->closeDev();
        dev.reset();
        qvxcamera_uninit();
        setCameraSeam(nullptr);
    }
};

void BM_PreviewPipeline(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    Rig rig(c);
    if (!rig.ok) {
        state.SkipWithError("camera did not open");
        return;
    }
    // The simulated camera draws and encodes its scene before the first
    // frame; measure from the first picture on.
    const long before = gDelivered;
    const auto opened = std::chrono::steady_clock::now();
    for (int i = 0; i < 400 && gDelivered == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double firstFrame = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double delivered = 0, served = 0, cpu = 0, wall = 0;
    const size_t blocks0 = rig.dev->frameBlocksMade() + rig.dev->pictureBlocksMade();
    for (auto _ : state) {
        long d0 = gDelivered;
        uint64_t s0 = rig.cam->framesServed();
        double c0 = cpuSeconds();
        auto t0 = std::chrono::steady_clock::now();
        // Long enough for a steady rate (a short window shows the start).
        std::this_thread::sleep_for(std::chrono::seconds(10));
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += cpuSeconds() - c0;
        delivered += gDelivered - d0;
        served += static_cast<double>(rig.cam->framesServed() - s0);
    }
    state.counters["callback_fps"] = delivered / wall;
    state.counters["camera_fps"] = served / wall;
    state.counters["cores_used"] = cpu / wall;
    state.counters["dropped"] = served - delivered;
    state.counters["first_frame_s"] = firstFrame;
    // Frame-sized blocks the frame path had to make in the window: none once
    // the stream runs.
    state.counters["new_blocks"] = static_cast<double>(
        rig.dev->frameBlocksMade() + rig.dev->pictureBlocksMade() - blocks0);
    state.SetLabel(std::to_string(c.width) + "x" + std::to_string(c.height) +
                   (c.type == MEDIA_TYPE_MJPG ? " MJPG" : " YUY2"));
}
BENCHMARK(BM_PreviewPipeline)->DenseRange(0, 2)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// One decoded frame of the case as the frame path queues it: the decoder's
// B, G, R picture for MJPG, the camera's bytes for YUY2.
VideoData* decodedFrame(const Case& c, double* decodeMs) {
    auto frame = zvsim::sceneFrame(
        c.type == MEDIA_TYPE_MJPG ? zvsim::FrameFormat::MJPG : zvsim::FrameFormat::YUY2, c.width,
        c.height, {});
    std::vector<unsigned char> bytes(frame->begin(), frame->end());
    auto t0 = std::chrono::steady_clock::now();
    VideoData* v = new VideoData;
    v->width = c.width;
    v->height = c.height;
    if (c.type == MEDIA_TYPE_YUY2) {
        v->data = static_cast<unsigned char*>(std::malloc(bytes.size()));
        std::memcpy(v->data, bytes.data(), bytes.size());
        v->size = static_cast<long>(bytes.size());
        v->format = VIDEO_FORMAT_YUYV422;
    } else {
        char key[30] = {0};
        int outLen = 0, format = -1;
        if (qvxconver_create_video_decoder(key, 1, c.type, c.width, c.height,
                                           COLORSPACE_TYPE_BGR24) == 0 ||
            qvxconvert_video_decode_format(key, bytes.data(), static_cast<int>(bytes.size()),
                                           &v->data, outLen, format) == 0) {
            qvxconvert_release_video_decoder(key);
            freeVideoData(v);
            return nullptr;
        }
        qvxconvert_release_video_decoder(key);
        v->size = outLen;
        v->format = format;
    }
    if (decodeMs)
        *decodeMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                        .count();
    return v;
}

// Decoding (MJPG) or copying (YUY2) one camera frame, the preview thread's stage.
void BM_StageDecode(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    static bool media = qvxconvert_init() != 0;
    (void)media;
    for (auto _ : state) {
        double ms = 0;
        VideoData* v = decodedFrame(c, &ms);
        if (!v) {
            state.SkipWithError("decode failed");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        freeVideoData(v);
    }
    state.SetLabel(std::to_string(c.width) + "x" + std::to_string(c.height));
}
BENCHMARK(BM_StageDecode)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);

// Decoded frame to the B, G, R preview picture (convertYUV2BGR), unzoomed
// and at zoom 95: the convert thread's stage before the callback.
void BM_StageConvert(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    Rig rig(c);
    if (!rig.ok) {
        state.SkipWithError("camera did not open");
        return;
    }
    rig.dev->pause(1);
    if (state.range(1)) rig.dev->zoomIn();
    VideoData* v = decodedFrame(c, nullptr);
    if (!v) {
        state.SkipWithError("decode failed");
        return;
    }
    for (auto _ : state) {
        int w = 0, h = 0, size = 0;
        unsigned char* pic = rig.dev->convertYUV2BGR(v, w, h, size);
        if (pic) gSink += pic[size / 2];
        std::free(pic);
    }
    freeVideoData(v);
    state.SetLabel(std::to_string(c.width) + "x" + std::to_string(c.height) +
                   (state.range(1) ? " zoom 95" : ""));
}
BENCHMARK(BM_StageConvert)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
