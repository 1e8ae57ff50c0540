#pragma once
// The browser's list and icon view and its table view.
#include <QListView>
#include <QTableView>

#include "records.h"

class ImageListView : public QListView {
    Q_OBJECT
public:
    explicit ImageListView(QWidget* parent = nullptr);
    void setViewModel(ShowModel mode);
    void setHeadModel(int) {}
    void setHeadVisible(bool) {}
    void setIconMode(IconModel) {}
    // Lays out rows added or removed since the last layout now, so that the
    // scroll bar tells what is in view.
    void layOutNow() { executeDelayedItemsLayout(); }
};

class ImageTableView : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;
    void setIconMode(IconModel) {}
    void layOutNow() { executeDelayedItemsLayout(); }
};
