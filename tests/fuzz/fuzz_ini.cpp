// libFuzzer target: the program's INI reads. The first byte chooses the file
// (icon.ini, UILastSetting.ini or CamModel.ini), the rest is its text.
#include <QDir>
#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>

#include "ctoolhelper.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // A folder per input: QSettings keeps files it has read by name.
    static unsigned long long n = 0;
    const QString dir = QString::fromStdString(zvfuzz::scratchDir()) + QStringLiteral("/%1").arg(++n);
    QDir().mkpath(dir);
    static const char* const names[] = {"icon.ini", "UILastSetting.ini", "CamModel.ini"};
    const int which = data[0] % 3;
    const QString file = dir + QLatin1Char('/') + QLatin1String(names[which]);
    if (zvfuzz::writeFile(file.toStdString(), data + 1, size - 1)) {
        CToolHelper::setConfigDir(dir);
        CToolHelper helper;
        helper.m_LastSettingPath = dir + QStringLiteral("/UILastSetting.ini");
        QString value;
        switch (which) {
        case 0:
            helper.SettingAllSets();
            helper.readSettingValue(QStringLiteral("LastSetting"), QStringLiteral("path"));
            break;
        case 1:
            for (const QString& k : CToolHelper::mainKeys()) helper.readMainValue(k, value);
            for (const QString& k : CToolHelper::cameraKeys()) helper.readCameraValue(k, value);
            break;
        default:
            // As the device list reads it: deviceInfo0, 1, ... until one is missing.
            for (int i = 0; i < 64; ++i) {
                const QString group = QStringLiteral("deviceInfo%1").arg(i);
                if (!helper.readCameraModel(group, QStringLiteral("pid"), value)) break;
                helper.readCameraModel(group, QStringLiteral("vid"), value);
                helper.readCameraModel(group, QStringLiteral("devType"), value);
                if (!helper.readCameraModel(group, QStringLiteral("devName"), value)) break;
            }
            break;
        }
        CToolHelper::setConfigDir(QString());
    }
    QDir(dir).removeRecursively();
    return 0;
}
