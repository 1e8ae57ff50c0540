#pragma once
// The file browser of the main window: the pictures and PDF files of one
// folder as a list, icons with thumbnails or a table, with a preview panel,
// kept in step with the folder, and the file actions on its selection.
#include <QGridLayout>
#include <QImage>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QSlider>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QThread>
#include <QWidget>

#include "browsercommon.h"
#include "browserdelegates.h"
#include "browserloaders.h"
#include "browserpreview.h"
#include "browserviews.h"
#include "ctoolhelper.h"
#include "picitemmodel.h"
#include "records.h"

// Configuration of the browser's file-type pictures (icon.ini).
extern CToolHelper GImage_toolHelper;

class GImageWidget : public QWidget {
    Q_OBJECT
public:
    explicit GImageWidget(QWidget* parent = nullptr);
    ~GImageWidget() override;

    // Folder and views.
    void setFilePath(QString path);
    QString filePath() const { return m_filepath; }
    void setShowModel(ShowModel mode);
    ShowModel showModel() const { return m_ShowModel; }
    void setPreShowModel(PreShowModel mode);
    void setIconMode(IconModel mode);
    void setPrePicWidgetWidth(int w);
    void setListItemMinSize(int w, int h);
    void setTabletColumnWidth(int column, int width);
    QMenu* getMenu() { return m_Menu; }

    // Selection: full paths and view rows of the selected files.
    void getListSelectedFile(QStringList& paths, QList<int>& rows);
    QStringList selectedFiles();
    // Full path of a row of the current view (empty when it has none).
    QString getFullPath(const QModelIndex& viewIndex) const;
    void RefreshSigleItem(QString path);

    // File actions. Deletion removes a row only once its file is gone and
    // returns the files that could not be removed (missing ones go to
    // *missing). The jobs return false, and start nothing, when one of the
    // files is already in a running job.
    QStringList deleteFiles(const QStringList& paths, QStringList* missing = nullptr);
    // Asks whether the selected files are to be deleted for good (modal);
    // true only for "Delete". The Delete key and the main window's delete
    // button both ask with it.
    bool confirmDelete();
    QStringList deleteSelected(QStringList* missing = nullptr) { return deleteFiles(selectedFiles(), missing); }
    bool rotateFiles(const QStringList& paths, int rotation);
    bool rotateSelected(int rotation) { return rotateFiles(selectedFiles(), rotation); }
    // name: the base of the reported name; nullFileList is passed back.
    bool mergeFiles(const QStringList& paths, const QString& name, const QStringList& nullFileList,
                    bool isCover);
    bool mergeSelected(bool isCover);
    bool isJobRunning() const { return !m_jobThreads.isEmpty(); }
    // Renames files to newName (keeping each file's extension, "_n" when the
    // name is taken); returns the files that could not be renamed.
    QStringList renameFiles(const QStringList& paths, const QString& newName);
    // Whether newName can be given to a file (no \ / : * ? " < > | and no
    // control characters).
    static bool isValidFileName(const QString& newName);

    void initSliderConnect(bool on);
    void initFileSystemWatcherConnect(bool on);
    void initVerticalScrollBarConnect(bool on);
    void initDoubleOpenConnect(bool on);

    // Thumbnail window of the list view: first row and row count. The list
    // mode, a row a line, has the table's.
    static void listPicWindow(int value, int pageStep, bool iconMode, int viewWidth, int viewHeight,
                              int spacing, QSize itemSize, int& start, int& len);
    static void tablePicWindow(int value, int pageStep, int& start, int& len);

