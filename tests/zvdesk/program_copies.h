#pragma once
// Copies of the staged program for the cases that start it as a process:
// an installation of its own, a start as a given user, and what the
// single-copy guard of a copy leaves behind.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSettings>

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>

#include "runguard.h"

namespace zvtest {

// Lays out the staged program at app: the program file copied (so that app
// is its folder), everything else linked, and icon.ini copied, readable by
// every user, with `values` ("group/key") set in it.
inline void installProgram(const QString& stage, const QString& app, const QMap<QString, QString>& values)
{
    ASSERT_TRUE(QDir().mkpath(app));
    ASSERT_TRUE(QFile::copy(stage + "/zvdesk", app + "/zvdesk"));
    for (const QFileInfo& e : QDir(stage).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (e.fileName() == "zvdesk" || e.fileName() == "icon.ini")
            continue;
        ASSERT_TRUE(QFile::link(e.absoluteFilePath(), app + "/" + e.fileName())) << e.fileName().toStdString();
    }
    ASSERT_TRUE(QFile::copy(stage + "/icon.ini", app + "/icon.ini"));
    QFile(app + "/icon.ini")
        .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    QSettings s(app + "/icon.ini", QSettings::IniFormat);
    s.setIniCodec("UTF-8");
    for (auto it = values.begin(); it != values.end(); ++it)
        s.setValue(it.key(), it.value());
}

// Starts the program of app in app, as `user` (its uid and gid, no other
// groups, through setpriv) when that is not -1. The caller owns the process.
inline QProcess* startProgram(const QString& app, const QProcessEnvironment& env, int user = -1)
{
    auto* p = new QProcess;
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(app);
    if (user < 0) {
        p->start(app + "/zvdesk", QStringList());
    } else {
        const QString id = QString::number(user);
        p->start("setpriv", {"--reuid=" + id, "--regid=" + id, "--clear-groups", app + "/zvdesk"});
    }
    EXPECT_TRUE(p->waitForStarted(10000));
    return p;
}

// The key of a guard's key file; -1 for a missing file.
inline key_t keyOfFile(const QString& path)
{
    struct stat st{};
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? runGuardKeyOf(st.st_dev, st.st_ino) : key_t(-1);
}
// The keys of a guard whose key files are in `folder`.
inline key_t lockKeyIn(const QString& folder, const QString& key)
{
    return keyOfFile(folder + "/" + RunGuard::lockKeyFileName(key));
}
inline key_t segmentKeyIn(const QString& folder, const QString& key)
{
    return keyOfFile(folder + "/" + RunGuard::segmentKeyFileName(key));
}

// Removes what guards of `key` with key files in `folder` leave behind, and
// whatever a case planted under their keys: the lock semaphore, the
// segment and the key files.
inline void removeGuard(const QString& folder, const QString& key)
{
    const key_t lk = lockKeyIn(folder, key);
    const key_t sk = segmentKeyIn(folder, key);
    if (lk != -1) {
        const int id = semget(lk, 0, 0);
        if (id >= 0)
            semctl(id, 0, IPC_RMID);
    }
    if (sk != -1) {
        const int id = shmget(sk, 0, 0);
        if (id >= 0)
            shmctl(id, IPC_RMID, nullptr);
    }
    QFile::remove(folder + "/" + RunGuard::lockKeyFileName(key));
    QFile::remove(folder + "/" + RunGuard::segmentKeyFileName(key));
}

}  // namespace zvtest
