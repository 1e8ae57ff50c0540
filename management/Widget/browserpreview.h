#pragma once
// Side panel of the file browser: the picture, or the picture and the file's
// details, of the item last clicked.
#include <QStandardItem>
#include <QWidget>
#include <memory>

#include "records.h"

class QLabel;

class PrePicWidget : public QWidget {
    Q_OBJECT
public:
    explicit PrePicWidget(QWidget* parent = nullptr);
    ~PrePicWidget() override;

    void setPreShowModel(PreShowModel mode);
    PreShowModel preShowModel() const { return m_PreShowModel; }
    // The item shown (a copy of the one last set), or null.
    QStandardItem* currentItem() const { return m_currentItem.get(); }

public slots:
    // Shows item (the panel keeps its own copy) in the current mode.
    void setCurrentItem(QStandardItem* item);

private:
    void clearPage();
    void buildPicturePage();
    void buildDetailPage();
    int panelWidth() const;
    // A label showing the item's picture fitted into size, or tr("未知").
    QLabel* pictureLabel(QSize size);

    std::unique_ptr<QStandardItem> m_currentItem;
    PreShowModel m_PreShowModel = PreNone;
};
