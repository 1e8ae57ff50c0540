/*
 * Shows the listed files of one folder in a list view or a table, loads thumbnails for the rows in
 * view and keeps the rows in step with the disk. Setting a folder stops the old workers, empties
 * the model and starts a loader thread that delivers one item per file; when it finishes, the
 * folder is watched and compared once more with the rows. Scrolling, resizing and row changes lead
 * to a signal that hands the rows in view to the thumbnail thread, and pictures come back with the
 * file state they were made of. Both views share one proxy model over one item model, so view rows
 * and source rows are different numbers and must be mapped. The column 0 item of a row carries its
 * data roles. Workers must be stopped before their queued results are dropped, and both before the
 * folder changes.
 */
#include "browserwidget.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSpacerItem>
#include <QUrl>

#include "browserjobs.h"
#include "browserwatcher.h"

CToolHelper GImage_toolHelper;

// The order matters: the views exist before the model is put on them, and both exist before the
// modes are set, since these touch delegates, size hints and scroll bars.
GImageWidget::GImageWidget(QWidget* parent) : QWidget(parent)
{
    // Lets item pointers travel as arguments of queued signals between threads.
    qRegisterMetaType<QStandardItem*>("QStandardItem*");
    GImage_toolHelper.SettingAllSets();
    m_minSze = QSize(40, 40);
    initUI();
    initSliderConnect(true);
    initModel();
    setShowModel(ShowTable);
    setPreShowModel(PreDetail);
    setIconMode(IconPic);
    initDoubleOpenConnect(true);
    initMenu();
}

// The watcher is cut off first so that it reports nothing more, then both workers are stopped, and
// only then are their queued results delivered and dropped. Items still in the queue are deleted
// that way instead of being leaked.
GImageWidget::~GImageWidget()
{
    initFileSystemWatcherConnect(false);
    stopPicThread();
    stopLoader();
    dropStaleResults();
    for (QThread* t : m_jobThreads) {
        // The event loop of each job thread is asked to end and waited for, because deleting a
        // QThread that still runs aborts the program.
        t->quit();
        t->wait();
        delete t;
    }
    m_jobThreads.clear();
}

void GImageWidget::initUI()
{
    m_GridLayout = new QGridLayout(this);
    m_GridLayout->setContentsMargins(0, 0, 0, 0);
    m_StackedWidget = new QStackedWidget(this);
    m_horizontalSlider = new QSlider(Qt::Horizontal, this);
    m_horizontalSlider->setRange(2, 5);
    m_horizontalSlider->setSingleStep(1);
    m_horizontalSlider->setValue(3);
    m_horizontalSlider->setMaximumWidth(180);

    // The slider is not connected yet, so the sizes for its first value are worked out here. With
    // 40x40 and value 3 the picture is 120x120 and the item 120x140.
    const int v = m_horizontalSlider->value();
    m_itemSize = m_minSze * v + QSize(0, 20);
    m_picSize = m_minSze * v;
    m_space = 20;

    m_ListView = new ImageListView(m_StackedWidget);
    m_ListView->setIconSize(m_picSize);
    m_ListView->setSpacing(m_space);
    m_ListView->setResizeMode(QListView::Adjust);
    m_ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_ListView->setMovement(QListView::Static);
    m_ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_ListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list view is page 0 and the table page 1 of the stack. currentView() and the request
    // methods rely on these numbers, so the order of the two addWidget() calls must stay.
    m_StackedWidget->addWidget(m_ListView);

    m_TableView = new ImageTableView(m_StackedWidget);
    m_TableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_TableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_TableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_TableView->setFrameShape(QFrame::NoFrame);
    m_TableView->setShowGrid(false);
    m_TableView->setSortingEnabled(false);
    m_TableView->setAlternatingRowColors(true);
    m_TableView->verticalHeader()->setVisible(false);
    m_TableView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_TableView->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_StackedWidget->addWidget(m_TableView);

    m_PrePicWidget = new PrePicWidget(this);
    m_PrePicWidget->setMinimumWidth(300);
    m_PrePicWidget->setMaximumWidth(300);

    m_GridLayout->addWidget(m_StackedWidget, 0, 0, 1, 2);
    m_GridLayout->addItem(new QSpacerItem(0, 1, QSizePolicy::Expanding, QSizePolicy::Fixed), 1, 0);
    m_GridLayout->addWidget(m_horizontalSlider, 1, 1);
    m_GridLayout->addWidget(m_PrePicWidget, 0, 2);

    connect(m_ListView, &QWidget::customContextMenuRequested, this, &GImageWidget::slotContextMenu);
    connect(m_TableView, &QWidget::customContextMenuRequested, this, &GImageWidget::slotContextMenu);
    // A view given another size (the window's, the scroll bar's, its page
    // shown) shows other rows.
    m_ListView->viewport()->installEventFilter(this);
    m_TableView->viewport()->installEventFilter(this);
}

