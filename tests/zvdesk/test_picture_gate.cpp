// The main window with pictures in its save folder whose decoding would
// cost far more than their pixels: the listing, the thumbnails and the
// preview pass them through the same check as the image library, show
// them as refused, and never hand them to a reader.
#include <QTest>

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "browsercommon.h"
#include "browserjobs.h"
#include "child_limits.h"
#include "PictureMeasure.h"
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

TEST_F(MainTest, PicturesThatCostFarMoreThanTheirPixelsAreShownAsRefused)
{
    writeSettings({}, {});
    QDir().mkpath(saveDir());
    picture("a.png", Qt::red, 40, 20);
    // Some 1.4 GB of text behind a few hundred kilobytes: Qt's PNG reader
    // inflates and copies each chunk, several times over.
    constexpr size_t kText = size_t(8) << 20;
    const struct {
        const char* name;
        zvtest::Bytes bytes;
    } costly[] = {
        {"text.png", zvtest::pngWithSideData(1, 1, "zTXt", 60, kText)},
        {"late.png", zvtest::pngWithSideData(1, 1, "iTXt", 60, kText, true)},
        {"profile.png", zvtest::pngWithSideData(1, 1, "iCCP", 20, kText)},
        // One 16384 x 16384 tile for a 16 x 16 picture.
        {"tile.tiff", zvtest::tiledTiff(16, 16, 16384, 16384)},
        // A GiB of zeros inflated after the one row of a 1 x 1 picture:
        // seconds of work for each reader.
        {"rows.png", zvtest::pngOfRows(1, 1, 8, 0, false, zvtest::PngDeflate::Best, 1024)},
        // A thousand side chunks whose check sums fail: a warning each.
        {"sums.png", badSums(1000)},
        // Some 400 million pixels of LZW codes for a 1 x 1 picture.
        {"codes.gif", zvtest::gifWithLongCodes(1, 1, 1, 1, 100000)},
        // 12000 JPEG strips sharing one stream of 99 scans.
        {"scans.tiff", zvtest::sharedStripsTiff(zvtest::jpegOfScans(16, 16, 99), 7, 16, 16, 12000)},
    };
    for (const auto& c : costly)
        ASSERT_TRUE(writeFile(saveDir() + "/" + c.name, c.bytes)) << c.name;
    const int rows = 1 + static_cast<int>(sizeof costly / sizeof costly[0]);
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
            if (!QTest::qWaitFor(thumbnailsDone, 30000))
                return 18;
            // The file-type picture each refused file shows: that of an unreadable
            // file of its kind, outside the save folder.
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
            for (int r = 0; r < rows; ++r) {
                QStandardItem* item = b->picModel()->item(r, 0);
                const bool control = item->data(Name).toString() == "a.png";
                // Only the control has a thumbnail of its own. The listing reads
                // headers only: it gives the control's size, and that of the
                // strips whose cost only the whole file tells, and no other.
                const QString name = item->data(Name).toString();
                const QString listed = control ? QString("40 x 20")
                                               : name == "scans.tiff" ? QString("16 x 192000") : QString();
                if (item->data(ResolutionRatio).toString() != listed) {
                    fprintf(stderr, "%s: listed as %s\n", qPrintable(name),
                            qPrintable(item->data(ResolutionRatio).toString()));
                    faults |= 1;
                }
                const QImage shown = item->icon().pixmap(200, 200).toImage().convertToFormat(QImage::Format_ARGB32);
                const QImage type = typePicture.value(QFileInfo(name).suffix());
                if (control ? shown.size() != QSize(40, 20) || QColor(shown.pixel(5, 5)) != QColor(Qt::red)
                            : type.isNull() ? !shown.isNull() : !looksAlike(shown, type)) {
                    fprintf(stderr, "%s: thumbnail %d x %d\n", qPrintable(name), shown.width(), shown.height());
                    faults |= 2;
                }
                // The preview of each.
                b->setPreShowModel(PrePic);
                emit b->tableView()->clicked(b->proxyModel()->mapFromSource(b->picModel()->index(r, 0)));
                QCoreApplication::processEvents();
                if (!b->prePicWidget()->currentItem() ||
                    b->prePicWidget()->currentItem()->data(Name) != item->data(Name))
                    faults |= 4;
            }
            // The rotation refuses each of them.
            for (const auto& c : costly)
                if (CMaskThread::rotateFile(saveDir() + "/" + c.name, 0)) {
                    fprintf(stderr, "%s: turned\n", c.name);
                    faults |= 8;
                }
            return faults;
        },
        size_t(3) << 30, 45);
    ASSERT_TRUE(m.result.exited) << m.result.describe();
    EXPECT_EQ(m.result.code, 0) << m.result.describe();
    ASSERT_NE(m.peakGrowthBytes, SIZE_MAX);
    EXPECT_LT(m.peakGrowthBytes, size_t(300) << 20) << "peak growth " << (m.peakGrowthBytes >> 20) << " MB";
}

