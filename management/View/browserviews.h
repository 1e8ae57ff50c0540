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
};

class ImageTableView : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;
    void setIconMode(IconModel) {}
};
