/*
 * Renders SVG icons and composes the Qt style sheets of the push buttons. The primary and
 * secondary makers run their state colours through textButtonStyle, and makeTextButton then puts
 * text, icon and sheet on the caller's button. Its icon comes from svgIcon, which calls render
 * once per scale and tint. iconButtonStyle only returns a sheet, which the caller has to apply. No
 * call leaves state behind for the next.
 */
#include "buttonlook.h"

#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSvgRenderer>
#include <cmath>

namespace zvlook {

const Colours kPrimary{QColor(21, 101, 192), Qt::white};
const Colours kPrimaryHover{QColor(17, 88, 168), Qt::white};
const Colours kPrimaryPressed{QColor(31, 95, 147), Qt::white};
const Colours kPrimaryDisabled{QColor(213, 219, 225), QColor(74, 85, 97)};
const Colours kSecondary{QColor(74, 85, 97), Qt::white};
const Colours kSecondaryHover{QColor(96, 106, 118), Qt::white};
const Colours kSecondaryPressed{QColor(52, 58, 66), Qt::white};
const Colours kSecondaryDisabled{QColor(58, 63, 71), QColor(170, 176, 184)};
const QColor kIconDisabled(213, 219, 225);

namespace {

// Undoes the sRGB curve for one 0 to 255 channel: 10 (0.0392) still takes the linear branch, 11
// (0.0431) the power one.
double channel(int v)
{
    const double c = v / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c)
{
    // The weights add up to 1, so black gives 0 and white 1.
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

QString rgb(const QColor& c) { return QStringLiteral("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue()); }

QPixmap render(QSvgRenderer& svg, const QSize& size, qreal scale, const QColor& tint)
{
    // Sized in device pixels: 18x18 at scale 2 is 36x36.
    QPixmap pm(size * scale);
    // A new pixmap's content is undefined, and the tint below relies on undrawn pixels being
    // transparent.
    pm.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is changed again and returned.
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p);
        if (tint.isValid()) {
            // SourceIn keeps the drawn alpha and replaces the colour, so smooth edges survive but
            // a multicoloured SVG becomes one colour.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(pm.rect(), tint);
        }
    }
    // Set after drawing, so that the painter and pm.rect() both worked in raw pixels.
    pm.setDevicePixelRatio(scale);
    return pm;
}

QString textButtonStyle(const Colours& n, const Colours& h, const Colours& p, const Colours& d, bool border)
{
    const QString rule = QStringLiteral("QPushButton%1{background:%2;color:%3;border:%4;border-radius:5px;"
                                        "font:bold 13px;padding:0px 12px;outline:none;}");
    const auto part = [&](const char* state, const Colours& c) {
        const QString edge = border ? QStringLiteral("1px solid %1").arg(rgb(c.text)) : QStringLiteral("none");
        return rule.arg(QLatin1String(state), rgb(c.background), rgb(c.text), edge);
    };
    // The rules weigh the same, so the later one wins: a pressed button is also hovered, hence
    // pressed must follow hover.
    return part("", n) + QLatin1Char('\n') + part(":hover", h) + QLatin1Char('\n') + part(":pressed", p) +
           QLatin1Char('\n') + part(":disabled", d);
}

void makeTextButton(QPushButton* b, const QString& text, const QString& iconPath, const Colours& n,
                    const Colours& d, const QString& style)
{
    const QSize iconSize(18, 18);
    b->setText(text);
    // Only two tints are needed: hover and pressed text is white in both palettes, like the normal
    // text.
    b->setIcon(svgIcon(iconPath, iconSize, n.text, d.text));
    b->setIconSize(iconSize);
    b->setStyleSheet(style);
    b->setCursor(Qt::PointingHandCursor);
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    // Argument order does not matter. White on black gives 1.05 / 0.05 = 21, white on kPrimary's
    // blue about 5.7.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QIcon svgIcon(const QString& path, const QSize& size, const QColor& tint, const QColor& disabledTint)
{
    // path is an icon named by icon.ini: the program's own, not a user's file.
    QSvgRenderer svg(path);
    if (!svg.isValid() || size.isEmpty())
        return QIcon();
    QIcon icon;
    for (qreal scale : {1.0, 2.0}) {
        icon.addPixmap(render(svg, size, scale, tint), QIcon::Normal);
        // Without a disabled pixmap QIcon derives a greyed one from the normal pixmap.
        if (disabledTint.isValid())
            icon.addPixmap(render(svg, size, scale, disabledTint), QIcon::Disabled);
    }
    return icon;
}

QString iconButtonStyle(int radius, const QString& icon, const QString& activeIcon, const QColor& normal,
                        const QColor& hover, const QColor& pressed, int padding)
{
    // "image" draws an SVG at the size of the contents; "border-image" would stretch a bitmap.
    // icon and activeIcon are icons named by icon.ini, the program's own.
    const QString rule = QStringLiteral("QPushButton%1{image:url(%2);background:%3;border:none;border-radius:%4px;"
                                        "padding:%5px;outline:none;}");
    const auto part = [&](const char* state, const QString& i, const QColor& c) {
        // The three strings fill %1 to %3; radius then takes %4 and padding %5, the lowest marker
        // left each time.
        return rule.arg(QLatin1String(state), i, rgb(c)).arg(radius).arg(padding);
    };
    return part("", icon, normal) + QLatin1Char('\n') + part(":hover", activeIcon, hover) + QLatin1Char('\n') +
           part(":pressed", activeIcon, pressed) + QLatin1Char('\n') + part(":disabled", icon, kIconDisabled);
}

void makePrimaryButton(QPushButton* button, const QString& text, const QString& iconPath)
{
    makeTextButton(button, text, iconPath, kPrimary, kPrimaryDisabled,
                   textButtonStyle(kPrimary, kPrimaryHover, kPrimaryPressed, kPrimaryDisabled, false));
}

void makeSecondaryButton(QPushButton* button, const QString& text, const QString& iconPath)
{
    makeTextButton(button, text, iconPath, kSecondary, kSecondaryDisabled,
                   textButtonStyle(kSecondary, kSecondaryHover, kSecondaryPressed, kSecondaryDisabled, true));
}

}  // namespace zvlook
