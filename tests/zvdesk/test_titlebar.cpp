/*
 * Drives a TitleBar on a plain parent window: the buttons each type shows, the signals that clicks
 * send, dragging, the rolling title, font, icon and painting. Host supplies the window and the
 * bar, input arrives as button clicks or mouse events, and results are read from the bar's
 * widgets, signal spies and the window's position. The bar remembers whether it is maximised, and
 * the rolling position is shared between bars, so the order of calls inside a test matters.
 */
#include <gtest/gtest.h>

#include <QLayout>
#include <QSignalSpy>
#include <QTest>

#include "qt_app.h"
#include "titlebar.h"

namespace {

// The bar is a child of the window and is deleted with it, so the raw pointer must not be deleted
// or used after the Host is gone. The paint test depends on the width of 900 set here.
struct Host {
    Host()
    {
        window.resize(900, 600);
        bar = new TitleBar(&window);
    }
    QWidget window;
    TitleBar* bar;
};

// isVisible() would be false for all children here, as most tests do not show the window.
// isHidden() tells whether the widget itself is hidden, whatever its parent's state.
bool hidden(QWidget* w) { return w->isHidden(); }

TEST(TitleBar, ConstructionState)
{
    qtApp();
    Host h;
    EXPECT_EQ(h.bar->height(), 40);
    EXPECT_EQ(h.bar->m_pButtonClose->size(), QSize(36, 30));
    EXPECT_EQ(h.bar->m_pTitleContent->objectName(), "TitleContent");
    EXPECT_EQ(h.bar->m_comboSelect->count(), 0);
    auto* layout = h.bar->layout();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->objectName(), "titleLayout");
    EXPECT_EQ(layout->contentsMargins(), QMargins(16, 0, 17, 0));
    EXPECT_EQ(layout->indexOf(h.bar->m_pIcon), 0);
    EXPECT_EQ(layout->indexOf(h.bar->m_pButtonClose), layout->count() - 1);
    QPoint p;
    QSize s;
    // The bar hands the saved pair back unchanged; reading it does not depend on the window's real
    // geometry.
    h.bar->saveRestoreInfo(QPoint(3, 4), QSize(5, 6));
    h.bar->getRestoreInfo(p, s);
    EXPECT_EQ(p, QPoint(3, 4));
    EXPECT_EQ(s, QSize(5, 6));
}

TEST(TitleBar, ButtonSets)
{
    qtApp();
    struct Case {
        TitleButtonType type;
        // True means hidden. MIN_MAX_BUTTON starts with the restore button hidden because it takes
        // turns with the maximise button, and 7, which is none of the three named types, hides
        // nothing.
        bool min, restore, max, set, combo;
    } cases[] = {{MIN_BUTTON, false, true, true, false, false},
                 {MIN_MAX_BUTTON, false, true, false, false, false},
                 {ONLY_CLOSE_BUTTON, true, true, true, true, true},
                 {TitleButtonType(7), false, false, false, false, false}};
    for (const Case& c : cases) {
        // A new bar for each case, so buttons hidden by the previous type cannot affect this one.
        Host h;
        h.bar->setButtonType(c.type);
        EXPECT_EQ(hidden(h.bar->m_pButtonMin), c.min) << c.type;
        EXPECT_EQ(hidden(h.bar->m_pButtonRestore), c.restore) << c.type;
        EXPECT_EQ(hidden(h.bar->m_pButtonMax), c.max) << c.type;
        EXPECT_EQ(hidden(h.bar->m_pButtonSet), c.set) << c.type;
        EXPECT_EQ(hidden(h.bar->m_comboSelect), c.combo) << c.type;
        EXPECT_FALSE(hidden(h.bar->m_pButtonClose));
        EXPECT_FALSE(hidden(h.bar->m_label));
    }
}

