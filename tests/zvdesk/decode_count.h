/*
 * Listens to the thread's picture signal and tallies each path under a mutex, which the emitting
 * thread and the reading test share.
 */
#pragma once
// Counts the thumbnails the browser's thumbnail thread makes, by path.
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QString>

#include "browserloaders.h"

class DecodeCount {
public:
    explicit DecodeCount(PicThread* thread)
    {
        // Direct connection runs the lambda in the emitting thread, so counting needs no event
        // loop.
        QObject::connect(
            thread, &PicThread::SignalSetPic, &m_context,
            [this](QImage, int, QString path) {
                QMutexLocker lock(&m_mutex);
                ++m_count[path];
            },
            Qt::DirectConnection);
    }
    int of(const QString& path)
    {
        QMutexLocker lock(&m_mutex);
        // A path never seen gives 0 and is not inserted.
        return m_count.value(path);
    }
    QHash<QString, int> all()
    {
        QMutexLocker lock(&m_mutex);
        return m_count;
    }

private:
    QObject m_context;
    QMutex m_mutex;
    QHash<QString, int> m_count;
};
