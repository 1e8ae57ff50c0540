#include "browsercommon.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QIcon>
#include <QImageReader>

#include <sys/stat.h>

#include "ctoolhelper.h"

namespace browser {

const char* const kLoaderTimeFormat = "yyyy/MM/dd hh:mm:ss";
const char* const kWatcherTimeFormat = "yyyy-MM-dd hh:mm:ss";

QString fileTypePicture(const CToolHelper& helper, const QString& path, bool withJpeg)
{
    if (path.endsWith(QLatin1String("pdf")))
        return helper.imagepdf;
    if (path.endsWith(QLatin1String("bmp")))
        return helper.imagebmp;
    if (path.endsWith(QLatin1String("png")))
        return helper.imagepng;
    if (path.endsWith(QLatin1String("jpg")))
        return helper.imagejpg;
    if (withJpeg && path.endsWith(QLatin1String("jpeg")))
        return helper.imagejpg;
    if (path.endsWith(QLatin1String("tiff")))
        return helper.imagetif;
    return QString();
}

bool isPictureSuffix(const QString& name)
{
    static const char* const kSuffixes[] = {"gif", "jpg", "png", "tif", "bmp", "tiff", "jpeg"};
    for (const char* s : kSuffixes)
        if (name.endsWith(QLatin1String(s)))
            return true;
    return false;
}

bool isListedSuffix(const QString& name)
{
    return name.endsWith(QLatin1String("pdf")) || isPictureSuffix(name);
}

QImage readPicture(const QString& path, QSize& declared)
{
    DecodedPicture picture(path);
    declared = picture.size();
    return picture.read();
}

bool FileStamp::operator==(const FileStamp& o) const
{
    return known && o.known && device == o.device && inode == o.inode && size == o.size &&
           mtimeSec == o.mtimeSec && mtimeNsec == o.mtimeNsec && ctimeSec == o.ctimeSec &&
           ctimeNsec == o.ctimeNsec;
}

FileStamp fileStamp(const QString& path)
{
    FileStamp s;
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.known = true;
    s.regular = S_ISREG(st.st_mode);
    s.device = quint64(st.st_dev);
    s.inode = quint64(st.st_ino);
    s.size = qint64(st.st_size);
    s.mtimeSec = qint64(st.st_mtim.tv_sec);
    s.mtimeNsec = qint64(st.st_mtim.tv_nsec);
    s.ctimeSec = qint64(st.st_ctim.tv_sec);
    s.ctimeNsec = qint64(st.st_ctim.tv_nsec);
    return s;
}

FileStamp itemStamp(const QStandardItem* item)
{
    return item->data(Stamp).value<FileStamp>();
}

ItemUpdate updateFileItem(QStandardItem* item, const QString& folder, const QString& name,
                          const QString& timeFormat)
{
    const QString path = folder + QLatin1Char('/') + name;
    const FileStamp stamp = fileStamp(path);
    if (!stamp.known || !stamp.regular)
        return ItemUpdate::Gone;
    if (item->data(UrlPath).toString() == path && itemStamp(item) == stamp)
        return ItemUpdate::Same;
    fillFileItem(item, folder, name, timeFormat);
    item->setData(QVariant::fromValue(stamp), Stamp);
    return ItemUpdate::Filled;
}

namespace {

// fillFileItem with the picture of the file, opened already.
void fillItem(QStandardItem* item, const QString& name, const QString& timeFormat, DecodedPicture& picture)
{
    const QString& path = picture.path();
    const QFileInfo fi(path);
    // Not every file system keeps a birth time; the status change time is
    // the nearest substitute.
    const QDateTime created = fi.birthTime().isValid() ? fi.birthTime() : fi.metadataChangeTime();
    item->setData(name, Name);
    item->setData(created.toString(timeFormat), CreateTime);
    item->setData(fi.lastModified().toString(timeFormat), LastModifiedTime);
    item->setData(fi.lastRead().toString(timeFormat), LastReadTime);
    item->setData(CommonFunction::readableFilesize(static_cast<unsigned long long>(fi.size())), Size);
    item->setData(QFileIconProvider().type(fi), FileType);
    const QSize size = picture.size();
    if (size.isValid()) {
        item->setData(QString::number(size.width()) + QStringLiteral(" x ") + QString::number(size.height()),
                      ResolutionRatio);
    } else {
        item->setData(QVariant(), ResolutionRatio);
        // No reader for it (a PDF, a damaged file) is no news; a worker
        // killed for it or a file changing under it is.
        if (picture.isOpen() && picture.status() != zvdec::Status::DecodeFailed &&
            picture.status() != zvdec::Status::Ok)
            picture.logOnce("listed with its size");
    }
    item->setData(path, UrlPath);
    item->setData(1, FIcon);
    item->setData(0, FPic);
    item->setText(name);
}

}  // namespace

void fillFileItem(QStandardItem* item, const QString& folder, const QString& name,
                  const QString& timeFormat)
{
    DecodedPicture picture(folder + QLatin1Char('/') + name);
    fillItem(item, name, timeFormat, picture);
}

QVector<ItemUpdate> updateFileItems(const QVector<QStandardItem*>& items, const QString& folder,
                                    const QStringList& names, const QString& timeFormat)
{
    const int n = qMin(items.size(), names.size());
    QVector<ItemUpdate> updates(n, ItemUpdate::Gone);
    QVector<FileStamp> stamps(n);
    std::vector<std::unique_ptr<DecodedPicture>> pictures(static_cast<size_t>(n));
    QVector<DecodedPicture*> asked;
    for (int i = 0; i < n; ++i) {
        const QString path = folder + QLatin1Char('/') + names[i];
        stamps[i] = fileStamp(path);
        if (!stamps[i].known || !stamps[i].regular)
            continue;
        if (items[i]->data(UrlPath).toString() == path && itemStamp(items[i]) == stamps[i]) {
            updates[i] = ItemUpdate::Same;
            continue;
        }
        pictures[size_t(i)].reset(new DecodedPicture(path));
        asked.append(pictures[size_t(i)].get());
    }
    DecodedPicture::describeAll(asked);
    for (int i = 0; i < n; ++i) {
        if (!pictures[size_t(i)])
            continue;
        fillItem(items[i], names[i], timeFormat, *pictures[size_t(i)]);
        items[i]->setData(QVariant::fromValue(stamps[i]), Stamp);
        updates[i] = ItemUpdate::Filled;
    }
    return updates;
}

}  // namespace browser

