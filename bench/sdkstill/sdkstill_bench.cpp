// Capture latency of the still chain, from the captured 4208 x 3120 picture
// to the written file, per crop type and image-effect mode; the time of
// each library step the chain runs; and, as the baseline, a plain JPEG
// encode of the same frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "Helper/zv_heap.h"
#include "../bench_folder.h"
#include "../sdk_image_helper.h"
#include "scene_kit.h"

namespace {

const cv::Mat& still() {
    static const cv::Mat m = [] {
        zvtest::SceneParams p;
        p.size = cv::Size(4208, 3120);
        p.angleDeg = 4;
        return zvtest::drawScene(p).image;
    }();
    return m;
}

CKImageHelper* boundHelper() { return boundImageHelper(); }

CKImageHelper& helper() { return *boundHelper(); }

void BM_PlainJpegEncode(benchmark::State& state) {
    std::vector<uchar> bytes;
    for (auto _ : state) {
        cv::imencode(".jpg", still(), bytes, {cv::IMWRITE_JPEG_QUALITY, 50});
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_PlainJpegEncode)->Unit(benchmark::kMillisecond);

// The baseline of the crop types: one decode and one encode of the frame.
void BM_PlainJpegDecodeEncode(benchmark::State& state) {
    std::vector<uchar> jpeg, bytes;
    cv::imencode(".jpg", still(), jpeg, {cv::IMWRITE_JPEG_QUALITY, 90});
    for (auto _ : state) {
        const cv::Mat m = cv::imdecode(jpeg, cv::IMREAD_COLOR);
        cv::imencode(".jpg", m, bytes, {cv::IMWRITE_JPEG_QUALITY, 50});
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_PlainJpegDecodeEncode)->Unit(benchmark::kMillisecond);

// The still chain on the frame with the given parameters, each round
// overwriting the same file.
void runStill(benchmark::State& state, const ImageParam& p, const char* name) {
    CKImageHelper& h = helper();
    const std::string path = benchFolder() + name;
    std::vector<char> buf(CKImageHelper::kStillPathSize);
    const cv::Mat& m = still();
    for (auto _ : state) {
        std::copy(path.begin(), path.end(), buf.begin());
        buf[path.size()] = '\0';
        long rc = h.captureCKImage(m.data, m.cols, m.rows, static_cast<long>(m.total() * 3), p, buf.data());
        benchmark::DoNotOptimize(rc);
    }
}

// Args: crop type, adjustment, colour style.
void BM_StillChain(benchmark::State& state) {
    ImageParam p;
    p.nCropType = static_cast<CropType>(state.range(0));
    p.nImageAdjust = static_cast<AdjustType>(state.range(1));
    p.nColorStyle = static_cast<COLORSTYLE>(state.range(2));
    p.bIsCoverFile = true;
    p.manualCrop[0] = {400, 3800, 300, 2800};
    runStill(state, p, "/still.jpg");
}
BENCHMARK(BM_StillChain)
    ->ArgsProduct({{CROP_NONE, CROP_SINGLE_IMAGE, CROP_MULTI_IMAGE, CROP_MANUAL},
                   {ADJUST_NONE, ADJUST_GRAY, ADJUST_DOCUMENT_BW, ADJUST_NEGATIVE},
                   {COLOR_STYLE_COLOR, COLOR_STYLE_GRAY}})
    ->Unit(benchmark::kMillisecond);

// Every image-effect mode of the capture window (single crop) and the
// fill and cleaning steps. Args: adjustment, fill type, foreign-matter removal.
void BM_StillMode(benchmark::State& state) {
    ImageParam p;
    p.nCropType = CROP_SINGLE_IMAGE;
    p.nImageAdjust = static_cast<AdjustType>(state.range(0));
    p.nFillType = static_cast<int>(state.range(1));
    p.nForeignRemovalType = static_cast<RemoveType>(state.range(2));
    p.bIsCoverFile = true;
    runStill(state, p, "/mode.jpg");
}
BENCHMARK(BM_StillMode)
    ->Args({ADJUST_DOCUMENT_COLOR, 0, REMOVE_NONE})
    ->Args({ADJUST_DOCUMENT_RED, 0, REMOVE_NONE})
    ->Args({ADJUST_DOCUMENT_BLUE, 0, REMOVE_NONE})
    ->Args({ADJUST_PICTURE_COLOR, 0, REMOVE_NONE})
    ->Args({ADJUST_COLOR_GRAY, 0, REMOVE_NONE})
    ->Args({ADJUST_NONE, 2, REMOVE_NONE})
    ->Args({ADJUST_NONE, 3, REMOVE_NONE})
    ->Args({ADJUST_NONE, 0, REMOVE_PUNCH_HOLD})
    ->Unit(benchmark::kMillisecond);

// The book chain on the same frame: two pages cut, flattened and saved.
// Arg: finger removal off or on.
void BM_BookChain(benchmark::State& state) {
    CKImageHelper& h = helper();
    ImageParam p;
    p.nCropType = CROP_BOOK;
    p.nForeignRemovalType = state.range(0) ? REMOVE_FINGER : REMOVE_NONE;
    const std::string left = benchFolder() + "/left.jpg", right = benchFolder() + "/right.jpg";
    std::vector<char> a(CKImageHelper::kBookPathSize), b(CKImageHelper::kBookPathSize);
    const cv::Mat& m = still();
    for (auto _ : state) {
        std::fill(a.begin(), a.end(), '\0');
        std::fill(b.begin(), b.end(), '\0');
        std::copy(left.begin(), left.end(), a.begin());
        std::copy(right.begin(), right.end(), b.begin());
        long rc = h.captureBookImage(m.data, m.cols, m.rows, static_cast<long>(m.total() * 3), p, a.data(), b.data());
        benchmark::DoNotOptimize(rc);
    }
}
BENCHMARK(BM_BookChain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One library step on the full-size colour picture. Each round works on a
// fresh copy made outside the timing (a step may change its input, as the
// grey style does), and what it returns is released outside the timing too.
template <class F>
void step(benchmark::State& state, F&& f) {
    CKImageHelper& h = helper();
    const CZvImageHelper& lib = h.m_imageHelper;
    const cv::Mat& m = still();
    KImage* img = lib.fyktCreateImageFromArray(m.cols, m.rows, 3, reinterpret_cast<char*>(m.data), false);
    for (auto _ : state) {
        state.PauseTiming();
        KImage* work = lib.fyktClone(img);
        state.ResumeTiming();
        KImage* out = f(lib, work);
        benchmark::DoNotOptimize(out);
        state.PauseTiming();
        if (out && out != work) lib.fyktReleaseImage(&out);
        lib.fyktReleaseImage(&work);
        state.ResumeTiming();
    }
    lib.fyktReleaseImage(&img);
}

void BM_Step_Wrap(benchmark::State& s) {
    step(s, [](const CZvImageHelper& l, KImage*) {
        const cv::Mat& m = still();
        return l.fyktCreateImageFromArray(m.cols, m.rows, 3, reinterpret_cast<char*>(m.data), false);
    });
}
void BM_Step_DetectRect(benchmark::State& s) {
    step(s, [](const CZvImageHelper& l, KImage* i) {
        float a = 0;
        KPoint c[4];
        benchmark::DoNotOptimize(l.fyktDetectRect(i, a, c, KRect(0, 0, 0, 0)));
        return static_cast<KImage*>(nullptr);
    });
}
void BM_Step_DetectRectMulti(benchmark::State& s) {
    step(s, [](const CZvImageHelper& l, KImage* i) {
        benchmark::DoNotOptimize(l.fyktDetectRectMulti(i, KRect(0, 0, 0, 0)).m_nCount);
        return static_cast<KImage*>(nullptr);
    });
}
void BM_Step_CutR(benchmark::State& s) {
    step(s, [](const CZvImageHelper& l, KImage* i) {
        KRectR r;
        r.m_pt[0] = KPoint(400, 300);
        r.m_pt[1] = KPoint(3800, 400);
        r.m_pt[2] = KPoint(3700, 2800);
        r.m_pt[3] = KPoint(300, 2700);
        r.m_fAngle = 2;
        return l.fyktCutR(i, r);
    });
}
void BM_Step_Rotate90(benchmark::State& s) {
    step(s, [](const CZvImageHelper& l, KImage* i) { return l.fyktRotateImage(i, 90.0f); });
}
void BM_Step_GrayStyle(benchmark::State& s) {
    step(s, [](const CZvImageHelper& l, KImage* i) { return l.fyktGrayStyle(i); });
}
void BM_Step_PSEffectGrey(benchmark::State& s) {
    step(s, [](const CZvImageHelper& l, KImage* i) { return l.fyktPSEffect(i, 1); });
}
void BM_Step_FillBorder(benchmark::State& s) {
    step(s, [](const CZvImageHelper& l, KImage* i) {
        KImage* c = l.fyktClone(i);
        l.fyktFillBorder(c, 4, 40, 0, 255, 255, 255);
        return c;
    });
}
void BM_Step_AdjustSkew(benchmark::State& s) {
    step(s, [](const CZvImageHelper& l, KImage* i) { return l.fyktAdjustSkew(i); });
}
void BM_Step_ResizeHalf(benchmark::State& s) {
    step(s, [](const CZvImageHelper& l, KImage* i) { return l.fyktResize(i, 2104, 1560, 0.0f, 1); });
}
void BM_Step_SaveJpeg50(benchmark::State& s) {
    step(s, [](const CZvImageHelper& l, KImage* i) {
        std::string p = benchFolder() + "/step.jpg";
        benchmark::DoNotOptimize(l.fyktSaveImage(&p[0], i, 96, 96, 50, false));
        return static_cast<KImage*>(nullptr);
    });
}
BENCHMARK(BM_Step_Wrap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step_DetectRect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step_DetectRectMulti)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step_CutR)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step_Rotate90)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step_GrayStyle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step_PSEffectGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step_FillBorder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step_AdjustSkew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step_ResizeHalf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step_SaveJpeg50)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // As the SDK sets it at init, in the program.
    zv::keepFrameBuffersInHeap();
    if (!boundHelper()) {
        std::fprintf(stderr, "image library %s cannot be bound\n", ZV_BENCH_IMAGE_LIB);
        return 1;
    }
    still();  // drawn once, outside the timings
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
