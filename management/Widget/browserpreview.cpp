/*
 * Shows the current item as a picture page or a detail page, built anew whenever the item or a
 * visible mode is set. Both setters store their value first and build afterwards, so they can be
 * called in either order. An item set while the mode is PreNone is just kept, and its page is
 * built once a mode is chosen. The build functions and pictureLabel() use m_currentItem without a
 * check, so it must not be null when they run.
 */
#include "browserpreview.h"

#include <QGridLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "browsercommon.h"

PrePicWidget::PrePicWidget(QWidget* parent) : QWidget(parent) {}

PrePicWidget::~PrePicWidget() = default;

void PrePicWidget::setPreShowModel(PreShowModel mode)
{
    m_PreShowModel = mode;
    if (mode == PreNone) {
        hide();
        return;
    }
    show();
    if (!m_currentItem)
        return;
    if (mode == PrePic)
        buildPicturePage();
    else
        buildDetailPage();
}

void PrePicWidget::setCurrentItem(QStandardItem* item)
{
    // A copy: the row may be removed from the model while it is shown.
    m_currentItem.reset(item ? item->clone() : nullptr);
    if (!m_currentItem)
        return;
    if (m_PreShowModel == PrePic)
        buildPicturePage();
    else if (m_PreShowModel == PreDetail)
        buildDetailPage();
}

void PrePicWidget::clearPage()
{
    QLayout* old = layout();
    if (!old)
        return;
    // Deleting a layout item does not delete its widget, so the widget is fetched and deleted
    // first. Spacers have no widget and go with the item alone.
    while (QLayoutItem* it = old->takeAt(0)) {
        if (QWidget* w = it->widget()) {
            w->setParent(nullptr);
            delete w;
        }
        delete it;
    }
    // A widget takes a new layout only when it has none, so the old one must be gone before a page
    // is built.
    delete old;
}

// A panel that has no width yet is measured by its maximum width instead.
int PrePicWidget::panelWidth() const
{
    return width() < 1 ? maximumWidth() : width();
}

QLabel* PrePicWidget::pictureLabel(QSize size)
{
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("pictureLabel"));
    label->setFixedSize(size);
    const QString path = m_currentItem->data(UrlPath).toString();
    if (path.isEmpty()) {
        label->setText(tr("未知"));
        return label;
    }
    QPixmap pix;
    CommonFunction::CommonPicScale(pix, path, size, true);
    label->setPixmap(pix);
    // Taking the picture's own size lets the pages' AlignCenter centre the picture itself rather
    // than a larger box around it.
    label->setFixedSize(pix.size());
    return label;
}

void PrePicWidget::buildPicturePage()
{
    clearPage();
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(10, 10, 10, 10);
    lay->setSpacing(5);
    // This spacer and its twin below share the spare height equally and so keep the picture in the
    // middle.
    lay->addItem(new QSpacerItem(0, height(), QSizePolicy::Minimum, QSizePolicy::Expanding));
    // Leaves out the margins of 10 on both sides: a 300 x 400 panel offers the picture 280 x 380.
    int w = width() - 20;
    if (width() < 1)
        w = maximumWidth() - 20;
    lay->addWidget(pictureLabel(QSize(w, height() - 20)), 0, Qt::AlignCenter);
    lay->addItem(new QSpacerItem(0, height(), QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void PrePicWidget::buildDetailPage()
{
    // Tested before clearPage(), so an item without a name leaves the present page standing.
    if (!m_currentItem->data(Name).isValid())
        return;
    clearPage();
    const int W = panelWidth();
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(5);

    auto* name = new QLabel(this);
    name->setObjectName(QStringLiteral("nameLabel"));
    // At a panel width of 300 the name is cut to 280 pixels, and the picture below gets a box of
    // 150 x 150.
    name->setText(name->fontMetrics().elidedText(m_currentItem->data(Name).toString(), Qt::ElideMiddle,
                                                 W - 20));
    grid->addWidget(name, 0, 0, 1, 2);
    grid->addWidget(pictureLabel(QSize(W / 2, W / 2)), 1, 0, 1, 2, Qt::AlignCenter);

    struct Row {
        const char* title;
        int role;
        const char* object;
    };
    static const Row kRows[] = {{"分辨率:", ResolutionRatio, "resolutionValue"},
                                {"大小:", Size, "sizeValue"},
                                {"创建日期:", CreateTime, "createTimeValue"},
                                {"修改日期:", LastModifiedTime, "modifiedTimeValue"}};
    int row = 2;
    for (const Row& r : kRows) {
        auto* title = new QLabel(QString::fromUtf8(r.title), this);
        const QVariant v = m_currentItem->data(r.role);
        auto* value = new QLabel(v.isValid() && !v.toString().isEmpty() ? v.toString() : tr("未知"), this);
        value->setObjectName(QLatin1String(r.object));
        grid->addWidget(title, row, 0, Qt::AlignLeft);
        grid->addWidget(value, row, 1, Qt::AlignLeft);
        ++row;
    }
    // After the four detail rows, row is 6. The spacer there takes the remaining height and keeps
    // the details together at the top.
    grid->addItem(new QSpacerItem(0, height(), QSizePolicy::Minimum, QSizePolicy::Expanding), row, 0, 1, 2);
}