// Runs once from the constructor and again for each folder. The first run builds the models, later
// ones only empty the item model, so the proxy and its connections are made once.
void GImageWidget::initModel()
{
    if (!m_PicItemModel)
        m_PicItemModel = new PicItemModel(this);
    else
        m_PicItemModel->clear();
    if (!m_ViewProxyModel) {
        m_ViewProxyModel = new QSortFilterProxyModel(this);
        m_ViewProxyModel->setSourceModel(m_PicItemModel);
        m_ViewProxyModel->setDynamicSortFilter(true);
        m_ViewProxyModel->setSortRole(Name);
        m_ViewProxyModel->sort(1, Qt::AscendingOrder);
        // Rows that come, go or move may bring others into view.
        connect(m_ViewProxyModel, &QAbstractItemModel::rowsInserted, this, &GImageWidget::requestVisiblePicsSoon);
        connect(m_ViewProxyModel, &QAbstractItemModel::rowsRemoved, this, &GImageWidget::requestVisiblePicsSoon);
        connect(m_ViewProxyModel, &QAbstractItemModel::layoutChanged, this, &GImageWidget::requestVisiblePicsSoon);
        connect(m_ViewProxyModel, &QAbstractItemModel::modelReset, this, &GImageWidget::requestVisiblePicsSoon);
    }
    // clear() also removes the columns and header labels, so they are set again on each run.
    m_PicItemModel->setColumnCount(4);
    m_PicItemModel->setHorizontalHeaderLabels({tr("名称"), tr("修改日期"), tr("类型"), tr("大小")});
    // The views keep their selection models, and with them the connections.
    if (m_ListView->model() != m_ViewProxyModel)
        m_ListView->setModel(m_ViewProxyModel);
    if (m_TableView->model() != m_ViewProxyModel)
        m_TableView->setModel(m_ViewProxyModel);
    m_TableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    const int widths[] = {400, 150, 100, 100};
    for (int c = 0; c < 4; ++c)
        m_TableView->setColumnWidth(c, widths[c]);
    m_TableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // A view gets its selection model from setModel(), so this can only come after the models are
    // set.
    initSelectionConnect();
}

// Each entry gets an action with an object name and a connected slot, but only those marked as
// shown are put into the menu. The others exist as children of the menu and can be found by object
// name.
void GImageWidget::initMenu()
{
    m_Menu = new QMenu(this);
    struct Entry {
        const char* text;
        const char* object;
        void (GImageWidget::*slot)();
        bool shown;
    };
    const Entry entries[] = {
        {"Open", "openAction", &GImageWidget::slotMenuOpenFile, true},
        {"Edit", "editAction", &GImageWidget::slotMenuEditFile, false},
        {"Export", "exportAction", &GImageWidget::slotMenuOutputFile, false},
        {"Rename", "renameAction", &GImageWidget::slotMenuRenameFile, true},
        {"Delete", "deleteAction", &GImageWidget::slotMenuDelFile, true},
        {"Display in file manager", "displayInFileManagerAction", &GImageWidget::slotMenuOpenFolder, true},
        {"Attach to mail", "attachToEMailAction", &GImageWidget::slotMenuEmailFile, true},
    };
    for (const Entry& e : entries) {
        auto* a = new QAction(tr(e.text), m_Menu);
        a->setObjectName(QLatin1String(e.object));
        connect(a, &QAction::triggered, this, e.slot);
        if (!e.shown)
            continue;
        if (QLatin1String(e.object) == QLatin1String("deleteAction")) {
            m_Menu->addSeparator();
            m_Menu->addSeparator();
        }
        m_Menu->addAction(a);
    }
}

namespace {

// Puts delegate on view and frees the delegate it replaces when the view owned it.
void replaceDelegate(QAbstractItemView* view, QAbstractItemDelegate* delegate)
{
    // The old delegate is fetched before the new one is set, since the view knows only the current
    // one afterwards. deleteLater() keeps it alive until control is back in the event loop, in
    // case the view is still using it.
    QAbstractItemDelegate* old = view->itemDelegate();
    view->setItemDelegate(delegate);
    if (old && old->parent() == view)
        old->deleteLater();
}

}  // namespace

// Connects or disconnects one signal of both views. The unique connection makes repeated calls
// with on harmless; it works only with member function pointers, so a lambda cannot be passed as
// the slot.
template <typename Signal, typename Slot>
void GImageWidget::connectViews(bool on, Signal signal, Slot slot)
{
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(m_ListView),
                                 static_cast<QAbstractItemView*>(m_TableView)}) {
        if (on)
            connect(v, signal, this, slot, Qt::UniqueConnection);
        else
            disconnect(v, signal, this, slot);
    }
}

// ---- modes -----------------------------------------------------------------

