#pragma once
// Qt message handler of zvdesk: appends every message to a daily log file.
#include <QDateTime>
#include <QString>
#include <QtGlobal>

void MsgOutput(QtMsgType type, const QMessageLogContext& context, const QString& msg);

namespace zvlog {

// Log folder from icon.ini LogState/LogPath: "/tmp" when empty or when it
// cannot be created.
QString logFolder();
// Full path of the log file of the given day.
QString logFilePath(const QDate& day);
// One line as written, without the line end.
QString formatLine(QtMsgType type, const QMessageLogContext& context, const QString& msg,
                   const QDateTime& now);
// The handler's work at a given time; returns false when the line could not be written.
bool writeMessage(QtMsgType type, const QMessageLogContext& context, const QString& msg,
                  const QDateTime& now);

}  // namespace zvlog
