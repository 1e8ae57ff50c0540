/*
 * Turns queued picture paths into thumbnails on a worker thread and paints the cells of a picture
 * list. SlotAddPic appends a path and wakes run, which loads the picture, shrinks it if needed and
 * emits SignalSetPic; m_mutex guards the path list and the stop flag. The delegate takes its
 * colours from a settings helper loaded once in its constructor, so later changes to the settings
 * do not reach it.
 */
#include "camstrip.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>

#include "records.h"

PicThread1::PicThread1() = default;

PicThread1::~PicThread1()
{
    // The flag must be set before waiting, because run leaves its loop only when it sees it; a
    // load in progress is finished first.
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
            // Stopping wins over pending work: paths still queued are dropped.
            if (m_state)
                return;
            path = mpathList.first();
        }
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        QPixmap pix(path);
        if (pix.width() > kThumbSize || pix.height() > kThumbSize)
            pix = pix.scaled(kThumbSize, kThumbSize, Qt::KeepAspectRatio, Qt::FastTransformation);
        emit SignalSetPic(pix, path, name);
        QMutexLocker lock(&m_mutex);
        if (!mpathList.isEmpty())
            mpathList.removeFirst();
    }
}

CamItemDelegate::CamItemDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
    m_toolhelper.SettingAllSets();
}

void CamItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.isValid())
        return;
    painter->save();
    QRect rect = option.rect;
    const bool lit = option.state & (QStyle::State_MouseOver | QStyle::State_Selected);
    if (lit)
        rect.adjust(-5, -5, 5, 5);
    QPainterPath path;
    path.addRoundedRect(rect, 0, 0);
    painter->fillPath(path, Qt::transparent);
    painter->fillPath(path, m_toolhelper.cameraitemcolor);
    // Highlight a hovered or selected picture that is still on disk.
    const QVariant v = index.data(Qt::UserRole + 2);
    if (lit && QFileInfo(v.toString()).isFile()) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->fillPath(path, m_toolhelper.cameraitemselectcolor);
    }
    painter->restore();
    // The standard drawing comes last so that icon and text lie above the fills.
    QStyledItemDelegate::paint(painter, option, index);
}

QSize CamItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return QSize(50, 40); }

void CamItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}
