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
    bool tryToRun();
    void release();

private:
    const QString key;
    const QString memLockKey;
    const QString sharedmemKey;
    QSharedMemory sharedMem;
    QSystemSemaphore memLock;
};
