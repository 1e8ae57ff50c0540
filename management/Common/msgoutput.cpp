#include "msgoutput.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Helper/zv_safewrite.h"
#include "ctoolhelper.h"
#include "ownfolders.h"

namespace zvlog {

QString logFolder()
{
    // Notes go to stderr: a Qt message here would re-enter the handler.
    const CToolHelper helper;
    QString folder = helper.readSettingValue(QStringLiteral("LogState"), QStringLiteral("LogPath"));
    if (folder.isEmpty())
        folder = QStringLiteral("/tmp");
    if (!QFileInfo(folder).isDir()) {
        if (zvfiles::makeFolders(folder, 0777).ok()) {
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

namespace {

QString logFileName(const QDate& day)
{
    const CToolHelper helper;
    QString name = helper.readSettingValue(QStringLiteral("LogState"), QStringLiteral("LogName"));
    if (name.isEmpty())
        name = QStringLiteral("quorel");
    return QStringLiteral("%1_%2.log").arg(name, day.toString(QStringLiteral("yyyy-MM-dd")));
}

// Why a log could not be opened, from the error of the open.
QString openFault(int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
        return QStringLiteral("not writable, or a link or file another user may have put there");
    case EINVAL:
    case EISDIR:
    case ENXIO:
        return QStringLiteral("not a regular file");
    default:
        return QString::fromLocal8Bit(std::strerror(err));
    }
}

// Opens the log at path for appending, made 0600 when missing, by the rules
// of every save. In a folder others may write, a log that grants group or
// others any access is not used: someone may be reading it already.
int openLog(const QString& path, QString* why)
{
    const QByteArray p = QFile::encodeName(path);
    bool shared = false;
    const int fd = zvutil::openForAppend(p.constData(), 0600, &shared);
    if (fd < 0) {
        *why = openFault(errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return -1;
    }
    if (shared && (st.st_mode & 077)) {
        *why = QStringLiteral("open to other users (mode %1) in a folder others may write")
                   .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        ::close(fd);
        return -1;
    }
    return fd;
}

// One for all threads; usable before any constructor has run.
QBasicMutex g_mutex;

QSet<QString>& toldNotes()
{
    static QSet<QString> told;
    return told;
}

// Writes a note to standard error once per process and reason (the caller
// holds g_mutex).
void noteOnce(const QString& reason, const QString& text)
{
    QSet<QString>& told = toldNotes();
    if (told.contains(reason))
        return;
    told.insert(reason);
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

}  // namespace

QString logFilePath(const QDate& day)
{
    return logFolder() + QLatin1Char('/') + logFileName(day);
}

void forgetNotes()
{
    QMutexLocker lock(&g_mutex);
    toldNotes().clear();
}

QString fallbackLogFolder()
{
    return zvfiles::ownFolderPath(QStringLiteral("log"));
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
    const QByteArray line = formatLine(type, context, msg, now).toUtf8() + "\r\n";

    QMutexLocker lock(&g_mutex);
    QString why;
    QString where = path;
    int fd = openLog(path, &why);
    if (fd < 0) {
        // That day's log goes to the user's own folder instead.
        const zvfiles::Folder own = zvfiles::openPrivateFolder(fallbackLogFolder());
        QString ownWhy = own.error();
        if (own.ok()) {
            where = own.path() + QLatin1Char('/') + QFileInfo(path).fileName();
            fd = openLog(where, &ownWhy);
        }
        if (fd >= 0)
            noteOnce(why, QStringLiteral("MsgOutput() -- log \"%1\" not used (%2): the log goes to \"%3\"")
                              .arg(path, why, where));
        else
            noteOnce(why + QLatin1Char('\n') + ownWhy,
                     QStringLiteral("MsgOutput() -- log \"%1\" not used (%2), nor \"%3\" (%4): log lines go to "
                                    "standard error")
                         .arg(path, why, where == path ? fallbackLogFolder() : where, ownWhy));
    }
    bool ok = fd >= 0 && zvutil::writeAll(fd, line.constData(), size_t(line.size()));
    int err = errno;
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        if (fd >= 0)
            noteOnce(QStringLiteral("write ") + QString::number(err),
                     QStringLiteral("MsgOutput() -- cannot write log \"%1\" (%2): such lines go to standard error")
                         .arg(where, QString::fromLocal8Bit(std::strerror(err))));
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    }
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
