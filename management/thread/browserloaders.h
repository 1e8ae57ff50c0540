#pragma once
// Worker threads of the file browser: the folder loader, which prepares one
// model item per picture or PDF, and the thumbnail loader, which makes the
// thumbnails of the rows in view (the newest request replaces older ones).
#include <QImage>
#include <QList>
#include <QMutex>
#include <QStandardItem>
#include <QThread>
#include <QWaitCondition>
#include <atomic>

#include "ctoolhelper.h"

class DetailLoadThread : public QThread {
    Q_OBJECT
public:
    explicit DetailLoadThread(QObject* parent = nullptr);

    void slotSetDetailPath(QString path);
    // Asks a running listing to stop before its next entry.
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

class PicThread : public QThread {
    Q_OBJECT
public:
    explicit PicThread(QObject* parent = nullptr);
    ~PicThread() override;

    // false ends the loop (and wakes it when it waits for work).
    void setClose(bool running);
    // Waiting for work, what it made handed on (a request made meanwhile
    // may not have woken it yet).
    bool idle();

public slots:
    // Replaces the queue: rows start .. min(end, count) - 1 with their paths
    // and FPic states.
    void SlotAddPic(QList<QString> paths, int start, int end, int count, QList<int> states);

signals:
    // A thumbnail for the row that held path when it was requested.
    void SignalSetPic(QImage pic, int row, QString path);

protected:
    void run() override;

private:
    int mstart = -1;
    int mend = -1;
    QList<QString> mpathList;
    QList<int> mstateList;
    QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_state = true;
    bool m_waiting = false;
    CToolHelper m_toolHelper;
};
