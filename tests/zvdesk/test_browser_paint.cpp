// Item painting and the preview panel, rendered into pictures.
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>

#include "browser_fixture.h"
#include "browserdelegates.h"
#include "browserpreview.h"
#include "browserwidget.h"

namespace {

// Bounding box of the pixels of img that match pred.
template <typename Pred>
QRect boxOf(const QImage& img, Pred pred)
{
    // A null rectangle is the neutral start for the union: the first match sets the box, later
    // ones only widen it. With no match it stays null, which callers test with isEmpty().
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (pred(img.pixelColor(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// Tight enough to leave out blended edges: green mixed half and half with white is about (128,
// 255, 128), and its red and blue are over 60.
bool isGreen(const QColor& c)
{
    return c.green() > 200 && c.red() < 60 && c.blue() < 60;
}

// The saturation bound keeps the icon's green out: qGray of pure green is 255 * 16 / 32 = 127,
// just under 128, so by brightness alone the icon would count as text.
bool isDark(const QColor& c)
{
    return c.alpha() > 0 && qGray(c.rgb()) < 128 && c.saturation() < 60;
}

QPixmap solid(QSize s, const QColor& c)
{
    QPixmap p(s);
    p.fill(c);
    return p;
}

// Fixes the text colours for normal and selected items, so that isDark finds the text whatever
// palette the platform brings. The tests copy the application palette into their style options, so
// SetUp has to change it first.
class PaintTest : public BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        QPalette pal = QApplication::palette();
        pal.setColor(QPalette::WindowText, Qt::black);
        pal.setColor(QPalette::HighlightedText, Qt::black);
        QApplication::setPalette(pal);
    }
    QImage canvas(QSize s) const
    {
        // Opaque white from the start: pixels a delegate leaves alone compare equal to Qt::white,
        // and smoothed edges blend with a known background.
        QImage img(s, QImage::Format_ARGB32);
        img.fill(Qt::white);
        return img;
    }
};

}  // namespace

// Both areas are inset by 10 at the sides. The name is a band 20 high that starts 25 above the
// cell's bottom, and the picture ends where it begins. For the cell (40, 60, 80, 100) the name's
// top is 60 + 100 - 25 = 135 and its width 80 - 20 = 60.
TEST(BrowserPaintGeometry, IconCellAreas)
{
    EXPECT_EQ(ListIconItemDelegate::pictureRect(QRect(0, 0, 120, 140)), QRect(10, 10, 100, 105));
    EXPECT_EQ(ListIconItemDelegate::nameRect(QRect(0, 0, 120, 140)), QRect(10, 115, 100, 20));
    EXPECT_EQ(ListIconItemDelegate::nameRect(QRect(40, 60, 80, 100)), QRect(50, 135, 60, 20));
}

// Calls paint() directly with a hand-made option, so no window has to be shown and the cell's size
// does not depend on the view's layout.
TEST_F(PaintTest, IconCellDrawsPictureAndNameInTheirAreas)
{
    GImageWidget w;
    w.setShowModel(ShowIcon);
    auto* item = new QStandardItem("name.png");
    // Exactly twice 98 x 103, so scaling down keeps the proportions without rounding and the size
    // can be compared exactly.
    item->setIcon(QIcon(solid(QSize(196, 206), Qt::green)));
    w.picModel()->appendRow({item, new QStandardItem, new QStandardItem, new QStandardItem});
    auto* delegate = qobject_cast<ListIconItemDelegate*>(w.listView()->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(delegate->model, w.picModel());
    // The index is the proxy's, as the view would pass it, while delegate->model is the source
    // model.
    const QModelIndex idx = w.proxyModel()->index(0, 0);

    for (bool selected : {false, true}) {
        QImage img = canvas(QSize(120, 140));
        QStyleOptionViewItem opt;
        opt.rect = QRect(0, 0, 120, 140);
        opt.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
        opt.palette = QApplication::palette();
        {
            // The inner scope ends the painter before the image is examined.
            QPainter p(&img);
            delegate->paint(&p, opt, idx);
        }
        // The picture: a 98 x 103 pixmap centred in (10, 10, 100, 105).
        const QRect pic = boxOf(img, isGreen);
        EXPECT_EQ(pic.size(), QSize(98, 103)) << selected;
        EXPECT_TRUE(QRect(10, 10, 100, 105).contains(pic)) << selected;
        // The name: below the picture, in (10, 115, 100, 20).
        const QRect text = boxOf(img, isDark);
        ASSERT_FALSE(text.isEmpty());
        EXPECT_TRUE(QRect(10, 115, 100, 20).contains(text)) << selected;
        // Selection fills the rounded shape grey; its corner stays white.
        const QColor mid = img.pixelColor(60, 3);
        EXPECT_EQ(mid == QColor(215, 215, 215), selected);
        EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::white));
    }
}

TEST_F(PaintTest, TableTextStartsAfterTheIconSlot)
{
    GImageWidget w;
    w.resize(800, 300);
    auto* plain = new QStandardItem("plain.pdf");
    auto* withIcon = new QStandardItem("icon.png");
    withIcon->setIcon(QIcon(solid(QSize(32, 32), Qt::green)));
    w.picModel()->appendRow({plain, new QStandardItem("x"), new QStandardItem("x"), new QStandardItem("x")});
    w.picModel()->appendRow({withIcon, new QStandardItem("x"), new QStandardItem("x"), new QStandardItem("x")});
    auto* delegate = qobject_cast<TableItemDelegate*>(w.tableView()->itemDelegate());
    ASSERT_NE(delegate, nullptr);

    // Text starts near x = 20 in a row without an icon and near x = 60 in one with an icon.
    const struct {
        int row;
        int textFrom;
        bool icon;
    } cases[] = {{0, 20, false}, {1, 60, true}};
    for (const auto& c : cases) {
        QImage img = canvas(QSize(300, 24));
        QStyleOptionViewItem opt;
        opt.rect = QRect(0, 0, 300, 24);
        opt.state = QStyle::State_Enabled;
        opt.palette = QApplication::palette();
        opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        opt.fontMetrics = QFontMetrics(QApplication::font());
        {
            QPainter p(&img);
            delegate->paintForegroundText(&p, opt, w.proxyModel()->index(c.row, 0));
        }
        const QRect text = boxOf(img, isDark);
        ASSERT_FALSE(text.isEmpty()) << c.row;
        EXPECT_GE(text.left(), c.textFrom) << c.row;
        // The 4 pixels of slack allow for the blank space a font may leave before the first glyph.
        EXPECT_LE(text.left(), c.textFrom + 4) << c.row;
        const QRect icon = boxOf(img, isGreen);
        EXPECT_EQ(!icon.isEmpty(), c.icon);
        if (c.icon) {
            EXPECT_EQ(icon.size(), QSize(16, 16));
            // QRect::center() rounds down: an icon 16 wide with its centre at 34 covers x = 27 to
            // 42, clear of the text at 60.
            EXPECT_EQ(icon.center().x(), 34);
        }
    }
}

// The four cells are painted one by one, as a table does, and must join into a single bar. The
// column number passed along tells the delegate which ends to round.
TEST_F(PaintTest, HighlightedRowIsOneBarInsetAtBothEnds)
{
    GImageWidget w;
    w.picModel()->appendRow({new QStandardItem("a"), new QStandardItem("b"), new QStandardItem("c"),
                             new QStandardItem("d")});
    auto* delegate = qobject_cast<TableItemDelegate*>(w.tableView()->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const QColor hl(10, 120, 200);
    const QBrush brush(hl);
    QImage img = canvas(QSize(400, 30));
    {
        QPainter p(&img);
        for (int c = 0; c < 4; ++c)
            delegate->paintBackground(&p, QRect(c * 100, 0, 100, 30), c, brush);
    }
    EXPECT_EQ(img.pixelColor(5, 15), QColor(Qt::white));     // inset at the left
    EXPECT_EQ(img.pixelColor(12, 1), QColor(Qt::white));     // rounded left corner
    EXPECT_EQ(img.pixelColor(15, 15), hl);
    // x = 99 is the last pixel of column 0, and 301 is just inside column 3. At y = 1 a rounded
    // corner would leave them white, so the highlight colour there shows that the inner edges are
    // square.
    EXPECT_EQ(img.pixelColor(99, 1), hl);                     // square towards the middle
    EXPECT_EQ(img.pixelColor(150, 1), hl);
    EXPECT_EQ(img.pixelColor(301, 1), hl);
    EXPECT_EQ(img.pixelColor(387, 1), QColor(Qt::white));    // rounded right corner
    EXPECT_EQ(img.pixelColor(395, 15), QColor(Qt::white));   // inset at the right
}

TEST_F(PaintTest, DetailPageOfAPictureAndOfAPdf)
{
    picture("wide.png", 600, 300);
    textFile("doc.pdf", QByteArray(2048, 'x'));
    PrePicWidget panel;
    panel.setFixedWidth(300);
    panel.resize(300, 600);
    panel.setPreShowModel(PreDetail);

    QStandardItem pic;
    // Fills the item's roles from the file on disk; the panel's labels are then checked against
    // that file.
    browser::fillFileItem(&pic, folder(), "wide.png", "yyyy-MM-dd hh:mm:ss");
    panel.setCurrentItem(&pic);
    auto* label = panel.findChild<QLabel*>("pictureLabel");
    ASSERT_NE(label, nullptr);
    ASSERT_FALSE(label->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_LE(label->pixmap(Qt::ReturnByValue).width(), 150);
    EXPECT_LE(label->pixmap(Qt::ReturnByValue).height(), 150);
    // 600 x 300 fitted into 150 x 150 is scaled by 0.25, the width being the tighter side.
    EXPECT_EQ(label->pixmap(Qt::ReturnByValue).size(), QSize(150, 75));
    EXPECT_EQ(panel.findChild<QLabel*>("resolutionValue")->text(), "600 x 300");
    EXPECT_EQ(panel.findChild<QLabel*>("nameLabel")->text(), "wide.png");

    QStandardItem pdf;
    browser::fillFileItem(&pdf, folder(), "doc.pdf", "yyyy-MM-dd hh:mm:ss");
    // The labels are looked up anew after a change of item, since the pointer from the first item
    // may belong to a page that has been replaced.
    panel.setCurrentItem(&pdf);
    EXPECT_EQ(panel.findChild<QLabel*>("resolutionValue")->text(), "未知");
    EXPECT_EQ(panel.findChild<QLabel*>("sizeValue")->text(), "2KB");
    // A label left over from the previous item would be counted here, even one merely waiting for
    // deleteLater(), and findChild could then return the stale one.
    EXPECT_EQ(panel.findChildren<QLabel*>("pictureLabel").size(), 1);

    // Without a path the picture is "unknown".
    QStandardItem bare;
    bare.setData("x.png", Name);
    panel.setCurrentItem(&bare);
    EXPECT_EQ(panel.findChild<QLabel*>("pictureLabel")->text(), "未知");
}

TEST_F(PaintTest, PicturePageAndHiddenPanel)
{
    picture("tall.png", 100, 1000);
    PrePicWidget panel;
    panel.resize(300, 420);
    QStandardItem pic;
    browser::fillFileItem(&pic, folder(), "tall.png", "yyyy-MM-dd hh:mm:ss");
    panel.setPreShowModel(PrePic);
    panel.setCurrentItem(&pic);
    auto* label = panel.findChild<QLabel*>("pictureLabel");
    ASSERT_NE(label, nullptr);
    ASSERT_FALSE(label->pixmap(Qt::ReturnByValue).isNull());
    // The height decides here: 1000 is scaled by 0.4 to 400, which takes the width from 100 to 40.
    EXPECT_EQ(label->pixmap(Qt::ReturnByValue).size(), QSize(40, 400));
    // The name label belongs to the detail page; the picture page must not create one.
    EXPECT_EQ(panel.findChild<QLabel*>("nameLabel"), nullptr);
    panel.setPreShowModel(PreNone);
    EXPECT_TRUE(panel.isHidden());
}
