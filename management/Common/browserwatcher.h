#pragma once
// Process-wide folder watcher: turns a changed folder listing into created,
// deleted and renamed events.
#include <QFileSystemWatcher>
#include <QMap>
#include <QObject>
#include <QStringList>

class FileSystemWatcher : public QObject {
    Q_OBJECT
public:
    static FileSystemWatcher* getInstance();
    static void addWatchPath(QString path);
    static void removeWatchPath(QString path);

    // The listing a folder change is compared with: names of files and
    // sub-directories, directories first.
    static QStringList listing(const QString& path);

signals:
    void signalFileCreated(const QString& path, const QString& name);
    void signalFileDeleted(const QString& path, const QString& name);
    void signalFileNameChanged(const QString& path, const QString& oldName, const QString& newName);
    void signalFileModified(const QString& path, const QString& name);
    void signalFileAttributeChanged(const QString& path, const QString& name);

public slots:
    void directoryUpdated(const QString& path);
    void fileUpdated(const QString& path);

private:
    explicit FileSystemWatcher(QObject* parent = nullptr);
    static FileSystemWatcher* instance();

    static FileSystemWatcher* m_pInstance;
    QFileSystemWatcher* m_pSystemWatcher = nullptr;
    QMap<QString, QStringList> m_currentContentsMap;
    QMap<QString, QStringList> m_currentUpdatasMap;
};
