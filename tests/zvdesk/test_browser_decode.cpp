// The browser's pictures as a user meets them, every one decoded by the
// decode worker: drawn pictures are listed with their size, shown as
// thumbnails and previewed; hostile files and a TIFF past 2 GiB give their
// file-type picture (or their own first page) without the program growing;
// the rotation writes back only a file that held just its one picture,
// and leaves every other byte for byte, saying why; a file that gives no
// picture is logged once for each state of it.
#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItem>
#include <QStringList>
#include <QTest>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DecodeClient.h"
#include "browser_fixture.h"
#include "browsercommon.h"
#include "browserjobs.h"
#include "browserpreview.h"
#include "browserwidget.h"
#include "child_limits.h"
#include "picture_claims.h"
#include "sparse_pictures.h"

namespace {

using zvtest::Bytes;

QByteArray qBytes(const Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<int>(b.size()));
}

Bytes bytes(const QByteArray& b)
{
    return Bytes(b.constData(), b.constData() + b.size());
}

// A page on the desk: grey desk, white page, a red and a blue block, dark
// bars of "text".
QImage drawnPage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(190, 185, 175));
    QPainter p(&img);
    p.fillRect(QRect(w / 10, h / 10, w * 8 / 10, h * 8 / 10), Qt::white);
    p.fillRect(QRect(w / 5, h / 4, w / 4, h / 5), QColor(210, 30, 30));
    p.fillRect(QRect(w * 11 / 20, h / 4, w / 4, h / 5), QColor(30, 40, 200));
    const int bar = qMax(2, h / 40);
    for (int y = h / 2; y < h * 3 / 4; y += bar * 3)
        p.fillRect(QRect(w / 5, y, w * 3 / 5, bar), QColor(40, 40, 40));
    return img;
}

QByteArray encoded(const QImage& img, const char* format, int quality = -1)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    EXPECT_TRUE(writer.write(img)) << format << ": " << writer.errorString().toStdString();
    return out;
}

// The picture in the file as Qt's reader gives it in this process, fitted
// into box as the browser fits its thumbnails.
QImage fittedHere(const QString& path, QSize box)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    QImage img = reader.read();
    browser::fitInto(img, size, box);
    return img;
}

// An 8-bit grey TIFF of one strip right after its directory, its pixels a
// ramp, uncompressed or deflated (compression 8), whose strip byte count
// is the one given (its own where 0).
QByteArray greyTiff(int w, int h, int compression, quint32 byteCount = 0)
{
    Bytes pixels(size_t(w) * h);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 7);
    const Bytes data = compression == 8 ? zvtest::deflated(pixels) : pixels;
    QByteArray b("II*\0", 4);
    const auto u16 = [&](quint16 v) {
        b.append(char(v & 0xFF));
        b.append(char(v >> 8));
    };
    const auto u32 = [&](quint32 v) {
        u16(quint16(v & 0xFFFF));
        u16(quint16(v >> 16));
    };
    const int entries = 9;
    u32(8);
    u16(entries);
    const auto entry = [&](quint16 tag, quint16 type, quint32 value) {
        u16(tag);
        u16(type);
        u32(1);
        if (type == 3) {
            u16(quint16(value));
            u16(0);
        } else {
            u32(value);
        }
    };
    const quint32 dataAt = 8 + 2 + entries * 12 + 4;
    entry(256, 4, quint32(w));
    entry(257, 4, quint32(h));
    entry(258, 3, 8);
    entry(259, 3, quint32(compression));
    entry(262, 3, 1);
    entry(273, 4, dataAt);
    entry(277, 3, 1);
    entry(278, 4, quint32(h));
    entry(279, 4, byteCount ? byteCount : quint32(data.size()));
    u32(0);
    b += qBytes(data);
    return b;
}

// The chunks of a PNG file, in order.
std::vector<zvtest::PngChunk> pngChunks(const QByteArray& png)
{
    std::vector<zvtest::PngChunk> chunks;
    int at = 8;
    while (at + 12 <= png.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(png.constData() + at);
        const quint32 length = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
        if (length > quint32(png.size() - at - 12))
            break;
        chunks.push_back({std::string(png.constData() + at + 4, 4), Bytes(p + 8, p + 8 + length)});
        at += 12 + int(length);
    }
    return chunks;
}

void put32(Bytes& b, quint32 v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<unsigned char>(v >> s));
}

