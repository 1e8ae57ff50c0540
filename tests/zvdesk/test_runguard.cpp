#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include "child_limits.h"
#include "private_ipc.h"
#include "program_copies.h"
#include "qt_app.h"
#include "runguard.h"
#include "shared_folder.h"
#include "startup.h"
#include "temp_dir.h"

namespace {

// An environment variable set, or with null unset, while it lives; the
// previous value comes back.
class EnvSetting {
public:
    EnvSetting(const char* name, const char* value)
        : name(name), had(qEnvironmentVariableIsSet(name)), old(qgetenv(name))
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvSetting()
    {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }

private:
    const char* const name;
    const bool had;
    const QByteArray old;
};

// The users of the cases that need root: the one whose guard is looked at,
// and another one who plants things for it.
const unsigned kUser = 1001;
const unsigned kIntruder = 1002;

bool isRoot()
{
    return geteuid() == 0;
}

// The user a case runs its guards as: kUser under root, else this one.
unsigned guardUser()
{
    return isRoot() ? kUser : unsigned(geteuid());
}

// Runs body in a forked child, as `user` (its uid and gid, no other groups)
// when that is not -1; the child's exit code is body's result. The child is
// ended after 30 s, so a guard that waited for ever fails the case.
zvtest::ChildResult inChild(const std::function<int()>& body, int user = -1)
{
    const size_t noMemoryLimit = size_t(1) << 46;
    return zvtest::runLimited(
        [&] {
            if (user >= 0 && !zvtest::becomeUser(uid_t(user)))
                return 90;
            return body();
        },
        noMemoryLimit, 30);
}

// In a child: a guard of `key` with its key files in `runtime` makes them,
// as a user's first start does.
zvtest::ChildResult makeKeyFiles(const QByteArray& runtime, const QString& key, int user)
{
    return inChild(
        [&] {
            setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
            RunGuard g(key);
            return 0;
        },
        user);
}

// Checks made in a child: a failed one is written to standard error and
// makes the exit code 1.
struct ChildChecks {
    int failed = 0;
    void operator()(bool ok, const QString& what)
    {
        if (!ok) {
            ++failed;
            std::fprintf(stderr, "check in the child failed: %s\n", qUtf8Printable(what));
        }
    }
    int code() const { return failed ? 1 : 0; }
};

// The child ended with exit code 0 (result evaluated once).
#define EXPECT_CHILD_OK(result)                                                            \
    do {                                                                                   \
        const zvtest::ChildResult childResult = (result);                                  \
        EXPECT_TRUE(childResult.exited && childResult.code == 0) << childResult.describe(); \
    } while (0)

QByteArray path8(const QString& p)
{
    return QFile::encodeName(p);
}

using zvtest::keyOfFile;
using zvtest::lockKeyIn;
using zvtest::removeGuard;
using zvtest::segmentKeyIn;

// Whether a semaphore or a segment is under the key.
bool semaphoreUnder(key_t k)
{
    return k != -1 && semget(k, 0, 0) >= 0;
}
bool segmentUnder(key_t k)
{
    return k != -1 && shmget(k, 0, 0) >= 0;
}

// The case's guard objects meet no other process's, whatever their keys,
// and go with the case's processes: an IPC namespace of its own, made before
// the case starts a child or a thread.
void useOwnIpc()
{
    const std::string why = zvtest::useOwnIpcNamespace();
    if (!why.empty())
        std::fprintf(stderr, "no IPC namespace of the case's own (%s): its objects are the machine's\n", why.c_str());
}

// A folder of `user` with the given mode.
void makeFolder(const QString& path, unsigned user, mode_t mode)
{
    ASSERT_EQ(mkdir(path8(path).constData(), 0700), 0) << path.toStdString();
    ASSERT_EQ(chown(path8(path).constData(), uid_t(user), gid_t(user)), 0);
    ASSERT_EQ(chmod(path8(path).constData(), mode), 0);
}

// A test folder that the case's users may pass through.
class OpenTempDir {
public:
    OpenTempDir() : path(QString::fromStdString(dir.path())) { chmod(dir.path().c_str(), 0755); }
    zvtest::TempDir dir;
    const QString path;
};

// A guard's key unique to this process and case.
QString caseKey(const QString& name, unsigned user)
{
    return QString("zvtest-%1-%2:%3").arg(name).arg(getpid()).arg(user);
}

}  // namespace

