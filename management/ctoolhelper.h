/*
 * Holds the configuration as plain public members (paths, messages, colours, numbers and
 * switches), which a window such as ImageSet reads directly instead of asking for keys one by one.
 * A new object has empty strings, invalid colours, zeros and switches that are off, so
 * SettingAllSets has to run before those members are read. The user's last choices take another
 * route: they are passed through calls that name a key or hand over a list, and success is told by
 * the returned number. The static functions belong to no object and can be called before one
 * exists.
 */
#pragma once
// Configuration helper: icon.ini (style, texts, switches), UILastSetting.ini
// (the user's last choices) and CamModel.ini (camera model names).
#include <QColor>
#include <QString>
#include <QStringList>

#include "records.h"

// Every object has its own set of the text, colour, number and switch members, so loading one
// object does not refresh another. A window that keeps its own helper, as ImageSet does, has to
// load that one itself.
class CToolHelper {
public:
    CToolHelper() = default;
    ~CToolHelper() = default;

    // Folder that holds icon.ini and CamModel.ini; the application folder
    // unless overridden (tests point it at their own files).
    static QString configDir();
    // Static, so the choice of folder is not tied to one helper object. Call it before the objects
    // that should use the folder load their settings.
    static void setConfigDir(const QString& dir);

    QString getSettingFilePath() const; // icon.ini
    void setSettingFilePath(QString iniPath);
    QString readSettingValue(QString groupName, QString keyName) const;
    // The one call ImageSet makes between creating its helper and building widgets from it. Code
    // that reads a colour or path earlier gets the defaults: an invalid QColor, an empty QString,
    // 0 or false.
    void SettingAllSets();

    // Reports success apart from the text it delivers in value, unlike readSettingValue, whose
    // single result is the text itself. Test the returned bool before using value.
    bool readCameraModel(QString groupName, QString keyName, QString& value) const;
    bool FileExists(QString strFile) const;

    // UILastSetting.ini. The writers return 0, or -1 when the file could not
    // be written; the readers -1 when the file does not exist.
    int setMainValue(QStringList listValue);
    // The list carries values without their keys, so the position of an entry is what gives it its
    // meaning. A caller must keep the order fixed and must not leave out an entry in the middle,
    // or the later ones move up by one place.
    int setCameraValue(QStringList listValue);
    int setCameraWaterMarkValue(QStringList listValue);
    // Names its key, so it does not depend on the order of a list; suited to saving one choice
    // without having to collect the others.
    int setSingleMainValue(QString key, QString value);
    int setSingleCameraValue(QString key, QString value);
    // The text comes back through value while the returned number tells whether reading worked, so
    // check for -1 first and give value a sensible content before the call.
    int readMainValue(QString key, QString& value) const;
    int readCameraValue(QString key, QString& value) const;

    // Where UILastSetting.ini is read and written: the configured location,
    // or the per-user fallback when that location cannot be written.
    QString lastSettingFile() const;
    // The configured location before the fallback is applied.
    QString configuredLastSettingFile() const;
    // Static because the fallback does not depend on the state of an object, unlike the configured
    // location, which is asked of an instance.
    static QString fallbackLastSettingFile();

    void playSound(bool) {}

    // These three return references, not copies, so the lists behind them have to outlive the
    // call. Bind the result to a const reference to avoid copying it.
    static const QStringList& mainKeys();
    static const QStringList& cameraKeys();
    static const QStringList& waterMarkKeys();

    QString m_LastSettingPath;

