// The browser's helpers, folder watcher and loader threads.
#include <QSignalSpy>
#include <QStandardItem>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>

#include <QBuffer>
#include <QImageReader>

#include "DecodeTesting.h"
#include "browser_fixture.h"
#include "child_limits.h"
#include "picture_claims.h"
#include "sparse_pictures.h"
#include "browsercommon.h"
#include "browserjobs.h"
#include "browserloaders.h"
#include "browserwatcher.h"
#include "wait_until.h"

TEST(BrowserRoles, AreUserRolePlusOneToTen)
{
    EXPECT_EQ(Name, 257);
    EXPECT_EQ(CreateTime, 258);
    EXPECT_EQ(LastModifiedTime, 259);
    EXPECT_EQ(LastReadTime, 260);
    EXPECT_EQ(Size, 261);
    EXPECT_EQ(FileType, 262);
    EXPECT_EQ(ResolutionRatio, 263);
    EXPECT_EQ(UrlPath, 264);
    EXPECT_EQ(FIcon, 265);
    EXPECT_EQ(FPic, 266);
}

// The size in the largest unit it reaches, to two decimals, rounded, with
// trailing zeros dropped.
TEST(BrowserSizeText, ReadableFilesize)
{
    const struct {
        unsigned long long bytes;
        const char* text;
    } cases[] = {{0, "0B"},
                 {1, "1B"},
                 {1000, "1000B"},
                 {1023, "1023B"},
                 {1024, "1KB"},
                 {1025, "1KB"},          // 1.00098
                 {1100, "1.07KB"},       // 1.07422
                 {1536, "1.5KB"},
                 {1600, "1.56KB"},       // 1.5625 rounds up
                 {2047, "2KB"},          // 1.99902
                 {10240, "10KB"},
                 {97361, "95.08KB"},     // 95.0791
                 {1048570, "1023.99KB"}, // 1023.994
                 {1048575, "1MB"},       // 1023.999 KB rounds to 1024 KB
                 {1048576, "1MB"},
                 {2500000, "2.38MB"},    // 2.38419
                 {5 * 1048576ULL, "5MB"},
                 {1073741824ULL, "1GB"},
                 {1099511627776ULL, "1TB"},
                 {1ULL << 50, "1PB"},
                 {1ULL << 60, "1024PB"}, // no unit above PB
                 {~0ULL, "16384PB"}};
    for (const auto& c : cases)
        EXPECT_EQ(CommonFunction::readableFilesize(c.bytes).toStdString(), c.text) << c.bytes;
}

