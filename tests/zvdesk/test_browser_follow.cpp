// Rows that follow their files: another file renamed over a listed name, a
// rewrite in place that keeps the length and the modification time, files
// written in pieces (their thumbnails once closed, or once left alone while
// still open), thumbnails of another state of their file, many files at
// once, a file renamed away and back, thumbnails only for the rows in view
// and for the rows every change of view brings into view, and the folder
// replaced, removed and made again.
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <thread>

#include "browser_fixture.h"
#include "browserwatcher.h"
#include "browserwidget.h"
#include "decode_count.h"
#include "poll_until.h"
#include "view_rows.h"
#include "wait_until.h"
#include "watch_clock.h"

namespace {

using viewrows::atViewRow;
using viewrows::inView;
using viewrows::inViewWithoutThumbnail;
using viewrows::perLine;
using viewrows::view;

// A w x h picture of one colour, encoded.
QByteArray solid(const QColor& colour, int w, int h, const char* format = "png")
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&buffer, format));
    return bytes;
}

bool writeAll(int fd, const char* data, qint64 n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, size_t(n));
        if (w <= 0)
            return false;
        data += w;
        n -= w;
    }
    return true;
}

struct stat statOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// rename(2): the target replaced, as mv does.
bool renameOver(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool later(const timespec& a, const timespec& b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

class Follow : public BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        clock = std::make_unique<ManualWatchClock>();
    }
    void TearDown() override
    {
        clock.reset();
        BrowserTest::TearDown();
    }

    // Shows a browser on dir and waits until it is listed and every row in
    // view has its thumbnail (all of them, unless more rows than the view
    // shows); decodes counts the thumbnails it makes.
    void load(GImageWidget& w, const QString& dir, bool allInView = true, QSize size = QSize(900, 700))
    {
        w.resize(size);
        w.show();
        QSignalSpy loaded(&w, &GImageWidget::signalFolderLoaded);
        w.setFilePath(dir);
        decodes = std::make_unique<DecodeCount>(w.picThread());
        ASSERT_TRUE(loaded.wait(30000));
        ASSERT_TRUE(w.isWatching());
        if (allInView)
            ZV_ASSERT_SOON_EQ(withoutThumbnail(w), 0);
        else
            ZV_ASSERT_SOON_EQ(inViewWithoutThumbnail(w), 0);
    }
    static int withoutThumbnail(GImageWidget& w)
    {
        int n = 0;
        for (int r = 0; r < w.picModel()->rowCount(); ++r)
            n += w.picModel()->item(r, 0)->data(FPic).toInt() == 1 ? 0 : 1;
        return n;
    }
    static QStandardItem* rowOf(GImageWidget& w, const QString& name)
    {
        for (int r = 0; r < w.picModel()->rowCount(); ++r)
            if (w.picModel()->item(r, 0)->data(Name).toString() == name)
                return w.picModel()->item(r, 0);
        return nullptr;
    }
    static QStringList names(GImageWidget& w)
    {
        QStringList n;
        for (int r = 0; r < w.proxyModel()->rowCount(); ++r)
            n << w.proxyModel()->index(r, 0).data(Name).toString();
        return n;
    }
    // The colour in the middle of a row's picture: red, green, blue or other
    // (a file-type picture).
    static QString colourOf(const QStandardItem* it)
    {
        const QImage img = it->icon().pixmap(QSize(200, 200)).toImage();
        if (img.isNull())
            return QStringLiteral("none");
        const QColor c = img.pixelColor(img.width() / 2, img.height() / 2);
        if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
            return QStringLiteral("red");
        if (c.green() > 200 && c.red() < 60 && c.blue() < 60)
            return QStringLiteral("green");
        if (c.blue() > 200 && c.red() < 60 && c.green() < 60)
            return QStringLiteral("blue");
        return QStringLiteral("other");
    }
    // What the row of name shows: the size its header declares and its
    // thumbnail's colour, and the length in its size column.
    static QString rowState(GImageWidget& w, const QString& name)
    {
        const QStandardItem* it = rowOf(w, name);
        if (!it)
            return QStringLiteral("no row");
        const QString size = it->data(ResolutionRatio).toString();
        const QString thumb = it->data(FPic).toInt() == 1 ? colourOf(it) : QStringLiteral("no thumbnail");
        const QString length = w.picModel()->item(it->row(), 3)->text();
        return (size.isEmpty() ? QStringLiteral("no size") : size) + ", " + thumb + ", " + length;
    }
    static QString length(qint64 bytes) { return CommonFunction::readableFilesize(quint64(bytes)); }

    QString write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        EXPECT_EQ(f.write(bytes), bytes.size());
        return path;
    }

    // Makes a file the listing does not show in dir and waits until the
    // watcher reports it, and for the thumbnails asked for until then:
    // every change made before it has been taken in.
    void settle(GImageWidget& w, const QString& dir)
    {
        const QString name = QStringLiteral("mark-%1.txt").arg(++m_marks);
        bool seen = false;
        FileSystemWatcher* watcher = FileSystemWatcher::getInstance();
        // A name gone in the same look at the folder pairs with it as a rename.
        const auto created = QObject::connect(watcher, &FileSystemWatcher::signalFileCreated,
                                              [&](const QString& path, const QString& n) { seen |= path == dir && n == name; });
        const auto renamed = QObject::connect(
            watcher, &FileSystemWatcher::signalFileNameChanged,
            [&](const QString& path, const QString&, const QString& n) { seen |= path == dir && n == name; });
        write(dir + "/" + name, "x");
        EXPECT_TRUE(QTest::qWaitFor([&] { return seen; }, 30000)) << name.toStdString();
        QObject::disconnect(created);
        QObject::disconnect(renamed);
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(w.picThread()->waitUntilIdle(30000));
            handlePosted();
        }
    }

    // Creates path, writes its first 8 bytes (a PNG's signature alone), then
    // the rest, and leaves it open: the descriptor, or -1. On the way the
    // row shows what the first bytes told, and no thumbnail is made.
    int writeHeldOpen(GImageWidget& w, const QString& path, const QByteArray& bytes)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0) << path.toStdString();
        if (fd < 0 || !writeAll(fd, bytes.constData(), 8))
            return -1;
        const QString name = QFileInfo(path).fileName();
        settle(w, folder());
        EXPECT_EQ(rowState(w, name), "no size, no thumbnail, 8B");
        if (!writeAll(fd, bytes.constData() + 8, bytes.size() - 8))
            return -1;
        settle(w, folder());
        EXPECT_EQ(rowState(w, name), "no size, no thumbnail, 8B");
        EXPECT_EQ(decodes->of(path), 0);
        return fd;
    }

    // Waits until a file changed now gets a later status change time than
    // path has: where the file system takes its times from a coarse clock,
    // a rewrite right after the listing could keep them.
    void waitForALaterChangeTime(const QString& path)
    {
        const timespec before = statOf(path).st_ctim;
        const QString probe = file("tick.txt");
        EXPECT_TRUE(zvtest::pollUntil([&] {
            write(probe, "t");
            return later(statOf(probe).st_ctim, before);
        }));
    }

    std::unique_ptr<ManualWatchClock> clock;
    std::unique_ptr<DecodeCount> decodes;
    int m_marks = 0;
};

}  // namespace

