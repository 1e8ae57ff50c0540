/*
 * Declares two item delegates with their own paint(). The list delegate gives its cell layout as
 * static functions, so a caller can work out the picture and name areas without a delegate object.
 * The table delegate splits its painting into background and text steps; like paint(), they are
 * const, so painting a cell cannot change the delegate's own members. Both reach their data
 * through a public model pointer that is null until it is assigned.
 */
#pragma once
// Painting of the browser's icon view and table rows.
#include <QStandardItemModel>
#include <QStyledItemDelegate>

class ListIconItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // parent: the list view.
    explicit ListIconItemDelegate(QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where a cell's picture and name go.
    static QRect pictureRect(const QRect& cell);
    static QRect nameRect(const QRect& cell);

    // A plain pointer: the delegate does not delete the model, and the pointer is not reset when
    // the model is destroyed.
    QStandardItemModel* model = nullptr;
};

class TableItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // parent: the table view.
    explicit TableItemDelegate(QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    void paintBackground(QPainter* painter, const QRect& rect, int column, const QBrush& brush) const;
    void paintBackgroundHighLighted(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const;
    void paintBackgroundBase(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const;
    void paintBackgroundAlternateBase(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const;
    void paintBackgroundBackground(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const;
    void paintForegroundText(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const;

    QStandardItemModel* model = nullptr;

private:
    int lastColumn(const QModelIndex& index) const;
};
