// The main window with pictures in its save folder whose decoding would
// cost far more than their pixels, or whose files are far longer than
// their pictures: the listing, the thumbnails, the preview and the
// rotation have them decoded by the decode worker within its bounds. The
// program shows each picture or its file-type picture and does not grow;
// the workers read what the decoders read, not the whole file.
#include <QImageReader>
#include <QTest>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ostream>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "DecodeTesting.h"
#include "browsercommon.h"
#include "browserjobs.h"
#include "child_limits.h"
#include "picture_claims.h"
#include "sparse_pictures.h"
#include "test_main_fixture.h"

namespace {

bool writeFile(const QString& path, const zvtest::Bytes& bytes)
{
    QFile f(path);
    return !bytes.empty() && f.open(QIODevice::WriteOnly) &&
           f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) ==
               static_cast<qint64>(bytes.size());
}

// The same picture but for the edges of its drawing (the vector pictures
// come out a little differently each time they are drawn).
bool looksAlike(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return false;
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differ += a.pixel(x, y) != b.pixel(x, y);
    return differ * 20 < a.width() * a.height();
}

// What the decode workers of this process have read so far (those alive).
uint64_t bytesReadByWorkers()
{
    return zvtest::bytesReadByProcesses(zvdec::testing::workerPids());
}

// A 1 x 1 PNG with count empty text chunks whose check sums fail.
zvtest::Bytes badSums(int count)
{
    const zvtest::Bytes png = zvtest::pngOfRows(1, 1, 8, 0, false, zvtest::PngDeflate::Best);
    zvtest::Bytes chunk = zvtest::pngChunkBytes({"tEXt", {}});
    chunk.back() ^= 1;
    zvtest::Bytes b(png.begin(), png.begin() + 33);
    for (int i = 0; i < count; ++i)
        b.insert(b.end(), chunk.begin(), chunk.end());
    b.insert(b.end(), png.begin() + 33, png.end());
    return b;
}

// Pictures whose decoding costs far more than their pixels, and the size
// Qt's reader gives for each.
struct Costly {
    const char* name;
    zvtest::Bytes bytes;
    QSize size;
};

std::vector<Costly> costlyPictures()
{
    // Some 1.4 GB of text behind a few hundred kilobytes: Qt's PNG reader
    // inflates and copies each chunk, several times over.
    constexpr size_t kText = size_t(8) << 20;
    std::vector<Costly> files;
    files.push_back({"text.png", zvtest::pngWithSideData(1, 1, "zTXt", 60, kText), {1, 1}});
    files.push_back({"late.png", zvtest::pngWithSideData(1, 1, "iTXt", 60, kText, true), {1, 1}});
    files.push_back({"profile.png", zvtest::pngWithSideData(1, 1, "iCCP", 20, kText), {1, 1}});
    // One 16384 x 16384 tile for a 16 x 16 picture.
    files.push_back({"tile.tiff", zvtest::tiledTiff(16, 16, 16384, 16384), {16, 16}});
    // A GiB of zeros inflated after the one row of a 1 x 1 picture: seconds
    // of work for each reader.
    files.push_back({"rows.png", zvtest::pngOfRows(1, 1, 8, 0, false, zvtest::PngDeflate::Best, 1024), {1, 1}});
    // A thousand side chunks whose check sums fail: a warning each.
    files.push_back({"sums.png", badSums(1000), {1, 1}});
    // Some 400 million pixels of LZW codes for a 1 x 1 picture.
    files.push_back({"codes.gif", zvtest::gifWithLongCodes(1, 1, 1, 1, 100000), {1, 1}});
    // 12000 JPEG strips sharing one stream of 99 scans.
    files.push_back(
        {"scans.tiff", zvtest::sharedStripsTiff(zvtest::jpegOfScans(16, 16, 99), 7, 16, 16, 12000), {16, 192000}});
    return files;
}

// The costly pictures in two folders of half of them each (every other
// one): each half's decodes are killed at their bounds one after another,
// which on a loaded machine would take the whole set near a case's time.
class CostlyFolder : public MainTest, public ::testing::WithParamInterface<int> {
protected:
    std::vector<Costly> half() const
    {
        std::vector<Costly> all = costlyPictures(), mine;
        for (size_t i = 0; i < all.size(); ++i)
            if (static_cast<int>(i % 2) == GetParam())
                mine.push_back(std::move(all[i]));
        return mine;
    }
};