TEST(BrowserSuffix, ListedAndPictureSuffixes)
{
    const struct {
        const char* name;
        bool listed;
        bool picture;
    } cases[] = {{"a.pdf", true, false},  {"a.jpg", true, true},   {"a.jpeg", true, true},
                 {"a.tiff", true, true},  {"a.tif", true, true},   {"a.gif", true, true},
                 {"a.bmp", true, true},   {"a.png", true, true},   {"a.JPG", false, false},
                 {"a.txt", false, false}, {"notes", false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(browser::isListedSuffix(c.name), c.listed) << c.name;
        EXPECT_EQ(browser::isPictureSuffix(c.name), c.picture) << c.name;
    }
}

TEST_F(BrowserTest, FileTypePictureByLastCharacters)
{
    CToolHelper h;
    h.SettingAllSets();
    ASSERT_FALSE(h.imagejpg.isEmpty());
    EXPECT_EQ(browser::fileTypePicture(h, "/x/a.pdf", true), h.imagepdf);
    EXPECT_EQ(browser::fileTypePicture(h, "/x/a.bmp", true), h.imagebmp);
    EXPECT_EQ(browser::fileTypePicture(h, "/x/a.png", true), h.imagepng);
    EXPECT_EQ(browser::fileTypePicture(h, "/x/a.jpg", true), h.imagejpg);
    EXPECT_EQ(browser::fileTypePicture(h, "/x/a.jpeg", true), h.imagejpg);
    EXPECT_EQ(browser::fileTypePicture(h, "/x/a.jpeg", false), QString());
    EXPECT_EQ(browser::fileTypePicture(h, "/x/a.tiff", true), h.imagetif);
    EXPECT_EQ(browser::fileTypePicture(h, "/x/a.tif", true), QString());
    EXPECT_EQ(browser::fileTypePicture(h, "/x/a.gif", true), QString());
    EXPECT_EQ(browser::fileTypePicture(h, "/x/a.JPG", true), QString());
}

TEST_F(BrowserTest, PicScaleFitsLargePicturesAndKeepsSmallOnes)
{
    const QString big = picture("big.jpg", 4000, 3000);
    const QString tall = picture("tall.png", 300, 600);
    const QString small = picture("small.png", 100, 80);
    CToolHelper h;
    h.SettingAllSets();
    const struct {
        QString path;
        QSize expected;
    } cases[] = {{big, {200, 150}}, {tall, {100, 200}}, {small, {100, 80}}};
    for (const auto& c : cases) {
        QImage img;
        CommonFunction::CommonPicScale(img, c.path, QSize(200, 200), true, h);
        EXPECT_EQ(img.size(), c.expected) << c.path.toStdString();
        QPixmap pix;
        CommonFunction::CommonPicScale(pix, c.path, QSize(200, 200), true);
        EXPECT_EQ(pix.size(), c.expected) << c.path.toStdString();
    }
    // The colours survive the scaling: red left, blue right.
    QImage img;
    CommonFunction::CommonPicScale(img, big, QSize(200, 200), true, h);
    EXPECT_GT(QColor(img.pixel(20, 75)).red(), 200);
    EXPECT_GT(QColor(img.pixel(180, 75)).blue(), 200);
}

TEST_F(BrowserTest, PicScaleOfUnreadableFileGivesTheFileTypePicture)
{
    const QString broken = textFile("broken.png", "not a picture");
    CToolHelper h;
    h.SettingAllSets();
    QImage img;
    CommonFunction::CommonPicScale(img, broken, QSize(200, 200), true, h);
    ASSERT_FALSE(img.isNull());
    EXPECT_LE(img.width(), 200);
    EXPECT_LE(img.height(), 200);
    QImage none;
    CommonFunction::CommonPicScale(none, file("nothing.xyz"), QSize(200, 200), true, h);
    EXPECT_TRUE(none.isNull());
}

// The limit as it meets real headers: files that claim just the limit and
// one row more (header-only, as decoding 100 million pixels would cost
// hundreds of megabytes of fresh pages under the sanitizers). The worker
// refuses the one above for its size, without decoding; the one at the
// limit is tried (and fails on its missing strip).
TEST_F(BrowserTest, LimitOnTheSizesFilesDeclare)
{
    const QString at = tiff("at.tiff", {{10000, 10000}}, true);
    const QString above = tiff("above.tiff", {{10000, 10001}}, true);
    browser::DecodedPicture atLimit(at), aboveLimit(above);
    EXPECT_EQ(atLimit.size(), QSize(10000, 10000));
    EXPECT_EQ(aboveLimit.size(), QSize(10000, 10001));
    EXPECT_TRUE(aboveLimit.read().isNull());
    EXPECT_EQ(aboveLimit.status(), zvdec::Status::OverLimit) << aboveLimit.why().toStdString();
    atLimit.read();
    EXPECT_NE(atLimit.status(), zvdec::Status::OverLimit) << atLimit.why().toStdString();
}

// What no size check may let past: a TIFF named .png whose width tag is
// repeated (the reader gives, as it decodes, the first: 30000 x 30000, 0.9
// GB if decoded): it gets the placeholder, the capture strip gives no
// picture and the rotation refuses it. A picture whose reader cannot tell
// its size before decoding (an ICNS named .png) is decoded by the worker
// within its bounds and shown; the rotation refuses it, as its reader does
// not tell where its picture ends. All in a child whose address space may
// grow by 512 MB only.
TEST_F(BrowserTest, PicturesWithoutAKnownSizeWithinTheLimitAreNotDecodedHere)
{
    const QString repeated = file("repeated.png");
    ASSERT_TRUE(zvtest::writeBytes(repeated.toStdString(), zvtest::packedTiff(30000, 30000, 16)));
    EXPECT_EQ(QImageReader(repeated).size(), QSize(30000, 30000));
    const QString icns = file("icon.png");
    {
        QImage small(8, 6, QImage::Format_RGB32);
        small.fill(Qt::red);
        ASSERT_TRUE(small.save(icns, "icns"));
        QImageReader r(icns);
        EXPECT_FALSE(r.size().isValid());
    }
    const QImage icnsPicture = QImage(icns);
    ASSERT_FALSE(icnsPicture.isNull());  // it does decode when asked
    CToolHelper h;
    h.SettingAllSets();
    QImage placeholder;
    CommonFunction::CommonPicScale(placeholder, textFile("broken.png", "not a picture"), QSize(200, 200), true, h);
    ASSERT_FALSE(placeholder.isNull());
    const QByteArray repeatedBytes = bytesOf(repeated), icnsBytes = bytesOf(icns);
    const zvtest::ChildResult r = zvtest::runLimited(
        [&]() {
            int faults = 0;
            QImage img;
            CommonFunction::CommonPicScale(img, repeated, QSize(200, 200), true, h);
            if (img != placeholder) faults |= 1;
            QSize declared;
            if (!browser::readPicture(repeated, declared).isNull()) faults |= 2;
            bool fitted = false;
            if (!browser::readStripThumbnail(repeated, QSize(30, 30), fitted).isNull()) faults |= 2;
            CommonFunction::CommonPicScale(img, icns, QSize(200, 200), true, h);
            if (img != icnsPicture) faults |= 4;
            for (const QString& path : {repeated, icns})
                if (CMaskThread::rotateFile(path, 0)) faults |= 8;
            return faults;
        },
        size_t(512) << 20, 30);
    EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
    EXPECT_EQ(bytesOf(repeated), repeatedBytes);
    EXPECT_EQ(bytesOf(icns), icnsBytes);
}

// Names that are no regular files, also behind links, give the placeholder
// or a refusal (thumbnails, item sizes, rotation) at once: in a child that is ended after 20 s, so that an
// open waiting for a FIFO's writer fails the test.
TEST_F(BrowserTest, FifosAndDevicesAreRefusedWithoutWaiting)
{
    const QString fifo = file("pipe");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(fifo, file("pipe.png")));
    ASSERT_TRUE(QFile::link(fifo, file("pipe.jpg")));
    ASSERT_TRUE(QFile::link("/dev/zero", file("zero.png")));
    const QString broken = textFile("broken.png", "not a picture");
    CToolHelper h;
    h.SettingAllSets();
    QImage placeholder;
    CommonFunction::CommonPicScale(placeholder, broken, QSize(200, 200), true, h);
    ASSERT_FALSE(placeholder.isNull());
    const zvtest::ChildResult r = zvtest::runLimited(
        [&]() {
            int faults = 0;
            for (const char* name : {"pipe", "pipe.png", "pipe.jpg", "zero.png"}) {
                QImage img;
                CommonFunction::CommonPicScale(img, file(name), QSize(200, 200), true, h);
                if (QString(name).endsWith("png") && img != placeholder) ++faults;
                QStandardItem item;
                browser::fillFileItem(&item, folder(), name, "yyyy/MM/dd hh:mm:ss");
                if (!item.data(ResolutionRatio).isNull()) ++faults;
                if (browser::DecodedPicture(file(name)).isOpen()) ++faults;
                if (CMaskThread::rotateFile(file(name), 0)) ++faults;
            }
            return faults;
        },
        size_t(512) << 20, 20);
    EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
}