    // Texts (icon paths, messages, tool tips).
    QString uiiconpath, pdficonpath, pdfenablepath, pdfhovorpath, pdfdisablepath, camdevpath,
        adfdevpath, seticonpath, setpressiconpath, miniconpath, minpressiconpath, maxiconpath,
        maxpressiconpath, restoreiconpath, restorepressiconpath, closeiconpath,
        closeendiconpath, closepressiconpath, lefticonpath, leftpressiconpath, righticonpath,
        rightpressiconpath, enlargeiconpath, enlargepressiconpath, narrowiconpath,
        narrowpressiconpath, uirestoreiconpath, uirestorepressiconpath, captureiconpath,
        capturepressiconpath, coloriconpath, uileftpath, uileftpresspath, uirightpath,
        uirightpresspath, uideletepath, uideletepresspath, uilistpath, uilistpresspath,
        titlescanpath, titlecapturepath, titlescanpresspath, titlecapturepresspath, scanimage,
        previewiconpath, imagebmp, imagepdf, imagepng, imagetif, imagepath, imagejpg, imageofd,
        imagenwd, imagenpdf, watermarkTopNormalpath, watermarkTopDisablepath,
        watermarkTopSelectpath, watermarkCenterNormalpath, watermarkCenterDisablepath,
        watermarkCenterSelectpath, watermarkObliqueNormalpath, watermarkObliqueDisablepath,
        watermarkObliqueSelectpath, watermarkBottomNormalpath, watermarkBottomDisablepath,
        watermarkBottomSelectpath, camcapturenormalpath, camcapturehovorpath,
        camcapturepresspath, camimagenormalpath, camimagehovorpath, camimagepresspath,
        comboBoxdownarrowpath, ocrnormalpath, ocrpresspath, ofdnormalpath, ofdpresspath,
        nwdnormalpath, nwdpresspath, npdfnormalpath, npdfpresspath, bookLefttoRightpath,
        bookRighttoLeftpath, bookMergepath, bookOnlyLeftpath, bookOnlyRightpath,
        ocrpdfpboutpath, ocrofdpboutpath, savePath, titlewarningstr, titlenodevstr,
        warningTitle, tipTitle, rovktipTitle, pdfNotSupported, ocrpdfNotSupported,
        rightNotSupported, fileNotFound, ocrMergeQuestion, pdfMergeFileIsNull,
        pdfMergeQuestion, cropNotSupportRotation, cropNotSupportEnlarge, cropNotSupportNarrow,
        restoreOver, waterMarkLengthOverFlow, captureWaterMarkLengthOverFlow,
        waterMarkLengthIsNull, captureWaterMarkLengthIsNull, waterImagePathIsNotExist,
        captureWaterImagePathIsNotExist, waterImagePathOverFlow, captureWaterImagePathOverFlow,
        saveImagePathIsNotExist, captureSaveImagePathIsNotExist, saveImagePathIsOverFlow,
        captureSaveImagePathIsOverFlow, newfolderfailed, captureFailedPath, nameLengthOverFlow,
        saveIamgePathIsNoWrite, nameformatnulltip, idcardCannotCapture, softwareName,
        versionNumber, aboutTip, nameformatTimeTip, imagesetWaterTip, titlename, settip,
        mintip, maxtip, restoretip, closetip, turnlefttip, turnrighttip, mergepdftip,
        deletetip, displaytip, camrestoretip, camenlargetip, camnarrowtip, camturnlefttip,
        camturnrighttip, capturetip, scantip, ocrpdftip, ocrofdtip, ocrnwdtip, ocrnpdftip;
    // Colours; mainitemselectcolor and mainlistviewcolor are built from integers.
    QColor uibackcolor, camerauicolor, setuicolor, imageuicolor, nameformatuicolor,
        cameraitemselectcolor, cameraitemcolor, camerabackgroundcolor, menubackgroundcolor,
        menuitemcolor, menuitemhovercolor, menuitemselectcolor, tabBackgroundcolor,
        tabBordercolor, tabSelectioncolor, comboBoxBackcolor, comboBoxbordercolor,
        comboBoxSelectcolor, comboBoxfontcolor, comboBoxSelectfontcolor, comboBackcolor,
        combohovercolor, drawlinecolor, drawrectcolor, drawCropcolor, drawPagingLinecolor,
        drawPagingRectcolor, selectCropcolor, cameralistviewcolor, cameracomboxcolor,
        lineeditBordercolor, radiobuttonbackcolor, radiobuttonbordercolor, titlewarningcolor,
        mainitemselectcolor, mainlistviewcolor;
    // Integers.
    int mainitemselectR = 0, mainitemselectG = 0, mainitemselectB = 0, cropWidth = 0,
        lineWidth = 0, rectwidth = 0, rectalpha = 0, pagingLineWidth = 0, pagingRectWidth = 0,
        title_normal_R = 0, title_normal_G = 0, title_normal_B = 0, title_hovor_R = 0,
        title_hovor_G = 0, title_hovor_B = 0, title_pressed_R = 0, title_pressed_G = 0,
        title_pressed_B = 0, close_hovor_R = 0, close_hovor_G = 0, close_hovor_B = 0,
        close_pressed_R = 0, close_pressed_G = 0, close_pressed_B = 0, ui_normal_R = 0,
        ui_normal_G = 0, ui_normal_B = 0, ui_hovor_R = 0, ui_hovor_G = 0, ui_hovor_B = 0,
        ui_pressed_R = 0, ui_pressed_G = 0, ui_pressed_B = 0, widget_R = 0, widget_G = 0,
        widget_B = 0, title_background_R = 0, title_background_G = 0, title_background_B = 0,
        minwidth = 0, maxwidth = 0;
    // Feature switches.
    bool IsCameraType = false, IsScannerType = false, IsScanVoice = false, IsErrorTip = false,
        dialogHasParent = false, bIsManualCut = false, bIsImageSet = false,
        bIsRemoveHole = false, bIsPaging = false, bIsSupportOCR = false, bIsReturnKey = false,
        bIsIDCard = false, bIsSupportOtherColors = false, bIsSupportContinuousShooting = false;

private:
    // The group is a parameter here and in the two helpers below, while the public calls carry it
    // in their names. A further group therefore needs a new public call and key list, not new file
    // handling.
    int writeList(const QString& group, const QStringList& keys, const QStringList& values);
    int writeSingle(const QString& group, const QString& key, const QString& value);
    int readSingle(const QString& group, const QString& key, QString& value) const;
};
