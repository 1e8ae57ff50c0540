/*
 * Fills a file browser from two worker threads. The folder loader lists a directory once, asks for
 * the file details in batches and emits one model item per accepted name. The thumbnail loader
 * loops over a queue that each new request replaces, reads pictures with its mutex released and
 * emits them with the stamp of the file they came from. The receiver must report each thumbnail
 * back, because those reports and the request counter decide whether a path is made again.
 */
#include "browserloaders.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

DetailLoadThread::DetailLoadThread(QObject* parent) : QThread(parent) {}

void DetailLoadThread::slotSetDetailPath(QString path)
{
    m_filepath = path;
}

void DetailLoadThread::close()
{
    // Nothing sets this back to false, so a later run of the same object adds no items and only
    // emits signalFinish.
    m_state = true;
}

void DetailLoadThread::run()
{
    slotLoading();
}

void DetailLoadThread::slotLoading()
{
    const QFileInfo folder(m_filepath);
    if (folder.isDir()) {
        const QStringList names =
            QDir(m_filepath).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
        // Taken some at a time: their pictures' sizes are asked of the
        // decode worker together.
        QStringList batch;
        const auto list = [this, &batch] {
            QVector<QStandardItem*> items;
            for (int i = 0; i < batch.size(); ++i)
                items.append(new QStandardItem);
            const QVector<browser::ItemUpdate> updates =
                browser::updateFileItems(items, m_filepath, batch, QString::fromLatin1(browser::kLoaderTimeFormat));
            for (int i = 0; i < items.size(); ++i) {
                // A missing answer counts as Gone. Items that are not emitted have no receiver to
                // own them, so they are deleted here.
                if (m_state || updates.value(i, browser::ItemUpdate::Gone) == browser::ItemUpdate::Gone) {
                    delete items[i];
                    continue;
                }
                emit signalAddItem(items[i]);
                QThread::usleep(5);
            }
            batch.clear();
        };
        for (const QString& name : names) {
            if (m_state)
                break;
            if (!browser::isListedSuffix(name))
                continue;
            batch.append(name);
            if (size_t(batch.size()) >= zvdec::kDescribeBatch)
                list();
        }
        // The last batch is usually shorter than kDescribeBatch and has not been listed by the
        // loop.
        if (!m_state)
            list();
    }
    emit signalFinish();
}

PicThread::PicThread(QObject* parent) : QThread(parent)
{
    // The thumbnails' stamps cross to the receiver's thread.
    qRegisterMetaType<browser::FileStamp>("browser::FileStamp");
    m_toolHelper.SettingAllSets();
}

PicThread::~PicThread()
{
    // The loop uses the mutex, the queue and the tool helper, so it must have ended before these
    // members are destroyed.
    setClose(false);
    wait();
}

void PicThread::setClose(bool running)
{
    QMutexLocker lock(&m_mutex);
    m_state = running;
    m_wake.wakeAll();
}

bool PicThread::idle()
{
    QMutexLocker lock(&m_mutex);
    return m_waiting;
}

void PicThread::SlotAddPic(QList<QString> paths, int start, int end, int count, QList<int> states)
{
    QMutexLocker lock(&m_mutex);
    ++m_requests;
    mstart = start;
    // With start 4, end 10 and count 6, mend is 6. After the two paths for rows 4 and 5 are taken,
    // it is the empty list that ends the work in rowsWaiting().
    mend = qMin(end, count);
    mpathList = paths;
    mstateList = states;
    m_wake.wakeAll();
}

bool PicThread::rowsWaiting() const
{
    return mstart <= mend && !mpathList.isEmpty() && !mstateList.isEmpty() && mstart >= 0 && mend >= 0;
}

void PicThread::thumbnailShown(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_sent.find(path);
    if (it == m_sent.end())
        return;
    m_shown.insert(path, Shown{it->takeFirst(), m_requests});
    if (it->isEmpty())
        m_sent.erase(it);
}

bool PicThread::waitUntilIdle(int ms)
{
    QDeadlineTimer deadline(ms);
    QMutexLocker lock(&m_mutex);
    // m_waiting alone is not enough: after SlotAddPic it stays true until the woken thread gets
    // the mutex back.
    const auto idle = [this] { return m_waiting && !rowsWaiting(); };
    while (!idle())
        if (!m_idleChanged.wait(&m_mutex, deadline))
            return idle();
    return true;
}

bool PicThread::alreadyMade(const QString& path, const FileStamp& stamp, quint64 request) const
{
    // Being made or on its way to the receiver.
    const auto sent = m_sent.constFind(path);
    if (sent != m_sent.constEnd() && !sent->isEmpty() && sent->last() == stamp)
        return true;
    // Shown since it was requested: the request's state was older.
    const auto shown = m_shown.constFind(path);
    // A thumbnail shown while m_requests was 5 satisfies request 5 but not request 6, whose states
    // were collected later.
    return shown != m_shown.constEnd() && shown->requests >= request && shown->stamp == stamp;
}

void PicThread::run()
{
    const QSize thumb(200, 200);
    QMutexLocker lock(&m_mutex);
    while (m_state) {
        if (!rowsWaiting()) {
            m_waiting = true;
            m_idleChanged.wakeAll();
            m_wake.wait(&m_mutex);
            m_waiting = false;
            continue;
        }
        // Taken off the queue at once, so a request that arrives while this
        // thumbnail is made starts at its own first row.
        const int row = mstart++;
        const QString path = mpathList.takeFirst();
        const int state = mstateList.takeFirst();
        const quint64 request = m_requests;
        if (state == 1 || !browser::isPictureSuffix(path))
            continue;
        lock.unlock();
        // Taken before the file is read: a change after it gives a new stamp.
        const FileStamp stamp = browser::fileStamp(path);
        lock.relock();
        if (alreadyMade(path, stamp, request))
            continue;
        // Recorded before the emit, so that thumbnailShown() finds the stamp however soon the
        // receiver answers.
        m_sent[path].append(stamp);
        lock.unlock();
        QImage img;
        CommonFunction::CommonPicScale(img, path, thumb, true, m_toolHelper);
        // Emitted with the mutex released: a directly connected receiver that calls
        // thumbnailShown() would otherwise block on it forever.
        emit SignalSetPic(img, row, path, stamp);
        lock.relock();
    }
}
