#pragma once
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVector>

#include "DecodeClient.h"

namespace browser {

// A user's picture file as every reader of the program gets it: opened
// once, without waiting, and only a regular file (a FIFO or device, also
// behind a link, is refused), then asked of Qt's reader in the suite's
// decode worker (DecodeClient.h), on the file itself, within the worker's
// bounds. Its answers are QImageReader's; where no worker can be started,
// QImageReader answers in this process (DecodeQt.h). A file the worker
// refuses (above the pixel limit), cannot decode or is killed for gives no
// picture, and says why.
class DecodedPicture {
public:
    explicit DecodedPicture(const QString& path);
    // The file open at fd, which stays the caller's; path names it in the
    // log.
    DecodedPicture(int fd, const QString& path);
    ~DecodedPicture();
    DecodedPicture(const DecodedPicture&) = delete;
    DecodedPicture& operator=(const DecodedPicture&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const QString& path() const { return m_path; }

    // QImageReader's size and format of the file, asked once; pages() with
    // its page and frame counts and a PNG's animation as well.
    const zvdec::Info& info();
    const zvdec::Info& pages();
    // info() of each of pictures not yet asked, asked together: one request
    // of the worker for many files (zvdec::describeAll), each answer as
    // info() would give it.
    static void describeAll(const QVector<DecodedPicture*>& pictures);
    // The size its reader gives; invalid where none can tell.
    QSize size();
    // Its reader's format ("jpeg", "png", "tiff"...); empty where no reader
    // takes the file.
    QByteArray format();

    // QImageReader::read() of the file as request asks (whole, at a size,
    // turned); a null picture where it gives none.
    QImage read(const zvdec::QtRequest& request = zvdec::QtRequest());
    // The picture decoded at size (each side as given).
    QImage read(QSize scaled);
    // Of the last read asked with tellExtent (QtPixels): the position of its
    // reader's device and the end of the farthest byte read; -1 where not
    // known.
    long long devicePosition() const { return m_position; }
    long long furthestRead() const { return m_furthest; }

    // Why the last question that failed did: Ok while none did.
    zvdec::Status status() const { return m_status; }
    // That failure for the log: "<status>: <reason>".
    QString why() const;
    // Logs that the file is not `what` ("shown", "listed with its size")
    // and why, once for each file in each of its states (its device, inode,
    // length and modification time): the browser asks again for a row
    // whenever it comes into view.
    void logOnce(const char* what) const;

private:
    void note(zvdec::Status status, const std::string& reason);
    const zvdec::Info& describe(bool countPages, zvdec::Info& info, bool& asked);

    QString m_path;
    int m_fd = -1;
    bool m_owned = false;
    bool m_infoAsked = false, m_pagesAsked = false;
    zvdec::Info m_info, m_pages;
    long long m_position = -1, m_furthest = -1;
    zvdec::Status m_status = zvdec::Status::Ok;
    std::string m_reason;
};

}  // namespace browser
