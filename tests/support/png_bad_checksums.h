#pragma once
// A 1 x 1 grey PNG of many empty text chunks whose check sums are wrong:
// its decoder warns once a chunk. Empty when Qt cannot write a PNG.
#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace zvtest {

inline QByteArray pngOfBadCheckSums(int chunks)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage one(1, 1, QImage::Format_Grayscale8);
    one.fill(0);
    if (!one.save(&buffer, "PNG"))
        return QByteArray();
    // Length 0, type, a check sum that is not the type's.
    const QByteArray chunk("\0\0\0\0tEXt\0\0\0\0", 12);
    QByteArray side;
    side.reserve(chunk.size() * chunks);
    for (int i = 0; i < chunks; ++i)
        side += chunk;
    png.insert(33, side);  // after the signature and the header chunk
    return png;
}

}  // namespace zvtest
