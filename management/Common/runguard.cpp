#include "runguard.h"

#include <QCryptographicHash>

QString generateKeyHash(const QString& key, const QString& salt)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(key.toUtf8());
    hash.addData(salt.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

RunGuard::RunGuard(const QString& key)
    : key(key),
      memLockKey(generateKeyHash(key, QStringLiteral("_memLockKey"))),
      sharedmemKey(generateKeyHash(key, QStringLiteral("_sharedmemKey"))),
      sharedMem(sharedmemKey),
      memLock(memLockKey, 1)
{
    // Attaching and letting go clears a segment left by a crashed instance.
    if (!memLock.acquire()) {
        error = memLock.errorString();
        return;
    }
    {
        QSharedMemory fix(sharedmemKey);
        fix.attach();
    }
    memLock.release();
}

RunGuard::~RunGuard()
{
    release();
}

bool RunGuard::lockedLook()
{
    if (sharedMem.attach()) {
        sharedMem.detach();
        return true;
    }
    // No segment is the one answer that means "nobody runs"; a segment of
    // this key that cannot be opened is no copy of this user's program.
    if (sharedMem.error() != QSharedMemory::NotFound)
        error = sharedMem.errorString();
    return false;
}

bool RunGuard::isAnotherRunning()
{
    error.clear();
    if (sharedMem.isAttached())
        return false;
    if (!memLock.acquire()) {
        error = memLock.errorString();
        return false;
    }
    const bool running = lockedLook();
    memLock.release();
    return running;
}

bool RunGuard::tryToRun()
{
    error.clear();
    if (sharedMem.isAttached())
        return true;
    // The look and the creation under one hold of the lock: of two copies
    // starting at once exactly one creates the segment, the other sees it.
    if (!memLock.acquire()) {
        error = memLock.errorString();
        return false;
    }
    bool created = false;
    if (!lockedLook() && error.isEmpty()) {
        created = sharedMem.create(8);
        if (!created)
            error = sharedMem.errorString();
    }
    memLock.release();
    if (!created)
        release();
    return created;
}

void RunGuard::release()
{
    if (!sharedMem.isAttached())
        return;
    const bool locked = memLock.acquire();
    sharedMem.detach();
    if (locked)
        memLock.release();
}