// A file of 2^31 - 1 bytes, all holes but for a 1 x 1 PNG at its start, in
// the save folder, and linked into it under a second name while the
// folder is shown: the listing (on its thread, then on the watcher's
// refresh on the GUI thread) and the thumbnails read its header only, in
// a child whose reads and memory are counted. It shows no size and the
// type picture; the picture beside it its own.
TEST_F(MainTest, ATwoGigabyteFileOfATinyPictureCostsTheBrowserItsHeaderOnly)
{
    writeSettings({}, {});
    QDir().mkpath(saveDir());
    picture("a.png", Qt::red, 40, 20);
    const QString big = saveDir() + "/big.png";
    const zvtest::Bytes tiny = zvtest::encode(".png", cv::Mat(1, 1, CV_8UC3, cv::Scalar(255, 0, 0)));
    ASSERT_TRUE(zvtest::writeSparse(big.toStdString(), zvtest::withHoles(tiny, 0x7FFFFFFF)));
    const zvtest::MeasuredChild m = zvtest::runMeasured(
        [&]() {
            const uint64_t before = zvtest::bytesReadByProcess();
            const zvpic::ReadTally counted = zvpic::readTally();
            ADFmain* w = start();
            w->show();
            if (!QTest::qWaitForWindowExposed(w))
                return 64;
            GImageWidget* b = w->browser();
            auto thumbnailsDone = [&](int rows) {
                if (b->picModel()->rowCount() != rows)
                    return false;
                for (int r = 0; r < rows; ++r)
                    if (b->picModel()->item(r, 0)->data(FPic).toInt() != 1)
                        return false;
                return true;
            };
            if (!QTest::qWaitFor([&] { return thumbnailsDone(2); }, 20000))
                return 65;
            // A second name of the same file, made while the folder is shown.
            if (::link(QFile::encodeName(big).constData(), QFile::encodeName(saveDir() + "/again.png").constData()) != 0)
                return 66;
            if (!QTest::qWaitFor([&] { return thumbnailsDone(3); }, 20000))
                return 67;
            int faults = 0;
            for (int r = 0; r < 3; ++r) {
                QStandardItem* item = b->picModel()->item(r, 0);
                const bool control = item->data(Name).toString() == "a.png";
                if (item->data(ResolutionRatio).toString() != (control ? QString("40 x 20") : QString()))
                    faults |= 1;
                const QImage shown = item->icon().pixmap(200, 200).toImage();
                if (control != (shown.size() == QSize(40, 20) && QColor(shown.pixel(5, 5)) == QColor(Qt::red)))
                    faults |= 2;
            }
            const zvpic::ReadTally after = zvpic::readTally();
            const uint64_t read = zvtest::bytesReadByProcess() - before;
            fprintf(stderr, "the check read %llu bytes in %llu reads; the process %llu bytes\n",
                    after.bytes - counted.bytes, after.reads - counted.reads, static_cast<unsigned long long>(read));
            if (after.bytes - counted.bytes > (uint64_t(1) << 20))
                faults |= 4;
            if (read > (uint64_t(32) << 20))
                faults |= 8;
            return faults;
        },
        size_t(3) << 30, 45);
    ASSERT_TRUE(m.result.exited) << m.result.describe();
    EXPECT_EQ(m.result.code, 0) << m.result.describe();
    EXPECT_LT(m.peakGrowthBytes, size_t(300) << 20) << "peak growth " << (m.peakGrowthBytes >> 20) << " MB";
}

}  // namespace