// Another picture renamed over a listed one, from a listed name, from a name
// the listing does not show and from another folder: the row shows the new
// file's size, length and thumbnail. A FIFO renamed over it (a file planted
// by another user) takes the row away.
TEST_F(Follow, AFileRenamedOverAListedPictureReplacesItsRow)
{
    enum From { Listed, Unlisted, Outside, Fifo };
    const QByteArray green = solid(Qt::green, 30, 60);
    const QString greenRow = "30 x 60, green, " + length(green.size());
    const struct {
        const char* what;
        From from;
        QString row;
        QStringList after;
    } cases[] = {
        {"from a listed name", Listed, greenRow, {"a.png"}},
        {"from a name not listed", Unlisted, greenRow, {"a.png", "b.png"}},
        {"from another folder", Outside, greenRow, {"a.png", "b.png"}},
        {"a FIFO", Fifo, "no row", {"b.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString dir = file(QString::fromLatin1(c.what).replace(' ', '-'));
        ASSERT_TRUE(QDir().mkpath(dir));
        write(dir + "/a.png", solid(Qt::red, 40, 20));
        write(dir + "/b.png", c.from == Listed ? green : solid(Qt::blue, 8, 8));
        zvtest::TempDir outside;
        QString source = dir + "/b.png";
        if (c.from == Unlisted || c.from == Outside)
            source = write(c.from == Unlisted ? dir + "/a.png.part" : QString::fromStdString(outside.file("in.png")),
                           green);
        if (c.from == Fifo) {
            source = dir + "/pipe";
            ASSERT_EQ(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
        }
        GImageWidget w;
        load(w, dir);
        ASSERT_EQ(rowState(w, "a.png"), "40 x 20, red, " + length(QFileInfo(dir + "/a.png").size()));
        ASSERT_TRUE(renameOver(source, dir + "/a.png"));
        ZV_ASSERT_SOON_EQ(rowState(w, "a.png"), c.row);
        ZV_ASSERT_SOON_EQ(names(w), c.after);
    }
}

// A picture rewritten in place, its length and modification time restored
// (as touch -r does): the row takes the new size and thumbnail; the picture
// beside it is not decoded again.
TEST_F(Follow, APictureRewrittenInPlaceWithItsLengthAndTimeRestored)
{
    const QString a = write(file("a.bmp"), solid(Qt::red, 40, 20, "bmp"));
    const QString b = write(file("b.bmp"), solid(Qt::blue, 40, 20, "bmp"));
    GImageWidget w;
    load(w, folder());
    ASSERT_EQ(rowState(w, "a.bmp"), "40 x 20, red, 2.4KB");
    const QByteArray turned = solid(Qt::green, 20, 40, "bmp");
    const struct stat before = statOf(a);
    ASSERT_EQ(qint64(turned.size()), qint64(before.st_size));
    waitForALaterChangeTime(a);

    const int fd = ::open(QFile::encodeName(a).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAll(fd, turned.constData(), turned.size()));
    ASSERT_EQ(::close(fd), 0);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(a).constData(), times, 0), 0);
    const struct stat after = statOf(a);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    ZV_ASSERT_SOON_EQ(rowState(w, "a.bmp"), QString("20 x 40, green, 2.4KB"));
    settle(w, folder());
    EXPECT_EQ(rowState(w, "a.bmp"), "20 x 40, green, 2.4KB");
    EXPECT_EQ(decodes->of(b), 1);
}

// A picture written in pieces: listed at its first bytes, without a
// thumbnail while its writer holds it, and with its real size and
// thumbnail once the writer closes it (the quiet period's clock stands).
TEST_F(Follow, AFileWrittenInPiecesGetsItsThumbnailWhenClosed)
{
    write(file("a.png"), solid(Qt::red, 40, 20));
    GImageWidget w;
    load(w, folder());
    const QByteArray blue = solid(Qt::blue, 64, 48);
    const QString path = file("new.png");
    const int fd = writeHeldOpen(w, path, blue);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::close(fd), 0);
    ZV_ASSERT_SOON_EQ(rowState(w, "new.png"), "64 x 48, blue, " + length(blue.size()));
    settle(w, folder());
    EXPECT_EQ(decodes->of(path), 1);
}

