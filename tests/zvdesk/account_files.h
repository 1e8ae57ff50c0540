#pragma once
// Small reads of files the account tests plant and check.
#include <sys/stat.h>
#include <sys/types.h>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace zvtest {

inline QByteArray path8(const QString& p) { return QFile::encodeName(p); }

// The owner of path itself (a link is not followed); -1 where it is missing.
inline uid_t ownerOf(const QString& path)
{
    struct stat st{};
    return lstat(path8(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

// The bytes of the file at path; empty where it cannot be read.
inline QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace zvtest
