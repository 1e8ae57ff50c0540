#include "browserjobs.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <QTransform>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "Helper/zv_safewrite.h"
#include "ZvConvert.h"
#include "browsercommon.h"

int g_nMergeIndex = 1;

namespace {

QMutex g_jobMutex; // guards the claims and g_nMergeIndex
QSet<QString> g_claimed;

// name with its suffix (after the last dot of the file name) replaced by pdf.
QString pdfName(const QString& name)
{
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > slash ? name.left(dot) : name;
    return base + QStringLiteral(".pdf");
}

}  // namespace

bool BatchFileClaims::tryClaim(const QStringList& paths)
{
    QMutexLocker lock(&g_jobMutex);
    for (const QString& p : paths)
        if (g_claimed.contains(p))
            return false;
    for (const QString& p : paths)
        g_claimed.insert(p);
    return true;
}

void BatchFileClaims::release(const QStringList& paths)
{
    QMutexLocker lock(&g_jobMutex);
    for (const QString& p : paths)
        g_claimed.remove(p);
}

bool BatchFileClaims::isClaimed(const QString& path)
{
    QMutexLocker lock(&g_jobMutex);
    return g_claimed.contains(path);
}

MergePDFThread::MergePDFThread(QStringList list, QString name, QStringList filelist, bool IsCover,
                               QObject* parent)
    : QObject(parent), fileList(list), IsCoverName(IsCover), filename(name), nullFileList(filelist)
{
}

QString MergePDFThread::outputPath(const QString& firstPicture, QString* reportedName, const QString& name)
{
    const QString outBase = pdfName(firstPicture);
    const QString nameBase = pdfName(name);
    QString out = outBase;
    QString shown = nameBase;
    QMutexLocker lock(&g_jobMutex);
    while (QFileInfo::exists(out)) {
        const QString n = QStringLiteral("(%1).pdf").arg(g_nMergeIndex);
        out = outBase.left(outBase.size() - 4) + n;
        shown = nameBase.left(nameBase.size() - 4) + n;
        ++g_nMergeIndex;
    }
    if (reportedName)
        *reportedName = shown;
    return out;
}

void MergePDFThread::startMerge()
{
    qWarning("IsCoverName = %d", IsCoverName ? 1 : 0);
    if (fileList.isEmpty()) {
        emit signalOver(filename, nullFileList);
        return;
    }
    // The library keeps one list per thread: start from an empty one.
    ClearConvert(1);
    int added = 0;
    for (const QString& path : fileList) {
        qWarning("onButtonMergepdfClicked()____image path  is %s", qUtf8Printable(path));
        QByteArray utf8 = path.toUtf8();
        if (AddFileToPDFList(utf8.data()) == ERROR_GOOD) {
            ++added;
        } else {
            qWarning("onButtonMergepdfClicked()____ cannot add %s", qUtf8Printable(path));
            nullFileList << path;
        }
    }
    const QString out = outputPath(fileList.first(), &filename, filename);
    qWarning("onButtonMergepdfClicked()____ filename is %s", qUtf8Printable(filename));
    long result = EERROR_NULL_IMAGE;
    int err = 0;
    if (added > 0) {
        QByteArray utf8 = out.toUtf8();
        errno = 0;
        result = ConvertToPDF(utf8.data(), 80);
        err = errno;  // why the document could not be written, or 0
    }
    ClearConvert(1);
    if (result == ERROR_GOOD) {
        qWarning("合并成功***********************************");
    } else {
        if (err != 0)
            qWarning("合并失败 %s : %ld: %s", qUtf8Printable(out), result, std::strerror(err));
        else
            qWarning("合并失败 %s : %ld", qUtf8Printable(out), result);
        emit signalMergeFailed(filename, static_cast<int>(result));
    }
    emit signalOver(filename, nullFileList);
}

CMaskThread::CMaskThread(QStringList list, int rotation_) : selectList(list), rotation(rotation_) {}

namespace {

// How Qt's reader of a format tells where the picture in a file ends, as
// the decode worker measures it (zvdec::QtPixels): the JPEG reader gives
// back what libjpeg did not use, so its device stops just past the end
// marker; the PNG, BMP and PNM readers read up to their picture's end and
// libtiff reads the strips or tiles of its page where they lie, no further
// than the end of the last of them. Other readers read the whole file or
// ahead of their picture (WebP, GIF) and tell nothing: their files are not
// turned.
enum class PictureEnd { DevicePosition, FurthestRead, Untold };

PictureEnd pictureEndOf(const QByteArray& format)
{
    if (format == "jpeg")
        return PictureEnd::DevicePosition;
    for (const char* f : {"png", "bmp", "ppm", "pgm", "pbm", "tiff"})
        if (format == f)
            return PictureEnd::FurthestRead;
    return PictureEnd::Untold;
}

}  // namespace

