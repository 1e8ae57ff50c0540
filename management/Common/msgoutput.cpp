#include "msgoutput.h"

#include <QFile>
#include <QFileInfo>
#include <QCalendar>
#include <QCoreApplication>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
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

// Qt makes its default calendar on first use, and threads making it at once
// may each get one that is not valid: their dates then format as empty text
// (a day's log named "NAME_.log", lines with no stamp, capture names of no
// time). It is made here once, as the program loads, before any thread.
[[maybe_unused]] const bool g_calendarMade = QCalendar().isValid();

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

// Appends one line to the log at path, or where that cannot be used to the
// user's own folder, or else to standard error (the caller holds g_mutex).
bool writeLine(const QString& path, const QByteArray& line)
{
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

// ---- Floods ----------------------------------------------------------------
// A run is a series of messages of one kind, each within kRunGapMs of the one
// before. Of a run of one message (type, context and the very same text) the
// first line is written; of a run of one source (type and context) at most
// kSourceLines. The lines left out are counted, and one line gives the count:
// before the next line that is written, with the first message after the run
// ended, every kReportMs while it goes on, at the day's change, before a
// fatal message and when the program ends. When no message follows, the
// count is written once the run has been idle for more than kRunGapMs on the
// count clock (seam::setClock), by a thread of its own, the flusher: the log
// then holds it even if the process is killed afterwards.

constexpr qint64 kRunGapMs = 1000;
constexpr qint64 kReportMs = 60000;
constexpr int kSourceLines = 100;
constexpr size_t kRepeats = 32;
constexpr size_t kSources = 64;

struct Run {
    QString key;
    QtMsgType type = QtDebugMsg;
    QByteArray file, function, category;
    int line = 0;
    bool bySource = false;
    qint64 seen = 0;      // its last message (clockOf)
    qint64 idle = 0;      // when that message came, on the count clock
    qint64 reported = 0;  // its start, or when its count was last written
    int written = 0;     // lines written in full
    // Lines left out since the count was last written.
    qint64 left = 0;
    QDateTime leftFirst, leftLast;
    QString leftText;    // the last of them
    QString path;        // the log its last line written went to
};

// The thread that writes the counts of runs that ended with no message
// after them. Its state is guarded by g_mutex.
struct Flusher {
    std::thread thread;
    std::condition_variable_any wake;    // a count is pending, the clock moved, or stop
    std::condition_variable_any looked;  // a look at the clock was done
    bool stop = false;
    quint64 asked = 0;   // looks asked for (seam::clockMoved)
    quint64 done = 0;    // the last of them done
    // The flusher of the process this one was forked from: its thread is
    // not in this process, so it is never joined or freed here.
    Flusher* inherited = nullptr;
};

struct Flood {
    std::vector<Run> repeats, sources;
    QDate day;
    pid_t owner = getpid();
    bool atExit = false;      // the exit routine is registered
    bool atAppEnd = false;    // the application's post routine is
    Flusher* flusher = nullptr;
    pid_t flusherOwner = 0;   // the process whose thread it is
};

Flood& flood()
{
    static Flood f;
    return f;
}

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<seam::Clock> g_clock{nullptr};

// The count clock, in milliseconds.
qint64 countClock()
{
    const seam::Clock clock = g_clock.load();
    return clock ? clock() : steadyMs();
}

void appendNumber(QString& key, long long n)
{
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    key += QLatin1String(digits, int(end - digits));
}

// Type and context as one key: each name byte for byte after its length, so
// that no two sources share a key whatever their names hold, and a message's
// text can follow the key to make the key of that message. Made in one piece
// of memory: it is made for every message.
QString sourceKey(QtMsgType type, const QMessageLogContext& c)
{
    const QLatin1String names[] = {QLatin1String(c.file ? c.file : ""), QLatin1String(c.function ? c.function : ""),
                                   QLatin1String(c.category ? c.category : "")};
    QString key;
    key.reserve(4 * 24 + names[0].size() + names[1].size() + names[2].size());
    appendNumber(key, type);
    for (const QLatin1String& name : names) {
        key += QLatin1Char(' ');
        appendNumber(key, name.size());
        key += QLatin1Char(':');
        key += name;
    }
    key += QLatin1Char(' ');
    appendNumber(key, c.line);
    key += QLatin1Char(':');
    return key;
}

Run* find(std::vector<Run>& runs, const QString& key)
{
    for (Run& r : runs)
        if (r.key == key)
            return &r;
    return nullptr;
}

// Writes the count of the run's lines left out, as a line of their type and
// context stamped with the last of them.
void writeLeftOut(Run& r)
{
    // A run whose first line is still on its way to the log: its count
    // follows that line.
    if (r.left == 0 || r.path.isEmpty())
        return;
    const QString since = r.leftFirst.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss:zzz"));
    const QString text =
        r.bySource ? QStringLiteral("%1 [%2 more %3 from the same source left out since %4]")
                         .arg(r.leftText)
                         .arg(r.left)
                         .arg(r.left == 1 ? QStringLiteral("line") : QStringLiteral("lines"), since)
                   : QStringLiteral("%1 [repeated %2 more %3 since %4]")
                         .arg(r.leftText)
                         .arg(r.left)
                         .arg(r.left == 1 ? QStringLiteral("time") : QStringLiteral("times"), since);
    const QMessageLogContext context(r.file.isNull() ? nullptr : r.file.constData(), r.line,
                                     r.function.isNull() ? nullptr : r.function.constData(),
                                     r.category.isNull() ? nullptr : r.category.constData());
    writeLine(r.path, formatLine(r.type, context, text, r.leftLast).toUtf8() + "\r\n");
    r.left = 0;
    r.leftText.clear();
}

// Every count not yet written, the oldest last line first.
void writeAllLeftOut(Flood& f)
{
    std::vector<Run*> due;
    for (std::vector<Run>* runs : {&f.repeats, &f.sources})
        for (Run& r : *runs)
            if (r.left > 0)
                due.push_back(&r);
    std::stable_sort(due.begin(), due.end(),
                     [](const Run* a, const Run* b) { return a->leftLast < b->leftLast; });
    for (Run* r : due)
        writeLeftOut(*r);
}

void endAll(Flood& f)
{
    writeAllLeftOut(f);
    f.repeats.clear();
    f.sources.clear();
}

// A message's time in milliseconds on the local clock, as the log's stamps
// show it: cheap, where QDateTime's own arithmetic converts local times
// through the time zone each time (a change of the clock, as for summer
// time, ends the runs).
qint64 clockOf(const QDateTime& t)
{
    return t.date().toJulianDay() * 86400000LL + t.time().msecsSinceStartOfDay();
}

// Ends the runs whose last message lies more than the gap before now (or
// after it: the clock was set back), and writes the count of those going on
// that was last written kReportMs ago. Threads may bring their messages a
// little out of order, so a slightly earlier time goes on a run.
void endRunsBefore(Flood& f, qint64 now)
{
    for (std::vector<Run>* runs : {&f.repeats, &f.sources}) {
        for (size_t i = 0; i < runs->size();) {
            Run& r = (*runs)[i];
            const qint64 gap = now - r.seen;
            if (gap > kRunGapMs || gap < -kRunGapMs) {
                writeLeftOut(r);
                runs->erase(runs->begin() + long(i));
                continue;
            }
            const qint64 sinceReport = now - r.reported;
            if (r.left > 0 && sinceReport >= kReportMs) {
                writeLeftOut(r);
                r.reported = now;
            } else if (sinceReport < -kRunGapMs) {
                r.reported = now;
            }
            ++i;
        }
    }
}

// A new run in runs; the one seen longest ago makes room.
Run& add(std::vector<Run>& runs, size_t most, const QString& key, QtMsgType type,
         const QMessageLogContext& context, qint64 now)
{
    if (runs.size() >= most) {
        auto oldest = std::min_element(runs.begin(), runs.end(),
                                       [](const Run& a, const Run& b) { return a.seen < b.seen; });
        writeLeftOut(*oldest);
        runs.erase(oldest);
    }
    Run r;
    r.key = key;
    r.type = type;
    r.file = context.file ? QByteArray(context.file) : QByteArray();
    r.line = context.line;
    r.function = context.function ? QByteArray(context.function) : QByteArray();
    r.category = context.category ? QByteArray(context.category) : QByteArray();
    r.bySource = &runs == &flood().sources;
    r.seen = r.reported = now;
    r.idle = countClock();
    runs.push_back(std::move(r));
    return runs.back();
}

// Whether the run's first line has reached the log: one whose line is still
// on its way is that line's writer's to go on with.
bool logged(const Run& r)
{
    return !r.path.isEmpty();
}

// Ends the runs idle for more than the gap at tick, writing their counts,
// the oldest last line first.
void endIdleRuns(Flood& f, qint64 tick)
{
    const auto ended = [tick](const Run& r) { return logged(r) && tick - r.idle > kRunGapMs; };
    std::vector<Run*> due;
    for (std::vector<Run>* runs : {&f.repeats, &f.sources})
        for (Run& r : *runs)
            if (r.left > 0 && ended(r))
                due.push_back(&r);
    std::stable_sort(due.begin(), due.end(),
                     [](const Run* a, const Run* b) { return a->leftLast < b->leftLast; });
    for (Run* r : due)
        writeLeftOut(*r);
    for (std::vector<Run>* runs : {&f.repeats, &f.sources})
        runs->erase(std::remove_if(runs->begin(), runs->end(), ended), runs->end());
}

// How long from tick until the next pending count is due; -1 when none is
// pending.
qint64 nextDue(const Flood& f, qint64 tick)
{
    qint64 wait = -1;
    for (const std::vector<Run>* runs : {&f.repeats, &f.sources})
        for (const Run& r : *runs)
            if (r.left > 0 && logged(r)) {
                const qint64 in = std::max<qint64>(0, r.idle + kRunGapMs + 1 - tick);
                wait = wait < 0 ? in : std::min(wait, in);
            }
    return wait;
}

void flushLoop(Flusher* self)
{
    std::unique_lock<QBasicMutex> lock(g_mutex);
    while (!self->stop) {
        const quint64 asked = self->asked;
        Flood& f = flood();
        const qint64 tick = countClock();
        if (f.owner == getpid())
            endIdleRuns(f, tick);
        self->done = asked;
        self->looked.notify_all();
        if (self->stop || self->asked != asked)
            continue;
        const qint64 wait = nextDue(f, tick);
        if (wait < 0)
            self->wake.wait(lock);
        else
            self->wake.wait_for(lock, std::chrono::milliseconds(wait));
    }
}

// No fork copies g_mutex held by another thread (the flusher's above all):
// a child would wait on it for ever.
void lockForFork()
{
    g_mutex.lock();
}

void unlockAfterFork()
{
    g_mutex.unlock();
}

// Starts this process's flusher, once (the caller holds g_mutex). Where no
// thread can be started the counts wait for the next message or the end.
void startFlusher(Flood& f)
{
    if (f.flusher && f.flusherOwner == getpid())
        return;
    static bool forkHandlers = false;
    if (!forkHandlers) {
        forkHandlers = true;
        pthread_atfork(lockForFork, unlockAfterFork, unlockAfterFork);
    }
    Flusher* self = new (std::nothrow) Flusher;
    if (!self)
        return;
    // The thread takes no signals: they reach the program's threads as
    // before, and no handler runs while it holds g_mutex.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    bool started = true;
    try {
        self->thread = std::thread(flushLoop, self);
    } catch (const std::system_error&) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!started) {
        delete self;
        return;
    }
    self->inherited = f.flusher;
    f.flusher = self;
    f.flusherOwner = getpid();
}

