#pragma once
// A clock for the folder watcher's quiet period that only the test moves,
// set for the life of the object.
#include "browserwatcher.h"

class ManualWatchClock : public WatchClock {
public:
    ManualWatchClock() { FileSystemWatcher::setClock(this); }
    ~ManualWatchClock() override { FileSystemWatcher::setClock(nullptr); }

    qint64 nowMs() const override { return m_now; }
    void wakeAt(qint64 ms) override { m_at = ms; }
    // Moves the time on by ms, and wakes the watcher if it asked for a
    // moment reached now.
    void advance(qint64 ms)
    {
        m_now += ms;
        if (m_at >= 0 && m_now >= m_at) {
            m_at = -1;
            emit due();
        }
    }

private:
    qint64 m_now = 0;
    qint64 m_at = -1;
};
