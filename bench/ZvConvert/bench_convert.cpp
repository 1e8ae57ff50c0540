// 4000x3000 pictures into one PDF: this library against img2pdf on the same
// files. Each run is a child process, so its time, output size and peak
// memory are its own (the decode worker's not counted). Run from the build
// tree (the library finds the staged decode worker beside its client).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "ZvConvert.h"

namespace {

// Times the conversion of a list of large pictures into one PDF, through the library and through
// the img2pdf program. Ten distinct pictures are drawn and written as JPEG and PNG the first time
// files() is called, and pages() repeats their names to reach the page count asked for.
// timedChild() forks for each iteration, gives the wall time to the benchmark library and hands
// back the child's peak memory. Afterwards report() adds the size of the PDF on disk and the last
// peak as counters.
constexpr int kWidth = 4000, kHeight = 3000, kDistinct = 10;

// A page-like picture: paper gradient, dark lines and some noise.
cv::Mat picture(int seed) {
    cv::Mat m(kHeight, kWidth, CV_8UC3);
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(40));
    cv::Mat paper(kHeight, kWidth, CV_8UC3, cv::Scalar(230 - seed, 225, 220));
    // The subtraction saturates per channel. The noise runs from 0 to 39, so blue for seed 0 ends
    // between 191 and 230.
    m = paper - m;
    for (int y = 200 + seed * 7; y < kHeight - 200; y += 60)
        m(cv::Rect(300, y, kWidth - 600, 8)).setTo(cv::Scalar(40, 40, 40));
    return m;
}

struct Files {
    std::string dir;
    std::vector<std::string> jpg, png;
    Files() {
        char tmpl[] = "/tmp/zvconvert-bench-XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        for (int i = 0; i < kDistinct; ++i) {
            cv::Mat m = picture(i);
            jpg.push_back(dir + "/page" + std::to_string(i) + ".jpg");
            png.push_back(dir + "/page" + std::to_string(i) + ".png");
            cv::imwrite(jpg.back(), m, {cv::IMWRITE_JPEG_QUALITY, 90});
            cv::imwrite(png.back(), m);
        }
    }
    ~Files() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

Files& files() {
    static Files f;
    return f;
}

// Cycles through the names: with ten of them and n = 100, entry 37 is page7. distinct must not be
// empty when n is positive, because its size is the divisor.
std::vector<std::string> pages(const std::vector<std::string>& distinct, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(distinct[i % distinct.size()]);
    return out;
}

long fileSize(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Runs child() in a child process; wall time, exit status, peak RSS (KiB).
template <class F>
bool timedChild(benchmark::State& state, F child, long* peakKiB) {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    // _exit ends the child without running static destructors, so the Files object copied by fork
    // does not delete the pictures the parent still needs.
    if (pid == 0) _exit(child());
    int status = 0;
    struct rusage ru{};
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) return false;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    *peakKiB = ru.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A missing PDF makes fileSize() return -1 and shows as a tiny negative pdf_MB. The peak comes in
// KiB, so 524288 becomes 512.
void report(benchmark::State& state, const std::string& out, long peakKiB) {
    state.counters["pdf_MB"] = fileSize(out) / 1e6;
    state.counters["peak_MB"] = peakKiB / 1024.0;
}

void ZvConvertPages(benchmark::State& state, bool png) {
    const auto list = pages(png ? files().png : files().jpg, static_cast<int>(state.range(0)));
    const std::string out = files().dir + "/zvconvert.pdf";
    long peak = 0;
    for (auto _ : state) {
        const bool ok = timedChild(state, [&] {
            ClearConvert(1);
            for (const std::string& f : list) AddFileToPDFList(const_cast<char*>(f.c_str()));
            // Reduced to 0 or 1 because an exit status keeps just the low eight bits: a result of
            // 256 would otherwise read as success.
            return ConvertToPDF(const_cast<char*>(out.c_str()), 80) == 0 ? 0 : 1;
        }, &peak);
        if (!ok) state.SkipWithError("ConvertToPDF failed");
    }
    report(state, out, peak);
}

void Img2pdfPages(benchmark::State& state, bool png) {
    if (std::system("command -v img2pdf >/dev/null 2>&1") != 0) {
        state.SkipWithError("img2pdf not installed");
        return;
    }
    const auto list = pages(png ? files().png : files().jpg, static_cast<int>(state.range(0)));
    const std::string out = files().dir + "/img2pdf.pdf";
    std::vector<std::string> args = {"img2pdf", "-o", out};
    args.insert(args.end(), list.begin(), list.end());
    long peak = 0;
    for (auto _ : state) {
        const bool ok = timedChild(state, [&] {
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp("img2pdf", argv.data());
            // Reached when execvp fails, as a successful call replaces the process; the nonzero
            // status makes timedChild() return false.
            return 127;
        }, &peak);
        if (!ok) state.SkipWithError("img2pdf failed");
    }
    report(state, out, peak);
}

void BM_ZvConvert_Jpeg(benchmark::State& s) { ZvConvertPages(s, false); }
void BM_Img2pdf_Jpeg(benchmark::State& s) { Img2pdfPages(s, false); }
void BM_ZvConvert_Png(benchmark::State& s) { ZvConvertPages(s, true); }
void BM_Img2pdf_Png(benchmark::State& s) { Img2pdfPages(s, true); }

}  // namespace

// Manual time uses the seconds set by timedChild(); the parent's own CPU time would miss the work
// done in the child.
BENCHMARK(BM_ZvConvert_Jpeg)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Img2pdf_Jpeg)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ZvConvert_Png)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Img2pdf_Png)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