TEST(RunGuard, KeyHashIsSha1OfKeyAndSalt)
{
    EXPECT_EQ(generateKeyHash("abc", ""), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(generateKeyHash("ab", "c"), generateKeyHash("abc", ""));
    EXPECT_EQ(generateKeyHash(QStringLiteral("键"), "_s"),
              QString(QCryptographicHash::hash(QStringLiteral("键_s").toUtf8(), QCryptographicHash::Sha1).toHex()));
    EXPECT_EQ(RunGuard::lockKeyFileName("k"), generateKeyHash("k", "_memLockKey"));
    EXPECT_EQ(RunGuard::segmentKeyFileName("k"), generateKeyHash("k", "_sharedmemKey"));
}

TEST(RunGuard, SecondGuardSeesTheFirst)
{
    useOwnIpc();
    zvtest::TempDir run;
    EnvSetting xdg("XDG_RUNTIME_DIR", run.path().c_str());
    const QString key = QString("zvtest-runguard-%1").arg(getpid());
    {
        RunGuard first(key);
        EXPECT_FALSE(first.isAnotherRunning());
        ASSERT_TRUE(first.tryToRun()) << first.errorString().toStdString();
        EXPECT_FALSE(first.isAnotherRunning()); // its own segment does not count
        {
            RunGuard second(key);
            EXPECT_TRUE(second.isAnotherRunning());
            EXPECT_FALSE(second.tryToRun());
            EXPECT_TRUE(second.errorString().isEmpty()) << second.errorString().toStdString();
        }
        first.release();
        RunGuard third(key);
        EXPECT_FALSE(third.isAnotherRunning());
        EXPECT_TRUE(third.tryToRun());
        EXPECT_TRUE(third.errorString().isEmpty());
        {
            RunGuard fourth(key);
            EXPECT_FALSE(fourth.tryToRun());
            EXPECT_TRUE(fourth.errorString().isEmpty()) << fourth.errorString().toStdString();
        }
        // The refused ones took nothing of the running copy's.
        EXPECT_TRUE(semaphoreUnder(lockKeyIn(QString::fromStdString(run.path()), key)));
        EXPECT_TRUE(segmentUnder(segmentKeyIn(QString::fromStdString(run.path()), key)));
    }
    // The last copy has let go: nothing of the guard is left.
    EXPECT_FALSE(semaphoreUnder(lockKeyIn(QString::fromStdString(run.path()), key)));
    EXPECT_FALSE(segmentUnder(segmentKeyIn(QString::fromStdString(run.path()), key)));
    removeGuard(QString::fromStdString(run.path()), key);
}

// Keys of different key files differ, also where their inode numbers share
// their low bits or their devices their low byte; never IPC_PRIVATE.
TEST(RunGuard, KeysOfDifferentKeyFilesDiffer)
{
    std::vector<key_t> keys;
    for (const dev_t dev : {dev_t(0x801), dev_t(0x901), dev_t(0x10801), dev_t(0x2b)})
        for (ino_t ino = 1; ino < 400; ++ino)
            for (const ino_t high : {ino_t(0), ino_t(65536), ino_t(7) << 16, ino_t(1) << 32})
                keys.push_back(runGuardKeyOf(dev, ino + high));
    for (const key_t k : keys)
        EXPECT_GT(k, 0);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end()) << "two key files share a key";
    // The same file gives the same key.
    EXPECT_EQ(runGuardKeyOf(0x801, 123456), runGuardKeyOf(0x801, 123456));
}

TEST(RunGuard, NoPlaceForTheKeyFilesIsNoOtherCopy)
{
    const QString key = QString("zvtest-runguard-nokey-%1").arg(getpid());
    EnvSetting xdg("XDG_RUNTIME_DIR", nullptr);
    // A folder nobody, not even root, can make a folder in.
    RunGuard guard(key, "/proc/self/zvdesk-run");
    EXPECT_FALSE(guard.isAnotherRunning());
    EXPECT_FALSE(guard.errorString().isEmpty());
    EXPECT_FALSE(guard.tryToRun());
    EXPECT_TRUE(guard.errorString().contains("/proc/self/zvdesk-run")) << guard.errorString().toStdString();
    guard.release();
}

