/*
 * Declares the window that turns a press, a key, the USB key, a countdown or an SDK callback into
 * one saved picture. The static callbacks look up the current window and hand over by signal or
 * queued call, so its slots do the work on the GUI thread. onButtonCaptureClicked gathers the
 * choices from the boxes, sends them to the camera and starts a save worker on its own thread. The
 * worker reports through slotCaptureFailed and slotSaveImgThreadOver, which fill the strip, number
 * the next picture and, in a timed mode, start the countdown again.
 */
#pragma once
// Camera capture window: live preview of one camera, the capture settings,
// the capture triggers and the strip of the pictures taken.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <memory>

#include "ctoolhelper.h"
#include "records.h"

// Forward declarations are enough here because the members hold these types through pointers; a
// source file that uses one includes its header.
class TitleBar;
class ImageSet;
class GetScannerInfoThread;
class PicThread1;
class QHBoxLayout;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(DEVPARAM cameraParam, SETPARAM setParam, WATERPARAM watermarkset, CAMIMAGESET camImageset,
               bool bIsShow, int bookindex, int rotateIndex, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Feature operations, called by the opener after construction.
    void UpdateCutting(bool IsBook, bool IsManul, bool IsPaging);
    void UpdateAIMode(bool bIsAI);
    void UpdateImageSetting(bool bIsImageSet);
    void UpdateRemoveHole(bool bIsRemove);
    void UpdateIDCardMode();
    void UpdateContinuousShooting();

    void initDevsNameData(QStringList names);
    void initResolutionData(QStringList resolutions);
    void setcomboBoxStyle(QComboBox* box);
    int initCameraDev();
    bool IsDirExist(QString path);

    int ResetCameraResolution(int dex);
    long RestartCamera();
    void UpdateCameraResolution(int dex);

    // Frame entry of the SDK (its convert thread).
    static bool ReceiveImage(unsigned char* src, long width, long height, long size, void* param);
    static void updatePreview(long devIndex, QImage* image, long width, long height);
    // USB key entry (the key's poll thread): 1 press, 0 release.
    static void m_CallBackUsbKeyEvent(long lData);
    // Automatic-capture entries (the SDK's convert thread).
    static bool autoCapture(long state);
    // Acts on state 0 alone and returns false for every state.
    static bool autoAICapture(long state);
    // Uses ntype and boundary only. When boundary is set, the type number kept from the last call
    // stays as it was.
    static int AIType(int ntype, int center_line_x, float angle, bool boundary, bool clear);
    static int ErrorFun(long nstate);
    // Whether the USB key is armed.
    static bool usbKeyArmed();

    // Lengths of one countdown tick and of the AI delay (tests shorten them).
    void setTimerIntervals(int countdownMs, int aiDelayMs);
    // The reference lives as long as the window does.
    const CToolHelper& toolHelper() const { return m_toolHelper; }
    TitleBar* titleBar() const { return m_titleBar; }

    // Widgets (owned by the window).
    TitleBar* m_titleBar = nullptr;
    QWidget* leftcenterwidget[11] = {};
    QWidget* topleftwidget = nullptr;
    QListWidget* listview = nullptr;
    QMenu* listViewMenu = nullptr;
    // Covers the window during a plain capture, showing maskLabel, or is placed by
    // placeMaskOnPreview in AI mode, showing maskTextLabel and maskAutoTipLabel instead.
    QWidget* maskWidget = nullptr;
    QLabel* maskTextLabel = nullptr;
    QLabel* maskAutoTipLabel = nullptr;
    QLabel* maskLabel = nullptr;
    // The number label shows while a countdown runs; TimerAutoTipLabel takes its place while
    // automatic mode waits for the next page.
    QWidget* timerMaskWidget = nullptr;
    QLabel* TimerNumberLabel = nullptr;
    QLabel* TimerTextLabel = nullptr;
    QLabel* TimerAutoTipLabel = nullptr;
    QLabel* devName = nullptr;
    QLabel* foreignmatter = nullptr;
    QLabel* idcardlabel = nullptr;
    QLabel* takemodleformat = nullptr;
    QComboBox* fileformatcombo = nullptr;
    QComboBox* resolvingcombo = nullptr;
    // The capture reads this box by its text, not its index, so the entries must match the crop
    // texts in mainwindow_p.h.
    QComboBox* cutmethodcombo = nullptr;
    QComboBox* imageeffectcombo = nullptr;
    QComboBox* edgemendingcombo = nullptr;
    QComboBox* foreignmattercombo = nullptr;
    // The manual and automatic texts are special; with any other entry the countdown starts again
    // after a saved picture.
    QComboBox* uninterruptedmodlecombo = nullptr;
    // The index goes to the worker that joins the two card sides; the log text names 1 as side by
    // side and the others as stacked.
    QComboBox* idcardmodecombo = nullptr;
    QCheckBox* AItakephotocheck = nullptr;
    QCheckBox* LightSupporthotocheck = nullptr;
    QPushButton* colorBtn = nullptr;
    QPushButton* restore = nullptr;
    QPushButton* enlarge = nullptr;
    QPushButton* narrow = nullptr;
    QPushButton* leftrotation = nullptr;
    QPushButton* rightrotation = nullptr;
    QPushButton* capture = nullptr;
    // Serves both the countdown and the AI delay; the start slots leave it alone while it is
    // active.
    QTimer* captureTimer = nullptr;
    // Turns null by itself when the dialog is destroyed.
    QPointer<ImageSet> imagesetui;

    // State.
    long devindex = 0;
    long resolvingwidth = 0, resolvingheight = 0;
    double nVideoScaleSize = -999.0;
    const int VIDEO_MAX_SIZE = 400;
    const int VIDEO_MIN_SIZE = 0;
    QStringList ListCameraResolvings;
    // Paths of the strip's pictures in strip order: imgListPressed opens the entry whose index is
    // the pressed row.
    QStringList listViewImagePath;
    // Target file of the current capture; the folder is setinfo.savepath.
    QString savepath;
    // The worker object, despite its name; the QThread it runs on is the next member. Both are set
    // together when a capture starts and cleared together by stopSaveThread.
    GetScannerInfoThread* getScannerInfoThread = nullptr;
    QThread* _getScannerInfoThread = nullptr;
    int rotation = 0;
    int rotationindex = 4;
    QString devdisplayname;
    bool m_IsOpenImageSetting = false;
    WATERPARAM waterparam{};
    bool IsWaterMark = false, IsImageWaterMark = false;
    bool m_IsmaxScreen = false;
    CAMIMAGESET ImageInfo;
    SETPARAM setinfo;
    // Number for the next file name as text; after a save nImageIndex gets the same value as an
    // integer.
    QString ImageIndex = QStringLiteral("0");
    // Once true, no new capture or countdown starts and the trigger callbacks drop their events.
    bool bIsClose = false;
    int nImageIndex = 0;
    bool bIsSupportBook = false, bIsSupportAICapture = false, bIsWaterMark = false;
    int BookIndex = 0;
    QPoint NormalPosition;
    QRect m_ImageRect, m_ContrastRect;
    // A manual crop takes the first start and the first end point; if either list is empty it
    // falls back to an array without a drawn rectangle.
    QList<QPoint> m_StartPosition, m_EndPosition, m_MovePointList;
    bool m_bIsPress = false, m_bIsDrawOver = false, m_bIsRotation = false;
    int m_WindowState = 0, m_OldWindowState = 0;
    bool m_bIsShowImage = false;
    QStringList m_PictureNameList;
    bool m_bLastIsUninterrupted = false, m_bIsFirstUpdateUninter = false, m_bIsUpdateUninterrupted = false;
    // Nonzero means AI capture: the mask stays up after a save and the countdown is not restarted
    // from there.
    int m_AICapture = 0;
    bool m_AICaptureState = true;
    int m_AICaptureTypeNum = 0;
    QString m_AICaptureType;
    QRect desktopRect;
    // When true, a capture ignores the crop, effect, border, removal, watermark and card choices
    // and sends zeros or empty values.
    bool b_IsHideImageAlgorithm = false;
    bool restate = false;

signals:
    void ImageRotation(int rotation);
    void signalShowADFUI(bool isMax, QPoint pos, QStringList names);
    void signalCameraopen();
    void signalUpdateCameraParam(CAMIMAGESET info, WATERPARAM water, int imageIndex, int bookIndex, int rotationIndex);
    void signalTitleBigger();
    void signalFirstUpdateUninterruptedMode(int index);
    void signalStartCaptureTimer();
    void signalStartAICaptureTimer();
    void signalUpdateCaptureTimerMaskWidget();
    void UsbKeyEvent();

public slots:
    void UpdateIsHideImageAlgorithm();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void onButtonCaptureClicked();
    // szPath may hold several paths joined by semicolons, or be empty when nothing was saved.
    void slotSaveImgThreadOver(QString szPath);
    void slotCaptureFailed(int failure);
    void slots_imItem(QPixmap pix, QString picPath, QString picName);
    void addItem(QString path);
    void imgListPressed(QModelIndex index);
    QStringList getListSelectedFile();
    void slotListViewContextMenu(QPoint pos);
    void slotTableViewMenuDelFile();

    void onBtnleftrotationClicked();
    void onBtnrightrotationClicked();
    void updateImageRotation(int rotation);
    void onBtnEnlargeClicked();
    void onBtnNarrowClicked();
    void onBtnImgrestoreClicked();

    void comboboxCurrentIndexChangedCutmethod(int index);
    void comboBoxCurrentIndexChangedUninterruptedMode(int index);
    void checkBoxCurrentCheckAIMode(int checked);
    void LightSupportCheckAIMode(int checked);
    void slotStartCaptureTimer();
    void slotStartAICaptureTimer();
    void slotCaptureTimeOut();
    void slotUpdateCaptureTimerMaskWidget();

    void comboboxCurrentIndexChangedResolution(int dex);
    void onButtonMinClicked();
    void onButtonMaxClicked();
    void onButtonRestoreClicked();
    void onButtonCloseClicked();
    void hotPlugsChanged(bool bIsChange);
    void onBtnImageSetClicked();
    void slotChangeMopenImageSetting();
    void slotIsWaterMark(bool IsWaterTrue, bool IsImagewater);
    void slotUpdateWaterMarkParam(WATERPARAM param);
    void slotUpdateBookExportParam(int index);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void initMainUI();
    void initCameraUI();
    void initConnection();
    void addMaskWidgetUI();
    void addTimerMaskWidgetUI();
    QWidget* settingsRow(int row, QLabel* caption, QWidget* box);
    QComboBox* newCombo(const QStringList& entries);
    void placeTimerMask();
    void placeMaskOnPreview();
    void clearCropPoints();
    void zoomBy(double step, const QString& refusal);
    void releaseFrame();
    // Only for a capture given up before its worker exists; a started one ends in
    // slotSaveImgThreadOver.
    void abandonCapture();
    // Blocks the caller until the worker's running slot has returned.
    void stopSaveThread();
    void setChoiceBoxesEnabled(bool on, bool alsoDependents);
    // A message box shown only while error tips are on (always when forced).
    int tip(bool warning, const QString& title, const QString& text, int buttons, bool force = false);
    void storeWaterText(const WATERPARAM& from);

    CToolHelper m_toolHelper;
    // Built with its camera opened; a window built only to be closed again
    // hands nothing back when its close event arrives.
    bool m_bIsShow = true;
    QWidget* m_central = nullptr;
    // Text storage of waterparam's pointers.
    QByteArray m_waterImagePath, m_waterContent, m_waterFont, m_waterColor;
    // Private folder of the identity-card sides and of the JPEG behind a PDF.
    std::unique_ptr<QTemporaryDir> m_workDir;
    // Path of the saved front side, kept from the first card capture until the back is joined to
    // it.
    QString m_idCardFront;
    // Failure code of the running capture, 0 for none; read and reset when the capture ends.
    int m_pendingFailure = 0;
    int m_countdownMs = 1000;
    int m_aiDelayMs = 3000;
    QTimer* m_restateTimer = nullptr;
    // Thumbnails of the strip; each window has its own (a closed window is
    // deleted later, when the next one may already be open).
    PicThread1* m_PicThread = nullptr;
};
