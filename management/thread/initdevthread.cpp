/*
 * Fills a table of cameras from the capture SDK and hands it on as one DevEnumResult. InitDevParam
 * restarts the SDK first and, when that fails, reports a placeholder; InitHotDevParam goes
 * straight to the listing. The listing is enumerate, which runs describeCamera for each index,
 * followed by finishResult, which copies the table rows into the result. SDK calls go through the
 * table mainSdk() returns, so another table can stand in for the library. With IsCameraType off,
 * both slots return without a signal.
 */
#include "initdevthread.h"

#include <cstdio>
#include <cstring>

#include "ZvCaptureSDK.h"

namespace {
// Null selects the library's own table. The pointer is borrowed, so a table set here must outlive
// its use.
const MainSdk* g_mainSdk = nullptr;

// Buffers of the device texts; at least the sizes the SDK documents.
constexpr int kIdTextSize = 20;
constexpr int kMediaNameSize = 25;
// The SDK writes into these buffers without being told their size, so a larger SDK size has to
// stop the build rather than overrun them.
static_assert(kIdTextSize >= ZVSDK_IDTEXT_SIZE, "id buffer below the SDK's size");
static_assert(kMediaNameSize >= ZVSDK_MEDIANAME_SIZE, "media name buffer below the SDK's size");

// strnlen bounds the length, so a text that fills the buffer without a terminator is still read
// within its size.
QString textOf(const char* buffer, int size)
{
    return QString::fromUtf8(buffer, static_cast<int>(strnlen(buffer, static_cast<size_t>(size))));
}
}  // namespace

const MainSdk& realMainSdk()
{
    // The entries are matched to the fields of MainSdk by position alone. The name, vid and pid
    // calls share one signature, so swapping them would still compile.
    static const MainSdk table = {
        camInitCameraLib,      camUnInitCameraLib,  camGetDevCount,   camGetDevName,       camGetDevVid,
        camGetDevPid,          camGetMediaTypeCount, camGetMediaType, camGetMediaTypeName, camGetResolutionCount,
        camGetResolution,      camCaptureIsBook,    camIsAutoAICapture, camCloseDev,
    };
    return table;
}

const MainSdk& mainSdk() { return g_mainSdk ? *g_mainSdk : realMainSdk(); }

void setMainSdk(const MainSdk* sdk) { g_mainSdk = sdk; }

DEVPARAM placeholderDevice()
{
    DEVPARAM d{};
    d.nType = 2;
    // Real cameras are numbered from 0, so -1 matches none of them.
    d.nCurrentIndex = -1;
    d.cameraParam.cameraName = QStringLiteral("NULL");
    d.cameraParam.cameraRelease = QStringList{QStringLiteral("NULL")};
    return d;
}

std::vector<CAMMODEL> readCamModels(const CToolHelper& helper)
{
    std::vector<CAMMODEL> models;
    // Groups must be numbered without a gap: with deviceInfo0 and deviceInfo2 in the file, only
    // the first is read.
    for (int i = 0;; ++i) {
        const QString group = QStringLiteral("deviceInfo%1").arg(i);
        CAMMODEL m;
        if (!helper.readCameraModel(group, QStringLiteral("pid"), m.pid)) {
            qInfo("**** i =%d, 没有读到 *****", i);
            break;
        }
        // A missing vid or devType does not end the list; only pid and devName are required.
        helper.readCameraModel(group, QStringLiteral("vid"), m.vid);
        helper.readCameraModel(group, QStringLiteral("devType"), m.devType);
        if (!helper.readCameraModel(group, QStringLiteral("devName"), m.devName))
            break;
        models.push_back(m);
    }
    return models;
}

Initdevthread::Initdevthread()
{
    for (DEVPARAM& d : devparams)
        d = DEVPARAM{};
    thread_ctoolhelper.SettingAllSets();
}

int Initdevthread::copyParam()
{
    devparams[0] = placeholderDevice();
    return 0;
}