// Which folder holds the key files: the runtime folder when it is the
// user's alone, else the fallback folder when that is; never what another
// user planted on the way, never a folder others may enter. The fallback
// here lies in a folder everybody may write, as /tmp.
TEST(RunGuardFolder, OnlyAFolderOfTheUsersOwnIsUsed)
{
    const unsigned user = guardUser();
    enum Expect { Runtime, Fallback, None };
    struct Row {
        const char* what;
        bool needsRoot;
        // Makes the runtime folder (given as XDG_RUNTIME_DIR when set) and
        // what is at the fallback's place, base/zvdesk-<uid>.
        std::function<void(const QString& runtime, const QString& folder)> prepare;
        bool runtimeSet;
        Expect expect;
        const char* below = ""; // the fallback is this far below that place
    } rows[] = {
        {"runtime folder of the user, 0700", false,
         [&](const QString& r, const QString&) { makeFolder(r, user, 0700); }, true, Runtime},
        {"runtime folder 0755", false, [&](const QString& r, const QString&) { makeFolder(r, user, 0755); }, true,
         Fallback},
        {"runtime folder 0770", false, [&](const QString& r, const QString&) { makeFolder(r, user, 0770); }, true,
         Fallback},
        {"runtime folder of another user", true,
         [&](const QString& r, const QString&) { makeFolder(r, kIntruder, 0700); }, true, Fallback},
        {"runtime folder missing", false, [](const QString&, const QString&) {}, true, Fallback},
        {"runtime folder a file", false,
         [](const QString& r, const QString&) { ASSERT_TRUE(zvtest::writeFile(r.toStdString(), "x")); }, true,
         Fallback},
        {"no runtime folder, own folder missing", false, [](const QString&, const QString&) {}, false, Fallback},
        {"own folder and its parents missing", false, [](const QString&, const QString&) {}, false, Fallback,
         "/state/run"},
        {"own folder 0700", false, [&](const QString&, const QString& f) { makeFolder(f, user, 0700); }, false,
         Fallback},
        {"own folder 0777", false, [&](const QString&, const QString& f) { makeFolder(f, user, 0777); }, false,
         None},
        {"own folder 0750", false, [&](const QString&, const QString& f) { makeFolder(f, user, 0750); }, false,
         None},
        {"folder of another user at the name", true,
         [&](const QString&, const QString& f) { makeFolder(f, kIntruder, 0700); }, false, None},
        {"folder of another user at the name, 0777", true,
         [&](const QString&, const QString& f) { makeFolder(f, kIntruder, 0777); }, false, None},
        {"folder of another user on the way, 0777", true,
         [&](const QString&, const QString& f) { makeFolder(f, kIntruder, 0777); }, false, None, "/run"},
        {"a link of the user's own to its 0700 folder", false,
         [&](const QString&, const QString& f) {
             makeFolder(f + ".real", user, 0700);
             ASSERT_EQ(symlink(path8(f + ".real").constData(), path8(f).constData()), 0);
             ASSERT_EQ(lchown(path8(f).constData(), user, user), 0);
         },
         false, Fallback},
        {"a link of another user to its folder", true,
         [&](const QString&, const QString& f) {
             makeFolder(f + ".theirs", kIntruder, 0700);
             ASSERT_EQ(symlink(path8(f + ".theirs").constData(), path8(f).constData()), 0);
             ASSERT_EQ(lchown(path8(f).constData(), kIntruder, kIntruder), 0);
         },
         false, None},
        {"a dangling link of another user on the way", true,
         [&](const QString&, const QString& f) {
             ASSERT_EQ(symlink(path8(f + ".nothing").constData(), path8(f).constData()), 0);
             ASSERT_EQ(lchown(path8(f).constData(), kIntruder, kIntruder), 0);
         },
         false, None, "/run"},
        {"a file at the name", false,
         [](const QString&, const QString& f) { ASSERT_TRUE(zvtest::writeFile(f.toStdString(), "x")); }, false,
         None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needsRoot && !isRoot())
            continue;
        OpenTempDir tmp;
        // Like /tmp: everybody may make things in it.
        const QString base = tmp.path + "/base";
        ASSERT_TRUE(QDir().mkpath(base));
        ASSERT_EQ(chmod(path8(base).constData(), 01777), 0);
        const QString runtime = tmp.path + "/run";
        const QString place = base + "/zvdesk-" + QString::number(user);
        const QString folder = place + row.below;
        ASSERT_NO_FATAL_FAILURE(row.prepare(runtime, place));
        struct stat before{};
        const bool existed = lstat(path8(place).constData(), &before) == 0;

        const QByteArray runtime8 = path8(runtime);
        const zvtest::ChildResult r = inChild(
            [&] {
                ChildChecks check;
                umask(0277); // a folder made now still gets 0700
                const RunGuardFolder f = openRunGuardFolder(row.runtimeSet ? runtime8.constData() : nullptr, folder);
                const QString got = QString("fd %1, path %2, error \"%3\", skipped \"%4\"")
                                        .arg(f.fd)
                                        .arg(f.path, f.error, f.skipped);
                if (row.expect == None) {
                    check(f.fd < 0, "not used: " + got);
                    check(f.error.contains(folder), "the error names the folder: " + got);
                    return check.code();
                }
                check(f.fd >= 0, "used: " + got);
                check(f.path == (row.expect == Runtime ? runtime : folder), "the folder used: " + got);
                check(f.skipped.isEmpty() == (row.expect == Runtime || !row.runtimeSet),
                      "the runtime folder skipped with a reason: " + got);
                struct stat st{};
                check(fstat(f.fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
                          (st.st_mode & 07777) == 0700,
                      QString("the opened folder is the user's, 0700: mode %1 uid %2")
                          .arg(st.st_mode & 07777, 0, 8)
                          .arg(st.st_uid));
                close(f.fd);
                return check.code();
            },
            isRoot() ? int(user) : -1);
        EXPECT_CHILD_OK(r);
        if (row.expect == None) {
            // What was there stays as it was.
            struct stat after{};
            ASSERT_EQ(lstat(path8(place).constData(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
        } else if (row.expect == Fallback && existed) {
            struct stat after{};
            ASSERT_EQ(lstat(path8(place).constData(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
    }
}

// Objects under the user's keys that somebody else made or owns, or that
// are open to others, are no running copy and are not waited on: the guard
// cannot be made then, and the answer says so instead of "another copy runs".
TEST(RunGuard, ObjectsUnderTheKeyThatAreNotTheUsersOwnAreIgnored)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to act as two other users";
    useOwnIpc();
    struct Plant {
        const char* what;
        bool segment;       // else the lock semaphore
        int maker;          // uid that makes it (0: root)
        int handTo;         // uid it is handed to with IPC_SET, -1: none
        unsigned mode;
        const char* reason; // part of the answer
    } plants[] = {
        {"segment of another user, 0666", true, int(kIntruder), -1, 0666, "made by uid 1002"},
        {"segment of another user, 0600", true, int(kIntruder), -1, 0600, "cannot be read"},
        {"segment of another user handed to the user", true, int(kIntruder), int(kUser), 0600, "made by uid 1002"},
        {"segment of root handed to the user", true, 0, int(kUser), 0600, "made by uid 0"},
        {"segment of the user itself, 0666", true, int(kUser), -1, 0666, "mode 0666"},
        {"segment of the user itself, 0640", true, int(kUser), -1, 0640, "mode 0640"},
        {"lock of another user, 0666, held", false, int(kIntruder), -1, 0666, "made by uid 1002"},
        {"lock of another user handed to the user, held", false, int(kIntruder), int(kUser), 0600,
         "made by uid 1002"},
        {"lock of the user itself, 0666, held", false, int(kUser), -1, 0666, "mode 0666"},
    };
    int n = 0;
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        OpenTempDir tmp;
        const QString run = tmp.path + "/run";
        ASSERT_NO_FATAL_FAILURE(makeFolder(run, kUser, 0700));
        const QByteArray run8 = path8(run);
        const QString key = caseKey(QString("foreign%1").arg(n++), kUser);
        // The user's guard makes its key files; the other user is told the
        // keys (here by root; guessing them is enough).
        EXPECT_CHILD_OK(makeKeyFiles(run8, key, int(kUser)));
        const key_t k = plant.segment ? segmentKeyIn(run, key) : lockKeyIn(run, key);
        ASSERT_NE(k, -1);
        // The plant, made by its maker: a segment or a semaphore of count 0
        // (held).
        EXPECT_CHILD_OK(inChild(
            [&] {
                const int id = plant.segment ? shmget(k, 8, IPC_CREAT | IPC_EXCL | int(plant.mode))
                                             : semget(k, 1, IPC_CREAT | IPC_EXCL | int(plant.mode));
                if (id < 0)
                    return 2;
                if (plant.handTo < 0)
                    return 0;
                if (plant.segment) {
                    shmid_ds ds{};
                    ds.shm_perm.uid = uid_t(plant.handTo);
                    ds.shm_perm.gid = gid_t(plant.handTo);
                    ds.shm_perm.mode = plant.mode;
                    return shmctl(id, IPC_SET, &ds) == 0 ? 0 : 3;
                }
                semid_ds ds{};
                ds.sem_perm.uid = uid_t(plant.handTo);
                ds.sem_perm.gid = gid_t(plant.handTo);
                ds.sem_perm.mode = plant.mode;
                union {
                    int val;
                    semid_ds* buf;
                } arg;
                arg.buf = &ds;
                return semctl(id, 0, IPC_SET, arg) == 0 ? 0 : 3;
            },
            plant.maker));
        // A planted segment looks in use.
        void* attached = nullptr;
        if (plant.segment) {
            attached = shmat(shmget(k, 0, 0), nullptr, SHM_RDONLY);
            ASSERT_NE(attached, reinterpret_cast<void*>(-1));
        }

        const zvtest::ChildResult r = inChild(
            [&] {
                ChildChecks check;
                setenv("XDG_RUNTIME_DIR", run8.constData(), 1);
                RunGuard g(key);
                check(!g.isAnotherRunning(), "no other copy is seen");
                check(g.errorString().contains("not this user's") && g.errorString().contains(plant.reason),
                      "the look says why: " + g.errorString());
                check(!g.tryToRun(), "no guard can be made under a key that is taken");
                check(g.errorString().contains("not this user's") && g.errorString().contains(plant.reason),
                      "the start says why: " + g.errorString());
                return check.code();
            },
            int(kUser));
        EXPECT_CHILD_OK(r);
        // The plant is left as it was.
        if (plant.segment) {
            shmid_ds ds{};
            EXPECT_EQ(shmctl(shmget(k, 0, 0), IPC_STAT, &ds), 0);
            EXPECT_EQ(ds.shm_nattch, 1u);
            shmdt(attached);
        } else {
            EXPECT_GE(semget(k, 0, 0), 0);
        }
        removeGuard(run, key);
    }
}

// A case with guards of one user (kUser under root, else this one) and
// their key files in a runtime folder of that user's.
class RunGuardOfAUser : public ::testing::Test {
protected:
    void SetUp() override
    {
        useOwnIpc();
        ASSERT_NO_FATAL_FAILURE(makeFolder(run, user, 0700));
    }
    void TearDown() override { removeGuard(run, key); }
    // In a child: the guard's key files go to the runtime folder.
    void useRuntime() const { setenv("XDG_RUNTIME_DIR", run8.constData(), 1); }
    // The user to run a child as: -1 for this one.
    int as() const { return isRoot() ? int(user) : -1; }

    const unsigned user = guardUser();
    OpenTempDir tmp;
    const QString run = tmp.path + "/run";
    const QByteArray run8 = path8(run);
    const QString key = caseKey(::testing::UnitTest::GetInstance()->current_test_info()->name(), user);
};

// What the guard makes: key files 0600 in a 0700 folder, a segment and a
// lock semaphore made and owned by the user with mode 0600. Things at the
// key files' names that are not the user's files do not name the keys.
TEST_F(RunGuardOfAUser, ItsOwnFilesAndObjectsAreTheUsersAlone)
{
    const QString lockFile = run + "/" + RunGuard::lockKeyFileName(key);
    const QString segmentFile = run + "/" + RunGuard::segmentKeyFileName(key);
    // A file the guard must never open or change, and a link to it at the
    // lock's key file name.
    const QString victim = tmp.path + "/victim";
    ASSERT_TRUE(zvtest::writeFile(victim.toStdString(), "precious"));
    ASSERT_EQ(chmod(path8(victim).constData(), 0600), 0);
    ASSERT_EQ(symlink(path8(victim).constData(), path8(lockFile).constData()), 0);
    if (isRoot()) {
        // A file of another user at the segment's.
        ASSERT_TRUE(zvtest::writeFile(segmentFile.toStdString(), ""));
        ASSERT_EQ(chown(path8(segmentFile).constData(), kIntruder, kIntruder), 0);
    }
    struct stat victimBefore{};
    ASSERT_EQ(stat(path8(victim).constData(), &victimBefore), 0);

    const zvtest::ChildResult r = inChild(
        [&] {
            ChildChecks check;
            useRuntime();
            RunGuard g(key);
            check(g.tryToRun(), "runs: " + g.errorString());
            for (const QString& file : {lockFile, segmentFile}) {
                struct stat st{};
                check(lstat(path8(file).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                          (st.st_mode & 07777) == 0600,
                      QString("key file %1 is the user's, 0600: mode %2 uid %3")
                          .arg(file)
                          .arg(st.st_mode, 0, 8)
                          .arg(st.st_uid));
            }
            const int sid = shmget(segmentKeyIn(run, key), 0, 0);
            shmid_ds sds{};
            check(sid >= 0 && shmctl(sid, IPC_STAT, &sds) == 0, "the segment is under the key file's key");
            check(sds.shm_perm.cuid == geteuid() && sds.shm_perm.uid == geteuid() &&
                      (sds.shm_perm.mode & 0777) == 0600 && sds.shm_nattch == 1 && sds.shm_segsz == 8,
                  QString("the segment: cuid %1 uid %2 mode %3 attached %4")
                      .arg(sds.shm_perm.cuid)
                      .arg(sds.shm_perm.uid)
                      .arg(sds.shm_perm.mode & 0777, 0, 8)
                      .arg(sds.shm_nattch));
            const int lid = semget(lockKeyIn(run, key), 0, 0);
            semid_ds lds{};
            union {
                int val;
                semid_ds* buf;
            } arg;
            arg.buf = &lds;
            check(lid >= 0 && semctl(lid, 0, IPC_STAT, arg) == 0, "the lock is under the key file's key");
            check(lds.sem_perm.cuid == geteuid() && lds.sem_perm.uid == geteuid() &&
                      (lds.sem_perm.mode & 0777) == 0600 && lds.sem_nsems == 1,
                  QString("the lock: cuid %1 uid %2 mode %3")
                      .arg(lds.sem_perm.cuid)
                      .arg(lds.sem_perm.uid)
                      .arg(lds.sem_perm.mode & 0777, 0, 8));
            check(semctl(lid, 0, GETVAL) == 1, "the lock is free after the start");
            g.release();
            check(shmget(segmentKeyIn(run, key), 0, 0) < 0 && errno == ENOENT, "released: the segment is gone");
            check(semget(lockKeyIn(run, key), 0, 0) < 0 && errno == ENOENT, "released: the lock is gone");
            return check.code();
        },
        as());
    EXPECT_CHILD_OK(r);
    struct stat victimAfter{};
    ASSERT_EQ(stat(path8(victim).constData(), &victimAfter), 0);
    EXPECT_EQ(zvtest::readFile(victim.toStdString()), "precious");
    EXPECT_EQ(victimAfter.st_mode, victimBefore.st_mode);
    EXPECT_EQ(victimAfter.st_uid, victimBefore.st_uid);
}

// Where the key files are does not depend on TMPDIR: a second start of the
// same user with another temp folder still finds the first, with the
// runtime folder and with the user's own folder.
TEST_F(RunGuardOfAUser, OneUserWithTwoTempFoldersRunsOneCopy)
{
    const QString tmpA = tmp.path + "/a", tmpB = tmp.path + "/b", state = tmp.path + "/state";
    for (const QString& d : {tmpA, tmpB, state})
        ASSERT_NO_FATAL_FAILURE(makeFolder(d, user, 0700));
    const QByteArray a8 = path8(tmpA), b8 = path8(tmpB), state8 = path8(state);
    for (const bool withRuntime : {true, false}) {
        SCOPED_TRACE(withRuntime ? "runtime folder" : "the user's own folder");
        const zvtest::ChildResult r = inChild(
            [&] {
                ChildChecks check;
                if (withRuntime)
                    useRuntime();
                else
                    unsetenv("XDG_RUNTIME_DIR");
                setenv("XDG_STATE_HOME", state8.constData(), 1);
                setenv("TMPDIR", a8.constData(), 1);
                RunGuard first(key);
                check(first.tryToRun(), "the first runs: " + first.errorString());
                setenv("TMPDIR", b8.constData(), 1);
                RunGuard second(key);
                check(second.isAnotherRunning(), "the second sees the first: " + second.errorString());
                check(!second.tryToRun() && second.errorString().isEmpty(),
                      "the second is refused as a second copy: " + second.errorString());
                first.release();
                check(second.tryToRun(), "once the first let go the second runs: " + second.errorString());
                return check.code();
            },
            as());
        EXPECT_CHILD_OK(r);
        if (!withRuntime)
            removeGuard(state + "/zvdesk/run", key);
    }
    EXPECT_TRUE(QDir(tmpA).isEmpty() && QDir(tmpB).isEmpty()) << "nothing in TMPDIR";
}

// Starts at the same moment, before any lock semaphore exists: exactly one
// runs, every other one is refused as a second copy.
TEST_F(RunGuardOfAUser, OfStartsAtOnceExactlyOneRuns)
{
    const int starts = 8;
    int ready[2], go[2], answers[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(answers), 0);
    ASSERT_EQ(pipe(done), 0);
    std::vector<std::thread> children;
    std::vector<zvtest::ChildResult> results(starts);
    for (int i = 0; i < starts; ++i) {
        children.emplace_back([&, i] {
            results[size_t(i)] = inChild(
                [&] {
                    close(ready[0]);
                    close(go[1]);
                    close(answers[0]);
                    close(done[1]);
                    useRuntime();
                    RunGuard g(key);
                    char c = 'r';
                    if (write(ready[1], &c, 1) != 1)
                        return 2;
                    close(ready[1]);
                    if (read(go[0], &c, 1) != 0) // all go when the parent closes it
                        return 3;
                    const bool ran = g.tryToRun();
                    const char answer = ran ? 'R' : g.errorString().isEmpty() ? 'S' : 'E';
                    if (answer == 'E')
                        std::fprintf(stderr, "start failed: %s\n", qUtf8Printable(g.errorString()));
                    if (write(answers[1], &answer, 1) != 1)
                        return 4;
                    // The winner holds on until every answer is in.
                    if (read(done[0], &c, 1) != 0)
                        return 5;
                    return 0;
                },
                as());
        });
    }
    // Every child is forked and set up (one that failed first is waited
    // for 30 s): let them go together.
    char c;
    int readyCount = 0;
    pollfd pf{ready[0], POLLIN, 0};
    while (readyCount < starts && poll(&pf, 1, 30000) == 1 && read(ready[0], &c, 1) == 1)
        ++readyCount;
    EXPECT_EQ(readyCount, starts);
    close(ready[0]);
    close(ready[1]);
    close(go[0]);
    close(answers[1]);
    close(done[0]);
    close(go[1]);
    std::string got;
    while (got.size() < size_t(starts) && read(answers[0], &c, 1) == 1)
        got += c;
    close(done[1]);
    for (std::thread& t : children)
        t.join();
    close(answers[0]);
    for (const zvtest::ChildResult& r : results)
        EXPECT_CHILD_OK(r);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, "R" + std::string(starts - 1, 'S'));
}

// What the guard makes goes once no copy runs: after a look that found
// none, and when the running copy lets go (as a copy ending cleanly does).
TEST_F(RunGuardOfAUser, NothingIsLeftOnceNoCopyRuns)
{
    EXPECT_CHILD_OK(inChild(
        [&] {
            ChildChecks check;
            useRuntime();
            const auto left = [&] {
                return QString("lock %1, segment %2")
                    .arg(semaphoreUnder(lockKeyIn(run, key)))
                    .arg(segmentUnder(segmentKeyIn(run, key)));
            };
            {
                RunGuard look(key);
                check(!look.isAnotherRunning() && look.errorString().isEmpty(), "nothing runs: " + look.errorString());
                check(left() == "lock 0, segment 0", "after the look: " + left());
                RunGuard copy(key);
                check(copy.tryToRun(), "runs: " + copy.errorString());
                check(left() == "lock 1, segment 1", "while it runs: " + left());
                RunGuard second(key);
                check(!second.tryToRun() && second.errorString().isEmpty(), "a second is refused");
            }
            check(left() == "lock 0, segment 0", "once it ended: " + left());
            return check.code();
        },
        as()));
}

// A copy that dies keeps no later start from running: neither its segment
// nor a lock semaphore that its maker never got to set up.
TEST_F(RunGuardOfAUser, ACrashedCopyDoesNotBlockTheNextStart)
{
    const auto killedRunning = [&] {
        useRuntime();
        RunGuard g(key);
        if (!g.tryToRun())
            return 1;
        raise(SIGKILL);
        return 2;
    };
    const auto nextStart = [&] {
        ChildChecks check;
        useRuntime();
        RunGuard g(key);
        check(!g.isAnotherRunning() && g.errorString().isEmpty(), "nothing runs: " + g.errorString());
        check(g.tryToRun(), "the next start runs: " + g.errorString());
        return check.code();
    };
    zvtest::ChildResult r = inChild(killedRunning, as());
    EXPECT_EQ(r.signal, SIGKILL) << r.describe();
    shmid_ds ds{};
    ASSERT_EQ(shmctl(shmget(segmentKeyIn(run, key), 0, 0), IPC_STAT, &ds), 0) << "the dead copy's segment is left";
    EXPECT_EQ(ds.shm_nattch, 0u);
    const key_t lk = lockKeyIn(run, key);
    EXPECT_TRUE(semaphoreUnder(lk)) << "and its lock";
    EXPECT_CHILD_OK(inChild(nextStart, as()));
    // The next start removed what the dead copy left, and took its own with
    // it when it ended.
    EXPECT_FALSE(segmentUnder(segmentKeyIn(run, key)));
    EXPECT_FALSE(semaphoreUnder(lk));

    // A start killed between making the lock semaphore and setting it up
    // leaves one of count 0 that nobody ever released.
    r = inChild(
        [&] {
            if (semget(lk, 1, IPC_CREAT | IPC_EXCL | 0600) < 0)
                return 1;
            raise(SIGKILL);
            return 2;
        },
        as());
    EXPECT_EQ(r.signal, SIGKILL) << r.describe();
    EXPECT_CHILD_OK(inChild(nextStart, as()));
    EXPECT_FALSE(semaphoreUnder(lk));
    EXPECT_FALSE(segmentUnder(segmentKeyIn(run, key)));
}

// ---- the program itself, started twice ------------------------------------

namespace {

const char* const kNoGuardWarning = "cannot check for another running copy";

// The unprivileged user the root-only cases run a copy as.
const unsigned kOtherUser = 65534;

// One installation of the staged program: its own folder (the program file
// copied, everything else linked), its own icon.ini naming the process, the
// log folder and the settings file, and a private home.
struct Install {
    QString app, log, settings, home, run;
};

// Copies of the staged program; by default with a private runtime folder
// for the guard's key files.
class ProgramCopies : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The copies started, and what the killed ones leave, go with the case.
        useOwnIpc();
        qtApp();
        root = QString::fromStdString(tmp.path());
        ipc = root + "/ipc";
        ASSERT_TRUE(QDir().mkpath(ipc));
        stage = QString::fromStdString(zvtest::stageDir());
        ASSERT_TRUE(QFileInfo(stage + "/zvdesk").isExecutable()) << "zvdesk not built in " << stage.toStdString();
        ASSERT_NO_FATAL_FAILURE(install(own, "user1"));
        env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", own.home);
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("TMPDIR", ipc);
        env.insert("XDG_RUNTIME_DIR", own.run);
        env.remove("XDG_STATE_HOME");
        leftovers << Leftover{runGuardKey(geteuid()), own.run};
    }
    void TearDown() override
    {
        for (QProcess* p : copies) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
            delete p;
        }
        // The copies leave their lock semaphore and key files, killed ones
        // their segment too.
        for (const Leftover& l : leftovers)
            removeGuard(l.folder, l.key);
    }

    // An installation under the test folder, owned by `owner` where that is
    // not the test's own user.
    void install(Install& in, const QString& name, int owner = -1)
    {
        const QString base = root + "/" + name;
        in = Install{base + "/app", base + "/log", base + "/settings/UILastSetting.ini", base + "/home",
                     base + "/run"};
        for (const QString& d : {in.log, base + "/settings", in.home, in.run})
            ASSERT_TRUE(QDir().mkpath(d));
        ASSERT_EQ(chmod(QFile::encodeName(in.run).constData(), 0700), 0);
        ASSERT_NO_FATAL_FAILURE(zvtest::installProgram(stage, in.app,
                                                       {{"ProcessName/nameString", processName},
                                                        {"LogState/LogPath", in.log},
                                                        {"LastSetting/path", in.settings}}));
        if (owner >= 0) {
            // The other user reads the program's files and owns its own
            // folders; the test folder itself can be passed through.
            for (const QString& p : {root, base})
                ASSERT_EQ(chmod(QFile::encodeName(p).constData(), 0755), 0) << p.toStdString();
            for (const QString& d : {in.log, base + "/settings", in.home, in.run})
                ASSERT_EQ(chown(QFile::encodeName(d).constData(), uid_t(owner), gid_t(owner)), 0)
                    << d.toStdString();
        }
    }

    QString runGuardKey(unsigned user) const { return zvstart::runGuardKey(processName, user); }

    // Starts the copy of `in`, as `user` when that is given (through setpriv).
    QProcess* launch(const Install& in, const QProcessEnvironment& e, int user = -1)
    {
        QProcess* p = zvtest::startProgram(in.app, e, user);
        copies << p;
        return p;
    }
    QProcess* launch() { return launch(own, env); }

    // The main window was built: it has written the settings file and said
    // whether a capture key is connected.
    static bool windowBuilt(const Install& in, QProcess* p, QByteArray& out)
    {
        out += p->readAllStandardOutput();
        return out.contains("按键") && QFileInfo::exists(in.settings);
    }
    // Waits (bounded) until the window is built or the copy has ended.
    static bool waitForWindow(const Install& in, QProcess* p, QByteArray& out)
    {
        (void)QTest::qWaitFor([&] { return windowBuilt(in, p, out) || p->state() != QProcess::Running; }, 90000);
        return windowBuilt(in, p, out) && p->state() == QProcess::Running;
    }
    // A copy that must end refused: status 1 with the message.
    static void expectRefused(QProcess* p)
    {
        ASSERT_TRUE(p->waitForFinished(90000));
        const QString err = QString::fromUtf8(p->readAllStandardError());
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8(zvstart::kAlreadyRunningText))) << err.toStdString();
    }
    static QString log(const Install& in)
    {
        QString all;
        for (const QFileInfo& f : QDir(in.log).entryInfoList(QDir::Files)) {
            QFile file(f.absoluteFilePath());
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(file.readAll());
        }
        return all;
    }
    // The cases that start a copy as another user need root.
    static bool canSwitchUser() { return geteuid() == 0; }

    struct Leftover {
        QString key, folder;
    };

    zvtest::TempDir tmp;
    QString root, ipc, stage;
    Install own;
    const QString processName = QString("zvguard%1").arg(getpid());
    QProcessEnvironment env;
    QList<QProcess*> copies;
    QList<Leftover> leftovers;
};

TEST_F(ProgramCopies, SecondStartEndsWithItsMessageAndTheFirstRunsOn)
{
    QProcess* first = launch();
    QByteArray firstOut;
    ASSERT_TRUE(waitForWindow(own, first, firstOut)) << first->readAllStandardError().toStdString();
    QFile settings(own.settings);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray settingsBefore = settings.readAll();
    settings.close();
    const QDateTime modifiedBefore = QFileInfo(own.settings).lastModified();

    // With another temp folder: the key files' place does not follow it.
    QProcessEnvironment otherTmp = env;
    otherTmp.insert("TMPDIR", root + "/ipc2");
    ASSERT_TRUE(QDir().mkpath(root + "/ipc2"));
    QProcess* second = launch(own, otherTmp);
    ASSERT_NO_FATAL_FAILURE(expectRefused(second));
    // It never built a window, so it touched neither the camera library nor
    // the settings.
    EXPECT_FALSE(second->readAllStandardOutput().contains("按键"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll(), settingsBefore);
    settings.close();
    EXPECT_EQ(QFileInfo(own.settings).lastModified(), modifiedBefore);
    EXPECT_TRUE(log(own).contains(QString::fromUtf8(zvstart::kAlreadyRunningText)));
    EXPECT_FALSE(log(own).contains(kNoGuardWarning)) << log(own).toStdString();

    // The refused start left the first copy's guard in place: it runs on, and
    // the next start is refused as well.
    EXPECT_EQ(first->state(), QProcess::Running);
    ASSERT_NO_FATAL_FAILURE(expectRefused(launch()));
    EXPECT_EQ(first->state(), QProcess::Running);

    // The first copy dies without releasing its guard; the next start runs.
    first->kill();
    ASSERT_TRUE(first->waitForFinished(10000));
    ASSERT_TRUE(QFile::remove(own.settings));
    QProcess* third = launch();
    QByteArray thirdOut;
    EXPECT_TRUE(waitForWindow(own, third, thirdOut)) << third->readAllStandardError().toStdString();
}

TEST_F(ProgramCopies, AnotherUsersObjectsUnderTheKeysDoNotKeepTheUserFromStarting)
{
    if (!canSwitchUser())
        GTEST_SKIP() << "needs root to start the program as another user";
    Install user;
    ASSERT_NO_FATAL_FAILURE(install(user, "user1001", int(kUser)));
    const QString key = runGuardKey(kUser);
    leftovers << Leftover{key, user.run};
    // The user's key files, as its first start makes them.
    EXPECT_CHILD_OK(makeKeyFiles(QFile::encodeName(user.run), key, int(kUser)));
    const key_t lk = lockKeyIn(user.run, key), sk = segmentKeyIn(user.run, key);
    ASSERT_NE(lk, -1);
    ASSERT_NE(sk, -1);
    // Another user, told or guessing the keys, leaves a segment open to all
    // and a lock semaphore that nobody will ever release.
    EXPECT_CHILD_OK(inChild(
        [&] {
            if (shmget(sk, 8, IPC_CREAT | IPC_EXCL | 0666) < 0)
                return 2;
            return semget(lk, 1, IPC_CREAT | IPC_EXCL | 0666) < 0 ? 3 : 0;
        },
        int(kIntruder)));
    void* attached = shmat(shmget(sk, 0, 0), nullptr, SHM_RDONLY); // in use, as far as anyone can tell
    ASSERT_NE(attached, reinterpret_cast<void*>(-1));

    QProcessEnvironment e = env;
    e.insert("HOME", user.home);
    e.insert("XDG_CONFIG_HOME", user.home + "/.config");
    e.insert("XDG_RUNTIME_DIR", user.run);
    QProcess* copy = launch(user, e, int(kUser));
    QByteArray out;
    EXPECT_TRUE(waitForWindow(user, copy, out)) << copy->readAllStandardError().toStdString();
    const QString lg = log(user);
    EXPECT_TRUE(lg.contains(kNoGuardWarning)) << lg.toStdString();
    EXPECT_TRUE(lg.contains("made by uid 1002")) << lg.toStdString();
    EXPECT_FALSE(lg.contains(QString::fromUtf8(zvstart::kAlreadyRunningText))) << lg.toStdString();
    shmdt(attached);
}

TEST_F(ProgramCopies, SecondUserBesideTheFirstUsersCopyStarts)
{
    if (!canSwitchUser())
        GTEST_SKIP() << "needs root to start the program as another user";
    // Both without a runtime folder, so with their folders in their homes,
    // and the same process name.
    QProcessEnvironment e = env;
    e.insert("TMPDIR", "/tmp");
    e.remove("XDG_RUNTIME_DIR");
    e.remove("XDG_STATE_HOME");
    Install other;
    ASSERT_NO_FATAL_FAILURE(install(other, "user2", int(kOtherUser)));
    leftovers << Leftover{runGuardKey(geteuid()), own.home + "/.local/state/zvdesk/run"}
              << Leftover{runGuardKey(kOtherUser), other.home + "/.local/state/zvdesk/run"};
    QProcess* first = launch(own, e);
    QByteArray firstOut;
    ASSERT_TRUE(waitForWindow(own, first, firstOut)) << first->readAllStandardError().toStdString();

    e.insert("HOME", other.home);
    e.insert("XDG_CONFIG_HOME", other.home + "/.config");
    QProcess* second = launch(other, e, int(kOtherUser));
    QByteArray secondOut;
    ASSERT_TRUE(waitForWindow(other, second, secondOut)) << second->readAllStandardError().toStdString();
    // It holds a guard of its own, not none.
    const QString lg = log(other);
    EXPECT_FALSE(lg.contains(kNoGuardWarning)) << lg.toStdString();
    EXPECT_FALSE(lg.contains(QString::fromUtf8(zvstart::kAlreadyRunningText))) << lg.toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
}

// Without a runtime folder the key files are in the user's own folder: what
// another user made at the name under /tmp that earlier versions used (a
// folder, a dangling link, a file) does not let a second copy run.
TEST_F(ProgramCopies, WhatAnotherUserPutUnderTmpDoesNotLetASecondCopyRun)
{
    if (!canSwitchUser())
        GTEST_SKIP() << "needs root to start the program as another user";
    // A user of this run alone, so that another run's entries under /tmp are
    // not this one's.
    const unsigned runUser = 3000000u + unsigned(getpid());
    Install user;
    ASSERT_NO_FATAL_FAILURE(install(user, "user", int(runUser)));
    leftovers << Leftover{runGuardKey(runUser), user.home + "/.local/state/zvdesk/run"};
    const QByteArray place = path8(QString("/tmp/zvdesk-%1").arg(runUser));
    // Whatever is there already is put back afterwards.
    const QByteArray aside = place + ".zvtest-" + QByteArray::number(getpid());
    struct stat st{};
    const bool hadOne = lstat(place.constData(), &st) == 0;
    if (hadOne) {
        ASSERT_EQ(rename(place.constData(), aside.constData()), 0);
    }
    struct Plant {
        const char* what;
        std::function<int()> make;
    } plants[] = {
        {"a folder", [&] { return mkdir(place.constData(), 0777); }},
        {"a dangling link", [&] { return symlink("/nonexistent/zvdesk", place.constData()); }},
        {"a file", [&] { return zvtest::writeFile(place.toStdString(), "") ? 0 : -1; }},
    };
    QProcessEnvironment e = env;
    e.remove("XDG_RUNTIME_DIR");
    e.insert("TMPDIR", "/tmp");
    e.insert("HOME", user.home);
    e.insert("XDG_CONFIG_HOME", user.home + "/.config");
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        ASSERT_EQ(plant.make(), 0);
        ASSERT_EQ(lchown(place.constData(), kIntruder, kIntruder), 0);
        QFile::remove(user.settings);
        QProcess* first = launch(user, e, int(runUser));
        QByteArray out;
        EXPECT_TRUE(waitForWindow(user, first, out)) << first->readAllStandardError().toStdString();
        EXPECT_NO_FATAL_FAILURE(expectRefused(launch(user, e, int(runUser))));
        EXPECT_EQ(first->state(), QProcess::Running);
        first->kill();
        first->waitForFinished(10000);
        const QString lg = log(user);
        EXPECT_FALSE(lg.contains(kNoGuardWarning)) << lg.toStdString();
        // The key files are in the user's own folder, which is the user's alone.
        struct stat own{};
        EXPECT_EQ(lstat(path8(user.home + "/.local/state/zvdesk/run").constData(), &own), 0);
        EXPECT_TRUE(S_ISDIR(own.st_mode) && own.st_uid == runUser && (own.st_mode & 07777) == 0700)
            << std::oct << own.st_mode << std::dec << " uid " << own.st_uid;
        // The other user's entry is left as it was.
        struct stat now{};
        EXPECT_EQ(lstat(place.constData(), &now), 0);
        EXPECT_EQ(now.st_uid, kIntruder);
        if (S_ISDIR(now.st_mode))
            rmdir(place.constData());
        else
            unlink(place.constData());
    }
    if (hadOne) {
        EXPECT_EQ(rename(aside.constData(), place.constData()), 0);
    }
}

}  // namespace