namespace {

QSize orDefault(QSize s, QSize size)
{
    return (s.width() < 1 || s.height() < 1) ? size : s;
}

template <typename Picture>
void fitPicture(Picture& pix, QSize s, QSize size)
{
    s = orDefault(s, size);
    if (pix.isNull() || (s.width() <= size.width() && s.height() <= size.height()))
        return;
    if (s.height() < s.width())
        pix = pix.scaledToWidth(size.width(), Qt::SmoothTransformation);
    else
        pix = pix.scaledToHeight(size.height(), Qt::SmoothTransformation);
    if (pix.width() > size.width())
        pix = pix.scaledToWidth(size.width(), Qt::SmoothTransformation);
    else if (pix.height() > size.height())
        pix = pix.scaledToHeight(size.height(), Qt::SmoothTransformation);
}

// What a smooth scaling that takes the side from to to makes of p: Qt
// rounds each side up unless it is within 1/10000 of a pixel.
QSize smoothScaled(QSize p, int from, int to)
{
    if (to <= 0 || p.isEmpty())
        return QSize();
    if (to == from)
        return p;
    const qreal factor = qreal(to) / from;
    return QSize(int(factor * p.width() + 0.9999), int(factor * p.height() + 0.9999));
}

QSize toWidth(QSize p, int w)
{
    return smoothScaled(p, p.width(), w);
}

QSize toHeight(QSize p, int h)
{
    return smoothScaled(p, p.height(), h);
}

// libjpeg decodes a JPEG at a half, a quarter or an eighth of each side
// (rounded up) for about the cost of that size. The largest of them that
// keeps at least twice the target's pixels a side is taken: scaled on from
// there, the thumbnail looks as one scaled from the whole picture. Invalid
// when none does, and for a picture under a megapixel, which decodes whole
// in a few milliseconds.
QSize jpegReduction(QSize whole, QSize target)
{
    if (qint64(whole.width()) * whole.height() < (qint64(1) << 20))
        return QSize();
    for (int k : {8, 4, 2}) {
        const QSize r((whole.width() + k - 1) / k, (whole.height() + k - 1) / k);
        if (r.width() >= 2 * target.width() && r.height() >= 2 * target.height())
            return r;
    }
    return QSize();
}

// A picture decoded whole whose 32-bit copy (which Qt's smooth scaling
// makes of the whole) would take more than this many bytes is first made
// smaller, a band of rows at a time (reducedForShowing).
constexpr qint64 kLargestWholeCopy = qint64(64) << 20;

// img made smaller by a whole factor k, the largest that keeps at least
// twice target a side, each k x k block averaged in 32-bit colour: a band
// of rows at a time is converted, so that no 32-bit copy of the whole
// picture is made (a 1-bit page of 100 megapixels takes 12.5 MB; its
// 32-bit copy, 400 MB). Scaled on from there it looks as one scaled from
// the whole. img itself where it is not that large, or no factor fits.
QImage reducedForShowing(const QImage& img, QSize target)
{
    if (img.isNull() || !target.isValid() || target.isEmpty() ||
        qint64(img.width()) * img.height() * 4 <= kLargestWholeCopy)
        return img;
    const int k = qMin(img.width() / (2 * target.width()), img.height() / (2 * target.height()));
    if (k < 2)
        return img;
    const bool alpha = img.hasAlphaChannel();
    const QImage::Format format = alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const int w = (img.width() + k - 1) / k, h = (img.height() + k - 1) / k;
    QImage out(w, h, format);
    if (out.isNull())
        return img;
    // Bands of whole blocks, some 8 MB of 32-bit rows each.
    const int blocks = qMax(1, int((qint64(8) << 20) / (qint64(img.width()) * 4 * k)));
    std::vector<quint64> sums(size_t(w) * 4);
    for (int by = 0; by < h; by += blocks) {
        const int y0 = by * k, rows = qMin(blocks * k, img.height() - y0);
        const QImage band = img.copy(0, y0, img.width(), rows).convertToFormat(format);
        if (band.isNull())
            return img;
        for (int b = 0; b < (rows + k - 1) / k; ++b) {
            std::fill(sums.begin(), sums.end(), 0);
            const int r0 = b * k, r1 = qMin(r0 + k, rows);
            for (int r = r0; r < r1; ++r) {
                const QRgb* line = reinterpret_cast<const QRgb*>(band.constScanLine(r));
                for (int x = 0; x < img.width(); ++x) {
                    quint64* s = &sums[size_t(x / k) * 4];
                    s[0] += qAlpha(line[x]);
                    s[1] += qRed(line[x]);
                    s[2] += qGreen(line[x]);
                    s[3] += qBlue(line[x]);
                }
            }
            QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(by + b));
            for (int x = 0; x < w; ++x) {
                const quint64 n = quint64(r1 - r0) * quint64(qMin(k, img.width() - x * k));
                const quint64* s = &sums[size_t(x) * 4];
                dst[x] = qRgba(int((s[1] + n / 2) / n), int((s[2] + n / 2) / n), int((s[3] + n / 2) / n),
                               alpha ? int((s[0] + n / 2) / n) : 255);
            }
        }
    }
    out.setDotsPerMeterX(img.dotsPerMeterX() / k);
    out.setDotsPerMeterY(img.dotsPerMeterY() / k);
    return out;
}

