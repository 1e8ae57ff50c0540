// describeAll: many open files asked of one worker together, each answer
// as describe() gives it, in as few requests as the batches allow.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QImageReader>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DecodeClient.h"
#include "DecodeQt.h"
#include "DecodeTesting.h"
#include "decode_files.h"
#include "temp_dir.h"

namespace {

using zvdec::Status;
namespace zt = zvdec::testing;

// A folder of files of every kind the browser lists: pictures of each
// format, a multi-page TIFF, a GIF of frames, text and an empty file.
struct Mixed {
    // Has to come before its users: the constructor makes each path with dir.file(), and the
    // folder must outlive the open descriptors, which the destructor body closes before the
    // members go.
    zvtest::TempDir dir;
    std::vector<std::string> paths;
    // Runs parallel to paths: fds[i] is the open file of paths[i]. The 4 * copies pictures come
    // first, then pages.tif, frames.gif, text.jpg and empty.png, so Mixed(2) holds 12 files.
    std::vector<int> fds;

    // A constructor cannot use the ASSERT macros, which return from the function, so a file that
    // cannot be written is recorded with ADD_FAILURE and the rest is still built.
    explicit Mixed(int copies) {
        const char* kinds[] = {"grey.png", "colour.jpg", "alpha.tif", "colour.bmp"};
        for (int i = 0; i < copies; ++i) {
            for (int k = 0; k < 4; ++k) {
                const std::string p = dir.file(std::to_string(i) + "-" + kinds[k]);
                // Sizes differ from copy to copy and from kind to kind, so that mixed-up answers
                // show. For i = 1 and k = 2 the file is 1-alpha.tif, 21 wide and 12 high with four
                // channels; the grey PNG gets one channel and the others three.
                if (!zvtest::writePicture(p, zvtest::drawnPicture(20 + i, 10 + k, k == 2 ? 4 : (k == 0 ? 1 : 3), i)))
                    ADD_FAILURE() << p;
                paths.push_back(p);
            }
        }
        const std::string pages = dir.file("pages.tif");
        // Two pages of different sizes, so the count of pages and the size of the first one can
        // both be checked.
        if (!zvtest::writePages(pages, {zvtest::drawnPicture(9, 7, 3, 1), zvtest::drawnPicture(11, 5, 3, 2)}))
            ADD_FAILURE() << pages;
        paths.push_back(pages);
        const std::string gif = dir.file("frames.gif");
        if (!zvtest::writeFile(gif, zvtest::gifOfFrames(4))) ADD_FAILURE() << gif;
        paths.push_back(gif);
        const std::string text = dir.file("text.jpg");
        // The name says JPEG and the content does not, so an answer that trusted the extension
        // would differ from one that read the file.
        if (!zvtest::writeFile(text, "not a picture")) ADD_FAILURE() << text;
        paths.push_back(text);
        const std::string empty = dir.file("empty.png");
        if (!zvtest::writeFile(empty, "")) ADD_FAILURE() << empty;
        paths.push_back(empty);
        // A failed open stores -1 and keeps its place, so the indices of fds and paths stay in
        // step.
        for (const std::string& p : paths) fds.push_back(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
    }
    ~Mixed() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
};

// Compares the fields of two answers for the same file. The reason text is left out, so a batch
// may word a failure differently from a single request.
void expectSame(const zvdec::Info& got, const zvdec::Info& one, const std::string& what) {
    EXPECT_EQ(got.status, one.status) << what;
    EXPECT_EQ(got.width, one.width) << what;
    EXPECT_EQ(got.height, one.height) << what;
    EXPECT_EQ(got.format, one.format) << what;
    EXPECT_EQ(got.imageFormat, one.imageFormat) << what;
    EXPECT_EQ(got.imageCount, one.imageCount) << what;
    EXPECT_EQ(got.cvPageCount, one.cvPageCount) << what;
    EXPECT_EQ(got.pngAnimation, one.pngAnimation) << what;
}

TEST(DecodeMany, EachAnswerIsDescribesInOneRequestABatch) {
    Mixed m(40);  // 164 files: three batches
    ASSERT_EQ(m.fds.size(), 164u);
    for (bool countPages : {false, true}) {
        const unsigned long before = zt::counters().requests;
        const std::vector<zvdec::Info> all = zvdec::describeAll(m.fds, countPages);
        // Taken before the loop below, whose single describe() calls add requests of their own.
        const unsigned long requests = zt::counters().requests - before;
        ASSERT_EQ(all.size(), m.fds.size());
        // The division rounds up, because a last batch that is only partly filled still costs one
        // request.
        EXPECT_EQ(requests, (m.fds.size() + zvdec::kDescribeBatch - 1) / zvdec::kDescribeBatch) << countPages;
        for (size_t i = 0; i < m.fds.size(); ++i)
            expectSame(all[i], zvdec::describe(m.fds[i], countPages), m.paths[i] + (countPages ? " pages" : ""));
    }
    // And as Qt's reader in this process says.
    const std::vector<zvdec::Info> all = zvdec::describeAll(m.fds);
    // The first four files are copy 0 of each kind, so every picture format is compared once with
    // Qt's own reader.
    for (size_t i = 0; i < 4; ++i) {
        QImageReader reader(QString::fromStdString(m.paths[i]));
        EXPECT_EQ(all[i].width, reader.size().width()) << m.paths[i];
        EXPECT_EQ(all[i].format, reader.format().toStdString()) << m.paths[i];
    }
    // An empty list is a valid question with an empty answer.
    EXPECT_TRUE(zvdec::describeAll({}).empty());
}

// The read calls the pool's workers have made (syscr of /proc/<pid>/io),
// summed.
unsigned long long workerReadCalls() {
    // A difference between two of these sums means something only while the same workers live. If
    // one were replaced in between, its count would drop out and the unsigned subtraction could
    // wrap.
    unsigned long long sum = 0;
    for (pid_t p : zt::workerPids()) {
        const std::string path = "/proc/" + std::to_string(p) + "/io";
        // The e in the mode opens the file close-on-exec, so a worker started meanwhile does not
        // inherit it.
        FILE* f = std::fopen(path.c_str(), "re");
        if (!f) {
            ADD_FAILURE() << path;
            continue;
        }
        char line[128];
        // The label syscr: is six characters long, and strtoull skips the space after it, so a
        // line "syscr: 42" adds 42.
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "syscr:", 6) == 0) sum += std::strtoull(line + 6, nullptr, 10);
        std::fclose(f);
    }
    return sum;
}