void GImageWidget::setShowModel(ShowModel mode)
{
    m_ShowModel = mode;
    switch (mode) {
    // The slider slot returns at once unless the list view is in icon mode, so the view's mode is
    // set before it is called to compute the sizes.
    case ShowIcon: {
        m_ListView->setViewModel(ShowIcon);
        slotHorizontalSlider_valueChanged(m_horizontalSlider->value());
        m_ListView->setSpacing(m_space);
        replaceDelegate(m_ListView, new ListIconItemDelegate(m_ListView));
        m_ListView->viewport()->update();
        m_StackedWidget->setCurrentIndex(0);
        break;
    }
    case ShowList: {
        m_ListView->setViewModel(ShowList);
        m_ListView->setIconSize(QSize(16, 16));
        // Size hints are stored in the items and not in the view, so each existing row has to be
        // changed; rows added later get theirs from applySizeHint().
        for (int r = 0; r < m_PicItemModel->rowCount(); ++r)
            if (QStandardItem* it = m_PicItemModel->item(r, 0))
                it->setSizeHint(QSize(m_ListView->width(), 20));
        initSliderConnect(false);
        m_ListView->setSpacing(0);
        replaceDelegate(m_ListView, new QStyledItemDelegate(m_ListView));
        m_ListView->viewport()->update();
        m_StackedWidget->setCurrentIndex(0);
        break;
    }
    case ShowTable: {
        initSliderConnect(false);
        m_StackedWidget->setCurrentIndex(1);
        replaceDelegate(m_TableView, new TableItemDelegate(m_TableView));
        break;
    }
    // Shown as the table. The nested call also overwrites m_ShowModel, which therefore ends as
    // ShowTable and not as ShowDetailList.
    case ShowDetailList:
        initSliderConnect(false);
        setShowModel(ShowTable);
        break;
    }
    // Another view, or the same rows laid out anew: other rows in view.
    requestVisiblePicsSoon();
}

// Clicks reach the preview pane only while the mode is not PreNone; otherwise the connection is
// taken away.
void GImageWidget::setPreShowModel(PreShowModel mode)
{
    m_PreShowModel = mode;
    m_PrePicWidget->setPreShowModel(mode);
    initPreConnect(mode != PreNone);
}

// IconPic starts the thumbnail thread and its triggers; another mode stops the thread, and the
// rows keep the icons they have.
void GImageWidget::setIconMode(IconModel mode)
{
    m_IconModel = mode;
    initVerticalScrollBarConnect(mode == IconPic);
}

void GImageWidget::setPrePicWidgetWidth(int w)
{
    m_PrePicWidget->setMinimumWidth(w);
    m_PrePicWidget->setMaximumWidth(w);
}

// Only stores the base size. The item and picture sizes change the next time the slider slot runs
// in icon mode.
void GImageWidget::setListItemMinSize(int w, int h)
{
    m_minSze = QSize(w, h);
}

void GImageWidget::setTabletColumnWidth(int column, int width)
{
    m_TableView->setColumnWidth(column, width);
}

// The base size times the slider value gives the picture, and 20 pixels more in height the item:
// 40x40 at value 4 gives 160x160 and 160x180. Larger or smaller items bring other rows into view,
// hence the request at the end.
void GImageWidget::slotHorizontalSlider_valueChanged(int v)
{
    if (m_ListView->viewMode() != QListView::IconMode)
        return;
    m_itemSize = m_minSze * v + QSize(0, 20);
    m_picSize = m_minSze * v;
    m_ListView->setIconSize(m_picSize);
    for (int r = 0; r < m_PicItemModel->rowCount(); ++r)
        if (QStandardItem* it = m_PicItemModel->item(r, 0))
            it->setSizeHint(m_itemSize);
    requestVisiblePicsSoon();
}

// ---- connections -----------------------------------------------------------

void GImageWidget::initSliderConnect(bool on)
{
    if (on) {
        connect(m_horizontalSlider, &QSlider::valueChanged, this,
                &GImageWidget::slotHorizontalSlider_valueChanged, Qt::UniqueConnection);
        m_horizontalSlider->show();
    } else {
        disconnect(m_horizontalSlider, &QSlider::valueChanged, this,
                   &GImageWidget::slotHorizontalSlider_valueChanged);
        m_horizontalSlider->hide();
    }
}

void GImageWidget::initPreConnect(bool on)
{
    connectViews(on, &QAbstractItemView::clicked, &GImageWidget::slotPreviewClicked);
}

// May be called any number of times, since unique connections are not doubled.
void GImageWidget::initSelectionConnect()
{
    connect(m_ListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &GImageWidget::m_setSelectionModel, Qt::UniqueConnection);
    connect(m_TableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &GImageWidget::m_TableSelectionModel, Qt::UniqueConnection);
}

void GImageWidget::m_setSelectionModel(const QItemSelection&, const QItemSelection&)
{
    emit slot_enableButtonSlot(m_ListView->selectionModel()->hasSelection());
}

void GImageWidget::m_TableSelectionModel(const QItemSelection&, const QItemSelection&)
{
    emit slot_enableButtonSlot(m_TableView->selectionModel()->hasSelection());
}