// Bare BMP headers of each size, with no pixels after them: the worker
// refuses those above the limit whose size Qt's reader gives for their
// size alone (the reason the log gives), and tries the others, which then
// fail for their missing pixels.
TEST_F(BrowserTest, DeclaredSizesAboveOneHundredMillionPixels)
{
    auto bmp = [this](long width, long height) {
        QByteArray b(54, '\0');
        b[0] = 'B';
        b[1] = 'M';
        auto le32 = [&b](int at, unsigned long v) {
            for (int i = 0; i < 4; ++i)
                b[at + i] = char(v >> (8 * i));
        };
        le32(14, 40);
        le32(18, static_cast<unsigned long>(width));
        le32(22, static_cast<unsigned long>(height));
        b[26] = 1;
        b[28] = 24;
        browser::DecodedPicture p(textFile(QString("%1x%2.bmp").arg(width).arg(height), b));
        EXPECT_TRUE(p.read().isNull()) << width << " x " << height;
        return p.status();
    };
    EXPECT_NE(bmp(10000, 10000), zvdec::Status::OverLimit);
    EXPECT_EQ(bmp(10001, 10000), zvdec::Status::OverLimit);
    EXPECT_NE(bmp(60000, 60000), zvdec::Status::Ok);  // beyond 32 bits of pixels: Qt's reader gives no size
    EXPECT_NE(bmp(4160, 3120), zvdec::Status::OverLimit);    // the camera's 13 MP
    EXPECT_NE(bmp(-1, 200000000), zvdec::Status::Ok);
    EXPECT_NE(bmp(0, 0), zvdec::Status::Ok);
    EXPECT_NE(bmp(0, 100), zvdec::Status::Ok);
}

