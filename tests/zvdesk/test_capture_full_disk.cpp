// Captures into a save folder on a full disk, through the capture window on
// the real capture SDK, image and PDF libraries with the simulated camera:
// the window shows its message, the log says why once, and no file that
// is not whole is left behind.
#include <QDir>
#include <QImage>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>

#include "ZvCaptureSDK.h"
#include "capture_window_params.h"
#include "ctoolhelper.h"
#include "mainwindow.h"
#include "mainwindow_p.h"
#include "message_log.h"
#include "modal_closer.h"
#include "qt_app.h"
#include "sim/simcamera.h"
#include "temp_dir.h"
#include "write_calls.h"
#include "write_limit.h"

#include <gtest/gtest.h>

namespace {

const bool kSimulated = [] { return setenv("ZV_SIMULATED_CAMERA", "1", 1) == 0; }();

// No file may grow beyond this while a capture is "on a full disk": every
// picture the camera gives is larger.
constexpr long kRoom = 2048;

QString reason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

class CaptureFullDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kSimulated);
        zvtest::startOneSimulatedCamera(sim, cam, tmp, folder);
        if (HasFatalFailure()) return;
        // Its timer needs the application, which exists from here on.
        closer = std::make_unique<ModalCloser>();
    }
    void TearDown() override
    {
        win.reset();
        closer.reset();
        EXPECT_EQ(camUnInitCameraLib(), 0);
        CToolHelper::setConfigDir(QString());
    }

    MainWindow* open(const QString& format, int crop)
    {
        SETPARAM s = zvtest::captureSettings(folder);
        DEVPARAM d = zvtest::firstCamera();
        CAMIMAGESET c{};
        c.fileformat = format;
        c.resolution = "640x480";
        c.takemodleformat = "手动";
        c.cropIndex = crop;
        WATERPARAM wp{};
        wp.szWaterContent = wp.szWaterFont = wp.szWaterImagePath = wp.nColor = empty.data();
        win = std::make_unique<MainWindow>(d, s, wp, c, true, 0, 4);
        zvtest::showWithPreview(*win);
        captureFailed = win->toolHelper().captureFailedPath;
        idCardFailed = win->toolHelper().idcardCannotCapture;
        EXPECT_TRUE(captureFailed.contains(QStringLiteral("拍摄失败，请检查保存路径和设备后重试")))
            << captureFailed.toStdString();
        return win.get();
    }
    bool saving() const { return win->_getScannerInfoThread != nullptr; }
    // One press; true once the save worker is done and, when a message is
    // expected, the window has shown it.
    bool press(bool message)
    {
        const int before = closer->texts.size();
        win->onButtonCaptureClicked();
        return QTest::qWaitFor([&] { return !saving() && closer->texts.size() == before + (message ? 1 : 0); },
                               60000);
    }
    QStringList files() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    // The log holds one line naming the reason, and it says what was not
    // saved.
    void expectOneLine(int err, const QString& what)
    {
        const QStringList lines = MessageLog::containing(reason(err));
        ASSERT_EQ(lines.size(), 1) << MessageLog::lines().join("\n").toStdString();
        EXPECT_TRUE(lines[0].contains("cannot save " + what + ": " + reason(err))) << lines[0].toStdString();
    }

    zvsim::SimPlatform sim;
    std::shared_ptr<zvsim::SimCamera> cam;
    std::unique_ptr<ModalCloser> closer;
    zvtest::TempDir tmp;
    QString folder, captureFailed, idCardFailed;
    QByteArray empty;
    std::unique_ptr<MainWindow> win;
    MessageLog log;
};

}  // namespace

// Each picture file type: the message of the window, one log line with the
// system's reason, no file and no thumbnail. With room on the disk again
// the next press saves the picture.
TEST_F(CaptureFullDisk, EveryFileTypeSaysWhyOnce)
{
    MainWindow* w = open("jpg", 0);
    for (const char* type : {"jpg", "png", "bmp", "tiff"}) {
        SCOPED_TRACE(type);
        w->fileformatcombo->setCurrentText(type);
        ASSERT_EQ(w->fileformatcombo->currentText(), type);
        MessageLog::clear();
        {
            zvtest::FileSizeLimitScope full(kRoom);
            ASSERT_TRUE(full.active());
            ASSERT_TRUE(press(true));
        }
        EXPECT_EQ(closer->texts.last(), captureFailed);
        expectOneLine(EFBIG, folder + "/Doc_1." + type);
        EXPECT_EQ(files(), QStringList());
    }
    const int messages = closer->texts.size();
    ASSERT_TRUE(press(false));
    EXPECT_EQ(closer->texts.size(), messages);
    EXPECT_EQ(files(), QStringList{"Doc_1.tiff"});
    EXPECT_FALSE(QImage(folder + "/Doc_1.tiff").isNull());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->listview->count() >= 1; }, 30000));
    EXPECT_EQ(w->listview->count(), 1);  // the failed presses added none
}

