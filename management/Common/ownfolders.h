#pragma once
// Folders the program makes and the places it keeps files by name: walked
// one name at a time on opened folders, never following a link or entering
// a folder that another user could have put in a folder others may write
// (the rule of every save, zv_safewrite.h), and the user's own private
// folders, which grant other users nothing.
#include <QString>

#include <sys/types.h>

namespace zvfiles {

// An opened folder, closed with the object; fd -1 with error set when there
// is none.
class Folder {
public:
    Folder() = default;
    Folder(int fd, QString path) : fd_(fd), path_(std::move(path)) {}
    static Folder failed(QString path, QString error);
    ~Folder();
    Folder(Folder&& o) noexcept;
    Folder& operator=(Folder&& o) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const QString& path() const { return path_; }
    const QString& error() const { return error_; }
    // Gives the descriptor to the caller, who closes it.
    int release();

private:
    int fd_ = -1;
    QString path_;
    QString error_;
};

// Why the opened folder is not one of the effective user's that grants
// group and others nothing; empty when it is.
QString privateFolderFault(int fd);

// Opens the folder at path, making it and its missing parents with `mode`
// (less the umask; exactly `mode` with exactMode). Links are followed, and
// folders entered, only where nobody else could have put them: in a folder
// that users other than its owner may write, only those of the user or of
// the folder's owner. A relative path starts at the working folder.
Folder makeFolders(const QString& path, mode_t mode, bool exactMode = false);

// Where the user's own folders are: $XDG_STATE_HOME/zvdesk when
// XDG_STATE_HOME is an absolute path, else ~/.local/state/zvdesk (the home
// folder from HOME when that is absolute, else from the user database).
// Empty when there is no home folder.
QString ownFolderRoot();
// ownFolderRoot() + "/" + name.
QString ownFolderPath(const QString& name);
// The user's own folder `name`, made 0700 with its missing parents; used
// only when it is a folder of the user's (no link) that grants group and
// others nothing.
Folder openOwnFolder(const QString& name);
// The same for any path.
Folder openPrivateFolder(const QString& path);

// Why the file at path must not be kept there by a program that opens,
// replaces and locks it by name (such as QSettings); empty when it may. The
// path is walked as every save walks it (zvutil::TargetWalk); the folder it
// leads to must be the user's own and let nobody else make names in it, and
// the file, when there, must be a regular file of the user's own.
QString namedFileFault(const QString& path);

// Why the folder at path is another user's and so not one to list or save
// in for this user; empty when it is not. It is another user's when it
// belongs to another user (except one of the superuser's that others may
// write too, a place shared on purpose), when it lies in a folder another
// user made in a shared one, or when a link on the way to it is one that
// another user could have put there. The path is walked as every save walks
// it. A folder that is not there yet is nobody's: it is made as the user's
// own when it is made.
QString foreignFolderFault(const QString& path);

}  // namespace zvfiles