// A picture whose writer keeps it open: its thumbnail comes once it has
// not changed for the quiet period, not a millisecond before; the close
// that follows, changing nothing, decodes nothing.
TEST_F(Follow, AFileStillHeldOpenGetsItsThumbnailAfterTheQuietPeriod)
{
    write(file("a.png"), solid(Qt::red, 40, 20));
    GImageWidget w;
    load(w, folder());
    const QByteArray green = solid(Qt::green, 64, 48);
    const QString path = file("new.png");
    const int fd = writeHeldOpen(w, path, green);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(FileSystemWatcher::isBeingWritten(folder(), "new.png"));

    clock->advance(FileSystemWatcher::kQuietMs - 1);
    settle(w, folder());
    EXPECT_EQ(rowState(w, "new.png"), "no size, no thumbnail, 8B");
    EXPECT_EQ(decodes->of(path), 0);

    clock->advance(1);
    ZV_ASSERT_SOON_EQ(rowState(w, "new.png"), "64 x 48, green, " + length(green.size()));
    EXPECT_FALSE(FileSystemWatcher::isBeingWritten(folder(), "new.png"));
    ASSERT_EQ(::close(fd), 0);
    settle(w, folder());
    EXPECT_EQ(decodes->of(path), 1);
    EXPECT_EQ(rowState(w, "new.png"), "64 x 48, green, " + length(green.size()));
}

// What leaves a file as it was decodes nothing: a close without a write,
// the refresh after a turn that changed nothing, the rows asked for again.
TEST_F(Follow, AnUnchangedFileIsNotDecodedAgain)
{
    const QString a = write(file("a.png"), solid(Qt::red, 40, 20));
    const QString b = write(file("b.png"), solid(Qt::blue, 40, 20));
    GImageWidget w;
    load(w, folder());
    settle(w, folder());
    ASSERT_EQ(decodes->of(a), 1);
    ASSERT_EQ(decodes->of(b), 1);
    QSignalSpy requests(&w, &GImageWidget::signalPic);

    const int fd = ::open(QFile::encodeName(b).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::close(fd), 0);
    w.RefreshSigleItem(a);
    EXPECT_EQ(requests.count(), 0);
    w.slotPaintTablePic(0);
    settle(w, folder());
    EXPECT_EQ(decodes->of(a), 1);
    EXPECT_EQ(decodes->of(b), 1);
    EXPECT_EQ(rowState(w, "a.png"), "40 x 20, red, " + length(QFileInfo(a).size()));
    EXPECT_EQ(rowState(w, "b.png"), "40 x 20, blue, " + length(QFileInfo(b).size()));
}

