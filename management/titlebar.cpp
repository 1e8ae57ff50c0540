/*
 * Lays out a fixed-height row of widgets and turns clicks on its window buttons into signals,
 * while dragging the parent window is done right here. The hidden or shown state of the maximise
 * button doubles as the record of whether the window is maximised; the button slots flip it and
 * the mouse handlers read it. A press stores the start point, each move shifts the parent by the
 * step since the last one, and the release ends the drag. Painting also brings the bar back to the
 * parent's width.
 */
#include "titlebar.h"

#include <QFile>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
// One position for every rolling title of the process.
int g_rollPosition = 0;
}  // namespace

TitleBar::TitleBar(QWidget* parent) : QWidget(parent)
{
    // The widgets are created without a parent; adding them to the layout of this bar makes them
    // its children, so they are deleted with it and the destructor has nothing to do.
    m_pIcon = new QLabel;
    m_pTitleContent = new QLabel;
    m_pButtonMin = new QPushButton;
    m_pButtonRestore = new QPushButton;
    m_pButtonMax = new QPushButton;
    m_pButtonClose = new QPushButton;
    m_pButtonSet = new QPushButton;
    m_comboSelect = new QComboBox;
    m_pButtonfunction = new QPushButton;
    m_label = new QLabel;
    m_capture = new QPushButton;
    m_scan = new QPushButton;
    m_list = new QPushButton;

    m_pIcon->resize(16, 16);
    m_pButtonClose->setFixedSize(36, 30);
    m_pTitleContent->setObjectName(QStringLiteral("TitleContent"));

    const Qt::Alignment left = Qt::AlignCenter | Qt::AlignLeft;
    const Qt::Alignment right = Qt::AlignCenter | Qt::AlignRight;
    auto* layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("titleLayout"));
    layout->addWidget(m_pIcon, 0, left);
    layout->addWidget(m_pTitleContent, 0, left);
    layout->addSpacing(100);
    // The three stretches share the free width, which keeps the tool groups apart from the title
    // and the window buttons at any width.
    layout->addStretch();
    layout->addWidget(m_comboSelect, 0, left);
    layout->addWidget(m_capture, 0, right);
    layout->addWidget(m_scan, 0, Qt::AlignCenter);
    layout->addWidget(m_label, 0, Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(m_list, 0, Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(m_pButtonfunction, 0, right);
    layout->addWidget(m_pButtonSet, 0, right);
    layout->addWidget(m_pButtonMin, 0, right);
    layout->addWidget(m_pButtonRestore, 0, right);
    layout->addWidget(m_pButtonMax, 0, right);
    layout->addWidget(m_pButtonClose, 0, right);
    layout->setContentsMargins(16, 0, 17, 0);
    setFixedHeight(40);

    connect(m_pButtonMin, &QPushButton::clicked, this, &TitleBar::onButtonMinClicked);
    connect(m_pButtonRestore, &QPushButton::clicked, this, &TitleBar::onButtonRestoreClicked);
    connect(m_pButtonMax, &QPushButton::clicked, this, &TitleBar::onButtonMaxClicked);
    connect(m_pButtonClose, &QPushButton::clicked, this, &TitleBar::onButtonCloseClicked);
    connect(m_pButtonSet, &QPushButton::clicked, this, &TitleBar::onButtonSetClicked);
    connect(m_pButtonfunction, &QPushButton::clicked, this, &TitleBar::onButtonFunctionClicked);
}

TitleBar::~TitleBar() = default;

void TitleBar::setBackgroundColor(int r, int g, int b, bool isTransparent)
{
    m_colorR = r;
    m_colorG = g;
    m_colorB = b;
    m_isTransparent = isTransparent;
    // The colour is only used in paintEvent, so a repaint has to be asked for.
    update();
}

void TitleBar::setTitleIcon(QString filePath, QSize IconSize)
{
    // Every caller passes an icon named by icon.ini: the program's own, not a user's file.
    QPixmap pix(filePath);
    // A file that cannot be loaded leaves the label without a picture. Otherwise the icon is
    // stretched to exactly IconSize, whatever its proportions.
    if (!pix.isNull())
        pix = pix.scaled(IconSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    m_pIcon->setPixmap(pix);
}

void TitleBar::setTitleContent(QString titleContent, int titleFontSize)
{
    // The named face is not on every system; Qt falls back to the UI font.
    QFont font(QStringLiteral("Microsoft YaHei"), 20, 75, false);
    font.setPointSize(titleFontSize);
    m_pTitleContent->setFont(font);
    m_pTitleContent->setText(titleContent);
    // The full text is kept apart from the label, because a rolling title shows only its tail
    // there.
    m_titleContent = titleContent;
    QPalette pal = m_pTitleContent->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    m_pTitleContent->setPalette(pal);
}

void TitleBar::setTitleWidth(int width)
{
    // When the bar has a parent, the next paint replaces this width by the parent's width less the
    // border.
    setFixedWidth(width);
}

// Only hides buttons and shows none again, so changing from ONLY_CLOSE_BUTTON to another type does
// not bring the hidden ones back.
void TitleBar::setButtonType(TitleButtonType buttonType)
{
    m_buttonType = buttonType;
    switch (buttonType) {
    case MIN_BUTTON:
        m_pButtonRestore->setVisible(false);
        m_pButtonMax->setVisible(false);
        break;
    case MIN_MAX_BUTTON:
        // The maximise button stays visible, which the mouse handlers take to mean "not
        // maximised".
        m_pButtonRestore->setVisible(false);
        break;
    case ONLY_CLOSE_BUTTON:
        // The casts give the braced list a single element type; without them QPushButton* and
        // QComboBox* could not stand in one list.
        for (QWidget* w : {static_cast<QWidget*>(m_pButtonMin), static_cast<QWidget*>(m_pButtonRestore),
                           static_cast<QWidget*>(m_pButtonMax), static_cast<QWidget*>(m_pButtonSet),
                           static_cast<QWidget*>(m_pButtonfunction), static_cast<QWidget*>(m_comboSelect),
                           static_cast<QWidget*>(m_list), static_cast<QWidget*>(m_capture),
                           static_cast<QWidget*>(m_scan)})
            w->setVisible(false);
        break;
    }
}

void TitleBar::setTitleRoll()
{
    // A second call must not connect twice, or the title would advance two characters per tick.
    // One tick every 200 ms gives five steps a second.
    connect(&m_titleRollTimer, &QTimer::timeout, this, &TitleBar::onRollTitle, Qt::UniqueConnection);
    m_titleRollTimer.start(200);
}

void TitleBar::setWindowBorderWidth(int borderWidth)
{
    m_windowBorderWidth = borderWidth;
}

// The bar only stores these values for its owner; nothing in it applies them to a window.
void TitleBar::saveRestoreInfo(const QPoint point, const QSize size)
{
    m_restorePos = point;
    m_restoreSize = size;
}

void TitleBar::getRestoreInfo(QPoint& point, QSize& size)
{
    point = m_restorePos;
    size = m_restoreSize;
}

void TitleBar::loadStyleSheet(const QString& sheetName)
{
    QFile file(sheetName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Adds to the sheet already set instead of replacing it. A file that does not open leaves the
    // style as it was.
    setStyleSheet(styleSheet() + QString::fromLatin1(file.readAll()));
}

void TitleBar::onButtonMinClicked() { emit signalButtonMinClicked(); }

void TitleBar::onButtonRestoreClicked()
{
    // The buttons change places before the signal goes out, so a connected slot already sees the
    // new state. The mouse handlers call this slot too and so take the same path as a click.
    m_pButtonRestore->setVisible(false);
    m_pButtonMax->setVisible(true);
    emit signalButtonRestoreClicked();
}

void TitleBar::onButtonMaxClicked()
{
    m_pButtonMax->setVisible(false);
    m_pButtonRestore->setVisible(true);
    emit signalButtonMaxClicked();
}

void TitleBar::onButtonCloseClicked() { emit signalButtonCloseClicked(); }
void TitleBar::onButtonSetClicked() { emit signalButtonSetClicked(); }
void TitleBar::onButtonFunctionClicked() { emit signalButtonFunctionClicked(); }

void TitleBar::onRollTitle()
{
    const QString title = m_titleContent;
    // The title "ABC" is shown as "ABC", "BC", "C" and then empty at position 3; at position 4 the
    // length 3 is smaller and the text starts over.
    if (title.length() < g_rollPosition)
        g_rollPosition = 0;
    m_pTitleContent->setText(title.mid(g_rollPosition));
    ++g_rollPosition;
}

void TitleBar::mousePressEvent(QMouseEvent* event)
{
    // Visibility, not isVisible(): the bar may not be shown yet.
    const bool maxShown = !m_pButtonMax->isHidden();
    // A drag starts unless the window is maximised. Pressing the bar of a maximised window
    // restores it instead, if the bar is wider than 900, and m_isPressed stays false, so that
    // press does not move it.
    if (m_buttonType != MIN_MAX_BUTTON || maxShown) {
        m_isPressed = true;
        m_startMovePos = event->globalPos();
    } else if (width() > 900) {
        onButtonRestoreClicked();
    }
    QWidget::mousePressEvent(event);
}

void TitleBar::mouseMoveEvent(QMouseEvent* event)
{
    if (m_isPressed && parentWidget()) {
        const QPoint delta = event->globalPos() - m_startMovePos;
        // The start point follows the mouse, so each move adds only the newest step: a press at x
        // 100 and moves to 110 and 115 shift the window by 10 and then 5.
        m_startMovePos = event->globalPos();
        parentWidget()->move(parentWidget()->pos() + delta);
    }
    QWidget::mouseMoveEvent(event);
}

void TitleBar::mouseReleaseEvent(QMouseEvent* event)
{
    m_isPressed = false;
    QWidget::mouseReleaseEvent(event);
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The other button types have no maximised state, so a double click does nothing for them.
    if (m_buttonType == MIN_MAX_BUTTON) {
        if (!m_pButtonMax->isHidden())
            onButtonMaxClicked();
        else
            onButtonRestoreClicked();
    }
    QWidget::mouseDoubleClickEvent(event);
}

void TitleBar::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Transparent is the default, so no background is filled until setBackgroundColor is called.
    // The corner radii are 0, which makes the path a plain rectangle.
    if (!m_isTransparent) {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.addRoundedRect(QRectF(0, 0, width(), height()), 0, 0, Qt::AbsoluteSize);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillPath(path, QBrush(QColor(m_colorR, m_colorG, m_colorB, 255)));
    }
    painter.setPen(QPen(QBrush(QColor(227, 227, 227, 255)), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // The separator along the bottom edge is drawn for a transparent bar as well.
    painter.drawLine(QPointF(0, height()), QPointF(width(), height()));
    // Follows a resized parent: with a parent 1000 wide and a border of 5 the bar becomes 995. The
    // comparison matters because the change of width leads to another paint, which then finds
    // nothing to do.
    if (parentWidget() && width() != parentWidget()->width() - m_windowBorderWidth)
        setFixedWidth(parentWidget()->width() - m_windowBorderWidth);
    QWidget::paintEvent(event);
}
