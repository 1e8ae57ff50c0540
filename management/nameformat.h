#pragma once
// Naming window: how captured pictures are named (capture time, or a prefix
// with a running number) and whether a file of the same name is replaced.
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>

#include "ctoolhelper.h"
#include "records.h"

class TitleBar;

// Styles and placement shared by the settings windows.
namespace zvsettings {
// Close button of a settings window's title bar (icons and colours of icon.ini).
QString closeButtonStyle(const CToolHelper& t, int radius);
// A settings window's title bar with only its close button, styled from icon.ini.
TitleBar* closeOnlyTitleBar(QWidget* w, const CToolHelper& t, const QString& title, int width,
                            int closeIconSize, const QString& closeTip);
// Three-state push button filled with plain colours.
QString colorButtonStyle(const QColor& normal, const QColor& hover, const QColor& pressed, int radius);
QString lineEditStyle(const CToolHelper& t);
QString radioStyle(const CToolHelper& t);
QString tabBarStyle(const CToolHelper& t);
// Fills the window background with the given colour.
void fillBackground(QWidget* w, const QColor& c);
// Moves the window to the centre of the desktop.
void centreOnDesktop(QWidget* w);
// Modal warning with one button, child of the given window.
void warn(QWidget* parent, const QString& title, const QString& text, int button);
}  // namespace zvsettings

class NameFormat : public QMainWindow {
    Q_OBJECT
public:
    NameFormat(SAVENAMEPARAM saveinfo, int nameformatType, int savesType, bool IsErrorTip,
               QWidget* parent = nullptr);
    ~NameFormat() override;

    TitleBar* titleBar() const { return m_titleBar; }
    const CToolHelper& toolHelper() const { return m_toolhelper; }

    // The example of a rule: the current time, or prefix, separator and number.
    static QString exampleName(int nameSetType, const QString& base, const QString& separator, qint64 num);

    QRadioButton* timeNameRadio;
    QRadioButton* customRadio;
    QRadioButton* coverRadio;
    QRadioButton* addRadio;
    QButtonGroup* nameSetRadioGroup;
    QButtonGroup* saveTypeRadioGroup;
    QLineEdit* nameBaseLine;
    QLineEdit* startNum;
    QLabel* expLabel;
    QPushButton* makesureButton;
    QPushButton* cancelButton;

signals:
    void signalUpdateSetUINameLabel(QString name);
    void signalUpdateSaveParam(SAVENAMEPARAM saveparam, int nameSetType, int saveType);
    void signalChangedNameFormatStatus();

public slots:
    void onButtonCloseSlot();
    void onButtonNameSetGroupClicked();
    void onButtonMakeSureSlot();
    void onButtonCancelSlot();
    void onLineEditNameBaseChanged(QString name);
    void onLineEditStartNumChanged(QString num);

private:
    void buildUi();
    void showStoredExample();
    void setFieldsEnabled(bool on);

    SAVENAMEPARAM saveparam;
    int nameSetType;
    int saveType;
    bool m_bIsErrorTip;
    CToolHelper m_toolhelper;
    TitleBar* m_titleBar = nullptr;
};