// Starts or stops following m_filepath. Switching off uses the current m_filepath, so it has to
// happen before another folder is stored there.
void GImageWidget::initFileSystemWatcherConnect(bool on)
{
    if (on) {
        FileSystemWatcher::addWatchPath(m_filepath);
        FileSystemWatcher* w = FileSystemWatcher::getInstance();
        connect(w, &FileSystemWatcher::signalFileCreated, this, &GImageWidget::slotFileCreated,
                Qt::UniqueConnection);
        connect(w, &FileSystemWatcher::signalFileNameChanged, this, &GImageWidget::slotFileNameChanged,
                Qt::UniqueConnection);
        connect(w, &FileSystemWatcher::signalFileDeleted, this, &GImageWidget::slotFileDeleted,
                Qt::UniqueConnection);
        connect(w, &FileSystemWatcher::signalFileChanged, this, &GImageWidget::slotFileChanged,
                Qt::UniqueConnection);
        m_watching = true;
    } else {
        // Only a path this widget has added is removed again, because switching off also happens
        // when nothing was watched, as on the first setFilePath().
        if (m_watching)
            FileSystemWatcher::removeWatchPath(m_filepath);
        if (FileSystemWatcher* w = FileSystemWatcher::getInstance()) {
            disconnect(w, &FileSystemWatcher::signalFileCreated, this, &GImageWidget::slotFileCreated);
            disconnect(w, &FileSystemWatcher::signalFileNameChanged, this, &GImageWidget::slotFileNameChanged);
            disconnect(w, &FileSystemWatcher::signalFileDeleted, this, &GImageWidget::slotFileDeleted);
            disconnect(w, &FileSystemWatcher::signalFileChanged, this, &GImageWidget::slotFileChanged);
        }
        m_watching = false;
    }
}

// Besides the scroll bar connections this governs the life of the thumbnail thread: on creates and
// starts it if there is none, off stops and deletes it.
void GImageWidget::initVerticalScrollBarConnect(bool on)
{
    initSelectionConnect();
    if (on) {
        if (!m_PicThread) {
            m_PicThread = new PicThread;
            // Direct: the thread takes the rows' states as they are when asked.
            connect(this, &GImageWidget::signalPic, m_PicThread, &PicThread::SlotAddPic, Qt::DirectConnection);
            // Queued, so that slotSetPic() runs in the thread of the widget, the only one that may
            // touch the items and views.
            connect(m_PicThread, &PicThread::SignalSetPic, this, &GImageWidget::slotSetPic, Qt::QueuedConnection);
            m_PicThread->start(QThread::InheritPriority);
        }
        connect(m_ListView->verticalScrollBar(), &QScrollBar::valueChanged, this, &GImageWidget::slotPaintListPic,
                Qt::UniqueConnection);
        connect(m_TableView->verticalScrollBar(), &QScrollBar::valueChanged, this,
                &GImageWidget::slotPaintTablePic, Qt::UniqueConnection);
    } else {
        disconnect(m_ListView->verticalScrollBar(), &QScrollBar::valueChanged, this,
                   &GImageWidget::slotPaintListPic);
        disconnect(m_TableView->verticalScrollBar(), &QScrollBar::valueChanged, this,
                   &GImageWidget::slotPaintTablePic);
        stopPicThread();
    }
    // A view laid out anew (rows of another size, a late first layout) may
    // show other rows without a scroll.
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(m_ListView),
                                 static_cast<QAbstractItemView*>(m_TableView)}) {
        if (on)
            connect(v->verticalScrollBar(), &QScrollBar::rangeChanged, this, &GImageWidget::requestVisiblePicsSoon,
                    Qt::UniqueConnection);
        else
            disconnect(v->verticalScrollBar(), &QScrollBar::rangeChanged, this,
                       &GImageWidget::requestVisiblePicsSoon);
    }
}

void GImageWidget::initDoubleOpenConnect(bool on)
{
    connectViews(on, &QAbstractItemView::doubleClicked, &GImageWidget::slotDoubleClicked);
}

// Does nothing without a thread. Once it is through, signalPic no longer leads to a thumbnail
// thread, so requests made in the meantime have no effect there. Pictures already queued for the
// widget are not withdrawn by the disconnect; dropStaleResults() deals with them.
void GImageWidget::stopPicThread()
{
    if (!m_PicThread)
        return;
    disconnect(this, &GImageWidget::signalPic, m_PicThread, &PicThread::SlotAddPic);
    disconnect(m_PicThread, &PicThread::SignalSetPic, this, &GImageWidget::slotSetPic);
    m_PicThread->setClose(false);
    m_PicThread->quit();
    // The thread must have ended before it is deleted.
    m_PicThread->wait();
    delete m_PicThread;
    m_PicThread = nullptr;
}

// Stops a listing that may still be under way. Items already queued still arrive afterwards, so
// both callers go on to dropStaleResults().
void GImageWidget::stopLoader()
{
    if (!m_DetailLoadThread)
        return;
    disconnect(m_DetailLoadThread, nullptr, this, nullptr);
    m_DetailLoadThread->close();
    m_DetailLoadThread->quit();
    m_DetailLoadThread->wait();
    delete m_DetailLoadThread;
    m_DetailLoadThread = nullptr;
}

// Call it only after both workers have stopped, or they could queue more results behind it.
// Waiting requests of requestVisiblePicsSoon() are delivered here too and check the same flag.
void GImageWidget::dropStaleResults()
{
    // Rows and thumbnails already queued by stopped workers belong to the
    // old folder or the old rows: deliver them now and let the slots drop them.
    m_dropStale = true;
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    m_dropStale = false;
}

// ---- folder ----------------------------------------------------------------

