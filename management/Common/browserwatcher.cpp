#include "browserwatcher.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// What a folder's watch is told: its names coming and going, writes and
// closes of its files, their attributes, and the folder itself going away.
// Events of a file unlinked while still open are not its old name's.
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                   IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK;
// What the folder watched for a followed folder that is not there is told:
// names that come, and it going away itself. Added to what the folder's
// watch may be told already as a followed folder.
constexpr uint32_t kWaitEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// The folder that holds path ("/" holds itself).
QString parentOf(const QString& path)
{
    return QFileInfo(path).path();
}

// The nearest folder above path that is there now.
QString nearestFolderAbove(const QString& path)
{
    QString at = parentOf(path);
    while (!QFileInfo(at).isDir() && parentOf(at) != at)
        at = parentOf(at);
    return at;
}

class SteadyClock : public WatchClock {
public:
    explicit SteadyClock(QObject* parent) : WatchClock(parent)
    {
        m_started.start();
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &WatchClock::due);
    }
    qint64 nowMs() const override { return m_started.elapsed(); }
    void wakeAt(qint64 ms) override { m_timer.start(int(qBound<qint64>(0, ms - nowMs(), 1 << 30))); }

private:
    QElapsedTimer m_started;
    QTimer m_timer;
};

}  // namespace

FileSystemWatcher* FileSystemWatcher::m_pInstance = nullptr;

FileSystemWatcher::FileSystemWatcher(QObject* parent) : QObject(parent) {}

FileSystemWatcher::~FileSystemWatcher()
{
    if (m_inotify >= 0)
        ::close(m_inotify);
}

FileSystemWatcher* FileSystemWatcher::getInstance()
{
    return m_pInstance;
}

FileSystemWatcher* FileSystemWatcher::instance()
{
    if (!m_pInstance) {
        // Lives as long as the application; the application deletes it.
        m_pInstance = new FileSystemWatcher(QCoreApplication::instance());
        m_pInstance->m_pSystemWatcher = new QFileSystemWatcher(m_pInstance);
        connect(m_pInstance->m_pSystemWatcher, &QFileSystemWatcher::directoryChanged, m_pInstance,
                &FileSystemWatcher::directoryUpdated);
        connect(m_pInstance->m_pSystemWatcher, &QFileSystemWatcher::fileChanged, m_pInstance,
                &FileSystemWatcher::fileUpdated);
        connect(m_pInstance, &QObject::destroyed, [] { m_pInstance = nullptr; });
        m_pInstance->m_steady = new SteadyClock(m_pInstance);
        connect(m_pInstance->m_steady, &WatchClock::due, m_pInstance, &FileSystemWatcher::lookAtWriters);
        m_pInstance->m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_pInstance->m_inotify >= 0) {
            m_pInstance->m_notifier =
                new QSocketNotifier(m_pInstance->m_inotify, QSocketNotifier::Read, m_pInstance);
            connect(m_pInstance->m_notifier, &QSocketNotifier::activated, m_pInstance,
                    &FileSystemWatcher::readEvents);
        } else {
            qWarning("Folder watcher: no inotify (%s); files changed under their names are not followed",
                     std::strerror(errno));
        }
    }
    return m_pInstance;
}

WatchClock* FileSystemWatcher::clock() const
{
    return m_clock ? m_clock.data() : m_steady;
}

void FileSystemWatcher::setClock(WatchClock* clock)
{
    FileSystemWatcher* w = instance();
    if (w->m_clock)
        disconnect(w->m_clock, &WatchClock::due, w, &FileSystemWatcher::lookAtWriters);
    w->m_clock = clock;
    if (clock)
        connect(clock, &WatchClock::due, w, &FileSystemWatcher::lookAtWriters);
    // Times of the old clock mean nothing to the new one: the quiet periods
    // start again.
    const qint64 now = w->clock()->nowMs();
    for (auto& names : w->m_writing)
        for (qint64& t : names)
            t = now;
    w->m_wakeAt = -1;
    w->armQuietPeriod();
}

QStringList FileSystemWatcher::listing(const QString& path)
{
    return QDir(path).entryList(QDir::NoDotAndDotDot | QDir::AllDirs | QDir::Files, QDir::DirsFirst);
}