// An animated PNG of two frames of img: its animation control and first
// frame control before the picture data (the default picture is the first
// frame), the second frame's control and data after it.
QByteArray animatedPng(const QImage& img)
{
    const QByteArray png = encoded(img, "png");
    Bytes idat;
    for (const auto& c : pngChunks(png))
        if (c.type == "IDAT")
            idat.insert(idat.end(), c.data.begin(), c.data.end());
    const auto frameControl = [&](quint32 sequence) {
        Bytes f;
        put32(f, sequence);
        put32(f, quint32(img.width()));
        put32(f, quint32(img.height()));
        put32(f, 0);  // x offset
        put32(f, 0);  // y offset
        f.insert(f.end(), {0, 1, 0, 10, 0, 0});  // a tenth of a second, no disposal, no blending
        return f;
    };
    Bytes actl;
    put32(actl, 2);  // frames
    put32(actl, 0);  // played for ever
    Bytes fdat;
    put32(fdat, 2);
    fdat.insert(fdat.end(), idat.begin(), idat.end());
    return qBytes(zvtest::pngWithChunks(bytes(png), {{"acTL", actl}, {"fcTL", frameControl(0)}},
                                        {{"fcTL", frameControl(1)}, {"fdAT", fdat}}));
}

// A GIF of `frames` frames of gifOfPixels' one.
QByteArray gifOfFrames(int width, int height, int frames)
{
    const Bytes one = zvtest::gifOfPixels(width, height);
    const size_t frameAt = 13 + 12;  // the header and 4-colour table
    Bytes b(one.begin(), one.begin() + frameAt);
    for (int i = 0; i < frames; ++i)
        b.insert(b.end(), one.begin() + frameAt, one.end() - 1);
    b.push_back(0x3B);
    return qBytes(b);
}

QByteArray noise(int n)
{
    QByteArray b(n, '\0');
    quint32 x = 12345;
    for (int i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = char(x >> 24);
    }
    return b;
}

// The warnings logged while it lives, from any thread.
class WarningLog {
public:
    WarningLog()
    {
        QMutexLocker lock(&s_mutex);
        s_lines.clear();
        s_previous = qInstallMessageHandler(&WarningLog::handle);
    }
    ~WarningLog() { qInstallMessageHandler(s_previous); }
    QStringList lines() const
    {
        QMutexLocker lock(&s_mutex);
        return s_lines;
    }
    // The lines holding every one of the texts.
    int count(const QStringList& texts) const
    {
        int n = 0;
        for (const QString& line : lines()) {
            bool all = true;
            for (const QString& t : texts)
                all = all && line.contains(t);
            n += all;
        }
        return n;
    }
    std::string all() const { return lines().join("\n").toStdString(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type != QtWarningMsg)
            return;
        QMutexLocker lock(&s_mutex);
        s_lines << text;
    }
    static QMutex s_mutex;
    static QStringList s_lines;
    static QtMessageHandler s_previous;
};
QMutex WarningLog::s_mutex;
QStringList WarningLog::s_lines;
QtMessageHandler WarningLog::s_previous = nullptr;

// What a file is: its inode, length and modification time.
struct FileState {
    ino_t inode = 0;
    off_t size = -1;
    long long mtimeNs = 0;
    bool operator==(const FileState& o) const
    {
        return inode == o.inode && size == o.size && mtimeNs == o.mtimeNs;
    }
};
FileState stateOf(const QString& path)
{
    struct stat st {};
    FileState s;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        s.inode = st.st_ino;
        s.size = st.st_size;
        s.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }
    return s;
}