// A picture whose header declares more pixels than the limit is not
// decoded: it gets the picture of an unreadable file of its kind, on the
// worker thread and on the GUI thread alike.
TEST_F(BrowserTest, PicScaleOfPictureAboveTheLimitGivesThePlaceholder)
{
    // Header only: 60000 x 60000 in 138 bytes.
    const QString huge = tiff("huge.tiff", {{60000, 60000}}, true);
    const QString big = bigMonoPng("big.png");
    CToolHelper h;
    h.SettingAllSets();
    const struct {
        QString path;
        QString broken;
    } cases[] = {{huge, textFile("broken.tiff", "not a picture")}, {big, textFile("broken.png", "not a picture")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QImage img, placeholder;
        CommonFunction::CommonPicScale(img, c.path, QSize(200, 200), true, h);
        CommonFunction::CommonPicScale(placeholder, c.broken, QSize(200, 200), true, h);
        ASSERT_FALSE(placeholder.isNull());
        EXPECT_EQ(img, placeholder);
        QPixmap pix, pixPlaceholder;
        CommonFunction::CommonPicScale(pix, c.path, QSize(200, 200), true);
        CommonFunction::CommonPicScale(pixPlaceholder, c.broken, QSize(200, 200), true);
        ASSERT_FALSE(pixPlaceholder.isNull());
        EXPECT_EQ(pix.toImage(), pixPlaceholder.toImage());
    }
    // Below the limit the picture itself is shown.
    const QString fine = tiff("fine.tiff", {{400, 100}});
    QImage img;
    CommonFunction::CommonPicScale(img, fine, QSize(200, 200), true, h);
    EXPECT_EQ(img.size(), QSize(200, 50));
    EXPECT_EQ(qGray(img.pixel(100, 25)), 60);
}

TEST_F(BrowserTest, FileItemCarriesEveryRole)
{
    picture("p.png", 64, 48);
    textFile("d.pdf", QByteArray(1536, 'x'));
    QStandardItem item;
    browser::fillFileItem(&item, folder(), "p.png", "yyyy/MM/dd hh:mm:ss");
    EXPECT_EQ(item.data(Name).toString(), "p.png");
    EXPECT_EQ(item.text(), "p.png");
    EXPECT_EQ(item.data(UrlPath).toString(), file("p.png"));
    EXPECT_EQ(item.data(ResolutionRatio).toString(), "64 x 48");
    EXPECT_EQ(item.data(FIcon).toInt(), 1);
    EXPECT_EQ(item.data(FPic).toInt(), 0);
    EXPECT_FALSE(item.data(FileType).toString().isEmpty());
    const QString today = QDateTime::currentDateTime().toString("yyyy/MM/dd");
    EXPECT_TRUE(item.data(LastModifiedTime).toString().startsWith(today));
    EXPECT_TRUE(item.data(CreateTime).toString().startsWith(today));
    EXPECT_EQ(item.data(LastModifiedTime).toString().size(), 19);

    QStandardItem pdf;
    browser::fillFileItem(&pdf, folder(), "d.pdf", "yyyy-MM-dd hh:mm:ss");
    EXPECT_FALSE(pdf.data(ResolutionRatio).isValid());
    EXPECT_EQ(pdf.data(Size).toString(), "1.5KB");
    EXPECT_EQ(pdf.data(LastModifiedTime).toString().mid(4, 1), "-");
}

// The listing's size is the one Qt's reader gives in the decode worker,
// which reads the file, not the program: a TIFF whose directory follows 40
// MB of pixel data, a JPEG whose frame follows 40 segments of 64 KB, 2 GB
// of holes after a 1 x 1 PNG (which no decoder reads), and a PNG with
// side data after its header (70 KB of text, 9 MB of deflated zeros in a
// compressed text chunk): each is listed with its size, and the program
// itself reads next to nothing of it. The last one's picture is shown as
// its thumbnail: Qt's reader decodes it within the worker's bounds.
TEST_F(BrowserTest, TheListingReadsNothingItself)
{
    const zvtest::Bytes tiny = zvtest::encode(".png", cv::Mat(1, 1, CV_8UC3, cv::Scalar(0, 0, 255)));
    const zvtest::Bytes late = zvtest::pngWithChunks(
        tiny, {{"tEXt", zvtest::cat({zvtest::text(std::string("Comment\0", 8)), zvtest::Bytes(70000, 'c')})},
               {"zTXt", zvtest::cat({zvtest::text(std::string("Comment\0\0", 9)), zvtest::deflatedZeros(9 << 20)})}});
    cv::Mat page(48, 64, CV_8UC3, cv::Scalar(200, 200, 200));
    const struct {
        const char* name;
        zvtest::SparseFile file;
        const char* size;  // as listed; nullptr: none
    } cases[] = {
        {"after.tif", zvtest::sparseTiff({{8000, 5000}}), "8000 x 5000"},
        {"segments.jpg", zvtest::jpegWithSegments(zvtest::encode(".jpg", page), 40, 65535), "64 x 48"},
        {"long.png", zvtest::withHoles(tiny, 0x7FFFFFFF), "1 x 1"},
        {"late.png", zvtest::withHoles(late, 0), "1 x 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(zvtest::writeSparse(file(c.name).toStdString(), c.file));
        const uint64_t before = zvtest::bytesReadByProcess();
        QStandardItem item;
        browser::fillFileItem(&item, folder(), c.name, "yyyy/MM/dd hh:mm:ss");
        EXPECT_LE(zvtest::bytesReadByProcess() - before, uint64_t(64) << 10);
        EXPECT_EQ(item.data(ResolutionRatio).toString(), c.size ? QString(c.size) : QString());
    }
    CToolHelper h;
    h.SettingAllSets();
    QImage thumbnail;
    CommonFunction::CommonPicScale(thumbnail, file("late.png"), QSize(200, 200), true, h);
    ASSERT_EQ(thumbnail.size(), QSize(1, 1));
    EXPECT_EQ(QColor(thumbnail.pixel(0, 0)), QColor(Qt::red));
}

// A thumbnail of a picture decoded whole that is far larger than its
// thumbnail (a 1-bit page and a grey picture of 18 megapixels, stored as
// TIFF) looks as the whole picture scaled smoothly: the same size, and each
// pixel within a few grey levels, though no 32-bit copy of the whole was
// made for it. A small one is the whole scaled, as it always was.
TEST_F(BrowserTest, AThumbnailOfALargePictureLooksAsTheWholeScaled)
{
    CToolHelper h;
    h.SettingAllSets();
    QImage bits(9000, 2000, QImage::Format_Mono);
    bits.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    QImage grey(6000, 3000, QImage::Format_Grayscale8);
    for (int y = 0; y < bits.height(); ++y)
        for (int x = 0; x < bits.width(); ++x)  // black, then fine stripes, then white
            bits.setPixel(x, y, x < 3000 ? 0 : x < 6000 ? ((x + y / 7) & 1) : 1);
    for (int y = 0; y < grey.height(); ++y) {
        uchar* row = grey.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            row[x] = static_cast<uchar>((x * 255 / 5999 + (y / 500) * 40) % 256);
    }
    const QImage small = grey.copy(0, 0, 1200, 900);
    const struct {
        const char* name;
        const QImage& picture;
    } cases[] = {{"bits.tif", bits}, {"grey.tif", grey}, {"small.tif", small}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.picture.save(file(c.name), "tiff"));
        QImage thumbnail;
        CommonFunction::CommonPicScale(thumbnail, file(c.name), QSize(200, 200), true, h);
        QImage whole(file(c.name));
        ASSERT_FALSE(whole.isNull());
        browser::fitInto(whole, whole.size(), QSize(200, 200));
        ASSERT_EQ(thumbnail.size(), whole.size());
        // Pixels apart by more than a few grey levels: at the hard edges only.
        int apart = 0, worst = 0;
        double total = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x) {
                const int d = qAbs(qGray(thumbnail.pixel(x, y)) - qGray(whole.pixel(x, y)));
                apart += d > 6;
                worst = qMax(worst, d);
                total += d;
            }
        const int pixels = whole.width() * whole.height();
        fprintf(stderr, "%s: mean %.2f, worst %d, %d of %d apart\n", c.name, total / pixels, worst, apart, pixels);
        if (&c.picture == &small) {
            EXPECT_EQ(thumbnail, whole);
        } else {
            EXPECT_LT(total / pixels, 1.0);
            EXPECT_LT(apart * 50, pixels);
        }
    }
}