// Thumbnails handed over for another state of their file than the row
// shows: one made before the file was replaced is dropped; one made of a
// change the watcher has not reported yet brings the row up to date first;
// one of a file deleted meanwhile takes its row away.
TEST_F(Follow, AThumbnailOfAnotherStateOfItsFileIsNotMixedWithTheRow)
{
    const QString a = write(file("a.png"), solid(Qt::red, 40, 20));
    GImageWidget w;
    load(w, folder());
    const browser::FileStamp red = browser::itemStamp(rowOf(w, "a.png"));
    ASSERT_TRUE(red.known);
    QImage redThumb(40, 20, QImage::Format_RGB32);
    redThumb.fill(Qt::red);

    write(file("green.part"), solid(Qt::green, 30, 60));
    ASSERT_TRUE(renameOver(file("green.part"), a));
    ZV_ASSERT_SOON_EQ(rowState(w, "a.png"), "30 x 60, green, " + length(QFileInfo(a).size()));
    w.slotSetPic(redThumb, 0, a, red);
    EXPECT_EQ(rowState(w, "a.png"), "30 x 60, green, " + length(QFileInfo(a).size()));

    // Replaced again, and its thumbnail comes before the watcher's report.
    write(file("blue.part"), solid(Qt::blue, 50, 10));
    ASSERT_TRUE(renameOver(file("blue.part"), a));
    QImage blueThumb(50, 10, QImage::Format_RGB32);
    blueThumb.fill(Qt::blue);
    w.slotSetPic(blueThumb, 0, a, browser::fileStamp(a));
    EXPECT_EQ(rowState(w, "a.png"), "50 x 10, blue, " + length(QFileInfo(a).size()));
    settle(w, folder());
    EXPECT_EQ(rowState(w, "a.png"), "50 x 10, blue, " + length(QFileInfo(a).size()));

    // Deleted before the thread could look at it (no stamp).
    ASSERT_TRUE(QFile::remove(a));
    w.slotSetPic(blueThumb, 0, a, browser::FileStamp());
    EXPECT_EQ(rowState(w, "a.png"), "no row");
    settle(w, folder());
    EXPECT_TRUE(names(w).isEmpty());
}