bool FileSystemWatcher::isBeingWritten(const QString& path, const QString& name)
{
    if (!m_pInstance)
        return false;
    const auto folder = m_pInstance->m_writing.constFind(path);
    return folder != m_pInstance->m_writing.constEnd() && folder->contains(name);
}

bool FileSystemWatcher::watch(const QString& path)
{
    if (m_inotify < 0)
        return false;
    const int wd = inotify_add_watch(m_inotify, QFile::encodeName(path).constData(), kFolderEvents);
    if (wd < 0) {
        qWarning("Folder watcher: cannot watch %s: %s", qUtf8Printable(path), std::strerror(errno));
        return false;
    }
    // The same folder seen again keeps its watch.
    const int old = m_pathWd.value(path, -1);
    if (old >= 0 && old != wd) {
        m_wdPath.remove(old);
        releaseWatch(old);
    }
    m_wdPath.insert(wd, path);
    m_pathWd.insert(path, wd);
    return true;
}

void FileSystemWatcher::unwatch(const QString& path)
{
    const auto it = m_pathWd.find(path);
    if (it != m_pathWd.end()) {
        const int wd = it.value();
        m_pathWd.erase(it);
        m_wdPath.remove(wd);
        releaseWatch(wd);
    }
    m_writing.remove(path);
}

void FileSystemWatcher::releaseWatch(int wd)
{
    if (!m_wdPath.contains(wd) && !m_wdWaitedAt.contains(wd))
        inotify_rm_watch(m_inotify, wd);
}

void FileSystemWatcher::stopWaiting(const QString& path)
{
    const auto it = m_waitingAt.find(path);
    if (it == m_waitingAt.end())
        return;
    const QString at = it.value();
    m_waitingAt.erase(it);
    for (const QString& other : qAsConst(m_waitingAt))
        if (other == at)
            return;
    const int wd = m_waitedAtWd.take(at);
    m_wdWaitedAt.remove(wd);
    releaseWatch(wd);
}

void FileSystemWatcher::waitFor(const QString& path)
{
    // Each round goes at least one folder further towards path.
    for (int round = 0; round < 4096 && m_currentContentsMap.contains(path); ++round) {
        if (QFileInfo(path).isDir()) {
            stopWaiting(path);
            if (!watch(path)) {
                qWarning("Folder watcher: %s is back but cannot be watched; it is followed no more",
                         qUtf8Printable(path));
                return;
            }
            qInfo().noquote() << QStringLiteral("Watched folder %1 is back").arg(path);
            resync(path, false);
            return;
        }
        const QString at = nearestFolderAbove(path);
        if (m_waitingAt.value(path) != at) {
            stopWaiting(path);
            const int wd = m_inotify < 0 ? -1
                                         : inotify_add_watch(m_inotify, QFile::encodeName(at).constData(),
                                                             kWaitEvents | IN_MASK_ADD | IN_ONLYDIR);
            if (wd < 0) {
                qWarning("Folder watcher: %s is gone and %s cannot be watched for it; it is followed no more",
                         qUtf8Printable(path), qUtf8Printable(at));
                return;
            }
            const int old = m_waitedAtWd.value(at, -1);
            if (old >= 0 && old != wd) {
                // at is another folder now: every wait there moves to its watch.
                m_wdWaitedAt.remove(old);
                releaseWatch(old);
            }
            m_waitingAt.insert(path, at);
            m_waitedAtWd.insert(at, wd);
            m_wdWaitedAt.insert(wd, at);
        }
        // A step on the way made before the watch began is looked at now.
        if (nearestFolderAbove(path) == at && !QFileInfo(path).isDir())
            return;
    }
}

void FileSystemWatcher::addWatchPath(QString path)
{
    qInfo().noquote() << QStringLiteral("Add to watch: %1").arg(path);
    FileSystemWatcher* w = instance();
    if (path.isEmpty())
        return;
    if (!QFileInfo::exists(path)) {
        // Followed from when it is made.
        w->m_currentContentsMap[path] = QStringList();
        w->waitFor(path);
        return;
    }
    const bool dir = QFileInfo(path).isDir();
    if (!w->watch(path)) {
        w->m_pSystemWatcher->addPath(path);
        if (dir)
            qWarning("Folder watcher: only names are followed in %s", qUtf8Printable(path));
    }
    if (dir)
        w->m_currentContentsMap[path] = listing(path);
}

