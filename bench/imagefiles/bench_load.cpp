// Loading a 13-megapixel picture through yktLoadImage (the file read once,
// the picture check, then the decoder) against the decoder alone on the
// same bytes, and the check alone, as PNG (whose check inflates the
// picture data to count it against its rows) and as JPEG.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "../bench_folder.h"
#include "Helper/zv_codecs.h"
#include "PictureFile.h"
#include "ZvImage/ZvImageApi.h"
#include "scene_kit.h"

namespace {

// A 4160 x 3120 capture, encoded as the format ext names.
const std::vector<unsigned char>& encoded(const char* ext) {
    static const cv::Mat m = [] {
        zvtest::SceneParams p;
        p.size = cv::Size(4160, 3120);
        p.angleDeg = 4;
        return zvtest::drawScene(p).image;
    }();
    static std::vector<unsigned char> png, jpeg;
    std::vector<unsigned char>& b = std::string(ext) == ".png" ? png : jpeg;
    if (b.empty()) zvutil::codecs::imencode(ext, m, b);
    return b;
}

void load(benchmark::State& state, const char* ext) {
    const std::vector<unsigned char>& b = encoded(ext);
    std::string path = benchFolder() + "/load" + ext;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
    for (auto _ : state) {
        KImage* image = yktLoadImage(&path[0], 0, 0);
        if (!image) state.SkipWithError("load failed");
        yktReleaseImage(&image);
    }
    unlink(path.c_str());
}

void decodeAlone(benchmark::State& state, const char* ext) {
    const std::vector<unsigned char>& b = encoded(ext);
    for (auto _ : state) {
        const cv::Mat m = zvutil::codecs::imdecode(
            cv::Mat(1, static_cast<int>(b.size()), CV_8UC1, const_cast<unsigned char*>(b.data())), cv::IMREAD_UNCHANGED);
        if (m.empty()) state.SkipWithError("decode failed");
    }
}

void checkAlone(benchmark::State& state, const char* ext) {
    const std::vector<unsigned char>& b = encoded(ext);
    for (auto _ : state) {
        if (zvpic::checkPicture(b.data(), b.size()).verdict != zvpic::Verdict::Measured)
            state.SkipWithError("refused");
    }
}

void BM_LoadPng(benchmark::State& s) { load(s, ".png"); }
void BM_DecodePng(benchmark::State& s) { decodeAlone(s, ".png"); }
void BM_CheckPng(benchmark::State& s) { checkAlone(s, ".png"); }
void BM_LoadJpeg(benchmark::State& s) { load(s, ".jpg"); }
void BM_DecodeJpeg(benchmark::State& s) { decodeAlone(s, ".jpg"); }
void BM_CheckJpeg(benchmark::State& s) { checkAlone(s, ".jpg"); }

}  // namespace

BENCHMARK(BM_LoadPng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckPng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
