#pragma once
// Settings and camera parameters with which the end-to-end tests open the
// capture window on the first (simulated) camera.
#include <QDir>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "ZvCaptureSDK.h"
#include "ctoolhelper.h"
#include "mainwindow.h"
#include "qt_app.h"
#include "records.h"
#include "sim/simcamera.h"
#include "temp_dir.h"

namespace zvtest {

// The program's settings from the staged tree, one simulated camera behind
// a started SDK, and an empty picture folder below tmp.
inline void startOneSimulatedCamera(zvsim::SimPlatform& sim, std::shared_ptr<zvsim::SimCamera>& cam,
                                    const zvtest::TempDir& tmp, QString& folder) {
    qtApp();
    CToolHelper::setConfigDir(QString::fromStdString(zvtest::stageDir()));
    cam = sim.addCamera();
    sim.install();
    ASSERT_EQ(camInitCameraLib(), 0);
    long n = 0;
    ASSERT_EQ(camGetDevCount(n), 0);
    ASSERT_EQ(n, 1);
    folder = QString::fromStdString(tmp.path()) + "/pictures";
    QDir().mkpath(folder);
}

// Save folder, name rule "Doc_<n>" and error messages on.
inline SETPARAM captureSettings(const QString& folder) {
    SETPARAM s{};
    s.savepath = folder;
    s.nameFormat = {"_", "Doc", 1};
    s.nameformatType = 1;
    s.IsErrorTip = true;
    return s;
}

// Camera 0 by its SDK name, with the sizes of its MJPG stream, which the
// window opens.
inline DEVPARAM firstCamera() {
    DEVPARAM d{};
    d.nCurrentIndex = 0;
    char name[ZVSDK_DEVNAME_SIZE] = {};
    camGetDevName(0, name);
    d.cameraParam.cameraName = QString::fromUtf8(name);
    long count = 0;
    camGetResolutionCount(0, 2, count);
    for (long i = 0; i < count; ++i) {
        long w = 0, h = 0;
        if (camGetResolution(0, 2, i, w, h) == 0) d.cameraParam.cameraRelease << QStringLiteral("%1x%2").arg(w).arg(h);
    }
    return d;
}

// Shows the capture window as the program does (with book mode where the
// camera has it) and waits until it is exposed and shows a preview frame.
inline void showWithPreview(MainWindow& win)
{
    long book = 0;
    camCaptureIsBook(0, book);
    win.bIsSupportBook = book != 0;
    win.UpdateCutting(book != 0, true, true);
    win.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&win));
    EXPECT_TRUE(QTest::qWaitFor([&] { return win.m_bIsShowImage; }, 20000)) << "no preview frame";
}

}  // namespace zvtest
