/*
 * Starts the list view with single selection and icons, and switches it between icon and list
 * layout.
 */
#include "browserviews.h"

ImageListView::ImageListView(QWidget* parent) : QListView(parent)
{
    setViewMode(QListView::IconMode);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

// Modes other than ShowIcon and ShowList leave the view unchanged.
void ImageListView::setViewModel(ShowModel mode)
{
    if (mode == ShowIcon)
        setViewMode(QListView::IconMode);
    else if (mode == ShowList)
        setViewMode(QListView::ListMode);
}
