// A JPEG, PNG or GIF file read as a stream that changes between its check
// and its decoding: the program's reader gives the picture checked or
// none, never another one or the part of one, and reads no more of the
// file than the checked bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include "PictureMeasure.h"
#include "PictureStream.h"
#include "checkedpicture.h"
#include "picture_claims.h"
#include "temp_dir.h"

namespace {

using Bytes = zvtest::Bytes;

// What the test does to the file once it is checked.
std::function<void()> g_change;
// Takes no captures, so what the current case needs reaches it through g_change; the int argument
// is ignored. The test for an empty function matters because calling an empty std::function
// throws.
void changeFile(int) {
    if (g_change) g_change();
}

// A picture of noise over several of the stream's windows, in the format;
// the larger one of more pixels.
Bytes noise(const char* format, bool larger) {
    // The name is wrapped in std::string because == on two char pointers would compare addresses.
    // A format other than png or gif falls through to the JPEG encoder.
    if (std::string(format) == "png")
        return zvtest::pngOfRows(larger ? 900 : 720, larger ? 900 : 720, 8, 2, false, zvtest::PngDeflate::Stored);
    if (std::string(format) == "gif") return zvtest::gifOfPixels(larger ? 2000 : 1600, larger ? 2000 : 1600);
    const int side = larger ? 1100 : 900;
    QImage image(side, side, QImage::Format_RGB32);
    // The fixed seed gives the same pixels on every run. The product wraps modulo 2^32, and the
    // shift by 8 drops the generator's weakest low bits, leaving 24 bits for red, green and blue.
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
    // A failed encoding returns no bytes, which the size assertion in the test turns into a
    // failure.
    if (!writer.write(image)) return Bytes();
    return Bytes(encoded.begin(), encoded.end());
}

// Decodes from memory with a plain QImageReader to get the reference picture, untouched by the
// file or its changes. The default QSize is invalid, which means no scaling.
QImage decoded(const Bytes& b, const char* format, QSize scaled = QSize()) {
    QByteArray data(reinterpret_cast<const char*>(b.data()), static_cast<int>(b.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader r(&buffer, format);
    if (scaled.isValid()) r.setScaledSize(scaled);
    return r.read();
}

enum class Change { Window, LongerPicture, CutShort, Renamed };

TEST(PictureStreamChange, AFileChangedAfterItsCheckGivesTheCheckedPictureOrNone) {
    zvtest::TempDir dir;
    const char* formats[] = {"jpeg", "png", "gif"};
    struct Case {
        const char* name;
        Change change;
    };
    const Case cases[] = {{"a window's bytes changed", Change::Window},
                          {"a larger picture written over it", Change::LongerPicture},
                          {"cut short", Change::CutShort},
                          {"replaced by a rename", Change::Renamed}};
    // The hook stays set for all formats and cases; only g_change differs between them.
    zvpic::seam::setStreamChecked(changeFile);
    for (const char* format : formats) {
        const Bytes original = noise(format, false), larger = noise(format, true);
        // The changes below work at offset 1048576 + 4096 = 1052672, so a file longer than 1056768
        // bytes has that byte and loses over 4096 bytes when cut there.
        ASSERT_GT(original.size(), (size_t(1) << 20) + 8192) << format;
        ASSERT_GT(larger.size(), original.size()) << format;
        const QImage whole = decoded(original, format);
        ASSERT_FALSE(whole.isNull()) << format;
        const QSize half = whole.size() / 2;
        const QImage scaled = decoded(original, format, half);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(format) + ": " + c.name);
            const std::string path = dir.file(std::string("picture.") + format);
            ASSERT_TRUE(zvtest::writeBytes(path, original));
            // Captures by reference, so it is valid only within this pass of the loop; the next
            // pass replaces it before loading a picture.
            g_change = [&] {
                switch (c.change) {
                    case Change::Window: {
                        const int fd = ::open(path.c_str(), O_WRONLY);
                        const off_t at = (off_t(1) << 20) + 4096;
                        // XOR with a nonzero value guarantees a different byte. JPEG carries no
                        // checksum, so its decoder alone could return altered pixels without an
                        // error.
                        const unsigned char flipped = original[static_cast<size_t>(at)] ^ 0x5A;
                        ASSERT_EQ(::pwrite(fd, &flipped, 1, at), 1);
                        ::close(fd);
                        break;
                    }
                    case Change::LongerPicture: ASSERT_TRUE(zvtest::writeBytes(path, larger)); break;
                    case Change::CutShort:
                        ASSERT_EQ(::truncate(path.c_str(), (off_t(1) << 20) + 4096), 0);
                        break;
                    case Change::Renamed:
                        ASSERT_TRUE(zvtest::writeBytes(path + ".new", larger));
                        // The rename gives the path a new file, while a descriptor opened earlier
                        // still refers to the old one with its bytes intact.
                        ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
                        break;
                }
            };
            // Each question from a load of its own: the file changes once
            // checked, before any of Qt's readers reads it.
            auto ask = [&](const std::function<QImage(browser::CheckedPicture&)>& question, const QImage& checked) {
                // Restores the original, since the previous question's change left the path
                // altered.
                ASSERT_TRUE(zvtest::writeBytes(path, original));
                browser::CheckedPicture picture(QString::fromStdString(path));
                ASSERT_TRUE(picture.decodable());
                ASSERT_TRUE(picture.streamed());
                // The tally is cumulative, so the difference counts just what the question reads
                // after the check. The larger picture would exceed the bound if it were read to
                // its end.
                const uint64_t before = zvpic::readTally().bytes;
                const QImage image = question(picture);
                EXPECT_LE(zvpic::readTally().bytes - before, original.size());
                // After a rename the checked bytes are still readable, so a null image fails here;
                // the other changes damage the file itself and may yield none.
                if (c.change == Change::Renamed)
                    EXPECT_TRUE(image == checked);
                else
                    EXPECT_TRUE(image.isNull() || image == checked);
            };
            ask([](browser::CheckedPicture& p) { return p.read(); }, whole);
            ask([&](browser::CheckedPicture& p) { return p.read(half); }, scaled);
            // Sets an option on the reader before read(), and still expects the unscaled reference
            // picture.
            ask(
                [](browser::CheckedPicture& p) {
                    QImageReader* r = p.reader();
                    r->setAutoTransform(true);
                    return p.read();
                },
                whole);
        }
    }
    // Both are globals that outlive the test, and g_change holds references to locals that are
    // already gone.
    zvpic::seam::setStreamChecked(nullptr);
    g_change = nullptr;
}

}  // namespace
