// The decode worker's faults: killed, hanging, stopped, out of memory,
// hostile files, many callers and many calls. The caller gets a failure
// and the next call works.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "DecodeClient.h"
#include "DecodeTesting.h"
#include "Helper/zv_codecs.h"
#include "decode_files.h"
#include "poll_until.h"
#include "temp_dir.h"

namespace {

using zvdec::Status;
namespace zt = zvdec::testing;

// A picture that decodes, to show the pool works after a fault.
struct Probe {
    // Declared before path, because members are initialised in this order and path's initialiser
    // calls dir.file().
    zvtest::TempDir dir;
    std::string path = dir.file("probe.png");
    cv::Mat expected;
    Probe() {
        // The picture is 16 wide and 9 high with three channels. It is read back from the file in
        // this process, so decodes() compares the worker's answer with a decode that no worker
        // took part in.
        zvtest::writePicture(path, zvtest::drawnPicture(16, 9, 3));
        expected = zvutil::codecs::imread(path, cv::IMREAD_UNCHANGED);
    }
    // One full decode through the pool. The tests call it before a fault to have a worker running,
    // and after it to show that the pool still answers with the right pixels.
    bool decodes() const {
        const zvdec::MatResult r = zvdec::decodeMat(path, cv::IMREAD_UNCHANGED);
        return r.ok() && zvtest::samePixels(r.mat, expected);
    }
};

// Whether the worker pid waits in its fault's sleep (and so has its request).
bool asleep(pid_t pid) {
    // The first field of this file is the number of the system call the process is blocked in, or
    // the word running. If the file cannot be read, number stays empty and the answer is false, so
    // a poll simply tries again.
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::string number;
    in >> number;
#ifdef SYS_pause
    return number == std::to_string(SYS_pause);
#else
    // Some architectures, arm64 among them, have no pause call. There, being blocked in anything
    // other than recvmsg or sendmsg counts as the sleep, since those two are taken as waiting on
    // the socket.
    return !number.empty() && number != "running" && number != std::to_string(SYS_recvmsg) &&
           number != std::to_string(SYS_sendmsg);
#endif
}

// Whether pid is gone and reaped: no process, no zombie.
bool reaped(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST(DecodeFaults, AWorkerKilledDuringARequestGivesAFailureAndIsReplaced) {
    Probe probe;
    ASSERT_TRUE(probe.decodes());
    const std::vector<pid_t> before = zt::workerPids();
    // With exactly one worker in the pool, the faulty request below has to go to before[0], the
    // process that is watched and killed.
    ASSERT_EQ(before.size(), 1u);
    std::string reason;
    // runFault blocks until the worker answers or dies, so it runs on its own thread while this
    // one does the killing. The call writes reason, which may be read only after call.get() has
    // returned.
    auto call = std::async(std::launch::async, [&] { return zt::runFault(zt::Fault::Sleep, 0, &reason); });
    // The one worker is busy with the request: killed from outside.
    ASSERT_TRUE(zvtest::pollUntil([&] { return asleep(before[0]); }));
    // Sent only once the worker is seen asleep. An earlier signal could hit it while still idle,
    // which is the case of the next test.
    ASSERT_EQ(::kill(before[0], SIGKILL), 0);
    EXPECT_EQ(call.get(), Status::Killed);
    EXPECT_NE(reason.find("signal 9"), std::string::npos) << reason;
    // The dead worker has been waited for by the time the call returns, so not even a zombie is
    // left.
    EXPECT_TRUE(reaped(before[0]));
    EXPECT_TRUE(probe.decodes());
    const std::vector<pid_t> after = zt::workerPids();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0], before[0]);
}

TEST(DecodeFaults, AnIdleWorkerThatDiedIsReplaced) {
    Probe probe;
    ASSERT_TRUE(probe.decodes());
    const std::vector<pid_t> before = zt::workerPids();
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(::kill(before[0], SIGKILL), 0);
    // A killed child stays a zombie until its parent waits for it. Seeing one zombie shows that
    // the worker is dead and that the pool has not yet collected it, so the next call meets a dead
    // worker.
    ASSERT_TRUE(zvtest::pollUntil([&] {
        int zombies = 0;
        zvtest::childrenOf(getpid(), &zombies);
        return zombies == 1;
    }));
    EXPECT_TRUE(probe.decodes());
    // The call that found the dead worker also reaped it.
    EXPECT_TRUE(reaped(before[0]));
}

