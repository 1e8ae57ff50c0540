// The PDF page canvas, the OCR worker and the picture loader on their own.
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "browser_fixture.h"
#include "browserunwired.h"

namespace {

// A page source with three pages of 200 x 400, page n filled with grey n * 40.
class FakePages : public PdfUtils {
public:
    // Setting the inherited fields is enough for the canvas to see three pages; no document is
    // opened.
    FakePages() { numPages = 3; pageSize = QSize(200, 400); }
    // The size asked for is ignored and the full 200 x 400 page comes back, so the fitted sizes
    // checked below come from the canvas's own scaling.
    QImage getPdfImage(int page, int, int) override
    {
        ++fetches;
        QImage img(pageSize, QImage::Format_RGB32);
        img.fill(QColor(page * 40, page * 40, page * 40));
        return img;
    }
    int fetches = 0;
};

// Hands the canvas a FakePages through its factory method and makes the mouse handlers public, so
// that drag() can call them directly.
class TestCanvas : public MyPdfCanvas {
public:
    // Null until the canvas asks for its page source; the tests read it only after setPath() has
    // succeeded.
    FakePages* pages = nullptr;
    using MyPdfCanvas::mouseMoveEvent;
    using MyPdfCanvas::mousePressEvent;
    using MyPdfCanvas::mouseReleaseEvent;

protected:
    PdfUtils* createPdfUtils(const QString&) override
    {
        pages = new FakePages;
        return pages;
    }
};

// One left-button drag without an event loop. The page moves by toY - fromY, so a drag from 100 to
// 70 shifts it up by 30.
void drag(TestCanvas& c, int fromY, int toY)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, fromY), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    c.mousePressEvent(&press);
    QMouseEvent move(QEvent::MouseMove, QPointF(10, toY), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    c.mouseMoveEvent(&move);
    // On a release Qt reports the button as the cause but no longer among the buttons held, hence
    // NoButton.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, toY), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    c.mouseReleaseEvent(&release);
}

}  // namespace

// The stock page source has no pages, so each request must be refused without a page to work on.
TEST_F(BrowserTest, PdfCanvasWithTheEmptyPageSource)
{
    MyPdfCanvas c;
    c.resize(100, 100);
    EXPECT_FALSE(c.setPath(file("any.pdf")));
    EXPECT_EQ(c.getNumPages(), 0);
    EXPECT_FALSE(c.setPage(0));
    EXPECT_FALSE(c.showClipImage(0, 0, 0, 10, 10));
    // There is no page width to fit, so the ratio has to stay exactly 0.
    EXPECT_EQ(c.getScaledRatio(), 0.0f);
    QSignalSpy changed(&c, &MyPdfCanvas::pageChanged);
    c.reachTop();
    c.reachBottom();
    EXPECT_EQ(changed.count(), 0);
    // Grabbing forces a paint, which must cope with having no picture.
    EXPECT_TRUE(c.grab().toImage().size().isValid());
    PdfUtils u("x.pdf");
    EXPECT_EQ(u.getNumPages(), 0);
    EXPECT_FALSE(u.getPageSize().isValid());
    EXPECT_TRUE(u.getPdfImage(0, 10, 10).isNull());
}

