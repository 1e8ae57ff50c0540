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
    memLock.acquire();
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

bool RunGuard::isAnotherRunning()
{
    if (sharedMem.isAttached())
        return false;
    memLock.acquire();
    const bool running = sharedMem.attach();
    if (running)
        sharedMem.detach();
    memLock.release();
    return running;
}

bool RunGuard::tryToRun()
{
    if (isAnotherRunning())
        return false;
    memLock.acquire();
    const bool created = sharedMem.create(8);
    memLock.release();
    if (!created) {
        release();
        return false;
    }
    return true;
}

void RunGuard::release()
{
    memLock.acquire();
    if (sharedMem.isAttached())
        sharedMem.detach();
    memLock.release();
}
