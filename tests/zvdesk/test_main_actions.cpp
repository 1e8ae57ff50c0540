// The main window's bottom buttons on the browser's selection: enabling,
// view toggle and the thumbnails of each view, rotation, deletion, merging
// into a PDF and the recognition buttons; and the legacy list pages' loader.
#include <QSignalSpy>
#include <QStandardPaths>
#include <sys/stat.h>

#include <cstdlib>

#include "browser_modal.h"
#include "browserwidget.h"
#include "modal_closer.h"
#include "picture_claims.h"
#include "test_main_fixture.h"
#include "titlebar.h"
#include "view_rows.h"

namespace {

// Runs each test on a window over real files in the save folder. A test writes its files, sets
// expectedRows, calls open(), then selects by file name and presses a button. Files have to be in
// place before open(), which waits for the browser to list them.
class MainActions : public MainTest {
protected:
    void SetUp() override
    {
        MainTest::SetUp();
        QDir().mkpath(saveDir());
        writeSettings({}, {});
    }
    // Returns only when the window is on screen and the browser has the expected number of rows,
    // since both happen through the event loop. With expectedRows left at 0 the wait could end
    // before the files are listed.
    ADFmain* open()
    {
        ADFmain* w = start();
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        EXPECT_TRUE(QTest::qWaitFor([&] { return rows() == expectedRows; }, 10000));
        return w;
    }
    int rows() const { return win->browser()->proxyModel()->rowCount(); }
    // Selects in the view now shown, because the icon view and the table keep separate selections.
    // The old selection is cleared first, so an empty list deselects everything. A name without a
    // row is skipped silently.
    void select(const QStringList& names)
    {
        GImageWidget* b = win->browser();
        QAbstractItemView* v = b->showModel() == ShowTable ? static_cast<QAbstractItemView*>(b->tableView())
                                                           : static_cast<QAbstractItemView*>(b->listView());
        v->selectionModel()->clearSelection();
        for (int r = 0; r < rows(); ++r) {
            const QModelIndex i = b->proxyModel()->index(r, 0);
            // The Rows flag selects the whole row, so the table gets the same kind of selection as
            // the icon view.
            if (names.contains(QFileInfo(b->getFullPath(i)).fileName()))
                v->selectionModel()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // Lets pending events run, so that the buttons can follow the selection before the test
        // looks at them.
        QCoreApplication::processEvents();
    }
    // Writes just a header and an end marker, without any page. That is enough where the tests
    // need a file that counts as a PDF but is not merged or rotated. The data reaches the disk
    // when f goes out of scope.
    QString pdf(const QString& name)
    {
        const QString p = saveDir() + "/" + name;
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n%%EOF\n");
        return p;
    }
    QStringList pdfsOnDisk() const { return QDir(saveDir()).entryList({"*.pdf"}, QDir::Files, QDir::Name); }
    // Includes recognition buttons that may be hidden. Enabling and visibility are separate, so
    // hidden buttons are expected to follow the selection too.
    QList<QPushButton*> bottomButtons() const
    {
        return {win->leftbtn, win->rightbtn, win->deletebtn, win->mergepdf,
                win->txtbtn,  win->ofdbtn,   win->nwdbtn,    win->npdfbtn};
    }
    // Gives the tests the program's message texts to compare with, so that they need not repeat
    // the configured wording.
    CToolHelper texts()
    {
        CToolHelper t;
        t.SettingAllSets();
        return t;
    }
    // The number of files a test has put into the save folder; open() waits for it.
    int expectedRows = 0;
};

TEST_F(MainActions, ButtonsFollowTheSelectionAndTheViewToggles)
{
    picture("a.jpg");
    picture("b.jpg");
    expectedRows = 2;
    ADFmain* w = open();
    for (QPushButton* b : bottomButtons())
        EXPECT_FALSE(b->isEnabled());
    EXPECT_EQ(w->browser()->showModel(), ShowIcon);
    select({"a.jpg"});
    for (QPushButton* b : bottomButtons())
        EXPECT_TRUE(b->isEnabled());
    // The recognition buttons are switched off in icon.ini.
    EXPECT_TRUE(w->txtbtn->isHidden());
    EXPECT_FALSE(w->leftbtn->isHidden());

    QTest::mouseClick(w->titleBar()->m_list, Qt::LeftButton);
    EXPECT_EQ(w->browser()->showModel(), ShowTable);
    // The table has its own selection, empty so far.
    EXPECT_FALSE(w->deletebtn->isEnabled());
    select({"b.jpg"});
    EXPECT_TRUE(w->deletebtn->isEnabled());
    QTest::mouseClick(w->titleBar()->m_list, Qt::LeftButton);
    EXPECT_EQ(w->browser()->showModel(), ShowIcon);
    // The icon view still has a.jpg selected from before the switch, so the button is enabled
    // again without a new selection.
    EXPECT_TRUE(w->deletebtn->isEnabled());
    select({});
    EXPECT_FALSE(w->mergepdf->isEnabled());
}

// The view button from the icons the program starts with to the table and
// back, the window made larger while the table is shown: each view gets the
// thumbnails of the rows then in view without a scroll.
TEST_F(MainActions, EachViewTheButtonShowsGetsTheThumbnailsOfItsRowsInView)
{
    constexpr int kPictures = 150;
    // The number is padded to three digits, p000 to p149, so that sorting by name gives the same
    // order as the numbers.
    for (int i = 0; i < kPictures; ++i)
        picture(QStringLiteral("p%1.png").arg(i, 3, 10, QChar('0')));
    expectedRows = kPictures;
    ADFmain* w = open();
    GImageWidget* b = w->browser();
    ASSERT_EQ(b->showModel(), ShowIcon);
    // An empty view also has no row without a thumbnail, so the first condition keeps that from
    // counting as success.
    const auto allInViewShown = [&] {
        return !viewrows::inView(*b).isEmpty() && viewrows::inViewWithoutThumbnail(*b) == 0;
    };
    EXPECT_TRUE(QTest::qWaitFor(allInViewShown, 30000));
    const QList<int> atStart = viewrows::inView(*b);
    // Leaves at least 20 further rows below the view. Without them a larger window could not bring
    // new icons into view and the last checks would prove nothing.
    ASSERT_LT(atStart.last() + 20, kPictures) << "the view shows almost every row";

    QTest::mouseClick(w->titleBar()->m_list, Qt::LeftButton);
    ASSERT_EQ(b->showModel(), ShowTable);
    EXPECT_TRUE(QTest::qWaitFor(allInViewShown, 30000));
    // The icon view is hidden while the window grows, so it has to ask for the additional
    // thumbnails when it is shown again.
    w->resize(w->width() + 600, w->height() + 300);
    EXPECT_TRUE(QTest::qWaitFor(allInViewShown, 30000));

    QTest::mouseClick(w->titleBar()->m_list, Qt::LeftButton);
    ASSERT_EQ(b->showModel(), ShowIcon);
    // More icons than at the start, each with its thumbnail.
    EXPECT_TRUE(QTest::qWaitFor([&] { return allInViewShown() && viewrows::inView(*b).last() > atStart.last(); },
                                30000));
    EXPECT_EQ(viewrows::inViewWithoutThumbnail(*b), 0);
    EXPECT_GT(viewrows::inView(*b).size(), atStart.size());
}

// One PDF in the selection refuses the whole rotation, so a.jpg keeps its 40 x 20. With the
// picture alone the job runs, and the file on disk becomes 20 x 40.
TEST_F(MainActions, RotateTurnsThePicturesAndRefusesPdfs)
{
    picture("a.jpg", Qt::red, 40, 20);
    pdf("c.pdf");
    expectedRows = 2;
    ADFmain* w = open();
    ModalCloser boxes(QMessageBox::Yes);
    select({"a.jpg", "c.pdf"});
    w->leftbtn->click();
    // Runs what the click has posted, so that a box opened that way is counted before the checks.
    handlePosted();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0], texts().pdfNotSupported);
    EXPECT_FALSE(w->maskWidget_->isVisible());
    EXPECT_EQ(QImage(saveDir() + "/a.jpg").size(), QSize(40, 20));

