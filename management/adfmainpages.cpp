// The main window's legacy list pages: the thumbnail list filled by
// ThreadAddItem and the details table.
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QUrl>

#include "adfmain.h"
#include "browsercommon.h"

namespace {
// The roles lie just above Qt::UserRole (256), so they do not collide with Qt's own item data. The
// table's name column also stores path and name under them.
constexpr int kRolePath = 257;
constexpr int kRoleName = 258;
// Tells whether an item's widget has been replaced: "0" is still waiting, 1 is done. It is
// compared as text, and the stored integer 1 reads back as "1".
constexpr int kRoleMark = 259;
// Set when the thumbnail page is rebuilt and read for each added item, purely to log the elapsed
// time.
QDateTime g_startTime;
}  // namespace

QString ADFmain::readableFilesize(quint64 filesize)
{
    return CommonFunction::readableFilesize(filesize);
}

void ADFmain::slotDirectoryChanged(QString)
{
    qInfo("ADFmain::slotDirectoryChanged(QString path) __ changed!");
    // Only the visible page is rebuilt, from scratch, so selection and scroll position are not
    // kept.
    if (centerStackWidget->currentIndex() == 0)
        initUIPictures();
    else if (centerStackWidget->currentIndex() == 1)
        initUIFile();
}

void ADFmain::getPathPictures(bool)
{
    // The two lists run in parallel: entry i of one belongs to entry i of the other. They are
    // emptied before the early return, so an empty directory leaves no old names behind. The bool
    // argument is not used.
    ImagePathList.clear();
    ImageNameList.clear();
    qInfo("开始获取当前路径下的图片...");
    dir.setPath(filePath);
    qInfo("当前路径: %s", qUtf8Printable(filePath));
    dir.setNameFilters(filters);
    const QStringList names = dir.entryList(QDir::Files);
    n_imagecount = names.size();
    qInfo("图片个数: %d", n_imagecount);
    if (n_imagecount == 0) {
        qInfo("当前路径没有图片,无需显示");
        return;
    }
    for (const QString& name : names) {
        ImagePathList << filePath + QLatin1Char('/') + name;
        ImageNameList << name;
    }
}

int ADFmain::picturesPerPage() const
{
    // Columns times rows in whole numbers, with 10 pixels of spacing per item and one extra row
    // for a partly visible one. With items of 190 by 190 in a 1000 by 620 area that is 5 * (3 + 1)
    // = 20.
    return (centerwidget->width() / (g_ItemWidth + 10)) * (centerwidget->height() / (g_ItemHeight + 10) + 1);
}

void ADFmain::initUIPictures()
{
    g_startTime = QDateTime::currentDateTime();
    // Deletes the list's items, so item pointers kept from an earlier selection must not be used
    // afterwards.
    centerwidget->clear();
    m_changedNum = 0;
    // Names still waiting to be added are dropped, because the directory is read again below and
    // finds those files itself.
    m_camImages.clear();
    m_PDFOCRImages.clear();
    m_bIsAddCamImages = false;
    m_firstChanged = true;
    getPathPictures(true);
    m_ImageCount = 0;
    // The old loader is reset before the pointer moves to the new one, while it can still be
    // reached.
    if (threadAddItem)
        threadAddItem->clearAllParam();
    // The previous loader stays a child of the window.
    threadAddItem = new ThreadAddItem(ImageNameList, filePath, this);
    const int picturesNum = picturesPerPage();
    qInfo("************picturesNum is %d**************", picturesNum);
    // Upper limit for the positions that slotUpdateSingleImage may work on; scrolling and
    // maximizing raise it.
    m_picNumber = picturesNum;
    ImagePathList = threadAddItem->pathList;
    ImageNameList = threadAddItem->namelist;
    // The connections must exist before the start signal is emitted below, or the new loader would
    // miss it. Being queued, the load begins after this method has returned to the event loop.
    connect(this, &ADFmain::signalStartAddItem, threadAddItem, &ThreadAddItem::slotStartLoad, Qt::QueuedConnection);
    connect(threadAddItem, &ThreadAddItem::signalItemOver, this, &ADFmain::slotItemOver, Qt::DirectConnection);
    // The end of loading triggers the pass that adds the names collected in the meantime.
    connect(threadAddItem, &ThreadAddItem::signalThreadOver, this, &ADFmain::slotAddCameraImages,
            Qt::DirectConnection);
    connect(this, &ADFmain::signalDelete, threadAddItem, &QObject::deleteLater);
    emit signalStartAddItem(n_imagecount);
    m_currentCount = 0;
}

