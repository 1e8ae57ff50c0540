// The decode client in a caller's process as callers run it: one that
// ignores SIGCHLD, forks, runs under a file-size limit, or has no worker;
// a file rewritten while it is decoded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QImage>
#include <QImageReader>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "DecodeClient.h"
#include "DecodeQt.h"
#include "DecodeTesting.h"
#include "Helper/zv_codecs.h"
#include "decode_files.h"
#include "poll_until.h"
#include "temp_dir.h"

namespace {

using zvdec::Status;
namespace zt = zvdec::testing;

struct Files {
    zvtest::TempDir dir;
    std::string small = dir.file("small.png");
    std::string large = dir.file("large.tif");  // far above a 4 KiB file-size limit
    cv::Mat smallPixels, largePixels;
    Files() {
        zvtest::writePicture(small, zvtest::drawnPicture(16, 9, 3));
        zvtest::writePicture(large, zvtest::drawnPicture(300, 200, 3, 1));
        smallPixels = zvutil::codecs::imread(small, cv::IMREAD_UNCHANGED);
        largePixels = zvutil::codecs::imread(large, cv::IMREAD_UNCHANGED);
    }
    bool decode(const std::string& path, const cv::Mat& expected) const {
        const zvdec::MatResult r = zvdec::decodeMat(path, cv::IMREAD_UNCHANGED);
        return r.ok() && zvtest::samePixels(r.mat, expected);
    }
    bool both() const { return decode(small, smallPixels) && decode(large, largePixels); }
};

TEST(DecodeProcess, ACallerThatIgnoresSigchldStillLoads) {
    Files f;
    const int code = zvtest::inChild([&] {
        signal(SIGCHLD, SIG_IGN);
        if (!f.both()) return 1;
        // A worker killed past its bound is reaped by the system; the next
        // one works.
        zt::setCpuBudgetMs(150);
        if (zt::runFault(zt::Fault::Spin) != Status::Killed) return 2;
        zt::setCpuBudgetMs(0);
        if (!f.both()) return 3;
        zt::stopWorkers();
        return f.both() ? 0 : 4;
    });
    EXPECT_EQ(code, 0);
}

TEST(DecodeProcess, ACallerThatForksKeepsItsWorkersAndTheChildGetsItsOwn) {
    Files f;
    ASSERT_TRUE(f.both());
    const std::vector<pid_t> workers = zt::workerPids();
    ASSERT_FALSE(workers.empty());
    const int code = zvtest::inChild([&] {
        if (!f.both()) return 1;
        const std::vector<pid_t> own = zt::workerPids();
        for (pid_t p : own)
            for (pid_t q : workers)
                if (p == q) return 2;  // the parent's worker used by the child
        return own.empty() ? 3 : 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(zt::workerPids(), workers);
    EXPECT_TRUE(f.both());
    // The child's copies of the workers' sockets were closed: stopping them
    // here ends them.
    zt::stopWorkers();
    for (pid_t p : workers) EXPECT_TRUE(::kill(p, 0) != 0) << p;
}

TEST(DecodeProcess, ACallerUnderAFileSizeLimitLoads) {
    Files f;
    // A picture of megabytes from a file of megabytes, whose answer cannot
    // be a memory file under a hard limit: it comes through the socket.
    const std::string noisy = f.dir.file("noise.png");
    cv::Mat noise(901, 1201, CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    ASSERT_TRUE(zvtest::writePicture(noisy, noise));
    const cv::Mat noisePixels = zvutil::codecs::imread(noisy, cv::IMREAD_UNCHANGED);
    const QImage noiseImage = QImageReader(QString::fromStdString(noisy)).read();
    struct Limit {
        const char* what;
        rlim_t soft, hard;
    } limits[] = {{"soft limit", 4096, RLIM_INFINITY}, {"hard limit", 4096, 4096}};
    for (const Limit& l : limits) {
        const int code = zvtest::inChild([&] {
            const rlimit r{l.soft, l.hard};
            if (setrlimit(RLIMIT_FSIZE, &r) != 0) return 10;
            if (!f.both()) return 1;
            QImage q = zvdec::qt::read(QString::fromStdString(f.large));
            if (q.isNull() || q.width() != 300) return 2;
            if (!f.decode(noisy, noisePixels)) return 3;
            if (!zvtest::sameImage(zvdec::qt::read(QString::fromStdString(noisy)), noiseImage)) return 4;
            return 0;
        });
        EXPECT_EQ(code, 0) << l.what;
    }
}

TEST(DecodeProcess, WithoutAWorkerPicturesAreDecodedHereAndThatIsLoggedOnce) {
    Files f;
    zt::setWorkerPath(f.dir.file("no-such-worker"));
    testing::internal::CaptureStdout();
    const unsigned long here = zt::counters().inProcess;
    bool ok = true;
    for (int i = 0; i < 3; ++i) ok = ok && f.both();
    const zvdec::QtPixels raw = zvdec::readQt(f.large);
    Status status = Status::DecodeFailed;
    const QImage q = zvdec::qt::read(QString::fromStdString(f.large), zvdec::QtRequest(), &status);
    const zvdec::Info info = zvdec::qt::describe(QString::fromStdString(f.large), true);
    const std::string log = testing::internal::GetCapturedStdout();
    zt::setWorkerPath("");
    EXPECT_TRUE(ok);
    EXPECT_EQ(zt::counters().inProcess, here + 6);
    EXPECT_EQ(raw.status, Status::Unavailable);
    EXPECT_EQ(status, Status::Ok);
    EXPECT_TRUE(zvtest::sameImage(q, QImageReader(QString::fromStdString(f.large)).read()));
    EXPECT_TRUE(info.ok()) << info.reason;
    EXPECT_EQ(info.width, 300);
    EXPECT_EQ(info.pageCount(), 1);
    size_t lines = 0;
    for (size_t at = log.find("decoded in this process"); at != std::string::npos;
         at = log.find("decoded in this process", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
    EXPECT_TRUE(zt::workerPids().empty());
}

TEST(DecodeProcess, AFileRewrittenDuringItsDecodeGivesTheOldTheNewOrAFailure) {
    zvtest::TempDir dir;
    const std::string path = dir.file("changing.tif");
    const cv::Mat a = zvtest::drawnPicture(400, 300, 3, 1), b = zvtest::drawnPicture(400, 300, 3, 2);
    // Uncompressed strips: the two files have the same size.
    ASSERT_TRUE(zvutil::codecs::imwrite(dir.file("a.tif"), a, {cv::IMWRITE_TIFF_COMPRESSION, 1}));
    ASSERT_TRUE(zvutil::codecs::imwrite(dir.file("b.tif"), b, {cv::IMWRITE_TIFF_COMPRESSION, 1}));
    const std::string bytesA = zvtest::readFile(dir.file("a.tif")), bytesB = zvtest::readFile(dir.file("b.tif"));
    ASSERT_EQ(bytesA.size(), bytesB.size());  // rewritten in place, at the same size
    ASSERT_TRUE(zvtest::writeFile(path, bytesA));
    std::atomic<bool> stop{false};
    std::atomic<int> loads{0};
    std::thread writer([&] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        for (unsigned i = 0; !stop; ++i) {
            const std::string& bytes = i % 2 ? bytesB : bytesA;
            // In strips of 4 KiB, so that a reader may see a mixture.
            for (size_t at = 0; at < bytes.size() && !stop; at += 4096)
                (void)!pwrite(fd, bytes.data() + at, std::min<size_t>(4096, bytes.size() - at), static_cast<off_t>(at));
            // Then a load or two on the file as it is, before the next rewrite.
            const int seen = loads.load();
            while (!stop && loads.load() < seen + 1 + static_cast<int>(i % 2)) std::this_thread::yield();
        }
        ::close(fd);
    });
    int mixed = 0, old = 0, fresh = 0, failed = 0;
    for (int i = 0; i < 150; ++i, ++loads) {
        const zvdec::MatResult r = zvdec::decodeMat(path, cv::IMREAD_UNCHANGED);
        if (!r.ok()) ++failed;
        else if (zvtest::samePixels(r.mat, a)) ++old;
        else if (zvtest::samePixels(r.mat, b)) ++fresh;
        else ++mixed;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(mixed, 0) << old << " old, " << fresh << " new, " << failed << " failed";
    EXPECT_GT(old + fresh, 0) << failed << " failed";
}

}  // namespace
