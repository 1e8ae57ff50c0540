#pragma once
// Shared set-up of the browser tests: the staged icon.ini, a private folder
// and small generated pictures.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include "ctoolhelper.h"
#include "qt_app.h"
#include "temp_dir.h"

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
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w / 2; ++x)
                img.setPixelColor(x, y, Qt::red);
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

    zvtest::TempDir dir;
};
