/*
 * Gives a test an ADFmain that works on answers held in memory and on files in a temporary folder.
 * MainTest::SetUp() builds the folders, redirects the environment, empties the state behind fake()
 * and installs fakesdk::table(); the functions of that table read the state under its mutex, since
 * they may be called from a thread other than the test's. A test sets cameras or settings first
 * and then calls start(), which creates the window and waits for its enumeration. hotPlug() needs
 * that window.
 */
#pragma once
// Set-up of the main window tests: a private program folder with the staged
// icon.ini and CamModel.ini, a private home, and a scripted SDK for the
// device enumeration.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QSize>
#include <QTest>
#include <QThread>
#include <QVector>
#include <cstdlib>
#include <cstring>

#include "ZvCaptureSDK.h"
#include "adfmain.h"
#include "browserwidget.h"
#include "ctoolhelper.h"
#include "qt_app.h"
#include "temp_dir.h"

struct FakeCamera {
    QByteArray name, vid, pid;
    QVector<QPair<long, QVector<QSize>>> types;  // media type and its sizes
};

// What the scripted SDK answers and what it was asked.
struct FakeSdkState {
    // Guards the fields below. The methods lock it themselves and it is not recursive, so they
    // must not be called while it is held.
    QMutex mutex;
    long initResult = 0;
    QVector<FakeCamera> cameras;
    int inits = 0, uninits = 0, calls = 0;
    QSet<Qt::HANDLE> threads;
    QVector<long> closed;

    // Records a call and the thread it came from, so a test can check where the SDK is used.
    void note()
    {
        QMutexLocker lock(&mutex);
        ++calls;
        threads.insert(QThread::currentThreadId());
    }
    bool valid(long i)
    {
        QMutexLocker lock(&mutex);
        return i >= 0 && i < cameras.size();
    }
    // Returns a copy, so the caller can use it without the lock while a test replaces the list. An
    // index out of range gives an empty camera.
    FakeCamera camera(long i)
    {
        QMutexLocker lock(&mutex);
        return cameras.value(static_cast<int>(i));
    }
    void setCameras(const QVector<FakeCamera>& c)
    {
        QMutexLocker lock(&mutex);
        cameras = c;
    }
    int callCount()
    {
        QMutexLocker lock(&mutex);
        return calls;
    }
    QSet<Qt::HANDLE> callThreads()
    {
        QMutexLocker lock(&mutex);
        return threads;
    }
};

// One state for the whole test program; MainTest::SetUp() resets it so that nothing carries over
// between tests.
inline FakeSdkState& fake()
{
    static FakeSdkState s;
    return s;
}

namespace fakesdk {
// Cuts the text to fit and ends it with a zero: with size 4, "2e5a" becomes "2e5". The size must
// be at least 1, because size - 1 would wrap around at 0.
inline void copy(char* out, size_t size, const QByteArray& text)
{
    const size_t n = std::min(size - 1, static_cast<size_t>(text.size()));
    memcpy(out, text.constData(), n);
    out[n] = '\0';
}
inline long init()
{
    // note() has to come before the lock, as it takes and releases the same mutex; the other way
    // round would deadlock.
    fake().note();
    QMutexLocker lock(&fake().mutex);
    ++fake().inits;
    return fake().initResult;
}
inline long uninit()
{
    fake().note();
    QMutexLocker lock(&fake().mutex);
    ++fake().uninits;
    return 0;
}
inline long count(long& n)
{
    fake().note();
    QMutexLocker lock(&fake().mutex);
    n = fake().cameras.size();
    return 0;
}
inline long name(long i, char* out)
{
    fake().note();
    if (!fake().valid(i))
        return ERR_OUTOFBOUNDS;
    copy(out, ZVSDK_DEVNAME_SIZE, fake().camera(i).name);
    return 0;
}
inline long vid(long i, char* out)
{
    fake().note();
    if (!fake().valid(i))
        return ERR_OUTOFBOUNDS;
    copy(out, ZVSDK_IDTEXT_SIZE, fake().camera(i).vid);
    return 0;
}
inline long pid(long i, char* out)
{
    fake().note();
    if (!fake().valid(i))
        return ERR_OUTOFBOUNDS;
    copy(out, ZVSDK_IDTEXT_SIZE, fake().camera(i).pid);
    return 0;
}
// Unlike name(), vid() and pid(), a bad index is no error here: the empty camera yields 0 types.
inline long typeCount(long i, long& n)
{
    fake().note();
    n = fake().camera(i).types.size();
    return 0;
}
inline long type(long i, long k, long& t)
{
    fake().note();
    t = fake().camera(i).types.value(static_cast<int>(k)).first;
    return 0;
}
inline long typeName(long, long, char* out)
{
    fake().note();
    copy(out, ZVSDK_MEDIANAME_SIZE, "MJPG");
    return 0;
}
// Takes the first entry with this type, and gives an empty list if there is none. It does not call
// note(), so resCount() and res() count as one call apiece.
inline QVector<QSize> sizes(long i, long subtype)
{
    for (const auto& t : fake().camera(i).types)
        if (t.first == subtype)
            return t.second;
    return {};
}
inline long resCount(long i, long subtype, long& n)
{
    fake().note();
    n = sizes(i, subtype).size();
    return 0;
}
inline long res(long i, long subtype, long j, long& w, long& h)
{
    fake().note();
    // An index past the end gives a default QSize, so width and height are then both -1, still
    // with result 0.
    const QSize s = sizes(i, subtype).value(static_cast<int>(j));
    w = s.width();
    h = s.height();
    return 0;
}
inline long isBook(long, long& b)
{
    fake().note();
    b = 0;
    return 0;
}
inline long isAI(long, long& a)
{
    fake().note();
    a = 0;
    return 0;
}
// Keeps the index in closed but skips note(), so closing a device changes neither the call count
// nor the thread set.
inline long closeDev(long i)
{
    QMutexLocker lock(&fake().mutex);
    fake().closed << i;
    return 0;
}
// The entries are matched to the fields of MainSdk by position, so their order must follow that
// struct. Being static, the table stays valid after its address is passed to setMainSdk().
inline const MainSdk& table()
{
    static const MainSdk t = {init, uninit, count, name, vid, pid, typeCount, type,
                              typeName, resCount, res, isBook, isAI, closeDev};
    return t;
}
}  // namespace fakesdk