TEST(DecodeFaults, WorkersPastTheirBoundsAreKilledAndTheNextCallWorks) {
    Probe probe;
    // Each case sets one bound and leaves the other at 0. A spinning worker runs out of its 200 ms
    // of CPU time; a sleeping one uses hardly any CPU, so only the 300 ms of wall time can end it.
    struct Case {
        const char* what;
        zt::Fault fault;
        unsigned long long cpuMs, wallMs;
        Status expected;
        const char* reason;
    } cases[] = {
        {"spins", zt::Fault::Spin, 200, 0, Status::Killed, "CPU budget"},
        {"sleeps", zt::Fault::Sleep, 0, 300, Status::Killed, "no answer"},
    };
    for (const Case& c : cases) {
        zt::setCpuBudgetMs(c.cpuMs);
        zt::setWallBoundMs(c.wallMs);
        // The counter runs on across cases, so each case compares with the value taken just before
        // its own fault.
        const unsigned long killed = zt::counters().killed;
        std::string reason;
        EXPECT_EQ(zt::runFault(c.fault, 0, &reason), c.expected) << c.what;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
        EXPECT_EQ(zt::counters().killed, killed + 1) << c.what;
        // Both bounds are lifted before the probe runs, otherwise an ordinary decode, perhaps with
        // a new worker to start, would be held to a few hundred milliseconds.
        zt::setCpuBudgetMs(0);
        zt::setWallBoundMs(0);
        EXPECT_TRUE(probe.decodes()) << c.what;
    }
    int zombies = 0;
    zvtest::childrenOf(getpid(), &zombies);
    EXPECT_EQ(zombies, 0);
}

TEST(DecodeFaults, AWorkerStoppedFromOutsideIsKilledAtTheWallBound) {
    Probe probe;
    ASSERT_TRUE(probe.decodes());
    const pid_t pid = zt::workerPids().at(0);
    // A stopped process neither answers nor uses CPU time, so the CPU budget cannot catch it.
    // SIGKILL still works on it, which lets the wall bound end it.
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // Set after the probe has started the worker, so that only the request to the stopped worker
    // runs under the short bound.
    zt::setWallBoundMs(300);
    const zvdec::MatResult r = zvdec::decodeMat(probe.path, cv::IMREAD_UNCHANGED);
    zt::setWallBoundMs(0);
    EXPECT_EQ(r.status, Status::Killed) << r.reason;
    EXPECT_TRUE(reaped(pid));
    EXPECT_TRUE(probe.decodes());
}

TEST(DecodeFaults, AWorkerPastItsMemoryBoundFailsOverTheLimit) {
    Probe probe;
    zt::setWorkerMemoryBytes(64ull << 20);
    // Ends the workers that are already running, so that the requests below are served by one
    // started after the bound was set.
    zt::stopWorkers();
    std::string reason;
    // 768 MiB is twelve times the 64 MiB bound. The status must be OverLimit and not Killed, so
    // the caller can tell a file that needs too much memory from a worker that died.
    EXPECT_EQ(zt::runFault(zt::Fault::Allocate, 768ull << 20, &reason), Status::OverLimit) << reason;
    // Within the bound it answers.
    EXPECT_EQ(zt::runFault(zt::Fault::Allocate, 8ull << 20, &reason), Status::Ok) << reason;
    zt::setWorkerMemoryBytes(0);
    // Workers started under the small bound must not outlive this test, or later requests would be
    // served by them.
    zt::stopWorkers();
    EXPECT_TRUE(probe.decodes());
}

// Whether process pid has OpenCV's codec library mapped.
bool mapsCodecLibrary(pid_t pid) {
    // Each line of maps ends with the path of the mapped file, so a search for part of the name
    // finds the library whatever its version suffix. If the file cannot be opened the loop does
    // not run and the answer is false.
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(in, line))
        if (line.find("libopencv_imgcodecs") != std::string::npos) return true;
    return false;
}

