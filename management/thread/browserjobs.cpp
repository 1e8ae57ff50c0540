#include "browserjobs.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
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

bool CMaskThread::rotateFile(const QString& path, int rotation)
{
    // One descriptor, opened without waiting, for every read of the file:
    // a name that is not a regular file, or is swapped for something else
    // meanwhile, is refused.
    QFile in;
    if (!browser::openPictureFile(path, in)) {
        qWarning("CMaskThread: %s is not a readable regular file", qUtf8Printable(path));
        return false;
    }
    // The turned picture is written beside the file and renamed over it only
    // when complete and on disk. Checked before any decoding: a rename is
    // not stopped by the file's own permission, so a picture the user may
    // not write is kept. The file replaced must be the one read: a name
    // swapped in between would get another picture's pixels.
    struct stat readSt {};
    if (fstat(in.handle(), &readSt) != 0) {
        qWarning("CMaskThread: cannot read %s: %s", qUtf8Printable(path), std::strerror(errno));
        return false;
    }
    zvutil::FileReplacement out;
    if (!out.begin(QFile::encodeName(path).constData(), readSt)) {
        if (out.error() == EAGAIN) {
            qWarning("CMaskThread: %s changed while it was being turned", qUtf8Printable(path));
        } else if (out.error() == EACCES) {
            qWarning("CMaskThread: %s may not be written", qUtf8Printable(path));
        } else {
            qWarning("CMaskThread: cannot write %s: %s", qUtf8Printable(path), std::strerror(out.error()));
        }
        return false;
    }
    // Read once and checked as every picture the program reads; only the
    // checked bytes are decoded.
    browser::CheckedPicture picture;
    if (!picture.loadFrom(in.handle())) {
        qWarning("CMaskThread: cannot read %s", qUtf8Printable(path));
        return false;
    }
    in.close();
    if (!picture.decodable()) {
        const QSize declared = picture.declaredSize();
        if (declared.isValid())
            qWarning("CMaskThread: %s declares %d x %d pixels; only sizes known up to %lld are turned",
                     qUtf8Printable(path), declared.width(), declared.height(),
                     static_cast<long long>(browser::kMaxPicturePixels));
        else
            qWarning("CMaskThread: %s is not a picture whose size and cost are known; it is not turned",
                     qUtf8Printable(path));
        return false;
    }
    // Only the first page would be written back.
    const int pages = picture.imageCount();
    if (pages > 1) {
        qWarning("CMaskThread: %s holds %d pages; only single pictures are turned", qUtf8Printable(path), pages);
        return false;
    }
    const QImage img = picture.read();
    if (img.isNull()) {
        qWarning("CMaskThread: cannot read %s: %s", qUtf8Printable(path),
                 qUtf8Printable(picture.reader()->errorString()));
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
        qWarning("CMaskThread: cannot write %s: %s", qUtf8Printable(path), qUtf8Printable(writer.errorString()));
        return false;
    }
    if (!out.write(encoded.constData(), static_cast<size_t>(encoded.size())) || !out.commit()) {
        qWarning("CMaskThread: cannot replace %s: %s", qUtf8Printable(path), std::strerror(out.error()));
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
