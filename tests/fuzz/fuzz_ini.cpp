// libFuzzer target: the program's INI reads. The first byte chooses the file
// (icon.ini, UILastSetting.ini or CamModel.ini), the rest is its text.
#include <QFile>
#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>

#include "ctoolhelper.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const QString dir = QString::fromStdString(zvfuzz::scratchDir());
    static const char* const names[] = {"icon.ini", "UILastSetting.ini", "CamModel.ini"};
    // QSettings keeps a file it has read until its size or time changes:
    // each input gets a later time.
    static long long tick = 1000000000;
    const int which = data[0] % 3;
    for (int i = 0; i < 3; ++i)
        if (i != which) QFile::remove(dir + QLatin1Char('/') + QLatin1String(names[i]));
    const QString file = dir + QLatin1Char('/') + QLatin1String(names[which]);
    const QByteArray path = QFile::encodeName(file);
    if (!zvfuzz::writeFile(path.toStdString(), data + 1, size - 1)) return 0;
    const timespec times[2] = {{++tick, 0}, {tick, 0}};
    utimensat(AT_FDCWD, path.constData(), times, 0);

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
    return 0;
}