    select({"a.jpg"});
    w->rightbtn->click();
    // The mask covers the window while the job runs and is expected right after the click. Its
    // disappearance is the sign that the file can be read again.
    EXPECT_TRUE(w->maskWidget_->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->maskWidget_->isVisible(); }, 15000));
    EXPECT_EQ(QImage(saveDir() + "/a.jpg").size(), QSize(20, 40));
    EXPECT_EQ(boxes.texts.size(), 1);
}

TEST_F(MainActions, DeleteRemovesTheSelectionAndReportsFilesAlreadyGone)
{
    picture("a.jpg");
    picture("b.jpg");
    picture("keep.jpg");
    expectedRows = 3;
    ADFmain* w = open();
    select({"a.jpg", "b.jpg"});
    // Another program removes one of them before the button is pressed.
    ASSERT_TRUE(QFile::remove(saveDir() + "/b.jpg"));
    {
        BrowserModalDriver boxes;
        boxes.boxButton = "Delete";
        w->deletebtn->click();
        handlePosted();
        // The question first, then the report of the file already gone.
        ASSERT_EQ(boxes.boxTexts.size(), 2);
        EXPECT_EQ(boxes.boxTexts[0], "Are you sure you want to delete the file(s) permanently?");
        // The report is the message followed by the missing path, each ending in a line break.
        // Only b.jpg is named, as a.jpg was still there to delete.
        EXPECT_EQ(boxes.boxTexts[1], texts().fileNotFound + "\n" + saveDir() + "/b.jpg\n");
    }
    EXPECT_FALSE(QFileInfo::exists(saveDir() + "/a.jpg"));
    EXPECT_TRUE(QFileInfo::exists(saveDir() + "/keep.jpg"));
    // Both rows go, the one whose file was already missing as well, and only keep.jpg stays.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows() == 1; }, 10000));

    // Nothing selected: nothing happens, nothing is asked.
    select({});
    ModalCloser none(QMessageBox::Yes);
    w->deletebtn->click();
    handlePosted();
    EXPECT_TRUE(none.texts.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(saveDir() + "/keep.jpg"));
}

