#pragma once
// Single-instance guard on a shared-memory segment named after a key.
#include <QSharedMemory>
#include <QString>
#include <QSystemSemaphore>

QString generateKeyHash(const QString& key, const QString& salt);

class RunGuard {
public:
    explicit RunGuard(const QString& key);
    ~RunGuard();
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

    bool isAnotherRunning();
    // True when this guard now holds the segment. False when another copy
    // holds it, or when the guard cannot be made at all (errorString()).
    bool tryToRun();
    void release();

    // Why the last isAnotherRunning() or tryToRun() could not tell: the lock
    // or the segment cannot be made (no writable temp folder, no System V
    // IPC, a key taken by a segment this user cannot open). Empty when the
    // answer was a real one.
    QString errorString() const { return error; }

private:
    // Looks for a running copy while the lock is held: true when one holds
    // the segment; false with `error` set when the look itself failed.
    bool lockedLook();

    const QString key;
    const QString memLockKey;
    const QString sharedmemKey;
    QSharedMemory sharedMem;
    QSystemSemaphore memLock;
    QString error;
};
