#pragma once
// Shared pieces of the file browser: the item data roles, the file-type
// pictures, the item builder and the thumbnail and size helpers.
#include <memory>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QSize>
#include <QStandardItem>
#include <QString>

#include "Helper/zv_readfile.h"
#include "PictureFile.h"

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
    FPic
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

// A user's picture file as every reader of the program gets it: read once,
// whole, from one descriptor opened without waiting, and checked by the
// image library's own check (PictureFile.h: the header's size within
// kMaxPicturePixels, and every cost check of the header reader) before any
// of Qt's readers sees a byte. Only the checked bytes are decoded, by the
// reader of the format the check found (never one chosen from the name or
// guessed from the content), so a refused file costs no more than reading
// it and its header.
class CheckedPicture {
public:
    CheckedPicture() = default;
    explicit CheckedPicture(const QString& path) { load(path); }
    CheckedPicture(const CheckedPicture&) = delete;
    CheckedPicture& operator=(const CheckedPicture&) = delete;

    // Reads and checks the file at path, or the file open at fd (from its
    // start; fd stays open). False when nothing could be read.
    bool load(const QString& path);
    bool loadFrom(int fd);

    // Whether the picture may be decoded: its header gives a size within
    // the limit, it passed every cost check, and Qt has a reader of its
    // format.
    bool decodable() const;
    // The size its header declares (also above the limit); invalid when it
    // cannot be told or the header was refused for its cost.
    QSize declaredSize() const;
    // A reader of the checked bytes in their format, owned by this object;
    // nullptr unless decodable().
    QImageReader* reader();
    // The picture, decoded; a null picture unless decodable().
    QImage read();
    // How many pictures the file holds, counted by a reader of its own (one
    // that has read the header may count none); 0 unless decodable().
    int imageCount() const;

private:
    void setUp();

    std::vector<unsigned char> m_bytes;
    zvpic::PictureCheck m_check;
    QByteArray m_view;
    QBuffer m_buffer;
    std::unique_ptr<QImageReader> m_reader;
};

// The picture in the file at path and the size its header declares; a
// null picture unless it is decodable (CheckedPicture).
QImage readPicture(const QString& path, QSize& declared);

// Opens the picture file at path for reading into file: once, without
// waiting, and only a regular file (a FIFO or device, also behind a link or
// swapped in since the folder was listed, is refused). False leaves file
// closed.
bool openPictureFile(const QString& path, QFile& file);

// Fills every data role of a file item from the file `folder + "/" + name`.
void fillFileItem(QStandardItem* item, const QString& folder, const QString& name,
                  const QString& timeFormat);

}  // namespace browser

class CommonFunction {
public:
    // pix = the picture of path fitted into size; on the GUI thread. A
    // picture above browser::kMaxPicturePixels is not decoded and gets the
    // picture of an unreadable file.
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
