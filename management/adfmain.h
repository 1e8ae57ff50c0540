#pragma once
// The main window: the device list in the title bar, the browser of the save
// folder with its file actions, the owner of the settings records and of
// UILastSetting.ini, and the launcher of the other windows.
#include <QDir>
#include <QItemSelection>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <atomic>

#include "adfmainlegacy.h"
#include "ctoolhelper.h"
#include "initdevthread.h"
#include "mainwindow.h"
#include "records.h"
#include "scanui.h"
#include "set.h"

class TitleBar;
class GImageWidget;
class QFileSystemWatcher;
class QHBoxLayout;

class ADFmain : public QMainWindow {
    Q_OBJECT
public:
    explicit ADFmain(QWidget* parent = nullptr);
    ~ADFmain() override;

    // USB key entry (the key library's poll thread): 1 press, 0 release.
    static void ADF_CallBackUsbKeyEvent(long lData);
    // Whether a capture window opened by the capture button is up.
    static bool captureWindowUp();

    // The name of the user's folder below the program folder: NAME for the
    // home /home/NAME, "root" for /root, else the account's name (other
    // layouts, such as /srv/home/NAME or /srv/users/NAME, would give several
    // accounts one name).
    static QString userFolderName(const QString& home, const QString& account);
    // The name of the account that runs the program (getuid()), or its user
    // id in decimal when it has no usable name.
    static QString accountName();
    static QString userFolder();
    // Where UILastSetting.ini is looked for (icon.ini, else the user folder).
    QString settingFilePath() const { return m_settingFile; }

    static QString readableFilesize(quint64 filesize);

    // Records and state (tests read them).
    const SETPARAM& setInfo() const { return SetInfo; }
    const CAMIMAGESET& camImage() const { return camImageInfo; }
    const WATERPARAM& waterMark() const { return watermarkInfo; }
    int cameraCount() const { return cameraCounts; }
    const DEVPARAM& device(int i) const { return DevsInfo[i]; }
    const DEVPARAM& currentDevice() const { return currentDevInfo; }
    bool enumerationDone() const { return m_enumDone; }
    bool hotPlugBusy() const { return m_hotRunning; }
    TitleBar* titleBar() const { return adfmaintitle; }
    GImageWidget* browser() const { return m_GImageWidget; }
    MainWindow* captureWindow() const { return mainWindow; }
    Set* settingsWindow() const { return setui; }
    ScanUI* scannerWindow() const { return scanui; }
    bool isCaptureOpen() const { return m_IsCaptureOpen; }
    bool isSetOpen() const { return m_IsSetOpen; }
    int bookExport() const { return bookExportIndex; }
    int rotationIndex() const { return rotationindex; }
    QThread* deviceThread() const { return _initDevThread; }

    QPushButton *ofdbtn = nullptr, *txtbtn = nullptr, *nwdbtn = nullptr, *npdfbtn = nullptr;
    QPushButton *rightbtn = nullptr, *leftbtn = nullptr, *deletebtn = nullptr, *mergepdf = nullptr;
    QPushButton *scanbtn = nullptr, *savebtn = nullptr, *capbtn = nullptr;
    QWidget* maskWidget = nullptr;
    QLabel* maskLabel = nullptr;
    QWidget* maskWidget_ = nullptr;
    QLabel* MaskLable_ = nullptr;