TEST(TitleBar, SignalsAndMaxRestoreSwap)
{
    qtApp();
    Host h;
    h.bar->setButtonType(MIN_MAX_BUTTON);
    QSignalSpy min(h.bar, &TitleBar::signalButtonMinClicked), max(h.bar, &TitleBar::signalButtonMaxClicked),
        restore(h.bar, &TitleBar::signalButtonRestoreClicked), close(h.bar, &TitleBar::signalButtonCloseClicked),
        set(h.bar, &TitleBar::signalButtonSetClicked), fn(h.bar, &TitleBar::signalButtonFunctionClicked);
    h.bar->m_pButtonMin->click();
    h.bar->m_pButtonClose->click();
    h.bar->m_pButtonSet->click();
    h.bar->m_pButtonfunction->click();
    EXPECT_EQ(min.count() + close.count() + set.count() + fn.count(), 4);
    // Maximise and restore are one toggle: clicking either sends its signal, hides that button and
    // shows the other, so one of the two can be seen at a time.
    h.bar->m_pButtonMax->click();
    EXPECT_EQ(max.count(), 1);
    EXPECT_TRUE(hidden(h.bar->m_pButtonMax));
    EXPECT_FALSE(hidden(h.bar->m_pButtonRestore));
    h.bar->m_pButtonRestore->click();
    EXPECT_EQ(restore.count(), 1);
    EXPECT_FALSE(hidden(h.bar->m_pButtonMax));
    EXPECT_TRUE(hidden(h.bar->m_pButtonRestore));
}