void Initdevthread::describeCamera(long i)
{
    const MainSdk& sdk = mainSdk();
    // The three text calls below are used without looking at their results; the zeroed buffers
    // give an empty text when a call writes nothing.
    char name[ZVSDK_DEVNAME_SIZE] = {};
    char pid[kIdTextSize] = {};
    char vid[kIdTextSize] = {};
    sdk.camGetDevName(i, name);
    sdk.camGetDevPid(i, pid);
    sdk.camGetDevVid(i, vid);
    QString devName = textOf(name, sizeof name);
    const QString pidText = textOf(pid, sizeof pid);
    const QString vidText = textOf(vid, sizeof vid);
    // A model whose pid and vid both match, whatever their case, replaces the SDK's name. The loop
    // does not stop at a match, so the last of several wins.
    for (const CAMMODEL& m : CamModelList) {
        if (m.pid.compare(pidText, Qt::CaseInsensitive) == 0 && m.vid.compare(vidText, Qt::CaseInsensitive) == 0)
            devName = m.devName;
    }
    CamreaNameList << devName;
    DEVPARAM& d = devparams[i];
    // Clears the row first, because the frame sizes are appended below and those of an earlier
    // enumeration would otherwise stay.
    d = DEVPARAM{};
    d.nType = 0;
    d.nCurrentIndex = static_cast<qint32>(i);
    d.cameraParam.cameraName = devName;
    // ids, isBook and isAI each grow by one entry per camera, so position i in all three belongs
    // to camera i as long as the cameras are described in order from 0.
    m_result.ids << (vidText + QLatin1Char(':') + pidText).toLower();
    long book = 0, ai = 0;
    // A query that fails counts as "not supported".
    if (sdk.camCaptureIsBook(i, book) != ERR_NONE)
        book = 0;
    if (sdk.camIsAutoAICapture(i, ai) != ERR_NONE)
        ai = 0;
    m_result.isBook << (book != 0);
    m_result.isAI << (ai != 0);

    long typeCount = 0;
    if (sdk.camGetMediaTypeCount(i, typeCount) != ERR_NONE)
        typeCount = 0;
    // The sizes of all media types go into one list, so 1920x1080 offered by two types appears
    // twice. A type whose queries fail is skipped and the others still count.
    for (long k = 0; k < typeCount; ++k) {
        char mediaName[kMediaNameSize] = {};
        sdk.camGetMediaTypeName(i, k, mediaName);
        printf("%s\n", mediaName);
        long type = 0;
        if (sdk.camGetMediaType(i, k, type) != ERR_NONE)
            continue;
        long count = 0;
        if (sdk.camGetResolutionCount(i, type, count) != ERR_NONE)
            continue;
        for (long j = 0; j < count; ++j) {
            long w = 0, h = 0;
            if (sdk.camGetResolution(i, type, j, w, h) == ERR_NONE)
                d.cameraParam.cameraRelease << QStringLiteral("%1x%2").arg(w).arg(h);
        }
    }
    fflush(stdout);
}

bool Initdevthread::enumerate()
{
    long n = 0;
    mainSdk().camGetDevCount(n);
    // The worker lives as long as the window: one fresh list per enumeration.
    CamModelList = readCamModels(thread_ctoolhelper);
    CamreaNameList.clear();
    m_result = DevEnumResult{};
    // Keeps the index inside devparams: 300 reported cameras become rows 0 to 255.
    if (n > kMaxDevices) {
        qWarning("Initdevthread: %ld cameras reported, the first %d are listed", n, kMaxDevices);
        n = kMaxDevices;
    }
    if (n > 0) {
        qInfo("高拍仪数量为:%ld", n);
        cameracounts = static_cast<int>(n);
        for (long i = 0; i < n; ++i)
            describeCamera(i);
    } else {
        cameracounts = 0;
        devparams[0] = placeholderDevice();
        qInfo("高拍仪可用数量为0");
    }
    return true;
}

// Without a camera one row is still copied, so the caller must have put the placeholder into
// devparams[0] before this runs.
void Initdevthread::finishResult()
{
    m_result.cameraCount = cameracounts;
    m_result.devices.clear();
    const int n = cameracounts > 0 ? cameracounts : 1;
    for (int i = 0; i < n; ++i)
        m_result.devices << devparams[i];
    if (cameracounts <= 0) {
        m_result.ids.clear();
        m_result.isBook.clear();
        m_result.isAI.clear();
    }
}

void Initdevthread::InitDevParam()
{
    qInfo("Initdevthread::InitDevParam() __ 开始加载设备.");
    if (!thread_ctoolhelper.IsCameraType)
        return;
    const MainSdk& sdk = mainSdk();
    sdk.camUnInitCameraLib();
    const long status = sdk.camInitCameraLib();
    if (status != ERR_NONE) {
        cameracounts = -1;
        devparams[0] = placeholderDevice();
        qInfo("Cam_Init返回错误:%ld,初始化失败结束\n", status);
        m_result = DevEnumResult{};
        finishResult();
        if (b_IsMultiThread) {
            emit signalCameraOver();
            qInfo("初始化高拍仪线程结束信号已发送");
        }
        return;
    }
    enumerate();
    finishResult();
    // The signal carries no data, so the result has to be complete before it is sent; it is read
    // through result().
    if (b_IsMultiThread) {
        emit signalCameraOver();
        qInfo("初始化高拍仪线程结束信号已发送\n");
    }
}

void Initdevthread::InitHotDevParam()
{
    qInfo("Initdevthread::InitHotDevParam() __ 开始重新加载设备.");
    if (!thread_ctoolhelper.IsCameraType)
        return;
    enumerate();
    finishResult();
    // Sent whatever b_IsMultiThread says, unlike the signal of InitDevParam.
    emit signalHotDevOver(m_result);
}