TEST_P(CostlyFolder, PicturesThatCostFarMoreThanTheirPixelsCostTheProgramNothing)
{
    writeSettings({}, {});
    QDir().mkpath(saveDir());
    picture("a.png", Qt::red, 40, 20);
    const std::vector<Costly> costly = half();
    for (const auto& c : costly)
        ASSERT_TRUE(writeFile(saveDir() + "/" + c.name, c.bytes)) << c.name;
    const int rows = 1 + static_cast<int>(costly.size());
    const zvtest::MeasuredChild m = zvtest::runMeasured(
        [&]() {
            ADFmain* w = start();
            w->show();
            if (!QTest::qWaitForWindowExposed(w))
                return 16;
            GImageWidget* b = w->browser();
            if (!QTest::qWaitFor([&] { return b->picModel()->rowCount() == rows; }, 20000))
                return 17;
            // Every thumbnail request answered.
            auto thumbnailsDone = [&] {
                for (int r = 0; r < rows; ++r)
                    if (b->picModel()->item(r, 0)->data(FPic).toInt() != 1)
                        return false;
                return true;
            };
            if (!QTest::qWaitFor(thumbnailsDone, 40000))
                return 18;
            // The file-type picture of a file that gives none: that of an
            // unreadable file of its kind, outside the save folder.
            CToolHelper helper;
            helper.SettingAllSets();
            QMap<QString, QImage> typePicture;
            for (const char* suffix : {"png", "tiff", "gif"}) {
                const QString broken = home + "/broken." + suffix;
                QFile f(broken);
                if (!f.open(QIODevice::WriteOnly) || f.write("not a picture") <= 0)
                    return 19;
                f.close();
                QImage img;
                CommonFunction::CommonPicScale(img, broken, QSize(200, 200), true, helper);
                if (img.isNull() && std::strcmp(suffix, "gif") != 0)  // a GIF has no type picture: none is shown
                    return 20;
                // As the browser puts a thumbnail into its row.
                typePicture[suffix] = img.isNull() ? QImage()
                                                   : QIcon(QPixmap::fromImage(img)).pixmap(200, 200).toImage().convertToFormat(
                                                         QImage::Format_ARGB32);
            }
            int faults = 0;
            b->setPreShowModel(PrePic);
            for (int r = 0; r < rows; ++r) {
                QStandardItem* item = b->picModel()->item(r, 0);
                const QString name = item->data(Name).toString();
                const bool control = name == "a.png";
                QSize size(40, 20);
                for (const auto& c : costly)
                    if (name == c.name)
                        size = c.size;
                // Listed with the size Qt's reader gives, or with none where
                // the worker was killed for the file.
                const QString listed = item->data(ResolutionRatio).toString();
                if (listed != QString("%1 x %2").arg(size.width()).arg(size.height()) &&
                    (control || !listed.isEmpty())) {
                    fprintf(stderr, "%s: listed as %s\n", qPrintable(name), qPrintable(listed));
                    faults |= 1;
                }
                // Its own picture at its thumbnail's size, or, for a file that
                // gives none, its file-type picture.
                const QImage shown = item->icon().pixmap(200, 200).toImage().convertToFormat(QImage::Format_ARGB32);
                const QImage type = typePicture.value(QFileInfo(name).suffix());
                const QSize thumbnail = browser::fittedSize(size, size, QSize(200, 200));
                const bool own = shown.size() == thumbnail;
                const bool typed = type.isNull() ? shown.isNull() : looksAlike(shown, type);
                if (control ? !own || QColor(shown.pixel(5, 5)) != QColor(Qt::red) : !own && !typed) {
                    fprintf(stderr, "%s: thumbnail %d x %d\n", qPrintable(name), shown.width(), shown.height());
                    faults |= 2;
                }
                fprintf(stderr, "%s: %s\n", qPrintable(name), own ? "its picture" : "its file-type picture");
                // The preview of each.
                emit b->tableView()->clicked(b->proxyModel()->mapFromSource(b->picModel()->index(r, 0)));
                QCoreApplication::processEvents();
                if (!b->prePicWidget()->currentItem() ||
                    b->prePicWidget()->currentItem()->data(Name) != item->data(Name))
                    faults |= 4;
            }
            return faults;
        },
        size_t(3) << 30, 58);
    ASSERT_TRUE(m.result.exited) << m.result.describe();
    EXPECT_EQ(m.result.code, 0) << m.result.describe();
    ASSERT_NE(m.peakGrowthBytes, SIZE_MAX);
    fprintf(stderr, "peak growth %zu MB, %.1f s\n", m.peakGrowthBytes >> 20, m.seconds);
    EXPECT_LT(m.peakGrowthBytes, size_t(300) << 20) << "peak growth " << (m.peakGrowthBytes >> 20) << " MB";
}

