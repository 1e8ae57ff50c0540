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
// Where that day's log goes when the file at logFilePath cannot be used
// safely (a link or file another user may have put there, not a regular
// file, open to others in a folder others may write, not writable): the
// user's own folder "log" (zvfiles::ownFolderPath), made 0700.
QString fallbackLogFolder();
// Notes on standard error are told again (for tests).
void forgetNotes();
// One line as written, without the line end.
QString formatLine(QtMsgType type, const QMessageLogContext& context, const QString& msg,
                   const QDateTime& now);
// The handler's work at a given time: appends the line to that day's log,
// made 0600, or to the fallback log (told once per reason on standard error);
// returns false when it could be written to neither, and the line then goes
// to standard error.
bool writeMessage(QtMsgType type, const QMessageLogContext& context, const QString& msg,
                  const QDateTime& now);

}  // namespace zvlog
