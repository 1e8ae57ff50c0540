#pragma once
// Process-wide folder watcher: turns a changed folder listing into created,
// deleted and renamed events, and tells which files changed under their
// names once their writers are done with them.
#include <QFileSystemWatcher>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QSocketNotifier;

// The time of the watcher's quiet period, in milliseconds. The watcher asks
// wakeAt() for the moment it wants to look again, and looks when due()
// comes. Tests give it one they drive.
class WatchClock : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual qint64 nowMs() const = 0;
    // due() once nowMs() has reached ms; a later call replaces an earlier.
    virtual void wakeAt(qint64 ms) = 0;

signals:
    void due();
};

class FileSystemWatcher : public QObject {
    Q_OBJECT
public:
    // How long a file written to, and not closed, must stay unchanged before
    // its writer counts as done.
    static constexpr qint64 kQuietMs = 1000;

    static FileSystemWatcher* getInstance();
    static void addWatchPath(QString path);
    static void removeWatchPath(QString path);

    // The listing a folder change is compared with: names of files and
    // sub-directories, directories first.
    static QStringList listing(const QString& path);

    // Whether a writer is still at the file name of the watched folder path:
    // a write to it (or its creation) was seen, and since then it was not
    // closed, not replaced and not left alone for kQuietMs. The clock is
    // looked at only while some file is being written. On the GUI thread.
    static bool isBeingWritten(const QString& path, const QString& name);
    // The clock of the quiet period; nullptr (or a clock deleted since) is
    // the steady clock. Not owned.
    static void setClock(WatchClock* clock);

signals:
    void signalFileCreated(const QString& path, const QString& name);
    void signalFileDeleted(const QString& path, const QString& name);
    void signalFileNameChanged(const QString& path, const QString& oldName, const QString& newName);
    void signalFileModified(const QString& path, const QString& name);
    void signalFileAttributeChanged(const QString& path, const QString& name);
    // The file name of path may hold other bytes or be another file now,
    // and no writer is known to be at it: it was closed after writing, left
    // alone for kQuietMs, renamed onto the name or its attributes changed;
    // or the folder was replaced or changes may have been missed.
    void signalFileChanged(const QString& path, const QString& name);

public slots:
    void directoryUpdated(const QString& path);
    void fileUpdated(const QString& path);

private:
    explicit FileSystemWatcher(QObject* parent = nullptr);
    ~FileSystemWatcher() override;
    static FileSystemWatcher* instance();

    // inotify's watch of path; false when it cannot be had.
    bool watch(const QString& path);
    void unwatch(const QString& path);
    void readEvents();
    // After the folder at path went away or was replaced, or after events
    // were lost: watches what the path names now (rewatch), reports the
    // names that came and went, and every name still there as changed. A
    // folder gone is waited for (waitFor).
    void resync(const QString& path, bool rewatch);
    // A followed folder that is not there: its nearest folder that is (its
    // parent, or further up) is watched for the names on the way to it.
    // When the folder is there again it is watched and its names are
    // reported as they come (resync).
    void waitFor(const QString& path);
    void stopWaiting(const QString& path);
    // Ends the inotify watch wd unless a followed folder or a wait uses it.
    void releaseWatch(int wd);
    // Reports the files whose quiet period is over.
    void lookAtWriters();
    void armQuietPeriod();
    WatchClock* clock() const;

    static FileSystemWatcher* m_pInstance;
    // Folders inotify cannot watch fall back to Qt's watcher: names only.
    QFileSystemWatcher* m_pSystemWatcher = nullptr;
    QMap<QString, QStringList> m_currentContentsMap;
    QMap<QString, QStringList> m_currentUpdatasMap;

    int m_inotify = -1;
    QSocketNotifier* m_notifier = nullptr;
    QHash<int, QString> m_wdPath;
    QHash<QString, int> m_pathWd;
    // Followed folders that are not there, by the folder watched for them;
    // and those folders' watches (one inotify watch may also be a followed
    // folder's).
    QHash<QString, QString> m_waitingAt;
    QHash<int, QString> m_wdWaitedAt;
    QHash<QString, int> m_waitedAtWd;
    // By folder and name: the time of the last write seen to a file whose
    // writer is not known to be done.
    QHash<QString, QHash<QString, qint64>> m_writing;
    WatchClock* m_steady = nullptr;
    QPointer<WatchClock> m_clock;
    qint64 m_wakeAt = -1;
};
