/*
 * Loads colours, icon paths, texts and feature switches from icon.ini into members, and keeps the
 * last used settings in a second ini file. Loading is table driven: SettingAllSets walks four
 * tables that pair ini keys with members and converts each text to the member's type. The last
 * settings go through writeList, writeSingle and readSingle, which get the place from
 * lastSettingFile; it tries the configured path first, then a per-user one. The configured path is
 * itself read from icon.ini, so setConfigDir and setSettingFilePath have to run before the calls
 * that depend on them.
 */
#include "ctoolhelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

#include <vector>

#include "Helper/zv_readfile.h"
#include "Helper/zv_safewrite.h"
#include "ownfolders.h"

namespace {

// Shared by all helpers of the process and not guarded by a lock, so set it before other threads
// start to read settings.
QString g_configDir; // empty: the application folder

// Largest settings file copied from a read-only place.
constexpr size_t kMaxSettingsBytes = size_t(1) << 20;

// One ini key and the text member it fills. The pointer to member names a field of the class, not
// of one object, so one constant table serves all helpers; SettingAllSets binds it with this->*.
struct TextKey {
    const char* group;
    const char* key;
    QString CToolHelper::*member;
};
// As TextKey, for numbers. The value is stored without a range check: a colour part of 300 is kept
// as 300 and only turned down when toColor builds a colour from it.
struct IntKey {
    const char* group;
    const char* key;
    int CToolHelper::*member;
};
// As TextKey, for switches. The ini text has to be a number: 1 or another non-zero integer means
// true, while 0, an empty text and words such as "true" give false, because toInt turns them into
// 0.
struct FlagKey {
    const char* group;
    const char* key;
    bool CToolHelper::*member;
};
// Three keys of one group that together make one colour. The order red, green, blue is fixed,
// since SettingAllSets passes keys[0], keys[1] and keys[2] as r, g and b to toColor.
struct ColorKey {
    const char* group;
    const char* keys[3];
    QColor CToolHelper::*member;
};

// A new text setting needs a row here and its member. The strings must match the ini file letter
// for letter, so odd spellings such as "pdfhovorpath" or "iamgeicon" cannot be tidied up on this
// side alone: the key would not be found and the member would become empty.
const TextKey kTextKeys[] = {
    {"iconPath", "uipath", &CToolHelper::uiiconpath},
    {"iconPath", "pdfpath", &CToolHelper::pdficonpath},
    {"iconPath", "pdfenablepath", &CToolHelper::pdfenablepath},
    {"iconPath", "pdfhovorpath", &CToolHelper::pdfhovorpath},
    {"iconPath", "pdfdisablepath", &CToolHelper::pdfdisablepath},
    {"iconPath", "camdevpath", &CToolHelper::camdevpath},
    {"iconPath", "adfdevpath", &CToolHelper::adfdevpath},
    {"iconPath", "setpath", &CToolHelper::seticonpath},
    {"iconPath", "setpresspath", &CToolHelper::setpressiconpath},
    {"iconPath", "minpath", &CToolHelper::miniconpath},
    {"iconPath", "minpresspath", &CToolHelper::minpressiconpath},
    {"iconPath", "maxpath", &CToolHelper::maxiconpath},
    {"iconPath", "maxpresspath", &CToolHelper::maxpressiconpath},
    {"iconPath", "restorepath", &CToolHelper::restoreiconpath},
    {"iconPath", "restorepresspath", &CToolHelper::restorepressiconpath},
    {"iconPath", "closepath", &CToolHelper::closeiconpath},
    {"iconPath", "closepresspath", &CToolHelper::closeendiconpath},
    {"iconPath", "closepresspath", &CToolHelper::closepressiconpath},
    {"iconPath", "cameraleftpath", &CToolHelper::lefticonpath},
    {"iconPath", "cameraleftpresspath", &CToolHelper::leftpressiconpath},
    {"iconPath", "camerarightpath", &CToolHelper::righticonpath},
    {"iconPath", "camerarightpresspath", &CToolHelper::rightpressiconpath},
    {"iconPath", "enlargepath", &CToolHelper::enlargeiconpath},
    {"iconPath", "enlargepresspath", &CToolHelper::enlargepressiconpath},
    {"iconPath", "narrowpath", &CToolHelper::narrowiconpath},
    {"iconPath", "narrowpresspath", &CToolHelper::narrowpressiconpath},
    {"iconPath", "uirestorepath", &CToolHelper::uirestoreiconpath},
    {"iconPath", "uirestorepresspath", &CToolHelper::uirestorepressiconpath},
    {"iconPath", "cameracapturepath", &CToolHelper::captureiconpath},
    {"iconPath", "cameracapturepresspath", &CToolHelper::capturepressiconpath},
    {"iconPath", "colorpath", &CToolHelper::coloriconpath},
    {"iconPath", "mainleftpath", &CToolHelper::uileftpath},
    {"iconPath", "mainleftpresspath", &CToolHelper::uileftpresspath},
    {"iconPath", "mainrightpath", &CToolHelper::uirightpath},
    {"iconPath", "mainrightpresspath", &CToolHelper::uirightpresspath},
    {"iconPath", "deletepath", &CToolHelper::uideletepath},
    {"iconPath", "deletepresspath", &CToolHelper::uideletepresspath},
    {"iconPath", "displaypath", &CToolHelper::uilistpath},
    {"iconPath", "displaypresspath", &CToolHelper::uilistpresspath},
    {"iconPath", "titlescaniconpath", &CToolHelper::titlescanpath},
    {"iconPath", "titlecaptureiconpath", &CToolHelper::titlecapturepath},
    {"iconPath", "titlescaniconpresspath", &CToolHelper::titlescanpresspath},
    {"iconPath", "titlecaptureiconpresspath", &CToolHelper::titlecapturepresspath},
    {"iconPath", "imagepath", &CToolHelper::scanimage},
    {"iconPath", "previewpath", &CToolHelper::previewiconpath},
    {"iconPath", "bmpimageicon", &CToolHelper::imagebmp},
    {"iconPath", "pdfimageicon", &CToolHelper::imagepdf},
    {"iconPath", "pngimageicon", &CToolHelper::imagepng},
    {"iconPath", "tifimageicon", &CToolHelper::imagetif},
    {"iconPath", "iamgeicon", &CToolHelper::imagepath},
    {"iconPath", "jpgimageicon", &CToolHelper::imagejpg},
    {"iconPath", "ofdiconpath", &CToolHelper::imageofd},
    {"iconPath", "ofdiconpath", &CToolHelper::imagenwd},
    {"iconPath", "ofdiconpath", &CToolHelper::imagenpdf},
    {"iconPath", "watermarkTopNormalpath", &CToolHelper::watermarkTopNormalpath},
    {"iconPath", "watermarkTopDisablepath", &CToolHelper::watermarkTopDisablepath},
    {"iconPath", "watermarkTopSelectpath", &CToolHelper::watermarkTopSelectpath},
    {"iconPath", "watermarkCenterNormalpath", &CToolHelper::watermarkCenterNormalpath},
    {"iconPath", "watermarkCenterDisablepath", &CToolHelper::watermarkCenterDisablepath},
    {"iconPath", "watermarkCenterSelectpath", &CToolHelper::watermarkCenterSelectpath},
    {"iconPath", "watermarkObliqueNormalpath", &CToolHelper::watermarkObliqueNormalpath},
    {"iconPath", "watermarkObliqueDisablepath", &CToolHelper::watermarkObliqueDisablepath},
    {"iconPath", "watermarkObliqueSelectpath", &CToolHelper::watermarkObliqueSelectpath},
    {"iconPath", "watermarkBottomNormalpath", &CToolHelper::watermarkBottomNormalpath},
    {"iconPath", "watermarkBottomDisablepath", &CToolHelper::watermarkBottomDisablepath},
    {"iconPath", "watermarkBottomSelectpath", &CToolHelper::watermarkBottomSelectpath},
    {"iconPath", "camcapturenormalpath", &CToolHelper::camcapturenormalpath},
    {"iconPath", "camcapturehovorpath", &CToolHelper::camcapturehovorpath},
    {"iconPath", "camcapturepresspath", &CToolHelper::camcapturepresspath},
    {"iconPath", "camimagenormalpath", &CToolHelper::camimagenormalpath},
    {"iconPath", "camimagehovorpath", &CToolHelper::camimagehovorpath},
    {"iconPath", "camimagepresspath", &CToolHelper::camimagepresspath},
    {"iconPath", "comboBoxdownarrow", &CToolHelper::comboBoxdownarrowpath},
    {"iconPath", "ocrpath", &CToolHelper::ocrnormalpath},
    {"iconPath", "ocrpresspath", &CToolHelper::ocrpresspath},
    {"iconPath", "ofdpath", &CToolHelper::ofdnormalpath},
    {"iconPath", "ofdpresspath", &CToolHelper::ofdpresspath},
    {"iconPath", "nwdpath", &CToolHelper::nwdnormalpath},
    {"iconPath", "nwdpresspath", &CToolHelper::nwdpresspath},
    {"iconPath", "npdfpath", &CToolHelper::npdfnormalpath},
    {"iconPath", "npdfpresspath", &CToolHelper::npdfpresspath},
    {"iconPath", "bookLefttoRight", &CToolHelper::bookLefttoRightpath},
    {"iconPath", "bookRighttoLeft", &CToolHelper::bookRighttoLeftpath},
    {"iconPath", "bookMerge", &CToolHelper::bookMergepath},
    {"iconPath", "bookOnlyLeft", &CToolHelper::bookOnlyLeftpath},
    {"iconPath", "bookOnlyRight", &CToolHelper::bookOnlyRightpath},
    {"tempPath", "ocrpdfpbOut", &CToolHelper::ocrpdfpboutpath},
    {"tempPath", "ocrofdpbOut", &CToolHelper::ocrofdpboutpath},
    {"savePath", "imagePath", &CToolHelper::savePath},
    {"TitleWarningString", "warningString", &CToolHelper::titlewarningstr},
    {"TitleNODEV", "warningString", &CToolHelper::titlenodevstr},
    {"WarningTips", "warningTitle", &CToolHelper::warningTitle},
    {"WarningTips", "tipTitle", &CToolHelper::tipTitle},
    {"WarningTips", "rovktipTitle", &CToolHelper::rovktipTitle},
    {"WarningTips", "pdfNotSupported", &CToolHelper::pdfNotSupported},
    {"WarningTips", "ocrpdfNotSupported", &CToolHelper::ocrpdfNotSupported},
    {"WarningTips", "rightNotSupported", &CToolHelper::rightNotSupported},
    {"WarningTips", "fileNotFound", &CToolHelper::fileNotFound},
    {"WarningTips", "ocrMergeQuestion", &CToolHelper::ocrMergeQuestion},
    {"WarningTips", "pdfMergeFileIsNull", &CToolHelper::pdfMergeFileIsNull},
    {"WarningTips", "pdfMergeQuestion", &CToolHelper::pdfMergeQuestion},
    {"WarningTips", "cropNotSupportRotation", &CToolHelper::cropNotSupportRotation},
    {"WarningTips", "cropNotSupportEnlarge", &CToolHelper::cropNotSupportEnlarge},
    {"WarningTips", "cropNotSupportNarrow", &CToolHelper::cropNotSupportNarrow},
    {"WarningTips", "restoreOver", &CToolHelper::restoreOver},
    {"WarningTips", "waterMarkLengthOverFlow", &CToolHelper::waterMarkLengthOverFlow},
    {"WarningTips", "captureWaterMarkLengthOverFlow", &CToolHelper::captureWaterMarkLengthOverFlow},
    {"WarningTips", "waterMarkLengthIsNull", &CToolHelper::waterMarkLengthIsNull},
    {"WarningTips", "captureWaterMarkLengthIsNull", &CToolHelper::captureWaterMarkLengthIsNull},
    {"WarningTips", "waterImagePathIsNotExist", &CToolHelper::waterImagePathIsNotExist},
    {"WarningTips", "captureWaterImagePathIsNotExist", &CToolHelper::captureWaterImagePathIsNotExist},
    {"WarningTips", "waterImagePathOverFlow", &CToolHelper::waterImagePathOverFlow},
    {"WarningTips", "captureWaterImagePathOverFlow", &CToolHelper::captureWaterImagePathOverFlow},
    {"WarningTips", "saveImagePathIsNotExist", &CToolHelper::saveImagePathIsNotExist},
    {"WarningTips", "captureSaveImagePathIsNotExist", &CToolHelper::captureSaveImagePathIsNotExist},
    {"WarningTips", "saveImagePathIsOverFlow", &CToolHelper::saveImagePathIsOverFlow},
    {"WarningTips", "captureSaveImagePathIsOverFlow", &CToolHelper::captureSaveImagePathIsOverFlow},
    {"WarningTips", "newfolderfailed", &CToolHelper::newfolderfailed},
    {"WarningTips", "captureFailedPath", &CToolHelper::captureFailedPath},
    {"WarningTips", "nameLengthOverFlow", &CToolHelper::nameLengthOverFlow},
    {"WarningTips", "saveIamgePathIsNoWrite", &CToolHelper::saveIamgePathIsNoWrite},
    {"WarningTips", "nameLengthIsNull", &CToolHelper::nameformatnulltip},
    {"WarningTips", "idCardCannotCapture", &CToolHelper::idcardCannotCapture},
    {"aboutTips", "softwareName", &CToolHelper::softwareName},
    {"aboutTips", "versionNumber", &CToolHelper::versionNumber},
    {"aboutTips", "aboutTip", &CToolHelper::aboutTip},
    {"nameformatTips", "timeTip", &CToolHelper::nameformatTimeTip},
    {"imagesetTips", "watermarkTip", &CToolHelper::imagesetWaterTip},
    {"RunName", "nameString", &CToolHelper::titlename},
    {"tooltips", "set", &CToolHelper::settip},
    {"tooltips", "min", &CToolHelper::mintip},
    {"tooltips", "max", &CToolHelper::maxtip},
    {"tooltips", "restore", &CToolHelper::restoretip},
    {"tooltips", "close", &CToolHelper::closetip},
    {"tooltips", "mainturnleft", &CToolHelper::turnlefttip},
    {"tooltips", "mainturnright", &CToolHelper::turnrighttip},
    {"tooltips", "mainmergepdf", &CToolHelper::mergepdftip},
    {"tooltips", "delete", &CToolHelper::deletetip},
    {"tooltips", "display", &CToolHelper::displaytip},
    {"tooltips", "camrestore", &CToolHelper::camrestoretip},
    {"tooltips", "camenlarge", &CToolHelper::camenlargetip},
    {"tooltips", "camnarrow", &CToolHelper::camnarrowtip},
    {"tooltips", "camturnleft", &CToolHelper::camturnlefttip},
    {"tooltips", "camturnright", &CToolHelper::camturnrighttip},
    {"tooltips", "capture", &CToolHelper::capturetip},
    {"tooltips", "scan", &CToolHelper::scantip},
    {"tooltips", "ocrpdf", &CToolHelper::ocrpdftip},
    {"tooltips", "ocrofd", &CToolHelper::ocrofdtip},
    {"tooltips", "ocrnwd", &CToolHelper::ocrnwdtip},
    {"tooltips", "ocrnpdf", &CToolHelper::ocrnpdftip},
};

const IntKey kIntKeys[] = {
    {"colorMainItemSelected", "R", &CToolHelper::mainitemselectR},
    {"colorMainItemSelected", "G", &CToolHelper::mainitemselectG},
    {"colorMainItemSelected", "B", &CToolHelper::mainitemselectB},
    {"widthDrawCrop", "width", &CToolHelper::cropWidth},
    {"widthDrawLine", "width", &CToolHelper::lineWidth},
    {"widthDrawRect", "width", &CToolHelper::rectwidth},
    {"drawRectTransparent", "alpha", &CToolHelper::rectalpha},
    {"widthDrawPagingLine", "width", &CToolHelper::pagingLineWidth},
    {"widthDrawPagingRect", "width", &CToolHelper::pagingRectWidth},
    {"ColorButton", "title_normal_R", &CToolHelper::title_normal_R},
    {"ColorButton", "title_normal_G", &CToolHelper::title_normal_G},
    {"ColorButton", "title_normal_B", &CToolHelper::title_normal_B},
    {"ColorButton", "title_hovor_R", &CToolHelper::title_hovor_R},
    {"ColorButton", "title_hovor_G", &CToolHelper::title_hovor_G},
    {"ColorButton", "title_hovor_B", &CToolHelper::title_hovor_B},
    {"ColorButton", "title_pressed_R", &CToolHelper::title_pressed_R},
    {"ColorButton", "title_pressed_G", &CToolHelper::title_pressed_G},
    {"ColorButton", "title_pressed_B", &CToolHelper::title_pressed_B},
    {"ColorButton", "close_hovor_R", &CToolHelper::close_hovor_R},
    {"ColorButton", "close_hovor_G", &CToolHelper::close_hovor_G},
    {"ColorButton", "close_hovor_B", &CToolHelper::close_hovor_B},
    {"ColorButton", "close_pressed_R", &CToolHelper::close_pressed_R},
    {"ColorButton", "close_pressed_G", &CToolHelper::close_pressed_G},
    {"ColorButton", "close_pressed_B", &CToolHelper::close_pressed_B},
    {"ColorButton", "ui_normal_R", &CToolHelper::ui_normal_R},
    {"ColorButton", "ui_normal_G", &CToolHelper::ui_normal_G},
    {"ColorButton", "ui_normal_B", &CToolHelper::ui_normal_B},
    {"ColorButton", "ui_hovor_R", &CToolHelper::ui_hovor_R},
    {"ColorButton", "ui_hovor_G", &CToolHelper::ui_hovor_G},
    {"ColorButton", "ui_hovor_B", &CToolHelper::ui_hovor_B},
    {"ColorButton", "ui_pressed_R", &CToolHelper::ui_pressed_R},
    {"ColorButton", "ui_pressed_G", &CToolHelper::ui_pressed_G},
    {"ColorButton", "ui_pressed_B", &CToolHelper::ui_pressed_B},
    {"colorMainListView", "R", &CToolHelper::widget_R},
    {"colorMainListView", "G", &CToolHelper::widget_G},
    {"colorMainListView", "B", &CToolHelper::widget_B},
    {"ColorTitle", "R", &CToolHelper::title_background_R},
    {"ColorTitle", "G", &CToolHelper::title_background_G},
    {"ColorTitle", "B", &CToolHelper::title_background_B},
    {"TitleWarningSize", "minWidth", &CToolHelper::minwidth},
    {"TitleWarningSize", "maxWidth", &CToolHelper::maxwidth},
};

// A key missing from the ini file sets its flag to false, not to an earlier value, because it
// reads as an empty text.
const FlagKey kFlagKeys[] = {
    {"deviceType", "camera", &CToolHelper::IsCameraType},
    {"deviceType", "scanner", &CToolHelper::IsScannerType},
    {"Set", "IsScanVoice", &CToolHelper::IsScanVoice},
    {"Set", "IsErrorTips", &CToolHelper::IsErrorTip},
    {"dialogHasParent", "hasParent", &CToolHelper::dialogHasParent},
    {"IsManualCutting", "isManualCut", &CToolHelper::bIsManualCut},
    {"IsImageSetting", "isImageSet", &CToolHelper::bIsImageSet},
    {"IsRemove", "isRemoveHole", &CToolHelper::bIsRemoveHole},
    {"IsPagingCutting", "isPaging", &CToolHelper::bIsPaging},
    {"IsSupportOCR", "isSupport", &CToolHelper::bIsSupportOCR},
    {"IsReturnKey", "isReturnKey", &CToolHelper::bIsReturnKey},
    {"IsSupportIDCard", "isSupportIDCard", &CToolHelper::bIsIDCard},
    {"IsSupportOtherColors", "isSupportOtherColors", &CToolHelper::bIsSupportOtherColors},
    {"IsSupportContinuouShooting", "isSupportContinuous", &CToolHelper::bIsSupportContinuousShooting},
};

// Groups such as colorTabWidget hold several colours and so use longer key names. A colour whose
// three keys are all missing becomes black, since 0, 0, 0 is valid; it does not become an invalid
// colour.
const ColorKey kColorKeys[] = {
    {"colorMainUI", {"R", "G", "B"}, &CToolHelper::uibackcolor},
    {"colorCameraUI", {"R", "G", "B"}, &CToolHelper::camerauicolor},
    {"colorSetUI", {"R", "G", "B"}, &CToolHelper::setuicolor},
    {"colorImageUI", {"R", "G", "B"}, &CToolHelper::imageuicolor},
    {"colorNameFormatUI", {"R", "G", "B"}, &CToolHelper::nameformatuicolor},
    {"colorCamItemSelected", {"R", "G", "B"}, &CToolHelper::cameraitemselectcolor},
    {"colorCamItem", {"R", "G", "B"}, &CToolHelper::cameraitemcolor},
    {"colorCameraBackground", {"R", "G", "B"}, &CToolHelper::camerabackgroundcolor},
    {"colorMenuBackground", {"R", "G", "B"}, &CToolHelper::menubackgroundcolor},
    {"colorMenuItem", {"R", "G", "B"}, &CToolHelper::menuitemcolor},
    {"colorMenuItemHover", {"R", "G", "B"}, &CToolHelper::menuitemhovercolor},
    {"colorMenuItemSelected", {"R", "G", "B"}, &CToolHelper::menuitemselectcolor},
    {"colorTabWidget", {"tabBackgroundR", "tabBackgroundG", "tabBackgroundB"}, &CToolHelper::tabBackgroundcolor},
    {"colorTabWidget", {"tabBorderR", "tabBorderG", "tabBorderB"}, &CToolHelper::tabBordercolor},
    {"colorTabWidget", {"tabSelectR", "tabSelectG", "tabSelectB"}, &CToolHelper::tabSelectioncolor},
    {"colorComboBox", {"comboBoxBackgroundR", "comboBoxBackgroundG", "comboBoxBackgroundB"}, &CToolHelper::comboBoxBackcolor},
    {"colorComboBox", {"comboBocBorderR", "comboBocBorderG", "comboBocBorderB"}, &CToolHelper::comboBoxbordercolor},
    {"colorComboBox", {"comboBoxSelectionBackgroundR", "comboBoxSelectionBackgroundG", "comboBoxSelectionBackgroundB"}, &CToolHelper::comboBoxSelectcolor},
    {"colorComboBox", {"fontR", "fontG", "fontB"}, &CToolHelper::comboBoxfontcolor},
    {"colorComboBox", {"fontSelectionR", "fontSelectionG", "fontSelectionB"}, &CToolHelper::comboBoxSelectfontcolor},
    {"colorComboBox", {"backgroundcolorR", "backgroundcolorG", "backgroundcolorB"}, &CToolHelper::comboBackcolor},
    {"colorComboBox", {"backgroundhoverR", "backgroundhoverG", "backgroundhoverB"}, &CToolHelper::combohovercolor},
    {"colorDrawLine", {"R", "G", "B"}, &CToolHelper::drawlinecolor},
    {"colorDrawRect", {"R", "G", "B"}, &CToolHelper::drawrectcolor},
    {"colorDrawCrop", {"R", "G", "B"}, &CToolHelper::drawCropcolor},
    {"colorDrawPagingLine", {"R", "G", "B"}, &CToolHelper::drawPagingLinecolor},
    {"colorDrawPagingRect", {"R", "G", "B"}, &CToolHelper::drawPagingRectcolor},
    {"colorSelectCrop", {"R", "G", "B"}, &CToolHelper::selectCropcolor},
    {"colorCameraListView", {"R", "G", "B"}, &CToolHelper::cameralistviewcolor},
    {"colorCameraCombBox", {"R", "G", "B"}, &CToolHelper::cameracomboxcolor},
    {"colorLineEdit", {"borderR", "borderG", "borderB"}, &CToolHelper::lineeditBordercolor},
    {"colorRadiobutton", {"backgroundR", "backgroundG", "backgroundB"}, &CToolHelper::radiobuttonbackcolor},
    {"colorRadiobutton", {"borderR", "borderG", "borderB"}, &CToolHelper::radiobuttonbordercolor},
    {"colorTitleWarning", {"R", "G", "B"}, &CToolHelper::titlewarningcolor},
};

// A value as text; a value with unquoted commas comes back from QSettings
// as a list and is joined again.
QString valueText(const QVariant& v)
{
    // Blanks may differ from the ini line: "a,b" and "a, b" are both split into a and b and come
    // back as "a, b". Quoting the value in the file keeps it as written.
    if (v.type() == QVariant::StringList)
        return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
}

QString readIni(QSettings& s, const char* group, const char* key)
{
    // QSettings splits the name at the slash into group and key. A missing key gives an invalid
    // QVariant and so an empty text; callers cannot tell it from an empty value.
    return valueText(s.value(QStringLiteral("%1/%2").arg(QLatin1String(group), QLatin1String(key))));
}

// Integer value of a text; a text that is not a number counts as 0.
int toInt(const QString& text)
{
    bool ok = false;
    // The whole text has to be a number once outer blanks are removed: " 12 " gives 12, but "12px"
    // and "1.5" give 0.
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// QColor(r, g, b) with QColor's own rule: a component outside 0..255 gives
// an invalid colour (checked here so that no Qt warning is logged).
QColor toColor(int r, int g, int b)
{
    auto ok = [](int c) { return c >= 0 && c <= 255; };
    if (!ok(r) || !ok(g) || !ok(b))
        return QColor();
    return QColor(r, g, b, 255);
}

// Whether the settings file may be kept at path: QSettings reads it, writes
// a new file beside it, renames that over it and holds a lock file beside
// it, all by name, so its folder must be one nobody else may write
// (zvfiles::namedFileFault). A missing folder is made first, as QSettings
// would, without following what another user planted.
bool usableForWriting(const QString& path, QString* why)
{
    // The checks go from the name to the folder to the file, and the first that fails puts its
    // reason in *why; on true *why is empty. A name ending in a slash is refused up front, which
    // also catches the bare "/tmp/" from configuredLastSettingFile.
    if (path.isEmpty() || path.endsWith(QLatin1Char('/'))) {
        *why = QStringLiteral("not a file name");
        return false;
    }
    const QFileInfo fi(path);
    const QString dir = fi.absolutePath();
    if (!QFileInfo(dir).isDir()) {
        // Asking whether a place is usable can thus create its folder, even when a later check
        // turns the place down.
        const zvfiles::Folder made = zvfiles::makeFolders(dir, 0777);
        if (!made.ok()) {
            *why = made.error();
            return false;
        }
    }
    *why = zvfiles::namedFileFault(path);
    if (!why->isEmpty())
        return false;
    // An existing path must be a regular file that can be read and written; a folder of that name
    // fails at isFile. Without a file the folder has to be writable, because QSettings will create
    // the file there.
    if (fi.exists()) {
        if (fi.isFile() && fi.isWritable() && fi.isReadable())
            return true;
        *why = QStringLiteral("not readable and writable");
        return false;
    }
    if (QFileInfo(dir).isWritable())
        return true;
    *why = QStringLiteral("its folder is not writable");
    return false;
}

// Logs once per place and reason why a settings file is not kept there.
void reportPlace(const QString& path, const QString& why, const QString& instead)
{
    static QBasicMutex mutex;
    // lastSettingFile runs for reads and writes alike, so without this record the same warning
    // would fill the log. The set is shared by all helpers and threads, hence the lock.
    static QSet<QString> told;
    QMutexLocker lock(&mutex);
    // instead is not part of the key: a new substitute alone does not log again, while a new
    // reason for the same path does.
    const QString key = path + QLatin1Char('\n') + why;
    if (told.contains(key))
        return;
    told.insert(key);
    qWarning("CToolHelper: settings file \"%s\" not used (%s); %s", qUtf8Printable(path), qUtf8Printable(why),
             qUtf8Printable(instead));
}

}  // namespace

QString CToolHelper::configDir()
{
    // Looked up on each call, so setConfigDir takes effect for later reads; members that
    // SettingAllSets has already filled keep their values until it runs again.
    if (!g_configDir.isEmpty())
        return g_configDir;
    return QCoreApplication::applicationDirPath();
}

void CToolHelper::setConfigDir(const QString& dir)
{
    // An empty dir brings back the application folder. The path is stored unchecked, and callers
    // append "/icon.ini" or "/CamModel.ini", so it needs no slash at the end.
    g_configDir = dir;
}

QString CToolHelper::getSettingFilePath() const
{
    return configDir() + QStringLiteral("/icon.ini");
}

void CToolHelper::setSettingFilePath(QString iniPath)
{
    // Does not change what getSettingFilePath returns, which stays icon.ini in configDir. The path
    // kept here is a place for the last settings and counts only while icon.ini has no
    // LastSetting/path.
    m_LastSettingPath = iniPath;
}

QString CToolHelper::readSettingValue(QString groupName, QString keyName) const
{
    QSettings s(getSettingFilePath(), QSettings::IniFormat);
    // The codec has to be set before the first value is read; without it QSettings takes unescaped
    // text as Latin-1, which garbles other characters stored as UTF-8.
    s.setIniCodec("UTF-8");
    return valueText(s.value(QStringLiteral("%1/%2").arg(groupName, keyName)));
}

// Overwrites every member named in the tables, even when icon.ini or a key is missing: texts
// become empty, numbers 0, flags false and colours black. Changes made to these members at run
// time are lost when it is called again.
void CToolHelper::SettingAllSets()
{
    qDebug("开始读取配置文件样式.");
    QSettings s(getSettingFilePath(), QSettings::IniFormat);
    s.setIniCodec("UTF-8");
    for (const TextKey& k : kTextKeys)
        this->*k.member = readIni(s, k.group, k.key);
    for (const IntKey& k : kIntKeys)
        this->*k.member = toInt(readIni(s, k.group, k.key));
    for (const FlagKey& k : kFlagKeys)
        this->*k.member = toInt(readIni(s, k.group, k.key)) != 0;
    for (const ColorKey& k : kColorKeys)
        this->*k.member = toColor(toInt(readIni(s, k.group, k.keys[0])),
                                  toInt(readIni(s, k.group, k.keys[1])),
                                  toInt(readIni(s, k.group, k.keys[2])));
    // These two colours have no row in kColorKeys; they are built from numbers that kIntKeys has
    // just loaded, so this must stay after that loop. With R=10, G=20 and B=30 in
    // colorMainListView, the widget_ members hold 10, 20 and 30, and mainlistviewcolor becomes
    // that opaque colour.
    mainitemselectcolor = toColor(mainitemselectR, mainitemselectG, mainitemselectB);
    mainlistviewcolor = toColor(widget_R, widget_G, widget_B);
}

bool CToolHelper::readCameraModel(QString groupName, QString keyName, QString& value) const
{
    const QString path = configDir() + QStringLiteral("/CamModel.ini");
    // The two kinds of failure leave different results behind: without the file value is
    // untouched, while a missing or empty key sets it to an empty text.
    if (!QFileInfo(path).isFile())
        return false;
    QSettings s(path, QSettings::IniFormat);
    s.setIniCodec("UTF-8");
    value = valueText(s.value(QStringLiteral("%1/%2").arg(groupName, keyName)));
    if (value.isEmpty()) {
        qDebug("CToolHelper::readCameraModel() 键值为空");
        return false;
    }
    qDebug("CToolHelper::readCameraModel() value is %s", qUtf8Printable(value));
    return true;
}

bool CToolHelper::FileExists(QString strFile) const
{
    // True for folders as well as files; a symbolic link counts only if its target exists.
    return QFileInfo::exists(strFile);
}

const QStringList& CToolHelper::mainKeys()
{
    // The order is a contract with callers of setMainValue: writeList stores the value at position
    // i under the key at position i, so value 0 goes to FilePath and value 6 to ErrorTips. Moving
    // a key without changing the callers would store values under wrong names.
    static const QStringList keys = {
        "FilePath", "NameFormatType", "NameBase", "StartNum", "SaveType", "ScanVoice", "ErrorTips"};
    return keys;
}

const QStringList& CToolHelper::cameraKeys()
{
    // Positions matter twice: setCameraValue expects its values in this order, and waterMarkKeys
    // cuts its part out by index. A key added before WaterFormat shifts that part. One added at
    // the end does not, but setCameraValue then needs one value more.
    static const QStringList keys = {
        "FileFormat", "XResolution", "YResolution", "CropIndex", "ImageIndex",
        "EdgeMendingIndex", "ForeignMatterIndex", "WaterMarkType", "WaterImagePath",
        "WaterImageXPosition", "WaterImageYPosition", "WaterTextContent", "WaterTextSize",
        "WaterColorR", "WaterColorG", "WaterColorB", "WaterTransparentIndex", "WaterFormat",
        "BookExportIndex", "TakeModleFormat", "IDCardModeIndex", "WaterMarkColor",
        "SupportLight"};
    return keys;
}

const QStringList& CToolHelper::waterMarkKeys()
{
    // Eleven keys from index 7 on: the first is WaterMarkType (7), the last WaterFormat (17).
    // WaterMarkColor, at 21, lies outside and is not written by setCameraWaterMarkValue.
    static const QStringList keys = cameraKeys().mid(7, 11);
    return keys;
}

QString CToolHelper::configuredLastSettingFile() const
{
    // The entry in icon.ini outranks the path given to setSettingFilePath, which outranks "/tmp/".
    // The result is only a candidate; lastSettingFile decides whether it can be used.
    const QString configured = readSettingValue(QStringLiteral("LastSetting"), QStringLiteral("path"));
    if (configured.isEmpty())
        return m_LastSettingPath.isEmpty() ? QStringLiteral("/tmp/") : m_LastSettingPath;
    // A bare name lives in /tmp; an absolute path is taken as it stands.
    if (QDir::isAbsolutePath(configured))
        return configured;
    // For example, "last.ini" becomes "/tmp/last.ini". Only the icon.ini entry is completed this
    // way; m_LastSettingPath is returned as it was given.
    return QStringLiteral("/tmp/") + configured;
}

QString CToolHelper::fallbackLastSettingFile()
{
    // GenericConfigLocation adds no organisation or application name, so the file stays the same
    // whatever names the program sets on QCoreApplication.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/zvdesk/UILastSetting.ini");
}

QString CToolHelper::lastSettingFile() const
{
    // Although const, this can make folders and copy a settings file. The place is chosen anew on
    // each call, so it can change while the program runs, for example once the configured file
    // becomes writable; values saved in the fallback are not carried back then. An empty result
    // means that neither place can be used.
    const QString configured = configuredLastSettingFile();
    QString why;
    if (usableForWriting(configured, &why))
        return configured;
    const QString fallback = fallbackLastSettingFile();
    // Mode 0700 is meant to keep the folder to its owner. If it cannot be made, its error serves
    // as the fault and the file itself is not examined.
    const zvfiles::Folder folder = zvfiles::makeFolders(QFileInfo(fallback).absolutePath(), 0700);
    const QString fault = folder.ok() ? zvfiles::namedFileFault(fallback) : folder.error();
    // The bare "/tmp/" of a helper that was given no path is no place at all.
    if (configured != QLatin1String("/tmp/"))
        reportPlace(configured, why,
                    fault.isEmpty() ? QStringLiteral("using \"%1\"").arg(fallback)
                                    : QStringLiteral("nor \"%1\" (%2)").arg(fallback, fault));
    // This return has to follow the report, so that the log also explains the case in which both
    // places fail.
    if (!fault.isEmpty())
        return QString();
    // Keep what a read-only configured file already holds; only from a file
    // nobody else could have put there, read without waiting.
    if (!QFileInfo::exists(fallback) && zvfiles::namedFileFault(configured).isEmpty()) {
        // Copied only while the fallback does not exist: from then on it holds the current state,
        // and copying again would undo later changes. If the read fails, the fallback path is
        // returned all the same and a later writeList can create the file.
        std::vector<unsigned char> bytes;
        const QByteArray from = QFile::encodeName(configured);
        if (zvutil::readRegularFile(from.constData(), bytes, kMaxSettingsBytes))
            zvutil::replaceFile(QFile::encodeName(fallback).constData(), bytes.data(), bytes.size());
    }
    return fallback;
}

int CToolHelper::writeList(const QString& group, const QStringList& keys, const QStringList& values)
{
    // Checked before the place is looked up, so a short list changes nothing on disk. Extra values
    // are ignored: with 7 keys and 9 values the last two are dropped.
    if (values.size() < keys.size()) {
        qWarning("CToolHelper: %d values for %d keys of %s, nothing written",
                 int(values.size()), int(keys.size()), qUtf8Printable(group));
        return -1;
    }
    const QString path = lastSettingFile();
    if (path.isEmpty())
        return -1;
    // No codec is set here, in writeSingle or in readSingle. QSettings then writes non-ASCII
    // characters as escapes, which readSingle decodes; setting UTF-8 for the writers alone would
    // make it misread such text.
    QSettings s(path, QSettings::IniFormat);
    s.beginGroup(group);
    // Keys of the group that are not listed keep their values, which lets setCameraWaterMarkValue
    // replace 11 of the 23 camera keys.
    for (int i = 0; i < keys.size(); ++i)
        s.setValue(keys.at(i), values.at(i));
    s.endGroup();
    // QSettings writes lazily. sync forces the values out now so that status can report a failed
    // write; without it 0 could be returned for values that never reach the disk.
    s.sync();
    return s.status() == QSettings::NoError ? 0 : -1;
}

int CToolHelper::writeSingle(const QString& group, const QString& key, const QString& value)
{
    const QString path = lastSettingFile();
    // A single value only goes into a file that already exists, made by an earlier writeList or by
    // the copy in lastSettingFile. An empty path fails here too. The key is not compared with
    // mainKeys or cameraKeys, so a mistyped one is stored as a new entry.
    if (!QFileInfo(path).isFile())
        return -1;
    QSettings s(path, QSettings::IniFormat);
    s.setValue(group + QLatin1Char('/') + key, value);
    s.sync();
    return s.status() == QSettings::NoError ? 0 : -1;
}

int CToolHelper::readSingle(const QString& group, const QString& key, QString& value) const
{
    const QString path = lastSettingFile();
    // -1 leaves value as it was. 0 tells only that the file was there: an empty value then means
    // that the key is missing or holds nothing, so callers have to test value too.
    if (!QFileInfo(path).isFile())
        return -1;
    QSettings s(path, QSettings::IniFormat);
    value = valueText(s.value(group + QLatin1Char('/') + key));
    return 0;
}

int CToolHelper::setMainValue(QStringList listValue)
{
    return writeList(QStringLiteral("MainSettings"), mainKeys(), listValue);
}

int CToolHelper::setCameraValue(QStringList listValue)
{
    // Needs at least 23 values in the order of cameraKeys. They include the watermark keys, so
    // values stored earlier by setCameraWaterMarkValue are replaced.
    return writeList(QStringLiteral("CamSettings"), cameraKeys(), listValue);
}

int CToolHelper::setCameraWaterMarkValue(QStringList listValue)
{
    // Needs at least 11 values: value 0 goes to WaterMarkType, value 10 to WaterFormat.
    return writeList(QStringLiteral("CamSettings"), waterMarkKeys(), listValue);
}

int CToolHelper::setSingleMainValue(QString key, QString value)
{
    return writeSingle(QStringLiteral("MainSettings"), key, value);
}

int CToolHelper::setSingleCameraValue(QString key, QString value)
{
    return writeSingle(QStringLiteral("CamSettings"), key, value);
}

int CToolHelper::readMainValue(QString key, QString& value) const
{
    return readSingle(QStringLiteral("MainSettings"), key, value);
}

int CToolHelper::readCameraValue(QString key, QString& value) const
{
    // Watermark values are read here too, since they share the CamSettings group with the other
    // camera values.
    return readSingle(QStringLiteral("CamSettings"), key, value);
}
