/*
 * Checks the ScanUI window: how its combo boxes are filled and preselected from the device,
 * scanner and image records, which signal a changed combo sends, how it maximises and restores,
 * and what its static callbacks do. The callbacks receive no window, so a ScanUI must be built
 * before they are called, and the newest one supplies the save folder. kCombos pairs a combo with
 * its signal and drives the tests that walk them.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QGuiApplication>
#include <QScreen>
#include <cstring>
#include <memory>
#include <vector>

#include "qt_app.h"
#include "scanui.h"
#include "temp_dir.h"
#include "titlebar.h"

namespace {

class ScanUITest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtApp();
        CToolHelper::setConfigDir(QString::fromStdString(zvtest::stageDir()));
    }
    // The directory is static state that outlives the fixture, so it is reset here to keep the
    // staged one from reaching a later test.
    void TearDown() override { CToolHelper::setConfigDir(QString()); }

    DEVPARAM scanner(bool withLists = true) const
    {
        DEVPARAM d{};
        d.nType = 1;
        d.nCurrentIndex = 3;
        d.scannerParam.scannerName = "ADF-1";
        if (withLists) {
            // The empty middle entry makes list positions and combo items differ: "双面" is entry 2
            // here but item 1 in the combo.
            d.scannerParam.scannerScanSource = QStringList{"平板", "", "双面"};
            d.scannerParam.scannerScanMode = QStringList{"彩色", "灰度", "黑白"};
            d.scannerParam.scannerScanResolution = QStringList{"150", "300"};
            d.scannerParam.scannerScanPaperSize = QStringList{"A4", "A5", "B5"};
        }
        return d;
    }
    SETPARAM settings() const
    {
        SETPARAM s{};
        s.savepath = "/tmp/scans";
        return s;
    }
};

struct Combo {
    QComboBox* ScanUI::*combo;
    void (ScanUI::*signal)(int);
};
// Rows follow the SCANNERSET values and then the IMAGESET values, because the first test compares
// them by position.
const Combo kCombos[] = {
    {&ScanUI::scanmodeComboBox, &ScanUI::signalScanModeChanged},
    {&ScanUI::colormodeComboBox, &ScanUI::signalColorModeChanged},
    {&ScanUI::fileformatComboBox, &ScanUI::signalFileFormatChanged},
    {&ScanUI::resolutionComboBox, &ScanUI::signalResolutionChanged},
    {&ScanUI::scansizeComboBox, &ScanUI::signalScanSizeChanged},
    {&ScanUI::cutmethodComboBox, &ScanUI::signalCutMethodChanged},
    {&ScanUI::filterComboBox, &ScanUI::signalFilterChanged},
    {&ScanUI::edgemendingComboBox, &ScanUI::signalEdgeMendingChanged},
    {&ScanUI::rotationComboBox, &ScanUI::signalRotationChanged},
};

TEST_F(ScanUITest, CombosFilledAndSetFromRecords)
{
    ScanUI w(scanner(), settings(), SCANNERSET{1, 2, 3, 1, 0}, IMAGESET{2, 6, 1, 5});
    EXPECT_EQ(w.scanmodeComboBox->count(), 2);  // the empty entry is skipped
    EXPECT_EQ(w.scanmodeComboBox->itemText(1), "双面");
    EXPECT_EQ(w.fileformatComboBox->count(), 4);
    EXPECT_EQ(w.filterComboBox->count(), 7);
    EXPECT_EQ(w.rotationComboBox->itemText(5), "垂直镜像");
    const int expected[] = {1, 2, 3, 1, 0, 2, 6, 1, 5};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ((w.*kCombos[i].combo)->currentIndex(), expected[i]) << i;
    EXPECT_EQ(w.scanlabel->text(), "型号：ADF-1\n状态: 空闲");
    EXPECT_EQ(w.size(), QSize(900, 480));
    EXPECT_TRUE(w.titleBar()->m_comboSelect->isHidden());
    EXPECT_TRUE(w.titleBar()->m_pButtonSet->isHidden());
    EXPECT_TRUE(w.titleBar()->m_pButtonfunction->isHidden());
}

TEST_F(ScanUITest, EmptyListsAndIndexesBeyondEntries)
{
    // The indexes 9, 3 and -1 lie outside their combos and must end as "nothing selected", -1, not
    // be clamped to the last entry. The same holds for index 0 in a combo left empty by the
    // device's lists.
    ScanUI w(scanner(false), settings(), SCANNERSET{0, 0, 9, 0, 0}, IMAGESET{3, 0, -1, 0});
    for (QComboBox* c : {w.scanmodeComboBox, w.colormodeComboBox, w.resolutionComboBox, w.scansizeComboBox}) {
        EXPECT_EQ(c->count(), 0);
        EXPECT_EQ(c->currentIndex(), -1);
    }
    EXPECT_EQ(w.fileformatComboBox->count(), 4);
    EXPECT_EQ(w.fileformatComboBox->currentIndex(), -1);
    EXPECT_EQ(w.cutmethodComboBox->currentIndex(), -1);
    EXPECT_EQ(w.edgemendingComboBox->currentIndex(), -1);
}

TEST_F(ScanUITest, EachChangeEmitsOneSignal)
{
    // Starting at 0 makes the last entry a real change, which needs at least two entries in the
    // combo: scan mode has 2, so its target is 1.
    ScanUI w(scanner(), settings(), SCANNERSET{0, 0, 0, 0, 0}, IMAGESET{0, 0, 0, 0});
    for (const Combo& c : kCombos) {
        // New spies for each combo start at zero, so changes made in earlier rounds are not
        // counted.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const Combo& other : kCombos)
            spies.emplace_back(new QSignalSpy(&w, other.signal));
        QComboBox* combo = w.*c.combo;
        const int target = combo->count() - 1;
        combo->setCurrentIndex(target);
        combo->setCurrentIndex(target);  // re-selecting emits nothing
        for (size_t i = 0; i < spies.size(); ++i) {
            if (kCombos[i].combo == c.combo) {
                ASSERT_EQ(spies[i]->count(), 1) << qPrintable(combo->objectName()) << i;
                EXPECT_EQ(spies[i]->at(0).at(0).toInt(), target);
            } else {
                EXPECT_EQ(spies[i]->count(), 0) << i;
            }
        }
    }
}

TEST_F(ScanUITest, MaximiseThenRestore)
{
    ScanUI w(scanner(), settings(), SCANNERSET{}, IMAGESET{});
    w.show();
    w.move(20, 30);
    const QRect before = w.geometry();
    const QPoint pos = w.pos();
    QSignalSpy closed(&w, &ScanUI::signalScanUIClosed);
    w.titleBar()->m_pButtonMax->click();
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    // With 800 by 600 pixels available the first size is 806 by 606; expandedTo then raises a side
    // that is below the window's minimum.
    EXPECT_EQ(w.geometry().size(), QSize(avail.width() + 6, avail.height() + 6).expandedTo(w.minimumSize()));
    w.titleBar()->m_pButtonRestore->click();
    EXPECT_EQ(w.size(), before.size());
    EXPECT_EQ(w.pos(), pos);
    // Close, preview and scan do nothing.
    w.titleBar()->m_pButtonClose->click();
    w.previewbtn->click();
    w.scanbtn->click();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(closed.count(), 0);
}

TEST_F(ScanUITest, CallbackFileNames)
{
    ScanUI w(scanner(), settings(), SCANNERSET{}, IMAGESET{});
    // The callbacks are given no buffer length, so the caller has to provide this many characters.
    char buf[ScanUI::kFilePathCapacity];
    const int q = 50;
    ASSERT_EQ(ScanUI::doGetFileName(buf, q, 0, true), 0);
    EXPECT_STREQ(buf, "/tmp/scans/image_0.jpg");
    EXPECT_EQ(ScanUI::lastFilePath(), "/tmp/scans/image_0.jpg");
    // Both callbacks draw from one counter, so this call gets number 1 after the 0 above, but only
    // doGetFileName changes lastFilePath().
    ASSERT_EQ(ScanUI::doGetFileNameScan(buf, q, 0, true), 0);
    EXPECT_STREQ(buf, "/tmp/scans/image_1.jpg");
    EXPECT_EQ(ScanUI::lastFilePath(), "/tmp/scans/image_0.jpg");
    // Uses up numbers 2 to 999. The next call wraps to 0 instead of giving 1000, so a name comes
    // round again after 1000 calls.
    for (int i = 2; i < 1000; ++i)
        ScanUI::doGetFileNameScan(buf, q, 0, true);
    EXPECT_STREQ(buf, "/tmp/scans/image_999.jpg");
    ScanUI::doGetFileNameScan(buf, q, 0, true);
    EXPECT_STREQ(buf, "/tmp/scans/image_0.jpg");

    EXPECT_EQ(ScanUI::doScanEnd(true), 0);
    EXPECT_TRUE(w.isCloseScanner());
    // The picture is drawn by the label, not named in a style sheet.
    ScanUI::doSaveImageOver(buf);
    EXPECT_FALSE(w.previewLabel->styleSheet().contains("image_0.jpg"));
    EXPECT_EQ(ScanUI::doProcessBar(1, 2, 3), 0);

    // A save folder that does not fit the buffer gives an error and an empty buffer.
    SETPARAM longPath = settings();
    longPath.savepath = QString(300, QLatin1Char('p'));
    ScanUI l(scanner(), longPath, SCANNERSET{}, IMAGESET{});
    // Filling the buffer first shows that the empty string comes from the failing call and not
    // from earlier contents.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(ScanUI::doGetFileName(buf, q, 0, true), -1);
    EXPECT_STREQ(buf, "");
}

// The preview of a scan is the scanned picture, decoded by the decode
// worker and stretched over the preview area; one the worker refuses is
// not decoded and shows nothing.
TEST_F(ScanUITest, PreviewShowsTheScannedPictureDecodedByTheDecodeWorker)
{
    zvtest::TempDir dir;
    SETPARAM s = settings();
    s.savepath = QString::fromStdString(dir.path());
    ScanUI w(scanner(), s, SCANNERSET{}, IMAGESET{});
    char buf[ScanUI::kFilePathCapacity];
    const int q = 50;
    ASSERT_EQ(ScanUI::doGetFileName(buf, q, 0, true), 0);
    const QString scanned = ScanUI::lastFilePath();
    QImage page(500, 700, QImage::Format_RGB32);
    page.fill(Qt::blue);
    // Red above and blue below show that the picture is upright. At half scale, point (125, 80) of
    // the preview is (250, 160) here, in the red, and (125, 270) is (250, 540), in the blue. The
    // colour checks use a threshold since JPEG does not keep exact values.
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 500; ++x)
            page.setPixel(x, y, qRgb(220, 20, 20));
    ASSERT_TRUE(page.save(scanned, "jpg"));
    ScanUI::doSaveImageOver(buf);
    const QImage shown = w.previewLabel->pixmap(Qt::ReturnByValue).toImage();
    ASSERT_EQ(shown.size(), QSize(250, 350));
    EXPECT_GT(QColor(shown.pixel(125, 80)).red(), 180);
    EXPECT_GT(QColor(shown.pixel(125, 270)).blue(), 180);
    EXPECT_FALSE(w.previewLabel->styleSheet().contains("border-image"));

    // Above the pixel limit (a one-bit PNG of 100.5 million pixels under the
    // scan's name): refused, nothing shown.
    QImage mono(10050, 10000, QImage::Format_Mono);
    // One bit per pixel keeps this image near 12.6 MB in memory; at 32 bits it would take about
    // 402 MB.
    mono.fill(0);
    ASSERT_TRUE(mono.save(scanned, "png"));
    ScanUI::doSaveImageOver(buf);
    // The label still held the first picture before this call, so a null pixmap means a refusal
    // clears the old preview too.
    EXPECT_TRUE(w.previewLabel->pixmap(Qt::ReturnByValue).isNull());
}

}  // namespace