void GImageWidget::setFilePath(QString path)
{
    initVerticalScrollBarConnect(false);
    stopLoader();
    initFileSystemWatcherConnect(false);
    dropStaleResults();
    m_filepath = path;
    initModel();
    if (m_IconModel == IconPic)
        initVerticalScrollBarConnect(true);
    m_DetailLoadThread = new DetailLoadThread;
    m_DetailLoadThread->slotSetDetailPath(m_filepath);
    // Both connections are made before the thread starts, so that no item and no finish signal is
    // lost.
    connect(m_DetailLoadThread, &DetailLoadThread::signalFinish, this, &GImageWidget::slotLoadPic,
            Qt::UniqueConnection);
    connect(m_DetailLoadThread, &DetailLoadThread::signalAddItem, this, &GImageWidget::slotAddModelitem,
            Qt::UniqueConnection);
    m_DetailLoadThread->start(QThread::InheritPriority);
}

// Makes the four cells of a row. The given item becomes column 0 and keeps the roles; the other
// three hold only text, which is why paths and names are read from column 0. The model owns the
// cells once they are appended.
QList<QStandardItem*> GImageWidget::rowCells(QStandardItem* item) const
{
    return {item, new QStandardItem(item->data(LastModifiedTime).toString()),
            new QStandardItem(item->data(FileType).toString()), new QStandardItem(item->data(Size).toString())};
}

void GImageWidget::applySizeHint(QStandardItem* item) const
{
    if (m_ListView->viewMode() == QListView::IconMode)
        item->setSizeHint(m_itemSize);
    else
        item->setSizeHint(QSize(m_ListView->width(), 20));
}

// Returns an empty icon when there is no picture for the file type. Otherwise the icon is made
// once per picture path and shared by the rows that use it.
QIcon GImageWidget::fileTypeIcon(const QString& path, bool withJpeg)
{
    const QString picture = browser::fileTypePicture(GImage_toolHelper, path, withJpeg);
    if (picture.isEmpty())
        return QIcon();
    auto it = m_iconCache.find(picture);
    if (it == m_iconCache.end())
        // A file-type picture of icon.ini: the program's own, not a user's file.
        it = m_iconCache.insert(picture, QIcon(picture));
    return it.value();
}

// Takes ownership of the item: it ends up in the model or, when it belongs to a folder that was
// left, is deleted here.
void GImageWidget::slotAddModelitem(QStandardItem* item)
{
    if (!item)
        return;
    if (m_dropStale) {
        delete item;
        return;
    }
    // Size, text and icon are set while the item is in no model yet, so these changes cause no
    // update of the views.
    applySizeHint(item);
    item->setText(item->data(Name).toString());
    item->setIcon(fileTypeIcon(item->data(UrlPath).toString(), true));
    m_PicItemModel->appendRow(rowCells(item));
    // Thumbnails are asked for at rows 18, 36 and so on while the listing still runs;
    // slotLoadPic() asks again at the end, which covers a last group of fewer than 18.
    if (m_PicItemModel->rowCount() % 18 == 0)
        requestPagePics();
    m_ListView->viewport()->update();
}

// Ends a listing: the loader is released, thumbnails are requested, and the folder is watched and
// compared with the rows. signalFolderLoaded is sent once on either way out, but not for a result
// that is being dropped.
void GImageWidget::slotLoadPic()
{
    if (m_dropStale)
        return;
    if (m_DetailLoadThread) {
        // The finish signal may arrive while the thread is still returning from its work, so its
        // end is awaited before it is given up for deletion.
        m_DetailLoadThread->wait();
        m_DetailLoadThread->deleteLater();
        m_DetailLoadThread = nullptr;
    }
    requestPagePics();
    // A folder that is not there (yet, or removed while it was listed) is
    // followed from when it is made; a file of its name is not.
    const QFileInfo folder(m_filepath);
    if (m_filepath.isEmpty() || (folder.exists() && !folder.isDir())) {
        emit signalFolderLoaded(m_PicItemModel->rowCount());
        return;
    }
    // Watching starts before the second listing, so a file that appears during the comparison is
    // reported as well. One seen both ways gets a single row, since slotFileCreated() ignores
    // names that have one.
    initFileSystemWatcherConnect(true);
    // Files written between the listing and the start of watching are
    // taken in now, and rows whose files changed or went away in that time
    // brought up to date.
    QSet<QString> rows;
    for (int r = 0; r < m_PicItemModel->rowCount(); ++r)
        rows.insert(m_PicItemModel->item(r, 0)->data(Name).toString());
    for (const QString& name : FileSystemWatcher::listing(m_filepath))
        if (!rows.contains(name))
            slotFileCreated(m_filepath, name);
    // Counts down because updateRow() may remove the row: if row 5 goes, rows 0 to 4 keep their
    // numbers, whereas counting up would skip the row that moved into place 5.
    for (int r = m_PicItemModel->rowCount() - 1; r >= 0; --r) {
        QStandardItem* item = m_PicItemModel->item(r, 0);
        updateRow(item, item->data(Name).toString());
    }
    qDebug() << "Sum = " << m_PicItemModel->rowCount();
    emit signalFolderLoaded(m_PicItemModel->rowCount());
}

// ---- thumbnails ------------------------------------------------------------

QAbstractItemView* GImageWidget::currentView() const
{
    if (m_StackedWidget->currentIndex() == 0)
        return m_ListView;
    return m_TableView;
}