class BrowserDecode : public BrowserTest {
protected:
    QString saved(const QString& name, const QByteArray& b)
    {
        QFile f(file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(b), b.size());
        return f.fileName();
    }
    QString savedSparse(const QString& name, const zvtest::SparseFile& s)
    {
        const QString p = file(name);
        EXPECT_TRUE(zvtest::writeSparse(QFile::encodeName(p).toStdString(), s)) << name.toStdString();
        return p;
    }
    // The browser on the folder, every row listed and every thumbnail
    // asked for answered.
    static bool listed(GImageWidget& w, const QString& folder, int rows)
    {
        w.resize(900, 1400);
        w.show();
        QCoreApplication::sendPostedEvents();
        w.setFilePath(folder);
        if (!QTest::qWaitFor([&] { return w.picModel()->rowCount() == rows; }, 20000))
            return false;
        return QTest::qWaitFor(
            [&] {
                for (int r = 0; r < rows; ++r)
                    if (w.picModel()->item(r, 0)->data(FPic).toInt() != 1)
                        return false;
                return true;
            },
            40000);
    }
    static QStandardItem* rowOf(GImageWidget& w, const QString& name)
    {
        for (int r = 0; r < w.picModel()->rowCount(); ++r)
            if (w.picModel()->item(r, 0)->data(Name).toString() == name)
                return w.picModel()->item(r, 0);
        return nullptr;
    }
    // The thumbnail a row shows, as the browser paints it.
    static QImage thumbnailOf(QStandardItem* row)
    {
        return row ? row->icon().pixmap(200, 200).toImage().convertToFormat(QImage::Format_ARGB32) : QImage();
    }
    // The preview of the file, in a panel of 300 x 600.
    QImage previewOf(const QString& name)
    {
        PrePicWidget panel;
        panel.resize(300, 600);
        panel.setPreShowModel(PrePic);
        QStandardItem item;
        browser::fillFileItem(&item, folder(), name, "yyyy/MM/dd hh:mm:ss");
        panel.setCurrentItem(&item);
        auto* label = panel.findChild<QLabel*>("pictureLabel");
        return label ? label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32) : QImage();
    }
    // body in a child of a gigabyte more address space and 58 s, what it
    // cost measured. Qt's global thread pool is emptied first: its threads
    // are not in the child, where an image conversion would wait on them
    // for ever.
    static zvtest::MeasuredChild measured(const std::function<int()>& body)
    {
        QThreadPool::globalInstance()->waitForDone();
        return zvtest::runMeasured(body, size_t(1) << 30, 58);
    }
    QString listedSize(const QString& name)
    {
        QStandardItem item;
        browser::fillFileItem(&item, folder(), name, "yyyy/MM/dd hh:mm:ss");
        return item.data(ResolutionRatio).toString();
    }
};

}  // namespace

// JPEG, PNG, TIFF and GIF pictures drawn here: each row gives the size, the
// thumbnail and the preview of the picture Qt's reader gives in this
// process.
TEST_F(BrowserDecode, DrawnPicturesAreListedShownAndPreviewed)
{
    const QImage page = drawnPage(640, 480);
    saved("page.jpg", encoded(page, "jpeg", 90));
    saved("page.png", encoded(page, "png"));
    saved("page.tiff", encoded(drawnPage(320, 240), "tiff"));
    saved("noise.gif", qBytes(zvtest::gifOfPixels(120, 80)));
    const struct {
        const char* name;
        QSize size;
        double apart;  // the mean grey difference allowed (a scaling's edges; the noise's blur)
    } cases[] = {
        {"page.jpg", {640, 480}, 4.0},
        {"page.png", {640, 480}, 4.0},
        {"page.tiff", {320, 240}, 4.0},
        {"noise.gif", {120, 80}, 0.5},
    };
    GImageWidget w;
    ASSERT_TRUE(listed(w, folder(), 4));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(c.name);
        EXPECT_EQ(listedSize(c.name), QString("%1 x %2").arg(c.size.width()).arg(c.size.height()));
        QStandardItem* row = rowOf(w, c.name);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->data(ResolutionRatio).toString(), QString("%1 x %2").arg(c.size.width()).arg(c.size.height()));
        const QImage thumbnail = thumbnailOf(row);
        EXPECT_EQ(thumbnail.size(), browser::fittedSize(c.size, c.size, QSize(200, 200)));
        EXPECT_LE(meanGreyDifference(thumbnail, fittedHere(path, QSize(200, 200))), c.apart);
        const QImage preview = previewOf(c.name);
        EXPECT_EQ(preview.size(), browser::fittedSize(c.size, c.size, QSize(280, 580)));
        EXPECT_LE(meanGreyDifference(preview, fittedHere(path, QSize(280, 580))), c.apart);
    }
}

