#pragma once
// The older thumbnail list and its item loader, kept beside the browser.
// ThreadAddItem works on the GUI thread despite its name.
#include <QDateTime>
#include <QListWidget>
#include <QListWidgetItem>
#include <QPixmap>
#include <QScrollBar>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>
#include <vector>

#include "ctoolhelper.h"
#include "records.h"

extern const int g_ItemWidth;   // 108
extern const int g_ItemHeight;  // 120
extern const int ItemWidgetWidth;  // 88
extern int g_nOrder;            // sort direction, 1: oldest first

// -1, 0 or 1 (times g_nOrder) by the files' last-read times.
int SortByDate(const FILEINFO& a, const FILEINFO& b);
// The name shown under a thumbnail: shortened to 4 + "..." + 5 characters
// when it is wider than the item.
QString shownItemName(const QString& name);
// The size a picture is decoded at to fit the item's 88 x 80 area.
QSize thumbnailDecodeSize(const QSize& image);

class ThreadAddItem : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxFiles = 10000;

    ThreadAddItem(QStringList list, QString imagePath, QObject* parent = nullptr);

    void clearAllParam();
    void setFlagFunction(bool on) { m_IsContinue = on; }
    QPixmap loadImageFunction(const QString& path, const QSize& size);
    QWidget* UpdateSingel(QString name);
    void AddSingelItem(QString name, bool IsSelected);
    // The file-type picture of a path ("" for other endings).
    QString typePicture(const QString& path) const;

    QStringList namelist;
    QStringList pathList;
    QString m_imagePath;
    QListWidgetItem* m_item = nullptr;
    QWidget* m_widget = nullptr;
    int g_currentNum = 0;

signals:
    void signalItemOver(QListWidgetItem* item, QWidget* widget, bool IsSelected, bool IsStartTimer);
    void signalThreadOver();

public slots:
    void slotStartLoad(int PicturesNum);

private:
    QWidget* buildItemWidget(const QPixmap& picture, const QString& name);
    QListWidgetItem* buildItem(const QString& name);
    QPixmap realThumbnail(const QString& path);

    CToolHelper m_toolhelper;
    std::vector<FILEINFO> fileInfoList;
    bool m_IsContinue = true;
};

class MyListWidget : public QListWidget {
    Q_OBJECT
public:
    explicit MyListWidget(QWidget* parent = nullptr);

    QString m_fullPath;
    QString m_strName;
    QScrollBar* m_scrollbar = nullptr;

signals:
    void reachedBottom();
    void msliderChanged(int value);

public slots:
    void onSliderChanged(int value);
};

class MainItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit MainItemDelegate(QObject* parent = nullptr);
    ~MainItemDelegate() override = default;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    CToolHelper m_toolhelper;
};
