/*
 * Runs one capture through the scanner SDK and reports the files it left on disk. The requested
 * path and the book setting choose between a plain picture, a PDF made from JPEG captures, and
 * book pages; an identity card's front can then be joined with the picture just taken. Each step
 * appends the paths it produced to a shared list and records trouble in m_failure, so a run may
 * deliver files and a failure together. The failure signal, if there is one, comes before the
 * closing signalOver, which carries the paths separated by semicolons.
 */
#include "getscannerinfothread.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QTime>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Helper/zv_safewrite.h"
#include "Helper/zv_strcopy.h"
#include "capturerules.h"
#include "capturesdk.h"
#include "decodedpicture.h"

namespace {
// Splits a semicolon-separated list and keeps, in order, the names that are files on disk.
// "a.jpg;;b.jpg" gives two entries if both exist, and a name reported but not written is dropped.
QStringList existing(const QString& paths)
{
    QStringList out;
    for (const QString& p : paths.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (QFileInfo(p).isFile())
            out << p;
    return out;
}

QString folderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

const char* reasonOf(int err) { return std::strerror(err); }

// The one line a capture that saved less than asked for leaves in the log:
// what the user asked for and the system's reason when the SDK gave one,
// else the SDK's call (with its argument) and result.
void logCaptureFailure(const char* call, const QString& argument, const QString& what, long status, int err,
                       int saved)
{
    const QByteArray name = what.toUtf8();
    if (err != 0 && saved > 0)
        qWarning("GetScannerInfoThread: cannot save every picture of %s (%d saved): %s", name.constData(), saved,
                 reasonOf(err));
    else if (err != 0)
        qWarning("GetScannerInfoThread: cannot save %s: %s", name.constData(), reasonOf(err));
    else
        qWarning("GetScannerInfoThread: %s(%s) gave %ld and saved nothing", call, argument.toUtf8().constData(),
                 status);
}

// One side of an identity card, decoded as every user's picture of the
// program is (DecodedPicture); a null picture, with the reason in the log,
// otherwise.
QImage idCardSide(const QString& path, const char* side)
{
    browser::DecodedPicture picture(path);
    const QByteArray name = path.toUtf8();
    if (!picture.isOpen()) {
        qWarning("GetScannerInfoThread: the %s of the identity card (%s) cannot be read", side, name.constData());
        return QImage();
    }
    QImage img = picture.read();
    if (img.isNull())
        qWarning("GetScannerInfoThread: the %s of the identity card (%s) cannot be decoded: %s", side,
                 name.constData(), qUtf8Printable(picture.why()));
    return img;
}
}  // namespace

GetScannerInfoThread::GetScannerInfoThread(QString _filePath, QString _FilePDFPath, int _nFormatType, int _devIndex,
                                           int _IsSupportBook, int _bookType, QObject* parent)
    : QObject(parent), filePath(_filePath), FilePDFPath(_FilePDFPath), nFormatType(_nFormatType),
      nDevIndex(_devIndex), nIsBook(_IsSupportBook), bookType(_bookType)
{
}

GetScannerInfoThread::~GetScannerInfoThread() = default;

// Must be called before slotSaveImg() runs. A non-empty front is what switches the join on; the
// capture then supplies the back.
void GetScannerInfoThread::setIdCardJoin(const QString& front, const QString& target, int mode)
{
    m_idFront = front;
    m_idTarget = target;
    m_idMode = mode;
}

QString GetScannerInfoThread::finalName(const QString& path) const
{
    return m_keepExisting ? zvcapture::freeName(path) : path;
}

QString GetScannerInfoThread::scratchPath(const QString& name) const
{
    // Without a work folder, intermediate JPEGs go next to the requested file, and toPdf() then
    // finds them already in the destination folder.
    const QString dir = m_workDir.isEmpty() ? folderOf(filePath) : m_workDir;
    return dir + QLatin1Char('/') + name;
}

void GetScannerInfoThread::slotSaveImg()
{
    qInfo("GetScannerInfoThread()_threadID: %lld", static_cast<long long>(reinterpret_cast<quintptr>(QThread::currentThreadId())));
    QElapsedTimer timer;
    timer.start();
    m_failure = NoFailure;

    QStringList written;
    bool ok;
    if (nIsBook)
        ok = captureBook(written);
    else if (QFileInfo(filePath).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0)
        ok = capturePdf(written);
    else
        ok = captureFile(filePath, written) && replaceOnRequest(written);
    // The captured picture becomes the back side. The list is cleared first because the sides are
    // only ingredients: if the join fails before the card is saved, the result is empty.
    if (ok && !m_idFront.isEmpty()) {
        const QString back = written.value(0);
        written.clear();
        ok = joinIdCard(back, written);
    }

    const QString result = written.join(QLatin1Char(';'));
    printf("检测不同图片 拍照 时间   1 ：%f 毫秒\n", double(timer.nsecsElapsed()) / 1e6);
    printf("结束：%s\n", QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")).toUtf8().constData());
    fflush(stdout);
    qInfo("**************status = %ld 1111,filePath=%s\n", long(m_failure), result.toUtf8().constData());
    // Tested separately from the result, since m_failure can be set although some pictures were
    // saved.
    if (m_failure != NoFailure)
        emit signalCaptureFailed(m_failure);
    emit signalOver(result);
}

bool GetScannerInfoThread::captureFile(const QString& target, QStringList& written)
{
    // The buffer works in both directions: it passes the wanted path in, and after the call it is
    // read for the paths actually saved. A path that does not fit is refused before the SDK is
    // called.
    char buffer[ZVSDK_CAPTURE_PATH_SIZE] = {};
    if (!zvutil::copyString(buffer, sizeof buffer, target.toUtf8().constData())) {
        qWarning("GetScannerInfoThread: path too long: %s", target.toUtf8().constData());
        m_failure = CaptureFailed;
        return false;
    }
    const CaptureSdk& sdk = captureSdk();
    errno = 0;  // an SDK that gives no reason leaves none
    const long status = sdk.camCaptureImageFile(nDevIndex, buffer);
    // Copied at once, because the file checks and logging below may change errno.
    const int err = errno;  // the reason of a picture the SDK could not save
    buffer[sizeof buffer - 1] = '\0';
    written = status == ERR_NONE ? existing(QString::fromUtf8(buffer)) : QStringList();
    if (written.isEmpty() || err != 0) {
        // Pictures saved before the one that failed are kept and shown.
        // Named as asked for: the JPEG behind a PDF is the PDF's picture.
        logCaptureFailure("camCaptureImageFile", target, filePath, status, err, written.size());
        m_failure = CaptureFailed;
    }
    // True means that at least one picture exists, not that all were saved; m_failure tells the
    // difference.
    return !written.isEmpty();
}

bool GetScannerInfoThread::replaceOnRequest(QStringList& written)
{
    // The SDK never replaces a file; with the overwrite choice its "-k" copy
    // takes the requested name by the program's one way of replacing a file:
    // only a regular file that may be replaced, keeping its mode and owner.
    // Otherwise the copy stays under its own name.
    if (m_keepExisting || !m_idFront.isEmpty() || written.size() != 1 || written[0] == filePath ||
        !QFileInfo(filePath).isFile() || folderOf(written[0]) != folderOf(filePath))
        return true;
    if (zvutil::replaceFileWith(QFile::encodeName(filePath).constData(), QFile::encodeName(written[0]).constData())) {
        written[0] = filePath;
    } else {
        const int err = errno;
        qWarning("GetScannerInfoThread: cannot replace %s: %s; the picture is %s", filePath.toUtf8().constData(),
                 reasonOf(err), written[0].toUtf8().constData());
    }
    return true;
}

bool GetScannerInfoThread::toPdf(const QString& jpg, const QString& folder, QStringList& written)
{
    const CaptureSdk& sdk = captureSdk();
    // Only the last suffix is cut: "a.b.jpg" becomes "a.b.pdf". The PDF is therefore named after
    // the JPEG that the SDK really wrote.
    const QString base = QFileInfo(jpg).completeBaseName();
    const QString pdf = finalName(folder + QLatin1Char('/') + base + QStringLiteral(".pdf"));
    QByteArray jpgName = QFile::encodeName(jpg);
    QByteArray pdfName = QFile::encodeName(pdf);
    // The list of pages is kept inside the SDK between calls. Clearing it before and after keeps
    // pages of another conversion out of this document and this page out of the next one.
    sdk.ClearConvert(1);
    long status = sdk.AddFileToPDFList(jpgName.data());
    // Stays 0 when adding the page fails, so the log then gives the SDK's result instead of an
    // unrelated errno.
    int err = 0;
    if (status == 0) {
        errno = 0;
        status = sdk.ConvertToPDF(pdfName.data(), 75);
        err = errno;  // why the document could not be written, or 0
    }
    sdk.ClearConvert(1);
    // A result of 0 is not enough: the JPEG is the only copy of the picture and is removed only
    // once the PDF is there.
    if (status == 0 && QFileInfo(pdf).isFile()) {
        QFile::remove(jpg);
        written << pdf;
        return true;
    }
    m_failure = ConvertFailed;
    // Keep the picture: a JPEG in a private folder would be lost.
    const QString kept = folderOf(jpg) == QFileInfo(folder).absoluteFilePath()
                             ? jpg
                             : zvcapture::freeName(folder + QLatin1Char('/') + base + QStringLiteral(".jpg"));
    const bool keptJpeg = kept == jpg || QFile::rename(jpg, kept);
    if (keptJpeg)
        written << kept;
    const QByteArray why =
        err != 0 ? QByteArray(reasonOf(err)) : "the conversion gave " + QByteArray::number(qlonglong(status));
    if (keptJpeg)
        qWarning("GetScannerInfoThread: cannot save %s: %s; the picture stays a JPEG: %s", pdfName.constData(),
                 why.constData(), kept.toUtf8().constData());
    else
        qWarning("GetScannerInfoThread: cannot save %s: %s; nor can the picture be kept as a JPEG in %s",
                 pdfName.constData(), why.constData(), folder.toUtf8().constData());
    // False even when the JPEG was kept, so written can hold a usable file after a failed
    // conversion.
    return false;
}

bool GetScannerInfoThread::capturePdf(QStringList& written)
{
    const QString jpg = scratchPath(QFileInfo(filePath).completeBaseName() + QStringLiteral(".jpg"));
    // The SDK never replaces a file, so a leftover JPEG would make it choose another name, and the
    // PDF would inherit that name.
    QFile::remove(jpg);
    QStringList jpgs;
    if (!captureFile(jpg, jpgs))
        return false;
    bool ok = true;
    for (const QString& p : jpgs)
        if (p.contains(QLatin1String("jpg")))
            ok = toPdf(p, folderOf(filePath), written) && ok;
    return ok;
}

bool GetScannerInfoThread::captureBook(QStringList& written)
{
    const bool pdf = QFileInfo(filePath).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
    // PDF pages are captured as JPEG into the private folder first.
    const auto place = [&](const QString& name) {
        if (!pdf)
            return finalName(name);
        const QString p = scratchPath(QFileInfo(zvcapture::withExtension(name, QStringLiteral("jpg"))).fileName());
        QFile::remove(p);
        return p;
    };
    QString first, second;
    // Type 2 uses a single file with the requested name; the second path stays empty but is still
    // passed to the SDK.
    if (bookType == 2) {
        first = place(filePath);
    } else {
        first = place(zvcapture::bookPageName(filePath, QStringLiteral("-left")));
        second = place(zvcapture::bookPageName(filePath, QStringLiteral("-right")));
    }
    std::vector<char> path1(ZVSDK_BOOK_PATH_SIZE, '\0'), path2(ZVSDK_BOOK_PATH_SIZE, '\0');
    if (!zvutil::copyString(path1.data(), path1.size(), first.toUtf8().constData()) ||
        !zvutil::copyString(path2.data(), path2.size(), second.toUtf8().constData())) {
        m_failure = CaptureFailed;
        return false;
    }
    const int mask = bookType;
    const CaptureSdk& sdk = captureSdk();
    errno = 0;
    const long status = sdk.camCaptureBookEx(nDevIndex, path1.data(), path2.data(), mask);
    const int err = errno;  // the reason of a page the SDK could not save
    path1.back() = path2.back() = '\0';
    const QString left = QString::fromUtf8(path1.data()), right = QString::fromUtf8(path2.data());
    QString reported;
    // Only the path that belongs to the chosen type is read back: the first for 2 and 3, the
    // second for 4. Otherwise both are joined with a semicolon, which existing() splits again.
    switch (bookType) {
    case 2:
    case 3: reported = left; break;
    case 4: reported = right; break;
    default: reported = left + QLatin1Char(';') + right; break;
    }
    const QStringList files = status == ERR_NONE ? existing(reported) : QStringList();
    // If one of two pages was saved and errno is set, the failure is recorded but the saved page
    // still goes on to the result or to the conversion.
    if (files.isEmpty() || err != 0) {
        logCaptureFailure("camCaptureBookEx", first + QLatin1Char(';') + second,
                          QStringLiteral("the book pages of %1").arg(filePath), status, err, files.size());
        m_failure = CaptureFailed;
        if (files.isEmpty())
            return false;
    }
    if (!pdf) {
        written = files;
        return true;
    }
    bool ok = true;
    for (const QString& p : files)
        ok = toPdf(p, folderOf(filePath), written) && ok;
    return ok;
}

bool GetScannerInfoThread::joinIdCard(const QString& back, QStringList& written)
{
    // Both sides are decoded before anything is written, so an unreadable one leaves both files as
    // they were.
    const QImage a = idCardSide(m_idFront, "front"), b = idCardSide(back, "back");
    if (a.isNull() || b.isNull()) {
        qWarning("GetScannerInfoThread: identity card sides cannot be read");
        m_failure = JoinFailed;
        return false;
    }
    // With a front of 1000x600 and a back of 900x620, the card is 1900x620 with the back at x =
    // 1000. Mode 2 stacks them instead: 1000x1220 with the back at y = 600. The white fill shows
    // where the smaller side leaves a gap.
    const bool sideBySide = m_idMode != 2;
    const QSize size = sideBySide ? QSize(a.width() + b.width(), qMax(a.height(), b.height()))
                                  : QSize(qMax(a.width(), b.width()), a.height() + b.height());
    QImage card(size, QImage::Format_RGB888);
    card.fill(Qt::white);
    {
        QPainter p(&card);
        p.drawImage(0, 0, a);
        p.drawImage(sideBySide ? QPoint(a.width(), 0) : QPoint(0, a.height()), b);
    }
    // The front's resolution is carried over, since a new image does not take it from the pictures
    // drawn into it.
    card.setDotsPerMeterX(a.dotsPerMeterX());
    card.setDotsPerMeterY(a.dotsPerMeterY());

    const bool pdf = QFileInfo(m_idTarget).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
    const QString target = pdf ? scratchPath(QFileInfo(zvcapture::withExtension(m_idTarget, QStringLiteral("jpg"))).fileName())
                               : finalName(m_idTarget);
    const QByteArray format = QFileInfo(target).suffix().toLatin1();
    // Encoding into memory first means that a failed encoding does not touch an existing target.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!card.save(&buffer, format.constData())) {
        qWarning("GetScannerInfoThread: the identity card cannot be encoded as %s", format.constData());
        m_failure = JoinFailed;
        return false;
    }
    if (!zvutil::replaceFile(QFile::encodeName(target).constData(), bytes.constData(), size_t(bytes.size()))) {
        const int err = errno;
        qWarning("GetScannerInfoThread: cannot save %s: %s", target.toUtf8().constData(), reasonOf(err));
        m_failure = JoinFailed;
        return false;
    }
    // The sides are deleted only after the joined card is on disk. For a PDF this is before the
    // conversion, which tries to keep the card as a JPEG if it fails.
    QFile::remove(m_idFront);
    QFile::remove(back);
    if (!pdf) {
        written << target;
        return true;
    }
    return toPdf(target, folderOf(m_idTarget), written);
}
