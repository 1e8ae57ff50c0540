#pragma once
// Single-instance guard: the running copy keeps an 8-byte System V segment
// attached; it is looked for and made while a System V semaphore is held as
// a lock. Both keys come from key files in a folder only this user may enter,
// and only objects this user made for itself count. The lock semaphore lives
// while a copy runs: a start that leaves no copy running, and the running
// copy when it lets go, remove it, so nothing is left once the last copy has
// ended; what a crashed copy left is removed by the next start.
#include <QString>

#include <sys/types.h>

QString generateKeyHash(const QString& key, const QString& salt);

// The folder of the guard's key files, opened.
struct RunGuardFolder {
    int fd = -1;     // the open folder; -1 when none can be used
    QString path;    // where it is
    QString error;   // why there is none
    QString skipped; // why runtimeDir was not used (empty when unset or used)
};
// runtimeDir (the value of XDG_RUNTIME_DIR; null or empty: unset) when it is
// an absolute path to a folder of the effective user that grants group and
// others nothing. Else the folder `fallback`, made with mode 0700 (and its
// missing parents) when missing, and used only when it is a folder of the
// effective user that grants group and others nothing, reached through no
// link or folder another user could have put in its way
// (zvfiles::openPrivateFolder). TMPDIR plays no part.
RunGuardFolder openRunGuardFolder(const char* runtimeDir, const QString& fallback);
// The System V key a key file gives, from its device and inode numbers: 31
// bits of their SHA-1 digest, never 0 (IPC_PRIVATE). Different files hardly
// ever share a key, whichever bits of their numbers they share.
key_t runGuardKeyOf(dev_t device, ino_t inode);

class RunGuard {
public:
    // Key files in XDG_RUNTIME_DIR, else in the user's own folder "run"
    // (zvfiles::ownFolderPath, ~/.local/state/zvdesk/run by default).
    explicit RunGuard(const QString& key);
    // The same with another folder than the user's own.
    RunGuard(const QString& key, const QString& fallback);
    ~RunGuard();
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

    bool isAnotherRunning();
    // True when this guard now holds the segment. False when another copy
    // holds it, or when the guard cannot be made at all (errorString()).
    bool tryToRun();
    void release();

    // Why the last isAnotherRunning() or tryToRun() could not tell: no
    // private folder for the key files, no System V IPC, or an object under
    // a key that is not this user's own (made and owned by another user, or
    // open to others), which is ignored. Empty when the answer was a real one.
    QString errorString() const { return error; }

    // Names of the key files of the lock and of the segment.
    static QString lockKeyFileName(const QString& key);
    static QString segmentKeyFileName(const QString& key);

private:
    // Takes the lock, making its semaphore when there is none; false with
    // *why set when it cannot be had.
    bool lock(QString* why);
    // Lets go of the lock; with `keep` false (no copy runs) its semaphore
    // goes too.
    void unlock(bool keep);
    enum class Look { Free, Running, Failed };
    // Looks for a running copy while the lock is held; Failed with `error`
    // set when the look itself failed.
    Look lockedLook();

    QString setupError;
    key_t lockKey = -1;
    key_t segmentKey = -1;
    int lockId = -1;
    int segmentId = -1;
    void* segment = nullptr;
    QString error;
};
