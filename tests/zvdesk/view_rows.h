#pragma once
// The rows a browser's current view shows, and which of them have their
// thumbnail.
#include <QAbstractItemView>
#include <QList>
#include <QStandardItem>

#include "browserwidget.h"

namespace viewrows {

inline QAbstractItemView* view(GImageWidget& w)
{
    if (w.showModel() == ShowTable)
        return w.tableView();
    return w.listView();
}

// The view rows the viewport shows, in order.
inline QList<int> inView(GImageWidget& w)
{
    QAbstractItemView* v = view(w);
    QList<int> rows;
    for (int r = 0; r < w.proxyModel()->rowCount(); ++r)
        if (v->visualRect(w.proxyModel()->index(r, 0)).intersects(v->viewport()->rect()))
            rows << r;
    return rows;
}

inline QStandardItem* atViewRow(GImageWidget& w, int r)
{
    const QModelIndex src = w.proxyModel()->mapToSource(w.proxyModel()->index(r, 0));
    return w.picModel()->item(src.row(), 0);
}

inline int inViewWithoutThumbnail(GImageWidget& w)
{
    int n = 0;
    for (int r : inView(w))
        n += atViewRow(w, r)->data(FPic).toInt() == 1 ? 0 : 1;
    return n;
}

// Rows one line of the view holds, from the first of rows (in view): one in
// the table and the list, a line of icons.
inline int perLine(GImageWidget& w, const QList<int>& rows)
{
    const QAbstractItemView* v = view(w);
    int n = 0;
    while (n < rows.size() && v->visualRect(w.proxyModel()->index(rows[n], 0)).top() ==
                                  v->visualRect(w.proxyModel()->index(rows[0], 0)).top())
        ++n;
    return n;
}

}  // namespace viewrows
