// Pictures whose files hold far more than their picture, read by
// yktLoadImage and made into a one-page PDF by ConvertToPDF, each run in a
// child of its own, so that its peak memory, processor time and bytes read
// are its own:
// - a flat 10000 x 9999 grey JPEG (its header lets its picture take all of
//   a file of 2^31 - 1 bytes), alone and padded with holes to that length;
// - a 1-bit 10000 x 10000 TIFF, alone and padded the same way;
// - a 1000 x 1000 grey TIFF holding 100 MB of an image editor's private
//   data (field 37724).
// Counters: the child's peak resident memory (MB), processor seconds, the
// bytes it read (MB), and whether it succeeded. The padded files take next
// to no disk (holes).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "ZvConvert.h"
#include "ZvImage/ZvImageApi.h"

namespace {

using Bytes = std::vector<unsigned char>;

void put(Bytes& b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Writes pieces at their offsets, the rest holes, to length bytes.
bool writeSparse(const std::string& path, const std::vector<std::pair<uint64_t, Bytes>>& pieces, uint64_t length) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, static_cast<off_t>(length)) == 0;
    for (const auto& p : pieces)
        ok = ok && pwrite(fd, p.second.data(), p.second.size(), static_cast<off_t>(p.first)) ==
                       static_cast<ssize_t>(p.second.size());
    return ::close(fd) == 0 && ok;
}

// A grey TIFF of one uncompressed strip of `bits` a sample at pixelsAt,
// its directory after it; with `privateBytes` of field 37724 after that.
std::vector<std::pair<uint64_t, Bytes>> tiff(uint32_t w, uint32_t h, int bits, uint64_t privateBytes,
                                             uint64_t& end) {
    const uint64_t pixelsAt = 8, strip = (uint64_t(w) * bits + 7) / 8 * h;
    const uint64_t dirAt = (pixelsAt + strip + 1) & ~uint64_t(1);
    const int entries = privateBytes ? 10 : 9;
    const uint64_t dataAt = dirAt + 2 + 12 * entries + 4 + 64;
    Bytes head{'I', 'I', 42, 0};
    put(head, dirAt, 4);
    Bytes dir;
    put(dir, entries, 2);
    auto entry = [&dir](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        put(dir, tag, 2);
        put(dir, type, 2);
        put(dir, count, 4);
        put(dir, value, 4);
    };
    entry(256, 4, 1, w);
    entry(257, 4, 1, h);
    entry(258, 3, 1, static_cast<uint32_t>(bits));
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 1);
    entry(273, 4, 1, static_cast<uint32_t>(pixelsAt));
    entry(277, 3, 1, 1);
    entry(278, 4, 1, h);
    entry(279, 4, 1, static_cast<uint32_t>(strip));
    if (privateBytes) entry(37724, 7, static_cast<uint32_t>(privateBytes), static_cast<uint32_t>(dataAt));
    put(dir, 0, 4);
    Bytes grey(strip);
    for (uint64_t i = 0; i < strip; ++i) grey[i] = static_cast<unsigned char>(i % 251);
    end = privateBytes ? dataAt + privateBytes : dirAt + dir.size();
    std::vector<std::pair<uint64_t, Bytes>> pieces{{0, head}, {pixelsAt, grey}, {dirAt, dir}};
    if (privateBytes) pieces.push_back({dataAt, Bytes(4096, 'L')});
    return pieces;
}

struct Files {
    std::string dir, small, flat, paddedFlat, bits, paddedBits, layers;
    Files() {
        char tmpl[] = "/tmp/zvpadded-bench-XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        const uint64_t length = 0x7FFFFFFF;
        std::vector<uchar> jpeg;
        small = dir + "/small.jpg";
        cv::imwrite(small, cv::Mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3)));
        cv::imencode(".jpg", cv::Mat(9999, 10000, CV_8UC1, cv::Scalar(128)), jpeg);
        flat = dir + "/flat.jpg";
        paddedFlat = dir + "/padded-flat.jpg";
        writeSparse(flat, {{0, jpeg}}, jpeg.size());
        writeSparse(paddedFlat, {{0, jpeg}}, length);
        uint64_t end = 0;
        const auto b = tiff(10000, 10000, 1, 0, end);
        bits = dir + "/bits.tif";
        paddedBits = dir + "/padded-bits.tif";
        writeSparse(bits, b, end);
        writeSparse(paddedBits, b, length);
        const auto l = tiff(1000, 1000, 8, 100 << 20, end);
        layers = dir + "/layers.tif";
        writeSparse(layers, l, end);
    }
    ~Files() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

