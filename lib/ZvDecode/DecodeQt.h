#pragma once
// The decode client for Qt code: QImage over the worker's pixels, without a
// copy, and QImageReader in the caller's process where no worker can be
// started (the client library does not link Qt). Header only.
#include <cstdlib>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QString>
#include <QVector>

#include "DecodeClient.h"
#include "Helper/zv_readfile.h"

namespace zvdec {
namespace qt {

// The QImage over the pixels of p (which gives them up); a null QImage
// unless p is ok. The image owns the mapping: it is released with the last
// copy of the image that shares it.
inline QImage toImage(QtPixels&& p) {
    if (!p.ok() || !p.pixels) return QImage();
    Mapping* m = p.pixels.release();
    QImage image(m->data(), p.width, p.height, p.bytesPerLine, static_cast<QImage::Format>(p.format),
                 &Mapping::destroy, m);
    if (image.isNull()) {  // a size or format this Qt does not take
        Mapping::destroy(m);
        return QImage();
    }
    if (!p.colorTable.empty()) {
        QVector<QRgb> table(static_cast<int>(p.colorTable.size()));
        for (int i = 0; i < table.size(); ++i) table[i] = p.colorTable[static_cast<size_t>(i)];
        image.setColorTable(table);
    }
    // As the reader set them: QImage keeps its own for a 0, and takes a
    // negative one from a damaged header as it is.
    image.setDotsPerMeterX(p.dotsPerMeterX);
    image.setDotsPerMeterY(p.dotsPerMeterY);
    return image;
}

// QImageReader::imageFormat() of a reader that gave `size`: no format
// where it gave no size (its header did not read: Qt's JPEG reader then
// returns a value it never set) or where the value is no QImage format.
inline QImage::Format imageFormatOf(QImageReader& reader, const QSize& size) {
    if (!size.isValid()) return QImage::Format_Invalid;
    const QImage::Format f = reader.imageFormat();
    return f > QImage::Format_Invalid && f < QImage::NImageFormats ? f : QImage::Format_Invalid;
}

// Moves reader to its picture `frame` (from 0): with jumpToImage, or, for
// a reader that cannot jump (GIF), by reading the frames before it. False
// where there is no such frame.
inline bool goToFrame(QImageReader& reader, int frame) {
    if (frame <= 0 || reader.jumpToImage(frame)) return true;
    for (int i = reader.currentImageNumber() < 0 ? 0 : reader.currentImageNumber(); i < frame; ++i)
        if (!reader.canRead() || reader.read().isNull()) return false;
    return reader.canRead();
}

// The bytes of a line of a QImage of the given size and format (QImage's
// 32-bit alignment); 0 where there is no such image, or it lies above the
// pixel limit.
inline size_t imageLineBytes(QSize size, QImage::Format format) {
    if (!size.isValid() || size.isEmpty() || format <= QImage::Format_Invalid || format >= QImage::NImageFormats ||
        !zvutil::withinPixelLimit(size.width(), size.height()))
        return 0;
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (depth <= 0) return 0;
    return ((static_cast<size_t>(size.width()) * static_cast<size_t>(depth) + 31) >> 5) << 2;
}

// An image of zeros of the given size and format, for a reader to read
// into (null where there is none such, or above the pixel limit): a reader
// that keeps the image it is given leaves there what it does not write (a
// file cut short), not what the heap held.
inline QImage zeroedImage(QSize size, QImage::Format format) {
    const size_t line = imageLineBytes(size, format);
    if (line == 0) return QImage();
    void* bits = std::calloc(static_cast<size_t>(size.height()), line);
    if (!bits) return QImage();
    return QImage(static_cast<uchar*>(bits), size.width(), size.height(), static_cast<int>(line), format,
                  [](void* b) { std::free(b); }, bits);
}

// The image a read at a size is given: where the reader cannot read at a
// size itself, Qt reads the whole picture into it and scales that, so it
// is one of zeros of the whole size; otherwise none (the reader makes its
// own at the size).
inline QImage scaledReadTarget(QImageReader& reader, const QSize& declared) {
    if (reader.supportsOption(QImageIOHandler::ScaledSize)) return QImage();
    return zeroedImage(declared, imageFormatOf(reader, declared));
}

// QImageReader as the worker runs it, in this process: the fallback where
// no worker can be started. The pixel limit holds on the size the reader
// declares.
inline QImage readHere(const QString& path, const QtRequest& request, Status& status, std::string& reason) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        status = Status::CannotOpen;
        reason = file.errorString().toStdString();
        return QImage();
    }
    QImageReader reader(&file);
    reader.setAutoTransform(request.autoTransform);
    if (!goToFrame(reader, request.frame)) {
        status = Status::DecodeFailed;
        reason = "no such frame";
        return QImage();
    }
    const QSize declared = reader.size();
    if (declared.isValid() && !zvutil::withinPixelLimit(declared.width(), declared.height())) {
        status = Status::OverLimit;
        reason = "the picture declares more pixels than the limit";
        return QImage();
    }
    const bool scaled = request.scaledWidth > 0 && request.scaledHeight > 0;
    if (scaled) reader.setScaledSize(QSize(request.scaledWidth, request.scaledHeight));
    QImage image = scaled ? scaledReadTarget(reader, declared) : zeroedImage(declared, imageFormatOf(reader, declared));
    if (!reader.read(&image)) image = QImage();
    status = image.isNull() ? Status::DecodeFailed : Status::Ok;
    reason = image.isNull() ? reader.errorString().toStdString() : std::string();
    return image;
}