void FileSystemWatcher::removeWatchPath(QString path)
{
    qInfo().noquote() << QStringLiteral("Remove watch: %1").arg(path);
    FileSystemWatcher* w = instance();
    if (path.isEmpty())
        return;
    const bool qt = w->m_pSystemWatcher->directories().contains(path);
    if (!qt && !w->m_pathWd.contains(path) && !w->m_currentContentsMap.contains(path))
        return;
    if (qt)
        w->m_pSystemWatcher->removePath(path);
    w->stopWaiting(path);
    w->unwatch(path);
    w->m_currentContentsMap.remove(path);
    w->armQuietPeriod();
}

void FileSystemWatcher::directoryUpdated(const QString& path)
{
    const QStringList oldList = m_currentContentsMap.value(path);
    const QStringList newList = listing(path);
    m_currentContentsMap[path] = newList;

    const QSet<QString> oldSet(oldList.begin(), oldList.end());
    const QSet<QString> newSet(newList.begin(), newList.end());
    QStringList added = (newSet - oldSet).values();
    QStringList removed = (oldSet - newSet).values();
    // Sorted so that one notification always pairs the same names.
    added.sort();
    removed.sort();

    if (!added.isEmpty() && !removed.isEmpty()) {
        const int pairs = qMin(added.size(), removed.size());
        for (int i = 0; i < pairs; ++i) {
            qInfo().noquote() << QStringLiteral("File Renamed from %1 to %2").arg(removed[i], added[i]);
            emit signalFileNameChanged(path, removed[i], added[i]);
        }
        // Names left over after the pairing are plain creations or deletions.
        added = added.mid(pairs);
        removed = removed.mid(pairs);
    } else if (added.isEmpty() && removed.isEmpty()) {
        qInfo() << "其他变化";
        qInfo() << QDir(path).entryList(QDir::NoDotAndDotDot | QDir::AllDirs | QDir::Files | QDir::Modified,
                                        QDir::NoSort);
        return;
    }
    if (!added.isEmpty()) {
        qInfo() << "New Files/Dirs added: " << added;
        for (const QString& name : added)
            emit signalFileCreated(path, name);
    }
    if (!removed.isEmpty()) {
        qInfo() << "Files/Dirs deleted: " << removed;
        for (const QString& name : removed)
            emit signalFileDeleted(path, name);
    }
}

void FileSystemWatcher::fileUpdated(const QString& path)
{
    const QFileInfo fi(path);
    qInfo().noquote() << QStringLiteral("The file %1 at path %2 is updated").arg(fi.fileName(), fi.absolutePath());
}

