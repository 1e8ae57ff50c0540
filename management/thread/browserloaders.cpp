#include "browserloaders.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include "browsercommon.h"

DetailLoadThread::DetailLoadThread(QObject* parent) : QThread(parent) {}

void DetailLoadThread::slotSetDetailPath(QString path)
{
    m_filepath = path;
}

void DetailLoadThread::close()
{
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
        for (const QString& name : names) {
            if (m_state)
                break;
            if (!browser::isListedSuffix(name) || !QFileInfo(m_filepath + QLatin1Char('/') + name).isFile())
                continue;
            auto* item = new QStandardItem;
            browser::fillFileItem(item, m_filepath, name, QString::fromLatin1(browser::kLoaderTimeFormat));
            emit signalAddItem(item);
            QThread::usleep(5);
        }
    }
    emit signalFinish();
}

PicThread::PicThread(QObject* parent) : QThread(parent)
{
    m_toolHelper.SettingAllSets();
}

PicThread::~PicThread()
{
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
    mstart = start;
    mend = qMin(end, count);
    mpathList = paths;
    mstateList = states;
    m_wake.wakeAll();
}

void PicThread::run()
{
    const QSize thumb(200, 200);
    QMutexLocker lock(&m_mutex);
    while (m_state) {
        const bool work = mstart <= mend && !mpathList.isEmpty() && !mstateList.isEmpty() && mstart >= 0
                          && mend >= 0;
        if (!work) {
            m_waiting = true;
            m_wake.wait(&m_mutex);
            m_waiting = false;
            continue;
        }
        // Taken off the queue at once, so a request that arrives while this
        // thumbnail is made starts at its own first row.
        const int row = mstart++;
        const QString path = mpathList.takeFirst();
        const int state = mstateList.takeFirst();
        lock.unlock();
        if (state != 1 && browser::isPictureSuffix(path)) {
            QImage img;
            CommonFunction::CommonPicScale(img, path, thumb, true, m_toolHelper);
            emit SignalSetPic(img, row, path);
        }
        lock.relock();
    }
}