// Hostile files beside a control and unreadable files of their kinds: a PNG
// declaring 20000 x 20000 pixels with a tiny body (above the pixel limit)
// and a deflated TIFF whose strip claims 1.5 GiB (its reader fails on the
// strip) are listed with their size and show the file-type picture of their
// kind, as thumbnail and as preview, once logged with why. (An
// uncompressed TIFF with that byte count is no hostile file: libtiff
// takes the count for bogus and reckons it from the picture's size, and
// the picture is shown.) The program does not grow.
TEST_F(BrowserDecode, HostilePicturesShowTheFileTypePictureAndCostTheProgramNothing)
{
    saved("a.png", encoded(drawnPage(64, 48), "png"));
    saved("huge.png", qBytes(zvtest::pngClaiming(20000, 20000)));
    saved("strip.tiff", greyTiff(64, 48, 8, 0x60000000u));
    saved("plain-strip.tiff", greyTiff(64, 48, 1, 0x60000000u));
    saved("broken.png", "not a picture");
    saved("broken.tiff", "not a picture");
    {
        QImageReader plain(file("plain-strip.tiff"));
        ASSERT_EQ(plain.read().size(), QSize(64, 48)) << "libtiff no longer reckons a bogus byte count";
        EXPECT_TRUE(QImageReader(file("strip.tiff")).read().isNull());
    }
    const zvtest::MeasuredChild m = measured(
        [&]() {
            WarningLog log;
            GImageWidget w;
            if (!listed(w, folder(), 6))
                return 64;
            int faults = 0;
            const struct {
                const char* name;
                const char* like;  // the unreadable file whose pictures it shows; nullptr: its own
                const char* size;
            } rows[] = {
                {"a.png", nullptr, "64 x 48"},
                {"huge.png", "broken.png", "20000 x 20000"},
                {"strip.tiff", "broken.tiff", "64 x 48"},
                {"plain-strip.tiff", nullptr, "64 x 48"},
            };
            for (const auto& r : rows) {
                QStandardItem* row = rowOf(w, r.name);
                if (!row)
                    return 65;
                if (row->data(ResolutionRatio).toString() != r.size) {
                    fprintf(stderr, "%s: listed as %s\n", r.name, qPrintable(row->data(ResolutionRatio).toString()));
                    faults |= 1;
                }
                const QImage thumbnail = thumbnailOf(row), preview = previewOf(r.name);
                if (r.like) {
                    if (thumbnail.isNull() || thumbnail != thumbnailOf(rowOf(w, r.like))) {
                        fprintf(stderr, "%s: not the file-type thumbnail\n", r.name);
                        faults |= 2;
                    }
                    if (preview.isNull() || preview != previewOf(r.like)) {
                        fprintf(stderr, "%s: not the file-type preview\n", r.name);
                        faults |= 4;
                    }
                } else if (thumbnail.size() != QSize(64, 48) || preview.size() != QSize(64, 48)) {
                    fprintf(stderr, "%s: thumbnail %d x %d, preview %d x %d\n", r.name, thumbnail.width(),
                            thumbnail.height(), preview.width(), preview.height());
                    faults |= 8;
                }
            }
            browser::DecodedPicture huge(file("huge.png"));
            if (!huge.read().isNull() || huge.status() != zvdec::Status::OverLimit)
                faults |= 16;
            // Each logged once with why, for its thumbnail and its preview.
            if (log.count({file("huge.png"), "over the limit"}) != 1 || log.count({file("strip.tiff")}) != 1 ||
                log.count({file("a.png")}) != 0) {
                fprintf(stderr, "log:\n%s\n", log.all().c_str());
                faults |= 32;
            }
            return faults;
        });
    ASSERT_TRUE(m.result.exited) << m.result.describe();
    EXPECT_EQ(m.result.code, 0) << m.result.describe();
    ASSERT_NE(m.peakGrowthBytes, SIZE_MAX);
    fprintf(stderr, "peak growth %zu MB, %.1f s\n", m.peakGrowthBytes >> 20, m.seconds);
    EXPECT_LT(m.peakGrowthBytes, size_t(128) << 20) << "peak growth " << (m.peakGrowthBytes >> 20) << " MB";
}

