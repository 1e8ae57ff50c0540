#include "checkedpicture.h"

#include <climits>

#include <QFile>

namespace browser {

namespace {

// Qt's reader for a format the check knows; empty for one Qt does not read
// (or whose Qt reader is not checked here).
QByteArray qtFormat(zvimg::PictureFormat format)
{
    switch (format) {
    case zvimg::PictureFormat::Jpeg:
        return QByteArrayLiteral("jpeg");
    case zvimg::PictureFormat::Png:
        return QByteArrayLiteral("png");
    case zvimg::PictureFormat::Gif:
        return QByteArrayLiteral("gif");
    case zvimg::PictureFormat::Bmp:
        return QByteArrayLiteral("bmp");
    case zvimg::PictureFormat::Tiff:
        return QByteArrayLiteral("tiff");
    case zvimg::PictureFormat::WebP:
        return QByteArrayLiteral("webp");
    case zvimg::PictureFormat::Pnm:
        return QByteArrayLiteral("ppm");
    default:
        return QByteArray();
    }
}

}  // namespace

bool CheckedPicture::load(const QString& path)
{
    m_check = zvpic::PictureCheck();
    m_bytes.clear();
    if (!path.isEmpty())
        m_check = zvpic::readPictureFile(QFile::encodeName(path).constData(), m_bytes);
    setUp();
    return m_check.headerRead;
}

bool CheckedPicture::loadFrom(int fd)
{
    m_check = zvpic::readPictureFrom(fd, m_bytes);
    setUp();
    return m_check.headerRead;
}

void CheckedPicture::loadData(const unsigned char* data, size_t n)
{
    m_check = zvpic::PictureCheck();
    if (m_bytes.assign(data, n))
        m_check = zvpic::checkPicture(m_bytes.data(), m_bytes.size());
    setUp();
}

void CheckedPicture::setUp()
{
    m_reader.reset();  // a reader of the bytes before
    if (m_buffer.isOpen())
        m_buffer.close();
    m_view = QByteArray::fromRawData(reinterpret_cast<const char*>(m_bytes.data()),
                                     static_cast<int>(m_bytes.size()));
    m_buffer.setBuffer(&m_view);
}

bool CheckedPicture::decodable() const
{
    return m_check.verdict == zvpic::Verdict::Measured && !qtFormat(m_check.format).isEmpty();
}

QSize CheckedPicture::declaredSize() const
{
    if (!m_check.sizeKnown || m_check.width > INT_MAX || m_check.height > INT_MAX)
        return QSize();
    return QSize(static_cast<int>(m_check.width), static_cast<int>(m_check.height));
}

QImageReader* CheckedPicture::reader()
{
    if (!decodable())
        return nullptr;
    if (!m_reader)
        m_reader = newReader(m_buffer);
    return m_reader.get();
}

std::unique_ptr<QImageReader> CheckedPicture::newReader(QBuffer& device) const
{
    std::unique_ptr<QImageReader> r(new QImageReader(&device, qtFormat(m_check.format)));
    r->setAutoDetectImageFormat(false);
    return r;
}

int CheckedPicture::imageCount() const
{
    if (!decodable())
        return 0;
    QByteArray view = m_view;
    QBuffer source(&view);
    return newReader(source)->imageCount();
}

QImage CheckedPicture::read()
{
    QImageReader* r = reader();
    return r ? r->read() : QImage();
}

QImage CheckedPicture::read(QSize size)
{
    if (!decodable())
        return QImage();
    QByteArray view = m_view;
    QBuffer source(&view);
    const std::unique_ptr<QImageReader> r = newReader(source);
    r->setScaledSize(size);
    return r->read();
}

bool CheckedPicture::scalesWhileDecoding()
{
    QImageReader* r = reader();
    return r && r->supportsOption(QImageIOHandler::ScaledSize);
}

QSize CheckedPicture::size()
{
    QImageReader* r = reader();
    return r ? r->size() : QSize();
}

}  // namespace browser