    // Legacy pages, never shown.
    MyListWidget* centerwidget = nullptr;
    QStackedWidget* centerStackWidget = nullptr;
    QTableView* fileTableWidget = nullptr;
    QStandardItemModel* fileModel = nullptr;
    QSortFilterProxyModel* fileproxyModel = nullptr;
    ThreadAddItem* threadAddItem = nullptr;
    QTimer* updateImageTimer = nullptr;
    QStringList ImagePathList, ImageNameList;
    int m_ImageCount = 0, m_currentCount = 0, m_picNumber = 0, m_changedNum = 0;
    QStringList m_camImages, m_PDFOCRImages;
    bool m_bIsAddCamImages = false, m_firstChanged = true;

signals:
    void signalHotPlugChanged(bool bIsChange);
    void signalTitleBigger();
    void signalTileNormal();
    void signalStartAddItem(int count);
    void signalDelete();

public slots:
    void slotChanged(QString) {}
    // Devices.
    void slotInitCamDevThreadOver();
    void slotInitScnDevThreadOver();
    void updateInitDevUI();
    void comboboxCurrentIndexChangedDevnameADF(int dex);
    void slotGetDeviceChanged(QString path);
    void slotHotDevOver(DevEnumResult result);
    // Browser actions.
    void slotSet_enableButtonSlot(bool hasSelection);
    void onButtonDisplayClicked();
    void onButtonLeftClicked();
    void onButtonRightClicked();
    void onButtonDeleteClicked();
    void onButtonMergepdfClicked();
    void onButtonTXTClicked();
    void onButtonOFDClicked();
    void onButtonNWDClicked();
    void onButtonNPDFClicked();
    void slotCMaskOver(QStringList nullFileList);
    void slotMergeOver(QString filename, QStringList list);
    void disableCaptureSlot(int enable);
    void slotOCROver(int) {}
    int mainImageRotation(char*, int) { return 1; }
    // Other windows.
    void onADFBtnCaptureClicked();
    void slotShowADFUI(bool CameraUIIsMax, QPoint position, QStringList camList);
    void slotUpdateCameraParam(CAMIMAGESET image, WATERPARAM water, int startNum, int bookExport, int rotate);
    void slotCameraOpen();
    void HideCaptureUI();
    void onButtonSetClicked();
    void slotadfEnableSetBtnUI();
    void updateSetParamSlot(SETPARAM setParam, bool bIsReloadImages);
    void onButtonFunctionClicked();
    void slotScanUIClosed();
    void slotScanModeChanged(int v) { ScanSet.scanmode = v; }
    void slotColorModeChanged(int v) { ScanSet.colormode = v; }
    void slotFileFormatChanged(int v) { ScanSet.fileformat = v; }
    void slotResolutionChanged(int v) { ScanSet.resolution = v; }
    void slotScanSizeChanged(int v) { ScanSet.size = v; }
    void slotCutMethodChanged(int v) { ImageSet.cropmode = v; }
    void slotFilterChanged(int v) { ImageSet.filter = v; }
    void slotEdgeMendingChanged(int v) { ImageSet.edgemending = v; }
    void slotRotationChanged(int v) { ImageSet.rotation = v; }
    void onButtonScanClicked() {}
    void onButtonMinClicked();
    void onButtonMaxClicked();
    void onButtonRestoreClicked();
    void onButtonCloseClicked();
    // Legacy pages.
    void slotDirectoryChanged(QString path);
    void initUIPictures();
    void initUIFile();
    void getPathPictures(bool IsCopy);
    void slotItemOver(QListWidgetItem* item, QWidget* widget, bool IsSelected, bool IsStartTimer);
    void slotUpdateSingleImage();
    void slotAddCameraImages();
    void addFileItems(QString path);
    void adjustFileTable();
    QStringList getListSelectedPicture();
    QStringList getListSelectedFile();
    void enableButtonSlot(QItemSelection, QItemSelection);
    void imgListPressed(QModelIndex nIndex);
    void updateListUI(int value);
    void onScrollBarMoved(int value);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void writeDefaults();
    // The account's own save folder: its documents folder followed by
    // icon.ini's save folder.
    QString defaultSaveFolder() const;
    // Makes the save folder of SetInfo when it is missing.
    void makeSaveFolder();
    void loadSettings();
    // A save folder read from the settings that is another account's gives
    // way to the account's own.
    void refuseForeignSaveFolder();
    void writeSettings();
    void initADFmainUI();
    void initLegacyPages();
    void initConnection();
    void addMaskWidgetUI();
    void Maskinit();
    void StardMask();
    void EndMask();
    void setBottomButtonsEnabled(bool on);
    void reportMissing(const QStringList& missing);
    void showDeviceWarning(const QString& text);
    void startHotEnumeration();
    MainWindow* newCaptureWindow(bool openCamera);
    void placeCaptureWindow(MainWindow* w);
    void stopDeviceThread();
    // Keeps the watermark texts in this window's storage.
    void storeWaterText(const WATERPARAM& from);
    int picturesPerPage() const;
    void legacyRefresh();
    void reportMissingAndRefresh(const QStringList& missing);
    void legacyAfterRotation(int rotated);
    void legacyAfterDeletion();
    void selectLastRows(int count);
    // The four recognition buttons.
    void recognize(const char* slot);
    // 1: a quarter turn anticlockwise, 0: clockwise.
    void rotateSelection(int direction);

    CToolHelper m_toolHelper;
    QPointer<MainWindow> mainWindow;
    QPointer<ScanUI> scanui;
    QPointer<Set> setui;
    TitleBar* adfmaintitle = nullptr;
    QWidget* m_central = nullptr;
    QHBoxLayout* bottomlayout = nullptr;
    QString filePath;
    QDir dir;
    int n_imagecount = 0;
    QStringList selectList;
    int displayType = 0;
    int bookExportIndex = 0;
    int rotationindex = 4;
    Initdevthread* initDevthread = nullptr;
    QThread* _initDevThread = nullptr;
    DEVPARAM DevsInfo[kMaxDevices];
    QStringList m_devIds;  // "vid:pid" of each listed camera
    QVector<bool> m_devBook, m_devAI;
    DEVPARAM currentDevInfo{};
    bool m_bCurrentDevChange = false;
    QVector<int> m_vecDevType;
    int cameraCounts = 0, scannerCounts = 0;
    SETPARAM SetInfo{};
    SCANNERSET ScanSet{};
    IMAGESET ImageSet{};
    bool m_IsScannerOpen = false, m_IsCaptureOpen = false, m_IsSetOpen = false, m_IsMaxScren = false;
    QStringList listSelectedMerge;
    QStringList mainlastSetting;
    WATERPARAM watermarkInfo{};
    QByteArray m_waterImagePath, m_waterContent, m_waterFont, m_waterColor;
    CAMIMAGESET camImageInfo{};
    QStringList filters;
    QList<QListWidgetItem*> ListWidgetItemSelected;
    QStringList SelectedNameList;
    QPoint NormalPoint;
    int m_WindowState = 0, m_OldWindowState = 0;
    QFileSystemWatcher* watcher = nullptr;
    QTimer* getDeviceTimer = nullptr;
    GImageWidget* m_GImageWidget = nullptr;
    int ShowModelindex = 1;
    QString m_settingFile;
    // Hot plug: one re-enumeration at a time on the worker's thread.
    bool m_enumDone = false, m_hotRunning = false, m_hotAgain = false;
    // The camera of the open capture window ("vid:pid" and its SDK index).
    QString m_captureId;
    int m_captureIndex = -1;
    bool m_usbKeyRegistered = false;
    bool m_closed = false;
};