    // For tests and the main window's layout.
    ImageListView* listView() const { return m_ListView; }
    ImageTableView* tableView() const { return m_TableView; }
    PrePicWidget* prePicWidget() const { return m_PrePicWidget; }
    QSlider* slider() const { return m_horizontalSlider; }
    PicItemModel* picModel() const { return m_PicItemModel; }
    QSortFilterProxyModel* proxyModel() const { return m_ViewProxyModel; }
    QSize itemSize() const { return m_itemSize; }
    bool isWatching() const { return m_watching; }
    bool isLoading() const { return m_DetailLoadThread != nullptr; }
    PicThread* picThread() const { return m_PicThread; }

signals:
    void slot_enableButtonSlot(bool hasSelection);
    void signalPic(QList<QString> paths, int start, int end, int count, QList<int> states);
    void signalItemDoubleClicked(QString path);
    void signalFolderLoaded(int rows);
    void signalDeleteFailed(QStringList paths);
    void signalRenameFailed(QStringList paths);
    void signalRotateOver(QStringList missing);
    void signalRotateFailed(QStringList paths);
    void signalMergeOver(QString name, QStringList list);
    void signalMergeFailed(QString name, int result);

public slots:
    void slotAddModelitem(QStandardItem* item);
    void slotLoadPic();
    // A thumbnail of path made of the file at stamp: taken only by a row that
    // shows that state of its file.
    void slotSetPic(QImage pic, int row, QString path, browser::FileStamp stamp);
    void slotPaintListPic(int value);
    void slotPaintTablePic(int value);
    void slotHorizontalSlider_valueChanged(int value);
    void slotFileCreated(const QString& path, const QString& name);
    void slotFileNameChanged(const QString& path, const QString& oldName, const QString& newName);
    void slotFileDeleted(const QString& path, const QString& name);
    void slotFileChanged(const QString& path, const QString& name);
    void slotDoubleClicked(const QModelIndex& index);
    void slotContextMenu(QPoint pos);
    void slotMenuOpenFile();
    void slotMenuEditFile() {}
    void slotMenuOutputFile() {}
    void slotMenuRenameFile();
    void slotMenuOpenFolder();
    void slotMenuOutputPDFFile() {}
    void slotMenuEmailFile();
    void slotMenuDelFile();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // A folder loaded while the widget was hidden gets the thumbnails of
    // what is now in view.
    void showEvent(QShowEvent* event) override;
    // A view's viewport given another size asks for the rows in view.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Asks for the thumbnails of the rows in view and a row around them
    // (the rows' window), once the view is laid out; nothing while the
    // widget is hidden.
    void requestVisiblePics();

private:
    void initUI();
    void initModel();
    void initMenu();
    void initPreConnect(bool on);
    template <typename Signal, typename Slot>
    void connectViews(bool on, Signal signal, Slot slot);
    void initSelectionConnect();
    void m_setSelectionModel(const QItemSelection&, const QItemSelection&);
    void m_TableSelectionModel(const QItemSelection&, const QItemSelection&);
    void slotPreviewClicked(const QModelIndex& index);
    void stopLoader();
    void stopPicThread();
    // Delivers queued rows and thumbnails of stopped loaders, dropping them.
    void dropStaleResults();
    QAbstractItemView* currentView() const;
    QStandardItem* itemAtViewRow(int viewRow) const;
    int sourceRowOfPath(const QString& path) const;
    int sourceRowOfName(const QString& name) const;
    QList<QStandardItem*> rowCells(QStandardItem* item) const;
    void applySizeHint(QStandardItem* item) const;
    QIcon fileTypeIcon(const QString& path, bool withJpeg);
    void requestPics(int start, int len);
    // The rows' window of the current page from its scroll bar as it stands
    // (slotPaintListPic or slotPaintTablePic).
    void requestPagePics();
    // requestVisiblePics() once the events queued now are handled. Every
    // event that changes what is in view but a scroll asks through it: rows
    // that came, went, changed (or waited for their writer) or were sorted
    // anew, another folder, another view or icon size, a viewport of
    // another size, a view laid out anew, the widget shown. Many such events
    // ask once.
    void requestVisiblePicsSoon();
    // Brings the row of item up to date with its file name in the row's
    // folder (browser::updateFileItem): a changed file's row shows its file-type
    // picture until its new thumbnail comes, made if the row is in view; a
    // row whose file is gone is removed (item with it).
    browser::ItemUpdate updateRow(QStandardItem* item, const QString& name);
    void startJob(QObject* worker, QThread* thread, const QStringList& claimed);

    QGridLayout* m_GridLayout = nullptr;
    QStackedWidget* m_StackedWidget = nullptr;
    PrePicWidget* m_PrePicWidget = nullptr;
    QSize m_minSze;
    QSize m_itemSize;
    QSize m_picSize;
    int m_space = 20;
    QSlider* m_horizontalSlider = nullptr;
    ImageListView* m_ListView = nullptr;
    ImageTableView* m_TableView = nullptr;
    ShowModel m_ShowModel = ShowTable;
    PreShowModel m_PreShowModel = PreDetail;
    IconModel m_IconModel = IconPic;
    PicItemModel* m_PicItemModel = nullptr;
    QSortFilterProxyModel* m_ViewProxyModel = nullptr;
    PicThread* m_PicThread = nullptr;
    DetailLoadThread* m_DetailLoadThread = nullptr;
    QString m_filepath;
    QMenu* m_Menu = nullptr;

    bool m_watching = false;
    bool m_dropStale = false;
    bool m_visiblePicsAsked = false;
    QMap<QString, QIcon> m_iconCache;
    QList<QThread*> m_jobThreads;
};
