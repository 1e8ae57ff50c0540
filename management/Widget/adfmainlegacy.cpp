/*
 * Builds list items and their thumbnail widgets for the files of one folder and hands them out by
 * signal. The ThreadAddItem constructor sorts the files once; slotStartLoad() then works through
 * that order in batches, with g_currentNum as the position between calls. Batches use file-type
 * pictures, while AddSingelItem() and UpdateSingel() can decode the file itself. The list widget
 * reports when its scroll bar reaches the end, and the delegate gives cells the same size as the
 * items.
 */
#include "adfmainlegacy.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "browsercommon.h"

const int g_ItemWidth = 108;
const int g_ItemHeight = 120;
const int ItemWidgetWidth = g_ItemWidth - 20;
// Read while a ThreadAddItem is constructed, so a later change does not reorder a loader that
// already exists.
int g_nOrder = 1;

namespace {
// Qt::UserRole is 256, so these three are UserRole + 1 to UserRole + 3 and do not collide with
// Qt's own roles.
constexpr int kRolePath = 257;
constexpr int kRoleName = 258;
constexpr int kRoleMark = 259;
constexpr int kPictureHeight = 80;  // g_ItemHeight - 40
}  // namespace

// Equal times give 0, and the stable sort then keeps the order of the incoming list. With g_nOrder
// at -1 an older a gives -1 * -1 = 1 and so sorts after b.
int SortByDate(const FILEINFO& a, const FILEINFO& b)
{
    int r = 0;
    if (a.name.isEmpty() || !a.time.isValid())
        r = 0;
    else if (a.time < b.time)
        r = -1;
    else if (a.time > b.time)
        r = 1;
    return r * g_nOrder;
}

// The limit is a width in pixels, not a number of characters. "IMG_20240101.jpg", when too wide,
// becomes "IMG_...1.jpg": the last five characters keep a three-letter ending with its dot.
QString shownItemName(const QString& name)
{
    QFont font(name);
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(name) > ItemWidgetWidth)
        return name.left(4) + QStringLiteral("...") + name.right(5);
    return name;
}

// The longer side is set and the other follows from the aspect ratio: 1600 x 800 gives 88 x 44,
// and 800 x 1600 gives 40 x 80. An empty or unknown size gives an invalid QSize, which also keeps
// the divisions away from zero.
QSize thumbnailDecodeSize(const QSize& image)
{
    if (image.width() <= 0 || image.height() <= 0)
        return QSize();
    if (image.width() >= image.height())
        return QSize(ItemWidgetWidth, static_cast<int>(ItemWidgetWidth / (double(image.width()) / image.height())));
    return QSize(static_cast<int>(kPictureHeight / (double(image.height()) / image.width())), kPictureHeight);
}

ThreadAddItem::ThreadAddItem(QStringList list, QString imagePath, QObject* parent) : QObject(parent)
{
    m_IsContinue = true;
    g_currentNum = 0;
    namelist.clear();
    pathList.clear();
    // The cut comes before the sort, so it is the first kMaxFiles names of the list that are kept,
    // not the oldest or newest files.
    const int n = std::min<int>(list.size(), kMaxFiles);
    fileInfoList.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        FILEINFO f;
        f.name = list.at(i);
        f.time = QFileInfo(imagePath + QLatin1Char('/') + f.name).lastRead();
        fileInfoList.push_back(f);
    }
    m_imagePath = imagePath;
    m_toolhelper.SettingAllSets();
    std::stable_sort(fileInfoList.begin(), fileInfoList.end(),
                     [](const FILEINFO& a, const FILEINFO& b) { return SortByDate(a, b) < 0; });
    // Filled after the sort, so that an index means the same file in namelist, pathList and
    // fileInfoList.
    for (const FILEINFO& f : fileInfoList) {
        namelist << f.name;
        pathList << m_imagePath + QLatin1Char('/') + f.name;
    }
}