// A worker loads the codec library within the first request that needs it
// (an OpenCV decode, a TIFF's pages), never for Qt's reads. What the load
// adds is not the request's: under a memory bound below the library's own
// size the requests still work, alone and in a batch.
TEST(DecodeFaults, TheCodecLibraryIsLoadedByTheFirstRequestThatNeedsItOutsideItsBounds) {
    zvtest::TempDir dir;
    const std::string png = dir.file("p.png"), tif = dir.file("p.tif");
    const cv::Mat picture = zvtest::drawnPicture(40, 30, 3, 5);
    ASSERT_TRUE(zvtest::writePicture(png, picture));
    ASSERT_TRUE(zvtest::writePicture(tif, picture));
    // 40 MiB must suffice for the requests themselves, while the 768 MiB allocation at the end of
    // each pass must still fail.
    zt::setWorkerMemoryBytes(40ull << 20);
    for (const bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "in a batch" : "alone");
        // A library once loaded stays mapped in its worker, so each pass has to begin with a new
        // process.
        zt::stopWorkers();
        const unsigned long killed = zt::counters().killed;
        // Three requests that must not load the library: a read by Qt, a PNG described with its
        // pages counted, and a TIFF described without counting them.
        ASSERT_TRUE(zvdec::readQt(png).ok());
        EXPECT_EQ(zvdec::describe(png, true).status, Status::Ok);
        EXPECT_EQ(zvdec::describe(tif).status, Status::Ok);
        const std::vector<pid_t> workers = zt::workerPids();
        ASSERT_EQ(workers.size(), 1u);
        EXPECT_FALSE(mapsCodecLibrary(workers[0]));

        if (batch) {
            const int a = ::open(png.c_str(), O_RDONLY | O_CLOEXEC), b = ::open(tif.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_TRUE(a >= 0 && b >= 0);
            // The PNG does not need the library and the TIFF does, so the load happens in the
            // middle of a batch and must not spoil either answer.
            const std::vector<zvdec::Info> infos = zvdec::describeAll({a, b}, true);
            ::close(a);
            ::close(b);
            ASSERT_EQ(infos.size(), 2u);
            EXPECT_EQ(infos[0].status, Status::Ok);
            EXPECT_EQ(infos[1].status, Status::Ok) << infos[1].reason;
            EXPECT_EQ(infos[1].cvPageCount, 1);
        } else {
            const zvdec::Info pages = zvdec::describe(tif, true);
            EXPECT_EQ(pages.status, Status::Ok) << pages.reason;
            EXPECT_EQ(pages.cvPageCount, 1);
        }
        // The same pid as before shows that the worker itself loaded the library and was not
        // replaced on the way.
        EXPECT_EQ(zt::workerPids(), workers);
        EXPECT_TRUE(mapsCodecLibrary(workers[0]));
        const zvdec::MatResult r = zvdec::decodeMat(png, cv::IMREAD_UNCHANGED);
        EXPECT_TRUE(r.ok()) << r.reason;
        EXPECT_TRUE(zvtest::samePixels(r.mat, picture));
        EXPECT_EQ(zt::counters().killed, killed);
        EXPECT_EQ(zt::workerPids(), workers);
        // The library's memory is the worker's own: a request that waits
        // is ended by its wall bound, not by the memory bound.
        std::string reason;
        // Killed is the answer of the wall bound and OverLimit that of the memory bound, so the
        // status tells which of the two ended the sleeping request.
        zt::setWallBoundMs(300);
        EXPECT_EQ(zt::runFault(zt::Fault::Sleep, 0, &reason), Status::Killed) << reason;
        zt::setWallBoundMs(0);
        // The bound itself still holds.
        EXPECT_EQ(zt::runFault(zt::Fault::Allocate, 768ull << 20, &reason), Status::OverLimit) << reason;
    }
    zt::setWorkerMemoryBytes(0);
    zt::stopWorkers();
}

TEST(DecodeFaults, DecompressionBombsFailWithinTheirBoundAndTheCallerDoesNotGrow) {
    zvtest::TempDir dir;
    Probe probe;
    ASSERT_TRUE(probe.decodes());
    const std::string above = dir.file("above.png"), at = dir.file("at.png");
    // Only the declared size is large: 20000 by 20000 is 400 million pixels, and 10000 by 10000 is
    // 100 million.
    ASSERT_TRUE(zvtest::writeFile(above, zvtest::pngDeclaring(20000, 20000)));
    ASSERT_TRUE(zvtest::writeFile(at, zvtest::pngDeclaring(10000, 10000)));
    // Taken after the probe has started the pool, so that the pool's own start is not counted as
    // growth.
    const size_t resident = zvtest::residentBytes();
    EXPECT_EQ(zvdec::decodeMat(above, cv::IMREAD_UNCHANGED).status, Status::OverLimit);
    EXPECT_EQ(zvdec::readQt(above).status, Status::OverLimit);
    zvdec::QtRequest small;
    // A small scaled size does not get a file past the limit, because the declared size is what
    // counts.
    small.scaledWidth = 100;
    small.scaledHeight = 100;
    EXPECT_EQ(zvdec::readQt(above, small).status, Status::OverLimit);
    // At the limit the decoders try and find no data: a failure, whatever
    // they allocated in the worker.
    const zvdec::MatResult r = zvdec::decodeMat(at, cv::IMREAD_UNCHANGED);
    // Either a failure or an entirely zero picture passes. countNonZero takes a single channel
    // only, hence reshape(1).
    EXPECT_FALSE(r.ok() && cv::countNonZero(r.mat.reshape(1)) > 0) << r.reason;
    const zvdec::QtPixels q = zvdec::readQt(at, small);
    EXPECT_TRUE(!q.ok() || q.width == 100) << q.reason;
    // At one byte a pixel the 10000 by 10000 picture would already take about 95 MiB, well above
    // the 48 MiB allowed here.
    EXPECT_LT(zvtest::residentBytes(), resident + (48u << 20));
    EXPECT_TRUE(probe.decodes());
}