// ---- watcher ---------------------------------------------------------------

namespace {

struct WatchLog {
    QStringList created, deleted, renamed;
    explicit WatchLog(const QString& path)
    {
        FileSystemWatcher::addWatchPath(path);
        FileSystemWatcher* w = FileSystemWatcher::getInstance();
        c1 = QObject::connect(w, &FileSystemWatcher::signalFileCreated,
                              [this](const QString&, const QString& n) { created << n; });
        c2 = QObject::connect(w, &FileSystemWatcher::signalFileDeleted,
                              [this](const QString&, const QString& n) { deleted << n; });
        c3 = QObject::connect(w, &FileSystemWatcher::signalFileNameChanged,
                              [this](const QString&, const QString& o, const QString& n) { renamed << o + ">" + n; });
        this->path = path;
    }
    ~WatchLog()
    {
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        QObject::disconnect(c3);
        FileSystemWatcher::removeWatchPath(path);
    }
    int total() const { return created.size() + deleted.size() + renamed.size(); }
    QString path;
    QMetaObject::Connection c1, c2, c3;
};

}  // namespace

TEST_F(BrowserTest, WatcherReportsOneRenameForOneRename)
{
    picture("a.jpg");
    WatchLog log(folder());
    ASSERT_TRUE(QFile::rename(file("a.jpg"), file("b.jpg")));
    ZV_ASSERT_SOON_EQ(log.renamed, QStringList{"a.jpg>b.jpg"});
    // A later change reported: what the rename brought is all in by then.
    picture("later.png");
    ZV_ASSERT_SOON_EQ(log.created, QStringList{"later.png"});
    EXPECT_EQ(log.renamed, QStringList{"a.jpg>b.jpg"});
    EXPECT_TRUE(log.deleted.isEmpty());
}

TEST_F(BrowserTest, WatcherReportsCreationsAndDeletions)
{
    WatchLog log(folder());
    picture("new.png");
    ZV_ASSERT_SOON_EQ(log.created, QStringList{"new.png"});
    ASSERT_TRUE(QFile::remove(file("new.png")));
    ZV_ASSERT_SOON_EQ(log.deleted, QStringList{"new.png"});
    ASSERT_TRUE(QDir(folder()).mkdir("sub"));
    ZV_ASSERT_SOON_EQ(log.created, (QStringList{"new.png", "sub"}));
    EXPECT_TRUE(log.renamed.isEmpty());
}

TEST_F(BrowserTest, WatcherStopsAfterRemoveAndIgnoresUnknownPaths)
{
    FileSystemWatcher::removeWatchPath(file("never-added"));
    ASSERT_NE(FileSystemWatcher::getInstance(), nullptr);
    int events = 0;
    {
        WatchLog log(folder());
        picture("one.png");
        ZV_ASSERT_SOON_EQ(log.total(), 1);
        events = log.total();
    }
    QStringList late;
    auto c = QObject::connect(FileSystemWatcher::getInstance(), &FileSystemWatcher::signalFileCreated,
                              [&](const QString&, const QString& n) { late << n; });
    ASSERT_TRUE(QDir(folder()).mkdir("other"));
    FileSystemWatcher::addWatchPath(file("other"));
    picture("two.png");
    // A change in a folder still watched, made after: reported only once the
    // one before would have been.
    picture("other/three.png");
    (void)QTest::qWaitFor([&] { return !late.isEmpty(); }, 30000);
    FileSystemWatcher::removeWatchPath(file("other"));
    QObject::disconnect(c);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(late, QStringList{"three.png"});
}

TEST_F(BrowserTest, WatcherPairsSurplusNamesAsCreations)
{
    picture("a.jpg");
    WatchLog log(folder());
    // One notification that covers a rename and a new file: the events are
    // taken before the event loop sees the platform's notifications.
    QFile::rename(file("a.jpg"), file("b.jpg"));
    picture("c.jpg");
    FileSystemWatcher::getInstance()->directoryUpdated(folder());
    // The platform's notifications of both come before that of a later
    // change, and add nothing.
    picture("later.png");
    ZV_ASSERT_SOON_EQ(log.created, (QStringList{"c.jpg", "later.png"}));
    EXPECT_EQ(log.renamed, QStringList{"a.jpg>b.jpg"});
    EXPECT_TRUE(log.deleted.isEmpty());
}

// ---- folder loader ---------------------------------------------------------

namespace {

QList<QStandardItem*> runLoader(const QString& path, bool* finished)
{
    DetailLoadThread loader;
    loader.slotSetDetailPath(path);
    QList<QStandardItem*> items;
    *finished = false;
    QObject ctx;
    QObject::connect(&loader, &DetailLoadThread::signalAddItem, &ctx, [&](QStandardItem* it) { items << it; });
    QObject::connect(&loader, &DetailLoadThread::signalFinish, &ctx, [&] { *finished = true; });
    loader.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return *finished; }, 30000));
    loader.wait();
    QCoreApplication::sendPostedEvents(&ctx);
    return items;
}

}  // namespace

