#pragma once
// Shared set-up of the browser tests: the staged icon.ini, a private folder
// and small generated pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include "ctoolhelper.h"
#include "qt_app.h"
#include "temp_dir.h"

// Mean difference of the grey levels of two pictures of one size (1e9
// where their sizes differ or they are empty).
inline double meanGreyDifference(const QImage& a0, const QImage& b0)
{
    const QImage a = a0.convertToFormat(QImage::Format_RGB32);
    const QImage b = b0.convertToFormat(QImage::Format_RGB32);
    if (a.size() != b.size() || a.isNull())
        return 1e9;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qGray(pa[x]) - qGray(pb[x]));
    }
    return sum / (double(a.width()) * a.height());
}

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtApp();
        CToolHelper::setConfigDir(QString::fromStdString(zvtest::stageDir()));
    }
    void TearDown() override { CToolHelper::setConfigDir(QString()); }

    QString folder() const { return QString::fromStdString(dir.path()); }
    QString file(const QString& name) const { return folder() + "/" + name; }

    // A w x h picture: left half red, right half blue (tells the turn apart).
    QString picture(const QString& name, int w = 40, int h = 20, const char* format = nullptr)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::blue);
        // The left half red, a row at a time.
        const QRgb red = QColor(Qt::red).rgb();
        for (int y = 0; y < h; ++y)
            std::fill_n(reinterpret_cast<QRgb*>(img.scanLine(y)), w / 2, red);
        const QString p = file(name);
        EXPECT_TRUE(img.save(p, format)) << p.toStdString();
        return p;
    }

    QString textFile(const QString& name, const QByteArray& bytes = "x")
    {
        QFile f(file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    // A little-endian grey TIFF, one uncompressed strip per page, page i
    // filled with grey 60 * (i + 1). headerOnly: every page claims its size
    // but its strip holds 16 bytes (a header that lies about the picture).
    QString tiff(const QString& name, const QList<QSize>& pages, bool headerOnly = false)
    {
        QByteArray b("II*\0", 4);
        const auto u16 = [](QByteArray& to, quint16 v) {
            to.append(char(v & 0xFF));
            to.append(char(v >> 8));
        };
        const auto u32 = [&](QByteArray& to, quint32 v) {
            u16(to, quint16(v & 0xFFFF));
            u16(to, quint16(v >> 16));
        };
        u32(b, 8);
        const int entries = 9;
        for (int i = 0; i < pages.size(); ++i) {
            const quint32 w = quint32(pages[i].width()), h = quint32(pages[i].height());
            const quint32 ifdSize = 2 + entries * 12 + 4;
            const quint32 data = quint32(b.size()) + ifdSize;
            const quint32 bytes = headerOnly ? 16 : w * h;
            const quint32 next = i + 1 < pages.size() ? (data + bytes + 1) & ~1u : 0;
            u16(b, entries);
            const auto entry = [&](quint16 tag, quint16 type, quint32 value) {
                u16(b, tag);
                u16(b, type);
                u32(b, 1);
                if (type == 3) { // SHORT, left in the value field
                    u16(b, quint16(value));
                    u16(b, 0);
                } else {
                    u32(b, value);
                }
            };
            entry(256, 4, w);      // width
            entry(257, 4, h);      // length
            entry(258, 3, 8);      // bits per sample
            entry(259, 3, 1);      // no compression
            entry(262, 3, 1);      // black is zero
            entry(273, 4, data);   // strip offset
            entry(277, 3, 1);      // samples per pixel
            entry(278, 4, h);      // rows per strip
            entry(279, 4, w * h);  // strip byte count
            u32(b, next);
            b.append(QByteArray(int(bytes), char(60 * (i + 1))));
            if (next > quint32(b.size()))
                b.append('\0');
        }
        QFile f(file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b);
        return f.fileName();
    }

    // Just above the browser's pixel limit (100.5 million pixels) and
    // decodable: a black one-bit PNG of about 13 KB.
    QString bigMonoPng(const QString& name)
    {
        QImage mono(10050, 10000, QImage::Format_Mono);
        mono.fill(0);
        const QString path = file(name);
        EXPECT_TRUE(mono.save(path));
        return path;
    }

    QByteArray bytesOf(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    zvtest::TempDir dir;
};