// TIFF files longer than 2 GiB, all holes but for their pictures: one of two
// pages (a small one first, then one of 30000 x 30000) and one of a single
// page followed by 3 GiB of holes. Their first page is listed, shown and
// previewed; neither is turned (a second page, bytes after the picture),
// both stay as they were; the program does not grow.
TEST_F(BrowserDecode, TiffsPastTwoGigabytesAreShownAndNotTurned)
{
    const zvtest::SparseFile two = zvtest::sparseTiff({{64, 48, 1, 8}, {30000, 30000, 3, 8}});
    zvtest::TiffOptions padded;
    padded.padding = uint64_t(3) << 30;
    const zvtest::SparseFile one = zvtest::sparseTiff({{64, 48, 1, 8}}, padded);
    ASSERT_GT(two.length, uint64_t(1) << 31);
    ASSERT_GT(one.length, uint64_t(3) << 30);
    const QStringList paths = {savedSparse("two.tiff", two), savedSparse("padded.tiff", one)};
    std::vector<FileState> before;
    for (const QString& p : paths)
        before.push_back(stateOf(p));
    const zvtest::MeasuredChild m = measured(
        [&]() {
            WarningLog log;
            int faults = 0;
            GImageWidget w;
            if (!listed(w, folder(), 2))
                return 64;
            for (const QString& p : paths) {
                const QString name = QFileInfo(p).fileName();
                QStandardItem* row = rowOf(w, name);
                if (!row)
                    return 65;
                const QImage thumbnail = thumbnailOf(row), preview = previewOf(name);
                if (row->data(ResolutionRatio).toString() != "64 x 48")
                    faults |= 1;
                if (thumbnail.size() != QSize(64, 48) || preview.size() != QSize(64, 48)) {
                    fprintf(stderr, "%s: thumbnail %d x %d, preview %d x %d\n", qPrintable(name), thumbnail.width(),
                            thumbnail.height(), preview.width(), preview.height());
                    faults |= 2;
                }
                if (CMaskThread::rotateFile(p, 0))
                    faults |= 4;
            }
            if (log.count({file("two.tiff"), "holds 2 pages"}) != 1 ||
                log.count({file("padded.tiff"), "bytes after its picture"}) != 1) {
                fprintf(stderr, "log:\n%s\n", log.all().c_str());
                faults |= 8;
            }
            return faults;
        });
    ASSERT_TRUE(m.result.exited) << m.result.describe();
    EXPECT_EQ(m.result.code, 0) << m.result.describe();
    EXPECT_LT(m.peakGrowthBytes, size_t(128) << 20) << "peak growth " << (m.peakGrowthBytes >> 20) << " MB";
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(stateOf(paths[int(i)]) == before[i]) << paths[int(i)].toStdString();
    // Their written pieces as they were (the rest holes).
    for (const auto& f : {std::make_pair(paths[0], &two), std::make_pair(paths[1], &one)}) {
        const int fd = ::open(QFile::encodeName(f.first).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        for (const zvtest::SparsePiece& piece : f.second->pieces) {
            Bytes back(piece.bytes.size());
            ASSERT_EQ(::pread(fd, back.data(), back.size(), off_t(piece.at)), ssize_t(back.size()));
            EXPECT_TRUE(back == piece.bytes) << f.first.toStdString() << " at " << piece.at;
        }
        ::close(fd);
    }
}

// The rotation writes back only the one picture a file held: a file of
// more (pages, frames, an animation Qt's reader shows the first frame of,
// bytes after the picture, or a picture whose reader does not tell where
// it ends) is left byte for byte, and the log says which and why. Pictures
// that are all their file turn.
TEST_F(BrowserDecode, TheRotationRefusesFilesHoldingMoreThanTheirPicture)
{
    const QImage img = drawnPage(40, 20);
    const QByteArray jpeg = encoded(img, "jpeg", 90), png = encoded(img, "png"), tif = encoded(img, "tiff");
    const struct {
        const char* name;
        QByteArray bytes;
        QString why;
    } refused[] = {
        {"animated.png", animatedPng(img), "is an animated PNG"},
        {"clip.jpg", jpeg + noise(1 << 20), QString("holds %1 bytes after its picture").arg(1 << 20)},
        {"tail.png", png + noise(4096), "holds 4096 bytes after its picture"},
        {"tail.tiff", tif + noise(4096), "holds 4096 bytes after its picture"},
        {"tail.bmp", encoded(img, "bmp") + noise(100), "holds 100 bytes after its picture"},
        {"pages.tiff", QByteArray(), "holds 2 pages or frames"},
        {"frames.gif", gifOfFrames(40, 20, 3), "holds 3 pages or frames"},
        {"one.gif", qBytes(zvtest::gifOfPixels(40, 20)), "reader does not tell where the picture"},
    };
    WarningLog log;
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const QString path = c.bytes.isEmpty() ? tiff(c.name, {{30, 20}, {30, 20}}) : saved(c.name, c.bytes);
        const QByteArray old = bytesOf(path);
        const FileState state = stateOf(path);
        EXPECT_FALSE(CMaskThread::rotateFile(path, 0));
        EXPECT_EQ(bytesOf(path), old);
        EXPECT_TRUE(stateOf(path) == state);
        EXPECT_EQ(log.count({path, c.why}), 1) << log.all();
        EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).filter(c.name).size(), 1);
    }
    // Qt's reader shows the animated PNG's first frame and counts one.
    QImageReader animated(file("animated.png"));
    EXPECT_EQ(animated.imageCount(), 1);
    EXPECT_EQ(animated.read().size(), QSize(40, 20));
    const struct {
        const char* name;
        QByteArray bytes;
    } turned[] = {
        {"turn.jpg", jpeg},
        {"turn.png", png},
        {"turn.tiff", tif},
        {"turn.bmp", encoded(img, "bmp")},
    };
    for (const auto& c : turned) {
        SCOPED_TRACE(c.name);
        const QString path = saved(c.name, c.bytes);
        EXPECT_TRUE(CMaskThread::rotateFile(path, 0)) << log.all();
        EXPECT_EQ(QImageReader(path).size(), QSize(20, 40));
    }
}

