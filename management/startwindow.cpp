/*
 * Builds a frameless window whose whole content is a title bar above empty space. The constructor
 * loads the configuration first, then uses it for the window's colour, the icons, the tooltips and
 * the button style sheets. It hides the title bar controls it does not use and connects the
 * remaining window buttons to QWidget's own slots, so no further handlers are needed.
 */
#include "startwindow.h"

#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include "titlebar.h"

namespace {
// The two-string arg() fills %1 and %2 together, then each single arg() fills the lowest marker
// left: hover goes to %3 to %5 and down to %6 to %8. A hover colour of 10, 20, 30 gives
// rgb(10,20,30).
QString buttonStyle(const QString& normal, const QString& pressed, const QColor& hover, const QColor& down)
{
    return QStringLiteral("QPushButton{border-image:url(%1);border:none;}\n"
                          "QPushButton:hover{border-image:url(%1);background:rgb(%3,%4,%5);}\n"
                          "QPushButton:pressed{border-image:url(%2);background:rgb(%6,%7,%8);}")
        .arg(normal, pressed)
        .arg(hover.red()).arg(hover.green()).arg(hover.blue())
        .arg(down.red()).arg(down.green()).arg(down.blue());
}
}  // namespace

StartWindow::StartWindow(QWidget* parent) : QWidget(parent)
{
    // Has to come first, since everything below reads its values from the helper.
    m_toolHelper.SettingAllSets();
    const CToolHelper& t = m_toolHelper;
    setWindowFlags(Qt::FramelessWindowHint);
    setWindowTitle(t.titlename);
    setWindowIcon(QIcon(t.uiiconpath));
    resize(900, 600);
    setMinimumSize(900, 600);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, t.uibackcolor);
    setPalette(pal);

    m_titleBar = new TitleBar(this);
    m_titleBar->setTitleIcon(t.uiiconpath, QSize(25, 25));
    m_titleBar->setTitleContent(t.titlename, 9);
    m_titleBar->setButtonType(MIN_MAX_BUTTON);
    m_titleBar->setBackgroundColor(t.title_background_R, t.title_background_G, t.title_background_B, false);

    const QColor hover(t.title_hovor_R, t.title_hovor_G, t.title_hovor_B);
    const QColor down(t.title_pressed_R, t.title_pressed_G, t.title_pressed_B);
    const QColor closeHover(t.close_hovor_R, t.close_hovor_G, t.close_hovor_B);
    const QColor closeDown(t.close_pressed_R, t.close_pressed_G, t.close_pressed_B);
    struct Button {
        QPushButton* button;
        QString normal, pressed, tip;
        bool close;
    };
    // One row per button keeps icons and tooltip together; the last field picks the close colours
    // and exempts that button from the fixed size.
    const Button buttons[] = {
        {m_titleBar->m_pButtonSet, t.seticonpath, t.setpressiconpath, t.settip, false},
        {m_titleBar->m_pButtonMin, t.miniconpath, t.minpressiconpath, t.mintip, false},
        {m_titleBar->m_pButtonMax, t.maxiconpath, t.maxpressiconpath, t.maxtip, false},
        {m_titleBar->m_pButtonRestore, t.restoreiconpath, t.restorepressiconpath, t.restoretip, false},
        {m_titleBar->m_pButtonClose, t.closeiconpath, t.closepressiconpath, t.closetip, true},
    };
    for (const Button& b : buttons) {
        if (!b.close)
            b.button->setFixedSize(36, 30);
        b.button->setToolTip(b.tip);
        b.button->setStyleSheet(buttonStyle(b.normal, b.pressed, b.close ? closeHover : hover,
                                            b.close ? closeDown : down));
    }
    // The casts give the list one element type; with differing pointer types the loop could not
    // deduce it.
    for (QWidget* w : {static_cast<QWidget*>(m_titleBar->m_comboSelect),
                       static_cast<QWidget*>(m_titleBar->m_capture), static_cast<QWidget*>(m_titleBar->m_scan),
                       static_cast<QWidget*>(m_titleBar->m_list),
                       static_cast<QWidget*>(m_titleBar->m_pButtonfunction)})
        w->setVisible(false);
    m_titleBar->m_label->setText(t.titlenodevstr);

    // A frameless window has no system buttons, so these connections supply minimise, maximise,
    // restore and close.
    connect(m_titleBar, &TitleBar::signalButtonMinClicked, this, &QWidget::showMinimized);
    connect(m_titleBar, &TitleBar::signalButtonMaxClicked, this, &QWidget::showMaximized);
    connect(m_titleBar, &TitleBar::signalButtonRestoreClicked, this, &QWidget::showNormal);
    connect(m_titleBar, &TitleBar::signalButtonCloseClicked, this, &QWidget::close);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    // The stretch takes the remaining height and so holds the title bar at the top edge.
    layout->addStretch();
}
