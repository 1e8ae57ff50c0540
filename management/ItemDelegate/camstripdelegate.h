/*
 * Declares a delegate that fixes the size hint of its cells, paints their background and gives an
 * editor the whole cell, with a tool helper of its own as the source of the colours.
 */
#pragma once
// Painting of the thumbnails in the capture window's strip.
#include <QStyledItemDelegate>

#include "ctoolhelper.h"

class CamItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CamItemDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    CToolHelper m_toolhelper;
};