TEST_F(BrowserTest, LoaderListsPicturesAndPdfFilesInNameOrder)
{
    picture("b.png");
    picture("A.jpg");
    textFile("c.pdf");
    textFile("notes.txt");
    textFile("upper.JPG");
    QDir(folder()).mkdir("dir.jpg");
    bool finished = false;
    const QList<QStandardItem*> items = runLoader(folder(), &finished);
    QStringList names;
    for (QStandardItem* it : items) {
        names << it->data(Name).toString();
        EXPECT_EQ(it->data(UrlPath).toString(), file(it->data(Name).toString()));
        EXPECT_EQ(it->data(LastModifiedTime).toString().mid(4, 1), "/");
    }
    qDeleteAll(items);
    EXPECT_TRUE(finished);
    EXPECT_EQ(names, (QStringList{"A.jpg", "b.png", "c.pdf"}));
}

TEST_F(BrowserTest, LoaderAsksTheSizesOfManyPicturesInOneRequestABatch)
{
    // 70 pictures, a PDF and a damaged JPEG: two requests of the decode
    // worker, and each row's size as Qt's reader gives it.
    for (int i = 0; i < 70; ++i)
        picture(QString("p%1.%2").arg(i, 2, 10, QLatin1Char('0')).arg(i % 2 ? "png" : "jpg"), 10 + i, 5 + i % 7);
    textFile("doc.pdf");
    textFile("zz.jpg", "not a picture");
    (void)zvdec::describe(file("p00.jpg").toStdString());  // the pool started
    const unsigned long before = zvdec::testing::counters().requests;
    bool finished = false;
    const QList<QStandardItem*> items = runLoader(folder(), &finished);
    const unsigned long requests = zvdec::testing::counters().requests - before;
    EXPECT_TRUE(finished);
    ASSERT_EQ(items.size(), 72);
    EXPECT_EQ(requests, 2u);
    for (QStandardItem* it : items) {
        const QString name = it->data(Name).toString();
        const QSize size = QImageReader(file(name)).size();
        if (size.isValid())
            EXPECT_EQ(it->data(ResolutionRatio).toString(), QString("%1 x %2").arg(size.width()).arg(size.height()))
                << name.toStdString();
        else
            EXPECT_FALSE(it->data(ResolutionRatio).isValid()) << name.toStdString();
    }
    qDeleteAll(items);
}

TEST_F(BrowserTest, UpdatingManyRowsAsksOnlyForTheFilesThatChanged)
{
    QStringList names;
    for (int i = 0; i < 5; ++i)
        names << QFileInfo(picture(QString("u%1.png").arg(i), 20 + i, 10)).fileName();
    QVector<QStandardItem*> items;
    for (int i = 0; i < names.size(); ++i)
        items << new QStandardItem;
    const QString format = QString::fromLatin1(browser::kLoaderTimeFormat);
    EXPECT_EQ(browser::updateFileItems(items, folder(), names, format),
              QVector<browser::ItemUpdate>(5, browser::ItemUpdate::Filled));
    EXPECT_EQ(items[3]->data(ResolutionRatio).toString(), "23 x 10");
    const unsigned long before = zvdec::testing::counters().requests;
    EXPECT_EQ(browser::updateFileItems(items, folder(), names, format),
              QVector<browser::ItemUpdate>(5, browser::ItemUpdate::Same));
    EXPECT_EQ(zvdec::testing::counters().requests, before);
    // One picture rewritten at another size, one gone.
    picture(names[1], 31, 17);
    ASSERT_TRUE(QFile::remove(file(names[4])));
    const QVector<browser::ItemUpdate> updates = browser::updateFileItems(items, folder(), names, format);
    EXPECT_EQ(updates, (QVector<browser::ItemUpdate>{browser::ItemUpdate::Same, browser::ItemUpdate::Filled,
                                                     browser::ItemUpdate::Same, browser::ItemUpdate::Same,
                                                     browser::ItemUpdate::Gone}));
    EXPECT_EQ(items[1]->data(ResolutionRatio).toString(), "31 x 17");
    qDeleteAll(items);
}

TEST_F(BrowserTest, LoaderOfMissingFolderOrFileOnlyFinishes)
{
    picture("a.png");
    for (const QString& p : {file("missing"), file("a.png")}) {
        bool finished = false;
        const QList<QStandardItem*> items = runLoader(p, &finished);
        EXPECT_TRUE(finished);
        EXPECT_TRUE(items.isEmpty());
        qDeleteAll(items);
    }
}

TEST_F(BrowserTest, LoaderStopsWhenClosed)
{
    for (int i = 0; i < 5; ++i)
        picture(QString("p%1.png").arg(i));
    DetailLoadThread loader;
    loader.slotSetDetailPath(folder());
    loader.close();
    QList<QStandardItem*> items;
    QObject ctx;
    QObject::connect(&loader, &DetailLoadThread::signalAddItem, &ctx, [&](QStandardItem* it) { items << it; });
    QSignalSpy finish(&loader, &DetailLoadThread::signalFinish);
    loader.start();
    ASSERT_TRUE(loader.wait(30000));
    QCoreApplication::sendPostedEvents(&ctx);
    EXPECT_EQ(finish.count(), 1);
    EXPECT_TRUE(items.isEmpty());
    qDeleteAll(items);
}

// ---- thumbnail loader ------------------------------------------------------

namespace {

struct PicLog {
    QList<int> rows;
    QList<QSize> sizes;
    QStringList paths;
};

}  // namespace

