#include "camstripthread.h"

#include <QMutexLocker>

#include "browsercommon.h"
#include "records.h"

PicThread1::PicThread1() = default;

PicThread1::~PicThread1()
{
    setClose(true);
    wait();
}

void PicThread1::setClose(bool close)
{
    QMutexLocker lock(&m_mutex);
    m_state = close;
    m_wake.wakeAll();
}

void PicThread1::SlotAddPic(QString path)
{
    QMutexLocker lock(&m_mutex);
    mpathList.append(path);
    m_wake.wakeAll();
}

void PicThread1::run()
{
    for (;;) {
        QString path;
        {
            QMutexLocker lock(&m_mutex);
            while (!m_state && mpathList.isEmpty())
                m_wake.wait(&m_mutex);
            if (m_state)
                return;
            path = mpathList.first();
        }
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        // Read as the browser reads pictures: once, without waiting, and
        // not decoded above the pixel limit; made at the strip's size while
        // decoding where the format's reader can.
        bool fitted = false;
        QPixmap pix = QPixmap::fromImage(
            browser::readStripThumbnail(path, QSize(kThumbSize, kThumbSize), fitted));
        if (!fitted && (pix.width() > kThumbSize || pix.height() > kThumbSize))
            pix = pix.scaled(kThumbSize, kThumbSize, Qt::KeepAspectRatio, Qt::FastTransformation);
        emit SignalSetPic(pix, path, name);
        QMutexLocker lock(&m_mutex);
        if (!mpathList.isEmpty())
            mpathList.removeFirst();
    }
}