// Translates a row as the views show it into the column 0 item of the source model. A row out of
// range gives an invalid index and so a null pointer.
QStandardItem* GImageWidget::itemAtViewRow(int viewRow) const
{
    const QModelIndex src = m_ViewProxyModel->mapToSource(m_ViewProxyModel->index(viewRow, 0));
    return src.isValid() ? m_PicItemModel->item(src.row(), 0) : nullptr;
}

// Both look from the last row: the files the watcher reports most are the
// ones that came last.
int GImageWidget::sourceRowOfPath(const QString& path) const
{
    for (int r = m_PicItemModel->rowCount() - 1; r >= 0; --r)
        if (m_PicItemModel->item(r, 0)->data(UrlPath).toString() == path)
            return r;
    return -1;
}

int GImageWidget::sourceRowOfName(const QString& name) const
{
    for (int r = m_PicItemModel->rowCount() - 1; r >= 0; --r)
        if (m_PicItemModel->item(r, 0)->data(Name).toString() == name)
            return r;
    return -1;
}

void GImageWidget::listPicWindow(int value, int pageStep, bool iconMode, int viewWidth, int viewHeight,
                                 int spacing, QSize itemSize, int& start, int& len)
{
    if (!iconMode) {
        // Rows one per line, scrolled a row at a time, as in the table.
        tablePicWindow(value, pageStep, start, len);
        return;
    }
    // With items of 120x140, spacing 20, a view of 800x600, value 400 and page step 600, a cell is
    // 160 high and 765 / 140 gives 5 columns. Two lines are scrolled past, so start is 10.
    const int iw = itemSize.width();
    const int ih = itemSize.height();
    const int cell = ih + spacing;
    const int columns = (viewWidth - 15 - spacing) / (iw + spacing);
    // Lines cut off at the top or bottom count as extra. In the same example 400 % 160 = 80 lies
    // between 0 and 126, and 600 % 160 = 120 is above 23, so extra is 2 and len is 5 * (3 + 2) =
    // 25.
    int extra = 0;
    const int r = value % cell;
    if (r > 0 && r < ih * 9 / 10)
        extra = 1;
    if (pageStep % cell > ih / 6)
        extra += 1;
    len = columns * (viewHeight / cell + extra);
    start = columns * (value / cell);
    // One more row before the window is taken in, except at the very top: 10 and 25 become 9 and
    // 26.
    if (start > 0) {
        start -= 1;
        len += 1;
    }
}

// Here the scroll bar counts rows. Value 10 and page step 20 give start 9 and len 22, one row
// before the page and one after it; value 0 gives start 0 and len 21.
void GImageWidget::tablePicWindow(int value, int pageStep, int& start, int& len)
{
    start = value;
    len = pageStep + 1;
    if (start > 0) {
        start -= 1;
        len = pageStep + 2;
    }
}

// Sends the rows of the window to the thumbnail thread. Paths and states are cut to the rows that
// exist, while the signal carries the uncut window: start 9, len 22 and 15 rows give six paths,
// for rows 9 to 14, along with 9, 31 and 15.
void GImageWidget::requestPics(int start, int len)
{
    const int n = m_ViewProxyModel->rowCount();
    QList<QString> paths;
    QList<int> states;
    for (int r = qMax(0, start); r < qMin(start + len, n); ++r) {
        QStandardItem* it = itemAtViewRow(r);
        paths << it->data(UrlPath).toString();
        // A file still being written gets its thumbnail once its writer is done.
        const bool writing = FileSystemWatcher::isBeingWritten(m_filepath, it->data(Name).toString());
        // State 1 is what slotSetPic() leaves on a row that had its answer, so a file being
        // written is passed as one that needs nothing now. slotFileChanged() leads to a new
        // request later.
        states << (writing ? 1 : it->data(FPic).toInt());
    }
    emit signalPic(paths, start, start + len, n, states);
}

// Gathers many triggers into one request: a hundred inserted rows handled in one go lead to a
// single look at the view, made from the event loop after the change that asked for it is
// complete.
void GImageWidget::requestVisiblePicsSoon()
{
    if (m_visiblePicsAsked)
        return;
    m_visiblePicsAsked = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, and also when results are being dropped. Otherwise later calls would
            // take a request to be pending and never queue another; clearing it early also lets
            // layout changes made below ask again.
            m_visiblePicsAsked = false;
            if (!m_dropStale)
                requestVisiblePics();
        },
        Qt::QueuedConnection);
}

// The argument is ignored and the position read from the scroll bar itself, so callers other than
// the scroll bar can pass 0.
void GImageWidget::slotPaintListPic(int)
{
    if (m_PicItemModel->rowCount() == 0)
        return;
    const QScrollBar* sb = m_ListView->verticalScrollBar();
    int start = 0;
    int len = 0;
    listPicWindow(sb->value(), sb->pageStep(), m_ListView->viewMode() == QListView::IconMode, m_ListView->width(),
                  m_ListView->height(), m_ListView->spacing(), m_itemSize, start, len);
    requestPics(start, len);
}

void GImageWidget::slotPaintTablePic(int)
{
    if (m_PicItemModel->rowCount() == 0)
        return;
    const QScrollBar* sb = m_TableView->verticalScrollBar();
    int start = 0;
    int len = 0;
    tablePicWindow(sb->value(), sb->pageStep(), start, len);
    requestPics(start, len);
}

