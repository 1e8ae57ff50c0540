// Batch jobs: merging pictures into one PDF and turning them in place.
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "Helper/zv_codecs.h"
#include "ZvConvert.h"
#include "browser_fixture.h"
#include "browserjobs.h"
#include "browserwidget.h"
#include "message_log.h"
#include "write_calls.h"

namespace {

// Page count of a PDF file as qpdf reads it; -1 when it is not a valid PDF.
int pdfPages(const QString& path)
{
    QProcess p;
    p.start("qpdf", {"--show-npages", path});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return -1;
    return p.readAllStandardOutput().trimmed().toInt();
}

// Page sizes in points of a PDF file as pdfinfo reads them, in order.
QList<QSize> pdfPageSizes(const QString& path)
{
    QProcess p;
    p.start("pdfinfo", {"-f", "1", "-l", "1000", path});
    QList<QSize> sizes;
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return sizes;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        double w = 0, h = 0;
        int page = 0;
        if (std::sscanf(line.constData(), "Page %d size: %lf x %lf", &page, &w, &h) == 3)
            sizes << QSize(qRound(w), qRound(h));
    }
    return sizes;
}

struct MergeResult {
    QString name;
    QStringList list;
    int failures = 0;
    int failCode = 0;
};

// Runs one merge on this thread, as its QThread would.
MergeResult merge(const QStringList& files, const QString& name, const QStringList& nullList = {})
{
    MergePDFThread job(files, name, nullList, false);
    MergeResult r;
    int over = 0;
    QObject::connect(&job, &MergePDFThread::signalOver, [&](QString n, QStringList l) {
        r.name = n;
        r.list = l;
        ++over;
    });
    QObject::connect(&job, &MergePDFThread::signalMergeFailed, [&](QString, int code) {
        ++r.failures;
        r.failCode = code;
    });
    job.startMerge();
    EXPECT_EQ(over, 1);
    return r;
}

class JobsTest : public BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        g_nMergeIndex = 1;
    }
};

}  // namespace

TEST_F(JobsTest, MergeNamesWithTheSharedCounter)
{
    const QString x = picture("x.jpg");
    const QString y = picture("y.png");
    MergeResult r = merge({x, y}, x);
    EXPECT_EQ(r.name, file("x.pdf"));
    EXPECT_EQ(r.failures, 0);
    EXPECT_EQ(pdfPages(file("x.pdf")), 2);

    r = merge({x, y}, x);
    EXPECT_EQ(r.name, file("x(1).pdf"));
    EXPECT_EQ(pdfPages(file("x(1).pdf")), 2);

    textFile("y.pdf");
    r = merge({y}, y);
    EXPECT_EQ(r.name, file("y(2).pdf"));
    EXPECT_EQ(pdfPages(file("y(2).pdf")), 1);
    EXPECT_EQ(g_nMergeIndex, 3);
}

TEST_F(JobsTest, MergeSkipsTakenNamesAndKeepsCounting)
{
    const QString x = picture("x.tiff", 40, 20, "png");
    textFile("x.pdf");
    textFile("x(1).pdf");
    QString shown;
    EXPECT_EQ(MergePDFThread::outputPath(x, &shown, x), file("x(2).pdf"));
    EXPECT_EQ(shown, file("x(2).pdf"));
    EXPECT_EQ(g_nMergeIndex, 3);
    // Any suffix is replaced as a whole.
    EXPECT_EQ(MergePDFThread::outputPath(file("scan.jpeg")), file("scan.pdf"));
    EXPECT_EQ(MergePDFThread::outputPath(file("noext")), file("noext.pdf"));
}

TEST_F(JobsTest, MergeOfAnEmptyListReportsAtOnce)
{
    const MergeResult r = merge({}, "given", {"left.jpg"});
    EXPECT_EQ(r.name, "given");
    EXPECT_EQ(r.list, QStringList{"left.jpg"});
    EXPECT_EQ(r.failures, 0);
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty());
}

