/*
 * Declares a settings window that works on its own copy of the caller's records and reports back
 * through signals. MainWindow creates it, connects the signals, calls UpdateBook and
 * UpdateWaterMark and then shows it. Results travel as a pair of flags, a watermark record and a
 * book index, and signalChangeStatus tells the caller to accept input again.
 */
#pragma once
// Image settings window of the capture window: text watermark (size,
// colour, opacity, position) and the export mode of book spreads.
#include <QButtonGroup>
#include <QByteArray>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "ctoolhelper.h"
#include "records.h"

class TitleBar;

class ImageSet : public QMainWindow {
    Q_OBJECT
public:
    // The records come by value, but the texts inside WATERPARAM are char pointers, so the copy
    // still refers to the caller's text.
    ImageSet(WATERPARAM waterinfo, SETPARAM setParam, int bookIndex, QWidget* parent = nullptr);
    ~ImageSet() override;

    void UpdateBook(bool bIsBook);
    void UpdateWaterMark(bool bIsWater);

    TitleBar* titleBar() const { return m_titleBar; }
    const CToolHelper& toolHelper() const { return m_toolhelper; }
    // Leaves calpha out, so the colour returned is opaque whatever opacity is set.
    QColor currentColor() const { return QColor(cred, cgreen, cblue); }
    int currentFormatCode() const { return formatCode; }
    // The result of the custom colour dialog; an invalid colour means cancelled.
    void applyCustomColor(const QColor& color);

    QTabWidget* maintabwidget;
    QRadioButton* withoutwatermarkbtn;
    QRadioButton* watermarkbtn;
    QButtonGroup* watermarkgroup;
    QWidget* settingsBlock;
    QLineEdit* textLineEdit;
    QComboBox* sizecomboBox;
    QComboBox* watermarkcolorcomboBox;
    QComboBox* transparentcomboBox;
    QPushButton* topformat;
    QPushButton* centerformat;
    QPushButton* totalformat;
    QPushButton* bottomformat;
    QButtonGroup* formatgroup;
    QButtonGroup* bookgroup;
    QRadioButton* lefttorightbtn;
    QRadioButton* righttoleftbtn;
    QRadioButton* merginbtn;
    QRadioButton* onlyleftbtn;
    QRadioButton* onlyrightbtn;
    QPushButton* okButton;
    QPushButton* cancelButton;
    // Image watermark controls: they carry the record's values but have no place in the window.
    QWidget* imageWidget;
    QLineEdit* ImageWaterPath;
    QPushButton* pathChoose;
    QLineEdit* Xline;
    QLineEdit* Yline;

signals:
    // The second flag counts only together with the first: MainWindow stores false for the image
    // watermark when bIsWater is false.
    void signalIsWaterMark(bool bIsWater, bool bIsWaterImage);
    // The text pointers in param belong to the sender, so a receiver must copy the texts during
    // the call, as MainWindow::slotUpdateWaterMarkParam does.
    void signalUpdateWaterMarkParam(WATERPARAM param);
    void signalUpdateBookExportParam(int index);
    // MainWindow answers this by lifting its mouse block. Until it arrives, a click on the
    // settings button there opens no second window.
    void signalChangeStatus();

    void signalDisableCenterWidget();
    void signalEnableCenterWidget();
    void signalDisableImageWidget();
    void signalEnableImageWidget();
    void signalUpdateImageUI();

public slots:
    void onButtonCloseClicked();
    void onButtonWaterMarkGroupClicked();
    void onButtontopformatClicked();
    void onButtoncenterformatClicked();
    void onButtontotalformatClicked();
    void onButtonbottomformatClicked();
    void onButtonMakeSureClicked();
    void onButtonCancelClicked();
    void onButtonFileChooseClicked();
    void onLineEditXLineChanged(QString text);
    void onLineEditYLineChanged(QString text);
    void waterMarkColorChoose(int index);
    void onLineEditTextChanged(QString text);

    void slotDisableCenterWidget();
    void slotEnableCenterWidget();
    void slotDisableImageWidget();
    void slotEnableImageWidget();
    void slotUpdateImageUI();

private:
    struct PositionStyles {
        QString normal, selected, disabled;
    };
    void buildUi();
    void fillColorCombo();
    void selectFormat(int code);
    void setStandardColor(const QString& name);
    QPushButton* formatButton(int code) const;

    // The record and the storage its text pointers point into.
    WATERPARAM waterparam;
    // Changing one of these arrays may move its buffer, so the matching pointer in waterparam has
    // to be set again afterwards.
    QByteArray m_imagePath, m_content, m_font, m_colorName;
    SETPARAM setinfo;
    int bookexportindex;
    int cred = 0, cgreen = 0, cblue = 0, calpha = 255;
    int formatCode = 0;
    QString strImagePath;
    PositionStyles m_positionStyles[4];
    CToolHelper m_toolhelper;
    // titleBar() returns null until this is set.
    TitleBar* m_titleBar = nullptr;
};