// Where Qt's readers leave a file, as the decode worker tells it: the JPEG
// reader's device stops right after the end marker, the PNG, BMP and TIFF
// readers read no further than their picture's end, with or without bytes
// after it. (The rotation trusts these answers and no others.)
TEST_F(BrowserDecode, ReadersTellWhereTheirPictureEnds)
{
    const QImage img = drawnPage(300, 200);
    const struct {
        const char* name;
        QByteArray bytes;
        bool byPosition;  // the device's position, else the farthest byte read
    } cases[] = {
        {"x.jpg", encoded(img, "jpeg", 80), true},
        {"progressive.jpg", qBytes(zvtest::jpegOfScans(64, 48, 6)), true},
        {"x.png", encoded(img, "png"), false},
        {"interlaced.png", qBytes(zvtest::pngOfRows(37, 23, 8, 2, true, zvtest::PngDeflate::Best)), false},
        {"x.bmp", encoded(img, "bmp"), false},
        {"x.tiff", encoded(img, "tiff"), false},
        {"strip.tiff", greyTiff(64, 48, 8), false},
    };
    for (const auto& c : cases) {
        for (const int tail : {0, 1, 5000, 1 << 20}) {
            SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(tail) + " bytes after it");
            const QString path = saved(c.name, c.bytes + noise(tail));
            zvdec::QtRequest request;
            request.tellExtent = true;
            const zvdec::QtPixels p = zvdec::readQt(QFile::encodeName(path).toStdString(), request);
            ASSERT_EQ(p.status, zvdec::Status::Ok) << p.reason;
            EXPECT_EQ(c.byPosition ? p.devicePosition : p.furthestRead, c.bytes.size());
        }
    }
}

// A file that gives no picture is logged once, with its name and why,
// however often its row is shown; once it has changed, once more.
TEST_F(BrowserDecode, AFileGivingNoPictureIsLoggedOnceForEachOfItsStates)
{
    WarningLog log;
    CToolHelper helper;
    helper.SettingAllSets();
    const QString broken = saved("broken.png", "not a picture");
    const QString huge = saved("huge.png", qBytes(zvtest::pngClaiming(20000, 20000)));
    for (int i = 0; i < 3; ++i) {
        for (const QString& p : {broken, huge}) {
            QImage img;
            CommonFunction::CommonPicScale(img, p, QSize(200, 200), true, helper);
            EXPECT_FALSE(img.isNull());
        }
        previewOf("broken.png");
    }
    EXPECT_EQ(log.count({broken}), 1) << log.all();
    EXPECT_EQ(log.count({broken, "decode failed"}), 1) << log.all();
    EXPECT_EQ(log.count({huge, "over the limit"}), 1) << log.all();
    saved("broken.png", "not a picture either");
    QImage img;
    CommonFunction::CommonPicScale(img, broken, QSize(200, 200), true, helper);
    CommonFunction::CommonPicScale(img, broken, QSize(200, 200), true, helper);
    EXPECT_EQ(log.count({broken}), 2) << log.all();
}