INSTANTIATE_TEST_SUITE_P(Halves, CostlyFolder, ::testing::Values(0, 1));

// The rotation of each of them turns a picture it writes back whole, or
// refuses it and leaves its file as it was, and the program does not grow.
TEST_F(MainTest, TheRotationOfPicturesThatCostFarMoreThanTheirPixelsCostsTheProgramNothing)
{
    QDir().mkpath(saveDir());
    const std::vector<Costly> costly = costlyPictures();
    for (const auto& c : costly)
        ASSERT_TRUE(writeFile(saveDir() + "/" + c.name, c.bytes)) << c.name;
    const zvtest::MeasuredChild m = zvtest::runMeasured(
        [&]() {
            int faults = 0;
            for (const auto& c : costly) {
                const QString path = saveDir() + "/" + c.name;
                if (CMaskThread::rotateFile(path, 0)) {
                    fprintf(stderr, "%s: turned\n", c.name);
                    if (QImageReader(path).size() != c.size.transposed())
                        faults |= 1;
                } else {
                    QFile f(path);
                    if (!f.open(QIODevice::ReadOnly) ||
                        f.readAll() != QByteArray(reinterpret_cast<const char*>(c.bytes.data()), int(c.bytes.size())))
                        faults |= 2;
                }
            }
            return faults;
        },
        size_t(3) << 30, 58);
    ASSERT_TRUE(m.result.exited) << m.result.describe();
    EXPECT_EQ(m.result.code, 0) << m.result.describe();
    ASSERT_NE(m.peakGrowthBytes, SIZE_MAX);
    EXPECT_LT(m.peakGrowthBytes, size_t(300) << 20) << "peak growth " << (m.peakGrowthBytes >> 20) << " MB";
}

// Files of 2^31 - 1 bytes, all holes but for a picture at their start, in
// the save folder: a 1 x 1 PNG, a flat 10000 x 9999 JPEG (whose header lets
// its picture take all of the file) and a 1-bit 10000 x 10000 TIFF; and
// the first linked into the folder under a second name while it is shown.
// The listing (on its thread, then on the watcher's refresh on the GUI
// thread) and the thumbnails have the decode workers read their pictures
// and not what follows, in a child whose reads and memory are counted (the
// workers' reads as well): each shows its size and its picture, the
// picture beside them its own, and the folder costs what the same
// pictures cost without what follows them.
class LargeFolderTest : public MainTest {
protected:
    // The program's peak growth with the save folder of large pictures, each
    // plain or padded to 2 GiB; SIZE_MAX where it could not be measured.
    size_t largeFolderGrowth(bool padded);
};

