/*
 * Drives the naming dialog through its own widgets and checks what it shows and what it reports.
 * Each test builds a NameFormat from a stored rule, a name type (0 for a time name, 1 for prefix
 * and number), a save type (1 for cover) and a switch for error tips. A Recorder attached after
 * construction collects the signals, and a ModalCloser put in place before the step that may raise
 * a message box holds the texts and titles of the boxes seen.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "modal_closer.h"
#include "nameformat.h"
#include "qt_app.h"
#include "temp_dir.h"
#include "titlebar.h"

namespace {

class NameFormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Widgets need an application object, so this runs before a test body builds its first
        // dialog.
        qtApp();
        CToolHelper::setConfigDir(QString::fromStdString(zvtest::stageDir()));
    }
    void TearDown() override { CToolHelper::setConfigDir(QString()); }
};

SAVENAMEPARAM rule(const QString& base, int start, const QString& sep = QStringLiteral("_"))
{
    SAVENAMEPARAM p;
    p.strSeparator = sep;
    p.nameBase = base;
    p.startNum = start;
    return p;
}

bool isTimeName(const QString& s) { return QRegularExpression(QStringLiteral("^\\d{14}$")).match(s).hasMatch(); }

// Records the three signals in the order they arrive.
struct Recorder {
    // The lambdas hold this and are connected without a context object, so the connections last as
    // long as the dialog does. A Recorder must therefore stay where it is, uncopied, while the
    // dialog can still emit.
    explicit Recorder(NameFormat& w)
    {
        QObject::connect(&w, &NameFormat::signalUpdateSetUINameLabel, [this](QString s) {
            order << QStringLiteral("label");
            label = s;
        });
        QObject::connect(&w, &NameFormat::signalUpdateSaveParam, [this](SAVENAMEPARAM p, int type, int save) {
            order << QStringLiteral("param");
            param = p;
            nameType = type;
            saveType = save;
        });
        QObject::connect(&w, &NameFormat::signalChangedNameFormatStatus, [this] { order << QStringLiteral("status"); });
    }
    QStringList order;
    QString label;
    SAVENAMEPARAM param{};
    // Starting at -1 makes a check for 0 or 1 fail if the param signal never came.
    int nameType = -1, saveType = -1;
};

TEST_F(NameFormatTest, OpensOnTheStoredRule)
{
    NameFormat time(rule("Img", 5), 0, 1, true);
    EXPECT_TRUE(time.timeNameRadio->isChecked());
    EXPECT_FALSE(time.nameBaseLine->isEnabled());
    EXPECT_FALSE(time.startNum->isEnabled());
    EXPECT_TRUE(time.coverRadio->isChecked());
    ASSERT_TRUE(time.expLabel->text().startsWith(QStringLiteral("例:")));
    // Skips the two characters of the lead "例:" so that only the generated name is matched.
    EXPECT_TRUE(isTimeName(time.expLabel->text().mid(2)));
    EXPECT_EQ(time.nameBaseLine->text(), "Img");
    EXPECT_EQ(time.startNum->text(), "5");

    // A save type that is neither 0 nor 1, here 7, opens on the add button.
    NameFormat custom(rule("Img", 5, "#"), 1, 7, true);
    EXPECT_TRUE(custom.customRadio->isChecked());
    EXPECT_TRUE(custom.nameBaseLine->isEnabled());
    EXPECT_TRUE(custom.addRadio->isChecked());
    EXPECT_EQ(custom.expLabel->text(), "例:Img#5");
    EXPECT_EQ(custom.size(), QSize(350, 450));
    EXPECT_EQ(custom.titleBar()->m_pTitleContent->text(), "文件命名设置");
}

TEST_F(NameFormatTest, IllegalCharacterIsReplacedByDefaultPrefix)
{
    // The legal first character goes too: after "a" and "/" the field holds CameraImag alone, and
    // with separator "-" and number 3 the example becomes CameraImag-3.
    for (const char* typed : {"a/", "x*"}) {
        NameFormat w(rule("Img", 3, "-"), 1, 0, false);
        ModalCloser closer;
        w.nameBaseLine->clear();
        QTest::keyClicks(w.nameBaseLine, QString::fromLatin1(typed));
        EXPECT_EQ(w.nameBaseLine->text(), "CameraImag") << typed;
        EXPECT_EQ(w.expLabel->text(), "例:CameraImag-3") << typed;
        // Shown whatever the error-tip switch says.
        ASSERT_EQ(closer.texts.size(), 1) << typed;
        EXPECT_EQ(closer.texts[0], "非法字符，重新输入");
        EXPECT_EQ(closer.titles[0], "警告");
    }
}

TEST_F(NameFormatTest, StartNumberStaysWithinRange)
{
    struct Case {
        const char* typed;
        const char* field;
    } cases[] = {{"", "1"}, {"0", "1"}, {"-3", "1"}, {"10000", "10000"}, {"10001", "10000"}, {"99999", "10000"},
                 {"42", "42"}};
    // One dialog serves all rows, so each value replaces the corrected one before it. setText is
    // not held back by a validator, so the dialog itself has to bring the text into 1 to 10000:
    // "-3" becomes 1 and "10001" becomes 10000.
    NameFormat w(rule("P", 1), 1, 0, false);
    for (const Case& c : cases) {
        w.startNum->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(w.startNum->text(), c.field) << c.typed;
        EXPECT_EQ(w.expLabel->text(), QStringLiteral("例:P_%1").arg(c.field)) << c.typed;
    }
}

TEST_F(NameFormatTest, PrefixAtLimitWarnsOnlyInPrefixMode)
{
    const QString thirty(30, QLatin1Char('a'));
    {
        NameFormat w(rule("", 1), 1, 0, true);
        ModalCloser closer;
        // Reaching the limit and then typing past it gives one warning in all, not one for each
        // step.
        w.nameBaseLine->setText(thirty);
        QTest::keyClicks(w.nameBaseLine, "b");  // refused by the limit
        EXPECT_EQ(w.nameBaseLine->text(), thirty);
        ASSERT_EQ(closer.texts.size(), 1);
        EXPECT_EQ(closer.texts[0], w.toolHelper().nameLengthOverFlow);
        EXPECT_EQ(closer.titles[0], w.toolHelper().warningTitle);
    }
    {
        NameFormat w(rule("", 1), 0, 0, true);
        ModalCloser closer;
        w.nameBaseLine->setText(thirty);
        EXPECT_TRUE(closer.texts.isEmpty());
    }
    {
        // Unlike the warning for an illegal character, this one obeys the error-tip switch.
        NameFormat w(rule("", 1), 1, 0, false);
        ModalCloser closer;
        w.nameBaseLine->setText(thirty);
        EXPECT_TRUE(closer.texts.isEmpty());
    }
}

TEST_F(NameFormatTest, ConfirmReportsRuleInOrder)
{
    NameFormat w(rule("Img", 5, "~"), 0, 0, true);
    // Shown first, since a dialog that was never shown would pass the final isVisible check
    // without having closed.
    w.show();
    Recorder r(w);
    QTest::mouseClick(w.customRadio, Qt::LeftButton);
    EXPECT_TRUE(w.nameBaseLine->isEnabled());
    EXPECT_EQ(w.expLabel->text(), "例:Img~5");
    w.nameBaseLine->setText("Doc");
    w.startNum->setText("12");
    w.coverRadio->setChecked(true);
    QTest::mouseClick(w.makesureButton, Qt::LeftButton);
    EXPECT_EQ(r.order, QStringList({"label", "param", "status"}));
    // The label carries the bare name, without the lead that the example has on screen.
    EXPECT_EQ(r.label, "Doc~12");
    EXPECT_EQ(r.param.nameBase, "Doc");
    EXPECT_EQ(r.param.startNum, 12);
    EXPECT_EQ(r.param.strSeparator, "~");
    EXPECT_EQ(r.nameType, 1);
    EXPECT_EQ(r.saveType, 1);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(NameFormatTest, ConfirmInTimeModeKeepsFieldValues)
{
    NameFormat w(rule("Img", 5), 1, 1, true);
    Recorder r(w);
    w.nameBaseLine->setText("Scan");
    w.startNum->setText("7");
    // Switching to the time name disables the two fields but does not clear them, so confirming
    // reports a time as the label and still hands over "Scan" and 7 in the rule.
    w.timeNameRadio->click();
    EXPECT_FALSE(w.nameBaseLine->isEnabled());
    w.addRadio->setChecked(true);
    w.makesureButton->click();
    EXPECT_TRUE(isTimeName(r.label));
    EXPECT_EQ(r.nameType, 0);
    EXPECT_EQ(r.saveType, 0);
    EXPECT_EQ(r.param.nameBase, "Scan");
    EXPECT_EQ(r.param.startNum, 7);
}

TEST_F(NameFormatTest, EmptyPrefixBlocksConfirm)
{
    // The prefix is required even for type 0, whose names do not use it. With tips off the refusal
    // is silent: no signal, no box, and the dialog stays open.
    for (int type : {0, 1}) {
        NameFormat w(rule("", 1), type, 0, false);
        w.show();
        Recorder r(w);
        ModalCloser closer;
        w.makesureButton->click();
        EXPECT_TRUE(r.order.isEmpty());
        EXPECT_TRUE(closer.texts.isEmpty());
        EXPECT_TRUE(w.isVisible());
    }
    NameFormat w(rule("", 1), 1, 0, true);
    w.show();
    Recorder r(w);
    ModalCloser closer(QMessageBox::Yes);
    w.makesureButton->click();
    EXPECT_TRUE(r.order.isEmpty());
    ASSERT_EQ(closer.texts.size(), 1);
    EXPECT_EQ(closer.texts[0], w.toolHelper().nameformatnulltip);
    EXPECT_TRUE(w.isVisible());
}

TEST_F(NameFormatTest, CloseButtonDiscardsEditsAndReportsStoredRule)
{
    NameFormat w(rule("Img", 5, "+"), 1, 0, true);
    w.show();
    Recorder r(w);
    w.timeNameRadio->click();
    w.startNum->setText("99");
    QTest::mouseClick(w.titleBar()->m_pButtonClose, Qt::LeftButton);
    // No "param" here: closing reports the label of the stored rule, Img+5, and neither the 99 nor
    // the switch to time names gets out.
    EXPECT_EQ(r.order, QStringList({"label", "status"}));
    EXPECT_EQ(r.label, "Img+5");
    EXPECT_FALSE(w.isVisible());

    NameFormat t(rule("Img", 5), 0, 0, true);
    Recorder rt(t);
    t.titleBar()->m_pButtonClose->click();
    EXPECT_TRUE(isTimeName(rt.label));
}

TEST_F(NameFormatTest, CancelRestoresControlsAndCloses)
{
    NameFormat w(rule("Img", 5), 1, 1, true);
    w.show();
    Recorder r(w);
    w.timeNameRadio->click();
    w.addRadio->setChecked(true);
    w.nameBaseLine->setText("Other");
    // Cancel sends the same two signals as the close button, and the controls must also be back on
    // the stored rule, since the same object can be looked at again after it closes.
    w.cancelButton->click();
    EXPECT_TRUE(w.customRadio->isChecked());
    EXPECT_TRUE(w.coverRadio->isChecked());
    EXPECT_EQ(w.nameBaseLine->text(), "Img");
    EXPECT_EQ(w.expLabel->text(), "例:Img_5");
    EXPECT_EQ(r.order, QStringList({"label", "status"}));
    EXPECT_EQ(r.label, "Img_5");
    EXPECT_FALSE(w.isVisible());
}

TEST_F(NameFormatTest, StoredValuesOutsideLimitsAreShownAsStored)
{
    const QString longName = QString(35, QLatin1Char('z'));
    // Limits on typed values are not applied to a stored number: 0 stays 0 and is reported so,
    // although typing 0 gives 1. The prefix is still cut by the field, from 35 characters to 30,
    // and confirming without an edit reports the cut one.
    NameFormat w(rule(longName, 0), 1, 0, false);
    Recorder r(w);
    EXPECT_EQ(w.nameBaseLine->text(), longName.left(30));
    EXPECT_EQ(w.startNum->text(), "0");
    w.makesureButton->click();
    EXPECT_EQ(r.param.nameBase, longName.left(30));
    EXPECT_EQ(r.param.startNum, 0);
}

}  // namespace
