// The decode client answers as the plain calls do on the same file:
// cv::imread / cv::imreadmulti / cv::imcount and QImageReader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "DecodeClient.h"
#include "DecodeQt.h"
#include "DecodeTesting.h"
#include "Helper/zv_codecs.h"
#include "decode_files.h"
#include "temp_dir.h"

namespace {

using zvdec::Status;

// Checks the decode client by asking it and a plain in-process decoder about the same file and
// comparing pixels, sizes, formats and page counts. The pictures are written into a temporary
// folder of each test, so the plain call gives the expected answer and few values are fixed by
// hand. Further tests watch how an answer travels, through the client's counter of pictures sent
// in the socket and the peak memory of its worker processes. Those workers and counters outlast a
// single read, so such tests stop the workers first or take the difference of two counter
// readings.
struct Picture {
    const char* name;
    int channels;
};

// Each format the suite writes, with the layouts its encoder keeps.
const Picture kPictures[] = {{"grey.png", 1}, {"colour.png", 3}, {"alpha.png", 4}, {"colour.jpg", 3},
                             {"grey.jpg", 1}, {"colour.tif", 3}, {"alpha.tif", 4}, {"colour.bmp", 3}};
// The flags change the layout of the answer: unchanged keeps an alpha channel, colour gives three
// channels, and the last two give one.
const int kFlags[] = {cv::IMREAD_UNCHANGED, cv::IMREAD_COLOR, cv::IMREAD_GRAYSCALE, cv::IMREAD_ANYDEPTH};

TEST(DecodeAnswers, OpenCvDecodesEqualThePlainCall) {
    zvtest::TempDir dir;
    for (const Picture& p : kPictures) {
        const std::string path = dir.file(p.name);
        // An odd width makes rows of 41 or 123 bytes, which are no multiple of 4, so a mistake
        // about row length shows up in the pixels.
        ASSERT_TRUE(zvtest::writePicture(path, zvtest::drawnPicture(41, 23, p.channels))) << p.name;
        for (int flags : kFlags) {
            const cv::Mat plain = zvutil::codecs::imread(path, flags);
            // Checked first because samePixels takes two empty pictures of the same type as equal,
            // which would let a failed decode on both sides pass.
            ASSERT_FALSE(plain.empty()) << p.name;
            const zvdec::MatResult r = zvdec::decodeMat(path, flags);
            ASSERT_TRUE(r.ok()) << p.name << " " << flags << ": " << r.reason;
            EXPECT_TRUE(zvtest::samePixels(r.mat, plain)) << p.name << " flags " << flags;
        }
    }
}

TEST(DecodeAnswers, ALargerPictureComesInItsOwnMappingAndOutlivesTheResult) {
    zvtest::TempDir dir;
    const std::string path = dir.file("large.png");
    ASSERT_TRUE(zvtest::writePicture(path, zvtest::drawnPicture(700, 500, 3)));
    // Declared outside the block so that it is still there when the result is destroyed. The
    // comparison after the block then reads memory that only this Mat keeps alive.
    cv::Mat kept;
    {
        zvdec::MatResult r = zvdec::decodeMat(path, cv::IMREAD_UNCHANGED);
        ASSERT_TRUE(r.ok()) << r.reason;
        kept = r.mat;  // shares the mapping
    }
    EXPECT_TRUE(zvtest::samePixels(kept, zvutil::codecs::imread(path, cv::IMREAD_UNCHANGED)));
    // Writable, and only in this process's view.
    kept.at<cv::Vec3b>(0, 0) = cv::Vec3b(1, 2, 3);
    EXPECT_EQ(kept.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
    // Decodes the file once more after the write above: the changed pixel must not turn up in a
    // later answer.
    const zvdec::MatResult again = zvdec::decodeMat(path, cv::IMREAD_UNCHANGED);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(zvtest::samePixels(again.mat, zvutil::codecs::imread(path, cv::IMREAD_UNCHANGED)));
}

TEST(DecodeAnswers, TheCallersDescriptorAndOffsetAreLeftAlone) {
    zvtest::TempDir dir;
    const std::string path = dir.file("p.png");
    ASSERT_TRUE(zvtest::writePicture(path, zvtest::drawnPicture(30, 20, 3)));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // An offset of 7 shows both kinds of disturbance: a rewind would leave 0, reading through the
    // descriptor would leave a later position.
    ASSERT_EQ(lseek(fd, 7, SEEK_SET), 7);
    EXPECT_TRUE(zvdec::decodeMat(fd, cv::IMREAD_COLOR).ok());
    EXPECT_TRUE(zvdec::readQt(fd).ok());
    EXPECT_TRUE(zvdec::describe(fd, true).ok());
    // Also proves that the descriptor is still open, since lseek on a closed one gives -1.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 7);
    ::close(fd);
}

// The expected answer for a Qt read: the same frame and scaling asked of a QImageReader in this
// process. A file that does not open or decode gives a null image, so callers check for that
// before they compare pixels.
QImage plainQt(const std::string& path, const zvdec::QtRequest& q) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return QImage();
    QImageReader reader(&file);
    // Where the reader cannot jump, reading q.frame times leaves it at the wanted frame: for frame
    // 2, frames 0 and 1 are read and dropped. The scaled size is set only afterwards, so it does
    // not touch the skipped frames.
    if (q.frame > 0 && !reader.jumpToImage(q.frame))  // a GIF: the frames before are read
        for (int i = 0; i < q.frame; ++i) reader.read();
    if (q.scaledWidth > 0) reader.setScaledSize(QSize(q.scaledWidth, q.scaledHeight));
    return reader.read();
}

TEST(DecodeAnswers, QtReadsEqualThePlainReaderWholeAndScaled) {
    zvtest::TempDir dir;
    // Three requests: the whole picture, one made smaller, and one stretched from 41 to 80 in
    // width while its height shrinks from 23 to 7. The last shows that the proportions are not
    // corrected on the way.
    zvdec::QtRequest whole, scaled, wide;
    scaled.scaledWidth = 13;
    scaled.scaledHeight = 9;
    wide.scaledWidth = 80;
    wide.scaledHeight = 7;
    for (const Picture& p : kPictures) {
        const std::string path = dir.file(p.name);
        ASSERT_TRUE(zvtest::writePicture(path, zvtest::drawnPicture(41, 23, p.channels, 2)));
        for (const zvdec::QtRequest& q : {whole, scaled, wide}) {
            const QImage plain = plainQt(path, q);
            ASSERT_FALSE(plain.isNull()) << p.name;
            // Starts as a failure, so that Ok can only come from the call.
            Status status = Status::DecodeFailed;
            std::string reason;
            const QImage got = zvdec::qt::read(QString::fromStdString(path), q, &status, &reason);
            ASSERT_EQ(status, Status::Ok) << p.name << ": " << reason;
            EXPECT_TRUE(zvtest::sameImage(got, plain)) << p.name << " at " << q.scaledWidth;
            // The resolution is compared on its own because sameImage looks at size, format,
            // colour table and pixels only.
            EXPECT_EQ(got.dotsPerMeterX(), plain.dotsPerMeterX()) << p.name;
        }
    }
}

// The peak resident memory of process pid (VmHWM), in bytes; reset to
// what it holds now by resetPeak.
unsigned long long peakOf(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    // The line reads like "VmHWM:  5120 kB": behind the 6 characters of the label the first word
    // is the number, here 5120 x 1024 = 5242880 bytes. No such line, or no such process, gives 0.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toULongLong() * 1024;
    return 0;
}
// Writing 5 to clear_refs makes the kernel set the peak back to the present resident size. False
// means it could not be done, and the test that needs it is skipped.
bool resetPeak(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

TEST(DecodeAnswers, AWholeQtReadIsDecodedIntoTheMemoryFileOfItsAnswer) {
    // The worker holds the picture once: its reader decodes into the
    // memory file that comes back, not into an image copied into one.
    // Each in a new worker, whose allocator has kept no memory of a
    // picture read before.
    zvtest::TempDir dir;
    const int w = 2000, h = 1500;
    // Comes to 12,000,000 bytes, the measure for both limits at the end of the loop.
    const unsigned long long picture = 4ull * w * h;  // 32 bits a pixel in Qt's image
    for (const char* name : {"big.png", "big.jpg", "big.tif"}) {
        const std::string path = dir.file(name);
        const std::string small = dir.file(std::string("small-") + name);
        ASSERT_TRUE(zvtest::writePicture(path, zvtest::drawnPicture(w, h, 3, 5))) << name;
        ASSERT_TRUE(zvtest::writePicture(small, zvtest::drawnPicture(8, 6, 3, 5))) << name;
        // The order matters: stop the old workers, read a small picture of the same format, and
        // only then take the baseline. Otherwise loading the reader's code would count as memory
        // held for the large picture.
        zvdec::testing::stopWorkers();
        ASSERT_TRUE(zvdec::readQt(small).ok()) << name;  // a worker started, its reader loaded
        const std::vector<pid_t> workers = zvdec::testing::workerPids();
        ASSERT_FALSE(workers.empty());
        std::vector<unsigned long long> before;
        // Which worker will serve the next read is not known here, so a baseline is taken for
        // every one listed.
        for (pid_t p : workers) {
            if (!resetPeak(p)) GTEST_SKIP() << "no peak to reset here";
            before.push_back(peakOf(p));
        }
        const QImage got = zvdec::qt::read(QString::fromStdString(path));
        unsigned long long rise = 0;
        for (size_t i = 0; i < workers.size(); ++i) {
            const unsigned long long now = peakOf(workers[i]);
            // Keeps the largest rise among the workers. The numbers are unsigned, so a peak below
            // its baseline must count as 0 and not wrap to a huge value.
            rise = std::max(rise, now > before[i] ? now - before[i] : 0);
        }
        EXPECT_TRUE(zvtest::sameImage(got, plainQt(path, zvdec::QtRequest()))) << name;
        // The two limits are 6,000,000 and 18,000,000 bytes. One copy of the picture lies between
        // them; two copies, 24,000,000, would break the upper one. Without the lower one, a read
        // served by a process not measured here would pass unnoticed.
        EXPECT_GE(rise, picture / 2) << name;  // this is the worker that read it
        EXPECT_LT(rise, picture + picture / 2) << name << ": the worker held " << rise << " bytes";
    }
}

TEST(DecodeAnswers, ALargePictureComesWholeFromAFileOfAnySize) {
    // A picture from a file of a few kilobytes is made in its answer's
    // memory file; one from a file of megabytes in memory of the worker's
    // own, which goes into the memory file as it is sent. Both give every
    // byte, in pictures whose size is no multiple of the pages they lie in.
    zvtest::TempDir dir;
    // Noise hardly compresses and a flat picture does so very well, so two pictures of equal size
    // give files on both sides of the 2 MiB mark. Each has 1201 x 901 x 3 = 3,246,303 bytes of
    // pixels, which is 792 pages of 4096 bytes and 2271 bytes more.
    cv::Mat noise(901, 1201, CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::Mat flat(901, 1201, CV_8UC3, cv::Scalar(40, 90, 200));
    // The rectangle breaks up the single colour; without it, rows sent to the wrong place would
    // look the same.
    flat(cv::Rect(100, 200, 300, 50)).setTo(cv::Scalar(250, 10, 0));
    const struct {
        const char* name;
        const cv::Mat& picture;
        bool largeFile;  // at least 2 MiB
    } cases[] = {{"flat.png", flat, false}, {"noise.png", noise, true}, {"flat.tif", flat, false},
                 {"noise.tif", noise, true}, {"noise.bmp", noise, true}, {"flat.jpg", flat, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(zvtest::writePicture(path, c.picture));
        QFile file(QString::fromStdString(path));
        // Guards the table above: if an encoder came to write a file on the other side of
        // 2,097,152 bytes, the case would no longer test the path it is listed for.
        ASSERT_EQ(file.size() >= (2 << 20), c.largeFile) << file.size() << " bytes";
        for (int flags : {cv::IMREAD_UNCHANGED, cv::IMREAD_GRAYSCALE}) {
            // Read before the decode and compared after it: the count must stand still, since
            // these pixels may not come through the socket. Even the grey picture has 1,082,101
            // bytes.
            const unsigned long inSocket = zvdec::testing::counters().inlinePixels;
            const zvdec::MatResult r = zvdec::decodeMat(path, flags);
            ASSERT_TRUE(r.ok()) << r.reason;
            EXPECT_TRUE(zvtest::samePixels(r.mat, zvutil::codecs::imread(path, flags))) << flags;
            // 1201 x 901 grey is above the socket's share too
            EXPECT_EQ(zvdec::testing::counters().inlinePixels, inSocket) << flags;
        }
        const QImage got = zvdec::qt::read(QString::fromStdString(path));
        EXPECT_TRUE(zvtest::sameImage(got, plainQt(path, zvdec::QtRequest())));
    }
}

TEST(DecodeAnswers, SmallCopiedAnswersComeInTheSocketAndLargeOnesInAMemoryFile) {
    // A scaled read is copied out of its reader's own image: a thumbnail's
    // few pixels come through the socket; a picture above the socket's
    // share comes in a memory file, as a whole read always does.
    zvtest::TempDir dir;
    for (const char* name : {"big.png", "big.jpg", "big.tif"}) {
        const std::string path = dir.file(name);
        ASSERT_TRUE(zvtest::writePicture(path, zvtest::drawnPicture(1600, 1200, 3, 7))) << name;
        struct Case {
            int width, height;  // 0: the whole picture
            bool inSocket;
        };
        // At 32 bits a pixel these are 120,000, 1,920,000 and 7,680,000 bytes. Only the first is
        // expected in the socket, so a change of the socket's limit that passes one of these sizes
        // must change this table too.
        const Case cases[] = {{200, 150, true}, {800, 600, false}, {0, 0, false}};
        for (const Case& c : cases) {
            zvdec::QtRequest q;
            q.scaledWidth = c.width;
            q.scaledHeight = c.height;
            // The counter runs on over all reads, so only the difference belongs to this one. The
            // plain read further down does not use the client and cannot disturb it.
            const unsigned long before = zvdec::testing::counters().inlinePixels;
            const QImage got = zvdec::qt::read(QString::fromStdString(path), q);
            const unsigned long inSocket = zvdec::testing::counters().inlinePixels - before;
            ASSERT_FALSE(got.isNull()) << name << " " << c.width;
            EXPECT_TRUE(zvtest::sameImage(got, plainQt(path, q))) << name << " " << c.width;
            EXPECT_EQ(inSocket, c.inSocket ? 1u : 0u) << name << " " << c.width;
        }
    }
}

TEST(DecodeAnswers, SizeAndFormatAreTheReadersOwn) {
    zvtest::TempDir dir;
    for (const Picture& p : kPictures) {
        const std::string path = dir.file(p.name);
        ASSERT_TRUE(zvtest::writePicture(path, zvtest::drawnPicture(33, 17, p.channels)));
        // The reader is asked for its properties without decoding a picture, which is what
        // describe has to match, down to Qt's own number for the image format.
        QImageReader reader(QString::fromStdString(path));
        const zvdec::Info info = zvdec::describe(path);
        ASSERT_TRUE(info.ok()) << p.name << ": " << info.reason;
        EXPECT_EQ(info.width, reader.size().width()) << p.name;
        EXPECT_EQ(info.height, reader.size().height()) << p.name;
        EXPECT_EQ(info.format, reader.format().toStdString()) << p.name;
        EXPECT_EQ(info.imageFormat, static_cast<int>(reader.imageFormat())) << p.name;
    }
}

TEST(DecodeAnswers, AHeaderThatDoesNotReadGivesNoImageFormat) {
    // Qt's JPEG reader gives, for a header it cannot read, an image format
    // it never set: whatever its memory held. The service gives none.
    zvtest::TempDir dir;
    const std::string whole = dir.file("whole.jpg");
    ASSERT_TRUE(zvtest::writePicture(whole, zvtest::drawnPicture(33, 17, 3)));
    const std::string bytes = zvtest::readFile(whole);
    // Three beginnings of one valid file, all too short to hold its size; the assertion in the
    // loop makes sure that Qt finds none either.
    for (size_t cut : {size_t(4), size_t(20), size_t(100)}) {
        const std::string path = dir.file("cut" + std::to_string(cut) + ".jpg");
        ASSERT_TRUE(zvtest::writeFile(path, bytes.substr(0, cut)));
        ASSERT_FALSE(QImageReader(QString::fromStdString(path)).size().isValid()) << cut;
        const zvdec::Info one = zvdec::describe(path);
        // Qt's invalid size has a width of -1, and the client passes that on. The format is
        // checked against a fixed value, as the plain reader's answer is of no use here.
        EXPECT_EQ(one.width, -1) << cut;
        EXPECT_EQ(one.imageFormat, static_cast<int>(QImage::Format_Invalid)) << cut;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // The same descriptor stands twice in one batch, so both answers must come back and
        // neither may carry a format left over from the other.
        const std::vector<zvdec::Info> many = zvdec::describeAll({fd, fd});
        ::close(fd);
        ASSERT_EQ(many.size(), 2u);
        for (const zvdec::Info& i : many) EXPECT_EQ(i.imageFormat, static_cast<int>(QImage::Format_Invalid)) << cut;
    }
}

TEST(DecodeAnswers, PagesOfATiffAndFramesOfAGif) {
    zvtest::TempDir dir;
    const std::string tiff = dir.file("pages.tif");
    std::vector<cv::Mat> pages;
    // The pages measure 20 x 12, 25 x 13 and 30 x 14, so a wrong page already fails on its size.
    for (int i = 0; i < 3; ++i) pages.push_back(zvtest::drawnPicture(20 + i * 5, 12 + i, 3, i));
    ASSERT_TRUE(zvtest::writePages(tiff, pages));
    const std::string gif = dir.file("frames.gif");
    ASSERT_TRUE(zvtest::writeFile(gif, zvtest::gifOfFrames(3)));

    const zvdec::Info t = zvdec::describe(tiff, true);
    ASSERT_TRUE(t.ok()) << t.reason;
    EXPECT_EQ(t.imageCount, 3);
    // Compared with the plain count and with 3 as well, so that the two sides cannot agree on a
    // wrong number.
    EXPECT_EQ(t.cvPageCount, static_cast<int>(zvutil::codecs::imcount(tiff)));
    EXPECT_EQ(t.cvPageCount, 3);
    EXPECT_EQ(t.pageCount(), 3);
    const zvdec::Info g = zvdec::describe(gif, true);
    ASSERT_TRUE(g.ok()) << g.reason;
    EXPECT_EQ(g.format, "gif");
    EXPECT_EQ(g.imageCount, QImageReader(QString::fromStdString(gif)).imageCount());
    EXPECT_EQ(g.imageCount, 3);
    // The GIF's frames are counted by Qt's reader alone; -1 stands for no count from OpenCV.
    EXPECT_EQ(g.cvPageCount, -1);
    // Without countPages nothing is counted.
    EXPECT_EQ(zvdec::describe(tiff).imageCount, 0);

    for (int page = 0; page < 3; ++page) {
        const zvdec::MatResult r = zvdec::decodeMat(tiff, cv::IMREAD_UNCHANGED, page);
        ASSERT_TRUE(r.ok()) << page << ": " << r.reason;
        EXPECT_TRUE(zvtest::samePixels(r.mat, zvutil::codecs::imreadPage(tiff, page, cv::IMREAD_UNCHANGED))) << page;
        // TIFF keeps the pixels exactly, so the page must also equal what was drawn. This catches
        // a mistake that the client and the plain call share.
        EXPECT_TRUE(zvtest::samePixels(r.mat, pages[static_cast<size_t>(page)])) << page;
        for (const std::string& file : {tiff, gif}) {
            zvdec::QtRequest q;
            q.frame = page;
            Status status;
            const QImage got = zvdec::qt::read(QString::fromStdString(file), q, &status);
            ASSERT_EQ(status, Status::Ok) << file << " " << page;
            EXPECT_TRUE(zvtest::sameImage(got, plainQt(file, q))) << file << " " << page;
        }
    }
    // Pages count from 0, so 3 is the first one past the end.
    EXPECT_EQ(zvdec::decodeMat(tiff, cv::IMREAD_UNCHANGED, 3).status, Status::DecodeFailed);
    zvdec::QtRequest past;
    past.frame = 5;
    // Past the last frame: as the reader answers.
    for (const std::string& file : {tiff, gif})
        EXPECT_EQ(zvdec::readQt(file, past).ok(), !plainQt(file, past).isNull()) << file;
}

TEST(DecodeAnswers, FilesThatAreNoPicturesFail) {
    zvtest::TempDir dir;
    const std::string text = dir.file("text.png");
    ASSERT_TRUE(zvtest::writeFile(text, "not a picture at all"));
    const std::string empty = dir.file("empty.jpg");
    ASSERT_TRUE(zvtest::writeFile(empty, ""));
    // Both files open well and fail only in the decoder, so the status has to be DecodeFailed. The
    // empty one covers a length of 0.
    for (const std::string& p : {text, empty}) {
        EXPECT_EQ(zvdec::decodeMat(p, cv::IMREAD_COLOR).status, Status::DecodeFailed) << p;
        EXPECT_EQ(zvdec::readQt(p).status, Status::DecodeFailed) << p;
        EXPECT_FALSE(zvdec::describe(p).ok()) << p;
    }
    // Not regular files, or nothing at all.
    for (const std::string& p : {dir.path(), dir.file("missing.png"), std::string("/dev/null")}) {
        // A folder, a missing name and a device are turned down before any decoding, and the
        // status must tell this apart from a bad picture.
        EXPECT_EQ(zvdec::decodeMat(p, cv::IMREAD_COLOR).status, Status::CannotOpen) << p;
        EXPECT_EQ(zvdec::readQt(p).status, Status::CannotOpen) << p;
        EXPECT_EQ(zvdec::describe(p).status, Status::CannotOpen) << p;
    }
    // The forms that take a descriptor must answer in the same way: -1 is no descriptor at all,
    // and 9999 is a number the test expects not to be open.
    EXPECT_EQ(zvdec::decodeMat(-1, cv::IMREAD_COLOR).status, Status::CannotOpen);
    EXPECT_EQ(zvdec::decodeMat(9999, cv::IMREAD_COLOR).status, Status::CannotOpen);
}

}  // namespace
