// The peak memory of yktLoadImage and of the decode service's decodeMat,
// the caller and its decode workers together, against cv::imread
// (through the project's loader) of the same file in the caller, each in a
// child process of its own:
// 13-megapixel captures (4160 x 3120) as JPEG, LZW TIFF and uncompressed
// TIFF, and the sparse files whose decoders pass over most of their bytes
// (zvtest::passedOverPictures, and its PNG with a chunk of 512 MiB, whole
// or running past the file's end).
//
// A peak counts the child and its workers (decode_cost.h): *_hwm_sum_MB is
// the rise of the child's VmHWM plus that of each worker's (each reset
// through clear_refs once the codecs are loaded and a worker is started),
// less the child's largest RssShmem rise (the pages of a worker's answer,
// mapped and read in the child, are in both peaks),
// *_peak_MB the largest rise of RssAnon + RssFile + the pages of the memory
// files (st_blocks of each memfd open, or RssShmem where that is more) of
// the child and its workers together, sampled every millisecond by a thread
// of the child while the call runs (at least either's VmHWM rise).
// load_anon_MB and load_memfd_MB split the load's largest sample.
//
// Wanted: the load's peak (the VmHWM sum) is at most imread's plus the
// file's size (within_rule 1; over_rule_MB gives by how much it is above or
// below).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../bench_folder.h"
#include "../capture_scene.h"
#include "../decode_cost.h"
#include "Helper/zv_codecs.h"
#include "ZvImage/ZvImageApi.h"
#include "scene_kit.h"
#include "sparse_pictures.h"

namespace {

const cv::Mat& capture() { return capture13mp(); }

// Fields of /proc/<pid>/status in bytes (0: this process).
struct Status {
    uint64_t hwm = 0, anon = 0, file = 0, shmem = 0;
};
Status readStatus(pid_t pid = 0) {
    Status st;
    st.hwm = zvbench::statusBytesOf(pid, "VmHWM");
    st.anon = zvbench::statusBytesOf(pid, "RssAnon");
    st.file = zvbench::statusBytesOf(pid, "RssFile");
    st.shmem = zvbench::statusBytesOf(pid, "RssShmem");
    return st;
}

// The pages held by the memory files open in process pid (0: this one),
// each counted once however many descriptors it has (a decoder opening
// /proc/self/fd/N gets one more).
uint64_t memoryFileBytes(pid_t pid = 0) {
    uint64_t total = 0;
    std::vector<ino_t> seen;
    const std::string fds = pid ? "/proc/" + std::to_string(pid) + "/fd" : std::string("/proc/self/fd");
    DIR* d = opendir(fds.c_str());
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        const std::string link = fds + "/" + e->d_name;
        char target[256];
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        if (std::strncmp(target, "/memfd:", 7) != 0) continue;
        struct stat st;
        if (stat(link.c_str(), &st) != 0 || std::find(seen.begin(), seen.end(), st.st_ino) != seen.end()) continue;
        seen.push_back(st.st_ino);
        total += static_cast<uint64_t>(st.st_blocks) * 512;
    }
    closedir(d);
    return total;
}

struct Peak {
    double peakMB = -1;     // the largest rise of caller and workers together, sampled
    double hwmSumMB = 0;    // the rise of the caller's VmHWM plus that of each worker's, shared pages once
    double workersMB = 0;   // of which the workers' VmHWM
    double anonMB = 0;      // at the largest sample: the caller's anonymous memory's rise
    double memfdMB = 0;     // and the memory files' pages (caller and workers)
    int ok = 0;             // the call gave a picture
};

// A sample of one process: resident memory plus its memory files' pages,
// those of them mapped and touched (in RssShmem) counted once.
struct Sample {
    uint64_t total = 0, anon = 0, memfd = 0;
    uint64_t callerShmem = 0;  // of this process: mapped pages of memory files (the workers' answers)
};
Sample sample(pid_t pid = 0) {
    const Status st = readStatus(pid);
    Sample s;
    s.anon = st.anon;
    s.memfd = memoryFileBytes(pid);
    s.total = st.anon + st.file + std::max(st.shmem, s.memfd);
    return s;
}
// This process and its workers.
Sample sampleAll(const std::vector<pid_t>& workers) {
    Sample s = sample();
    s.callerShmem = readStatus().shmem;
    for (pid_t w : workers) {
        const Sample ws = sample(w);
        s.total += ws.total;
        s.memfd += ws.memfd;
    }
    return s;
}

