#pragma once
// Worker threads of the file browser: the folder loader, which prepares one
// model item per picture or PDF, and the thumbnail loader, which makes the
// thumbnails of the rows in view (the newest request replaces older ones).
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QStandardItem>
#include <QThread>
#include <QWaitCondition>
#include <atomic>

#include "browsercommon.h"
#include "ctoolhelper.h"

class DetailLoadThread : public QThread {
    Q_OBJECT
public:
    explicit DetailLoadThread(QObject* parent = nullptr);

    void slotSetDetailPath(QString path);
    // Asks a running listing to stop: no entry is added after the one
    // being added.
    void close();

signals:
    // One item per accepted entry; the receiver owns it.
    void signalAddItem(QStandardItem* item);
    void signalFinish();

public slots:
    void slotLoading();

protected:
    void run() override;

private:
    QString m_filepath;
    std::atomic<bool> m_state{false};
};

// Each picture's thumbnail is made once: a path whose thumbnail is being
// made or waits to be shown is not made again, nor one shown since it was
// requested, unless its file changed (another inode, length, modification
// or status change time). The receiver reports every thumbnail it takes
// with thumbnailShown(), in the order they came. Only the rows of the last
// request are made: the receiver asks for the rows in view.
class PicThread : public QThread {
    Q_OBJECT
public:
    explicit PicThread(QObject* parent = nullptr);
    ~PicThread() override;

    // false ends the loop (and wakes it when it waits for work).
    void setClose(bool running);
    // The thumbnail of path sent last but not yet reported was shown (or
    // dropped) by the receiver.
    void thumbnailShown(const QString& path);
    // Waits until the queue is done and the thread waits for work; false
    // when that has not happened within ms milliseconds.
    bool waitUntilIdle(int ms);

    // What identifies the content of a file: its device, inode, length and
    // times.
    using FileStamp = browser::FileStamp;

    // Waiting for work, what it made handed on (a request made meanwhile
    // may not have woken it yet).
    bool idle();

public slots:
    // Replaces the queue: rows start .. min(end, count) - 1 with their paths
    // and FPic states. Called on the requester's thread, so that the states
    // are those of the moment the request is made.
    void SlotAddPic(QList<QString> paths, int start, int end, int count, QList<int> states);

signals:
    // A thumbnail for the row that held path when it was requested, made of
    // the file at stamp (taken before it was read).
    void SignalSetPic(QImage pic, int row, QString path, browser::FileStamp stamp);

protected:
    void run() override;

private:
    // Whether the thumbnail of path, whose file is now stamp, is made or
    // shown already for the request numbered request (under m_mutex).
    bool alreadyMade(const QString& path, const FileStamp& stamp, quint64 request) const;
    // Whether rows of the last request wait (under m_mutex).
    bool rowsWaiting() const;

    int mstart = -1;
    int mend = -1;
    QList<QString> mpathList;
    QList<int> mstateList;
    QMutex m_mutex;
    QWaitCondition m_wake;
    QWaitCondition m_idleChanged;
    bool m_waiting = false;
    bool m_state = true;
    CToolHelper m_toolHelper;
    // Requests so far (the queue holds the last one), by number.
    quint64 m_requests = 0;
    // Thumbnails sent and not yet reported shown, oldest first, by path.
    QHash<QString, QList<FileStamp>> m_sent;
    struct Shown {
        FileStamp stamp;
        quint64 requests = 0;  // m_requests when it was shown
    };
    QHash<QString, Shown> m_shown;
};
