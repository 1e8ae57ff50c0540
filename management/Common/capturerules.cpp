/*
 * Converts capture settings into codes, file names and rectangles. targetPath composes a name,
 * nextNumber reads the number back out of such a path, and freeName adds a suffix that nextNumber
 * knows how to skip. previewGeometry and the two crop functions do the arithmetic between image
 * pixels and the shown picture. Nothing is stored between calls, and only freeName looks at the
 * disk.
 */
#include "capturerules.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zvcapture {

namespace {
// The position in the array is the returned index, so reordering entries changes the results.
const char* const kCropTexts[] = {"不裁切", "单图裁切", "多图裁切", "拍书", "手动裁切", "分页裁切"};
const char* const kForeignTexts[] = {"无", "去除手指", "去除装订孔"};

template <size_t N>
int indexOf(const char* const (&texts)[N], const QString& text)
{
    for (size_t i = 0; i < N; ++i)
        if (text == QString::fromUtf8(texts[i]))
            return int(i);
    // Unknown text cannot be told apart from the first entry: both give 0.
    return 0;
}

// Splits a path into stem and extension the way the SDK does for its own
// names: "tiff" is the only four-letter extension.
void stemAndExtension(const QString& path, QString& stem, QString& ext)
{
    const int n = path.endsWith(QLatin1String("tiff")) ? 4 : 3;
    // The max matters for very short paths, as left() returns the whole string for a negative
    // length.
    stem = path.left(std::max(0, path.size() - n - 1));
    ext = path.right(n);
}
}  // namespace

int cropIndexOfText(const QString& text) { return indexOf(kCropTexts, text); }
int foreignIndexOfText(const QString& text) { return indexOf(kForeignTexts, text); }

// 1 to 6 become 21 to 26; any other index gives 0.
int imageAdjustOfIndex(int comboIndex) { return comboIndex >= 1 && comboIndex <= 6 ? 20 + comboIndex : 0; }

// 1 becomes 2 and 2 becomes 3, so the result 1 never occurs.
int fillTypeOfIndex(int comboIndex) { return comboIndex >= 1 ? comboIndex + 1 : 0; }

// The remainder keeps its sign in C++, so abs brings it into 0 to 3: 5 gives 1, and so does -1.
int quarterTurns(int rotationIndex) { return std::abs(rotationIndex % 4); }

void parseResolution(const QString& text, long& width, long& height)
{
    // Cleared first, so text without an "x" yields 0 and 0. The halves are parsed separately:
    // "1920xabc" gives 1920 and 0.
    width = height = 0;
    const int x = text.indexOf(QLatin1Char('x'));
    if (x < 0)
        return;
    bool ok = false;
    const long w = text.left(x).toLong(&ok, 10);
    if (ok)
        width = w;
    const long h = text.mid(x + 1).toLong(&ok, 10);
    if (ok)
        height = h;
}

bool targetPath(const SETPARAM& set, const QString& folder, const QString& imageIndex, const QString& format,
                const QDateTime& now, QString& path)
{
    if (set.nameformatType == 1) {
        int number = imageIndex.toInt();
        // toInt() gives 0 for empty or non-numeric text, so startNum stands in for these as well
        // as for a real 0.
        if (number == 0)
            number = set.nameFormat.startNum;
        const QString sep = set.nameFormat.strSeparator.isEmpty() ? QStringLiteral("_") : set.nameFormat.strSeparator;
        path = QStringLiteral("%1/%2%3%4.%5").arg(folder, set.nameFormat.nameBase, sep, QString::number(number), format);
        return true;
    }
    if (set.nameformatType == 0) {
        path = QStringLiteral("%1/%2.%3").arg(folder, now.toString(QStringLiteral("yyyyMMddhhmmss")), format);
        return true;
    }
    // For any other type path is left as the caller passed it.
    return false;
}

// Takes what follows the last underscore: "/p/scan_7-2.jpg" is cut to "scan_7-2", then "7-2", then
// "7", and 8 is returned.
int nextNumber(const QString& lastPath)
{
    QString name = lastPath.mid(lastPath.lastIndexOf(QLatin1Char('/')) + 1);
    name.chop(lastPath.endsWith(QLatin1String("tiff")) ? 5 : 4);
    QString part = name.split(QLatin1Char('_')).last();
    if (part.contains(QLatin1Char('(')))
        part = part.left(part.indexOf(QLatin1Char('(')));
    // The SDK's "-k" suffix of a name that already existed.
    const int dash = part.indexOf(QLatin1Char('-'));
    if (dash > 0)
        part = part.left(dash);
    bool ok = false;
    int n = part.toInt(&ok, 10);
    // Also reached by a timestamp name such as 20250102030405, which overflows int; the next
    // number is then 1.
    if (!ok)
        n = 0;
    ++n;
    // 9999 is followed by 10000, and 10000 by 1.
    return n > 10000 ? 1 : n;
}