// Ends this process's flusher for good, as the process ends (the caller
// holds lock on g_mutex). It stays in place, stopped: no other is started.
void stopFlusher(Flood& f, std::unique_lock<QBasicMutex>& lock)
{
    Flusher* self = f.flusher;
    if (!self || f.flusherOwner != getpid() || self->stop)
        return;
    self->stop = true;
    self->wake.notify_all();
    self->looked.notify_all();
    lock.unlock();
    self->thread.join();
    lock.lock();
}

void endRunsAtExit()
{
    {
        std::unique_lock<QBasicMutex> lock(g_mutex);
        stopFlusher(flood(), lock);
    }
    endRuns();
}

void endRunsAtAppEnd()
{
    {
        QMutexLocker lock(&g_mutex);
        flood().atAppEnd = false;
    }
    endRuns();
}

// Counts a line left out of the run; the counts are written when the run
// ends, by the flusher if no message comes, and at the program's end at the
// latest.
void leaveOut(Flood& f, Run& r, const QString& msg, const QDateTime& at, qint64 now, qint64 tick)
{
    if (r.left == 0)
        r.leftFirst = at;
    ++r.left;
    r.leftLast = at;
    r.leftText = msg;
    r.seen = now;
    r.idle = tick;
    if (!f.atExit) {
        f.atExit = true;
        std::atexit(endRunsAtExit);
    }
    if (!f.atAppEnd) {
        f.atAppEnd = true;
        qAddPostRoutine(endRunsAtAppEnd);
    }
    if (r.left == 1) {
        startFlusher(f);
        if (f.flusher && f.flusherOwner == getpid())
            f.flusher->wake.notify_one();
    }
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
    const QString source = sourceKey(type, context);
    const QString message = source + msg;
    if (type != QtFatalMsg) {
        QMutexLocker lock(&g_mutex);
        Flood& f = flood();
        if (f.owner != getpid()) {
            // A forked copy: what its parent left out is the parent's to count.
            f.repeats.clear();
            f.sources.clear();
            f.owner = getpid();
        }
        const QDate day = now.date();
        if (f.day.isValid() && f.day != day)
            endAll(f);
        f.day = day;
        const qint64 clock = clockOf(now);
        const qint64 tick = countClock();
        endRunsBefore(f, clock);

        Run* ownSource = find(f.sources, source);
        if (ownSource) {
            ownSource->seen = clock;
            ownSource->idle = tick;
        }
        Run* ownRepeat = find(f.repeats, message);
        if (ownRepeat && ownRepeat->written > 0) {
            leaveOut(f, *ownRepeat, msg, now, clock, tick);
            return true;
        }
        if (!ownSource)
            ownSource = &add(f.sources, kSources, source, type, context, clock);
        // Past the cap a new text takes no room from the runs of repeats.
        if (ownSource->written >= kSourceLines) {
            leaveOut(f, *ownSource, msg, now, clock, tick);
            return true;
        }
        if (!ownRepeat)
            ownRepeat = &add(f.repeats, kRepeats, message, type, context, clock);
        ownRepeat->seen = clock;
        ownRepeat->idle = tick;
        // Taken now, so that a repeat from another thread meanwhile is left out.
        ++ownSource->written;
        ++ownRepeat->written;
    }

    // A line to write: icon.ini is read outside the lock (a line left out
    // costs no read of it).
    const QString path = logFilePath(now.date());
    const QByteArray line = formatLine(type, context, msg, now).toUtf8() + "\r\n";
    QMutexLocker lock(&g_mutex);
    Flood& f = flood();
    // The counts of these runs go where their line goes.
    for (Run* r : {find(f.sources, source), find(f.repeats, message)})
        if (r)
            r->path = path;
    writeAllLeftOut(f);
    return writeLine(path, line);
}