// Puts a finished thumbnail on its row. The row number is the view row at the time of the request
// and serves only as a first guess; the path decides which item is meant, and the stamp whether
// the picture still fits the file.
void GImageWidget::slotSetPic(QImage pic, int row, QString path, browser::FileStamp stamp)
{
    if (m_dropStale)
        return;
    QStandardItem* it = itemAtViewRow(row);
    if (!it || it->data(UrlPath).toString() != path) {
        // Rows moved since the request: find the file's own row.
        const int r = sourceRowOfPath(path);
        it = r < 0 ? nullptr : m_PicItemModel->item(r, 0);
    }
    if (it && browser::itemStamp(it) != stamp) {
        // Made of another state of the file than the row shows: the row is
        // brought up to date, and takes the picture only if that is the
        // state it was made of.
        const browser::ItemUpdate update = updateRow(it, it->data(Name).toString());
        // updateRow() has removed the row and with it the item, so the pointer must not be used
        // again, not even to compare stamps.
        if (update == browser::ItemUpdate::Gone) {
            it = nullptr;
        } else if (browser::itemStamp(it) != stamp) {
            it = nullptr;
        }
    }
    if (it) {
        // The thread delivers a QImage because a QPixmap belongs in the GUI thread, where it is
        // made here.
        if (!pic.isNull()) {
            it->setIcon(QIcon(QPixmap::fromImage(pic)));
            it->setData(0, FIcon);
        }
        // Also set when the picture is null: the row keeps its file type icon and is not passed as
        // still lacking a thumbnail on each scroll.
        it->setData(1, FPic);
        currentView()->viewport()->update();
    }
    // Taken (or dropped) now: the thread makes it again only for a later
    // request or a changed file.
    if (m_PicThread && sender() == m_PicThread)
        m_PicThread->thumbnailShown(path);
}

// ---- watcher ---------------------------------------------------------------

void GImageWidget::slotFileCreated(const QString& path, const QString& name)
{
    if (path != m_filepath)
        return;
    const QString file = path + QLatin1Char('/') + name;
    // The same entries as the folder listing: pictures and PDF files.
    if (!browser::isListedSuffix(name) || sourceRowOfName(name) >= 0)
        return;
    auto* item = new QStandardItem;
    if (browser::updateFileItem(item, path, name, QString::fromLatin1(browser::kWatcherTimeFormat)) ==
        browser::ItemUpdate::Gone) {
        // The item is in no model yet, so it has to be deleted here.
        delete item;
        qDebug() << file << " is not a file here";
        return;
    }
    item->setIcon(fileTypeIcon(file, false));
    applySizeHint(item);
    m_PicItemModel->appendRow(rowCells(item));
    qDebug() << file + " added ... ";
}

// Follows a rename by what each name had before. If a.pdf becomes b.pdf and only a.pdf has a row,
// that row is refilled; if both have rows, the one of a.pdf goes and the one of b.pdf is
// refreshed; a new name that is not listed just removes the row.
void GImageWidget::slotFileNameChanged(const QString& path, const QString& oldName, const QString& newName)
{
    if (path != m_filepath)
        return;
    const QString file = path + QLatin1Char('/') + newName;
    const int row = sourceRowOfName(oldName);
    if (row < 0) {
        // A file renamed into view (for example a finished temporary file).
        slotFileCreated(path, newName);
        return;
    }
    if (!browser::isListedSuffix(newName)) {
        m_PicItemModel->removeRow(row);
        return;
    }
    if (sourceRowOfName(newName) >= 0) {
        // The new name has its row already: that row follows the file.
        m_PicItemModel->removeRow(row);
        slotFileChanged(path, newName);
        return;
    }
    // A name gone again, or no regular file, takes its row away.
    QStandardItem* item = m_PicItemModel->item(row, 0);
    // After Gone the item no longer exists, so only Filled may go on to the lines below.
    if (updateRow(item, newName) != browser::ItemUpdate::Filled)
        return;
    // Replaces the file type icon that updateRow() has just set, unless the platform has none to
    // offer.
    const QIcon platform = QFileIconProvider().icon(QFileInfo(file));
    item->setIcon(platform.isNull() ? fileTypeIcon(file, true) : platform);
    qDebug() << file + " rename ... ";
    requestPagePics();
}

void GImageWidget::slotFileDeleted(const QString& path, const QString& name)
{
    if (path != m_filepath)
        return;
    const int row = sourceRowOfName(name);
    if (row >= 0)
        m_PicItemModel->removeRow(row);
    qDebug() << path + QLatin1Char('/') + name + " delete ... ";
}

void GImageWidget::slotFileChanged(const QString& path, const QString& name)
{
    if (path != m_filepath)
        return;
    const int row = sourceRowOfName(name);
    if (row < 0) {
        // A picture put under a name that gave no row (it was no regular
        // file, or not there when the listing was compared).
        slotFileCreated(path, name);
        return;
    }
    // Also when the row is as it was: its thumbnail may have waited for the
    // writer.
    QStandardItem* item = m_PicItemModel->item(row, 0);
    // Only Same needs a request here: for Filled, updateRow() has made one, and for Gone the
    // removal of the row triggers one through the proxy.
    if (updateRow(item, name) == browser::ItemUpdate::Same)
        requestVisiblePicsSoon();
}

