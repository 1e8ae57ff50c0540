#pragma once
// Rules of the capture window that need no widget: choice codes, file names,
// the preview's geometry and the manual crop rectangle.
#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

#include "records.h"

namespace zvcapture {

// Crop index of a crop entry ("不裁切" 0 .. "分页裁切" 5; 0 for anything else).
int cropIndexOfText(const QString& text);
// Foreign-matter index ("无" 0, "去除手指" 1, "去除装订孔" 2; 0 otherwise).
int foreignIndexOfText(const QString& text);
// SDK adjustment code of an image-effect entry: 0, or 21..26.
int imageAdjustOfIndex(int comboIndex);
// SDK border-fill code of a fill entry: 0, 2 (white) or 3 (surrounding colour).
int fillTypeOfIndex(int comboIndex);
// Quarter turns of a rotation counter: |counter mod 4|.
int quarterTurns(int rotationIndex);
// Width and height of a "WxH" text; 0 for a part that is not a number.
void parseResolution(const QString& text, long& width, long& height);

// Target of a capture in folder. Numbered names use imageIndex, or the rule's
// start number while imageIndex is 0. False for an unknown naming type.
bool targetPath(const SETPARAM& set, const QString& folder, const QString& imageIndex, const QString& format,
                const QDateTime& now, QString& path);
// Next file number after the last saved path.
int nextNumber(const QString& lastPath);
// Page name of a book capture: side is "-left" or "-right".
QString bookPageName(const QString& target, const QString& side);
// path when no file of that name exists, else the first free stem-k.ext.
QString freeName(const QString& path);
// path with the extension after its last dot replaced.
QString withExtension(const QString& path, const QString& ext);

struct PreviewGeometry {
    QRect target; // where the frame is drawn, window coordinates
    QRect source; // the part of the frame drawn
};
// Letterbox of a frame in the preview area; scale is the zoom (-999 none).
PreviewGeometry previewGeometry(QSize frame, QSize area, bool maximised, const QRect& desktop, double scale);

// The six ints of a manual crop: capture width and height, then left, top,
// right, bottom of the rectangle drawn from start to end over imageRect.
QVector<int> manualCropArray(QPoint start, QPoint end, const QRect& imageRect, long width, long height,
                             int rotation);
// The two halves of the picture as crop rectangles after the capture size.
QVector<int> pagingCropArray(long width, long height, int rotation);

}  // namespace zvcapture