// QImageReader's read of the file at path, in the worker, or in this
// process where no worker can be started. A null QImage on failure;
// status and reason (where given) say why.
inline QImage read(const QString& path, const QtRequest& request = QtRequest(), Status* status = nullptr,
                   std::string* reason = nullptr) {
    QtPixels p = readQt(std::string(QFile::encodeName(path).constData()), request);
    Status s = p.status;
    std::string why = p.reason;
    QImage image;
    if (s == Status::Unavailable) image = readHere(path, request, s, why);
    else image = toImage(std::move(p));
    if (status) *status = s;
    if (reason) *reason = why;
    return image;
}

// The Qt side of describe() by QImageReader in this process, for info as
// describe() gave it where no worker can be started. A PNG's animation is
// not told here (-1).
inline void describeHere(const QString& path, bool countPages, Info& info) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        info.status = Status::CannotOpen;
        info.reason = file.errorString().toStdString();
        return;
    }
    if (countPages) {  // first, on a reader of its own: a reader asked its size first may count one
        QFile again(path);
        if (again.open(QIODevice::ReadOnly)) info.imageCount = QImageReader(&again).imageCount();
    }
    QImageReader reader(&file);
    // The format first: a reader that fails on the size forgets it.
    info.format = reader.format().toStdString();
    const QSize size = reader.size();
    info.width = size.isValid() ? size.width() : -1;
    info.height = size.isValid() ? size.height() : -1;
    info.imageFormat = static_cast<int>(imageFormatOf(reader, size));
    info.pngAnimation = countPages && info.format == "png" ? -1 : 0;
    info.status = reader.canRead() ? Status::Ok : Status::DecodeFailed;
    info.reason = info.ok() ? std::string() : reader.errorString().toStdString();
}

// describe() of the file at path, with QImageReader in this process where
// no worker can be started.
inline Info describe(const QString& path, bool countPages = false) {
    Info info = zvdec::describe(std::string(QFile::encodeName(path).constData()), countPages);
    if (info.status == Status::Unavailable) describeHere(path, countPages, info);
    return info;
}

// The same for the file open at fd (which stays the caller's).
inline Info describe(int fd, bool countPages = false) {
    Info info = zvdec::describe(fd, countPages);
    if (info.status == Status::Unavailable)
        describeHere(QStringLiteral("/proc/self/fd/") + QString::number(fd), countPages, info);
    return info;
}

// describeAll() of the files open at fds (which stay the caller's), with
// QImageReader in this process for each where no worker can be started.
inline std::vector<Info> describeAll(const std::vector<int>& fds, bool countPages = false) {
    std::vector<Info> infos = zvdec::describeAll(fds, countPages);
    for (size_t i = 0; i < infos.size() && i < fds.size(); ++i)
        if (infos[i].status == Status::Unavailable)
            describeHere(QStringLiteral("/proc/self/fd/") + QString::number(fds[i]), countPages, infos[i]);
    return infos;
}

}  // namespace qt
}  // namespace zvdec