TEST_F(JobsTest, MergeStartsFromAnEmptyList)
{
    const QString stray = picture("stray.png");
    const QString a = picture("a.png");
    // Left over on this thread by an earlier, unfinished job.
    QByteArray s = stray.toUtf8();
    ASSERT_EQ(AddFileToPDFList(s.data()), ERROR_GOOD);
    const MergeResult r = merge({a}, a);
    EXPECT_EQ(r.failures, 0);
    EXPECT_EQ(pdfPages(file("a.pdf")), 1);
}

TEST_F(JobsTest, MergeReportsTheLibrarysFailure)
{
    const QString bad = textFile("bad.jpg", "not a picture at all");
    const MergeResult r = merge({bad}, bad, {"missing.png"});
    EXPECT_EQ(r.failures, 1);
    EXPECT_NE(r.failCode, ERROR_GOOD);
    EXPECT_EQ(r.list, QStringList{"missing.png"});
    EXPECT_FALSE(QFileInfo::exists(file("bad.pdf")));

    // A file that is gone before the merge is left out and named.
    const QString a = picture("a.png");
    const MergeResult r2 = merge({a, file("gone.png")}, a);
    EXPECT_EQ(r2.failures, 0);
    EXPECT_EQ(r2.list, QStringList{file("gone.png")});
    EXPECT_EQ(pdfPages(file("a.pdf")), 1);

    // One bad page among good ones: the failure is reported and no PDF of
    // the good pages alone is written.
    const QString good = picture("good.png");
    const QString garbage = textFile("garbage.png", "not a picture at all");
    const MergeResult r3 = merge({good, garbage}, good);
    EXPECT_EQ(r3.failures, 1);
    EXPECT_EQ(r3.failCode, ERROR_DECODE_FAILED);
    EXPECT_FALSE(QFileInfo::exists(file("good.pdf")));
}

// Every page of a multi-page TIFF becomes a page of the merge, in order:
// a 2-page TIFF and a JPEG give 3 pages, a 10-page TIFF 10.
TEST_F(JobsTest, MergeKeepsEveryPageOfAMultiPagePicture)
{
    const QString two = file("two.tif");
    ASSERT_TRUE(zvutil::codecs::imwrite(two.toStdString(), std::vector<cv::Mat>{
                                                               cv::Mat(20, 40, CV_8UC3, cv::Scalar(0, 0, 255)),
                                                               cv::Mat(30, 30, CV_8UC3, cv::Scalar(255, 0, 0))}));
    const QString jpg = picture("after.jpg", 50, 10);
    MergeResult r = merge({two, jpg}, two);
    EXPECT_EQ(r.failures, 0);
    EXPECT_EQ(r.name, file("two.pdf"));
    EXPECT_EQ(pdfPageSizes(file("two.pdf")), (QList<QSize>{{40, 20}, {30, 30}, {50, 10}}));

    std::vector<cv::Mat> pages;
    QList<QSize> sizes;
    for (int i = 0; i < 10; ++i) {
        pages.emplace_back(10 + i, 20, CV_8UC1, cv::Scalar(20 * i));
        sizes << QSize(20, 10 + i);
    }
    const QString ten = file("ten.tif");
    ASSERT_TRUE(zvutil::codecs::imwrite(ten.toStdString(), pages));
    r = merge({ten}, ten);
    EXPECT_EQ(r.failures, 0);
    EXPECT_EQ(pdfPageSizes(file("ten.pdf")), sizes);
}