TEST_F(BrowserTest, PdfCanvasPagesScrollingAndClips)
{
    TestCanvas c;
    c.resize(100, 150);
    ASSERT_TRUE(c.setPath("doc.pdf"));
    EXPECT_EQ(c.getNumPages(), 3);
    // The page is fitted to the width: 100 / 200 = 0.5, which makes the 200 x 400 page 100 x 200.
    EXPECT_FLOAT_EQ(c.getScaledRatio(), 0.5f);
    ASSERT_TRUE(c.setPage(1));
    EXPECT_EQ(c.page(), 1);
    EXPECT_EQ(c.shownImage().size(), QSize(100, 200));
    // The lowest offset is the widget's height less the page's: 150 - 200 = -50.
    EXPECT_EQ(c.minOffsetY(), -50);
    EXPECT_FALSE(c.setPage(3));
    EXPECT_FALSE(c.setPage(-1));
    // Pages come from the cache the second time.
    ASSERT_TRUE(c.setPage(1));
    // Four setPage() calls, one fetch: the refused pages 3 and -1 must not reach the source
    // either.
    EXPECT_EQ(c.pages->fetches, 1);

    QSignalSpy changed(&c, &MyPdfCanvas::pageChanged);
    drag(c, 100, 70);
    EXPECT_EQ(c.offsetY(), -30);
    EXPECT_EQ(changed.count(), 0);
    // -30 - 100 would be -130, so the offset stops at -50.
    drag(c, 100, 0);   // past the bottom: clamped, next page asked for
    EXPECT_EQ(c.offsetY(), -50);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.last().at(0).toInt(), 2);
    drag(c, 0, 200);   // past the top: clamped, previous page asked for
    EXPECT_EQ(c.offsetY(), 0);
    // The signal only asks for a page. Nothing is connected to turn it, so the canvas is still on
    // page 1 and the previous one is 0.
    EXPECT_EQ(changed.last().at(0).toInt(), 0);

    // The painted picture is the page's grey.
    const QImage shot = c.grab().toImage();
    // Page 1 is filled with 1 * 40.
    EXPECT_EQ(QColor(shot.pixel(50, 50)), QColor(40, 40, 40));

    ASSERT_TRUE(c.showClipImage(2, 0, 0, 50, 50));
    EXPECT_TRUE(c.clipped());
    // The square clip is stretched over the whole 100 x 150 widget, its proportions not kept.
    EXPECT_EQ(c.shownImage().size(), QSize(100, 150));
    EXPECT_EQ(c.page(), 2);
    c.cancelClip();
    EXPECT_FALSE(c.clipped());
    EXPECT_EQ(c.shownImage().size(), QSize(100, 200));

    // Resizing rescales the page; a short page sits at the top.
    c.resize(50, 150);
    // Qt holds back resize events for a widget that is not shown, so this one is sent by hand.
    QResizeEvent re(QSize(50, 150), QSize(100, 150));
    QCoreApplication::sendEvent(&c, &re);
    EXPECT_EQ(c.shownImage().size(), QSize(50, 100));
    EXPECT_EQ(c.offsetY(), 0);
    // The page is now 100 high in a widget of 150. The difference would be +50, but the limit
    // never goes above 0, so the page cannot be dragged.
    EXPECT_EQ(c.minOffsetY(), 0);
}

TEST(BrowserOcr, StoresItsJobAndDoesNothing)
{
    OCRThread t(2, 1, {"a.jpg"});
    QSignalSpy over(&t, &OCRThread::signalOCRThreadOver);
    // The slot is called directly and runs in this thread, so a signal it emitted would already be
    // counted on the next line.
    t.slotStartOCRThread();
    EXPECT_EQ(over.count(), 0);
    EXPECT_EQ(t.type(), 2);
    EXPECT_EQ(t.isCombine(), 1);
    EXPECT_EQ(t.selectList(), QStringList{"a.jpg"});
    EXPECT_STREQ(t.fileName(), "");
}

TEST_F(BrowserTest, PictureLoaderReadsPicturesAndFallsBackToTheTypePicture)
{
    const QString a = picture("a.png", 30, 10);
    const QString broken = textFile("b.jpg", "no picture");
    // Names and paths are parallel lists. The second file is text under a JPEG name, and the third
    // does not exist.
    LoadImageThread loader({"a", "b", "c"}, {a, broken, file("c.txt")});
    QList<int> indexes;
    QStringList names;
    QList<QImage> pics;
    QObject::connect(&loader, &LoadImageThread::signalSinglePic, [&](int i, QString n, const QImage& img) {
        indexes << i;
        names << n;
        pics << img;
    });
    QSignalSpy over(&loader, &LoadImageThread::signalOver);
    // Called directly, the loader works in this thread: all results are in the lists when it
    // returns.
    loader.slotStartLoad();
    // A picture that cannot be read still reports its index, so receivers get one signal for each
    // entry, in order.
    EXPECT_EQ(indexes, (QList<int>{0, 1, 2}));
    EXPECT_EQ(names, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(pics[0].size(), QSize(30, 10));
    EXPECT_FALSE(pics[1].isNull());   // the configured JPG picture
    EXPECT_TRUE(pics[2].isNull());    // no picture for that kind
    EXPECT_EQ(over.count(), 1);

    LoadImageThread stopped({"a"}, {a});
    int count = 0;
    QObject::connect(&stopped, &LoadImageThread::signalSinglePic, [&] { ++count; });
    // A stop requested before the start must hold; starting does not reset it.
    stopped.requestStop();
    stopped.slotStartLoad();
    EXPECT_EQ(count, 0);
}