TEST(DecodeMany, EachFilesStartIsReadOnceThoughEveryReaderTriesIt) {
    // Pictures larger than the device's first read: the readers that try
    // each format read the file's start again and again; the worker reads
    // it from the file once.
    zvtest::TempDir dir;
    std::vector<std::string> paths;
    std::vector<int> fds;
    for (int i = 0; i < 24; ++i) {
        const std::string p = dir.file(std::to_string(i) + ".bmp");
        ASSERT_TRUE(zvtest::writePicture(p, zvtest::drawnPicture(160, 120, 3, i))) << p;  // 57 KiB
        paths.push_back(p);
        fds.push_back(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_GE(fds.back(), 0);
    }
    // Leaves no worker from earlier tests, so that the describe() below starts the only one whose
    // reads are counted.
    zt::stopWorkers();
    (void)zvdec::describe(fds[0]);  // one worker, started and idle
    const unsigned long long before = workerReadCalls();
    const std::vector<zvdec::Info> all = zvdec::describeAll(fds);
    // Computed before the checks, because the describe() calls in the loop make the worker read
    // the files again.
    const unsigned long long reads = workerReadCalls() - before;
    ASSERT_EQ(all.size(), fds.size());
    for (size_t i = 0; i < fds.size(); ++i) {
        EXPECT_EQ(all[i].status, Status::Ok) << paths[i];
        EXPECT_EQ(all[i].width, 160) << paths[i];
        EXPECT_EQ(all[i].height, 120) << paths[i];
        EXPECT_EQ(all[i].format, "bmp") << paths[i];
        expectSame(all[i], zvdec::describe(fds[i]), paths[i]);
    }
    // At most one read call for each file, 24 for the whole batch. A reader that went back to the
    // file for its start would push the count above this.
    EXPECT_LE(reads, fds.size());
    for (int fd : fds) ::close(fd);
}

TEST(DecodeMany, DescriptorsAndOffsetsStayTheCallersAndNoneIsLeftOpen) {
    Mixed m(3);
    // Gives the files the offsets 0, 1, 2, 0, 1 and so on. A descriptor passed to another process
    // shares its offset with the sender, so a plain read or seek in the worker would move the
    // caller's position. Seeking past the end is allowed, so the empty file works too.
    for (size_t i = 0; i < m.fds.size(); ++i) ASSERT_EQ(lseek(m.fds[i], static_cast<off_t>(i % 3), SEEK_SET), off_t(i % 3));
    (void)zvdec::describeAll(m.fds);  // the pool started
    // Counted after the first call, since the pool's own descriptors stay open between calls.
    const int open = zvtest::openDescriptors();
    // Odd rounds count the pages as well, so both ways of asking are covered.
    for (int round = 0; round < 20; ++round) (void)zvdec::describeAll(m.fds, round % 2 == 1);
    EXPECT_EQ(zvtest::openDescriptors(), open);
    // Seeking by 0 from the current position reports the offset without moving it; fds[5], for
    // example, must still stand at 2.
    for (size_t i = 0; i < m.fds.size(); ++i) EXPECT_EQ(lseek(m.fds[i], 0, SEEK_CUR), off_t(i % 3)) << m.paths[i];
}

TEST(DecodeMany, FilesThatAreNoRegularFilesFailAloneAndTheRestGoTogether) {
    Mixed m(5);
    std::vector<int> fds = m.fds;
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int folder = ::open(m.dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(devNull, 0);
    ASSERT_GE(folder, 0);
    // Put in the middle of the list, not only at its end: everything from m.fds[2] on moves up by
    // one place, and the answers have to follow.
    fds.insert(fds.begin() + 2, devNull);
    fds.push_back(folder);
    // Not a descriptor at all. It must fail like the device and the folder, without spoiling the
    // batch.
    fds.push_back(-1);
    const unsigned long before = zt::counters().requests;
    const std::vector<zvdec::Info> all = zvdec::describeAll(fds);
    // The three bad entries are not sent one by one: the 24 files of Mixed(5) share a single
    // request.
    EXPECT_EQ(zt::counters().requests - before, 1u);
    ASSERT_EQ(all.size(), fds.size());
    EXPECT_EQ(all[2].status, Status::CannotOpen);
    EXPECT_EQ(all[all.size() - 2].status, Status::CannotOpen);
    EXPECT_EQ(all.back().status, Status::CannotOpen);
    EXPECT_TRUE(all[0].ok()) << all[0].reason;
    // m.fds[2] sits at index 3 of the longer list, behind the device that was inserted.
    EXPECT_EQ(all[3].width, zvdec::describe(m.fds[2]).width);
    ::close(devNull);
    ::close(folder);
}

TEST(DecodeMany, WithoutAWorkerEachIsUnavailableAndQtsSideAnswersHere) {
    Mixed m(2);
    // This file is never created, so no worker can be started from it.
    zt::setWorkerPath(m.dir.file("no-such-worker"));
    // A worker already running would still answer, so the pool is emptied before the calls below.
    zt::stopWorkers();
    testing::internal::CaptureStdout();
    const std::vector<zvdec::Info> raw = zvdec::describeAll(m.fds);
    // The same descriptors asked through Qt's side, which falls back to reading them in this
    // process where the plain client reports Unavailable.
    const std::vector<zvdec::Info> here = zvdec::qt::describeAll(m.fds);
    (void)testing::internal::GetCapturedStdout();
    zt::setWorkerPath("");
    ASSERT_EQ(raw.size(), m.fds.size());
    ASSERT_EQ(here.size(), m.fds.size());
    for (size_t i = 0; i < m.fds.size(); ++i) {
        EXPECT_EQ(raw[i].status, Status::Unavailable) << m.paths[i];
        QImageReader reader(QString::fromStdString(m.paths[i]));
        EXPECT_EQ(here[i].format, reader.format().toStdString()) << m.paths[i];
        // text.jpg and empty.png have no valid size, and for them a width of -1 is expected.
        EXPECT_EQ(here[i].width, reader.size().isValid() ? reader.size().width() : -1) << m.paths[i];
    }
    EXPECT_TRUE(zt::workerPids().empty());
}

TEST(DecodeMany, ABatchPastItsBoundIsKilledAndEachFileIsAskedOnItsOwn) {
    // A worker stopped from outside answers nothing: the batch meets its
    // wall bound, and each file is then asked on its own of a new worker.
    Mixed m(2);
    zt::stopWorkers();
    (void)zvdec::describeAll(m.fds);  // one worker, idle now
    // Set only after the pool is running, so that starting the worker does not count against the
    // 300 ms.
    zt::setWallBoundMs(300);
    std::vector<pid_t> stopped;
    for (pid_t p : zt::workerPids()) {
        ::kill(p, SIGSTOP);
        // Remembered for the end of the test, where those the batch did not use have to be
        // resumed.
        stopped.push_back(p);
    }
    // A copy of all the counters, so that killed and requests are compared from the same moment.
    const zt::Counters before = zt::counters();
    const std::vector<zvdec::Info> all = zvdec::describeAll(m.fds);
    zt::setWallBoundMs(0);
    const zt::Counters after = zt::counters();
    ASSERT_EQ(all.size(), m.fds.size());
    EXPECT_GE(after.killed, before.killed + 1);
    // One batch, then one request for each file.
    EXPECT_EQ(after.requests - before.requests, 1 + m.fds.size());
    // The files asked again one by one must give the same answers as a plain describe(), so the
    // killed batch leaves no trace in the result.
    for (size_t i = 0; i < m.fds.size(); ++i) expectSame(all[i], zvdec::describe(m.fds[i]), m.paths[i]);
    // A stopped worker still in the pool would hang the next request that gets it. Only pids that
    // are both in the pool and on the list are resumed.
    for (pid_t p : zt::workerPids())
        for (pid_t s : stopped)
            if (p == s) ::kill(p, SIGCONT);  // not one the batch took
}

}  // namespace
