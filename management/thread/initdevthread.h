#pragma once
// Device enumeration of the main window: the cameras of the capture SDK with
// their display names (CamModel.ini) and frame sizes. The worker lives on its
// own QThread; every SDK call of an enumeration runs there.
#include <QMetaType>
#include <QObject>
#include <QStringList>
#include <QVector>
#include <vector>

#include "ctoolhelper.h"
#include "records.h"

// The SDK calls made by the main window and its enumeration worker. The
// program uses the library; tests may put another table in front of it.
struct MainSdk {
    long (*camInitCameraLib)();
    long (*camUnInitCameraLib)();
    long (*camGetDevCount)(long& count);
    long (*camGetDevName)(long devIndex, char* devName);
    long (*camGetDevVid)(long devIndex, char* strvid);
    long (*camGetDevPid)(long devIndex, char* strpid);
    long (*camGetMediaTypeCount)(long devIndex, long& count);
    long (*camGetMediaType)(long devIndex, long index, long& type);
    long (*camGetMediaTypeName)(long devIndex, long index, char* mediaName);
    long (*camGetResolutionCount)(long devIndex, long subtype, long& count);
    long (*camGetResolution)(long devIndex, long subtype, long index, long& width, long& height);
    long (*camCaptureIsBook)(long devIndex, long& IsBook);
    long (*camIsAutoAICapture)(long devIndex, long& IsSupportAutoAICapture);
    long (*camCloseDev)(long devIndex);
};
const MainSdk& realMainSdk();
const MainSdk& mainSdk();
// nullptr goes back to the library. Set it while no enumeration runs.
void setMainSdk(const MainSdk* sdk);

// Size of the device tables.
constexpr int kMaxDevices = 256;

// The "no device" entry of the device list.
DEVPARAM placeholderDevice();

// Models of CamModel.ini: groups deviceInfo0, deviceInfo1, ... up to the
// first group without pid or devName.
std::vector<CAMMODEL> readCamModels(const CToolHelper& helper);

// One enumeration, handed to the GUI thread by value.
struct DevEnumResult {
    int cameraCount = 0;        // -1: the SDK could not be initialised
    QVector<DEVPARAM> devices;  // cameraCount entries, or the placeholder
    QStringList ids;            // "vid:pid" of each camera, lower case
    QVector<bool> isBook, isAI;  // book capture and AI capture of each camera
};
Q_DECLARE_METATYPE(DevEnumResult)

class Initdevthread : public QObject {
    Q_OBJECT
public:
    Initdevthread();

    void setMultiThreadValue(bool on) { b_IsMultiThread = on; }
    int copyParam();
    const DevEnumResult& result() const { return m_result; }

    DEVPARAM devparams[kMaxDevices];
    QStringList CamreaNameList;
    QStringList ScannerNameList;
    int cameracounts = 0;
    int scannercounts = 0;
    std::vector<CAMMODEL> CamModelList;
    CToolHelper thread_ctoolhelper;
    bool b_IsMultiThread = true;

signals:
    void signalScannerOver();
    void signalCameraOver();
    // End of a re-enumeration after a device change.
    void signalHotDevOver(DevEnumResult result);

public slots:
    // Restarts the SDK and lists its cameras.
    void InitDevParam();
    // Lists the cameras again without restarting the SDK.
    void InitHotDevParam();

private:
    // Lists the cameras the SDK knows; false when the camera switch is off.
    bool enumerate();
    void describeCamera(long index);
    void finishResult();

    DevEnumResult m_result;
};
