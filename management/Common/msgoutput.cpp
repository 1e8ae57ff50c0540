#include "msgoutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

#include "ctoolhelper.h"

namespace zvlog {

QString logFolder()
{
    // Notes go to stderr: a Qt message here would re-enter the handler.
    const CToolHelper helper;
    QString folder = helper.readSettingValue(QStringLiteral("LogState"), QStringLiteral("LogPath"));
    if (folder.isEmpty())
        folder = QStringLiteral("/tmp");
    if (!QFileInfo(folder).isDir()) {
        if (QDir().mkpath(folder)) {
            std::fputs("MsgOutput() -- make file succeed!\n", stderr);
        } else {
            std::fputs("MsgOutput() -- make file error!\n", stderr);
            folder = QStringLiteral("/tmp");
        }
    }
    if (!QFileInfo(folder).isWritable())
        std::fputs("MsgOutput () -- log 权限不够！请修改权限或路径。\n", stderr);
    return folder;
}

QString logFilePath(const QDate& day)
{
    const CToolHelper helper;
    QString name = helper.readSettingValue(QStringLiteral("LogState"), QStringLiteral("LogName"));
    if (name.isEmpty())
        name = QStringLiteral("quorel");
    return QStringLiteral("%1/%2_%3.log").arg(logFolder(), name, day.toString(QStringLiteral("yyyy-MM-dd")));
}

QString formatLine(QtMsgType type, const QMessageLogContext& context, const QString& msg,
                   const QDateTime& now)
{
    const char* level = "Debug";
    switch (type) {
    case QtDebugMsg: level = "Debug"; break;
    case QtInfoMsg: level = "Info"; break;
    case QtWarningMsg: level = "Warning"; break;
    case QtCriticalMsg: level = "Critical"; break;
    case QtFatalMsg: level = "Fatal"; break;
    }
    const QString stamp = now.toString(QStringLiteral("[yyyy-MM-dd HH:mm:ss:zzz]"));
    return QStringLiteral("%1: %6:\t%2 (file:%3, line:%4, func: %5)")
        .arg(stamp, msg, QString::fromUtf8(context.file ? context.file : ""),
             QString::number(context.line), QString::fromUtf8(context.function ? context.function : ""),
             QLatin1String(level));
}

bool writeMessage(QtMsgType type, const QMessageLogContext& context, const QString& msg,
                  const QDateTime& now)
{
    const QString path = logFilePath(now.date());
    const QString line = formatLine(type, context, msg, now);

    static QMutex mutex;
    QMutexLocker lock(&mutex);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
        return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << line << "\r\n";
    out.flush();
    const bool ok = out.status() == QTextStream::Ok;
    file.close();
    return ok;
}

}  // namespace zvlog

void MsgOutput(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    zvlog::writeMessage(type, context, msg, QDateTime::currentDateTime());
    // A fatal message is on disk before the process ends.
    if (type == QtFatalMsg)
        std::abort();
}
