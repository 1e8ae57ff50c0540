/*
 * Paints a strip cell in two layers: its own background fill, then the standard item painting on
 * top. The constructor calls SettingAllSets() once, before paint() reads the colours from the
 * helper.
 */
#include "camstripdelegate.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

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
    // The fill of a lit cell reaches 5 pixels past each edge, so 50 x 40 becomes 60 x 50. The base
    // class still paints into the unchanged option.rect.
    if (lit)
        rect.adjust(-5, -5, 5, 5);
    QPainterPath path;
    path.addRoundedRect(rect, 0, 0);
    painter->fillPath(path, Qt::transparent);
    painter->fillPath(path, m_toolhelper.cameraitemcolor);
    // Highlight a hovered or selected picture that is still on disk.
    const QVariant v = index.data(Qt::UserRole + 2);
    // The disk is asked only for lit cells, because && stops at the first false.
    if (lit && QFileInfo(v.toString()).isFile()) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->fillPath(path, m_toolhelper.cameraitemselectcolor);
    }
    // Restored first, so that the antialiasing hint does not carry over into the base class's
    // painting.
    painter->restore();
    QStyledItemDelegate::paint(painter, option, index);
}

QSize CamItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return QSize(50, 40); }

void CamItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}
