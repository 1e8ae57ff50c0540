// Saving a 12-megapixel picture through yktSaveImage (encoded in memory,
// written through the new file's descriptor, flushed to disk, renamed over
// the old file) against the save as it was done before (cv::imwrite to a new
// file beside the old one, reopened to set the JPEG density, renamed over
// it) and a plain cv::imwrite of the same picture to the same name, as JPEG
// and as PNG; and the encoding to memory alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include <string>
#include <vector>

#include "../bench_folder.h"
#include "Adapter.h"
#include "ZvImage/ZvImageApi.h"
#include "scene_kit.h"

namespace {

const cv::Mat& picture() {
    static const cv::Mat m = [] {
        zvtest::SceneParams p;
        p.size = cv::Size(4000, 3000);
        p.angleDeg = 4;
        return zvtest::drawScene(p).image;
    }();
    return m;
}

void saveThroughLibrary(benchmark::State& state, const char* ext) {
    KImage* image = CAdapter::Mat2kimg(picture());
    std::string path = benchFolder() + "/lib" + ext;
    for (auto _ : state) {
        if (!yktSaveImage(&path[0], image, 300, 300, 90, false)) state.SkipWithError("save failed");
    }
    yktReleaseImage(&image);
    unlink(path.c_str());
}

void plainImwrite(benchmark::State& state, const char* ext) {
    const std::string path = benchFolder() + "/plain" + ext;
    const std::vector<int> params =
        std::string(ext) == ".jpg" ? std::vector<int>{cv::IMWRITE_JPEG_QUALITY, 90} : std::vector<int>{};
    for (auto _ : state) {
        if (!cv::imwrite(path, picture(), params)) state.SkipWithError("imwrite failed");
    }
    unlink(path.c_str());
}

// The earlier save: imwrite to an exclusive new file, the JFIF density set
// through a second open, the mode set by name, then the rename.
void formerSave(benchmark::State& state, const char* ext) {
    const std::string path = benchFolder() + "/former" + ext;
    const std::string tmp = benchFolder() + "/former.tmp" + ext;
    const bool jpeg = std::string(ext) == ".jpg";
    const std::vector<int> params = jpeg ? std::vector<int>{cv::IMWRITE_JPEG_QUALITY, 90} : std::vector<int>{};
    for (auto _ : state) {
        const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            state.SkipWithError("create failed");
            break;
        }
        close(fd);
        bool ok = cv::imwrite(tmp, picture(), params);
        if (ok && jpeg) {
            const int pfd = open(tmp.c_str(), O_RDWR);
            unsigned char head[20];
            ok = pfd >= 0 && pread(pfd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
            const unsigned char density[5] = {1, 1, 44, 1, 44};
            ok = ok && pwrite(pfd, density, sizeof density, 13) == static_cast<ssize_t>(sizeof density);
            if (pfd >= 0) ok = close(pfd) == 0 && ok;
        }
        ok = ok && chmod(tmp.c_str(), 0644) == 0 && rename(tmp.c_str(), path.c_str()) == 0;
        if (!ok) {
            unlink(tmp.c_str());
            state.SkipWithError("save failed");
            break;
        }
    }
    unlink(path.c_str());
}

// The encoding alone, to tell it from the writing and flushing to disk.
void encodeOnly(benchmark::State& state, const char* ext) {
    const std::vector<int> params =
        std::string(ext) == ".jpg" ? std::vector<int>{cv::IMWRITE_JPEG_QUALITY, 90} : std::vector<int>{};
    std::vector<uchar> bytes;
    for (auto _ : state) {
        if (!cv::imencode(ext, picture(), bytes, params)) state.SkipWithError("imencode failed");
        benchmark::DoNotOptimize(bytes.data());
    }
}

void BM_SaveJpeg(benchmark::State& s) { saveThroughLibrary(s, ".jpg"); }
void BM_ImwriteJpeg(benchmark::State& s) { plainImwrite(s, ".jpg"); }
void BM_FormerSaveJpeg(benchmark::State& s) { formerSave(s, ".jpg"); }
void BM_SavePng(benchmark::State& s) { saveThroughLibrary(s, ".png"); }
void BM_FormerSavePng(benchmark::State& s) { formerSave(s, ".png"); }
void BM_ImwritePng(benchmark::State& s) { plainImwrite(s, ".png"); }
void BM_EncodeJpeg(benchmark::State& s) { encodeOnly(s, ".jpg"); }
void BM_EncodePng(benchmark::State& s) { encodeOnly(s, ".png"); }

BENCHMARK(BM_SaveJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FormerSaveJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImwriteJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SavePng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FormerSavePng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImwritePng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
