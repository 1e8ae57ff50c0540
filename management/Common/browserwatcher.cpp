#include "browserwatcher.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSet>

FileSystemWatcher* FileSystemWatcher::m_pInstance = nullptr;

FileSystemWatcher::FileSystemWatcher(QObject* parent) : QObject(parent) {}

FileSystemWatcher* FileSystemWatcher::getInstance()
{
    return m_pInstance;
}

FileSystemWatcher* FileSystemWatcher::instance()
{
    if (!m_pInstance) {
        // Lives as long as the application; the application deletes it.
        m_pInstance = new FileSystemWatcher(QCoreApplication::instance());
        m_pInstance->m_pSystemWatcher = new QFileSystemWatcher(m_pInstance);
        connect(m_pInstance->m_pSystemWatcher, &QFileSystemWatcher::directoryChanged, m_pInstance,
                &FileSystemWatcher::directoryUpdated);
        connect(m_pInstance->m_pSystemWatcher, &QFileSystemWatcher::fileChanged, m_pInstance,
                &FileSystemWatcher::fileUpdated);
        connect(m_pInstance, &QObject::destroyed, [] { m_pInstance = nullptr; });
    }
    return m_pInstance;
}

QStringList FileSystemWatcher::listing(const QString& path)
{
    return QDir(path).entryList(QDir::NoDotAndDotDot | QDir::AllDirs | QDir::Files, QDir::DirsFirst);
}

void FileSystemWatcher::addWatchPath(QString path)
{
    qInfo().noquote() << QStringLiteral("Add to watch: %1").arg(path);
    FileSystemWatcher* w = instance();
    if (path.isEmpty())
        return;
    w->m_pSystemWatcher->addPath(path);
    if (QFileInfo(path).isDir())
        w->m_currentContentsMap[path] = listing(path);
}

void FileSystemWatcher::removeWatchPath(QString path)
{
    qInfo().noquote() << QStringLiteral("Remove watch: %1").arg(path);
    FileSystemWatcher* w = instance();
    if (path.isEmpty() || !w->m_pSystemWatcher->directories().contains(path))
        return;
    w->m_pSystemWatcher->removePath(path);
    w->m_currentContentsMap.remove(path);
}

void FileSystemWatcher::directoryUpdated(const QString& path)
{
    const QStringList oldList = m_currentContentsMap.value(path);
    const QStringList newList = listing(path);
    m_currentContentsMap[path] = newList;

    const QSet<QString> oldSet(oldList.begin(), oldList.end());
    const QSet<QString> newSet(newList.begin(), newList.end());
    QStringList added = (newSet - oldSet).values();
    QStringList removed = (oldSet - newSet).values();
    // Sorted so that one notification always pairs the same names.
    added.sort();
    removed.sort();

    if (!added.isEmpty() && !removed.isEmpty()) {
        const int pairs = qMin(added.size(), removed.size());
        for (int i = 0; i < pairs; ++i) {
            qInfo().noquote() << QStringLiteral("File Renamed from %1 to %2").arg(removed[i], added[i]);
            emit signalFileNameChanged(path, removed[i], added[i]);
        }
        // Names left over after the pairing are plain creations or deletions.
        added = added.mid(pairs);
        removed = removed.mid(pairs);
    } else if (added.isEmpty() && removed.isEmpty()) {
        qInfo() << "其他变化";
        qInfo() << QDir(path).entryList(QDir::NoDotAndDotDot | QDir::AllDirs | QDir::Files | QDir::Modified,
                                        QDir::NoSort);
        return;
    }
    if (!added.isEmpty()) {
        qInfo() << "New Files/Dirs added: " << added;
        for (const QString& name : added)
            emit signalFileCreated(path, name);
    }
    if (!removed.isEmpty()) {
        qInfo() << "Files/Dirs deleted: " << removed;
        for (const QString& name : removed)
            emit signalFileDeleted(path, name);
    }
}

void FileSystemWatcher::fileUpdated(const QString& path)
{
    const QFileInfo fi(path);
    qInfo().noquote() << QStringLiteral("The file %1 at path %2 is updated").arg(fi.fileName(), fi.absolutePath());
}