// Takes the Delete key's question as the reference and expects the same title and text from the
// button, so the two ways cannot drift apart.
TEST_F(MainActions, DeleteButtonAsksLikeTheDeleteKey)
{
    picture("a.jpg");
    picture("b.jpg");
    picture("c.jpg");
    expectedRows = 3;
    ADFmain* w = open();
    const QStringList all = {"a.jpg", "b.jpg", "c.jpg"};
    auto onDisk = [&] { return QDir(saveDir()).entryList({"*.jpg"}, QDir::Files, QDir::Name); };
    // Rows the view loses while both questions are answered "Cancel".
    QSignalSpy removed(w->browser()->proxyModel(), &QAbstractItemModel::rowsRemoved);
    // A model reset would also drop rows, but without a rowsRemoved signal, so both are watched.
    QSignalSpy reset(w->browser()->proxyModel(), &QAbstractItemModel::modelReset);

    // The browser's Delete key, answered "Cancel": the question it asks.
    select({"a.jpg", "b.jpg"});
    QStringList keyTitles, keyTexts;
    {
        BrowserModalDriver boxes;
        boxes.boxButton = "Cancel";
        QTest::keyClick(w->browser(), Qt::Key_Delete);
        handlePosted();
        keyTitles = boxes.boxTitles;
        keyTexts = boxes.boxTexts;
    }
    // Later checks compare with this list, so it must hold exactly one question. Two empty lists
    // would compare as equal.
    ASSERT_EQ(keyTexts.size(), 1);
    EXPECT_EQ(onDisk(), all);

    // The button asks the same; "Cancel" keeps every file and every row.
    {
        BrowserModalDriver boxes;
        boxes.boxButton = "Cancel";
        w->deletebtn->click();
        handlePosted();
        EXPECT_EQ(boxes.boxTitles, keyTitles);
        EXPECT_EQ(boxes.boxTexts, keyTexts);
    }
    EXPECT_EQ(onDisk(), all);
    // Whatever the answers posted has run: a row dropped late is gone by now.
    handlePosted();
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(rows(), 3);
    EXPECT_TRUE(w->deletebtn->isEnabled());

    // "Delete" removes exactly the selection, without a report.
    {
        BrowserModalDriver boxes;
        boxes.boxButton = "Delete";
        w->deletebtn->click();
        handlePosted();
        // Equal to the single question of the key, so no second box with a report has appeared.
        EXPECT_EQ(boxes.boxTexts, keyTexts);
    }
    EXPECT_EQ(onDisk(), QStringList{"c.jpg"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows() == 1; }, 10000));
}