TEST(TitleBar, DoubleClickMaximisesAndRestores)
{
    qtApp();
    Host h;
    h.bar->setButtonType(MIN_MAX_BUTTON);
    QSignalSpy max(h.bar, &TitleBar::signalButtonMaxClicked), restore(h.bar, &TitleBar::signalButtonRestoreClicked);
    // The point lies on the bar itself, not on a button. The same gesture sends maximise first and
    // restore the second time, as the bar keeps track of its state.
    QTest::mouseDClick(h.bar, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(max.count(), 1);
    QTest::mouseDClick(h.bar, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(restore.count(), 1);

    // Without a maximise button a double click must not maximise either.
    Host only;
    only.bar->setButtonType(ONLY_CLOSE_BUTTON);
    QSignalSpy none(only.bar, &TitleBar::signalButtonMaxClicked);
    QTest::mouseDClick(only.bar, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(none.count(), 0);
}

TEST(TitleBar, DragMovesTheWindow)
{
    qtApp();
    for (TitleButtonType type : {MIN_MAX_BUTTON, ONLY_CLOSE_BUTTON}) {
        Host h;
        h.bar->setButtonType(type);
        h.window.move(100, 100);
        h.window.show();
        // Read back after show(), because the platform may place the window elsewhere than asked.
        // The checks below are relative to this point.
        const QPoint start = h.window.pos();
        QTest::mousePress(h.bar, Qt::LeftButton, Qt::NoModifier, QPoint(50, 10));
        // Pressed at (50, 10) and moved to (80, 30) with the left button held, so the window must
        // follow by (30, 20).
        QMouseEvent move(QEvent::MouseMove, QPointF(80, 30), h.bar->mapToGlobal(QPoint(80, 30)), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(h.bar, &move);
        EXPECT_EQ(h.window.pos(), start + QPoint(30, 20)) << type;
        QTest::mouseRelease(h.bar, Qt::LeftButton, Qt::NoModifier, QPoint(80, 30));
        // After the release a move without a held button must leave the window where it is. The
        // global point is worked out again because the bar has moved along with its window.
        QMouseEvent after(QEvent::MouseMove, QPointF(90, 40), h.bar->mapToGlobal(QPoint(90, 40)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(h.bar, &after);
        EXPECT_EQ(h.window.pos(), start + QPoint(30, 20)) << type;
    }
}

TEST(TitleBar, PressOnMaximisedBarRestoresOnlyAbove900)
{
    qtApp();
    // The two sides of the limit: a press on a maximised bar 900 wide does nothing, while at 901
    // it sends the restore signal.
    for (int width : {900, 901}) {
        Host h;
        h.bar->setButtonType(MIN_MAX_BUTTON);
        // Calling the slot directly marks the bar as maximised without a click; the host window
        // keeps its size.
        h.bar->onButtonMaxClicked();
        h.bar->setFixedWidth(width);
        QSignalSpy restore(h.bar, &TitleBar::signalButtonRestoreClicked);
        const QPoint start = h.window.pos();
        QTest::mousePress(h.bar, Qt::LeftButton, Qt::NoModifier, QPoint(50, 10));
        QMouseEvent move(QEvent::MouseMove, QPointF(80, 30), h.bar->mapToGlobal(QPoint(80, 30)), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(h.bar, &move);
        // Moving on with the button held does not drag the window, whether or not the press
        // restored it.
        EXPECT_EQ(h.window.pos(), start) << width;
        EXPECT_EQ(restore.count(), width > 900 ? 1 : 0);
        QTest::mouseRelease(h.bar, Qt::LeftButton);
    }
}

TEST(TitleBar, RollingTitleSharesOnePosition)
{
    qtApp();
    Host h;
    h.bar->setTitleContent("abc", 9);
    // Bring the shared position back to 0: it resets once it passes the length.
    for (int i = 0; i < 10 && h.bar->m_pTitleContent->text() != ""; ++i)
        h.bar->onRollTitle();
    QStringList seen;
    for (int i = 0; i < 5; ++i) {
        h.bar->onRollTitle();
        seen << h.bar->m_pTitleContent->text();
    }
    // Each call shows the title from the position on and then advances by one: positions 0 to 3
    // give "abc", "bc", "c" and "", after which 4 is past the length of 3 and becomes 0 again.
    EXPECT_EQ(seen, (QStringList{"abc", "bc", "c", "", "abc"}));

    // The fifth call above left the position at 1. The first bar shows "bc" and moves it to 2, so
    // the second bar starts at its third letter and shows "cdef".
    Host other;
    other.bar->setTitleContent("abcdef", 9);
    h.bar->onRollTitle();     // "bc"
    other.bar->onRollTitle(); // the shared position moved on
    EXPECT_EQ(h.bar->m_pTitleContent->text(), "bc");
    EXPECT_EQ(other.bar->m_pTitleContent->text(), "cdef");

    // With a length of 0 the position resets on each call, so an empty title stays empty.
    Host empty;
    empty.bar->setTitleContent("", 9);
    for (int i = 0; i < 3; ++i) {
        empty.bar->onRollTitle();
        EXPECT_TRUE(empty.bar->m_pTitleContent->text().isEmpty());
    }
    // Its timer rolls the title on.
    const QString before = h.bar->m_pTitleContent->text();
    h.bar->setTitleRoll();
    // The empty bar left the position at 0, so the next tick shows "abc" in place of "bc". The
    // wait ends as soon as the text changes; 30000 ms is the upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return h.bar->m_pTitleContent->text() != before; }, 30000));
}

TEST(TitleBar, TitleFontAndIcon)
{
    qtApp();
    Host h;
    // A size of 0 selects 20 points, where any other size used here is taken as given. Weight 75
    // is QFont::Bold in Qt 5.
    h.bar->setTitleContent("t", 0);
    EXPECT_EQ(h.bar->m_pTitleContent->font().pointSize(), 20);
    EXPECT_EQ(h.bar->m_pTitleContent->font().weight(), 75);
    h.bar->setTitleContent("t", 9);
    EXPECT_EQ(h.bar->m_pTitleContent->font().pointSize(), 9);
    EXPECT_EQ(h.bar->m_pTitleContent->palette().color(QPalette::WindowText), QColor(Qt::black));
    h.bar->setTitleIcon(":/img/quorel/logo.svg", QSize(25, 25));
    EXPECT_EQ(h.bar->m_pIcon->pixmap(Qt::ReturnByValue).size(), QSize(25, 25));
    // A file that cannot be loaded clears the icon set before; the old picture does not stay.
    h.bar->setTitleIcon("/no/such.png", QSize(25, 25));
    EXPECT_TRUE(h.bar->m_pIcon->pixmap(Qt::ReturnByValue).isNull());
    const QString before = h.bar->styleSheet();
    // An unreadable style sheet, in contrast, leaves the current one in place.
    h.bar->loadStyleSheet("/no/such.qss");
    EXPECT_EQ(h.bar->styleSheet(), before);
}

TEST(TitleBar, PaintFillsAndFollowsParentWidth)
{
    qtApp();
    Host h;
    h.bar->setWindowBorderWidth(10);
    h.bar->setTitleWidth(440);
    h.bar->resize(440, 40);
    // grab() runs the paint code without showing the window. That matters because painting also
    // sets the bar's width: the parent's 900 less the border of 10 gives 890, replacing the 440
    // asked for above.
    QImage transparent = h.bar->grab().toImage();
    EXPECT_NE(transparent.pixelColor(3, 20).rgb(), QColor(10, 200, 30).rgb()); // no fill yet
    EXPECT_EQ(h.bar->width(), 890);                                   // fixed at paint time
    h.bar->setBackgroundColor(10, 200, 30, false);
    const QImage filled = h.bar->grab().toImage();
    EXPECT_EQ(filled.pixelColor(3, 20).rgb(), QColor(10, 200, 30).rgb());
}

}  // namespace
