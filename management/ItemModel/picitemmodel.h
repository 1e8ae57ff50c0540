#pragma once
// The browser's source model: one row per picture or PDF file.
#include <QStandardItemModel>

class PicItemModel : public QStandardItemModel {
    Q_OBJECT
public:
    using QStandardItemModel::QStandardItemModel;
};