void ThreadAddItem::clearAllParam()
{
    namelist.clear();
    m_imagePath.clear();
    g_currentNum = 0;
}

// Compares the last letters with their case as written, without looking for a dot. "tiff" needs
// its own test on four letters, since its last three are "iff".
QString ThreadAddItem::typePicture(const QString& path) const
{
    const QString end3 = path.right(3);
    if (end3 == QLatin1String("pdf"))
        return m_toolhelper.imagepdf;
    if (end3 == QLatin1String("png"))
        return m_toolhelper.imagepng;
    if (end3 == QLatin1String("jpg"))
        return m_toolhelper.imagejpg;
    if (end3 == QLatin1String("bmp"))
        return m_toolhelper.imagebmp;
    if (path.right(4) == QLatin1String("tiff"))
        return m_toolhelper.imagetif;
    return QString();
}

// Does not open the file at path; its ending alone picks the picture, which keeps a batch cheap.
// The size is ignored, and an ending without a picture gives a null pixmap.
QPixmap ThreadAddItem::loadImageFunction(const QString& path, const QSize&)
{
    const QString picture = typePicture(path);
    if (picture.isEmpty())
        return QPixmap();
    // A file-type picture of icon.ini: the program's own, not a user's file.
    QImageReader reader(picture);
    reader.setAutoTransform(true);
    reader.setFormat("png");
    return QPixmap::fromImage(reader.read());
}

QPixmap ThreadAddItem::realThumbnail(const QString& path)
{
    // Decoded as every user's picture of the program is (DecodedPicture),
    // turned as its orientation says; one that gives no picture (above the
    // pixel limit, not decodable, or too costly for the decode worker) gets
    // the file-type picture.
    browser::DecodedPicture picture(path);
    zvdec::QtRequest request;
    request.autoTransform = true;
    const QSize scaled = thumbnailDecodeSize(picture.size());
    // Without a known size the request carries no scaling, and the read is still tried.
    if (scaled.isValid()) {
        request.scaledWidth = scaled.width();
        request.scaledHeight = scaled.height();
    }
    QPixmap pix = QPixmap::fromImage(picture.read(request));
    if (pix.width() == 0 || pix.height() == 0) {
        picture.logOnce("shown");
        // A file-type picture of icon.ini: the program's own, not a user's file.
        pix = QPixmap(typePicture(path));
    }
    return pix;
}

// The widget is returned without a parent, so whoever receives it has to place or delete it. Its
// width adds up to the item's: 88 for the areas plus two margins of 10 is 108.
QWidget* ThreadAddItem::buildItemWidget(const QPixmap& picture, const QString& name)
{
    auto* outer = new QWidget;
    auto* layout = new QVBoxLayout(outer);
    layout->setSpacing(2);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* imageArea = new QWidget;
    imageArea->setFixedSize(ItemWidgetWidth, kPictureHeight);
    auto* imageLayout = new QHBoxLayout(imageArea);
    imageLayout->setContentsMargins(0, 0, 0, 0);
    auto* pictureLabel = new QLabel;
    pictureLabel->setPixmap(picture);
    imageLayout->addWidget(pictureLabel, 0, Qt::AlignCenter);
    auto* textArea = new QWidget;
    textArea->setFixedSize(ItemWidgetWidth, 20);
    auto* textLayout = new QHBoxLayout(textArea);
    textLayout->setContentsMargins(0, 0, 0, 0);
    auto* nameLabel = new QLabel;
    QFont font(QStringLiteral("SourceHanSansSC-Normal,SourceHanSansSC"), 12, 300);
    // The pixel size replaces the 12 points given above, so the text height does not depend on the
    // screen's resolution and stays within the 20-pixel text area.
    font.setPixelSize(10);
    nameLabel->setFont(font);
    nameLabel->setText(shownItemName(name));
    nameLabel->adjustSize();
    textLayout->addWidget(nameLabel, 0, Qt::AlignCenter);
    layout->addWidget(imageArea);
    // The stretch takes the spare height, keeping the picture at the top and the name at the
    // bottom.
    layout->addStretch();
    layout->addWidget(textArea);
    return outer;
}

