#include "runguard.h"

#include "ownfolders.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

QString generateKeyHash(const QString& key, const QString& salt)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(key.toUtf8());
    hash.addData(salt.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

key_t runGuardKeyOf(dev_t device, ino_t inode)
{
    unsigned char numbers[16];
    const quint64 d = quint64(device), i = quint64(inode);
    for (int k = 0; k < 8; ++k) {
        numbers[k] = static_cast<unsigned char>(d >> (8 * k));
        numbers[8 + k] = static_cast<unsigned char>(i >> (8 * k));
    }
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromRawData(reinterpret_cast<const char*>(numbers), sizeof numbers), QCryptographicHash::Sha1);
    quint32 key = 0;
    for (int k = 0; k < 4; ++k)
        key = (key << 8) | static_cast<unsigned char>(digest[k]);
    key &= 0x7fffffffu;
    return key_t(key == 0 ? 1 : key);
}

namespace {

// How long a start waits for the lock, which a start holds for a few calls.
constexpr long kLockWaitSeconds = 5;

union SemArg {
    int val;
    semid_ds* buf;
    unsigned short* array;
};

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString octal(unsigned mode)
{
    return QStringLiteral("%1").arg(mode, 4, 8, QLatin1Char('0'));
}

// Why a System V object with these permissions is not one the effective
// user made for itself; empty when it is. Others may not even read it: a
// read-only attach of the segment counts as much as the running copy's.
QString foreignFault(const ipc_perm& perm)
{
    const uid_t me = geteuid();
    if (perm.cuid != me)
        return QStringLiteral("made by uid %1").arg(perm.cuid);
    if (perm.uid != me)
        return QStringLiteral("owned by uid %1").arg(perm.uid);
    if (perm.mode & 077)
        return QStringLiteral("mode %1 open to others").arg(octal(perm.mode & 0777));
    return QString();
}

key_t keyOf(const struct stat& st)
{
    return runGuardKeyOf(st.st_dev, st.st_ino);
}

QString keyText(key_t key)
{
    return QStringLiteral("0x%1").arg(unsigned(key), 8, 16, QLatin1Char('0'));
}

// The key of the key file `name` in the folder, made when missing. Anything
// else at the name (a link, a file of another user, a FIFO) does not name a
// key and is replaced.
bool keyFromFile(int dirFd, const QString& folder, const QString& name, key_t* key, QString* why)
{
    const QByteArray n = QFile::encodeName(name);
    const QString path = folder + QLatin1Char('/') + name;
    for (int round = 0; round < 3; ++round) {
        struct stat st;
        if (fstatat(dirFd, n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
                *key = keyOf(st);
                return true;
            }
            if (unlinkat(dirFd, n.constData(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
                *why = QStringLiteral("key file \"%1\" is not this user's and cannot be removed: %2")
                           .arg(path, errnoText(errno));
                return false;
            }
        } else if (errno != ENOENT) {
            *why = QStringLiteral("key file \"%1\": %2").arg(path, errnoText(errno));
            return false;
        }
        const int fd = openat(dirFd, n.constData(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const bool ok = fstat(fd, &st) == 0;
            const int err = errno;
            close(fd);
            if (!ok) {
                *why = QStringLiteral("key file \"%1\": %2").arg(path, errnoText(err));
                return false;
            }
            *key = keyOf(st);
            return true;
        }
        if (errno != EEXIST) {
            *why = QStringLiteral("cannot make key file \"%1\": %2").arg(path, errnoText(errno));
            return false;
        }
        // Made by another start of this user meanwhile: look again.
    }
    *why = QStringLiteral("key file \"%1\" keeps changing").arg(path);
    return false;
}

}  // namespace

RunGuardFolder openRunGuardFolder(const char* runtimeDir, const QString& fallback)
{
    RunGuardFolder f;
    if (runtimeDir && *runtimeDir) {
        const QString path = QFile::decodeName(runtimeDir);
        QString fault;
        if (runtimeDir[0] != '/') {
            fault = QStringLiteral("not an absolute path");
        } else {
            const int fd = open(runtimeDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            fault = fd < 0 ? errnoText(errno) : zvfiles::privateFolderFault(fd);
            if (fault.isEmpty()) {
                f.fd = fd;
                f.path = path;
                return f;
            }
            if (fd >= 0)
                close(fd);
        }
        f.skipped = QStringLiteral("XDG_RUNTIME_DIR \"%1\" not used: %2").arg(path, fault);
    }

    zvfiles::Folder own = zvfiles::openPrivateFolder(fallback);
    f.path = own.path();
    if (!own.ok()) {
        f.error = own.error();
        return f;
    }
    f.fd = own.release();
    return f;
}

QString RunGuard::lockKeyFileName(const QString& key)
{
    return generateKeyHash(key, QStringLiteral("_memLockKey"));
}

QString RunGuard::segmentKeyFileName(const QString& key)
{
    return generateKeyHash(key, QStringLiteral("_sharedmemKey"));
}

RunGuard::RunGuard(const QString& key) : RunGuard(key, zvfiles::ownFolderPath(QStringLiteral("run"))) {}

RunGuard::RunGuard(const QString& key, const QString& fallback)
{
    const RunGuardFolder folder = openRunGuardFolder(std::getenv("XDG_RUNTIME_DIR"), fallback);
    if (!folder.skipped.isEmpty())
        qWarning("RunGuard: %s", qUtf8Printable(folder.skipped));
    if (folder.fd < 0) {
        setupError = QStringLiteral("no private folder for the key files: ") + folder.error;
        return;
    }
    if (keyFromFile(folder.fd, folder.path, lockKeyFileName(key), &lockKey, &setupError))
        keyFromFile(folder.fd, folder.path, segmentKeyFileName(key), &segmentKey, &setupError);
    close(folder.fd);
}

RunGuard::~RunGuard()
{
    release();
}

bool RunGuard::lock(QString* why)
{
    // Bounded by time: the semaphore may be removed and made again by other
    // starts (each a step of theirs) any number of times meanwhile.
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += kLockWaitSeconds;
    const auto left = [&deadline](timespec* wait) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long long ns = (deadline.tv_sec - now.tv_sec) * 1000000000LL + (deadline.tv_nsec - now.tv_nsec);
        if (ns <= 0)
            return false;
        wait->tv_sec = time_t(ns / 1000000000LL);
        wait->tv_nsec = long(ns % 1000000000LL);
        return true;
    };
    timespec wait;
    while (left(&wait)) {
        int id = semget(lockKey, 1, IPC_CREAT | IPC_EXCL | 0600);
        if (id >= 0) {
            // A new semaphore holds 0: one release makes it a free lock.
            sembuf up{0, 1, 0};
            if (semop(id, &up, 1) != 0) {
                *why = QStringLiteral("cannot set up the lock semaphore: ") + errnoText(errno);
                semctl(id, 0, IPC_RMID);
                return false;
            }
        } else if (errno == EEXIST) {
            id = semget(lockKey, 0, 0);
            if (id < 0 && errno == ENOENT)
                continue;
            semid_ds ds;
            SemArg arg;
            arg.buf = &ds;
            if (id < 0 || semctl(id, 0, IPC_STAT, arg) != 0) {
                const int err = errno;
                if (err == EIDRM || err == EINVAL)
                    continue;
                *why = QStringLiteral("the semaphore under the lock's key %1 cannot be read (%2): not this "
                                      "user's, ignored")
                           .arg(keyText(lockKey), errnoText(err));
                return false;
            }
            QString fault = foreignFault(ds.sem_perm);
            if (fault.isEmpty() && ds.sem_nsems != 1)
                fault = QStringLiteral("a set of %1").arg(ds.sem_nsems);
            if (!fault.isEmpty()) {
                *why = QStringLiteral("the semaphore under the lock's key %1 is %2: not this user's, ignored")
                           .arg(keyText(lockKey), fault);
                return false;
            }
        } else {
            *why = QStringLiteral("cannot make the lock semaphore: ") + errnoText(errno);
            return false;
        }

        // SEM_UNDO: a start that dies holding the lock gives it back.
        sembuf down{0, -1, SEM_UNDO};
        int r;
        do
            r = semtimedop(id, &down, 1, &wait);
        while (r != 0 && errno == EINTR && left(&wait));
        if (r == 0) {
            lockId = id;
            return true;
        }
        const int err = errno;
        if (err == EIDRM || err == EINVAL)
            continue;
        if (err == EAGAIN || err == EINTR) {
            // Never released since it was made: its maker ended in between.
            semid_ds ds;
            SemArg arg;
            arg.buf = &ds;
            if (semctl(id, 0, IPC_STAT, arg) == 0 && ds.sem_otime == 0) {
                semctl(id, 0, IPC_RMID);
                clock_gettime(CLOCK_MONOTONIC, &deadline);
                deadline.tv_sec += kLockWaitSeconds;
                continue;
            }
            break;
        }
        *why = QStringLiteral("cannot take the lock: ") + errnoText(err);
        return false;
    }
    *why = QStringLiteral("the lock has been held for over %1 s").arg(kLockWaitSeconds);
    return false;
}

void RunGuard::unlock(bool keep)
{
    if (lockId < 0)
        return;
    if (keep) {
        sembuf up{0, 1, SEM_UNDO};
        semop(lockId, &up, 1);
    } else {
        // Who waits for it meanwhile wakes to its removal and makes it anew.
        semctl(lockId, 0, IPC_RMID);
    }
    lockId = -1;
}

RunGuard::Look RunGuard::lockedLook()
{
    const int id = shmget(segmentKey, 0, 0);
    if (id < 0) {
        if (errno == ENOENT)
            return Look::Free;
        error = QStringLiteral("cannot look for the segment: ") + errnoText(errno);
        return Look::Failed;
    }
    shmid_ds ds;
    if (shmctl(id, IPC_STAT, &ds) != 0) {
        const int err = errno;
        if (err == EIDRM || err == EINVAL)
            return Look::Free; // removed since
        error = QStringLiteral("the segment under the guard's key %1 cannot be read (%2): not this user's, ignored")
                    .arg(keyText(segmentKey), errnoText(err));
        return Look::Failed;
    }
    const QString fault = foreignFault(ds.shm_perm);
    if (!fault.isEmpty()) {
        error = QStringLiteral("the segment under the guard's key %1 is %2: not this user's, ignored")
                    .arg(keyText(segmentKey), fault);
        return Look::Failed;
    }
    if (ds.shm_nattch > 0)
        return Look::Running;
    // Left by a copy that ended without letting go of it (a crash). Only a
    // start holding the lock attaches, so nobody is about to.
    shmctl(id, IPC_RMID, nullptr);
    return Look::Free;
}

bool RunGuard::isAnotherRunning()
{
    error.clear();
    if (segment)
        return false;
    if (!setupError.isEmpty()) {
        error = setupError;
        return false;
    }
    if (!lock(&error))
        return false;
    const bool running = lockedLook() == Look::Running;
    unlock(running);
    return running;
}

bool RunGuard::tryToRun()
{
    error.clear();
    if (segment)
        return true;
    if (!setupError.isEmpty()) {
        error = setupError;
        return false;
    }
    // The look and the creation under one hold of the lock: of two copies
    // starting at once exactly one makes the segment, the other sees it.
    if (!lock(&error))
        return false;
    const Look look = lockedLook();
    if (look == Look::Free) {
        const int id = shmget(segmentKey, 8, IPC_CREAT | IPC_EXCL | 0600);
        if (id < 0) {
            error = errno == EEXIST ? QStringLiteral("a segment under the guard's key %1 was made by someone "
                                                     "else meanwhile: ignored")
                                          .arg(keyText(segmentKey))
                                    : QStringLiteral("cannot make the segment: ") + errnoText(errno);
        } else {
            void* at = shmat(id, nullptr, 0);
            if (at == reinterpret_cast<void*>(-1)) {
                error = QStringLiteral("cannot attach the segment: ") + errnoText(errno);
                shmctl(id, IPC_RMID, nullptr);
            } else {
                segmentId = id;
                segment = at;
            }
        }
    }
    unlock(segment != nullptr || look == Look::Running);
    return segment != nullptr;
}

void RunGuard::release()
{
    if (!segment)
        return;
    QString ignored;
    const bool locked = lock(&ignored);
    // Marked for removal first: its key is free at once, and it is gone once
    // detached.
    shmctl(segmentId, IPC_RMID, nullptr);
    shmdt(segment);
    segment = nullptr;
    segmentId = -1;
    if (locked)
        unlock(false);
}
