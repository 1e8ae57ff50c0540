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

// The checked bytes of a file read as a stream, for Qt's readers: each
// window read from the file as it was checked, or an error.
class StreamDevice : public QIODevice
{
public:
    explicit StreamDevice(const zvpic::PictureStream& stream) : m_stream(stream)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return static_cast<qint64>(m_stream.size()); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        qint64 done = 0;
        while (done < maxSize) {
            const long long got = m_stream.read(m_cursor, static_cast<size_t>(pos() + done),
                                                reinterpret_cast<unsigned char*>(data) + done,
                                                static_cast<size_t>(maxSize - done));
            if (got < 0)
                return done > 0 ? done : -1;
            if (got == 0)
                break;
            done += got;
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

public:
    // Whether a read found the file changed since its check, or failed.
    bool failed() const { return m_cursor.failed; }

private:
    const zvpic::PictureStream& m_stream;
    zvpic::PictureStream::Cursor m_cursor;
};

// Whether a reader on device read less than the checked bytes: the file
// changed since its check, or a read failed.
bool readFailed(const QIODevice* device)
{
    const StreamDevice* stream = dynamic_cast<const StreamDevice*>(device);
    return stream && stream->failed();
}

}  // namespace

const zvpic::PictureBytes& CheckedPicture::bytes() const
{
    return m_bytes.empty() ? m_stream.bytes() : m_bytes;
}

std::unique_ptr<QIODevice> CheckedPicture::newDevice() const
{
    if (m_stream.streamed())
        return std::unique_ptr<QIODevice>(new StreamDevice(m_stream));
    std::unique_ptr<QBuffer> buffer(new QBuffer());
    buffer->setData(m_view);  // shares the view's raw data, copies nothing
    buffer->open(QIODevice::ReadOnly);
    return std::unique_ptr<QIODevice>(buffer.release());
}

bool CheckedPicture::load(const QString& path)
{
    forget();
    if (!path.isEmpty())
        m_check = m_stream.open(QFile::encodeName(path).constData());
    setUp();
    return m_check.headerRead;
}

bool CheckedPicture::loadFrom(int fd)
{
    forget();
    m_check = m_stream.openFrom(fd);
    setUp();
    return m_check.headerRead;
}

void CheckedPicture::loadData(const unsigned char* data, size_t n)
{
    forget();
    if (m_bytes.assign(data, n))
        m_check = zvpic::checkPicture(m_bytes.data(), m_bytes.size());
    setUp();
}

void CheckedPicture::forget()
{
    // The reader and its device first: they read the bytes let go after.
    m_reader.reset();
    m_device.reset();
    m_check = zvpic::PictureCheck();
    m_bytes.clear();
    m_stream.clear();
}

void CheckedPicture::setUp()
{
    m_view = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes().data()),
                                     static_cast<int>(bytes().size()));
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
    if (!m_reader) {
        m_device = newDevice();
        m_reader = newReader(*m_device);
    }
    return m_reader.get();
}

std::unique_ptr<QImageReader> CheckedPicture::newReader(QIODevice& device) const
{
    std::unique_ptr<QImageReader> r(new QImageReader(&device, qtFormat(m_check.format)));
    r->setAutoDetectImageFormat(false);
    return r;
}

int CheckedPicture::imageCount() const
{
    if (!decodable())
        return 0;
    const std::unique_ptr<QIODevice> source = newDevice();
    const int count = newReader(*source)->imageCount();
    return readFailed(source.get()) ? 0 : count;
}

QImage CheckedPicture::read()
{
    QImageReader* r = reader();
    if (!r)
        return QImage();
    const QImage image = r->read();
    return readFailed(m_device.get()) ? QImage() : image;
}

QImage CheckedPicture::read(QSize size)
{
    if (!decodable())
        return QImage();
    const std::unique_ptr<QIODevice> source = newDevice();
    const std::unique_ptr<QImageReader> r = newReader(*source);
    r->setScaledSize(size);
    const QImage image = r->read();
    return readFailed(source.get()) ? QImage() : image;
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