void ADFmain::slotItemOver(QListWidgetItem* item, QWidget* widget, bool IsSelected, bool IsStartTimer)
{
    // The item has to be in the list before a widget can be attached to it.
    centerwidget->addItem(item);
    centerwidget->setItemWidget(item, widget);
    m_ImageCount += 1;
    if (centerwidget->count() == 1)
        item->setSelected(true);
    const CToolHelper& t = m_toolHelper;
    centerwidget->setStyleSheet(
        QStringLiteral("QListWidget::item:hover{background:rgb(%1,%2,%3);padding-top:0px; padding-bottom:0px;"
                       "border:none;border-radius:10px; }QListWidget::item:selected{background:rgb(%4,%5,%6);"
                       "border:none;border-radius:10px; }")
            .arg(t.mainitemselectR)
            .arg(t.mainitemselectG)
            .arg(t.mainitemselectB)
            .arg(t.mainitemselectR)
            .arg(t.mainitemselectG)
            .arg(t.mainitemselectB));
    // An item added with IsSelected becomes the sole selection and is scrolled to the top, which
    // brings a new picture into view.
    if (IsSelected) {
        centerwidget->clearSelection();
        item->setSelected(true);
        centerwidget->scrollToItem(item, QAbstractItemView::PositionAtTop);
    }
    // Lets the window repaint and react during a long load. Other slots, including the timer's,
    // can run inside this call.
    QCoreApplication::processEvents();
    const qint64 ms = g_startTime.msecsTo(QDateTime::currentDateTime());
    qDebug("******************* interTime = %lld, interTimeMS = %lld **********\n", ms / 1000, ms);
    // m_firstChanged lets the timer be started once per rebuild instead of for each item.
    if (IsStartTimer && m_firstChanged) {
        m_firstChanged = false;
        if (!updateImageTimer->isActive())
            updateImageTimer->start(15);
    }
}

void ADFmain::slotUpdateSingleImage()
{
    // One step of the replacement pass, for one item. m_currentCount is a position counted from 1,
    // so the item's index is one less.
    m_currentCount += 1;
    if (m_currentCount <= m_ImageCount && m_currentCount <= m_picNumber) {
        if (centerwidget->count() < m_currentCount)
            return;
        QListWidgetItem* item = centerwidget->item(m_currentCount - 1);
        qDebug("slotUpdateSingleImage() -- %s\n", qUtf8Printable(item->data(kRoleName).toString()));
        // Items already replaced are passed over. The name list is used in the same order as the
        // widget list, hence the range check.
        if (item->data(kRoleMark).toString() == QLatin1String("0") && threadAddItem &&
            m_currentCount - 1 < ImageNameList.size()) {
            m_changedNum += 1;
            centerwidget->removeItemWidget(item);
            repaint();
            centerwidget->setItemWidget(item, threadAddItem->UpdateSingel(ImageNameList.at(m_currentCount - 1)));
            item->setData(kRoleMark, 1);
            repaint();
        }
    } else {
        // Beyond the loaded items or the page limit the step is taken back, so the pass waits here
        // until more items arrive or the limit grows.
        m_currentCount -= 1;
    }
    // The pass ends when the replaced items reach the total: with 3 items, the third replacement
    // stops the timer. An empty list (0 and 0) stops it too.
    if (m_changedNum >= m_ImageCount) {
        qDebug("***************计时器关闭****************\n");
        if (updateImageTimer->isActive())
            updateImageTimer->stop();
    }
}

