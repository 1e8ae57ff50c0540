#include "ownfolders.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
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
    o.fd_ = -1;
}

Folder& Folder::operator=(Folder&& o) noexcept
{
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
    fd_ = -1;
    return fd;
}

namespace {

constexpr int kMaxLinks = 40;

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString octal(unsigned mode)
{
    return QStringLiteral("%1").arg(mode, 4, 8, QLatin1Char('0'));
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void addNames(const std::string& p, std::deque<std::string>& names)
{
    size_t i = 0;
    while (i < p.size()) {
        const size_t j = p.find('/', i);
        const size_t end = j == std::string::npos ? p.size() : j;
        if (end > i)
            names.push_back(p.substr(i, end - i));
        i = end + 1;
    }
}

// One walk down a path of folders, making the missing ones.
struct Walk {
    mode_t mode = 0777;
    bool exactMode = false;
    QString why; // set when the walk stops early

    // Walks the folders of `names` from cur (an O_PATH handle that the walk
    // owns); the last folder reached is left in cur. False with why set.
    bool run(int& cur, std::deque<std::string> names)
    {
        int links = 0;
        while (!names.empty()) {
            const std::string name = names.front();
            names.pop_front();
            if (name == ".")
                continue;
            if (name == "..") {
                const int up = openat(cur, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (up < 0)
                    return fail(QStringLiteral(".."), errno);
                closeFd(cur);
                cur = up;
                continue;
            }
            const QString shown = QFile::decodeName(name.c_str());
            int fd = openat(cur, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            bool made = false;
            if (fd < 0 && errno == ENOENT) {
                made = mkdirat(cur, name.c_str(), mode) == 0;
                if (!made && errno != EEXIST)
                    return fail(QStringLiteral("cannot make \"%1\": %2").arg(shown, errnoText(errno)));
                fd = openat(cur, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            }
            if (fd < 0)
                return fail(shown, errno);
            struct stat st, folder;
            if (fstat(fd, &st) != 0 || fstat(cur, &folder) != 0) {
                const int err = errno;
                closeFd(fd);
                return fail(shown, err);
            }
            if (!zvutil::nobodyElsePlanted(st, folder)) {
                closeFd(fd);
                return fail(QStringLiteral("\"%1\" belongs to uid %2 in a folder others may write")
                                .arg(shown)
                                .arg(st.st_uid));
            }
            if (S_ISLNK(st.st_mode)) {
                if (++links > kMaxLinks) {
                    closeFd(fd);
                    return fail(shown, ELOOP);
                }
                char buf[PATH_MAX];
                const ssize_t n = readlinkat(fd, "", buf, sizeof buf);
                const int err = errno;
                closeFd(fd);
                if (n < 0)
                    return fail(shown, err);
                if (n == 0 || size_t(n) == sizeof buf)
                    return fail(shown, n == 0 ? ENOENT : ENAMETOOLONG);
                const std::string to(buf, size_t(n));
                std::deque<std::string> more;
                addNames(to, more);
                names.insert(names.begin(), more.begin(), more.end());
                if (to[0] == '/') {
                    const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                    if (root < 0)
                        return fail(QStringLiteral("/"), errno);
                    closeFd(cur);
                    cur = root;
                }
                continue;
            }
            if (!S_ISDIR(st.st_mode)) {
                closeFd(fd);
                return fail(shown, ENOTDIR);
            }
            // A folder made now gets its mode whatever the umask took away;
            // only when it is still the one made (its owner is this user).
            if (made && exactMode && st.st_uid == geteuid()) {
                const int dir = openat(cur, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                struct stat again;
                if (dir >= 0 && fstat(dir, &again) == 0 && zvutil::sameFile(again, st))
                    fchmod(dir, mode);
                if (dir >= 0)
                    ::close(dir);
            }
            closeFd(cur);
            cur = fd;
        }
        return true;
    }

    bool fail(const QString& what, int err)
    {
        return fail(QStringLiteral("\"%1\": %2").arg(what, errnoText(err)));
    }
    bool fail(const QString& text)
    {
        why = text;
        return false;
    }
};

// The start of a walk: the root or the working folder.
int startOf(const QByteArray& path)
{
    return ::open(path.startsWith('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

QString homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return QFile::decodeName(home);
    const passwd* pw = getpwuid(geteuid());
    if (pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return QFile::decodeName(pw->pw_dir);
    return QString();
}

}  // namespace

QString privateFolderFault(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return errnoText(errno);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("not a folder");
    if (st.st_uid != geteuid())
        return QStringLiteral("owned by uid %1").arg(st.st_uid);
    if (st.st_mode & 077)
        return QStringLiteral("mode %1 lets others in").arg(octal(st.st_mode & 07777));
    return QString();
}

Folder makeFolders(const QString& path, mode_t mode, bool exactMode)
{
    const QByteArray p = QFile::encodeName(path);
    if (p.isEmpty())
        return Folder::failed(path, QStringLiteral("no folder named"));
    int cur = startOf(p);
    if (cur < 0)
        return Folder::failed(path, QStringLiteral("folder \"%1\": %2").arg(path, errnoText(errno)));
    std::deque<std::string> names;
    addNames(p.toStdString(), names);
    Walk walk;
    walk.mode = mode;
    walk.exactMode = exactMode;
    const bool ok = walk.run(cur, names);
    if (!ok) {
        closeFd(cur);
        return Folder::failed(path, QStringLiteral("folder \"%1\": %2").arg(path, walk.why));
    }
    const int fd = openat(cur, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int err = errno;
    closeFd(cur);
    if (fd < 0)
        return Folder::failed(path, QStringLiteral("folder \"%1\": %2").arg(path, errnoText(err)));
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
        return errnoText(errno);
    // Only its owner, the user or the superuser, may make names in the
    // folder: nobody else can put a file, a link or a lock there.
    const struct stat& folder = walk.folder();
    if (walk.beneathPlanted())
        return QStringLiteral("its folder lies in one another user made");
    if (folder.st_uid != geteuid() && folder.st_uid != 0)
        return QStringLiteral("its folder belongs to uid %1").arg(folder.st_uid);
    if (zvutil::othersMayWrite(folder))
        return QStringLiteral("its folder (mode %1) may be written by others").arg(octal(folder.st_mode & 07777));
    if (walk.exists() && !S_ISREG(walk.target().st_mode))
        return QStringLiteral("not a regular file");
    return QString();
}

}  // namespace zvfiles