// One media type, 2, with two sizes: resCount() for it gives 2, and res() with index 1 gives 1280
// x 720.
inline FakeCamera docCamera(const QByteArray& name = "USB Camera", const QByteArray& pid = "2021")
{
    return FakeCamera{name, "2e5a", pid, {{2, {QSize(640, 480), QSize(1280, 720)}}}};
}

class MainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtApp();
        root = QString::fromStdString(tmp.path());
        app = root + "/app";
        home = root + "/home/user1";
        ASSERT_TRUE(QDir().mkpath(app));
        ASSERT_TRUE(QDir().mkpath(home + "/Documents"));
        const QString stage = QString::fromStdString(zvtest::stageDir());
        for (const char* f : {"icon.ini", "CamModel.ini"})
            ASSERT_TRUE(QFile::copy(stage + "/" + f, app + "/" + f)) << f;
        // The old values are kept for TearDown(), and the new ones are set before a window exists
        // that could read them.
        oldHome = qgetenv("HOME");
        oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
        CToolHelper::setConfigDir(app);
        {
            QMutexLocker lock(&fake().mutex);
            fake().initResult = 0;
            fake().cameras.clear();
            fake().inits = fake().uninits = fake().calls = 0;
            fake().threads.clear();
            fake().closed.clear();
        }
        setMainSdk(&fakesdk::table());
    }
    void TearDown() override
    {
        // The window is destroyed while the table, the folder setting and the environment it was
        // started with are still in place.
        win.reset();
        setMainSdk(nullptr);
        CToolHelper::setConfigDir(QString());
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
    }

    // Folder and file of the settings when icon.ini names no place.
    QString userDir() const { return app + "/" + ADFmain::userFolderName(home, ADFmain::accountName()); }
    QString settingsFile() const { return userDir() + "/UILastSetting.ini"; }
    QString saveDir() const { return home + "/Documents/zvdesk"; }

    void setIcon(const QString& key, const QString& value)
    {
        QSettings s(app + "/icon.ini", QSettings::IniFormat);
        s.setIniCodec("UTF-8");
        s.setValue(key, value);
    }
    // Writes a settings file as a previous run would have left it.
    void writeSettings(const QMap<QString, QString>& main, const QMap<QString, QString>& cam)
    {
        QDir().mkpath(userDir());
        // Written as the program writes it.
        QSettings s(settingsFile(), QSettings::IniFormat);
        const QMap<QString, QString> mainDefaults = {{"FilePath", saveDir()}, {"NameFormatType", "1"},
                                                     {"NameBase", "Doc"},     {"StartNum", "1"},
                                                     {"SaveType", "0"},       {"ScanVoice", "0"},
                                                     {"ErrorTips", "1"}};
        // Goes through the default keys, so a key in main that is not among them is not written.
        // The values of cam have no defaults and are stored as given.
        for (auto it = mainDefaults.begin(); it != mainDefaults.end(); ++it)
            s.setValue("MainSettings/" + it.key(), main.value(it.key(), it.value()));
        for (auto it = cam.begin(); it != cam.end(); ++it)
            s.setValue("CamSettings/" + it.key(), it.value());
    }
    QString stored(const QString& key)
    {
        QSettings s(settingsFile(), QSettings::IniFormat);
        return s.value(key).toString();
    }

    ADFmain* start(bool waitForDevices = true)
    {
        // The new window is built before the assignment destroys an old one, so a restart test
        // calls win.reset() first to keep the two from overlapping.
        win = std::make_unique<ADFmain>();
        if (waitForDevices) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return win->enumerationDone(); }, 10000));
        }
        return win.get();
    }
    // Waits for a re-enumeration started by a /dev change.
    void hotPlug()
    {
        // Calls the slot directly, with the path a watcher would report, so no real change under
        // /dev is needed.
        win->slotGetDeviceChanged("/dev");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !win->hotPlugBusy(); }, 10000));
    }

    // The folder saveDir() must already exist, and the suffix of the name selects the image
    // format.
    QString picture(const QString& name, const QColor& colour = Qt::red, int w = 40, int h = 20)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(colour);
        const QString p = saveDir() + "/" + name;
        EXPECT_TRUE(img.save(p)) << p.toStdString();
        return p;
    }

    // Members are destroyed in reverse order, so win goes before the temporary folder does.
    zvtest::TempDir tmp;
    QString root, app, home;
    QByteArray oldHome, oldConfig;
    std::unique_ptr<ADFmain> win;
};
