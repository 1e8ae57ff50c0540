/*
 * Drives the ImageSet window through its widgets and checks what it reports back through its
 * signals. A test takes a WATERPARAM and a SETPARAM from the fixture, builds a window on them,
 * attaches a Result, then presses OK, cancel or close and compares what arrived with what went in.
 * The record's text fields point into the fixture's char arrays, so a test fills those arrays
 * before it builds the window. A Result sees only what is emitted after it is connected, so it has
 * to exist before the click.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTest>
#include <cstring>

#include "imageset.h"
#include "modal_closer.h"
#include "qt_app.h"
#include "temp_dir.h"
#include "titlebar.h"

namespace {

// Owns the text buffers that the records point into. They are members, so they outlive the windows
// that the test bodies create.
class ImageSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtApp();
        // The window takes switches such as isSupportOtherColors from the icon.ini in this folder,
        // so the folder is set before a window is built.
        CToolHelper::setConfigDir(QString::fromStdString(zvtest::stageDir()));
        std::strcpy(content, "Sample");
        std::strcpy(color, "红色");
        std::strcpy(font, "simhei.ttf");
        std::strcpy(image, "");
    }
    // The folder is set through a static call and would otherwise carry over into the next test,
    // including the temporary one of CustomColourNeedsSwitch.
    void TearDown() override { CToolHelper::setConfigDir(QString()); }

    // The returned struct holds pointers, not text: a later strcpy into content or color also
    // changes what an earlier record shows. Numeric fields are the caller's own copy and can be
    // changed freely before the window is built.
    WATERPARAM record(bool on = true)
    {
        WATERPARAM w{};
        w.bIsWater = on;
        w.bIsWaterImage = false;
        w.szWaterImagePath = image;
        w.szWaterContent = content;
        w.szWaterFont = font;
        w.nFontSize = 24;
        w.nFontR = 255;
        w.nFontG = 0;
        w.nFontB = 0;
        w.nPositionCode = 1;
        w.nOpacity = 1;
        w.nColor = color;
        return w;
    }
    // IsErrorTip decides whether the window may show message boxes. With false, a test expects no
    // box and the window settles the matter by itself.
    SETPARAM settings(bool tips = true)
    {
        SETPARAM s{};
        s.IsErrorTip = tips;
        return s;
    }

    // strcpy does not check lengths. The longest text used here has 40 characters and needs 41
    // bytes with its terminator.
    char content[64];
    char color[32];
    char font[32];
    char image[256];
};

// Records what the window reports, in order; text fields are copied.
struct Result {
    // The lambdas capture this, so a Result must stay at its address while its window can still
    // emit. It is neither copied nor moved in the tests.
    explicit Result(ImageSet& w)
    {
        QObject::connect(&w, &ImageSet::signalIsWaterMark, [this](bool on, bool img) {
            order << QStringLiteral("is");
            isWater = on;
            isImage = img;
        });
        // Copying the struct copies only its pointers. The texts are turned into QStrings here,
        // during the emission, so that the checks do not depend on how long the window keeps its
        // buffers.
        QObject::connect(&w, &ImageSet::signalUpdateWaterMarkParam, [this](WATERPARAM p) {
            order << QStringLiteral("param");
            param = p;
            text = QString::fromUtf8(p.szWaterContent);
            color = QString::fromUtf8(p.nColor);
            font = QString::fromUtf8(p.szWaterFont);
        });
        QObject::connect(&w, &ImageSet::signalUpdateBookExportParam, [this](int i) {
            order << QStringLiteral("book");
            book = i;
        });
        QObject::connect(&w, &ImageSet::signalChangeStatus, [this] { order << QStringLiteral("status"); });
    }
    QStringList order;
    // isImage starts as true because the tests expect false: a signal that never came cannot pass
    // as a correct report.
    bool isWater = false, isImage = true;
    WATERPARAM param{};
    QString text, color, font;
    // -1 is a real report, sent when no book button is checked, so the start value has to be a
    // different one.
    int book = -2;
};

TEST_F(ImageSetTest, ConfirmUnchangedReturnsRecordInOrder)
{
    ImageSet w(record(), settings(), 2);
    w.show();
    Result r(w);
    EXPECT_TRUE(w.watermarkbtn->isChecked());
    EXPECT_TRUE(w.textLineEdit->isEnabled());
    EXPECT_EQ(w.sizecomboBox->currentText(), "24");
    EXPECT_EQ(w.watermarkcolorcomboBox->currentText(), "红色");
    EXPECT_EQ(w.transparentcomboBox->currentText(), "不透明");
    EXPECT_TRUE(w.merginbtn->isChecked());
    EXPECT_EQ(w.titleBar()->m_pTitleContent->text(), "图像设置");
    // The close button stays inside the window.
    EXPECT_LE(w.titleBar()->m_pButtonClose->geometry().right(), w.width());
    QTest::mouseClick(w.okButton, Qt::LeftButton);
    // OK reports in this fixed order, with the status last.
    EXPECT_EQ(r.order, QStringList({"is", "param", "book", "status"}));
    EXPECT_TRUE(r.isWater);
    EXPECT_FALSE(r.isImage);
    EXPECT_EQ(r.text, "Sample");
    EXPECT_EQ(r.color, "红色");
    EXPECT_EQ(r.font, "simhei.ttf");
    EXPECT_EQ(r.param.nFontSize, 24);
    EXPECT_EQ(r.param.nFontR, 255);
    EXPECT_EQ(r.param.nFontG, 0);
    EXPECT_EQ(r.param.nOpacity, 1);
    EXPECT_EQ(r.param.nPositionCode, 1);
    EXPECT_EQ(r.book, 2);
    EXPECT_FALSE(w.isVisible());
}

// The window has to work on its own copy of the texts: edits appear in the reported record, while
// the caller's struct and buffers stay as they were.
TEST_F(ImageSetTest, EditsDoNotTouchCallersRecord)
{
    WATERPARAM mine = record();
    ImageSet w(mine, settings(), 0);
    Result r(w);
    w.textLineEdit->setText("Changed");
    // Entry 3 is blue. The stored colour is 255, 0, 0, so a blue part of 255 in the report shows
    // that the RGB values follow the new choice.
    w.watermarkcolorcomboBox->setCurrentIndex(3);
    w.okButton->click();
    EXPECT_EQ(r.text, "Changed");
    EXPECT_EQ(r.color, "蓝色");
    EXPECT_EQ(r.param.nFontB, 255);
    EXPECT_STREQ(content, "Sample");
    EXPECT_STREQ(color, "红色");
    // These are pointers, so this compares addresses: the caller's record still points at the
    // fixture's buffer, and the reported one must point elsewhere.
    EXPECT_EQ(mine.szWaterContent, content);
    EXPECT_NE(r.param.szWaterContent, content);
}

// A stored size is shown only if the list has an entry for it. Anything else selects the automatic
// entry, which is returned as 0: 54 comes back as 54, but 48 and -5 come back as 0.
TEST_F(ImageSetTest, SizeMapping)
{
    struct Case {
        int stored;
        const char* shown;
        int returned;
    } cases[] = {{0, "自动", 0}, {12, "12", 12}, {54, "54", 54}, {48, "自动", 0}, {-5, "自动", 0}};
    for (const Case& c : cases) {
        WATERPARAM p = record();
        p.nFontSize = c.stored;
        ImageSet w(p, settings(), 0);
        Result r(w);
        EXPECT_EQ(w.sizecomboBox->currentText(), QString::fromUtf8(c.shown)) << c.stored;
        w.okButton->click();
        EXPECT_EQ(r.param.nFontSize, c.returned) << c.stored;
    }
}

// For a named colour the name decides and the stored RGB values are ignored. A name the list does
// not have falls back to black, so the last row returns 0, 0, 0 and the name of black.
TEST_F(ImageSetTest, ColourMapping)
{
    struct Case {
        const char* name;
        int r, g, b;
    } cases[] = {{"黑色", 0, 0, 0}, {"白色", 255, 255, 255}, {"红色", 255, 0, 0}, {"蓝色", 0, 0, 255},
                 {"绿色", 0, 255, 0}, {"紫色", 0, 0, 0}};
    for (const Case& c : cases) {
        std::strcpy(color, c.name);
        WATERPARAM p = record();
        // 10, 20, 30 matches no row, so values merely passed through from the record would fail
        // the comparison below.
        p.nFontR = 10;
        p.nFontG = 20;
        p.nFontB = 30;
        ImageSet w(p, settings(), 0);
        Result r(w);
        const bool known = std::strcmp(c.name, "紫色") != 0;
        EXPECT_EQ(w.watermarkcolorcomboBox->currentText(), known ? QString::fromUtf8(c.name) : "黑色");
        w.okButton->click();
        EXPECT_EQ(r.color, known ? QString::fromUtf8(c.name) : "黑色") << c.name;
        EXPECT_EQ(QColor(r.param.nFontR, r.param.nFontG, r.param.nFontB), QColor(c.r, c.g, c.b)) << c.name;
    }
}

// Only the custom entry takes its colour from the stored RGB values. The colour is kept as item
// data of entry 5, and currentColor(), the item and the report must agree after each change.
TEST_F(ImageSetTest, CustomColour)
{
    std::strcpy(color, "自定义");
    WATERPARAM p = record();
    p.nFontR = 10;
    p.nFontG = 20;
    p.nFontB = 30;
    ImageSet w(p, settings(), 0);
    ASSERT_TRUE(w.toolHelper().bIsSupportOtherColors);
    // Entry 5 is used by index below, so the test stops here if the list is shorter.
    ASSERT_EQ(w.watermarkcolorcomboBox->count(), 6);
    EXPECT_EQ(w.watermarkcolorcomboBox->currentText(), "自定义");
    EXPECT_EQ(w.watermarkcolorcomboBox->itemData(5).value<QColor>(), QColor(10, 20, 30));
    // A cancelled dialog keeps the colour.
    {
        // The closer has to exist before the call that opens the dialog, because that call does
        // not return until the dialog is closed.
        ModalCloser closer;
        w.waterMarkColorChoose(5);
        EXPECT_EQ(closer.dialogs, 1);
    }
    EXPECT_EQ(w.currentColor(), QColor(10, 20, 30));
    // Sets a colour without going through the dialog.
    w.applyCustomColor(QColor(1, 2, 3));
    EXPECT_EQ(w.currentColor(), QColor(1, 2, 3));
    EXPECT_EQ(w.watermarkcolorcomboBox->itemData(5).value<QColor>(), QColor(1, 2, 3));
    Result r(w);
    w.okButton->click();
    EXPECT_EQ(r.color, "自定义");
    EXPECT_EQ(QColor(r.param.nFontR, r.param.nFontG, r.param.nFontB), QColor(1, 2, 3));
}

TEST_F(ImageSetTest, CustomColourNeedsSwitch)
{
    // Declared before the window, so the folder is removed only after the window is gone. Working
    // on a copy leaves the shared icon.ini unchanged for the other tests.
    zvtest::TempDir cfg;
    const QString ini = QString::fromStdString(cfg.file("icon.ini"));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(zvtest::stageDir()) + "/icon.ini", ini));
    // QFile::copy also copies the permissions, and a read-only source would give a copy that
    // QSettings cannot write.
    QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner);
    {
        // The inner scope matters: the destructor of QSettings writes the change to disk before
        // the window reads the file.
        QSettings s(ini, QSettings::IniFormat);
        s.setValue("IsSupportOtherColors/isSupportOtherColors", 0);
    }
    CToolHelper::setConfigDir(QString::fromStdString(cfg.path()));
    std::strcpy(color, "自定义");
    ImageSet w(record(), settings(), 0);
    // One entry fewer than in CustomColour. The stored custom name is then unknown and is treated
    // like any other unknown name.
    EXPECT_EQ(w.watermarkcolorcomboBox->count(), 5);
    EXPECT_EQ(w.watermarkcolorcomboBox->findText("自定义"), -1);
    EXPECT_EQ(w.watermarkcolorcomboBox->currentText(), "黑色");
}

// The text may have 30 characters. Reaching exactly 30 already brings the tip, and a further key
// leaves the text as it is.
TEST_F(ImageSetTest, TextLimit)
{
    const QString thirty(30, QLatin1Char('w'));
    ImageSet w(record(), settings(true), 0);
    ModalCloser closer;
    w.textLineEdit->setText(thirty);
    ASSERT_EQ(closer.texts.size(), 1);
    EXPECT_EQ(closer.texts[0], w.toolHelper().waterMarkLengthOverFlow);
    QTest::keyClicks(w.textLineEdit, "x");
    EXPECT_EQ(w.textLineEdit->text(), thirty);

    ImageSet off(record(), settings(false), 0);
    ModalCloser quiet;
    off.textLineEdit->setText(thirty);
    EXPECT_TRUE(quiet.texts.isEmpty());

    // A longer stored text is cut and returned cut.
    std::strcpy(content, "0123456789012345678901234567890123456789");
    ImageSet cut(record(), settings(false), 0);
    Result r(cut);
    // The 40 stored characters become the first 30, which is three runs of 0 to 9.
    EXPECT_EQ(cut.textLineEdit->text(), QString::fromLatin1(content).left(30));
    cut.okButton->click();
    EXPECT_EQ(r.text, QString::fromLatin1(content).left(30));
}

// OK with an empty text has three outcomes: with tips on, No keeps the window open and reports
// nothing, and Yes fills in WATERMARK; with tips off, WATERMARK is used without a question.
TEST_F(ImageSetTest, EmptyTextInTextMode)
{
    std::strcpy(content, "");
    {
        ImageSet w(record(), settings(true), 0);
        w.show();
        Result r(w);
        ModalCloser closer(QMessageBox::No);
        w.okButton->click();
        EXPECT_TRUE(r.order.isEmpty());
        EXPECT_TRUE(w.isVisible());
        ASSERT_EQ(closer.texts.size(), 1);
        EXPECT_EQ(closer.texts[0], w.toolHelper().waterMarkLengthIsNull);
        EXPECT_EQ(closer.titles[0], w.toolHelper().tipTitle);
        // Cancelling afterwards reports the stored state.
        w.cancelButton->click();
        EXPECT_EQ(r.order, QStringList({"is", "status"}));
        EXPECT_TRUE(r.isWater);
    }
    {
        ImageSet w(record(), settings(true), 0);
        Result r(w);
        ModalCloser closer(QMessageBox::Yes);
        w.okButton->click();
        EXPECT_EQ(r.text, "WATERMARK");
        // The default also goes into the field, so the window shows what it reported.
        EXPECT_EQ(w.textLineEdit->text(), "WATERMARK");
    }
    {
        ImageSet w(record(), settings(false), 0);
        Result r(w);
        ModalCloser closer;
        w.okButton->click();
        EXPECT_TRUE(closer.texts.isEmpty());
        EXPECT_EQ(r.text, "WATERMARK");
    }
}

// The record has both bIsWater and bIsWaterImage set. The window opens such a record as having no
// watermark and reports both as false when it is confirmed unchanged.
TEST_F(ImageSetTest, ImageWatermarkRecordOpensWithoutWatermark)
{
    WATERPARAM p = record();
    p.bIsWaterImage = true;
    ImageSet w(p, settings(), 0);
    Result r(w);
    EXPECT_TRUE(w.withoutwatermarkbtn->isChecked());
    EXPECT_TRUE(w.Xline->isEnabled());
    w.okButton->click();
    EXPECT_FALSE(r.isWater);
    EXPECT_FALSE(r.isImage);
    EXPECT_FALSE(r.param.bIsWater);
}

// Indexes 0 to 4 each have a button. Any other value checks none and is reported as -1, until the
// user picks a button.
TEST_F(ImageSetTest, BookIndex)
{
    for (int index : {-1, 0, 4, 5, 99}) {
        ImageSet w(record(), settings(), index);
        Result r(w);
        const bool valid = index >= 0 && index <= 4;
        EXPECT_EQ(w.bookgroup->checkedId(), valid ? index : -1) << index;
        w.okButton->click();
        EXPECT_EQ(r.book, valid ? index : -1) << index;
    }
    ImageSet w(record(), settings(), 7);
    Result r(w);
    w.onlyleftbtn->click();
    w.okButton->click();
    EXPECT_EQ(r.book, 3);
}

// The position code survives while the watermark is off: the button of code 2 shows its disabled
// picture, then its selected one once the watermark is switched on.
TEST_F(ImageSetTest, SwitchingOnShowsRecordedPosition)
{
    WATERPARAM p = record(false);
    p.nPositionCode = 2;
    ImageSet w(p, settings(), 0);
    w.show();
    Result r(w);
    EXPECT_TRUE(w.withoutwatermarkbtn->isChecked());
    EXPECT_FALSE(w.textLineEdit->isEnabled());
    EXPECT_FALSE(w.totalformat->isEnabled());
    const CToolHelper& t = w.toolHelper();
    EXPECT_TRUE(w.totalformat->styleSheet().contains(t.watermarkObliqueDisablepath));
    QTest::mouseClick(w.watermarkbtn, Qt::LeftButton);
    EXPECT_TRUE(w.textLineEdit->isEnabled());
    EXPECT_TRUE(w.totalformat->isEnabled());
    // startsWith ties the check to the first rule of the style sheet, where contains would accept
    // the path anywhere in it.
    EXPECT_TRUE(w.totalformat->styleSheet().startsWith(
        QStringLiteral("QPushButton{border-image: url(%1)").arg(t.watermarkObliqueSelectpath)));
    EXPECT_TRUE(w.topformat->styleSheet().startsWith(
        QStringLiteral("QPushButton{border-image: url(%1)").arg(t.watermarkTopNormalpath)));
    w.okButton->click();
    EXPECT_TRUE(r.isWater);
    EXPECT_EQ(r.param.nPositionCode, 2);

    ImageSet again(record(), settings(), 0);
    Result r2(again);
    // Choosing a position moves the code to 3 and leaves the other buttons with their normal
    // picture.
    again.bottomformat->click();
    EXPECT_EQ(again.currentFormatCode(), 3);
    EXPECT_TRUE(again.bottomformat->styleSheet().startsWith(
        QStringLiteral("QPushButton{border-image: url(%1)").arg(t.watermarkBottomSelectpath)));
    EXPECT_TRUE(again.centerformat->styleSheet().startsWith(
        QStringLiteral("QPushButton{border-image: url(%1)").arg(t.watermarkCenterNormalpath)));
    // Switching off disables the block again.
    again.withoutwatermarkbtn->click();
    EXPECT_FALSE(again.bottomformat->isEnabled());
    again.okButton->click();
    EXPECT_FALSE(r2.isWater);
    // The chosen position is reported even though the watermark is off.
    EXPECT_EQ(r2.param.nPositionCode, 3);
}

// Cancel puts the widgets back to the stored values and reports the stored watermark state before
// the status. The title bar's close button reports the status alone. Neither sends the record or
// the book index.
TEST_F(ImageSetTest, CancelAndCloseReportOnlyStatus)
{
    ImageSet w(record(), settings(), 1);
    Result r(w);
    w.textLineEdit->setText("Edited");
    w.withoutwatermarkbtn->click();
    w.cancelButton->click();
    EXPECT_EQ(r.order, QStringList({"is", "status"}));
    EXPECT_TRUE(r.isWater);
    EXPECT_FALSE(r.isImage);
    EXPECT_EQ(w.textLineEdit->text(), "Sample");
    EXPECT_TRUE(w.watermarkbtn->isChecked());

    ImageSet c(record(), settings(), 1);
    Result rc(c);
    c.show();
    QTest::mouseClick(c.titleBar()->m_pButtonClose, Qt::LeftButton);
    EXPECT_EQ(rc.order, QStringList({"status"}));
    EXPECT_FALSE(c.isVisible());
}

TEST_F(ImageSetTest, TabsAndPointFields)
{
    ImageSet w(record(), settings(), 0);
    EXPECT_EQ(w.maintabwidget->count(), 2);
    w.UpdateBook(false);
    ASSERT_EQ(w.maintabwidget->count(), 1);
    EXPECT_EQ(w.maintabwidget->tabText(0), "水印设置");
    w.UpdateWaterMark(false);
    EXPECT_EQ(w.maintabwidget->count(), 0);

    ImageSet k(record(), settings(), 0);
    // The book tab is already there, so this must not add a second one: one tab is left after the
    // other is removed.
    k.UpdateBook(true);
    k.UpdateWaterMark(false);
    ASSERT_EQ(k.maintabwidget->count(), 1);
    EXPECT_EQ(k.maintabwidget->tabText(0), "拍书导出设置");

    struct Case {
        const char* typed;
        const char* field;
    } cases[] = {{"", "0"}, {"-4", "0"}, {"12", "12"}, {"65535", "65535"}, {"70000", "65535"}};
    // The fields hold 0 to 65535 and correct a text as soon as it is set: empty and -4 become 0,
    // and 70000 becomes 65535.
    for (const Case& c : cases) {
        k.Xline->setText(QString::fromLatin1(c.typed));
        k.Yline->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(k.Xline->text(), c.field) << c.typed;
        EXPECT_EQ(k.Yline->text(), c.field) << c.typed;
    }
}

}  // namespace