// 200 pictures written in pieces by another thread, as cp copies them: each
// is listed with its size and, paged through, gets its own thumbnail, made
// once, of the finished file.
TEST_F(Follow, ManyFilesArrivingAtOnceEachGetTheirThumbnail)
{
    constexpr int kFiles = 200;
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    const QString names3[] = {"red", "green", "blue"};
    QList<QByteArray> bytes;
    for (const QColor& c : colours)
        bytes << solid(c, 64, 48);
    GImageWidget w;
    load(w, folder());
    const auto nameOf = [](int i) { return QStringLiteral("c%1.png").arg(i, 3, 10, QChar('0')); };
    struct Joined : std::thread {
        using std::thread::thread;
        ~Joined() { join(); }
    };
    Joined writer([&] {
        for (int i = 0; i < kFiles; ++i) {
            const QByteArray& b = bytes[i % 3];
            const int fd = ::open(QFile::encodeName(file(nameOf(i))).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                continue;
            writeAll(fd, b.constData(), 20);
            writeAll(fd, b.constData() + 20, b.size() - 20);
            ::close(fd);
        }
    });
    ZV_ASSERT_SOON_EQ(w.picModel()->rowCount(), kFiles);
    settle(w, folder());
    // Page by page through the view: each row shown gets its thumbnail.
    QScrollBar* sb = w.tableView()->verticalScrollBar();
    for (int value = 0;; value = qMin(value + sb->pageStep(), sb->maximum())) {
        sb->setValue(value);
        ZV_ASSERT_SOON_EQ(inViewWithoutThumbnail(w), 0);
        if (value == sb->maximum())
            break;
    }
    settle(w, folder());
    EXPECT_EQ(withoutThumbnail(w), 0);
    for (int i = 0; i < kFiles; ++i) {
        const QString n = nameOf(i);
        EXPECT_EQ(rowState(w, n), "64 x 48, " + names3[i % 3] + ", " + length(bytes[i % 3].size())) << n.toStdString();
        EXPECT_EQ(decodes->of(file(n)), 1) << n.toStdString();
    }
}

// A picture renamed away and back, at once and in two steps: its row is
// there again, as its file is.
TEST_F(Follow, APictureRenamedAwayAndBack)
{
    const QString a = write(file("a.png"), solid(Qt::red, 40, 20));
    const QString expected = "40 x 20, red, " + length(QFileInfo(a).size());
    GImageWidget w;
    load(w, folder());
    ASSERT_TRUE(QFile::rename(a, file("a.tmp")));
    ASSERT_TRUE(QFile::rename(file("a.tmp"), a));
    settle(w, folder());
    ZV_ASSERT_SOON_EQ(rowState(w, "a.png"), expected);

    ASSERT_TRUE(QFile::rename(a, file("a.tmp")));
    ZV_ASSERT_SOON_EQ(rowState(w, "a.png"), QString("no row"));
    ASSERT_TRUE(QFile::rename(file("a.tmp"), a));
    ZV_ASSERT_SOON_EQ(rowState(w, "a.png"), expected);
    EXPECT_EQ(names(w), QStringList{"a.png"});
}

// The shown folder replaced by another of its name: the rows are those of
// the new folder, which is followed from then on, and not the old one.
// Then removed: no rows are left.
TEST_F(Follow, AReplacedFolderIsFollowedAndARemovedOneLeavesNoRows)
{
    const QString dir = file("save");
    ASSERT_TRUE(QDir().mkpath(dir));
    write(dir + "/a.png", solid(Qt::red, 40, 20));
    write(dir + "/b.png", solid(Qt::red, 40, 20));
    GImageWidget w;
    load(w, dir);
    ASSERT_EQ(names(w), (QStringList{"a.png", "b.png"}));

    ASSERT_TRUE(QDir().rename(dir, file("save.old")));
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString a = write(dir + "/a.png", solid(Qt::green, 30, 60));
    const QString c = write(dir + "/c.png", solid(Qt::blue, 50, 10));
    ZV_ASSERT_SOON_EQ(names(w), (QStringList{"a.png", "c.png"}));
    ZV_ASSERT_SOON_EQ(rowState(w, "a.png"), "30 x 60, green, " + length(QFileInfo(a).size()));
    ZV_ASSERT_SOON_EQ(rowState(w, "c.png"), "50 x 10, blue, " + length(QFileInfo(c).size()));

    write(file("save.old/e.png"), solid(Qt::red, 4, 4));
    write(dir + "/d.png", solid(Qt::red, 4, 4));
    ZV_ASSERT_SOON_EQ(names(w), (QStringList{"a.png", "c.png", "d.png"}));

    ASSERT_TRUE(QDir(dir).removeRecursively());
    ZV_ASSERT_SOON_EQ(w.picModel()->rowCount(), 0);
}

// A folder of more pictures than the view shows, in the table and as icons:
// only the rows in view and a row or a line of icons around them are
// decoded; scrolling to the end brings the last ones, and none between. A
// picture replaced out of view shows its new size at once and gets its new
// thumbnail when it is shown again. Pictures arriving far below the rows in
// view are listed with their sizes and cost no decode. Made taller, the view
// brings the next rows' thumbnails.
TEST_F(Follow, ThumbnailsAreMadeForTheRowsInView)
{
    constexpr int kPictures = 80;
    constexpr int kArrivals = 40;
    const QByteArray red = solid(Qt::red, 40, 20);
    const QByteArray blue = solid(Qt::blue, 20, 10);
    for (ShowModel mode : {ShowTable, ShowIcon}) {
        SCOPED_TRACE(mode == ShowTable ? "table" : "icons");
        const QString dir = file(mode == ShowTable ? "table" : "icons");
        ASSERT_TRUE(QDir().mkpath(dir));
        const auto nameOf = [](const char* prefix, int i) {
            return QString::fromLatin1(prefix) + QStringLiteral("%1.png").arg(i, 2, 10, QChar('0'));
        };
        for (int i = 0; i < kPictures; ++i)
            write(dir + "/" + nameOf("p", i), red);
        GImageWidget w;
        w.setShowModel(mode);
        load(w, dir, false);
        settle(w, dir);
        const auto decodesAt = [&](int row) { return decodes->of(atViewRow(w, row)->data(UrlPath).toString()); };

        const QList<int> first = inView(w);
        ASSERT_FALSE(first.isEmpty());
        ASSERT_EQ(first.first(), 0);
        ASSERT_LT(first.last() + 10, kPictures) << "the view shows almost every row";
        const QAbstractItemView* v = view(w);
        const int margin = 2 * perLine(w, first) + 1;
        int made = 0;
        for (int r = 0; r < kPictures; ++r) {
            made += decodesAt(r);
            if (first.contains(r)) {
                EXPECT_EQ(decodesAt(r), 1) << r;
            } else if (r > first.last() + margin) {
                EXPECT_EQ(decodesAt(r), 0) << r;
            }
        }
        EXPECT_LE(made, first.size() + margin);

        QScrollBar* sb = v->verticalScrollBar();
        sb->setValue(sb->maximum());
        ZV_ASSERT_SOON_EQ(inViewWithoutThumbnail(w), 0);
        settle(w, dir);
        const QList<int> last = inView(w);
        ASSERT_EQ(last.last(), kPictures - 1);
        ASSERT_GT(last.first(), first.last() + 2 * margin);
        for (int r = 0; r < kPictures; ++r) {
            if (last.contains(r)) {
                EXPECT_EQ(decodesAt(r), 1) << r;
            } else if (r > first.last() + margin && r < last.first() - margin) {
                EXPECT_EQ(decodesAt(r), 0) << r;
            }
        }

        // The last picture replaced while the first rows are shown.
        sb->setValue(0);
        settle(w, dir);
        const QString lastName = nameOf("p", kPictures - 1);
        const QString lastPath = dir + "/" + lastName;
        const QHash<QString, int> shownBoth = decodes->all();
        write(dir + "/green.part", solid(Qt::green, 30, 60));
        ASSERT_TRUE(renameOver(dir + "/green.part", lastPath));
        const QString green = "30 x 60, green, " + length(QFileInfo(lastPath).size());
        ZV_ASSERT_SOON_EQ(rowState(w, lastName), "30 x 60, no thumbnail, " + length(QFileInfo(lastPath).size()));
        settle(w, dir);
        EXPECT_EQ(decodes->all(), shownBoth);
        sb->setValue(sb->maximum());
        ZV_ASSERT_SOON_EQ(rowState(w, lastName), green);
        EXPECT_EQ(decodes->of(lastPath), 2);

        // Pictures arriving below every row while the first rows are shown.
        sb->setValue(0);
        settle(w, dir);
        const QHash<QString, int> beforeArrivals = decodes->all();
        for (int i = 0; i < kArrivals; ++i)
            write(dir + "/" + nameOf("z", i), blue);
        ZV_ASSERT_SOON_EQ(w.picModel()->rowCount(), kPictures + kArrivals);
        settle(w, dir);
        for (int i = 0; i < kArrivals; ++i)
            EXPECT_EQ(rowState(w, nameOf("z", i)).toStdString(),
                      ("20 x 10, no thumbnail, " + length(blue.size())).toStdString());
        EXPECT_EQ(decodes->all(), beforeArrivals);
        EXPECT_EQ(inViewWithoutThumbnail(w), 0);

        // Made taller: the rows that come into view get theirs.
        w.resize(900, 1100);
        ZV_ASSERT_SOON_EQ(inViewWithoutThumbnail(w), 0);
        EXPECT_GT(inView(w).size(), first.size());
    }
}

// What the view shows changed without a scroll: the view switched between
// the table, the icons and the list, the window made larger, smaller icons,
// the rows sorted the other way, another save folder shown (also from a
// view scrolled to its end). Each brings the thumbnails of the rows then in
// view, some of which had none before, and decodes those and a line of rows
// around them only.
TEST_F(Follow, EveryChangeOfWhatIsInViewBringsItsThumbnails)
{
    constexpr int kPictures = 150;
    const QString dir = file("pictures");
    const QString other = file("other");
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(QDir().mkpath(other));
    const QByteArray red = solid(Qt::red, 40, 20);
    const QByteArray blue = solid(Qt::blue, 20, 40);
    for (int i = 0; i < kPictures; ++i) {
        write(dir + QStringLiteral("/p%1.png").arg(i, 3, 10, QChar('0')), red);
        write(other + QStringLiteral("/q%1.png").arg(i, 3, 10, QChar('0')), blue);
    }
    using Change = std::function<void(GImageWidget&)>;
    const auto showAs = [](ShowModel mode) { return Change([mode](GImageWidget& w) { w.setShowModel(mode); }); };
    const auto resizeTo = [](int width, int height) {
        return Change([width, height](GImageWidget& w) { w.resize(width, height); });
    };
    const Change smallerIcons = [](GImageWidget& w) {
        w.initSliderConnect(true);
        w.slider()->setValue(2);
    };
    const Change reversed = [](GImageWidget& w) { w.proxyModel()->sort(0, Qt::DescendingOrder); };
    const Change otherFolder = [&](GImageWidget& w) {
        QSignalSpy loaded(&w, &GImageWidget::signalFolderLoaded);
        w.setFilePath(other);
        // The thumbnail thread is a new one for the new folder.
        decodes = std::make_unique<DecodeCount>(w.picThread());
        EXPECT_TRUE(loaded.wait(30000));
    };
    const struct {
        const char* what;
        ShowModel from;
        QSize size;
        bool scrolled;  // to the end before the change
        Change change;
    } cases[] = {
        {"table to icons", ShowTable, {1400, 600}, false, showAs(ShowIcon)},
        {"table scrolled to its end, to icons", ShowTable, {1400, 600}, true, showAs(ShowIcon)},
        {"icons to the table", ShowIcon, {500, 900}, false, showAs(ShowTable)},
        {"icons scrolled to their end, to the table", ShowIcon, {500, 900}, true, showAs(ShowTable)},
        {"table to the list", ShowTable, {900, 700}, false, showAs(ShowList)},
        {"list to icons", ShowList, {1400, 600}, false, showAs(ShowIcon)},
        {"icons to the list", ShowIcon, {500, 900}, false, showAs(ShowList)},
        {"icons to the detail list", ShowIcon, {500, 900}, false, showAs(ShowDetailList)},
        {"icons made wider", ShowIcon, {500, 700}, false, resizeTo(1400, 700)},
        {"icons made taller", ShowIcon, {900, 400}, false, resizeTo(900, 1000)},
        {"table made taller", ShowTable, {900, 400}, false, resizeTo(900, 1000)},
        {"icons made smaller with the slider", ShowIcon, {900, 700}, false, smallerIcons},
        {"icons sorted the other way", ShowIcon, {900, 700}, false, reversed},
        {"table sorted the other way", ShowTable, {900, 700}, false, reversed},
        {"icons of another save folder", ShowIcon, {900, 700}, true, otherFolder},
        {"table of another save folder", ShowTable, {900, 700}, true, otherFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GImageWidget w;
        w.setPreShowModel(PreNone);
        w.setShowModel(c.from);
        load(w, dir, false, c.size);
        if (c.scrolled) {
            QScrollBar* sb = view(w)->verticalScrollBar();
            sb->setValue(sb->maximum());
            ZV_ASSERT_SOON_EQ(inViewWithoutThumbnail(w), 0);
        }
        settle(w, dir);
        QSet<QString> shownBefore;
        for (int r = 0; r < w.picModel()->rowCount(); ++r)
            if (w.picModel()->item(r, 0)->data(FPic).toInt() == 1)
                shownBefore << w.picModel()->item(r, 0)->data(UrlPath).toString();
        const QHash<QString, int> madeBefore = decodes->all();
        // Rows in view that had no thumbnail before the change and have one now.
        const auto newlyShown = [&] {
            int n = 0;
            for (int r : inView(w)) {
                const QStandardItem* it = atViewRow(w, r);
                n += it->data(FPic).toInt() == 1 && !shownBefore.contains(it->data(UrlPath).toString()) ? 1 : 0;
            }
            return n;
        };

        c.change(w);
        ZV_ASSERT_SOON_EQ(inViewWithoutThumbnail(w) == 0 && newlyShown() > 0, true);
        // Nothing the view does later (a late layout, a second resize) leaves
        // a row in view without one.
        settle(w, w.filePath());
        const QList<int> rows = inView(w);
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(inViewWithoutThumbnail(w), 0);
        EXPECT_GT(newlyShown(), 0);

        // Made since the change: rows in view and a line around them, once.
        const int margin = 2 * perLine(w, rows) + 1;
        for (int r = 0; r < w.proxyModel()->rowCount(); ++r) {
            const QString path = atViewRow(w, r)->data(UrlPath).toString();
            const int made = decodes->of(path) - madeBefore.value(path);
            if (r < rows.first() - margin || r > rows.last() + margin) {
                EXPECT_EQ(made, 0) << r;
            } else {
                EXPECT_LE(made, 1) << r;
            }
        }
    }
}

// The icon view of a browser in a window's layout, shown for the first time
// as the program starts: with its folder listed already, or listed while it
// is shown. The rows in view get their thumbnails without a scroll.
TEST_F(Follow, IconsShownForTheFirstTimeGetTheirThumbnails)
{
    constexpr int kPictures = 150;
    const QByteArray red = solid(Qt::red, 40, 20);
    for (bool listedFirst : {true, false}) {
        SCOPED_TRACE(listedFirst ? "listed, then shown" : "shown, then listed");
        const QString dir = file(listedFirst ? "listed-first" : "shown-first");
        ASSERT_TRUE(QDir().mkpath(dir));
        for (int i = 0; i < kPictures; ++i)
            write(dir + QStringLiteral("/p%1.png").arg(i, 3, 10, QChar('0')), red);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* w = new GImageWidget;
        w->setShowModel(ShowIcon);
        w->setPreShowModel(PreNone);
        w->initSliderConnect(false);
        layout->addWidget(w);
        window.resize(1400, 700);
        QSignalSpy loaded(w, &GImageWidget::signalFolderLoaded);
        w->setFilePath(dir);
        decodes = std::make_unique<DecodeCount>(w->picThread());
        if (listedFirst) {
            ASSERT_TRUE(loaded.wait(30000));
        }
        window.show();
        if (!listedFirst) {
            ASSERT_TRUE(loaded.wait(30000));
        }
        ZV_ASSERT_SOON_EQ(inViewWithoutThumbnail(*w) == 0 && !inView(*w).isEmpty(), true);
        settle(*w, dir);
        const QList<int> rows = inView(*w);
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(rows.first(), 0);
        ASSERT_LT(rows.last() + 20, kPictures) << "the view shows almost every row";
        EXPECT_EQ(inViewWithoutThumbnail(*w), 0);
        // Those once, and a line of icons below them at most.
        const int margin = 2 * perLine(*w, rows) + 1;
        for (int r = 0; r < kPictures; ++r) {
            const int made = decodes->of(atViewRow(*w, r)->data(UrlPath).toString());
            if (r <= rows.last()) {
                EXPECT_EQ(made, 1) << r;
            } else if (r > rows.last() + margin) {
                EXPECT_EQ(made, 0) << r;
            } else {
                EXPECT_LE(made, 1) << r;
            }
        }
    }
}

// The shown folder removed and made again (alone, or with the folder that
// held it), another folder renamed into its place, or a folder not there
// yet when it was shown: followed once it is there. What it holds then is
// listed, and the pictures put in it later.
TEST_F(Follow, ARemovedFolderIsFollowedAgainWhenItComesBack)
{
    enum How { MadeAgain, MadeAgainWithItsParent, RenamedIntoPlace, NotThereYet };
    const struct {
        const char* what;
        How how;
        QStringList names;
    } cases[] = {
        {"made again", MadeAgain, {"b.png"}},
        {"made again with its parent", MadeAgainWithItsParent, {"b.png"}},
        {"another folder renamed into place", RenamedIntoPlace, {"b.png", "c.png"}},
        {"not there when shown", NotThereYet, {"b.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString parent = file(QString::fromLatin1(c.what).replace(' ', '-'));
        const QString dir = parent + "/save";
        GImageWidget w;
        if (c.how == NotThereYet) {
            load(w, dir);
            EXPECT_EQ(w.picModel()->rowCount(), 0);
        } else {
            ASSERT_TRUE(QDir().mkpath(dir));
            write(dir + "/a.png", solid(Qt::red, 40, 20));
            load(w, dir);
            ASSERT_EQ(names(w), QStringList{"a.png"});
            ASSERT_TRUE(QDir(c.how == MadeAgainWithItsParent ? parent : dir).removeRecursively());
            // Gone and taken in (the rows go when the watcher has seen it).
            ZV_ASSERT_SOON_EQ(w.picModel()->rowCount(), 0);
        }
        if (c.how == RenamedIntoPlace) {
            ASSERT_TRUE(QDir().mkpath(parent + "/other"));
            write(parent + "/other/c.png", solid(Qt::blue, 50, 10));
            ASSERT_TRUE(QDir().rename(parent + "/other", dir));
        } else {
            ASSERT_TRUE(QDir().mkpath(dir));
        }
        const QString b = write(dir + "/b.png", solid(Qt::green, 30, 60));
        ZV_ASSERT_SOON_EQ(names(w), c.names);
        ZV_ASSERT_SOON_EQ(rowState(w, "b.png"), "30 x 60, green, " + length(QFileInfo(b).size()));
        // Followed from then on: a picture that goes takes its row.
        ASSERT_TRUE(QFile::remove(b));
        ZV_ASSERT_SOON_EQ(names(w), c.names.mid(1));
    }
}