TEST_F(BrowserTest, ThumbnailRequestBeyondTheModelStopsAtItsLastRow)
{
    QStringList paths;
    for (int i = 0; i < 5; ++i)
        paths << picture(QString("p%1.jpg").arg(i), 400, 300);
    PicThread t;
    PicLog log;
    QObject ctx;
    QObject::connect(&t, &PicThread::SignalSetPic, &ctx, [&](QImage img, int row, QString path) {
        log.rows << row;
        log.sizes << img.size();
        log.paths << path;
    });
    t.start();
    t.SlotAddPic(paths, 0, 12, 5, {0, 0, 0, 0, 0});
    ZV_ASSERT_SOON_EQ(log.rows.size(), 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.idle(); }, 30000));
    handlePosted();  // all it made
    EXPECT_EQ(log.rows, (QList<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(log.paths, paths);
    for (const QSize& s : log.sizes)
        EXPECT_EQ(s, QSize(200, 150));
    t.setClose(false);
    EXPECT_TRUE(t.wait(30000));
}

TEST_F(BrowserTest, ThumbnailsSkipLoadedRowsAndPdfFiles)
{
    const QString a = picture("a.png");
    const QString b = picture("b.png");
    const QString pdf = textFile("c.pdf");
    PicThread t;
    QList<int> rows;
    QObject ctx;
    QObject::connect(&t, &PicThread::SignalSetPic, &ctx, [&](QImage, int row, QString) { rows << row; });
    t.start();
    t.SlotAddPic({a, b, pdf}, 3, 6, 6, {1, 0, 0});
    ZV_ASSERT_SOON_EQ(rows, QList<int>{4});
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.idle(); }, 30000));
    handlePosted();
    EXPECT_EQ(rows, QList<int>{4});
}

TEST_F(BrowserTest, NewestThumbnailRequestWins)
{
    QStringList first;
    for (int i = 0; i < 30; ++i)
        first << picture(QString("big%1.jpg").arg(i), 40, 30);
    const QString last = picture("last.png");
    PicThread t;
    QStringList done;
    QObject ctx;
    QObject::connect(&t, &PicThread::SignalSetPic, &ctx, [&](QImage, int, QString p) { done << p; });
    QList<int> zeros;
    for (int i = 0; i < 30; ++i)
        zeros << 0;
    // Both requests are queued before the thread starts: only the newest runs.
    t.SlotAddPic(first, 0, 30, 30, zeros);
    t.SlotAddPic({last}, 7, 7, 30, {0});
    t.start();
    ZV_ASSERT_SOON_EQ(done, QStringList{last});
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.idle(); }, 30000));
    handlePosted();
    EXPECT_EQ(done, QStringList{last});
}

TEST_F(BrowserTest, ThumbnailThreadWaitsIdleAndStopsOnRequest)
{
    PicThread t;
    t.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return t.idle(); }, 30000));
    EXPECT_TRUE(t.isRunning());
    t.setClose(false);
    EXPECT_TRUE(t.wait(30000));
}

// Which of Qt's readers gets a file is chosen from its bytes, never from
// its name: the worker's reader has the open file and no name. The size
// listed is the one Qt's reader gives, and the picture decodes to it; one
// that declares more than the limit is refused.
TEST_F(BrowserTest, TheReaderIsChosenByContentAndGivesItsSize)
{
    // A GIF whose screen has a side of 0 takes it from the first frame, to
    // its far edge, as Qt's reader does.
    auto gif = [](int screenW, int screenH, int left, int top, int w, int h) {
        QByteArray b("GIF89a");
        auto le = [&b](int v) {
            b.append(char(v & 0xFF));
            b.append(char(v >> 8));
        };
        le(screenW);
        le(screenH);
        b.append(char(0x80)).append(char(0)).append(char(0));  // two colours
        b.append(QByteArray("\0\0\0\xff\xff\xff", 6));
        b.append(QByteArray("\x21\xfe\x03" "abc" "\x00", 7));  // a comment before the frame
        b.append(char(0x2C));
        le(left);
        le(top);
        le(w);
        le(h);
        b.append(char(0)).append(char(2)).append(QByteArray("\x02\x44\x01\x00\x3b", 5));
        return b;
    };
    // An OS/2 BMP whose height Qt reads as negative (top-down), other
    // decoders as it stands.
    auto coreBmp = [](quint16 w, quint16 h) {
        QByteArray b("BM", 2);
        b.append(QByteArray(8, '\0')).append(char(26)).append(QByteArray(3, '\0'));
        b.append(char(12)).append(QByteArray(3, '\0'));
        b.append(char(w & 0xFF)).append(char(w >> 8)).append(char(h & 0xFF)).append(char(h >> 8));
        b.append(char(1)).append(char(0)).append(char(24)).append(char(0));
        return b.append(QByteArray(3 * 64, '\x28'));
    };
    const QString png = picture("png.jpg", 40, 20, "png");  // a PNG under a JPEG name
    const QString xpm = file("xpm.png");
    {
        QImage small(8, 6, QImage::Format_RGB32);
        small.fill(Qt::red);
        ASSERT_TRUE(small.save(xpm, "xpm"));
    }
    const struct {
        QString path;
        bool decodable;
        QSize size;
    } cases[] = {
        {png, true, QSize(40, 20)},
        {picture("bmp.png", 12, 7, "bmp"), true, QSize(12, 7)},
        {picture("ppm.tiff", 9, 5, "ppm"), true, QSize(9, 5)},
        {textFile("screen.gif", gif(30, 10, 0, 0, 3, 3)), true, QSize(30, 10)},
        {textFile("frame.gif", gif(0, 0, 100, 100, 50, 50)), true, QSize(150, 150)},
        {textFile("half.gif", gif(10, 0, 5, 5, 30, 40)), true, QSize(10, 45)},
        {textFile("far.gif", gif(0, 0, 60000, 60000, 50, 50)), false, QSize(60050, 60050)},
        {xpm, true, QSize(8, 6)},
        {textFile("core.bmp", coreBmp(8, 8)), true, QSize(8, 8)},
    };
    for (const auto& c : cases) {
        browser::DecodedPicture p(c.path);
        EXPECT_EQ(p.size(), c.size) << c.path.toStdString();
        const QImage img = p.read();
        EXPECT_EQ(img.isNull(), !c.decodable) << c.path.toStdString();
        if (c.decodable) {
            EXPECT_EQ(img.size(), c.size) << c.path.toStdString();
        } else {
            EXPECT_EQ(p.status(), zvdec::Status::OverLimit) << c.path.toStdString();
        }
    }
    // The PNG under its JPEG name decodes to its own pixels.
    EXPECT_EQ(QColor(browser::DecodedPicture(png).read().pixel(2, 10)), QColor(Qt::red));
    // An OS/2 BMP whose height Qt reads as negative (top-down): the answer
    // is Qt's own on the file. Its data end after 9 rows; Qt leaves the rows
    // past them unwritten, so only those 9 are compared.
    const QString signedBmp = textFile("signed.bmp", coreBmp(6, 0xFF04));
    QFile own(signedBmp);
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    QImageReader byContent(&own, QByteArray());
    const QSize qtSize = byContent.size();
    const QImage qtPicture = byContent.read();
    browser::DecodedPicture p(signedBmp);
    EXPECT_EQ(p.size(), qtSize.isValid() && !qtSize.isEmpty() ? qtSize : QSize());
    const QImage answer = p.read();
    ASSERT_EQ(answer.isNull(), qtPicture.isNull());
    if (!qtPicture.isNull()) {
        EXPECT_EQ(answer.size(), qtPicture.size());
        EXPECT_EQ(answer.format(), qtPicture.format());
        const int rows = std::min(9, qtPicture.height());
        EXPECT_EQ(answer.copy(0, 0, answer.width(), rows), qtPicture.copy(0, 0, qtPicture.width(), rows));
    }
}

