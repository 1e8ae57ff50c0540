/*
 * Declares a widget meant to be a direct child of the window it serves, since dragging moves the
 * parent and painting follows the parent's width. An owner connects to the signals to minimise,
 * maximise, restore or close. Until setButtonType is called no button is hidden, although the type
 * already starts as MIN_MAX_BUTTON.
 */
#pragma once
// Title bar of every frameless window: icon, title, window buttons and the
// main window's device tools. It reports buttons through signals; the owning
// window does the work.
#include <QComboBox>
#include <QLabel>
#include <QPoint>
#include <QPushButton>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include "records.h"

class TitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(QWidget* parent = nullptr);
    ~TitleBar() override;

    void setBackgroundColor(int r, int g, int b, bool isTransparent = false);
    void setTitleIcon(QString filePath, QSize IconSize = QSize(25, 25));
    void setTitleContent(QString titleContent, int titleFontSize = 9);
    void setTitleWidth(int width);
    void setButtonType(TitleButtonType buttonType);
    void setTitleRoll();
    void setWindowBorderWidth(int borderWidth);
    void saveRestoreInfo(const QPoint point, const QSize size);
    void getRestoreInfo(QPoint& point, QSize& size);
    void loadStyleSheet(const QString& sheetName);

    // Children of the bar, deleted with it. m_comboSelect, m_capture, m_scan and m_list have no
    // slot here, so whoever uses them connects to them directly.
    QLabel* m_pIcon;
    QLabel* m_pTitleContent;
    QPushButton* m_pButtonMin;
    QPushButton* m_pButtonRestore;
    QPushButton* m_pButtonMax;
    QPushButton* m_pButtonClose;
    QPushButton* m_pButtonSet;
    QComboBox* m_comboSelect;
    QPushButton* m_pButtonfunction;
    QLabel* m_label;
    QPushButton* m_capture;
    QPushButton* m_scan;
    QPushButton* m_list;

signals:
    void signalButtonMinClicked();
    void signalButtonRestoreClicked();
    void signalButtonMaxClicked();
    void signalButtonCloseClicked();
    void signalButtonSetClicked();
    void signalButtonFunctionClicked();

public slots:
    void onButtonMinClicked();
    void onButtonRestoreClicked();
    void onButtonMaxClicked();
    void onButtonCloseClicked();
    void onButtonSetClicked();
    void onButtonFunctionClicked();
    void onRollTitle();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Background colour, used only while m_isTransparent is false.
    int m_colorR = 153;
    int m_colorG = 153;
    int m_colorB = 153;
    QPoint m_restorePos;
    QSize m_restoreSize;
    // True from a press that starts a drag until the release.
    bool m_isPressed = false;
    // In screen coordinates, because the bar moves along with the window during a drag.
    QPoint m_startMovePos;
    QTimer m_titleRollTimer;
    QString m_titleContent;
    TitleButtonType m_buttonType = MIN_MAX_BUTTON;
    // Subtracted from the parent's width to get the width of the bar.
    int m_windowBorderWidth = 0;
    bool m_isTransparent = true;
};