// Goes through the three cases with one ModalCloser that collects all boxes: only PDFs gives a
// message, a mixed selection answered No changes nothing, and the same selection answered Yes
// merges the pictures.
TEST_F(MainActions, MergeAsksAboutPdfsAndWritesOneFromThePictures)
{
    picture("c.jpg", Qt::red, 60, 40);
    picture("d.jpg", Qt::blue, 60, 40);
    pdf("a.pdf");
    expectedRows = 3;
    ADFmain* w = open();
    ModalCloser boxes(QMessageBox::No);
    CToolHelper t = texts();

    // Only PDFs: nothing to merge.
    select({"a.pdf"});
    w->mergepdf->click();
    handlePosted();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0], t.pdfMergeFileIsNull);

    // A PDF among pictures: the question; No merges nothing.
    QSignalSpy declinedOver(w->browser(), &GImageWidget::signalMergeOver);
    // Both spies exist before the click, so an end signal sent during the click itself would be
    // counted.
    QSignalSpy declinedFailed(w->browser(), &GImageWidget::signalMergeFailed);
    select({"a.pdf", "c.jpg", "d.jpg"});
    w->mergepdf->click();
    handlePosted();
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_EQ(boxes.texts[1], t.pdfMergeQuestion);
    // A merge would start its job inside the click: none runs, and none has
    // ended once what the click posted has run.
    EXPECT_FALSE(w->browser()->isJobRunning());
    handlePosted();
    EXPECT_EQ(declinedOver.count(), 0);
    EXPECT_EQ(declinedFailed.count(), 0);
    EXPECT_EQ(pdfsOnDisk(), QStringList{"a.pdf"});
    EXPECT_FALSE(w->maskWidget->isVisible());

    // Yes merges the pictures; the PDF at the front does not name the result.
    boxes.setAnswer(QMessageBox::Yes);
    QSignalSpy over(w->browser(), &GImageWidget::signalMergeOver);
    select({"a.pdf", "c.jpg", "d.jpg"});
    w->mergepdf->click();
    // wait() accepts only a signal sent after it has begun. No events may be processed between the
    // click and this line, or a quick merge could end unseen and the wait would time out.
    ASSERT_TRUE(over.wait(20000));
    EXPECT_FALSE(w->maskWidget->isVisible());
    EXPECT_TRUE(pdfsOnDisk().contains("c.pdf")) << pdfsOnDisk().join(",").toStdString();
    // The external program qpdf judges the file. The command also fails where qpdf is not
    // installed, so the test needs it on the machine.
    const QByteArray check = "qpdf --check '" + (saveDir() + "/c.pdf").toUtf8() + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(check.constData()), 0);
    // The message for PDFs only and the question asked twice: a successful merge shows no box of
    // its own.
    EXPECT_EQ(boxes.texts.size(), 3);
}

TEST_F(MainActions, RecognitionButtonsShowTheirSwitchAndRefuseAnEmptySelection)
{
    // Has to be set before open(), as the buttons get their visibility from icon.ini when the
    // window starts.
    setIcon("IsSupportOCR/isSupport", "1");
    picture("a.jpg");
    expectedRows = 1;
    ADFmain* w = open();
    EXPECT_FALSE(w->txtbtn->isHidden());
    EXPECT_FALSE(w->npdfbtn->isHidden());
    ModalCloser boxes(QMessageBox::Yes);
    select({"a.jpg"});
    // They work on the legacy pages, whose selection stays empty.
    w->txtbtn->click();
    handlePosted();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0], texts().ocrpdfNotSupported);
    // A refused request must not leave the window covered.
    EXPECT_FALSE(w->maskWidget->isVisible());
}