TEST_F(JobsTest, RotateFileBothWays)
{
    const struct {
        int rotation;
        bool redOnTop;
    } cases[] = {{0, true}, {1, false}, {-1, false}};
    for (const auto& c : cases) {
        const QString p = picture("turn.png", 40, 20);
        ASSERT_TRUE(CMaskThread::rotateFile(p, c.rotation));
        const QImage img(p);
        ASSERT_EQ(img.size(), QSize(20, 40)) << c.rotation;
        const QColor top = img.pixelColor(10, 5);
        const QColor bottom = img.pixelColor(10, 35);
        EXPECT_EQ(top == QColor(Qt::red), c.redOnTop) << c.rotation;
        EXPECT_EQ(bottom == QColor(Qt::red), !c.redOnTop) << c.rotation;
    }
    // A JPEG keeps its format, its resolution and its file permissions.
    QImage jpg(40, 20, QImage::Format_RGB32);
    jpg.fill(Qt::gray);
    jpg.setDotsPerMeterX(11811); // 300 dpi
    jpg.setDotsPerMeterY(11811);
    const QString j = file("turn.jpg");
    ASSERT_TRUE(jpg.save(j));
    ASSERT_TRUE(QFile::setPermissions(j, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_TRUE(CMaskThread::rotateFile(j, 0));
    QImageReader reader(j);
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), QSize(20, 40));
    const QImage back(j);
    EXPECT_NEAR(back.dotsPerMeterX(), 11811, 40);
    EXPECT_EQ(QFile::permissions(j), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                         | QFileDevice::WriteUser);
}

TEST_F(JobsTest, FailedWriteKeepsTheOldPicture)
{
    // Pictures are read as GIF but cannot be written as GIF.
    const QString gif = picture("a.gif", 40, 20, "png");
    QFile f(gif);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray old = f.readAll();
    f.close();
    EXPECT_FALSE(CMaskThread::rotateFile(gif, 0));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), old);
    f.close();
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{"a.gif"});
    // An unreadable picture is left alone.
    const QString bad = textFile("bad.png", "text");
    EXPECT_FALSE(CMaskThread::rotateFile(bad, 0));
    ASSERT_TRUE(QFile(bad).open(QIODevice::ReadOnly));
}

// Pictures the rotation must not rewrite: a file of several pages (only the
// first would be written back) and one whose header declares more pixels
// than the browser decodes. Each stays byte for byte and is reported.
TEST_F(JobsTest, MultiPageAndOversizedPicturesAreNotTurned)
{
    const QString pages = tiff("pages.tiff", {{30, 20}, {30, 20}, {16, 8}});
    const QString huge = tiff("huge.tiff", {{60000, 60000}}, true);
    const QString big = bigMonoPng("big.png");
    const QString single = tiff("single.tiff", {{30, 20}});
    {
        QImageReader r(pages);
        EXPECT_EQ(r.imageCount(), 3);
        EXPECT_EQ(QImageReader(huge).size(), QSize(60000, 60000));
        EXPECT_EQ(QImageReader(big).size(), QSize(10050, 10000));
    }
    const QStringList refused{pages, huge, big};
    QList<QByteArray> before;
    for (const QString& p : refused)
        before << bytesOf(p);
    for (const QString& p : refused)
        EXPECT_FALSE(CMaskThread::rotateFile(p, 0)) << p.toStdString();

    CMaskThread job({pages, single, huge, big}, 1);
    job.setPauseMicroseconds(1000);
    QStringList missing{"x"}, failed;
    QObject::connect(&job, &CMaskThread::signalOver, [&](QStringList l) { missing = l; });
    QObject::connect(&job, &CMaskThread::signalRotateFailed, [&](QStringList l) { failed = l; });
    job.startMerge();
    EXPECT_TRUE(missing.isEmpty());
    EXPECT_EQ(failed, refused);
    for (int i = 0; i < refused.size(); ++i)
        EXPECT_EQ(bytesOf(refused[i]), before[i]) << refused[i].toStdString();
    EXPECT_EQ(QImageReader(pages).imageCount(), 3);
    // A single page turns as before.
    const QImage turned(single);
    EXPECT_EQ(turned.size(), QSize(20, 30));
    EXPECT_EQ(qGray(turned.pixel(5, 5)), 60);
}