QString bookPageName(const QString& target, const QString& side)
{
    const int slash = target.lastIndexOf(QLatin1Char('/'));
    const int under = target.lastIndexOf(QLatin1Char('_'));
    // The side goes before the last underscore, "/p/scan_7.jpg" with "L" becoming
    // "/p/scanL_7.jpg", so nextNumber still finds the number. Without an underscore in the file
    // name it goes before the dot, or at the end when there is no dot either.
    int cut = under > slash ? under : target.lastIndexOf(QLatin1Char('.'));
    if (cut <= slash)
        cut = target.size();
    return target.left(cut) + side + target.mid(cut);
}

QString freeName(const QString& path)
{
    if (!QFileInfo::exists(path))
        return path;
    QString stem, ext;
    stemAndExtension(path, stem, ext);
    // Tries -1, -2 and so on until a name is unused. The name is only looked up; no file is
    // created to hold it.
    for (long k = 1;; ++k) {
        const QString candidate = QStringLiteral("%1-%2.%3").arg(stem).arg(k).arg(ext);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

QString withExtension(const QString& path, const QString& ext)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot in a folder name does not count: "/p.d/a" with "pdf" becomes "/p.d/a.pdf".
    return (dot > slash ? path.left(dot) : path) + QLatin1Char('.') + ext;
}

// With scale -999 a 1600x1200 frame in a 570x440 area, not maximised, gets width 554 and height
// 415.5; target is (24, 69, 554, 415) and source the whole frame.
PreviewGeometry previewGeometry(QSize frame, QSize area, bool maximised, const QRect& desktop, double scale)
{
    PreviewGeometry g;
    // Also keeps the division for prop away from a zero height.
    if (frame.isEmpty())
        return g;
    const double vw = frame.width(), vh = frame.height();
    const double ww = area.width(), wh = area.height();
    const double prop = vw / vh;
    double sw, sh;
    if ((vh <= vw && !maximised) || prop > 1.7) {
        sw = ww - 16;
        sh = sw / prop;
    } else {
        sh = wh;
        sw = wh * prop;
    }
    const double cw = maximised ? desktop.width() - 330 : 570;
    const double ch = maximised ? desktop.height() - 160 : 440;
    // The height limit is tested only when the width fits; either way the other side is recomputed
    // from prop to keep the proportions.
    if (cw < sw) {
        sw = cw;
        sh = cw / prop;
    } else if (ch < sh) {
        sh = ch;
        sw = ch * prop;
    }
    double chH = sh;
    if (scale != -999.0) {
        if (vh <= vw)
            chH = (scale + ww) * prop;
        else
            chH = scale + wh;
    }
    const double x = 16 + (ww - sw) / 2;
    const double y = 57 + (wh - sh) / 2;
    g.target = QRect(int(x), int(y), int(sw), int(sh));
    if (scale == -999.0) {
        g.source = QRect(0, 0, frame.width(), frame.height());
    } else {
        // Trims both sides equally, so source stays centred with the frame's proportions. A
        // 1200x1600 frame with area height 400 and scale 400 has chH 800, offY 400 and offX 300,
        // giving (300, 400, 600, 800).
        const double offY = (scale / 2) * (vh / chH);
        const double offX = offY * prop;
        g.source = QRect(int(offX), int(offY), int(vw - 2 * offX), int(vh - 2 * offY));
    }
    return g;
}

QVector<int> manualCropArray(QPoint start, QPoint end, const QRect& imageRect, long width, long height, int rotation)
{
    double sx = 0, sy = 0;
    // With an empty imageRect the factors stay 0 and all four corner values come out as 0.
    if (imageRect.width() > 0 && imageRect.height() > 0) {
        // After an odd quarter turn the shown picture's width runs along the image's height, so
        // the sides swap for scaling.
        const bool turned = rotation == 1 || rotation == 3;
        sx = double(turned ? height : width) / imageRect.width();
        sy = double(turned ? width : height) / imageRect.height();
    }
    const double l = (start.x() - imageRect.x()) * sx, r = (end.x() - imageRect.x()) * sx;
    const double t = (start.y() - imageRect.y()) * sy, b = (end.y() - imageRect.y()) * sy;
    // A rectangle dragged up or left is the same rectangle.
    return {int(width), int(height), int(std::min(l, r)), int(std::min(t, b)), int(std::max(l, r)),
            int(std::max(t, b))};
}

// Two boxes, left and right half, after the unturned size. 1000x800 splits at 500; with rotation 1
// it splits at 400 and both boxes are 1000 high.
QVector<int> pagingCropArray(long width, long height, int rotation)
{
    const bool turned = rotation == 1 || rotation == 3;
    const double w = turned ? height : width, h = turned ? width : height;
    return {int(width), int(height), 0, 0, int(w / 2), int(h), int(w / 2), 0, int(w), int(h)};
}

}  // namespace zvcapture