// With tips off the refusals stay the same but are silent. A single PDF can be neither rotated nor
// merged, so both buttons would otherwise bring a box.
TEST_F(MainActions, ErrorTipsOffShowNothing)
{
    writeSettings({{"ErrorTips", "0"}}, {});
    picture("a.jpg");
    pdf("c.pdf");
    expectedRows = 2;
    ADFmain* w = open();
    ModalCloser boxes(QMessageBox::Yes);
    select({"c.pdf"});
    w->leftbtn->click();
    w->mergepdf->click();
    handlePosted();
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_FALSE(w->maskWidget_->isVisible());
}

// ---- legacy list pages ----

TEST(MainLegacy, LongNamesAreShortenedAndPicturesScaledToTheItem)
{
    qtApp();
    // The long name keeps its first four characters and its last five, joined by three dots:
    // "scan" and "1.jpg".
    EXPECT_EQ(shownItemName("scan_document_0001.jpg"), "scan...1.jpg");
    EXPECT_EQ(shownItemName("a.jpg"), "a.jpg");
    // The picture is fitted into 88 x 80 with its proportions kept. 400 x 200 is limited by the
    // width, factor 0.22, giving 88 x 44; 200 x 400 is limited by the height, factor 0.2, giving
    // 40 x 80.
    EXPECT_EQ(thumbnailDecodeSize(QSize(400, 200)), QSize(88, 44));
    EXPECT_EQ(thumbnailDecodeSize(QSize(200, 400)), QSize(40, 80));
    // A size with an empty side cannot be scaled and gives the invalid QSize.
    EXPECT_EQ(thumbnailDecodeSize(QSize(0, 10)), QSize());
}

TEST_F(MainTest, LegacyLoaderSortsByTimeAndStopsWhenTold)
{
    QDir().mkpath(saveDir());
    const QStringList names = {"new.jpg", "old.png", "mid.pdf"};
    picture("new.jpg");
    picture("old.png");
    QFile pdfFile(saveDir() + "/mid.pdf");
    ASSERT_TRUE(pdfFile.open(QIODevice::WriteOnly));
    pdfFile.write("%PDF-1.4\n");
    pdfFile.close();
    // Sets only the access time. The files were written in the order new, old, mid, so the
    // expected order old, mid, new, for 30, 10 and 1 minutes ago, can come only from that time.
    const auto touch = [&](const QString& n, int minutesAgo) {
        QFile f(saveDir() + "/" + n);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QDateTime t = QDateTime::currentDateTime().addSecs(-60 * minutesAgo);
        ASSERT_TRUE(f.setFileTime(t, QFileDevice::FileAccessTime));
    };
    touch("new.jpg", 1);
    touch("old.png", 30);
    touch("mid.pdf", 10);

    ThreadAddItem loader(names, saveDir());
    // The constructor has already sorted the names, oldest first, and pathList follows the same
    // order.
    EXPECT_EQ(loader.namelist, QStringList({"old.png", "mid.pdf", "new.jpg"}));
    EXPECT_EQ(loader.pathList.first(), saveDir() + "/old.png");

    int items = 0, ends = 0;
    // The receiver owns the item and the widget it is handed, so this handler deletes both.
    QObject::connect(&loader, &ThreadAddItem::signalItemOver,
                     [&](QListWidgetItem* item, QWidget* widget, bool, bool) {
                         ++items;
                         EXPECT_EQ(item->sizeHint(), QSize(108, 120));
                         // Role 259 is 0 on a new item. LegacyTablePageListsTheFolder expects 1
                         // once the page's update timer has stopped.
                         EXPECT_EQ(item->data(259).toInt(), 0);
                         delete item;
                         delete widget;
                     });
    QObject::connect(&loader, &ThreadAddItem::signalThreadOver, [&] { ++ends; });
    // With the flag off, the load ends without any item and without the end signal.
    loader.setFlagFunction(false);
    loader.slotStartLoad(3);
    EXPECT_EQ(items, 0);
    EXPECT_EQ(ends, 0);
    // The flag stays off until it is set again, so the second load needs this call.
    loader.setFlagFunction(true);
    loader.slotStartLoad(3);
    EXPECT_EQ(items, 3);
    EXPECT_EQ(ends, 1);
    QWidget* real = loader.UpdateSingel("new.jpg");
    ASSERT_NE(real, nullptr);
    const QList<QLabel*> labels = real->findChildren<QLabel*>();
    bool scaled = false;
    // The widget has more than one kind of label, so one with a pixmap of the right size is
    // enough. The factor is 2.2 here: small pictures are enlarged to fill the item.
    for (QLabel* l : labels)
        scaled = scaled || l->pixmap(Qt::ReturnByValue).size() == QSize(88, 44);
    EXPECT_TRUE(scaled) << "the 40x20 picture is decoded at 88x44";
    delete real;
}

