#pragma once
// Window shown at start: a frameless window with the program's title bar,
// styled from icon.ini.
#include <QWidget>

#include "ctoolhelper.h"

class TitleBar;

class StartWindow : public QWidget {
    Q_OBJECT
public:
    explicit StartWindow(QWidget* parent = nullptr);

    TitleBar* titleBar() const { return m_titleBar; }
    const CToolHelper& toolHelper() const { return m_toolHelper; }

private:
    CToolHelper m_toolHelper;
    TitleBar* m_titleBar;
};