size_t LargeFolderTest::largeFolderGrowth(bool padded)
{
    writeSettings({}, {});
    const zvtest::Bytes tiny = zvtest::encode(".png", cv::Mat(1, 1, CV_8UC3, cv::Scalar(255, 0, 0)));
    const std::vector<zvtest::LargePicture> large = zvtest::largePaddedPictures();
    uint64_t pictures = tiny.size();
    for (const auto& l : large)
        pictures += l.pictureBytes;
    {
        QDir(saveDir()).removeRecursively();
        QDir().mkpath(saveDir());
        picture("a.png", Qt::red, 40, 20);
        const uint64_t length = padded ? 0x7FFFFFFF : 0;
        const QString big = saveDir() + "/big.png";
        bool written = zvtest::writeSparse(big.toStdString(), zvtest::withHoles(tiny, length));
        for (const auto& l : large)
            written = written && zvtest::writeSparse((saveDir() + "/" + l.name).toStdString(), padded ? l.padded : l.plain);
        if (!written) {
            ADD_FAILURE() << "cannot write the pictures";
            return SIZE_MAX;
        }
        const zvtest::MeasuredChild m = zvtest::runMeasured(
            [&]() {
                const uint64_t before = zvtest::bytesReadByProcess();
                ADFmain* w = start();
                w->show();
                if (!QTest::qWaitForWindowExposed(w))
                    return 64;
                GImageWidget* browser = w->browser();
                auto thumbnailsDone = [&](int rows) {
                    if (browser->picModel()->rowCount() != rows)
                        return false;
                    for (int r = 0; r < rows; ++r)
                        if (browser->picModel()->item(r, 0)->data(FPic).toInt() != 1)
                            return false;
                    return true;
                };
                if (!QTest::qWaitFor([&] { return thumbnailsDone(4); }, 30000))
                    return 65;
                // A second name of the same file, made while the folder is shown.
                if (::link(QFile::encodeName(big).constData(),
                           QFile::encodeName(saveDir() + "/again.png").constData()) != 0)
                    return 66;
                if (!QTest::qWaitFor([&] { return thumbnailsDone(5); }, 30000))
                    return 67;
                int faults = 0;
                const struct {
                    const char* name;
                    const char* size;
                    QSize shown;
                    QColor colour;
                } expected[] = {
                    {"a.png", "40 x 20", QSize(40, 20), Qt::red},
                    {"big.png", "1 x 1", QSize(1, 1), Qt::blue},
                    {"again.png", "1 x 1", QSize(1, 1), Qt::blue},
                    {"flat.jpg", "10000 x 9999", QSize(200, 200), QColor(128, 128, 128)},
                    {"bits.tif", "10000 x 10000", QSize(200, 200), Qt::black},
                };
                for (int r = 0; r < 5; ++r) {
                    QStandardItem* item = browser->picModel()->item(r, 0);
                    const QString name = item->data(Name).toString();
                    bool found = false;
                    for (const auto& e : expected) {
                        if (name != e.name)
                            continue;
                        found = true;
                        if (item->data(ResolutionRatio).toString() != e.size)
                            faults |= 1;
                        const QImage shown = item->icon().pixmap(200, 200).toImage();
                        if (shown.width() != e.shown.width() || std::abs(shown.height() - e.shown.height()) > 1)
                            faults |= 2;
                        const QColor c(shown.pixel(0, 0));
                        if (std::abs(c.red() - e.colour.red()) > 8 || std::abs(c.green() - e.colour.green()) > 8 ||
                            std::abs(c.blue() - e.colour.blue()) > 8)
                            faults |= 2;
                    }
                    if (!found)
                        faults |= 32;
                }
                // Each file read by the workers for its listing and its
                // thumbnail, none past its picture; the program reads none.
                const uint64_t workers = bytesReadByWorkers();
                if (workers > 2 * pictures + (uint64_t(48) << 20)) {
                    fprintf(stderr, "the decode workers read %llu bytes\n", (unsigned long long)workers);
                    faults |= 4;
                }
                if (zvtest::bytesReadByProcess() - before > (uint64_t(48) << 20))
                    faults |= 8;
                return faults;
            },
            size_t(3) << 30, 55);
        EXPECT_TRUE(m.result.exited) << m.result.describe();
        EXPECT_EQ(m.result.code, 0) << m.result.describe();
        fprintf(stderr, "peak growth, %s: %zu MB\n", padded ? "padded" : "plain", m.peakGrowthBytes >> 20);
        return m.result.exited ? m.peakGrowthBytes : SIZE_MAX;
    }
}

// No 32-bit copy of the 100-megapixel page (400 MB) is made for its
// thumbnail; padding a file to 2 GiB adds at most 64 MB to that.
TEST_F(LargeFolderTest, TwoGigabyteFilesOfAPictureCostTheBrowserTheirPictureOnly)
{
    const size_t growth = largeFolderGrowth(true);
    ASSERT_NE(growth, SIZE_MAX);
    EXPECT_LT(growth, (size_t(300) << 20) + (size_t(64) << 20));
}

TEST_F(LargeFolderTest, LargePicturesCostTheBrowserNoCopyOfTheirPages)
{
    const size_t growth = largeFolderGrowth(false);
    ASSERT_NE(growth, SIZE_MAX);
    EXPECT_LT(growth, size_t(300) << 20);
}

}  // namespace