// Reads the file called name again into the row and reports the outcome: Same leaves the row
// alone, Filled renews its icon and texts, Gone removes it. After Gone the item is deleted, so
// callers must check the result before they touch it again. The name may differ from the row's
// present one, which is how a rename is carried out.
browser::ItemUpdate GImageWidget::updateRow(QStandardItem* item, const QString& name)
{
    const int row = item->row();
    // The row's own folder: the one it was listed in.
    const QString url = item->data(UrlPath).toString();
    const int slash = url.lastIndexOf(QLatin1Char('/'));
    // A row with path /a/b/c.pdf is looked up in /a/b; only a path without a slash falls back to
    // m_filepath.
    const QString folder = slash < 0 ? m_filepath : url.left(slash);
    const browser::ItemUpdate update =
        browser::updateFileItem(item, folder, name, QString::fromLatin1(browser::kWatcherTimeFormat));
    if (update == browser::ItemUpdate::Gone) {
        m_PicItemModel->removeRow(row);
    } else if (update == browser::ItemUpdate::Filled) {
        item->setIcon(fileTypeIcon(item->data(UrlPath).toString(), true));
        // Columns 1 to 3 are items of their own with copied texts, so they do not follow the roles
        // of column 0 and are set again.
        m_PicItemModel->item(row, 1)->setText(item->data(LastModifiedTime).toString());
        m_PicItemModel->item(row, 2)->setText(item->data(FileType).toString());
        m_PicItemModel->item(row, 3)->setText(item->data(Size).toString());
        requestVisiblePicsSoon();
    }
    return update;
}

// Asks for a new thumbnail of one file by its full path, whether or not its row is in view.
// Unknown paths are ignored.
void GImageWidget::RefreshSigleItem(QString path)
{
    const int row = sourceRowOfPath(path);
    if (row < 0)
        return;
    // A file the turn left as it was (or whose change the watcher took in
    // already) keeps its row and thumbnail.
    QStandardItem* item = m_PicItemModel->item(row, 0);
    if (updateRow(item, item->data(Name).toString()) != browser::ItemUpdate::Filled)
        return;
    // Requests use view rows. The row is mapped only after the update, since changed data can make
    // the proxy sort again.
    const int vrow = m_ViewProxyModel->mapFromSource(m_PicItemModel->indexFromItem(item)).row();
    const bool writing = FileSystemWatcher::isBeingWritten(m_filepath, item->data(Name).toString());
    emit signalPic({path}, vrow, vrow, m_ViewProxyModel->rowCount(), {writing ? 1 : 0});
}

// ---- selection -------------------------------------------------------------

void GImageWidget::getListSelectedFile(QStringList& paths, QList<int>& rows)
{
    paths.clear();
    rows.clear();
    const QModelIndexList sel = currentView()->selectionModel()->selectedIndexes();
    for (const QModelIndex& idx : sel) {
        const QString p = idx.data(UrlPath).toString();
        // In the table a selected row yields an index for each of its four cells, but only column
        // 0 has a path. Two selected rows give eight indexes and two paths.
        if (p.isEmpty())
            continue;
        paths << p;
        rows << idx.row();
    }
}

QStringList GImageWidget::selectedFiles()
{
    QStringList paths;
    QList<int> rows;
    getListSelectedFile(paths, rows);
    return paths;
}

// Goes to column 0 of the same row first, so an index from any column will do.
QString GImageWidget::getFullPath(const QModelIndex& viewIndex) const
{
    return viewIndex.sibling(viewIndex.row(), 0).data(UrlPath).toString();
}

// Any cell of a row may be clicked; the preview gets the column 0 item, which holds the roles.
void GImageWidget::slotPreviewClicked(const QModelIndex& index)
{
    m_PrePicWidget->setCurrentItem(itemAtViewRow(index.row()));
}

// Brings the layout up to date and then asks for the rows in view. A request dropped because the
// widget is hidden is made up for by showEvent().
void GImageWidget::requestVisiblePics()
{
    // Only while thumbnails are loaded at all.
    if (!m_PicThread || !isVisible())
        return;
    // The scroll bar tells the rows in view once what changed is laid out.
    if (m_StackedWidget->currentIndex() == 0)
        m_ListView->layOutNow();
    else
        m_TableView->layOutNow();
    requestPagePics();
}

// Uses the scroll bar of the current view as it stands, without laying out first;
// requestVisiblePics() is the one that does both.
void GImageWidget::requestPagePics()
{
    if (m_StackedWidget->currentIndex() == 0)
        slotPaintListPic(0);
    else
        slotPaintTablePic(0);
}

void GImageWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    requestVisiblePicsSoon();
}

// Only listens: the event is passed on in every case, so the viewports still handle their own
// resize.
bool GImageWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && (watched == m_ListView->viewport() || watched == m_TableView->viewport()))
        requestVisiblePicsSoon();
    return QWidget::eventFilter(watched, event);
}

// Delete runs the same slot as the menu entry. Other keys are ignored here, so that the parent
// widget gets them.
void GImageWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete) {
        slotMenuDelFile();
        return;
    }
    event->ignore();
}
