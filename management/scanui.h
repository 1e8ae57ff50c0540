/*
 * Declares a main window that takes four settings records by value and leaves its widgets
 * reachable through public pointers. Each of the nine index slots has a signal of matching name
 * that also carries an index, and a tenth signal tells of closing. The scanner callbacks are
 * static, so they fit plain function pointers but get no window object: anything they share, such
 * as the path lastFilePath() returns, has to live outside the instance.
 */
#pragma once
// Scanner window: preview area, scanner name and state, and the scan and
// image-processing choices, each reported to the opener as it changes.
// No scanner backend exists: preview, scan and close do nothing.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>

#include "ctoolhelper.h"
#include "records.h"

// A forward declaration is enough for the pointer kept here; code that calls into the title bar
// must include titlebar.h itself.
class TitleBar;

class ScanUI : public QMainWindow {
    Q_OBJECT
public:
    ScanUI(DEVPARAM scannerParam, SETPARAM setParam, SCANNERSET ScanSet, IMAGESET ImageSet,
           QWidget* parent = nullptr);
    ~ScanUI() override;

    TitleBar* titleBar() const { return m_titleBar; }
    // The reference points into this window's own helper, so it must not be kept after the window
    // is destroyed.
    const CToolHelper& toolHelper() const { return m_toolhelper; }
    bool isCloseScanner() const { return IsCloseScanner; }

    void updateLabelUI();

    // Size of the file-path buffers the scanner callbacks fill.
    static constexpr int kFilePathCapacity = 256;
    // Scanner callbacks. pcFilePath must hold kFilePathCapacity bytes; a path
    // that does not fit gives -1 and an empty buffer.
    static int doGetFileName(char* pcFilePath, const int& nJpgQuanlity, int nType, bool bIsPositiveImage);
    static int doGetFileNameScan(char* pcFilePath, const int& nJpgQuanlity, int nType, bool bIsPositiveImage);
    static void doSaveImageOver(char* pwcImgPath);
    static void doSaveImageOverScan(char* pwcImgPath);
    static int doScanEnd(bool bScanEndStatus);
    static void doErrorCallback(int nErrorIndex);
    static int doProcessBar(int a, int b, int c);
    static QString lastFilePath();

    // These widget pointers have no initial value here, so nothing may read them before
    // construction has assigned them.
    QLabel* previewLabel;
    QPushButton* previewbtn;
    QPushButton* scanbtn;
    QPushButton* scanIcon;
    QLabel* scanlabel;
    QTabWidget* tabWidget;
    QComboBox* scanmodeComboBox;
    QComboBox* colormodeComboBox;
    QComboBox* fileformatComboBox;
    QComboBox* resolutionComboBox;
    QComboBox* scansizeComboBox;
    QComboBox* cutmethodComboBox;
    QComboBox* filterComboBox;
    QComboBox* edgemendingComboBox;
    QComboBox* rotationComboBox;
    QLineEdit* waterLine;
    QPushButton* colorbutton;

signals:
    void signalScanModeChanged(int index);
    void signalColorModeChanged(int index);
    void signalFileFormatChanged(int index);
    void signalResolutionChanged(int index);
    void signalScanSizeChanged(int index);
    void signalCutMethodChanged(int index);
    void signalFilterChanged(int index);
    void signalEdgeMendingChanged(int index);
    void signalRotationChanged(int index);
    void signalScanUIClosed();

public slots:
    // QComboBox reports -1 when it has no current item, for instance after clear(), so an index
    // arriving here is not necessarily a valid row.
    void comboboxCurrentIndexChangedScanMode(int index);
    void comboboxCurrentIndexChangedColorMode(int index);
    void comboboxCurrentIndexChangedFileFormat(int index);
    void comboboxCurrentIndexChangedResolution(int index);
    void comboboxCurrentIndexChangedScanSize(int index);
    void comboboxCurrentIndexChangedCutMethod(int index);
    void comboboxCurrentIndexChangedFilter(int index);
    void comboboxCurrentIndexChangedEdgeMending(int index);
    void comboboxCurrentIndexChangedRotation(int index);
    void onBtnMinClicked();
    void onBtnMaxClicked();
    void onBtnRestoreClicked();
    void onBtnCloseClicked();
    void onBtnPreviewClicked();
    void onBtnScanClicked();

private:
    void buildUi(const DEVPARAM& dev);
    void showLabel(const QString& nameCaption, const QString& stateCaption);
    static int nextFileName(char* pcFilePath, bool keep, const char* what);

    SCANNERSET ScannerSetInfo;
    IMAGESET ImageSetInfo;
    int devindex;
    QString labelname;
    QString labelstate;
    QString savePath;
    bool m_IsOpenScanner = false;
    bool IsCloseScanner = false;
    CToolHelper m_toolhelper;
    // Null until a title bar is assigned, and titleBar() passes that null on to its caller.
    TitleBar* m_titleBar = nullptr;
};