// The item belongs to no list yet; the receiver has to insert or delete it.
QListWidgetItem* ThreadAddItem::buildItem(const QString& name)
{
    auto* item = new QListWidgetItem;
    item->setSizeHint(QSize(g_ItemWidth, g_ItemHeight));
    item->setData(kRolePath, m_imagePath + QLatin1Char('/') + name);
    item->setData(kRoleName, name);
    item->setData(kRoleMark, 0);
    return item;
}

// Builds a fresh widget with the decoded picture for an existing entry. No item is made and no
// signal is sent: the caller puts the returned widget in place.
QWidget* ThreadAddItem::UpdateSingel(QString name)
{
    m_widget = buildItemWidget(realThumbnail(m_imagePath + QLatin1Char('/') + name), name);
    return m_widget;
}

void ThreadAddItem::AddSingelItem(QString name, bool IsSelected)
{
    const QString path = m_imagePath + QLatin1Char('/') + name;
    m_item = buildItem(name);
    // A file-type picture of icon.ini is the program's own; the user's pictures go through the decode worker.
    const QPixmap pix = path.right(3) == QLatin1String("jpg") ? realThumbnail(path) : QPixmap(typePicture(path));
    m_widget = buildItemWidget(pix, name);
    // Hands over both objects. m_item and m_widget merely point at the latest pair and are
    // overwritten by the next one.
    emit signalItemOver(m_item, m_widget, IsSelected, true);
}

// Loads the next PicturesNum files. With 25 files and batches of 10, the calls cover 0-9, 10-19
// and 20-24; a fourth finds nothing left and just emits signalThreadOver().
void ThreadAddItem::slotStartLoad(int PicturesNum)
{
    qInfo("ThreadAddItem::slotStartLoad() -- g_currentNum is %d,namelist.count() is %d", g_currentNum,
          int(namelist.count()));
    const int end = std::min<int>(g_currentNum + PicturesNum, static_cast<int>(fileInfoList.size()));
    for (int j = g_currentNum; j < end; ++j) {
        const FILEINFO& f = fileInfoList[static_cast<size_t>(j)];
        if (f.name.isEmpty())
            break;
        // A stop leaves without signalThreadOver() and without moving g_currentNum, so a later
        // call begins this batch again at its first file.
        if (!m_IsContinue)
            return;
        m_item = buildItem(f.name);
        m_widget = buildItemWidget(loadImageFunction(m_imagePath + QLatin1Char('/') + f.name, QSize(88, 88)), f.name);
        emit signalItemOver(m_item, m_widget, false, true);
    }
    g_currentNum += PicturesNum;
    emit signalThreadOver();
}

MyListWidget::MyListWidget(QWidget* parent) : QListWidget(parent)
{
    m_scrollbar = verticalScrollBar();
    connect(m_scrollbar, &QScrollBar::valueChanged, this, &MyListWidget::onSliderChanged);
}

// The maximum is read anew at each change because it moves as rows are added. At the end
// reachedBottom() goes out before msliderChanged().
void MyListWidget::onSliderChanged(int value)
{
    qDebug("MyListWidget::onSliderChanged()  -- %d", value);
    if (value == m_scrollbar->maximum())
        emit reachedBottom();
    emit msliderChanged(value);
}

MainItemDelegate::MainItemDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
    m_toolhelper.SettingAllSets();
}

void MainItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.isValid())
        QStyledItemDelegate::paint(painter, option, index);
}

// Must match the size hint set in buildItem(), as the item widgets are laid out for that size.
QSize MainItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(g_ItemWidth, g_ItemHeight);
}

void MainItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}