void ADFmain::slotAddCameraImages()
{
    // From now on slotMergeOver may add its result directly instead of leaving it in the queue.
    m_bIsAddCamImages = true;
    // Camera pictures are added before merged files, and both kinds are appended to the name lists
    // so that these keep matching the rows.
    for (QStringList* list : {&m_camImages, &m_PDFOCRImages}) {
        for (const QString& name : *list) {
            ImagePathList << filePath + QLatin1Char('/') + name;
            ImageNameList << name;
            if (threadAddItem)
                threadAddItem->AddSingelItem(name, true);
            // The timer may have stopped after the earlier items were done, and the new one still
            // needs its turn.
            if (!updateImageTimer->isActive())
                updateImageTimer->start(15);
        }
        // Emptied after use, or the next call would add the same names again.
        list->clear();
    }
}

void ADFmain::initUIFile()
{
    m_camImages.clear();
    m_PDFOCRImages.clear();
    m_bIsAddCamImages = false;
    m_firstChanged = true;
    getPathPictures(true);
    // Removing the rows instead of clearing the model keeps the column headers.
    fileModel->removeRows(0, fileModel->rowCount());
    for (const QString& path : QStringList(ImagePathList))
        addFileItems(path);
}

void ADFmain::addFileItems(QString path)
{
    const QFileInfo info(path);
    auto* name = new QStandardItem(info.fileName());
    name->setData(info.fileName(), kRoleName);
    // The path sits on the name column, where imgListPressed looks it up through the proxy.
    name->setData(info.absoluteFilePath(), kRolePath);
    // With the year first, sorting the text also sorts by time.
    auto* time = new QStandardItem(info.lastModified().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    auto* type = new QStandardItem(QFileIconProvider().type(info));
    auto* size = new QStandardItem(readableFilesize(static_cast<quint64>(info.size())));
    // The model takes ownership of the four items.
    fileModel->appendRow({name, time, type, size});
}

void ADFmain::adjustFileTable()
{
    fileTableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The fixed width does not follow the window, so this has to run again after a resize.
    fileTableWidget->setFixedWidth(width());
}

QStringList ADFmain::getListSelectedPicture()
{
    ListWidgetItemSelected.clear();
    SelectedNameList.clear();
    // The selected items are remembered for legacyAfterRotation and legacyAfterDeletion. The list
    // widget owns them, so the pointers are valid only while the items exist.
    ListWidgetItemSelected = centerwidget->selectedItems();
    QStringList paths;
    for (QListWidgetItem* item : ListWidgetItemSelected) {
        paths << item->data(kRolePath).toString();
        SelectedNameList << item->data(kRoleName).toString();
    }
    return paths;
}

QStringList ADFmain::getListSelectedFile()
{
    SelectedNameList.clear();
    QStringList paths;
    for (const QModelIndex& index : fileTableWidget->selectionModel()->selectedRows(0)) {
        // The index belongs to the proxy, so the name is read through the proxy too; sorting then
        // cannot mix up the rows. The path is put together from filePath and that name.
        const QString name = fileproxyModel->data(index.sibling(index.row(), 0)).toString();
        paths << QStringLiteral("%1/%2").arg(filePath, name);
        SelectedNameList << name;
    }
    return paths;
}

void ADFmain::enableButtonSlot(QItemSelection, QItemSelection)
{
    // The signal's arguments describe just the change, so both views are asked for their whole
    // selection.
    const bool any = centerwidget->selectionModel()->hasSelection() || fileTableWidget->selectionModel()->hasSelection();
    setBottomButtonsEnabled(any);
}

void ADFmain::imgListPressed(QModelIndex nIndex)
{
    QString path;
    if (centerStackWidget->currentIndex() == 0) {
        // Page 0 goes by the current item and ignores the index passed in; page 1 uses the index.
        if (QListWidgetItem* item = centerwidget->currentItem())
            path = item->data(kRolePath).toString();
    } else if (centerStackWidget->currentIndex() == 1) {
        path = fileproxyModel->data(nIndex, kRolePath).toString();
    }
    if (!path.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void ADFmain::updateListUI(int value)
{
    if (value == 0 || value == 1) {
        // Switching pages ends the thumbnail pass, which works on page 0's widgets.
        if (updateImageTimer->isActive())
            updateImageTimer->stop();
        if (value == 1)
            fileTableWidget->setCurrentIndex(fileproxyModel->index(0, 0));
    }
}

void ADFmain::onScrollBarMoved(int)
{
    // Looks for the item near the upper left corner of the visible area. A gap or an empty list
    // gives -1, and the position is then kept.
    const int row = centerwidget->row(centerwidget->itemAt(20, 20));
    if (row >= 0)
        m_currentCount = row;
    // The limit moves along with the position, from 20 to 32 in that case, so that the items
    // scrolled into view can be replaced.
    m_picNumber += m_currentCount;
}

void ADFmain::changeEvent(QEvent* event)
{
    // Reacts to maximizing alone: more items fit then, so the loader is asked for a page and the
    // limit is doubled.
    if (event->type() == QEvent::WindowStateChange && windowState() == Qt::WindowMaximized) {
        emit signalStartAddItem(picturesPerPage());
        m_picNumber *= 2;
    }
    // Font, palette and style changes still reach the widgets.
    QMainWindow::changeEvent(event);
}

void ADFmain::legacyAfterRotation(int rotated)
{
    if (centerStackWidget->currentIndex() == 0) {
        // Items and names are paired by position. Both sizes are checked because other actions
        // refill SelectedNameList without touching the items.
        for (int j = 0; j < ListWidgetItemSelected.size() && j < SelectedNameList.size(); ++j) {
            QListWidgetItem* item = ListWidgetItemSelected.at(j);
            centerwidget->removeItemWidget(item);
            repaint();
            if (threadAddItem)
                centerwidget->setItemWidget(item, threadAddItem->UpdateSingel(SelectedNameList.at(j)));
            repaint();
        }
        return;
    }
    // The table is built anew, which drops its selection; the same number of rows is then selected
    // from the end.
    initUIFile();
    selectLastRows(rotated);
}

void ADFmain::selectLastRows(int count)
{
    const int rows = fileproxyModel->rowCount();
    // Goes upwards from the last row and stops at the first. With 10 rows and a count of 3, rows
    // 9, 8 and 7 are selected.
    for (int i = 0; i < count && i < rows; ++i) {
        // Single selection makes the first row replace the old selection; multi selection then
        // adds the others to it.
        fileTableWidget->setSelectionMode(i == 0 ? QAbstractItemView::SingleSelection
                                                 : QAbstractItemView::MultiSelection);
        fileTableWidget->setCurrentIndex(fileproxyModel->index(rows - i - 1, 0));
    }
    // Restores the mode for the user's own clicks, since the loop leaves the table in one of the
    // other two.
    fileTableWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fileTableWidget->scrollToBottom();
}

void ADFmain::legacyAfterDeletion()
{
    if (centerStackWidget->currentIndex() == 0) {
        QList<int> rows;
        for (QListWidgetItem* item : ListWidgetItemSelected) {
            // A replaced item was counted in m_changedNum. It is taken out again so that the
            // comparison with m_ImageCount still tells when the pass is done.
            if (item->data(kRoleMark).toString() == QLatin1String("1"))
                m_changedNum -= 1;
            // Looked up for each item in turn, so earlier removals are included: deleting rows 2
            // and 3 records 2 twice.
            const int row = centerwidget->row(item);
            rows << row;
            // takeItem only detaches the item, so it has to be deleted here. Its mark and row are
            // read before that.
            delete centerwidget->takeItem(row);
            if (row >= 0 && row < ImageNameList.size() && row < ImagePathList.size()) {
                qInfo("****** delete *** ImageNameList.removeAt(i) = %s\n", qUtf8Printable(ImageNameList.at(row)));
                // Removing the same index from both lists keeps names, paths and rows aligned.
                ImageNameList.removeAt(row);
                ImagePathList.removeAt(row);
            }
            m_ImageCount -= 1;
        }
        // The pointers refer to deleted items from here on.
        ListWidgetItemSelected.clear();
        // Selects whatever has moved up into the freed rows. Past the end item() returns null and
        // nothing is selected.
        for (int row : rows)
            if (QListWidgetItem* item = centerwidget->item(row))
                item->setSelected(true);
        return;
    }
    // Counted before the rebuild, which removes the rows and their selection.
    const int count = fileTableWidget->selectionModel()->selectedRows(0).size();
    initUIFile();
    selectLastRows(count);
}
