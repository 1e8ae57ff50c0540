/*
 * Checks the button colours, icons and style text of zvlook by value, without showing a widget.
 * The contrast function is first pinned to known pairs, and the palette test then relies on it to
 * judge each background and text pair. The icon test writes its own SVG into a temporary folder
 * and reads single pixels of the rendered result. The style test looks only for pieces of the
 * generated text.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPushButton>

#include "buttonlook.h"
#include "qt_app.h"
#include "temp_dir.h"

namespace {

TEST(ButtonLook, ContrastRatioOfKnownPairs)
{
    // The ratio is (lighter + 0.05) / (darker + 0.05), so white and black give 1.05 / 0.05 = 21 in
    // either argument order.
    EXPECT_NEAR(zvlook::contrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(zvlook::contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(zvlook::contrastRatio(QColor(90, 90, 90), QColor(90, 90, 90)), 1.0, 1e-9);
    // #777777 on white just misses 4.5:1; #767676 just makes it.
    EXPECT_LT(zvlook::contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.5);
    EXPECT_GT(zvlook::contrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.5);
}

TEST(ButtonLook, EveryTextStateMeetsFourAndAHalfToOne)
{
    for (const zvlook::Colours* c : {&zvlook::kPrimary, &zvlook::kPrimaryHover, &zvlook::kPrimaryPressed,
                                     &zvlook::kPrimaryDisabled, &zvlook::kSecondary, &zvlook::kSecondaryHover,
                                     &zvlook::kSecondaryPressed, &zvlook::kSecondaryDisabled})
        EXPECT_GE(zvlook::contrastRatio(c->background, c->text), 4.5) << c->background.name().toStdString();
}

TEST(ButtonLook, SvgIconIsDrawnAtItsSizeInTheTint)
{
    // Pixmaps need the Qt GUI application object, so this precedes the icon.
    qtApp();
    zvtest::TempDir dir;
    const QString path = QString::fromStdString(dir.path()) + "/square.svg";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A 24-unit square with a 2-unit frame.
    f.write("<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24' viewBox='0 0 24 24'>"
            "<rect x='1' y='1' width='22' height='22' fill='none' stroke='#102030' stroke-width='2'/></svg>");
    // Closing flushes the buffered text, so svgIcon finds a complete file.
    f.close();
    // The stroke in the file is #102030, so white pixels below can only come from the tint.
    const QIcon icon = zvlook::svgIcon(path, QSize(48, 48), Qt::white, QColor(100, 100, 100));
    ASSERT_FALSE(icon.isNull());
    const QImage img = icon.pixmap(QSize(48, 48)).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(img.size(), QSize(48, 48));
    // At twice the size the 2-unit frame is 4 pixels wide, fully covered in
    // its middle: drawn at this size, not a 24-pixel bitmap stretched.
    for (int x : {1, 2})
        EXPECT_EQ(img.pixel(x, 24), 0xffffffffu) << x;
    EXPECT_EQ(qAlpha(img.pixel(24, 24)), 0);
    const QImage off = icon.pixmap(QSize(48, 48), QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(QColor(off.pixel(2, 24)), QColor(100, 100, 100));
    EXPECT_TRUE(zvlook::svgIcon(path + ".missing", QSize(16, 16)).isNull());
}

TEST(ButtonLook, DisabledStylesDifferFromEnabled)
{
    const QString s = zvlook::iconButtonStyle(3, ":/a.svg", ":/b.svg", Qt::blue, Qt::cyan, Qt::darkBlue);
    EXPECT_TRUE(s.contains("QPushButton:disabled{image:url(:/a.svg);background:rgb(213,219,225)"));
    EXPECT_FALSE(s.contains("border-image"));
}

}  // namespace