bool CMaskThread::rotateFile(const QString& path, int rotation)
{
    const QByteArray name = path.toUtf8();
    // One descriptor, opened without waiting, for every read of the file:
    // a name that is not a regular file, or is swapped for something else
    // meanwhile, is refused.
    browser::DecodedPicture picture(path);
    if (!picture.isOpen()) {
        qWarning("CMaskThread: %s is not a readable regular file", name.constData());
        return false;
    }
    // The turned picture is written beside the file and renamed over it only
    // when complete and on disk. Checked before any decoding: a rename is
    // not stopped by the file's own permission, so a picture the user may
    // not write is kept. The file replaced must be the one read: a name
    // swapped in between would get another picture's pixels.
    struct stat readSt {};
    if (fstat(picture.fd(), &readSt) != 0) {
        qWarning("CMaskThread: cannot read %s: %s", name.constData(), std::strerror(errno));
        return false;
    }
    zvutil::FileReplacement out;
    if (!out.begin(QFile::encodeName(path).constData(), readSt)) {
        if (out.error() == EAGAIN) {
            qWarning("CMaskThread: %s changed while it was being turned", name.constData());
        } else if (out.error() == EACCES) {
            qWarning("CMaskThread: %s may not be written", name.constData());
        } else {
            qWarning("CMaskThread: cannot write %s: %s", name.constData(), std::strerror(out.error()));
        }
        return false;
    }
    // The turned picture is all that is written back: a file holding more
    // than its one picture is left as it is.
    const zvdec::Info& info = picture.pages();
    if (!info.ok()) {
        qWarning("CMaskThread: cannot read %s: %s", name.constData(), qUtf8Printable(picture.why()));
        return false;
    }
    if (info.pageCount() > 1) {
        qWarning("CMaskThread: %s holds %d pages or frames; only single pictures are turned", name.constData(),
                 info.pageCount());
        return false;
    }
    if (info.pngAnimation > 0) {
        qWarning("CMaskThread: %s is an animated PNG; only its first frame would be written back: it is not turned",
                 name.constData());
        return false;
    }
    if (info.pngAnimation < 0) {
        qWarning("CMaskThread: libpng cannot tell whether %s is an animated PNG; it is not turned", name.constData());
        return false;
    }
    zvdec::QtRequest whole;
    whole.tellExtent = true;
    const QImage img = picture.read(whole);
    if (img.isNull()) {
        qWarning("CMaskThread: cannot read %s: %s", name.constData(), qUtf8Printable(picture.why()));
        return false;
    }
    const QByteArray format = QByteArray::fromStdString(info.format);
    const PictureEnd rule = pictureEndOf(format);
    const long long end = rule == PictureEnd::DevicePosition ? picture.devicePosition()
                          : rule == PictureEnd::FurthestRead ? picture.furthestRead()
                                                              : -1;
    if (end < 0) {
        qWarning("CMaskThread: the %s reader does not tell where the picture in %s ends; it is not turned",
                 format.isEmpty() ? "picture" : format.constData(), name.constData());
        return false;
    }
    if (end < static_cast<long long>(readSt.st_size)) {
        qWarning("CMaskThread: %s holds %lld bytes after its picture, which would be lost; it is not turned",
                 name.constData(), static_cast<long long>(readSt.st_size) - end);
        return false;
    }
    QTransform turn;
    turn.rotate(rotation == 0 ? 90 : -90, Qt::ZAxis);
    const QImage turned = img.transformed(turn, Qt::FastTransformation);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QFileInfo(path).suffix().toLatin1());
    if (!writer.write(turned)) {
        qWarning("CMaskThread: cannot write %s: %s", name.constData(), qUtf8Printable(writer.errorString()));
        return false;
    }
    if (!out.write(encoded.constData(), static_cast<size_t>(encoded.size())) || !out.commit()) {
        qWarning("CMaskThread: cannot replace %s: %s", name.constData(), std::strerror(out.error()));
        return false;
    }
    return true;
}

void CMaskThread::startMerge()
{
    QStringList missing;
    QStringList failed;
    for (const QString& path : selectList) {
        if (!QFileInfo::exists(path))
            missing << path;
        else if (!rotateFile(path, rotation))
            failed << path;
        QThread::usleep(m_pauseUs);
        emit RefreshSigleItem_CMaskThread(path);
    }
    if (!failed.isEmpty())
        emit signalRotateFailed(failed);
    emit signalOver(missing);
}