// Runs call in a child and measures it there, with the decode workers the
// child starts.
template <class Call>
Peak measureInChild(const std::string& warmup, Call call) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        close(fds[0]);
        alarm(300);
        // The codecs and the library's readers loaded first, on a small
        // file of the same kind, by both calls, and a worker started.
        KImage* small = yktLoadImage(const_cast<char*>(warmup.c_str()), 0, 0);
        yktReleaseImage(&small);
        (void)zvutil::codecs::imread(warmup, cv::IMREAD_UNCHANGED);
        const std::vector<pid_t> workers = zvdec::testing::workerPids();
        std::atomic<bool> done{false};
        std::mutex lock;
        Sample top;
        uint64_t callerShmemTop = 0;
        zvbench::resetPeak(0);
        for (pid_t w : workers) zvbench::resetPeak(w);
        const Sample before = sampleAll(workers);
        const Status callerBefore = readStatus();
        std::vector<Status> workersBefore;
        for (pid_t w : workers) workersBefore.push_back(readStatus(w));
        std::thread sampler([&] {
            while (!done.load()) {
                const Sample now = sampleAll(workers);
                {
                    std::lock_guard<std::mutex> g(lock);
                    if (now.total > top.total) top = now;
                    callerShmemTop = std::max(callerShmemTop, now.callerShmem);
                }
                usleep(1000);
            }
        });
        Peak p;
        p.ok = call() ? 1 : 0;
        done.store(true);
        sampler.join();
        auto mb = [](uint64_t v, uint64_t base) { return static_cast<double>(v > base ? v - base : 0) / (1 << 20); };
        double workersHwm = 0;
        for (size_t i = 0; i < workers.size(); ++i) workersHwm += mb(readStatus(workers[i]).hwm, workersBefore[i].hwm);
        const double callerHwm = mb(readStatus().hwm, callerBefore.hwm);
        // The pages of a worker's answer mapped here are in both peaks: once.
        p.hwmSumMB = std::max({callerHwm, workersHwm, callerHwm + workersHwm - mb(callerShmemTop, before.callerShmem)});
        p.workersMB = workersHwm;
        p.peakMB = std::max({mb(top.total, before.total), callerHwm, workersHwm});
        p.anonMB = mb(top.anon, before.anon);
        p.memfdMB = mb(top.memfd, 0);
        const ssize_t w = write(fds[1], &p, sizeof p);
        _exit(w == sizeof p ? 0 : 1);
    }
    close(fds[1]);
    Peak p;
    if (read(fds[0], &p, sizeof p) != sizeof p) p = Peak{};
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return p;
}

uint64_t fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The file at path against a small one of its kind at warmup: yktLoadImage
// and the service's decodeMat (caller and workers), against imread in this
// process.
void loadAgainstImread(benchmark::State& state, const std::string& path, const std::string& warmup) {
    Peak load, service, read;
    for (auto _ : state) {
        load = measureInChild(warmup, [&] {
            KImage* image = yktLoadImage(const_cast<char*>(path.c_str()), 0, 0);
            const bool ok = image != nullptr;
            yktReleaseImage(&image);
            return ok;
        });
        service = measureInChild(warmup, [&] {
            const zvdec::MatResult r = zvdec::decodeMat(path, cv::IMREAD_UNCHANGED);
            if (!r.ok()) return false;
            // Its pixels read, as a caller reads them: the mapping's pages.
            benchmark::DoNotOptimize(cv::sum(r.mat.reshape(1))[0]);
            return true;
        });
        read = measureInChild(warmup, [&] { return !zvutil::codecs::imread(path, cv::IMREAD_UNCHANGED).empty(); });
        if (load.peakMB < 0 || service.peakMB < 0 || read.peakMB < 0) state.SkipWithError("a child did not report");
    }
    const double fileMB = static_cast<double>(fileSize(path)) / (1 << 20);
    state.counters["file_MB"] = fileMB;
    state.counters["imread_peak_MB"] = read.peakMB;
    state.counters["imread_ok"] = read.ok;
    for (const auto& side : {std::make_pair("load", &load), std::make_pair("service", &service)}) {
        const std::string n = side.first;
        const Peak& p = *side.second;
        state.counters[n + "_peak_MB"] = p.peakMB;
        state.counters[n + "_hwm_sum_MB"] = p.hwmSumMB;
        state.counters[n + "_workers_MB"] = p.workersMB;
        state.counters[n + "_ok"] = p.ok;
        // How far the load (VmHWM of caller and workers summed) is above the
        // rule (negative: below it).
        state.counters[n + "_over_rule_MB"] = p.hwmSumMB - (read.peakMB + fileMB);
        state.counters[n + "_within_rule"] = p.hwmSumMB <= read.peakMB + fileMB ? 1 : 0;
    }
    state.counters["load_anon_MB"] = load.anonMB;
    state.counters["load_memfd_MB"] = load.memfdMB;
}