void FileSystemWatcher::readEvents()
{
    // What one read of the queue tells of a folder.
    struct Folder {
        bool names = false;     // names came or went
        QStringList changed;    // files changed under their names, in order
        QSet<QString> listed;
    };
    QMap<QString, Folder> folders;
    QStringList gone;  // folders that went away or were moved
    QSet<QString> waitedAt;  // folders watched for one that is gone, that changed
    bool lost = false;
    const qint64 now = clock()->nowMs();
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(m_inotify, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
            at += ssize_t(sizeof(inotify_event) + ev->len);
            if (ev->mask & IN_Q_OVERFLOW) {
                lost = true;
                continue;
            }
            const auto waited = m_wdWaitedAt.constFind(ev->wd);
            if (waited != m_wdWaitedAt.constEnd() && (ev->mask & (kWaitEvents | IN_IGNORED | IN_UNMOUNT)))
                waitedAt.insert(waited.value());
            const auto watched = m_wdPath.constFind(ev->wd);
            if (watched == m_wdPath.constEnd())
                continue;  // a watch given up since
            const QString path = watched.value();
            if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                if (!gone.contains(path))
                    gone << path;
                continue;
            }
            if (ev->len == 0 || ev->name[0] == '\0') {
                fileUpdated(path);  // a watched file, not a folder
                continue;
            }
            const QString name = QFile::decodeName(ev->name);
            Folder& f = folders[path];
            if (ev->mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO))
                f.names = true;
            if (ev->mask & IN_ISDIR)
                continue;  // sub-folders: their names are all there is
            QHash<QString, qint64>& writing = m_writing[path];
            if (ev->mask & (IN_CREATE | IN_MODIFY)) {
                writing.insert(name, now);
                continue;
            }
            if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) {
                writing.remove(name);
                continue;
            }
            // Closed after writing, another file renamed onto the name, or
            // its attributes changed (while written to, the write's end tells).
            if (ev->mask & (IN_CLOSE_WRITE | IN_MOVED_TO))
                writing.remove(name);
            if (!writing.contains(name) && !f.listed.contains(name)) {
                f.listed.insert(name);
                f.changed << name;
            }
        }
    }
    // The names first, so that a new file has its row before it is changed.
    for (auto f = folders.cbegin(); f != folders.cend(); ++f)
        if (f->names && m_currentContentsMap.contains(f.key()))
            directoryUpdated(f.key());
    for (const QString& path : gone)
        resync(path, true);
    // A name on the way to a folder that is gone came, or the folder watched
    // for it went away too.
    QStringList waiting;
    for (auto it = m_waitingAt.cbegin(); it != m_waitingAt.cend(); ++it)
        if (lost || waitedAt.contains(it.value()))
            waiting << it.key();
    for (const QString& path : waiting)
        waitFor(path);
    for (auto f = folders.cbegin(); f != folders.cend(); ++f)
        for (const QString& name : f->changed)
            // Still watched (a receiver may have stopped it) and not written again.
            if (m_currentContentsMap.contains(f.key()) && !isBeingWritten(f.key(), name))
                emit signalFileChanged(f.key(), name);
    if (lost) {
        qWarning("Folder watcher: events were lost; every watched folder is compared again");
        for (const QString& path : m_currentContentsMap.keys())
            resync(path, false);
    }
    armQuietPeriod();
}

void FileSystemWatcher::resync(const QString& path, bool rewatch)
{
    if (!m_currentContentsMap.contains(path)) {
        if (rewatch)
            unwatch(path);  // a watched file gone
        return;
    }
    const QStringList before = m_currentContentsMap.value(path);
    bool gone = false;
    if (rewatch) {
        // The watch stays with the folder it was given: one that went away
        // or moved is followed no more, and what the path names now is.
        unwatch(path);
        gone = !QFileInfo(path).isDir();
        if (!gone && !watch(path))
            qWarning("Folder watcher: %s cannot be watched; it is followed no more", qUtf8Printable(path));
        else if (!gone)
            qInfo().noquote() << QStringLiteral("Watched folder %1 was replaced").arg(path);
    }
    directoryUpdated(path);
    const QStringList after = m_currentContentsMap.value(path);
    const QSet<QString> still(after.begin(), after.end());
    for (const QString& name : before)
        if (still.contains(name) && m_currentContentsMap.contains(path) && !isBeingWritten(path, name))
            emit signalFileChanged(path, name);
    if (gone && m_currentContentsMap.contains(path)) {
        qWarning("Folder watcher: %s is gone; it is followed again when it comes back", qUtf8Printable(path));
        waitFor(path);
    }
}

void FileSystemWatcher::lookAtWriters()
{
    m_wakeAt = -1;
    const qint64 now = clock()->nowMs();
    QList<QPair<QString, QString>> done;
    for (auto folder = m_writing.begin(); folder != m_writing.end(); ++folder) {
        for (auto file = folder->begin(); file != folder->end();) {
            if (now - file.value() >= kQuietMs) {
                done << qMakePair(folder.key(), file.key());
                file = folder->erase(file);
            } else {
                ++file;
            }
        }
    }
    for (const auto& d : done)
        if (m_currentContentsMap.contains(d.first))
            emit signalFileChanged(d.first, d.second);
    armQuietPeriod();
}

void FileSystemWatcher::armQuietPeriod()
{
    qint64 first = -1;
    for (const auto& names : qAsConst(m_writing))
        for (qint64 t : names)
            if (first < 0 || t < first)
                first = t;
    if (first < 0 || first + kQuietMs == m_wakeAt)
        return;
    m_wakeAt = first + kQuietMs;
    clock()->wakeAt(m_wakeAt);
}
