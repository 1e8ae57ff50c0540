/*
 * Opens folders as owned descriptors and judges whether a folder or file belongs to the effective
 * user alone. The walking by name is left to zvutil; the code here turns its results and stat data
 * into either an open Folder or a text saying why not. The fault functions return an empty string
 * for "no objection", so callers test isEmpty() and can show the text otherwise. For a private
 * folder, control runs from ownFolderPath through makeFolders to privateFolderFault, and the
 * descriptor is handed out only when the last finds nothing.
 */
#include "ownfolders.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Helper/zv_safewrite.h"

namespace zvfiles {

Folder Folder::failed(QString path, QString error)
{
    Folder f;
    f.path_ = std::move(path);
    f.error_ = std::move(error);
    return f;
}

Folder::~Folder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

Folder::Folder(Folder&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)), error_(std::move(o.error_))
{
    // Without this both objects would close the same descriptor, the second time perhaps after the
    // number had been reused for another file.
    o.fd_ = -1;
}

Folder& Folder::operator=(Folder&& o) noexcept
{
    // A self-move would otherwise close the descriptor and then keep its stale number.
    if (this != &o) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
        path_ = std::move(o.path_);
        error_ = std::move(o.error_);
    }
    return *this;
}

int Folder::release()
{
    const int fd = fd_;
    // From here ok() is false and the destructor closes nothing.
    fd_ = -1;
    return fd;
}

namespace {

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString octal(unsigned mode)
{
    // Pads to four octal digits: 0750 gives "0750", 01777 gives "1777".
    return QStringLiteral("%1").arg(mode, 4, 8, QLatin1Char('0'));
}

QString homeFolder()
{
    const char* home = std::getenv("HOME");
    // A relative or empty HOME is passed over, as it would make the result depend on the working
    // folder.
    if (home && home[0] == '/')
        return QFile::decodeName(home);
    const passwd* pw = getpwuid(geteuid());
    if (pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return QFile::decodeName(pw->pw_dir);
    return QString();
}

}  // namespace

// Asks the open descriptor, not the path, so the answer holds for the very folder the caller goes
// on to use, even if the name is changed meanwhile.
QString privateFolderFault(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return errnoText(errno);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("not a folder");
    if (st.st_uid != geteuid())
        return QStringLiteral("owned by uid %1").arg(st.st_uid);
    // Any group or other bit is enough: 0750 & 077 leaves 050 and is refused, 0700 leaves 0.
    if (st.st_mode & 077)
        return QStringLiteral("mode %1 lets others in").arg(octal(st.st_mode & 07777));
    return QString();
}

Folder makeFolders(const QString& path, mode_t mode, bool exactMode)
{
    const QByteArray p = QFile::encodeName(path);
    if (p.isEmpty())
        return Folder::failed(path, QStringLiteral("no folder named"));
    const int fd = zvutil::makeFolders(p.constData(), mode, exactMode);
    if (fd < 0) {
        // Kept at once, since building the strings below may change errno.
        const int err = errno;
        const QString why = err == EACCES ? QStringLiteral("a link or folder on the way may be another user's")
                                          : errnoText(err);
        return Folder::failed(path, QStringLiteral("folder \"%1\": %2").arg(path, why));
    }
    return Folder(fd, path);
}

QString ownFolderRoot()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return QFile::decodeName(state) + QStringLiteral("/zvdesk");
    const QString home = homeFolder();
    if (home.isEmpty())
        return QString();
    return home + QStringLiteral("/.local/state/zvdesk");
}

QString ownFolderPath(const QString& name)
{
    const QString root = ownFolderRoot();
    // An empty root stays empty; appending the name would give a path directly under "/".
    return root.isEmpty() ? QString() : root + QLatin1Char('/') + name;
}

Folder openPrivateFolder(const QString& path)
{
    if (path.isEmpty())
        return Folder::failed(path, QStringLiteral("no home folder"));
    Folder f = makeFolders(path, 0700, true);
    if (!f.ok())
        return f;
    const QString fault = privateFolderFault(f.fd());
    // Returning the failure destroys f, which closes the descriptor.
    if (!fault.isEmpty())
        return Folder::failed(path, QStringLiteral("folder \"%1\" not used: %2").arg(path, fault));
    return f;
}

Folder openOwnFolder(const QString& name)
{
    return openPrivateFolder(ownFolderPath(name));
}

QString namedFileFault(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    zvutil::TargetWalk walk;
    if (!walk.walk(p.constData()))
        return walk.refusedLink() ? QStringLiteral("a link on the way to it may be another user's") : errnoText(errno);
    // Only its owner, the user, may make names in the folder: nobody else
    // can put a file, a link or a lock there, and what is there is the
    // user's own.
    const struct stat& folder = walk.folder();
    if (walk.beneathPlanted())
        return QStringLiteral("its folder lies in one another user made");
    if (folder.st_uid != geteuid())
        return QStringLiteral("its folder belongs to uid %1").arg(folder.st_uid);
    if (zvutil::othersMayWrite(folder))
        return QStringLiteral("its folder (mode %1) may be written by others").arg(octal(folder.st_mode & 07777));
    // A missing file is accepted only here, after the folder has passed, because the folder
    // decides who could create that name later.
    if (!walk.exists())
        return QString();
    if (!S_ISREG(walk.target().st_mode))
        return QStringLiteral("not a regular file");
    if (walk.target().st_uid != geteuid())
        return QStringLiteral("it belongs to uid %1").arg(walk.target().st_uid);
    return QString();
}

QString foreignFolderFault(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    struct stat st;
    bool beneathPlanted = false;
    if (clean == QLatin1String("/")) {
        if (stat("/", &st) != 0)
            return QString();
    } else {
        const QByteArray p = QFile::encodeName(clean);
        zvutil::TargetWalk walk;
        if (p.isEmpty() || !walk.walk(p.constData()))
            return walk.refusedLink() ? QStringLiteral("a link on the way to it may be another user's") : QString();
        if (!walk.exists())
            return QString();
        st = walk.target();
        beneathPlanted = walk.beneathPlanted();
    }
    // Comes before the owner test, so even the user's own folder is refused when it lies beneath
    // another user's.
    if (beneathPlanted)
        return QStringLiteral("it lies in a folder another user made");
    if (st.st_uid == geteuid())
        return QString();
    // A root-owned folder with mode 1777 passes here; one with mode 0755 falls through and is
    // reported as uid 0, unless the user is root.
    if (st.st_uid == 0 && S_ISDIR(st.st_mode) && zvutil::othersMayWrite(st))
        return QString();
    return QStringLiteral("it belongs to uid %1").arg(st.st_uid);
}

}  // namespace zvfiles
