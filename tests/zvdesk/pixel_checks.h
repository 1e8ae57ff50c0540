#pragma once
// What a person checks on a screenshot of a button: its background, whether
// its text stands out, whether two states look different.
#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <cstdlib>

#include "buttonlook.h"

namespace zvpix {

// The widget's rectangle in the picture of top (device pixels).
inline QRect rectIn(const QWidget* widget, const QWidget* top, const QImage& img)
{
    const QRect r(widget->mapTo(top, QPoint(0, 0)), widget->size());
    const qreal s = img.devicePixelRatio();
    return QRect(r.topLeft() * s, r.size() * s);
}

// The most frequent colour of the rectangle.
inline QColor background(const QImage& img, const QRect& r)
{
    QHash<QRgb, int> seen;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++seen[img.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = seen.begin(); it != seen.end(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor(best);
}

// Pixels of the rectangle that stand out from bg by at least ratio.
inline int standingOut(const QImage& img, const QRect& r, const QColor& bg, double ratio)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += zvlook::contrastRatio(img.pixelColor(x, y), bg) >= ratio;
    return n;
}

inline int distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

}  // namespace zvpix
