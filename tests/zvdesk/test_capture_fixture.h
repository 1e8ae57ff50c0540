/*
 * Drives a capture window against a fake SDK table, so tests can push frames and press the capture
 * button without a camera. SetUp installs the table and makes a fresh save folder. A test then
 * opens a window from the settings, device and choice records, feeds frames through the static
 * receive callback, and waits on the event loop until the save worker pointer is null. The window
 * is held by the fixture, so the raw pointers handed out end with it or with the next open.
 */
#pragma once
// Capture window on the recording SDK: settings records, frames, waits.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <memory>
#include <ostream>
#include <vector>

#include "ctoolhelper.h"
#include "mainwindow.h"
#include "qt_app.h"
#include "temp_dir.h"
#include "test_capture_fake.h"

// Has to sit in the global namespace beside QString, where GoogleTest finds it by
// argument-dependent lookup and prints text in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

class CaptureWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtApp();
        CToolHelper::setConfigDir(QString::fromStdString(zvtest::stageDir()));
        fakesdk::reset();
        setCaptureSdk(&fakesdk::table());
        folder = QString::fromStdString(tmp.path()) + "/pictures";
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        // The window goes first, while the SDK table and config folder it was built with are still
        // set.
        win.reset();
        setCaptureSdk(nullptr);
        CToolHelper::setConfigDir(QString());
    }

    SETPARAM settings(bool tips = true, int nameType = 1) const
    {
        SETPARAM s{};
        s.savepath = folder;
        s.nameFormat = {"_", "Img", 1};
        s.nameformatType = nameType;
        s.saveType = 0;
        s.IsScanVoice = false;
        s.IsErrorTip = tips;
        return s;
    }
    static DEVPARAM device()
    {
        DEVPARAM d{};
        d.nType = 0;
        d.nCurrentIndex = 0;
        d.cameraParam.cameraName = "SimCam";
        d.cameraParam.cameraRelease = QStringList{"1600x1200", "640x480"};
        return d;
    }
    static CAMIMAGESET choices(const QString& format = "jpg", int crop = 0)
    {
        CAMIMAGESET c{};
        c.fileformat = format;
        c.resolution = "1600x1200";
        c.takemodleformat = "手动";
        c.cropIndex = crop;
        return c;
    }
    // The record holds bare pointers into waterText and empty, so it is valid only while the
    // fixture lives, and a later call replaces the text behind an earlier record.
    WATERPARAM water(bool on = false, const char* text = "")
    {
        waterText = QByteArray(text);
        WATERPARAM w{};
        w.bIsWater = on;
        w.szWaterContent = waterText.data();
        w.szWaterFont = empty.data();
        w.szWaterImagePath = empty.data();
        w.nColor = empty.data();
        w.nFontSize = 20;
        w.nFontR = 255;
        w.nOpacity = 80;
        w.nPositionCode = 2;
        return w;
    }
    MainWindow* open(const SETPARAM& s, const CAMIMAGESET& c, int rotateIndex = 4, bool show = true)
    {
        win = std::make_unique<MainWindow>(device(), s, water(), c, show, 0, rotateIndex);
        win->setTimerIntervals(20, 20);
        // As the main window does for a camera with book support.
        win->bIsSupportBook = true;
        win->UpdateCutting(true, true, true);
        return win.get();
    }
    MainWindow* openDefault(const QString& format = "jpg", int crop = 0, bool tips = true)
    {
        return open(settings(tips), choices(format, crop));
    }

    // One preview frame: white with a red block at its centre (B, G, R bytes).
    static void feed(int w = 1600, int h = 1200)
    {
        std::vector<unsigned char> bgr(size_t(w) * h * 3, 255);
        // The block spans 3/8 to 5/8 of each side: at 1600x1200, rows 450 to 749 and columns 600
        // to 999.
        for (int y = h * 3 / 8; y < h * 5 / 8; ++y)
            for (int x = w * 3 / 8; x < w * 5 / 8; ++x) {
                unsigned char* p = &bgr[(size_t(y) * w + x) * 3];
                p[0] = 0;
                p[1] = 0;
                p[2] = 255;
            }
        MainWindow::ReceiveImage(bgr.data(), w, h, long(bgr.size()), nullptr);
    }
    // Feeds a frame and paints the window; returns what it shows.
    QImage paintFrame()
    {
        feed();
        QCoreApplication::processEvents();
        return win->grab().toImage();
    }
    bool saving() const { return win->_getScannerInfoThread != nullptr; }
    // Starts a capture and waits for its result and its thumbnails.
    bool captureAndWait(int thumbs = -1)
    {
        // Counted before the press, since thumbnails may arrive while the wait runs the event
        // loop.
        const int before = win->listview->count();
        win->onButtonCaptureClicked();
        const bool done = QTest::qWaitFor([&] { return !saving(); }, 30000);
        // With thumbs at 0 or more the list must grow by exactly that number; the default of -1
        // skips this check.
        if (thumbs >= 0)
            return done && QTest::qWaitFor([&] { return win->listview->count() == before + thumbs; }, 30000);
        handlePosted();  // what the result set off
        return done;
    }
    QStringList files() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

    zvtest::TempDir tmp;
    QString folder;
    QByteArray waterText, empty;
    std::unique_ptr<MainWindow> win;
};