// The picture at path at fit(its reader's size, its declared size), made
// while decoding where its format's reader can: a JPEG decoded at a reduced
// size and scaled on (mode), a PNG scaled smoothly by its reader. That
// reader scales the whole picture in 32-bit colour: a PNG whose 32-bit copy
// would take more than kLargestWholeCopy is decoded whole in its own format
// instead (a 1-bit page, an eighth of a byte a pixel). Others, and pictures
// no reduction fits, are decoded whole (fitted false); for a smooth
// scaling, one far larger than its fitted size is made smaller first
// (reducedForShowing). A read that fails is not tried again another way:
// a file the worker was killed for costs its bound once.
template <typename Fit>
QImage readAt(const QString& path, QSize& declared, bool& fitted, Qt::TransformationMode mode, Fit fit)
{
    fitted = false;
    browser::DecodedPicture picture(path);
    declared = picture.size();
    const QByteArray format = picture.format();
    const bool jpeg = format == "jpeg";
    // A PNG's reader scales smoothly; a fast scaling keeps the whole decode.
    const bool png = format == "png" && mode == Qt::SmoothTransformation && declared.isValid() &&
                     qint64(declared.width()) * declared.height() * 4 <= kLargestWholeCopy;
    QImage img;
    const QSize target = declared.isValid() ? fit(declared, declared) : QSize();
    if (!(jpeg || png) || !target.isValid() || target.isEmpty() || target == declared) {
        img = picture.read();
        // A fast scaling keeps the picture's own format and makes no 32-bit copy.
        if (mode == Qt::SmoothTransformation)
            img = reducedForShowing(img, fit(img.size(), declared));
    } else {
        const QSize reduced = jpeg ? jpegReduction(declared, target) : target;
        if (!reduced.isValid()) {
            img = picture.read();
        } else {
            img = picture.read(reduced);
            if (jpeg && img.size() == reduced)
                img = img.scaled(target, Qt::IgnoreAspectRatio, mode);
            if (img.size() == target)
                fitted = true;
            else if (!img.isNull())
                img = picture.read();  // a reader that did not make the size
        }
    }
    if (img.isNull())
        picture.logOnce("shown");
    return img;
}

}  // namespace