Files& files() {
    static Files f;
    return f;
}

size_t readAll(int fd, void* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::read(fd, static_cast<char*>(buf) + done, n - done);
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

unsigned long long bytesRead() {
    FILE* f = std::fopen("/proc/self/io", "r");
    unsigned long long v = 0;
    char key[64];
    unsigned long long n = 0;
    while (f && std::fscanf(f, "%63s %llu", key, &n) == 2)
        if (std::strcmp(key, "rchar:") == 0) v = n;
    if (f) std::fclose(f);
    return v;
}

// Runs body in a child; its peak memory, processor time and bytes read.
void inChild(benchmark::State& state, const std::function<bool()>& body) {
    double peak = 0, cpu = 0, read = 0, ok = 1;
    for (auto _ : state) {
        int out[2];
        if (pipe(out) != 0) state.SkipWithError("no pipe");
        const pid_t pid = fork();
        if (pid == 0) {
            ::close(out[0]);
            const unsigned long long before = bytesRead();
            const bool good = body();
            const unsigned long long r = bytesRead() - before;
            const unsigned long long message[2] = {r, good ? 1ull : 0ull};
            if (write(out[1], message, sizeof message) != sizeof message) _exit(2);
            _exit(0);
        }
        ::close(out[1]);
        unsigned long long message[2] = {0, 0};
        if (readAll(out[0], message, sizeof message) != sizeof message) state.SkipWithError("no report");
        ::close(out[0]);
        int status = 0;
        struct rusage use {};
        wait4(pid, &status, 0, &use);
        state.SetIterationTime(double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                               double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6);
        peak = std::max(peak, double(use.ru_maxrss) / 1024);
        cpu = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
        read = double(message[0]) / (1 << 20);
        ok = ok && message[1] == 1;
    }
    state.counters["peak_MB"] = peak;
    state.counters["cpu_s"] = cpu;
    state.counters["read_MB"] = read;
    state.counters["ok"] = ok;
}

// The library and its decoders, loaded before the children start.
void warm() {
    static const bool done = [] {
        std::string p = files().small;
        KImage* image = yktLoadImage(&p[0], 0, 0);
        yktReleaseImage(&image);
        return true;
    }();
    (void)done;
}

void load(benchmark::State& state, const std::string& path) {
    warm();
    inChild(state, [path]() {
        std::string p = path;
        KImage* image = yktLoadImage(&p[0], 0, 0);
        const bool ok = image != nullptr;
        yktReleaseImage(&image);
        return ok;
    });
}

void pdf(benchmark::State& state, const std::string& path) {
    warm();
    const std::string out = files().dir + "/out.pdf";
    inChild(state, [path, out]() {
        ClearConvert(1);
        if (AddFileToPDFList(const_cast<char*>(path.c_str())) != 0) return false;
        const bool ok = ConvertToPDF(const_cast<char*>(out.c_str()), 80) == ERROR_GOOD;
        unlink(out.c_str());
        return ok;
    });
}

void BM_LoadFlatJpeg(benchmark::State& s) { load(s, files().flat); }
void BM_LoadPaddedFlatJpeg(benchmark::State& s) { load(s, files().paddedFlat); }
void BM_LoadBitsTiff(benchmark::State& s) { load(s, files().bits); }
void BM_LoadPaddedBitsTiff(benchmark::State& s) { load(s, files().paddedBits); }
void BM_LoadLayersTiff(benchmark::State& s) { load(s, files().layers); }
void BM_PdfFlatJpeg(benchmark::State& s) { pdf(s, files().flat); }
void BM_PdfPaddedFlatJpeg(benchmark::State& s) { pdf(s, files().paddedFlat); }
void BM_PdfBitsTiff(benchmark::State& s) { pdf(s, files().bits); }
void BM_PdfPaddedBitsTiff(benchmark::State& s) { pdf(s, files().paddedBits); }

}  // namespace

BENCHMARK(BM_LoadFlatJpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadPaddedFlatJpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadBitsTiff)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadPaddedBitsTiff)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadLayersTiff)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PdfFlatJpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PdfPaddedFlatJpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PdfBitsTiff)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PdfPaddedBitsTiff)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