void endRuns()
{
    QMutexLocker lock(&g_mutex);
    Flood& f = flood();
    if (f.owner == getpid())
        endAll(f);
    f.repeats.clear();
    f.sources.clear();
}

namespace seam {

void setClock(Clock clock)
{
    QMutexLocker lock(&g_mutex);
    g_clock.store(clock);
    // The runs going on are idle from now on the new clock.
    const qint64 tick = countClock();
    Flood& f = flood();
    for (std::vector<Run>* runs : {&f.repeats, &f.sources})
        for (Run& r : *runs)
            r.idle = tick;
}

void clockMoved()
{
    std::unique_lock<QBasicMutex> lock(g_mutex);
    Flood& f = flood();
    Flusher* self = f.flusher;
    if (!self || f.flusherOwner != getpid())
        return;
    const quint64 asked = ++self->asked;
    self->wake.notify_all();
    self->looked.wait(lock, [&] { return self->stop || self->done >= asked; });
}

}  // namespace seam

}  // namespace zvlog

namespace {

// The local time now. The zone's offset is looked up once a second on each
// thread (the look-up reads the zone's file), not for every message: a flood
// of messages then costs little more than the counting. Offsets change on
// whole seconds, so the time is the local time to the millisecond.
QDateTime localNow()
{
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local int offset = 0;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 s = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (s != second) {
        offset = QDateTime::fromMSecsSinceEpoch(s * 1000).offsetFromUtc();
        second = s;
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset);
}

}  // namespace

void MsgOutput(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    zvlog::writeMessage(type, context, msg, localNow());
    // A fatal message is on disk before the process ends.
    if (type == QtFatalMsg)
        std::abort();
}