// A rename replaces a file whatever its own mode. A picture whose mode gives
// this user no write permission is not turned, also for the superuser (the
// tests run as root, so the mode is what counts).
// A disk that fails the save part way (a full disk, a failed flush or
// rename), made from here through the file layer's one table, which the
// program and the PDF library write through: a turned picture and a merged
// PDF fail and are reported, the picture stays byte for byte and no PDF or
// other file is left. Once the disk works again both go through.
TEST_F(JobsTest, JobsOnAFailingDiskKeepThePictures)
{
    const QString p = picture("turn.png", 40, 20);
    const QByteArray old = bytesOf(p);
    for (const zvtest::WriteFault f : zvtest::kWriteFaults) {
        SCOPED_TRACE(zvtest::describe(f));
        zvtest::WriteFaultScope fault(f);
        MessageLog log;
        EXPECT_FALSE(CMaskThread::rotateFile(p, 0));
        const MergeResult r = merge({p}, p);
        EXPECT_EQ(r.failures, 1);
        EXPECT_EQ(r.failCode, ERROR_STATE);
        // Each job says why, once.
        const QString why = QString::fromLocal8Bit(std::strerror(zvtest::errorOf(f)));
        const QStringList lines = MessageLog::containing(why);
        ASSERT_EQ(lines.size(), 2) << MessageLog::lines().join("\n").toStdString();
        EXPECT_TRUE(lines[0].startsWith("CMaskThread: cannot replace " + p)) << lines[0].toStdString();
        EXPECT_TRUE(lines[1].startsWith("合并失败 " + file("turn.pdf"))) << lines[1].toStdString();
        EXPECT_EQ(bytesOf(p), old);
        EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"turn.png"});
    }
    EXPECT_TRUE(CMaskThread::rotateFile(p, 0));
    EXPECT_EQ(QImage(p).size(), QSize(20, 40));
    EXPECT_EQ(merge({p}, p).failures, 0);
    EXPECT_EQ(pdfPages(file("turn.pdf")), 1);
}

TEST_F(JobsTest, ReadOnlyPictureIsNotTurned)
{
    const QString p = picture("ro.png", 40, 20);
    const QByteArray native = QFile::encodeName(p);
    const auto mode = [&] {
        struct stat st {};
        EXPECT_EQ(stat(native.constData(), &st), 0);
        return st.st_mode & 07777;
    };
    ASSERT_EQ(chmod(native.constData(), 0444), 0);
    const QByteArray old = bytesOf(p);
    EXPECT_FALSE(CMaskThread::rotateFile(p, 0));
    EXPECT_EQ(bytesOf(p), old);
    EXPECT_EQ(mode(), 0444u);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{"ro.png"});
    ASSERT_EQ(chmod(native.constData(), 0644), 0);
    EXPECT_TRUE(CMaskThread::rotateFile(p, 0));
    EXPECT_EQ(QImage(p).size(), QSize(20, 40));
    EXPECT_EQ(mode(), 0644u);
}

// A turned picture keeps what the old file had: through a link the file it
// names is turned and the link stays; as the superuser, the owner and group
// of another user's picture (writable for others) stay. No file is left
// beside it.
TEST_F(JobsTest, TurnedPictureKeepsLinkOwnerAndGroup)
{
    const QString real = picture("real.png", 40, 20);
    const QString link = file("link.png");
    ASSERT_TRUE(QFile::link(real, link));
    EXPECT_TRUE(CMaskThread::rotateFile(link, 0));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QImage(real).size(), QSize(20, 40));
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{"link.png", "real.png"}));
    if (geteuid() != 0)
        GTEST_SKIP() << "another user's file needs the superuser";
    const QByteArray native = QFile::encodeName(real);
    ASSERT_EQ(chown(native.constData(), 65534, 65534), 0);
    ASSERT_EQ(chmod(native.constData(), 0602), 0);
    EXPECT_TRUE(CMaskThread::rotateFile(real, 0));
    struct stat st {};
    ASSERT_EQ(stat(native.constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0602u);
    EXPECT_EQ(QImage(real).size(), QSize(40, 20));
}