namespace browser {

void fitInto(QImage& picture, QSize s, QSize box)
{
    fitPicture(picture, s, box);
}

void fitInto(QPixmap& picture, QSize s, QSize box)
{
    fitPicture(picture, s, box);
}

QSize fittedSize(QSize picture, QSize s, QSize box)
{
    s = orDefault(s, box);
    if (picture.isEmpty() || (s.width() <= box.width() && s.height() <= box.height()))
        return picture;
    QSize p = s.height() < s.width() ? toWidth(picture, box.width()) : toHeight(picture, box.height());
    if (p.isEmpty())
        return QSize();
    if (p.width() > box.width())
        p = toWidth(p, box.width());
    else if (p.height() > box.height())
        p = toHeight(p, box.height());
    return p.isEmpty() ? QSize() : p;
}

QSize stripSize(QSize picture, QSize box)
{
    if (picture.isEmpty() || (picture.width() <= box.width() && picture.height() <= box.height()))
        return picture;
    const QSize s = picture.scaled(box, Qt::KeepAspectRatio);
    return QSize(qMax(s.width(), 1), qMax(s.height(), 1));
}

QImage readThumbnail(const QString& path, QSize box, QSize& declared, bool& fitted)
{
    return readAt(path, declared, fitted, Qt::SmoothTransformation,
                  [box](QSize whole, QSize s) { return fittedSize(whole, s, box); });
}

QImage readStripThumbnail(const QString& path, QSize box, bool& fitted)
{
    QSize declared;
    return readAt(path, declared, fitted, Qt::FastTransformation,
                  [box](QSize whole, QSize) { return stripSize(whole, box); });
}

}  // namespace browser

void CommonFunction::CommonPicScale(QPixmap& pix, QString path, QSize size, bool load)
{
    QSize declared;
    bool fitted = false;
    if (load)
        pix = QPixmap::fromImage(browser::readThumbnail(path, size, declared, fitted));
    QSize s = load ? orDefault(declared, size) : pix.size();
    if (load && pix.isNull()) {
        const QIcon icon = QFileIconProvider().icon(QFileInfo(path));
        CToolHelper helper;
        if (!icon.isNull()) {
            if (!path.endsWith(QLatin1String("pdf"))) {
                pix = icon.pixmap(size, QIcon::Normal, QIcon::Off);
            } else {
                helper.SettingAllSets();
                // A file-type picture of icon.ini: the program's own, not a user's file.
                pix = QPixmap(helper.imagepdf);
            }
        } else {
            helper.SettingAllSets();
            const QString picture = browser::fileTypePicture(helper, path, false);
            pix = picture.isEmpty() ? QPixmap() : QPixmap(picture);
        }
        s = pix.size();
    }
    if (!fitted)
        browser::fitInto(pix, s, size);
}

void CommonFunction::CommonPicScale(QImage& img, const QString& path, QSize size, bool load,
                                    const CToolHelper& helper)
{
    QSize declared;
    bool fitted = false;
    if (load)
        img = browser::readThumbnail(path, size, declared, fitted);
    QSize s = load ? orDefault(declared, size) : img.size();
    if (load && img.isNull()) {
        const QString picture = browser::fileTypePicture(helper, path, false);
        img = QImage();
        if (!picture.isEmpty()) {
            // A file-type picture of icon.ini: the program's own, not a user's file.
            QImageReader reader(picture);
            // Vector pictures are drawn straight at the thumbnail size.
            if (reader.size().isValid())
                reader.setScaledSize(reader.size().scaled(size, Qt::KeepAspectRatio));
            img = reader.read();
        }
        s = img.size();
    }
    if (!fitted)
        browser::fitInto(img, s, size);
}

QString CommonFunction::readableFilesize(unsigned long long bytes)
{
    static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    constexpr int kLast = 5;
    double size = static_cast<double>(bytes);
    int i = 0;
    while (size >= 1024.0 && i < kLast) {
        size /= 1024.0;
        ++i;
    }
    // Two decimals, rounded; a size that rounds up to 1024 of its unit is
    // one of the next.
    double shown = std::round(size * 100.0) / 100.0;
    if (shown >= 1024.0 && i < kLast) {
        shown = std::round(shown / 1024.0 * 100.0) / 100.0;
        ++i;
    }
    QString text = QString::number(shown, 'f', 2);
    // 1.50 -> 1.5, 1.00 -> 1
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text + QLatin1String(kUnits[i]);
}

void CommonFunction::CommonSelectPath(QString& path)
{
    path = QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Select a location"), path,
                                             QFileDialog::DontUseCustomDirectoryIcons);
}
