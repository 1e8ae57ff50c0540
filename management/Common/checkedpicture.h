#pragma once
#include <memory>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>

#include "PictureFile.h"
#include "PictureStream.h"

namespace browser {

// A user's picture file as every reader of the program gets it: its header
// measured in bounded reads, then read from one descriptor opened without
// waiting, no more than its picture can use, and checked by the image
// library's own check (PictureFile.h: the header's
// size within kMaxPicturePixels, and every cost check of the header
// reader) before any of Qt's readers sees a byte. Only the checked bytes
// are decoded, by the reader of the format the check found (never one
// chosen from the name or guessed from the content), so a refused file
// costs no more than reading its header, or it and its header. A JPEG, PNG
// or GIF file is read as a stream (PictureStream.h): Qt's readers read it
// through a device of a window's bytes, each window as it was checked;
// other files are decoded from their checked copy.
class CheckedPicture {
public:
    CheckedPicture() = default;
    explicit CheckedPicture(const QString& path) { load(path); }
    CheckedPicture(const CheckedPicture&) = delete;
    CheckedPicture& operator=(const CheckedPicture&) = delete;

    // Reads and checks the file at path, or the file open at fd (from its
    // start; fd stays open). False when not even its header could be read.
    bool load(const QString& path);
    bool loadFrom(int fd);
    // Checks a copy of the n bytes at data, as if read from a file.
    void loadData(const unsigned char* data, size_t n);

    // Whether the picture may be decoded: its header gives a size within
    // the limit, it passed every cost check, and Qt has a reader of its
    // format.
    bool decodable() const;
    // The size its header declares (also above the limit); invalid when it
    // cannot be told or the header was refused for its cost.
    QSize declaredSize() const;
    // A reader of the checked bytes in their format, owned by this object;
    // nullptr unless decodable(). Its picture is read through read().
    QImageReader* reader();
    // The picture, decoded by reader() as it is set; a null picture unless
    // decodable(), and where the file no longer held the bytes checked
    // when they were read again (never the part of a picture Qt's reader
    // makes of what it got).
    QImage read();
    // The picture decoded at size (each side as given), by a reader of its
    // own; a null picture unless decodable(). Where scalesWhileDecoding(),
    // the reader makes that size itself (JPEG: libjpeg's decoding at a
    // reduced size; PNG: the whole picture scaled smoothly in 32-bit
    // colour); other readers decode the whole picture and scale it
    // smoothly.
    QImage read(QSize size);
    // Whether Qt's reader of the format makes a size while decoding.
    bool scalesWhileDecoding();
    // The size Qt's reader gives; invalid unless decodable().
    QSize size();
    // Whether Qt's readers read the file as a stream of checked windows.
    bool streamed() const { return m_stream.streamed(); }
    // The format the check found.
    zvimg::PictureFormat format() const { return m_check.format; }
    // How many pictures the file holds, counted by a reader of its own (one
    // that has read the header may count none); 0 unless decodable(), and
    // where the file no longer held the bytes checked.
    int imageCount() const;

private:
    // Lets go of the file, its check and its reader.
    void forget();
    void setUp();
    // A reader of the checked bytes on the device given.
    std::unique_ptr<QImageReader> newReader(QIODevice& device) const;
    // A device of the checked bytes of its own.
    std::unique_ptr<QIODevice> newDevice() const;
    const zvpic::PictureBytes& bytes() const;

    zvpic::PictureStream m_stream;
    zvpic::PictureBytes m_bytes;  // of loadData
    zvpic::PictureCheck m_check;
    QByteArray m_view;
    std::unique_ptr<QIODevice> m_device;
    std::unique_ptr<QImageReader> m_reader;
};

}  // namespace browser