TEST(DecodeFaults, EightThreadsLoadAtOnce) {
    zvtest::TempDir dir;
    std::vector<std::string> paths;
    std::vector<cv::Mat> expected;
    // Files and expected pixels are all made before the threads start. The threads only read these
    // vectors, so they need no lock.
    for (int i = 0; i < 8; ++i) {
        paths.push_back(dir.file("t" + std::to_string(i) + (i % 2 ? ".png" : ".jpg")));
        ASSERT_TRUE(zvtest::writePicture(paths.back(), zvtest::drawnPicture(64 + i, 48, 3, i)));
        expected.push_back(zvutil::codecs::imread(paths.back(), cv::IMREAD_UNCHANGED));
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 25; ++k) {
                // Each thread starts at a different file and goes round: thread 3 takes files 3 to
                // 7 for k = 0 to 4, then file 0 at k = 5. Over time every thread asks for both
                // JPEG and PNG files.
                const size_t i = static_cast<size_t>((t + k) % 8);
                const zvdec::MatResult r = zvdec::decodeMat(paths[i], cv::IMREAD_UNCHANGED);
                if (!r.ok() || !zvtest::samePixels(r.mat, expected[i])) ++wrong;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    const size_t workers = zt::workerPids().size();
    EXPECT_GE(workers, 1u);
    // The eight callers share at most four workers, so some of them have to wait for one to become
    // free.
    EXPECT_LE(workers, 4u);
}

TEST(DecodeFaults, ThousandsOfLoadsKeepDescriptorsMemoryAndProcessesSteady) {
    Probe probe;
    const std::string png = probe.path;
    // Warm: the pool, the codecs and the allocator's caches.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(probe.decodes());
    // These baselines come after the warm-up. What the first calls open or allocate once is not a
    // leak.
    const int fds = zvtest::openDescriptors();
    const size_t resident = zvtest::residentBytes();
    const std::vector<pid_t> workers = zt::workerPids();
    const unsigned long spawned = zt::counters().spawned;
    int failures = 0;
    for (int i = 0; i < 5000; ++i) {
        const zvdec::MatResult r = zvdec::decodeMat(png, cv::IMREAD_UNCHANGED);
        // Only the height is checked, 9 for the probe's picture, which keeps the 5000 rounds
        // cheap.
        if (!r.ok() || r.mat.rows != 9) ++failures;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(zvtest::openDescriptors(), fds);
    // 16 MiB over 5000 calls is about 3,355 bytes a call, so a steady leak larger than that fails
    // the test.
    EXPECT_LT(zvtest::residentBytes(), resident + (16u << 20));
    EXPECT_EQ(zt::workerPids(), workers);
    // Together with the unchanged pids this shows that one set of workers served all the calls,
    // with none replaced.
    EXPECT_EQ(zt::counters().spawned, spawned);
    int zombies = 0;
    const std::vector<pid_t> children = zvtest::childrenOf(getpid(), &zombies);
    EXPECT_EQ(zombies, 0);
    // The process has no child besides the pool's workers.
    EXPECT_EQ(children.size(), workers.size());
    zt::stopWorkers();
    EXPECT_TRUE(zvtest::pollUntil([] { return zvtest::childrenOf(getpid()).empty(); }));
    // The counters cover the whole process, so this also includes workers started by tests that
    // ran earlier in it.
    EXPECT_EQ(zt::counters().reaped, zt::counters().spawned);
}

}  // namespace
