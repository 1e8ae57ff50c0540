/*
 * Asks the decode worker about one picture file through a single descriptor held from construction
 * on, so the questions concern the same open file even if its name is later reused. describe() and
 * describeAll() keep their answers behind the asked flags, while read() asks afresh on every call.
 * Failures pass through note(); why() turns the last one into text, and logOnce() writes it using
 * a set of keys shared by the process under a mutex.
 */
#include "decodedpicture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include "DecodeQt.h"
#include "Helper/zv_readfile.h"

namespace browser {

namespace {

// The files whose failure is in the log already, by name and state.
QMutex g_loggedMutex;
QSet<QString> g_logged;
// Past this many, the set starts again: the log's own flood rule bounds
// what follows.
constexpr int kLoggedFiles = 4096;

QString stateKey(const QString& path, int fd)
{
    struct stat st {};
    // With nothing to stat, the name alone is the key, so later failures to open the same path
    // count as already logged.
    if (fd < 0 || fstat(fd, &st) != 0)
        return path;
    return path + QStringLiteral("\n%1:%2:%3:%4.%5")
                      .arg(quint64(st.st_dev))
                      .arg(quint64(st.st_ino))
                      .arg(qint64(st.st_size))
                      .arg(qint64(st.st_mtim.tv_sec))
                      .arg(qint64(st.st_mtim.tv_nsec));
}

}  // namespace

DecodedPicture::DecodedPicture(const QString& path) : m_path(path)
{
    zvutil::InputFile in;
    if (!path.isEmpty() && in.open(QFile::encodeName(path).constData())) {
        m_fd = in.release();
        m_owned = true;
    } else {
        note(zvdec::Status::CannotOpen, "not a readable regular file");
    }
}

// m_owned stays false, so the destructor leaves fd open; the caller must not close it while this
// object is still asked.
DecodedPicture::DecodedPicture(int fd, const QString& path) : m_path(path), m_fd(fd)
{
    if (fd < 0)
        note(zvdec::Status::CannotOpen, "not a readable regular file");
}

DecodedPicture::~DecodedPicture()
{
    if (m_owned && m_fd >= 0)
        ::close(m_fd);
}

void DecodedPicture::note(zvdec::Status status, const std::string& reason)
{
    // A success does not clear an earlier failure: after a failed info() and a good read(),
    // status() still gives info()'s failure.
    if (status == zvdec::Status::Ok)
        return;
    m_status = status;
    m_reason = reason;
}

const zvdec::Info& DecodedPicture::describe(bool countPages, zvdec::Info& info, bool& asked)
{
    if (!asked) {
        // Set before the answer is known, so a failure is kept too and the file is not asked
        // again.
        asked = true;
        if (m_fd < 0) {
            info.status = zvdec::Status::CannotOpen;
            info.reason = m_reason;
        } else {
            info = zvdec::qt::describe(m_fd, countPages);
        }
        note(info.status, info.reason);
    }
    return info;
}

const zvdec::Info& DecodedPicture::info()
{
    // The fuller answer of pages() serves here as well, which saves a second request.
    if (m_pagesAsked && !m_infoAsked)
        return m_pages;
    return describe(false, m_info, m_infoAsked);
}

void DecodedPicture::describeAll(const QVector<DecodedPicture*>& pictures)
{
    QVector<DecodedPicture*> asked;
    std::vector<int> fds;
    for (DecodedPicture* p : pictures) {
        // A pointer listed twice is taken once, and asked and fds grow together, so asked[i]
        // belongs to fds[i].
        if (!p || p->m_infoAsked || p->m_pagesAsked || p->m_fd < 0 || asked.contains(p))
            continue;
        asked.append(p);
        fds.push_back(p->m_fd);
    }
    if (fds.empty())
        return;
    std::vector<zvdec::Info> infos = zvdec::qt::describeAll(fds);
    // Answers are matched by position. With three files asked and two answers, the third keeps
    // m_infoAsked false and a later info() asks for it alone.
    for (int i = 0; i < asked.size() && size_t(i) < infos.size(); ++i) {
        DecodedPicture* p = asked[i];
        p->m_info = std::move(infos[size_t(i)]);
        p->m_infoAsked = true;
        p->note(p->m_info.status, p->m_info.reason);
    }
}

const zvdec::Info& DecodedPicture::pages()
{
    return describe(true, m_pages, m_pagesAsked);
}

QSize DecodedPicture::size()
{
    const zvdec::Info& i = info();
    return i.width > 0 && i.height > 0 ? QSize(i.width, i.height) : QSize();
}

QByteArray DecodedPicture::format()
{
    return QByteArray::fromStdString(info().format);
}

QImage DecodedPicture::read(const zvdec::QtRequest& request)
{
    // Cleared first, so a read that fails early or runs in this process does not report the extent
    // of an earlier one.
    m_position = m_furthest = -1;
    if (m_fd < 0)
        return QImage();
    zvdec::QtPixels p = zvdec::readQt(m_fd, request);
    zvdec::Status status = p.status;
    std::string reason = p.reason;
    QImage image;
    // Only a missing worker leads to decoding in this process; a file the worker refused or failed
    // on is not tried again here.
    if (status == zvdec::Status::Unavailable) {
        // The file as this descriptor has it, read afresh by the reader.
        image = zvdec::qt::readHere(QStringLiteral("/proc/self/fd/") + QString::number(m_fd), request, status, reason);
    } else {
        m_position = p.devicePosition;
        m_furthest = p.furthestRead;
        image = zvdec::qt::toImage(std::move(p));
        // Turned into a failure so that why() can explain the null picture.
        if (status == zvdec::Status::Ok && image.isNull()) {
            status = zvdec::Status::DecodeFailed;
            reason = "a picture of a size or format this Qt does not take";
        }
    }
    note(status, reason);
    return image;
}

QImage DecodedPicture::read(QSize scaled)
{
    zvdec::QtRequest request;
    request.scaledWidth = scaled.width();
    request.scaledHeight = scaled.height();
    return read(request);
}

QString DecodedPicture::why() const
{
    QString text = QString::fromLatin1(zvdec::statusName(m_status));
    if (!m_reason.empty())
        text += QStringLiteral(": ") + QString::fromStdString(m_reason);
    return text;
}

void DecodedPicture::logOnce(const char* what) const
{
    const QString key = stateKey(m_path, m_fd);
    {
        QMutexLocker lock(&g_loggedMutex);
        if (g_logged.contains(key))
            return;
        if (g_logged.size() >= kLoggedFiles)
            g_logged.clear();
        g_logged.insert(key);
    }
    // Logged after the lock is released, so writing the line holds up no other thread's look at
    // the set.
    qWarning("%s is not %s: %s", qUtf8Printable(m_path), what, qUtf8Printable(why()));
}

}  // namespace browser