std::string writeBytes(const std::string& name, const std::vector<unsigned char>& b) {
    const std::string path = benchFolder() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
    return path;
}

// The capture as a file of the format ext names, and a small picture of
// the same kind; removed at scope end.
struct CaptureFiles {
    std::string path, warmup;
    CaptureFiles(const char* name, const char* ext, std::vector<int> params) {
        std::vector<unsigned char> b;
        zvutil::codecs::imencode(ext, capture(), b, params);
        path = writeBytes(name, b);
        zvutil::codecs::imencode(ext, capture()(cv::Rect(0, 0, 64, 48)), b, params);
        warmup = writeBytes(std::string("small-") + name, b);
    }
    ~CaptureFiles() {
        unlink(path.c_str());
        unlink(warmup.c_str());
    }
};

void BM_Jpeg13MP(benchmark::State& s) {
    CaptureFiles f("capture.jpg", ".jpg", {});
    loadAgainstImread(s, f.path, f.warmup);
}
void BM_LzwTiff13MP(benchmark::State& s) {
    CaptureFiles f("capture.tif", ".tif", {cv::IMWRITE_TIFF_COMPRESSION, 5});
    loadAgainstImread(s, f.path, f.warmup);
}
void BM_PlainTiff13MP(benchmark::State& s) {
    CaptureFiles f("plain.tif", ".tif", {cv::IMWRITE_TIFF_COMPRESSION, 1});
    loadAgainstImread(s, f.path, f.warmup);
}

// A sparse file written as name; the warm-up picture a small one of its
// format.
void sparseAgainstImread(benchmark::State& state, const char* name, const char* ext, const zvtest::SparseFile& file) {
    const std::string path = benchFolder() + "/" + name;
    if (file.pieces.empty() || !zvtest::writeSparse(path, file)) {
        state.SkipWithError("cannot write the file");
        return;
    }
    std::vector<unsigned char> small;
    if (std::strcmp(ext, ".gif") == 0)
        small = zvtest::gifOfPixels(16, 16);
    else
        zvutil::codecs::imencode(ext, capture()(cv::Rect(0, 0, 64, 48)), small);
    const std::string warmup = writeBytes(std::string("small-") + name, small);
    loadAgainstImread(state, path, warmup);
    unlink(path.c_str());
    unlink(warmup.c_str());
}

// One of the files the decoders pass over most of.
void passedOver(benchmark::State& state, const char* name, const char* ext) {
    for (auto& p : zvtest::passedOverPictures()) {
        if (std::strcmp(p.name, name) != 0) continue;
        sparseAgainstImread(state, name, ext, p.file);
        return;
    }
    state.SkipWithError("no such file");
}

void BM_ZerosJpeg100MP(benchmark::State& s) { passedOver(s, "zeros.jpg", ".jpg"); }
void BM_ChunkPng100MP(benchmark::State& s) { passedOver(s, "chunk.png", ".png"); }
// The same PNG with a chunk of 512 MiB, and with one whose length (1 GiB)
// runs past the file's end at 512 MiB.
void BM_HalfChunkPng100MP(benchmark::State& s) {
    sparseAgainstImread(s, "half-chunk.png", ".png", zvtest::pngWithUnknownChunk(uint64_t(512) << 20));
}
void BM_CutShortChunkPng100MP(benchmark::State& s) {
    sparseAgainstImread(s, "cut-chunk.png", ".png", zvtest::pngWithUnknownChunk(uint64_t(512) << 20, uint64_t(1) << 30));
}
void BM_FramesGif(benchmark::State& s) { passedOver(s, "frames.gif", ".gif"); }

}  // namespace

BENCHMARK(BM_Jpeg13MP)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzwTiff13MP)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTiff13MP)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZerosJpeg100MP)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkPng100MP)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalfChunkPng100MP)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CutShortChunkPng100MP)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramesGif)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