TEST_F(JobsTest, RotationJobReportsMissingAndFailedFiles)
{
    const QString a = picture("a.png", 40, 20);
    const QString c = picture("c.png", 40, 20);
    const QString bad = textFile("bad.png", "text");
    CMaskThread job({a, file("b.png"), c, bad}, 0);
    job.setPauseMicroseconds(1000);
    QStringList refreshed, missing, failed;
    QObject::connect(&job, &CMaskThread::RefreshSigleItem_CMaskThread, [&](QString p) { refreshed << p; });
    QObject::connect(&job, &CMaskThread::signalOver, [&](QStringList l) { missing = l; });
    QObject::connect(&job, &CMaskThread::signalRotateFailed, [&](QStringList l) { failed = l; });
    job.startMerge();
    EXPECT_EQ(refreshed, (QStringList{a, file("b.png"), c, bad}));
    EXPECT_EQ(missing, QStringList{file("b.png")});
    EXPECT_EQ(failed, QStringList{bad});
    EXPECT_EQ(QImage(a).size(), QSize(20, 40));
    EXPECT_EQ(QImage(c).size(), QSize(20, 40));

    CMaskThread empty({}, 0);
    QSignalSpy over(&empty, &CMaskThread::signalOver);
    empty.startMerge();
    ASSERT_EQ(over.count(), 1);
    EXPECT_TRUE(over.first().at(0).toStringList().isEmpty());
}

TEST_F(JobsTest, ClaimsAreAllOrNothing)
{
    ASSERT_TRUE(BatchFileClaims::tryClaim({"/a", "/b"}));
    EXPECT_FALSE(BatchFileClaims::tryClaim({"/c", "/b"}));
    EXPECT_FALSE(BatchFileClaims::isClaimed("/c"));
    BatchFileClaims::release({"/a", "/b"});
    EXPECT_TRUE(BatchFileClaims::tryClaim({"/c", "/b"}));
    BatchFileClaims::release({"/c", "/b"});
}

TEST_F(JobsTest, BrowserRunsOneJobPerFileAtATime)
{
    const QString a = picture("a.png", 40, 20);
    const QString b = picture("b.png", 40, 20);
    GImageWidget w;
    QSignalSpy loaded(&w, &GImageWidget::signalFolderLoaded);
    w.setFilePath(folder());
    ASSERT_TRUE(loaded.wait(30000));
    QSignalSpy rotated(&w, &GImageWidget::signalRotateOver);
    QSignalSpy merged(&w, &GImageWidget::signalMergeOver);
    ASSERT_TRUE(w.rotateFiles({a}, 0));
    EXPECT_TRUE(w.isJobRunning());
    // A second click on the same file starts nothing; another file may go.
    EXPECT_FALSE(w.rotateFiles({a}, 0));
    EXPECT_FALSE(w.mergeFiles({a, b}, a, {}, false));
    ASSERT_TRUE(rotated.wait(10000));
    EXPECT_TRUE(rotated.first().at(0).toStringList().isEmpty());
    EXPECT_FALSE(w.isJobRunning());
    EXPECT_EQ(QImage(a).size(), QSize(20, 40));
    EXPECT_EQ(QImage(b).size(), QSize(40, 20));
    // The refreshed row shows the new size.
    EXPECT_EQ(w.picModel()->item(0, 0)->data(ResolutionRatio).toString(), "20 x 40");

    ASSERT_TRUE(w.mergeFiles({a, b}, a, {}, false));
    ASSERT_TRUE(merged.wait(20000));
    EXPECT_EQ(merged.first().at(0).toString(), file("a.pdf"));
    EXPECT_EQ(pdfPages(file("a.pdf")), 2);
    EXPECT_TRUE(w.rotateFiles({a}, 1));
}
