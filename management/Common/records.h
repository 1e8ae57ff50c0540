#pragma once
// Parameter records handed between the windows of zvdesk. All are value
// types: copies are independent except for WATERPARAM's text pointers,
// whose storage belongs to the record's holder.
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>

typedef struct tagCAMERAPARAM {
    QString cameraName;        // SDK device name or CamModel.ini model name
    QStringList cameraRelease; // frame sizes as "WxH"
} CAMERAPARAM;

typedef struct tagSCANNERPARAM {
    QString scannerName;
    QStringList scannerScanMode;
    QStringList scannerScanSource;
    QStringList scannerScanResolution;
    QStringList scannerScanPaperSize;
} SCANNERPARAM;

typedef struct tagDEVPARAM {
    qint32 nType;         // 0 camera, 1 scanner, 2 no-device placeholder
    qint32 nCurrentIndex; // SDK device index, -1 in the placeholder
    CAMERAPARAM cameraParam;
    SCANNERPARAM scannerParam;
} DEVPARAM;

typedef struct tagSAVENAMEPARAM {
    QString strSeparator;
    QString nameBase;
    qint32 startNum;
} SAVENAMEPARAM;

typedef struct tagSETPARAM {
    QString savepath;
    SAVENAMEPARAM nameFormat;
    qint32 nameformatType; // 0 capture time, 1 numbered names
    qint32 saveType;       // 0 keep existing files, else overwrite
    bool IsScanVoice;
    bool IsErrorTip;
} SETPARAM;

typedef struct tagWATERPARAM {
    bool bIsWater;
    bool bIsWaterImage;
    char* szWaterImagePath;
    qint32 nWaterPointX;
    qint32 nWaterPointY;
    char* szWaterContent;
    char* szWaterFont;
    qint32 nFontSize;
    qint32 nFontR;
    qint32 nFontG;
    qint32 nFontB;
    qint32 nPositionCode;
    qint32 nOpacity;
    char* nColor;
} WATERPARAM;

typedef struct tagCamImageSet {
    QString fileformat;
    QString resolution;
    QString takemodleformat;
    qint32 cropIndex;
    qint32 imageIndex;
    qint32 edgeMendingIndex;
    qint32 foreignMatterIndex; // 0 none, 1 fingers, 2 punch holes
    qint32 idCardModeIndex;
    qint32 supportLight;
} CAMIMAGESET;

typedef struct tagSCANNERSET {
    qint32 scanmode;
    qint32 colormode;
    qint32 fileformat;
    qint32 resolution;
    qint32 size;
} SCANNERSET;

typedef struct tagIMAGESET {
    qint32 cropmode;
    qint32 filter;
    qint32 edgemending;
    qint32 rotation;
} IMAGESET;

typedef struct tagCamModel {
    QString pid; // four hex digits
    QString vid; // four hex digits
    QString devType;
    QString devName;
} CAMMODEL;

typedef struct tagFileInfo {
    QString name;
    QDateTime time;
} FILEINFO;

struct PicItemData {
    QString picPath;
    QString picName;
};
Q_DECLARE_METATYPE(PicItemData)

enum ShowModel { ShowList = 0, ShowIcon = 1, ShowTable = 2, ShowDetailList = 3 };
enum PreShowModel { PreNone = 0, PrePic = 1, PreDetail = 2 };
enum IconModel { IconNone = 0, IconIcon = 1, IconPic = 2 };
enum TitleButtonType : int { MIN_BUTTON = 0, MIN_MAX_BUTTON = 1, ONLY_CLOSE_BUTTON = 2 };
