// A JPEG, PNG or GIF file that changes between the program's questions of
// it (its size asked, then its picture): each answer is the decoder's on
// the file as it was when asked, by the one descriptor the program opened,
// never a mix of two states. A file renamed over the name is not the one
// open: the program's answers stay those of the file it opened.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include "decodedpicture.h"
#include "picture_claims.h"
#include "qt_app.h"
#include "temp_dir.h"

namespace {

using Bytes = zvtest::Bytes;

// A picture of noise in the format; the larger one of more pixels.
Bytes noise(const char* format, bool larger) {
    if (std::string(format) == "png")
        return zvtest::pngOfRows(larger ? 360 : 300, larger ? 360 : 300, 8, 2, false, zvtest::PngDeflate::Stored);
    if (std::string(format) == "gif") return zvtest::gifOfPixels(larger ? 400 : 320, larger ? 400 : 320);
    const int side = larger ? 360 : 300;
    QImage image(side, side, QImage::Format_RGB32);
    uint32_t v = 7;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            v = v * 1103515245u + 12345u;
            image.setPixel(x, y, 0xFF000000u | (v >> 8));
        }
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(100);
    if (!writer.write(image)) return Bytes();
    return Bytes(encoded.begin(), encoded.end());
}

// Qt's reader on the file as it is now, chosen from its content.
QImage readNow(const std::string& path, QSize scaled = QSize(), bool turned = false) {
    QFile f;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return QImage();
    QImageReader r(&f);
    r.setAutoTransform(turned);
    if (scaled.isValid()) r.setScaledSize(scaled);
    return r.read();
}

enum class Change { Byte, LongerPicture, CutShort, Renamed };

TEST(PictureChange, EachAnswerIsTheDecodersOnTheFileAsItWasAsked) {
    qtApp();
    zvtest::TempDir dir;
    const char* formats[] = {"jpeg", "png", "gif"};
    struct Case {
        const char* name;
        Change change;
    };
    const Case cases[] = {{"a byte changed", Change::Byte},
                          {"a larger picture written over it", Change::LongerPicture},
                          {"cut short", Change::CutShort},
                          {"replaced by a rename", Change::Renamed}};
    for (const char* format : formats) {
        const Bytes original = noise(format, false), larger = noise(format, true);
        ASSERT_GT(larger.size(), original.size()) << format;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(format) + ": " + c.name);
            const std::string path = dir.file(std::string("picture.") + format);
            const auto change = [&] {
                switch (c.change) {
                    case Change::Byte: {
                        const int fd = ::open(path.c_str(), O_WRONLY);
                        const off_t at = static_cast<off_t>(original.size() / 2);
                        const unsigned char flipped = original[static_cast<size_t>(at)] ^ 0x5A;
                        ASSERT_EQ(::pwrite(fd, &flipped, 1, at), 1);
                        ::close(fd);
                        break;
                    }
                    case Change::LongerPicture: ASSERT_TRUE(zvtest::writeBytes(path, larger)); break;
                    case Change::CutShort:
                        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(original.size() / 2)), 0);
                        break;
                    case Change::Renamed:
                        ASSERT_TRUE(zvtest::writeBytes(path + ".new", larger));
                        ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
                        break;
                }
            };
            // Each question of a picture opened on the original, asked after the change.
            const auto ask = [&](const std::function<QImage(browser::DecodedPicture&)>& question,
                                 const std::function<QImage()>& now) {
                ASSERT_TRUE(zvtest::writeBytes(path, original));
                const QImage before = now();
                ASSERT_FALSE(before.isNull());
                browser::DecodedPicture picture(QString::fromStdString(path));
                ASSERT_TRUE(picture.size().isValid());
                change();
                const QImage image = question(picture);
                if (c.change == Change::Renamed) {
                    EXPECT_TRUE(image == before);
                } else {
                    const QImage after = now();
                    EXPECT_TRUE(image == after) << image.width() << " x " << image.height() << ", the file now "
                                                << after.width() << " x " << after.height();
                }
            };
            const QSize half(150, 150);
            ask([](browser::DecodedPicture& p) { return p.read(); }, [&] { return readNow(path); });
            ask([&](browser::DecodedPicture& p) { return p.read(half); }, [&] { return readNow(path, half); });
            ask(
                [](browser::DecodedPicture& p) {
                    zvdec::QtRequest turned;
                    turned.autoTransform = true;
                    return p.read(turned);
                },
                [&] { return readNow(path, QSize(), true); });
        }
    }
}

}  // namespace
