// The browser widget over a temporary folder: loading, views, thumbnails,
// following the folder, selection, rename and delete.
#include <QDesktopServices>
#include <QFileInfo>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "browser_fixture.h"
#include "browser_modal.h"
#include "browserwidget.h"
#include "wait_until.h"

namespace {

// QDesktopServices calls its handler by the slot's name, so this must be a QObject with a real
// slot. As the class lives in a .cpp file, the .moc include at the end is needed.
class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& u) { urls << u; }
};

// Gives each test a folder and catches the URLs that the widget opens, so that no desktop program
// starts and the tests can read what was asked for.
class BrowserWidgetTest : public BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        // Files are "opened" here instead of by the desktop.
        QDesktopServices::setUrlHandler("file", &sink, "open");
        QDesktopServices::setUrlHandler("mailto", &sink, "open");
    }
    void TearDown() override
    {
        // Handlers are registered for the whole process, so they are taken out while the sink
        // still exists.
        QDesktopServices::unsetUrlHandler("file");
        QDesktopServices::unsetUrlHandler("mailto");
        BrowserTest::TearDown();
    }

    // Loads the folder and waits until the loader has finished.
    void load(GImageWidget& w)
    {
        // The spy is set up before the load starts, so that the end of a quick load is not missed.
        QSignalSpy loaded(&w, &GImageWidget::signalFolderLoaded);
        w.setFilePath(folder());
        ASSERT_TRUE(loaded.wait(10000));
        ASSERT_TRUE(w.isWatching());
    }
    // Read through the proxy model, so the names come in the order shown, which the source model's
    // rows need not have.
    static QStringList names(GImageWidget& w)
    {
        QStringList n;
        for (int r = 0; r < w.proxyModel()->rowCount(); ++r)
            n << w.proxyModel()->index(r, 0).data(Name).toString();
        return n;
    }
    // Each view has its own selection model, so the rows are selected in the view that is showing.
    // The numbers are proxy rows, and the old selection is cleared first.
    static void selectRows(GImageWidget& w, QList<int> rows)
    {
        QAbstractItemView* v = w.showModel() == ShowTable ? static_cast<QAbstractItemView*>(w.tableView())
                                                          : static_cast<QAbstractItemView*>(w.listView());
        v->selectionModel()->clearSelection();
        for (int r : rows)
            v->selectionModel()->select(w.proxyModel()->index(r, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    UrlSink sink;
};

// The file need not exist. The caller owns the item until it is handed to the widget's model.
QStandardItem* fileItem(const QString& folder, const QString& name)
{
    auto* it = new QStandardItem;
    browser::fillFileItem(it, folder, name, "yyyy/MM/dd hh:mm:ss");
    return it;
}

}  // namespace

TEST_F(BrowserWidgetTest, ConstructionModes)
{
    GImageWidget w;
    EXPECT_EQ(w.showModel(), ShowTable);
    EXPECT_EQ(w.prePicWidget()->preShowModel(), PreDetail);
    // The slider's value times 40 is the icon's width, and the item is 20 higher: 3 gives 120 x
    // 140.
    EXPECT_EQ(w.itemSize(), QSize(120, 140));
    EXPECT_EQ(w.slider()->minimum(), 2);
    EXPECT_EQ(w.slider()->maximum(), 5);
    EXPECT_EQ(w.slider()->value(), 3);
    EXPECT_EQ(w.picModel()->columnCount(), 4);
    EXPECT_EQ(w.picModel()->headerData(0, Qt::Horizontal).toString(), "名称");
    EXPECT_EQ(w.picModel()->headerData(3, Qt::Horizontal).toString(), "大小");
    EXPECT_EQ(w.prePicWidget()->maximumWidth(), 300);
    ASSERT_NE(w.getMenu(), nullptr);
    QStringList menu;
    for (QAction* a : w.getMenu()->actions())
        menu << (a->isSeparator() ? QString("-") : a->objectName());
    // The two separators side by side are part of the expected menu.
    EXPECT_EQ(menu, (QStringList{"openAction", "renameAction", "-", "-", "deleteAction",
                                 "displayInFileManagerAction", "attachToEMailAction"}));
    EXPECT_FALSE(w.isLoading());
    EXPECT_EQ(w.picModel()->rowCount(), 0);
}

TEST_F(BrowserWidgetTest, ViewModes)
{
    GImageWidget w;
    w.setShowModel(ShowIcon);
    EXPECT_EQ(w.listView()->viewMode(), QListView::IconMode);
    EXPECT_NE(qobject_cast<ListIconItemDelegate*>(w.listView()->itemDelegate()), nullptr);
    w.slider()->setValue(5);
    w.initSliderConnect(true);
    w.slider()->setValue(2);
    // 2 * 40 = 80 wide and 20 more in height.
    EXPECT_EQ(w.itemSize(), QSize(80, 100));
    EXPECT_EQ(w.listView()->iconSize(), QSize(80, 80));
    w.setShowModel(ShowList);
    EXPECT_EQ(w.listView()->viewMode(), QListView::ListMode);
    EXPECT_EQ(w.listView()->iconSize(), QSize(16, 16));
    // isHidden() tells of an explicit hide. The window is never shown here, so isVisible() would
    // be false in any case.
    EXPECT_TRUE(w.slider()->isHidden());
    w.setShowModel(ShowDetailList);
    // The detail list is the table under another name: the mode is reported back as ShowTable.
    EXPECT_EQ(w.showModel(), ShowTable);
    EXPECT_NE(qobject_cast<TableItemDelegate*>(w.tableView()->itemDelegate()), nullptr);
    w.setPreShowModel(PreNone);
    EXPECT_TRUE(w.prePicWidget()->isHidden());
}

TEST_F(BrowserWidgetTest, LoadsTheFolderAndRequestsThumbnails)
{
    picture("b.png", 400, 300);
    picture("a.jpg", 4000, 3000);
    textFile("c.pdf");
    textFile("skip.txt");
    GImageWidget w;
    w.resize(900, 500);
    load(w);
    // The text file is left out, as its kind is not listed.
    EXPECT_EQ(names(w), (QStringList{"a.jpg", "b.png", "c.pdf"}));
    EXPECT_EQ(w.picModel()->item(0, 1)->text(), w.picModel()->item(0, 0)->data(LastModifiedTime).toString());
    EXPECT_EQ(w.picModel()->item(2, 3)->text(), "1B");
    // An index in any column leads to its row's file; this one is in column 2.
    EXPECT_EQ(w.getFullPath(w.proxyModel()->index(1, 2)), file("b.png"));
    // Thumbnails replace the file-type pictures of the two pictures.
    ZV_ASSERT_SOON_EQ(w.picModel()->item(0, 0)->data(FPic).toInt(), 1);
    ZV_ASSERT_SOON_EQ(w.picModel()->item(1, 0)->data(FPic).toInt(), 1);
    // The two flags change places: a row with a thumbnail has FPic 1 and FIcon 0, while the PDF
    // keeps its file-type picture with 0 and 1.
    EXPECT_EQ(w.picModel()->item(0, 0)->data(FIcon).toInt(), 0);
    EXPECT_EQ(w.picModel()->item(2, 0)->data(FPic).toInt(), 0);
    EXPECT_EQ(w.picModel()->item(2, 0)->data(FIcon).toInt(), 1);
    EXPECT_FALSE(w.picModel()->item(2, 0)->icon().isNull());
    const QSize thumb = w.picModel()->item(0, 0)->icon().availableSizes().value(0);
    // 4000 x 3000 fitted into a box of 200 x 200: 3000 * 200 / 4000 = 150.
    EXPECT_EQ(thumb, QSize(200, 150));
}

TEST_F(BrowserWidgetTest, EighteenRowsRequestThumbnailsBeforeTheLoaderEnds)
{
    // One row short of the threshold and exactly on it.
    for (int n : {17, 18}) {
        GImageWidget w;
        QSignalSpy requests(&w, &GImageWidget::signalPic);
        for (int i = 0; i < n; ++i)
            w.slotAddModelitem(fileItem(folder(), QString("p%1.png").arg(i)));
        EXPECT_EQ(requests.count(), n == 18 ? 1 : 0) << n;
        // The end of loading asks once more whatever the count: 17 rows give 0 + 1 requests, 18
        // give 1 + 1.
        w.slotLoadPic();
        EXPECT_EQ(requests.count(), n == 18 ? 2 : 1) << n;
    }
}

TEST(BrowserWindows, ListAndTableThumbnailWindows)
{
    int start = -1, len = -1;
    GImageWidget::listPicWindow(0, 400, true, 615, 400, 20, QSize(120, 140), start, len);
    EXPECT_EQ(start, 0);
    // An icon takes 140 x 160 with its spacing, so 615 / 140 gives 4 to a line. 400 / 160 gives 2
    // full lines, and a third is partly in view: 3 * 4 = 12.
    EXPECT_EQ(len, 12);
    // Scrolled part-way into the second line of icons.
    GImageWidget::listPicWindow(200, 400, true, 615, 400, 20, QSize(120, 140), start, len);
    // 200 / 160 is one full line scrolled away, 4 icons, and the window starts one before that.
    EXPECT_EQ(start, 3);
    // 4 * (2 + 2) + 1 = 17, so the window covers icons 3 to 19.
    EXPECT_EQ(len, 4 * (400 / 160 + 2) + 1);
    // The list mode, a row a line, as the table: the row partly shown below
    // the page is in it.
    GImageWidget::listPicWindow(5, 10, false, 615, 400, 20, QSize(120, 140), start, len);
    EXPECT_EQ(start, 4);
    // Ten rows on the page, one before it and the one partly shown below: 4 to 15.
    EXPECT_EQ(len, 12);
    GImageWidget::listPicWindow(0, 10, false, 615, 400, 20, QSize(120, 140), start, len);
    EXPECT_EQ(start, 0);
    // At the top there is no row before the page, so it is 10 + 1.
    EXPECT_EQ(len, 11);
    GImageWidget::tablePicWindow(10, 20, start, len);
    EXPECT_EQ(start, 9);
    // Here too a row is added at either end: rows 9 to 30, with 31 as the end.
    EXPECT_EQ(start + len, 31);
    GImageWidget::tablePicWindow(0, 20, start, len);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(len, 21);
}

TEST_F(BrowserWidgetTest, TableScrollRequestsTheRowsInView)
{
    GImageWidget w;
    for (int i = 0; i < 40; ++i)
        w.slotAddModelitem(fileItem(folder(), QString("p%1.png").arg(i, 2, 10, QChar('0'))));
    QSignalSpy requests(&w, &GImageWidget::signalPic);
    QScrollBar* sb = w.tableView()->verticalScrollBar();
    // The widget is not shown, so the scroll bar is given its range and page by hand. Its values
    // are then row numbers.
    sb->setRange(0, 39);
    sb->setPageStep(20);
    sb->setValue(10);
    ASSERT_GE(requests.count(), 1);
    const QList<QVariant> last = requests.last();
    EXPECT_EQ(last.at(1).toInt(), 9);
    // The end is exclusive: rows 9 to 30 are 22 paths, out of the 40 rows reported next.
    EXPECT_EQ(last.at(2).toInt(), 31);
    EXPECT_EQ(last.at(3).toInt(), 40);
    const QList<QString> paths = qvariant_cast<QList<QString>>(last.at(0));
    ASSERT_EQ(paths.size(), 22);
    EXPECT_EQ(paths.first(), file("p09.png"));
    EXPECT_EQ(paths.last(), file("p30.png"));
}

TEST_F(BrowserWidgetTest, FollowsFilesChangedBehindItsBack)
{
    picture("a.jpg");
    picture("b.png");
    GImageWidget w;
    // Shown: a row that comes gets its thumbnail while it is in view.
    w.resize(900, 500);
    w.show();
    load(w);
    ASSERT_EQ(names(w), (QStringList{"a.jpg", "b.png"}));

    picture("c.png");
    ZV_ASSERT_SOON_EQ(names(w), (QStringList{"a.jpg", "b.png", "c.png"}));
    // A row added by the watcher writes its date with dashes (yyyy-), the folder listing with
    // slashes, so this shows which way the row came.
    EXPECT_EQ(w.picModel()->item(2, 0)->data(LastModifiedTime).toString().mid(4, 1), "-");
    ZV_ASSERT_SOON_EQ(w.picModel()->item(2, 0)->data(FPic).toInt(), 1);

    ASSERT_TRUE(QFile::rename(file("a.jpg"), file("z.jpg")));
    // A rename changes the row where it stands: z.jpg stays first and is not sorted to the end.
    ZV_ASSERT_SOON_EQ(names(w), (QStringList{"z.jpg", "b.png", "c.png"}));
    EXPECT_EQ(w.picModel()->item(0, 0)->data(UrlPath).toString(), file("z.jpg"));
    EXPECT_EQ(w.picModel()->item(0, 0)->text(), "z.jpg");

    ASSERT_TRUE(QFile::remove(file("b.png")));
    ZV_ASSERT_SOON_EQ(names(w), (QStringList{"z.jpg", "c.png"}));

    // Files the listing does not show stay out: still so once the later
    // rename below is reported.
    textFile("notes.txt");
    QDir(folder()).mkdir("sub");
    EXPECT_EQ(names(w), (QStringList{"z.jpg", "c.png"}));
    // A name that leaves the listed kinds takes its row away.
    ASSERT_TRUE(QFile::rename(file("c.png"), file("c.txt")));
    ZV_ASSERT_SOON_EQ(names(w), QStringList{"z.jpg"});
}

TEST_F(BrowserWidgetTest, OtherFolderAndStaleRowsAreNotShown)
{
    zvtest::TempDir other;
    picture("mine.png");
    GImageWidget w;
    load(w);
    // A report about a folder that is not the one shown must add no row.
    w.slotFileCreated(QString::fromStdString(other.path()), "x.png");
    EXPECT_EQ(names(w), QStringList{"mine.png"});
    // A second load of another folder drops what the first one still queued.
    w.setFilePath(folder());
    w.setFilePath(QString::fromStdString(other.path()));
    QSignalSpy loaded(&w, &GImageWidget::signalFolderLoaded);
    ASSERT_TRUE(loaded.wait(30000));
    // The second folder is empty, so a row here could only come from the first load.
    EXPECT_TRUE(names(w).isEmpty());
}

TEST_F(BrowserWidgetTest, RefreshAndLateThumbnails)
{
    picture("a.png", 40, 20);
    picture("b.png", 40, 20);
    GImageWidget w;
    load(w);
    // The first thumbnail has to be in before the refresh, or the FPic value checked below would
    // prove nothing.
    ZV_ASSERT_SOON_EQ(w.picModel()->item(1, 0)->data(FPic).toInt(), 1);
    picture("b.png", 20, 40);
    QSignalSpy requests(&w, &GImageWidget::signalPic);
    w.RefreshSigleItem(file("b.png"));
    EXPECT_EQ(w.picModel()->item(1, 0)->data(ResolutionRatio).toString(), "20 x 40");
    // Checked before the event loop runs again: the refresh itself clears the flag, and the new
    // thumbnail comes later.
    EXPECT_EQ(w.picModel()->item(1, 0)->data(FPic).toInt(), 0);
    ASSERT_EQ(requests.count(), 1);
    EXPECT_EQ(qvariant_cast<QList<QString>>(requests.first().at(0)), QList<QString>{file("b.png")});
    // The request names the row as well as the path: b.png is row 1.
    EXPECT_EQ(requests.first().at(1).toInt(), 1);
    w.RefreshSigleItem(file("none.png"));
    EXPECT_EQ(requests.count(), 1);

    // A thumbnail made for a row that has moved lands on its file's row.
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    // Marks the row as having no thumbnail, so that a 1 afterwards can only come from the call
    // below.
    w.picModel()->item(0, 0)->setData(0, FPic);
    // The row number is b.png's but the path is a.png's, and the path decides. The stamp is the
    // row's current one, so the picture counts as up to date.
    w.slotSetPic(red, 1, file("a.png"), browser::itemStamp(w.picModel()->item(0, 0)));
    EXPECT_EQ(w.picModel()->item(0, 0)->data(FPic).toInt(), 1);
    // Neither the row nor the file exists; the late picture just has to be dropped.
    w.slotSetPic(red, 7, file("gone.png"), browser::FileStamp());
}

TEST_F(BrowserWidgetTest, SelectionListAndSignal)
{
    picture("a.png");
    picture("b.png");
    picture("c.png");
    GImageWidget w;
    load(w);
    QSignalSpy enabled(&w, &GImageWidget::slot_enableButtonSlot);
    selectRows(w, {0, 2});
    // One selection may send the signal several times, so only the last value is checked.
    ASSERT_GE(enabled.count(), 1);
    EXPECT_TRUE(enabled.last().at(0).toBool());
    QStringList paths;
    QList<int> rows;
    w.getListSelectedFile(paths, rows);
    EXPECT_EQ(paths, (QStringList{file("a.png"), file("c.png")}));
    EXPECT_EQ(rows, (QList<int>{0, 2}));
    w.tableView()->selectionModel()->clearSelection();
    EXPECT_FALSE(enabled.last().at(0).toBool());
    // The lists still hold the earlier result. The call must empty them, not add to them.
    w.getListSelectedFile(paths, rows);
    EXPECT_TRUE(paths.isEmpty());

    // The icon view has its own selection.
    w.setShowModel(ShowIcon);
    selectRows(w, {1});
    EXPECT_EQ(w.selectedFiles(), QStringList{file("b.png")});
}

TEST_F(BrowserWidgetTest, DoubleClickOpensTheSelection)
{
    picture("a.png");
    GImageWidget w;
    load(w);
    selectRows(w, {0});
    QSignalSpy dbl(&w, &GImageWidget::signalItemDoubleClicked);
    // The click is in column 1, yet the row's file is what opens.
    emit w.tableView()->doubleClicked(w.proxyModel()->index(0, 1));
    ASSERT_EQ(dbl.count(), 1);
    EXPECT_EQ(dbl.first().at(0).toString(), file("a.png"));
    EXPECT_EQ(sink.urls, QList<QUrl>{QUrl::fromLocalFile(file("a.png"))});
    // The mail entry also goes out as a URL, so the sink gets a second one, with the scheme
    // mailto.
    w.slotMenuEmailFile();
    EXPECT_EQ(sink.urls.size(), 2);
    EXPECT_EQ(sink.urls.last().scheme(), "mailto");
}

TEST_F(BrowserWidgetTest, PreviewFollowsTheClickedRow)
{
    picture("a.png", 64, 32);
    GImageWidget w;
    w.resize(1000, 600);
    load(w);
    emit w.tableView()->clicked(w.proxyModel()->index(0, 2));
    ASSERT_NE(w.prePicWidget()->currentItem(), nullptr);
    EXPECT_EQ(w.prePicWidget()->currentItem()->data(Name).toString(), "a.png");
    // The panel keeps its own copy when the row goes.
    w.picModel()->removeRow(0);
    // Removing the row deleted its item. The panel now has to draw again, which would read freed
    // memory if it had kept the row's pointer.
    w.setPreShowModel(PrePic);
    EXPECT_EQ(w.prePicWidget()->currentItem()->data(Name).toString(), "a.png");
}

TEST(BrowserRename, ForbiddenCharacters)
{
    for (const char* bad : {"a\\b", "a/b", "a:b", "a?b", "a<b", "a>b", "a|b", "a*b", "a\"b", "a\nb"})
        EXPECT_FALSE(GImageWidget::isValidFileName(QString::fromUtf8(bad))) << bad;
    for (const char* good : {"new", "扫描 2024", "a.b", "a-b_c"})
        EXPECT_TRUE(GImageWidget::isValidFileName(QString::fromUtf8(good))) << good;
}

TEST_F(BrowserWidgetTest, RenameKeepsTheRealExtensionAndNumbersClashes)
{
    // No folder is loaded: renameFiles() works on the paths it is given and needs no rows.
    GImageWidget w;
    // Only the part after the last dot is kept as extension: a.b.jpg becomes new.jpg, and a name
    // without a dot gets none. If the new name is in use, _1 is put before the extension.
    const struct {
        QStringList files;
        QString newName;
        QStringList expected;
    } cases[] = {
        {{"a.b.jpg"}, "new", {"new.jpg"}},
        {{"x.jpg", "y.jpg"}, "two", {"two.jpg", "two_1.jpg"}},
        {{"noext"}, "z", {"z"}},
        {{"p.png"}, "taken", {"taken_1.png"}},
    };
    // Made before the loop, so that the last case meets a name already in use.
    textFile("taken.png");
    for (const auto& c : cases) {
        QStringList paths;
        for (const QString& f : c.files)
            paths << textFile(f);
        // The list returned holds the paths that could not be renamed.
        EXPECT_TRUE(w.renameFiles(paths, c.newName).isEmpty());
        for (const QString& e : c.expected)
            EXPECT_TRUE(QFileInfo::exists(file(e))) << e.toStdString();
        for (const QString& f : c.files)
            EXPECT_FALSE(QFileInfo::exists(file(f))) << f.toStdString();
    }
    // The file that had the name first must not be overwritten.
    EXPECT_TRUE(QFileInfo::exists(file("taken.png")));
}

TEST_F(BrowserWidgetTest, FailedRenameIsReported)
{
    GImageWidget w;
    QSignalSpy failed(&w, &GImageWidget::signalRenameFailed);
    const QStringList left = w.renameFiles({file("vanished.jpg")}, "new");
    // The path that failed comes back under its old name, and the signal is sent once.
    EXPECT_EQ(left, QStringList{file("vanished.jpg")});
    ASSERT_EQ(failed.count(), 1);
    EXPECT_FALSE(QFileInfo::exists(file("new.jpg")));
}

TEST_F(BrowserWidgetTest, RenameDialogRenamesOrRefuses)
{
    picture("photo.1.png");
    GImageWidget w;
    load(w);
    selectRows(w, {0});
    {
        // The dialog runs its own event loop inside the slot, so the driver must exist before the
        // slot is called.
        BrowserModalDriver driver;
        driver.renameText = "bad:name";
        driver.boxButton = "OK";
        w.slotMenuRenameFile();
        // The name offered ends at the first dot, but the extension kept starts at the last one:
        // photo.1.png offers "photo" and below becomes holiday.png.
        EXPECT_EQ(driver.placeholders, QStringList{"photo"});
        ASSERT_EQ(driver.boxTexts.size(), 1);
        EXPECT_TRUE(driver.boxTexts.first().startsWith("文件名中不能包含以下字符"));
    }
    EXPECT_TRUE(QFileInfo::exists(file("photo.1.png")));
    {
        BrowserModalDriver driver;
        driver.renameText = "holiday";
        w.slotMenuRenameFile();
        // A valid name is taken without any message box.
        EXPECT_TRUE(driver.boxTexts.isEmpty());
    }
    EXPECT_TRUE(QFileInfo::exists(file("holiday.png")));
    ZV_ASSERT_SOON_EQ(names(w), QStringList{"holiday.png"});
}

TEST_F(BrowserWidgetTest, DeleteRemovesExactlyTheSelectedRows)
{
    for (int i = 0; i < 7; ++i)
        picture(QString("p%1.png").arg(i));
    GImageWidget w;
    load(w);
    // Two rows that are not neighbours: once row 2 is gone, p5.png has moved to row 4, and a
    // removal by the old number would take p6.png.
    selectRows(w, {2, 5});
    {
        BrowserModalDriver driver;
        driver.boxButton = "Cancel";
        // The Delete key asks the same question as the menu, and Cancel leaves files and rows
        // alone.
        QTest::keyClick(&w, Qt::Key_Delete);
        ASSERT_EQ(driver.boxTexts.size(), 1);
    }
    EXPECT_EQ(w.picModel()->rowCount(), 7);
    {
        BrowserModalDriver driver;
        // With no button named, the driver confirms the question.
        w.slotMenuDelFile();
        ASSERT_EQ(driver.boxTexts.size(), 1);
    }
    EXPECT_EQ(names(w), (QStringList{"p0.png", "p1.png", "p3.png", "p4.png", "p6.png"}));
    EXPECT_FALSE(QFileInfo::exists(file("p2.png")));
    EXPECT_FALSE(QFileInfo::exists(file("p5.png")));
    EXPECT_EQ(w.picModel()->rowCount(), 5);
    // A picture added after is listed once the reports of the deletions are
    // in: they took no other row.
    picture("p9.png");
    ZV_ASSERT_SOON_EQ(w.picModel()->rowCount(), 6);
    QStringList now = names(w);
    // Where the new row is placed is not part of this check, so the names are sorted first.
    now.sort();
    EXPECT_EQ(now, (QStringList{"p0.png", "p1.png", "p3.png", "p4.png", "p6.png", "p9.png"}));
}

TEST_F(BrowserWidgetTest, FailedDeleteKeepsTheRowAndIsReported)
{
    picture("a.png");
    QDir(folder()).mkdir("d.jpg");
    // With a file inside, the folder could not be taken away by a plain directory removal either.
    textFile("d.jpg/inside.txt");
    GImageWidget w;
    load(w);
    // A row for the folder "d.jpg", which a file removal cannot take away.
    auto* item = fileItem(folder(), "d.jpg");
    w.slotAddModelitem(item);
    // The load lists only a.png, although the folder's name ends in .jpg; the second row is the
    // one added by hand.
    ASSERT_EQ(w.picModel()->rowCount(), 2);
    QSignalSpy failed(&w, &GImageWidget::signalDeleteFailed);
    QStringList missing;
    // One path for each outcome: a removal that fails, a file already gone, and one that is
    // deleted.
    const QStringList left = w.deleteFiles({file("d.jpg"), file("gone.png"), file("a.png")}, &missing);
    EXPECT_EQ(left, QStringList{file("d.jpg")});
    // A file that is already gone is not a failure: it is reported through its own list, and the
    // failure signal comes once, for d.jpg.
    EXPECT_EQ(missing, QStringList{file("gone.png")});
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(names(w), QStringList{"d.jpg"});
    EXPECT_FALSE(QFileInfo::exists(file("a.png")));
}

#include "test_browser_widget.moc"