// PDF: when the picture behind the document cannot be saved, and when the
// picture is saved but the document is not. The second leaves the picture,
// whole, as a JPEG, and no document.
TEST_F(CaptureFullDisk, PdfSaysWhyOnce)
{
    MainWindow* w = open("pdf", 0);
    {
        zvtest::FileSizeLimitScope full(kRoom);
        ASSERT_TRUE(full.active());
        ASSERT_TRUE(press(true));
    }
    EXPECT_EQ(closer->texts.last(), captureFailed);
    expectOneLine(EFBIG, folder + "/Doc_1.pdf");
    EXPECT_EQ(files(), QStringList());

    MessageLog::clear();
    {
        // Only the save folder is full: the picture is taken into the
        // window's private folder, the document cannot be written.
        zvtest::FullFolderScope full(folder.toStdString());
        ASSERT_TRUE(press(true));
    }
    EXPECT_EQ(closer->texts.last(), captureFailed);
    expectOneLine(ENOSPC, folder + "/Doc_1.pdf");
    EXPECT_EQ(MessageLog::containing("the picture stays a JPEG: " + folder + "/Doc_1.jpg").size(), 1)
        << MessageLog::lines().join("\n").toStdString();
    EXPECT_EQ(files(), QStringList{"Doc_1.jpg"});
    EXPECT_EQ(QImage(folder + "/Doc_1.jpg").size(), QSize(640, 480));
    // The picture kept is shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->listview->count() >= 1; }, 30000));
    EXPECT_EQ(w->listview->count(), 1);
}

// Book pages, several documents in one picture and the paging crop's two
// halves: one log line for the capture, whatever the number of pictures.
TEST_F(CaptureFullDisk, CapturesOfSeveralPicturesSayWhyOnce)
{
    MainWindow* w = open("jpg", 3);
    ASSERT_EQ(w->cutmethodcombo->currentText(), "拍书");
    const struct {
        const char* crop;
        QString what;
    } cases[] = {
        {"拍书", "the book pages of " + folder + "/Doc_1.jpg"},
        {"多图裁切", folder + "/Doc_1.jpg"},
        {"分页裁切", folder + "/Doc_1.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.crop);
        w->cutmethodcombo->setCurrentText(c.crop);
        ASSERT_EQ(w->cutmethodcombo->currentText(), c.crop);
        MessageLog::clear();
        {
            zvtest::FileSizeLimitScope full(kRoom);
            ASSERT_TRUE(full.active());
            ASSERT_TRUE(press(true));
        }
        EXPECT_EQ(closer->texts.last(), captureFailed);
        expectOneLine(EFBIG, c.what);
        EXPECT_EQ(files(), QStringList());
    }
}

// Identity card: a front side that cannot be saved, and a back side whose
// join with the front cannot be written into the full save folder.
TEST_F(CaptureFullDisk, IdentityCardSaysWhyOnce)
{
    MainWindow* w = open("jpg", 1);
    w->cutmethodcombo->setCurrentText("单图裁切");
    w->idcardmodecombo->setCurrentIndex(1);
    ASSERT_NE(w->idcardmodecombo->currentText(), "无");
    {
        zvtest::FileSizeLimitScope full(kRoom);
        ASSERT_TRUE(full.active());
        ASSERT_TRUE(press(true));
    }
    EXPECT_EQ(closer->texts.last(), captureFailed);
    ASSERT_EQ(MessageLog::containing(reason(EFBIG)).size(), 1) << MessageLog::lines().join("\n").toStdString();
    EXPECT_TRUE(MessageLog::containing(reason(EFBIG))[0].contains("/a.jpg: " + reason(EFBIG)));
    EXPECT_EQ(capwin::g_idCardNumber, 0);  // the next press takes the front again

    ASSERT_TRUE(press(false));  // the front
    EXPECT_EQ(capwin::g_idCardNumber, 1);
    MessageLog::clear();
    {
        zvtest::FullFolderScope full(folder.toStdString());
        ASSERT_TRUE(press(true));  // the back
    }
    EXPECT_EQ(closer->texts.last(), idCardFailed);
    expectOneLine(ENOSPC, folder + "/Doc_1.jpg");
    EXPECT_EQ(files(), QStringList());
}
