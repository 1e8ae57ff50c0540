#pragma once
// Shared pieces of the file browser: the item data roles, the file-type
// pictures, the item builder and the thumbnail and size helpers.
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMetaType>
#include <QPixmap>
#include <QSize>
#include <QStandardItem>
#include <QString>
#include <QStringList>
#include <QVector>

#include "Helper/zv_readfile.h"
#include "decodedpicture.h"

class CToolHelper;

enum DataRoles {
    Name = Qt::UserRole + 1,
    CreateTime,
    LastModifiedTime,
    LastReadTime,
    Size,
    FileType,
    ResolutionRatio,
    UrlPath,
    FIcon,
    FPic,
    Stamp  // the browser::FileStamp the row was filled at
};

namespace browser {

// Time formats of the folder loader and of the watcher and refresh paths.
extern const char* const kLoaderTimeFormat;  // "yyyy/MM/dd hh:mm:ss"
extern const char* const kWatcherTimeFormat; // "yyyy-MM-dd hh:mm:ss"

// The configured file-type picture for a path, chosen by its last characters
// (case-sensitive, first match wins): pdf, bmp, png, jpg, [jpeg], tiff.
// Empty when none matches.
QString fileTypePicture(const CToolHelper& helper, const QString& path, bool withJpeg);

// Suffix tests of the loaders (last three or four characters, case-sensitive).
bool isListedSuffix(const QString& name);   // pdf gif jpg png tif bmp tiff jpeg
bool isPictureSuffix(const QString& name);  // the same without pdf

// Largest picture the browser decodes, in pixels.
constexpr qint64 kMaxPicturePixels = zvutil::kMaxPicturePixels;

// The picture in the file at path and the size its reader gives
// (DecodedPicture); a null picture where it gives none.
QImage readPicture(const QString& path, QSize& declared);

// The thumbnail fitting of CommonPicScale: a picture whose size s (the size
// its reader gives; an invalid one counts as box) is wider or taller
// than box is scaled smoothly to box's width (landscape) or height, then to
// the other side where it is still too large; a smaller one stays as it is.
void fitInto(QImage& picture, QSize s, QSize box);
void fitInto(QPixmap& picture, QSize s, QSize box);
// The size fitInto makes of a picture of size picture, with Qt's own
// rounding of each step; invalid where a step would give no pixels.
QSize fittedSize(QSize picture, QSize s, QSize box);
// The size the capture strip fits a picture into box: one larger than box
// shrinks to fit it, keeping its aspect (Qt's KeepAspectRatio, at least one
// pixel a side); a smaller one stays as it is.
QSize stripSize(QSize picture, QSize box);

// The picture in the file at path at its fitted size, read as readPicture
// reads it, and made while decoding where that costs less than the whole
// picture: a JPEG of a megapixel or more is decoded at one of libjpeg's
// reduced sizes and scaled on by Qt (smoothly for the browser, fast for the
// strip), a PNG thumbnail of the browser is scaled by its reader row by row;
// fitted is then true. Other pictures are decoded whole (fitted false) for
// the caller's own scaling. A file that gives no picture is logged, once
// for each state of it (DecodedPicture::logOnce).
QImage readThumbnail(const QString& path, QSize box, QSize& declared, bool& fitted);  // fittedSize
QImage readStripThumbnail(const QString& path, QSize box, bool& fitted);             // stripSize

// What a file is now: its device, inode, length, and modification and
// status change times, as stat gives them (through a link). A write, a
// truncation, an attribute change or another file under the name gives
// another stamp. An unknown stamp equals none.
struct FileStamp {
    bool known = false;
    bool regular = false;  // a regular file
    quint64 device = 0, inode = 0;
    qint64 size = 0, mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
    bool operator==(const FileStamp& o) const;
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};
FileStamp fileStamp(const QString& path);

// What updateFileItem found.
enum class ItemUpdate { Same, Filled, Gone };

// How every row takes in its file (the folder loader, the watcher's
// refresh, the refresh after a turn): unless item holds the file
// `folder + "/" + name` at the stamp it has now, fills every role anew
// (fillFileItem) and keeps that stamp in the Stamp role. The stamp is taken
// before the file is read, so a change made while it is read leaves a
// newer stamp for the next call to see. Gone, item left as it was, when
// no regular file is there (none, a folder, a FIFO or device, also behind
// a link).
ItemUpdate updateFileItem(QStandardItem* item, const QString& folder, const QString& name,
                          const QString& timeFormat);
// updateFileItem of each of names in folder into the item beside it, with
// their pictures' sizes asked of the decode worker together
// (DecodedPicture::describeAll). What each found, in order.
QVector<ItemUpdate> updateFileItems(const QVector<QStandardItem*>& items, const QString& folder,
                                    const QStringList& names, const QString& timeFormat);
// The stamp updateFileItem filled item at; unknown for any other item.
FileStamp itemStamp(const QStandardItem* item);

// Fills every data role of a file item from the file `folder + "/" + name`.
// Its resolution is the size Qt's reader gives for it in the decode worker
// (DecodedPicture::size), whatever the pixel limit; none where no reader
// can tell it. A picture listed with its size may still give no picture,
// for a cost its size does not tell.
void fillFileItem(QStandardItem* item, const QString& folder, const QString& name,
                  const QString& timeFormat);

}  // namespace browser

Q_DECLARE_METATYPE(browser::FileStamp)

class CommonFunction {
public:
    // pix = the picture of path fitted into size; on the GUI thread. A
    // picture above browser::kMaxPicturePixels is not decoded and gets the
    // picture of an unreadable file, as does one the decode worker cannot
    // decode or is killed for.
    static void CommonPicScale(QPixmap& pix, QString path, QSize size, bool load);
    // The same for worker threads: no platform icons, only device-independent
    // images. helper gives the file-type pictures for unreadable files and
    // for pictures above browser::kMaxPicturePixels.
    static void CommonPicScale(QImage& img, const QString& path, QSize size, bool load,
                               const CToolHelper& helper);
    static QString readableFilesize(unsigned long long bytes);
    static void CommonSelectPath(QString& path);
    static void CommonPdfScale(QPixmap&, QString, QSize, bool) {}
};