// Files whose data gives far more than their pixels (a 1 x 1 PNG with
// 256 MiB of zeros inflated after its row; a 1 x 1 GIF whose codes give
// some 170 million pixels), which Qt's reader decodes whole, cost the
// program nothing: the worker reads and decodes them within its bounds,
// giving their picture or, killed past its budget, none and the reason.
// The program decodes none of them itself and does not grow. Usual files of
// both kinds decode to their size.
TEST_F(BrowserTest, PicturesGivingFarMoreThanTheirPixelsCostTheProgramNothing)
{
    const struct {
        const char* name;
        const char* format;
        zvtest::Bytes bytes;
    } costly[] = {
        {"rows.png", "png", zvtest::pngOfRows(1, 1, 8, 0, false, zvtest::PngDeflate::Best, 256)},
        {"codes.gif", "gif", zvtest::gifWithLongCodes(1, 1, 1, 1, 40000)},
    };
    for (const auto& c : costly) {
        SCOPED_TRACE(c.name);
        QByteArray bytes(reinterpret_cast<const char*>(c.bytes.data()), static_cast<int>(c.bytes.size()));
        QBuffer buffer(&bytes);
        QImageReader alone(&buffer, c.format);
        EXPECT_EQ(alone.read().size(), QSize(1, 1));  // after all of its data
        const QString path = textFile(c.name, bytes);
        const zvtest::MeasuredChild m = zvtest::runMeasured(
            [&]() {
                // The program hands the worker its descriptor and decodes
                // nothing itself. (What this process reads counts the
                // watchdog's reads of the worker's /proc files as well, so
                // it tells nothing of the picture's bytes.)
                browser::DecodedPicture p(path);
                const QImage img = p.read();
                int faults = 0;
                if (img.isNull() ? p.status() != zvdec::Status::Killed : img.size() != QSize(1, 1)) faults |= 1;
                if (zvdec::testing::counters().inProcess != 0) faults |= 4;
                return faults;
            },
            size_t(1) << 30, 50);
        ASSERT_TRUE(m.result.exited) << m.result.describe();
        EXPECT_EQ(m.result.code, 0);
        EXPECT_LT(m.peakGrowthBytes, size_t(32) << 20) << (m.peakGrowthBytes >> 20) << " MB";
    }
    const struct {
        const char* name;
        zvtest::Bytes bytes;
        QSize size;
    } usual[] = {
        {"interlaced.png", zvtest::pngOfRows(37, 23, 8, 2, true, zvtest::PngDeflate::FlushedRows), QSize(37, 23)},
        {"pixels.gif", zvtest::gifOfPixels(37, 23), QSize(37, 23)},
        {"long.gif", zvtest::gifWithLongCodes(3000, 3000, 3000, 3000, 100), QSize(3000, 3000)},
    };
    for (const auto& c : usual) {
        SCOPED_TRACE(c.name);
        const QString path = textFile(
            c.name, QByteArray(reinterpret_cast<const char*>(c.bytes.data()), static_cast<int>(c.bytes.size())));
        browser::DecodedPicture p(path);
        EXPECT_EQ(p.size(), c.size);
        EXPECT_EQ(p.read().size(), c.size) << p.why().toStdString();
    }
}
