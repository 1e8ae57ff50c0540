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
// No input makes the log grow without bound. A run is a series of messages
// of one kind, each less than a second after the one before. Of a run of one
// message (same type, context and exactly the same text) only the first is
// written; of a run from one source (same type and context) only the first
// 100 lines. The others are counted: one line of their type and context,
// stamped with the last of them, gives the last one's text and
// "[repeated N more times since <first>]" or
// "[N more lines from the same source left out since <first>]". It is written
// before the next line that is written, with the first message after the run
// ended, every minute while it goes on, at the day's change (to the old day's
// log), before a fatal message and when the application or the process ends;
// and when no message follows, by a thread of the log's own, once the run has
// been idle for more than a second on the count clock (seam::setClock), which
// ends the run. A line left out costs no read of icon.ini and counts as
// handled (true).
bool writeMessage(QtMsgType type, const QMessageLogContext& context, const QString& msg,
                  const QDateTime& now);
// Writes the counts of the lines left out and ends every run: the next
// message is written in full. Called when the application and the process
// end; tests call it as well.
void endRuns();

namespace seam {
// The count clock: milliseconds of a steady clock, by which a run is idle.
// nullptr (the default) is std::chrono::steady_clock. The runs going on are
// idle from the moment it is set.
using Clock = qint64 (*)();
void setClock(Clock clock);
// Has the log's thread look at the count clock now, writing the counts
// that are due by it; returns when it has. Nothing to do where no count was
// ever pending.
void clockMoved();
}  // namespace seam

}  // namespace zvlog