namespace {

// The files the decoders pass over most of (zvtest::passedOverPictures):
// the JPEG's zeros 512 MiB (held whole, they would pass its limit), so that
// a case stays well under a minute on a busy machine, and the PNG's
// unknown chunk of several lengths, and one whose length runs past the
// file's end (the picture's chunks then lie inside it: the file is walked
// to its end and no picture is made). The PNG's page is decoded whole in
// its own format for its thumbnail and made smaller a band at a time; its
// chunk is not held on top of that, whatever its length.
struct PassedOver {
    const char* test;
    const char* name;
    uint64_t pngChunkBytes;        // chunk.png only
    uint64_t pngChunkLengthField;  // the length the chunk gives (0: its own)
};

const PassedOver kPassedOver[] = {
    {"ZerosInAJpegScan", "zeros.jpg", 0, 0},
    {"AnUnknownPngChunkOf64MiB", "chunk.png", uint64_t(64) << 20, 0},
    {"AnUnknownPngChunkOf256MiB", "chunk.png", uint64_t(256) << 20, 0},
    {"AnUnknownPngChunkOf512MiB", "chunk.png", uint64_t(512) << 20, 0},
    {"AnUnknownPngChunkOf1GiB", "chunk.png", uint64_t(1) << 30, 0},
    {"AnUnknownPngChunkCutShortAt512MiB", "chunk.png", uint64_t(512) << 20, uint64_t(1) << 30},
    {"GifFrames", "frames.gif", 0, 0},
};

// The most the browser may grow by with any of them.
constexpr size_t kPassedOverPeakMB = 500;

// The file of the case and the size its listing shows.
bool passedOverFile(const PassedOver& c, zvtest::SparseFile& file, std::string& size)
{
    if (std::strcmp(c.name, "chunk.png") == 0) {
        file = zvtest::pngWithUnknownChunk(c.pngChunkBytes, c.pngChunkLengthField);
        // A chunk that runs past the file's end takes the picture's chunks
        // with it: Qt's reader gives no size for the file.
        size = c.pngChunkLengthField > c.pngChunkBytes ? "" : "10000 x 10000";
        return !file.pieces.empty();
    }
    for (auto& p : zvtest::passedOverPictures(uint64_t(1) << 29, uint64_t(1) << 30, c.name))
        if (std::strcmp(p.name, c.name) == 0) {
            file = std::move(p.file);
            size = p.size;
            return true;
        }
    return false;
}

// Named in messages by its case.
void PrintTo(const PassedOver& c, std::ostream* os)
{
    *os << c.test;
}

}  // namespace

// Each of those files alone in the save folder: the browser lists it with
// its size and makes its thumbnail (or shows its file-type picture), the
// decode workers reading the file as its decoders go: the program's memory
// stays far below the file's length, and the workers' reads within a few
// times that length.
class PassedOverTest : public MainTest, public ::testing::WithParamInterface<PassedOver> {
};

TEST_P(PassedOverTest, CostsTheBrowserAWindowOfIt)
{
    writeSettings({}, {});
    const PassedOver& c = GetParam();
    zvtest::SparseFile file;
    std::string size;
    ASSERT_TRUE(passedOverFile(c, file, size)) << c.name;
    {
        SCOPED_TRACE(c.test);
        QDir(saveDir()).removeRecursively();
        QDir().mkpath(saveDir());
        ASSERT_TRUE(zvtest::writeSparse((saveDir() + "/" + c.name).toStdString(), file));
        const zvtest::MeasuredChild m = zvtest::runMeasured(
            [&]() {
                ADFmain* w = start();
                w->show();
                if (!QTest::qWaitForWindowExposed(w))
                    return 64;
                GImageWidget* b = w->browser();
                if (!QTest::qWaitFor([&] {
                        return b->picModel()->rowCount() == 1 && b->picModel()->item(0, 0)->data(FPic).toInt() == 1;
                    }, 50000))
                    return 65;
                int faults = 0;
                if (b->picModel()->item(0, 0)->data(ResolutionRatio).toString() != QString::fromStdString(size))
                    faults |= 1;
                if (bytesReadByWorkers() > 3 * file.length + (uint64_t(16) << 20))
                    faults |= 2;
                return faults;
            },
            size_t(4) << 30, 58);
        ASSERT_TRUE(m.result.exited) << m.result.describe();
        EXPECT_EQ(m.result.code, 0) << m.result.describe();
        ASSERT_NE(m.peakGrowthBytes, SIZE_MAX);
        fprintf(stderr, "%s: peak growth %zu MB, %.1f s\n", c.test, m.peakGrowthBytes >> 20, m.seconds);
        EXPECT_LT(m.peakGrowthBytes, kPassedOverPeakMB << 20);
    }
}

std::string passedOverName(const ::testing::TestParamInfo<PassedOver>& i)
{
    return i.param.test;
}

INSTANTIATE_TEST_SUITE_P(Files, PassedOverTest, ::testing::ValuesIn(kPassedOver), passedOverName);
