/*
 * Paints the cells of two item views: rounded tiles with a picture above a name, and table rows
 * that look like one bar with rounded ends. Each constructor takes the view as parent, adjusts its
 * behaviour and looks up the model behind it once, so the view needs its model before the delegate
 * is made. Both paint methods take the picture from the row's first column. In the table,
 * backgrounds are laid down first, by stripe, selection or hover, and text goes on top; the 10
 * pixel insets of the background and text methods have to stay in step.
 */
#include "browserdelegates.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDebug>
#include <QHeaderView>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QTableView>

namespace {

// Looks through one proxy only. With a second proxy behind it, no model, or a source that is not a
// QStandardItemModel, the result is null.
QStandardItemModel* sourceModelOf(QAbstractItemView* view)
{
    if (!view)
        return nullptr;
    QAbstractItemModel* m = view->model();
    if (auto* proxy = qobject_cast<QAbstractProxyModel*>(m))
        m = proxy->sourceModel();
    return qobject_cast<QStandardItemModel*>(m);
}

// The icon of the row's first cell (the file-type picture or the thumbnail).
QIcon rowIcon(const QModelIndex& index)
{
    // Going through column 0 lets a cell of any column find the picture; without one the icon is
    // null.
    return index.sibling(index.row(), 0).data(Qt::DecorationRole).value<QIcon>();
}

QStyle* styleOf(const QStyleOptionViewItem& option)
{
    return option.widget ? option.widget->style() : QApplication::style();
}

}  // namespace

ListIconItemDelegate::ListIconItemDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
    auto* view = qobject_cast<QListView*>(parent);
    if (view) {
        // Adjust lays the items out again when the view is resized; Static keeps the user from
        // dragging them about.
        view->setResizeMode(QListView::Adjust);
        view->setMovement(QListView::Static);
        view->setMouseTracking(true);
    }
    model = sourceModelOf(view);
    if (!model)
        qDebug() << "ListIconItemDelegate::model==nullptr  ...";
}

// A 120x120 cell at the origin gives a picture area of 100x85 from (10, 10), ending at y = 95,
// exactly where nameRect begins. A change to the 35 here needs a matching change there.
QRect ListIconItemDelegate::pictureRect(const QRect& r)
{
    return QRect(r.x() + 10, r.y() + 10, r.width() - 20, r.height() - 35);
}

// In the same 120x120 cell the name takes y = 95 to 115, which leaves 5 pixels below it.
QRect ListIconItemDelegate::nameRect(const QRect& r)
{
    return QRect(r.x() + 10, r.y() + r.height() - 25, r.width() - 20, 20);
}

void ListIconItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    if (!index.isValid())
        return;
    painter->save();
    const QRect r = option.rect;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(r), 18, 18);
    const QRect picArea = pictureRect(r);
    const QRect nameArea = nameRect(r);
    // Asks for 2 pixels less each way than the area, 98x83 in a 120x120 cell. The icon may deliver
    // a smaller pixmap, which is then centred.
    const QPixmap pix = rowIcon(index).pixmap(picArea.size() - QSize(2, 2), QIcon::Normal, QIcon::Off);
    // Shortening in the middle keeps both the start of a name and its ending, such as a file
    // extension, visible. It is measured with the painter's own font, the one it is drawn with.
    const QString name = painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(),
                                                           Qt::ElideMiddle, nameArea.width());
    painter->setRenderHint(QPainter::Antialiasing, true);
    // Selection wins over hover. In neither state is anything filled, and the view's background
    // shows.
    if (option.state & QStyle::State_Selected)
        painter->fillPath(shape, QColor(215, 215, 215, 255));
    else if (option.state & QStyle::State_MouseOver)
        painter->fillPath(shape, option.palette.base());
    QStyle* style = styleOf(option);
    style->drawItemPixmap(painter, picArea, Qt::AlignCenter, pix);
    style->drawItemText(painter, nameArea, Qt::AlignCenter, QApplication::palette(), true, name,
                        QPalette::WindowText);
    painter->restore();
}

TableItemDelegate::TableItemDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
    auto* view = qobject_cast<QTableView*>(parent);
    if (view) {
        // Whole rows are selected and the grid is off so that the cell backgrounds join into one
        // unbroken bar.
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setShowGrid(false);
        view->horizontalHeader()->setHighlightSections(false);
        view->setMouseTracking(true);
    }
    model = sourceModelOf(view);
    if (!model)
        qDebug() << "TableItemDelegate::model==nullptr  ...";
}

// Counts the columns of the model the index belongs to, a proxy included, whereas paintBackground
// counts those of the source model. The two agree only while a proxy neither adds nor drops
// columns.
int TableItemDelegate::lastColumn(const QModelIndex& index) const
{
    return index.model() ? index.model()->columnCount(index.parent()) - 1 : 0;
}

void TableItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    if (!index.isValid())
        return;
    painter->save();
    painter->setOpacity(1.0);
    painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                            | QPainter::SmoothPixmapTransform);
    // The row number is the one shown in the view, so the stripes keep alternating when a proxy
    // sorts or filters. Counting from 0, rows 1, 3 and 5 get the alternate colour.
    if (index.row() % 2 == 0) {
        painter->fillRect(option.rect, Qt::transparent);
    } else {
        painter->eraseRect(option.rect);
        paintBackgroundAlternateBase(painter, option, index);
    }
    auto* view = qobject_cast<QTableView*>(parent());
    if ((option.state & QStyle::State_Selected) && option.showDecorationSelected) {
        // Clears the stripe first, or it would show outside the rounded corners of the highlight.
        painter->eraseRect(option.rect);
        paintBackgroundHighLighted(painter, option, index);
    } else if ((option.state & QStyle::State_MouseOver) && view && index.model()) {
        // The whole row shows the hover shade.
        for (int c = 0; c <= lastColumn(index); ++c) {
            // Each column starts from a fresh copy, so the rectangle and text settings of one do
            // not leak into the next.
            QStyleOptionViewItem cell(option);
            const QModelIndex other = index.sibling(index.row(), c);
            cell.rect = view->visualRect(other);
            // Supplies the alignment and font that the model sets for this column;
            // paintForegroundText relies on them to place and shorten the text.
            initStyleOption(&cell, other);
            cell.state = option.state;
            paintBackgroundBackground(painter, cell, other);
            paintForegroundText(painter, cell, other);
        }
    }
    // The cell's own text is drawn last, because the fills and erasing above would cover it.
    QStyleOptionViewItem own(option);
    initStyleOption(&own, index);
    own.state = option.state;
    paintForegroundText(painter, own, index);
    painter->restore();
}

// Rounds only the outer corners of a row. A first cell 100 wide at x = 0 gets a rounded shape from
// 10 to 100, and a plain rectangle from 55 to 100 squares off its right side. The last cell
// mirrors this and ends 10 pixels early. In a table of one column the first case applies.
void TableItemDelegate::paintBackground(QPainter* painter, const QRect& rect, int column,
                                        const QBrush& brush) const
{
    QPainterPath shape;
    // The rounded shape and the rectangle overlap; the default odd-even rule would leave the
    // overlap unfilled.
    shape.setFillRule(Qt::WindingFill);
    // Without a model no column counts as last, and the row then ends in a plain rectangle.
    const int last = model ? model->columnCount() - 1 : -1;
    if (column == 0) {
        const QRectF r(rect.left() + 10, rect.top(), rect.width() - 10, rect.height());
        shape.addRoundedRect(r, 8, 8);
        shape.addRect(QRectF(r.center().x(), r.top(), r.width() / 2, r.height()));
    } else if (column == last) {
        const QRectF r(rect.left(), rect.top(), rect.width() - 10, rect.height());
        shape.addRoundedRect(r, 8, 8);
        shape.addRect(QRectF(r.left(), r.top(), r.width() / 2, r.height()));
    } else {
        shape.addRect(QRectF(rect));
    }
    painter->fillPath(shape, brush);
}

void TableItemDelegate::paintBackgroundHighLighted(QPainter* painter, const QStyleOptionViewItem& option,
                                                   const QModelIndex& index) const
{
    paintBackground(painter, option.rect, index.column(), option.palette.highlight());
}

void TableItemDelegate::paintBackgroundBase(QPainter* painter, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    paintBackground(painter, option.rect, index.column(), option.palette.base());
}

void TableItemDelegate::paintBackgroundAlternateBase(QPainter* painter, const QStyleOptionViewItem& option,
                                                     const QModelIndex& index) const
{
    paintBackground(painter, option.rect, index.column(), option.palette.alternateBase());
}

void TableItemDelegate::paintBackgroundBackground(QPainter* painter, const QStyleOptionViewItem& option,
                                                  const QModelIndex& index) const
{
    // Black at alpha 20 of 255, about 8 percent, so the stripe below stays visible and repeated
    // layers add up.
    paintBackground(painter, option.rect, index.column(), QColor(0, 0, 0, 20));
}

void TableItemDelegate::paintForegroundText(QPainter* painter, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    QStyle* style = styleOf(opt);
    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette::ColorRole selectedRole = QPalette::HighlightedText;
    if (index.column() == 0) {
        // Follows the 10 pixels that paintBackground leaves free at the left. In a cell 200 wide
        // at x = 0 the content starts at 10; with an icon its slot spans 20 to 50 and the text
        // starts at 60, without one the text starts at 20.
        opt.rect.setLeft(opt.rect.left() + 10);
        int start = 10;
        const QIcon icon = rowIcon(index);
        if (!icon.isNull()) {
            const QRect slot(opt.rect.left() + 10, opt.rect.top(), 30, opt.rect.height());
            style->drawItemPixmap(painter, slot, Qt::AlignCenter, icon.pixmap(16, 16));
            start = 50;
        }
        const QRect textRect(opt.rect.left() + start, opt.rect.top(), opt.rect.width() - start,
                             opt.rect.height());
        const QString text = opt.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                        Qt::ElideMiddle, textRect.width());
        style->drawItemText(painter, textRect, int(opt.displayAlignment), QApplication::palette(), true,
                            text, selected ? selectedRole : QPalette::WindowText);
        return;
    }
    if (index.column() == lastColumn(index))
        opt.rect.setRight(opt.rect.right() - 10);
    const QString text =
        opt.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, opt.rect.width());
    const QRect textRect(opt.rect.left() + 10, opt.rect.top(), opt.rect.width() - 10, opt.rect.height());
    // Columns after the first are dimmed unless selected, which makes the first one stand out.
    if (!selected)
        painter->setOpacity(0.6);
    style->drawItemText(painter, textRect, int(opt.displayAlignment), QApplication::palette(), true, text,
                        selected ? selectedRole : QPalette::WindowText);
    // Back to full opacity, since the hover loop in paint goes on to draw further cells with the
    // same painter.
    painter->setOpacity(1.0);
}
