#include "browsercommon.h"

#include <climits>
#include <cmath>

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QIcon>
#include <QImageReader>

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
    CheckedPicture picture(path);
    declared = picture.declaredSize();
    return picture.read();
}

bool openPictureFile(const QString& path, QFile& file)
{
    file.close();
    zvutil::InputFile in;
    if (path.isEmpty() || !in.open(QFile::encodeName(path).constData()))
        return false;
    // The name stays for the readers' format hint from the suffix.
    file.setFileName(path);
    const int fd = in.fd();
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return false;  // in still owns the descriptor and closes it
    in.release();
    return true;
}

void fillFileItem(QStandardItem* item, const QString& folder, const QString& name,
                  const QString& timeFormat)
{
    const QString path = folder + QLatin1Char('/') + name;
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
    // The header alone, in bounded reads: never the whole file.
    const zvpic::PictureCheck header = zvpic::measurePictureFile(QFile::encodeName(path).constData());
    if (header.sizeKnown && header.width <= INT_MAX && header.height <= INT_MAX) {
        item->setData(QString::number(header.width) + QStringLiteral(" x ") + QString::number(header.height),
                      ResolutionRatio);
    } else {
        item->setData(QVariant(), ResolutionRatio);
    }
    item->setData(path, UrlPath);
    item->setData(1, FIcon);
    item->setData(0, FPic);
    item->setText(name);
}

}  // namespace browser

namespace {

// Step 3 of the fitting: larger pictures shrink into (W, H), keeping their
// aspect; smaller ones stay as they are.
template <typename Picture>
void fitInto(Picture& pix, QSize s, QSize size)
{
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

QSize orDefault(QSize s, QSize size)
{
    return (s.width() < 1 || s.height() < 1) ? size : s;
}

}  // namespace

void CommonFunction::CommonPicScale(QPixmap& pix, QString path, QSize size, bool load)
{
    QSize declared;
    if (load)
        pix = QPixmap::fromImage(browser::readPicture(path, declared));
    QSize s = load ? orDefault(declared, size) : pix.size();
    if (load && pix.isNull()) {
        const QIcon icon = QFileIconProvider().icon(QFileInfo(path));
        CToolHelper helper;
        if (!icon.isNull()) {
            if (!path.endsWith(QLatin1String("pdf"))) {
                pix = icon.pixmap(size, QIcon::Normal, QIcon::Off);
            } else {
                helper.SettingAllSets();
                pix = QPixmap(helper.imagepdf);
            }
        } else {
            helper.SettingAllSets();
            const QString picture = browser::fileTypePicture(helper, path, false);
            pix = picture.isEmpty() ? QPixmap() : QPixmap(picture);
        }
        s = pix.size();
    }
    fitInto(pix, s, size);
}

void CommonFunction::CommonPicScale(QImage& img, const QString& path, QSize size, bool load,
                                    const CToolHelper& helper)
{
    QSize declared;
    if (load)
        img = browser::readPicture(path, declared);
    QSize s = load ? orDefault(declared, size) : img.size();
    if (load && img.isNull()) {
        const QString picture = browser::fileTypePicture(helper, path, false);
        img = QImage();
        if (!picture.isEmpty()) {
            QImageReader reader(picture);
            // Vector pictures are drawn straight at the thumbnail size.
            if (reader.size().isValid())
                reader.setScaledSize(reader.size().scaled(size, Qt::KeepAspectRatio));
            img = reader.read();
        }
        s = img.size();
    }
    fitInto(img, s, size);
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