// The legacy page's thumbnails use the pixel limit like the others: a
// small JPEG whose frame claims 32767 x 32767 is not decoded and shows the
// file-type picture; a link to a FIFO shows it at once.
TEST_F(MainTest, LegacyThumbnailsOfRefusedPicturesShowTheTypePicture)
{
    QDir().mkpath(saveDir());
    ASSERT_TRUE(zvtest::writeBytes(QFile::encodeName(saveDir() + "/bomb.jpg").toStdString(),
                                   zvtest::jpegClaiming(32767, 32767)));
    const QString fifo = saveDir() + "/pipe";
    // Opening a FIFO for reading blocks until something opens it for writing. Nothing does so
    // here, so a loader that opened it would hang the test.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    // The link's name ends in .jpg, so the suffix alone does not give away what lies behind it.
    ASSERT_TRUE(QFile::link(fifo, saveDir() + "/pipe.jpg"));
    ThreadAddItem loader({"bomb.jpg", "pipe.jpg"}, saveDir());
    const QImage type = QPixmap(loader.typePicture("x.jpg")).toImage();
    // Two null images compare as equal, so without this check a label that has no picture would
    // count as a match.
    ASSERT_FALSE(type.isNull());
    for (const char* name : {"bomb.jpg", "pipe.jpg"}) {
        SCOPED_TRACE(name);
        QWidget* w = loader.UpdateSingel(name);
        ASSERT_NE(w, nullptr);
        bool shown = false;
        for (QLabel* l : w->findChildren<QLabel*>())
            shown = shown || l->pixmap(Qt::ReturnByValue).toImage() == type;
        EXPECT_TRUE(shown);
        delete w;
    }
}

// Fills the two legacy pages from the same folder: the table first, whose rows are there when the
// call returns, then the picture page, whose items arrive through the event loop.
TEST_F(MainTest, LegacyTablePageListsTheFolder)
{
    QDir().mkpath(saveDir());
    picture("a.jpg");
    picture("b.png");
    ADFmain* w = start();
    w->initUIFile();
    ASSERT_EQ(w->fileModel->rowCount(), 2);
    // Role 257 of the first column carries the full path, while column 3 shows the size as
    // readable text.
    EXPECT_EQ(w->fileModel->item(0, 0)->data(257).toString(), saveDir() + "/a.jpg");
    EXPECT_EQ(w->fileModel->item(0, 3)->text(), ADFmain::readableFilesize(QFileInfo(saveDir() + "/a.jpg").size()));
    EXPECT_TRUE(w->getListSelectedFile().isEmpty());
    w->initUIPictures();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->centerwidget->count() == 2; }, 30000));
    // The items are awaited first: before they arrive the timer may not be running yet, and this
    // wait would end too early.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->updateImageTimer->isActive(); }, 30000));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(w->centerwidget->item(i)->data(259).toInt(), 1) << i;
}

}  // namespace
