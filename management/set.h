#pragma once
// General settings window: save folder, naming rule (through NameFormat) and
// the about tab with the current camera's name, resolution and model.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>
#include <vector>

#include "ctoolhelper.h"
#include "nameformat.h"
#include "records.h"

class TitleBar;

class Set : public QMainWindow {
    Q_OBJECT
public:
    Set(SETPARAM setinfo, DEVPARAM devinfo, int Pid, int Vid, QWidget* parent = nullptr);
    ~Set() override;

    TitleBar* titleBar() const { return m_titleBar; }
    const CToolHelper& toolHelper() const { return m_toolhelper; }
    const SETPARAM& currentParam() const { return setParam; }
    NameFormat* nameFormatWindow() const { return nameformatui; }
    const std::vector<CAMMODEL>& camModels() const { return CamModelList; }

    // "WxH(NMP)" for a resolution entry; empty when the entry is not of that form.
    static QString resolutionText(const QString& entry);
    // The part of the folder choice after the dialog: an empty folder means cancelled.
    void applyChosenFolder(const QString& folder);
    // Why a folder cannot be the save folder (the WarningTips text), or empty.
    QString folderProblem(const QString& folder, bool atClose) const;

    QLineEdit* pathline;
    QPushButton* selectbtn;
    QLabel* fileNameLabel;
    QLineEdit* fileNameEdit;
    QPushButton* setFileNamebtn;
    QCheckBox* scanvoice;
    QCheckBox* error;
    QLabel* errorLabel;
    QTabWidget* tabWidget;
    QWidget* bottomwidget;
    QLabel* devName;
    QLabel* devResolution;
    QLabel* camNum;
    // The reason the last folder was refused, shown in the window.
    QLabel* problemLabel;

signals:
    void updateSetParam(SETPARAM set, bool IsUpdate);
    void singleEnableSetBtnUI();

public slots:
    void onButtonCloseClicked();
    void onButtonFileClicked();
    void scanvoiceStateChangedSlot(int state);
    void errortipStateChangedSlot(int state);
    void onButtonNameFormatSetSlot();
    void slotUpdateSaveParam(SAVENAMEPARAM saveparams, int nameSetType, int saveType);
    void slotUpdateSetUINameLabel(QString strname);
    void slotChangedNameFormatStatus();

private:
    void buildUi();
    void fillDeviceBlock(const DEVPARAM& devinfo, int Pid, int Vid);
    void hideDeviceBlock();
    void errorTip(const QString& text, const char* logLine);
    bool refuse(const QString& folder, bool atClose);

    SETPARAM setParam;
    QString m_originalPath;
    QString BaseFilePath;
    bool m_bIsNameFormatUI = false;
    QPointer<NameFormat> nameformatui;
    std::vector<CAMMODEL> CamModelList;
    QWidget* m_parent;
    CToolHelper m_toolhelper;
    TitleBar* m_titleBar = nullptr;
};
