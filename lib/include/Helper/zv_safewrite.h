#pragma once
// The one way a user's file is replaced: a new file is written beside it
// through a single descriptor, flushed to disk and renamed over it only when
// every byte is in; the folder is flushed after the rename. A failure before
// the rename removes the new file and leaves the old one as it was. A
// failure after it (the final close or the folder flush) is reported as a
// failed save too, logged as such: the target may then already hold the new
// content, which may not be on disk yet.
//
// The target is the regular file the path names; a symbolic link is written
// through (the link stays a link). FIFOs, devices, directories and links to
// them are refused, as is a file this process may not replace.
//
// Folders that others may write are treated as the kernel treats shared
// sticky folders, whatever the machine's settings: a link in such a folder
// is followed only when it belongs to this process's user or to the folder's
// owner, and a regular file there that belongs to neither is not replaced.
// A folder in such a folder that belongs to neither was planted: beneath it
// only this user's own links are followed and own files replaced. The path
// is walked one name at a time on opened folders, so every link and folder
// on the way, not only the last, is held to that rule.
//
// The new file has the final file's permission bits from the start (the old
// file's without setuid, setgid and sticky, or 0666 less the umask; a copy's
// are limited by its source's, see copyModeOf) and is
// given the old file's owner, group and access ACL (or none when the old
// file has none) before anything is written. Where the filesystem allows it
// stays unnamed until just before the rename; otherwise it is created under
// a short hidden name, exclusively and without following links. It is never
// opened again by name, and a save reports success only when the target,
// after the rename, is the file it wrote.
//
// The code is in libZvFiles (lib/ZvFiles), one copy in the process for
// every library and the program; so is the table of calls below, through
// which a test makes a write fail in any of them.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <deque>
#include <string>

#include "Helper/zv_files.h"

namespace zvutil {

// Writes all of data to fd (through writeCalls().write): short writes are
// continued, interrupted ones retried, any other error ends it with false.
bool writeAll(int fd, const void* data, size_t size);

bool sameFile(const struct stat& a, const struct stat& b);

// Whether users other than the folder's owner may create, remove or rename
// names in it.
bool othersMayWrite(const struct stat& folder);

// Whether an entry with this owner (a link to follow, a file to replace),
// found in this folder, can only have been put there by this user or the
// folder's owner. Beneath a folder another user planted, only this user's
// own entries are.
bool nobodyElsePlanted(const struct stat& entry, const struct stat& folder, bool beneathPlanted = false);

// The calls that write, flush, rename and label a new file, in one table so
// that tests can make them fail.
struct WriteCalls {
    int (*fsync)(int);
    int (*close)(int);
    ssize_t (*fgetxattr)(int, const char*, void*, size_t);
    ssize_t (*getxattr)(const char*, const char*, void*, size_t);
    int (*fsetxattr)(int, const char*, const void*, size_t, int);
    int (*fremovexattr)(int, const char*);
    ssize_t (*write)(int, const void*, size_t);
    int (*renameat)(int, const char*, int, const char*);
};
// The process's table, filled with the real calls.
WriteCalls& writeCalls();

// Six random letters or digits; the exclusive create retries on a clash.
std::string randomName();

// Walks a path one name at a time from an opened folder, following links as
// the shared-folder rule allows, up to the folder of the entry it names,
// which it keeps open. A folder met on the way that sits in a folder others
// may write and belongs to neither this user nor that folder's owner was
// planted: beneath it, for the rest of the walk, only this user's own links
// are followed and only this user's own files count as not planted.
class TargetWalk {
public:
    TargetWalk() = default;
    ~TargetWalk();
    TargetWalk(const TargetWalk&) = delete;
    TargetWalk& operator=(const TargetWalk&) = delete;

    // Walks path. True with the folder open (folderFd()) and the last name
    // (name()), whether or not an entry by that name exists; a name reached
    // through a link must exist. False with errno otherwise.
    // With followLast false, a link as the last name is the entry itself.
    bool walk(const char* path, bool followLast = true);

    // The same walk with a relative path starting in the opened folder dir,
    // for names found in it; beneathPlanted when that folder is beneath one
    // another user planted.
    bool walkAt(int dir, const char* path, bool followLast = true, bool beneathPlanted = false);

    // The folder of the entry, opened for reading.
    int folderFd() const { return dirFd_; }
    const struct stat& folder() const { return folder_; }
    const std::string& name() const { return name_; }
    // Whether an entry by that name exists (a link only with followLast false).
    bool exists() const { return exists_; }
    // The entry found (valid while exists()).
    const struct stat& target() const { return old_; }
    // An O_PATH handle on the entry found, or -1.
    int targetRef() const { return oldRef_; }
    // Whether the folder is beneath one another user planted.
    bool beneathPlanted() const { return beneathPlanted_; }
    // Whether the last walk failed on a link the shared-folder rule does
    // not follow.
    bool refusedLink() const { return refusedLink_; }

    // Whether the entry found may be written in place or replaced by this
    // user: a regular file nobody else planted, whose mode grants this user
    // write permission (also the superuser). False with errno (EISDIR,
    // EINVAL, EACCES) otherwise.
    bool targetWritable() const;

    // Drops the handle on the entry found.
    void dropTargetRef();

    void reset();

    static void closeFd(int& fd);

private:
    static constexpr int kMaxLinks = 40;

    bool start(int dir, const char* path, bool followLast, bool beneathPlanted);
    // A relative path starts in dir, or in the working folder when dir is -1.
    bool resolve(int dir, const char* path);
    // Reads the link held open as linkFd in folder cur, if the rule lets it
    // be followed, and puts its names in front of the rest. An absolute link
    // starts again at the root.
    bool followLink(int& cur, int linkFd, const struct stat& link, bool last, std::deque<std::string>& names,
                    int count);
    // Opens the folder cur for the rest of the work, with name_ as the name
    // in it; an existing entry must still be the one old_ describes.
    bool enterFolder(int cur, const std::string& name, bool exists);

    int dirFd_ = -1;
    int oldRef_ = -1;
    std::string name_;
    struct stat folder_ {};
    struct stat old_ {};
    bool exists_ = false;
    bool beneathPlanted_ = false;
    bool refusedLink_ = false;
    bool followLast_ = true;
};

class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Checks the target and creates the new file. False when the target may
    // not be replaced or the new file cannot be made (errno tells why).
    bool begin(const char* path);

    // The same for a target that must be the file `expected` describes
    // (device and inode), such as one read before: false (EAGAIN) when the
    // path names another file now, or does at the rename.
    bool begin(const char* path, const struct stat& expected);

    // Gives the new file its hidden name from the start, as on filesystems
    // without unnamed files (for tests of that path); call before begin.
    void nameFromTheStart() { nameFromStart_ = true; }

    // Makes the new file a copy of a file of mode `source`, never open to
    // more users than that file: a new file gets the source's permission
    // bits (less the umask) instead of 0666, a replaced one only those of
    // the old file's bits that the source has too. Call before begin.
    void copyModeOf(mode_t source) {
        copyMode_ = true;
        sourceMode_ = source & 0777;
    }

    // The new file's descriptor, for producers that write it themselves;
    // -1 before begin or after commit.
    int fd() const { return fd_; }
    // Whether begin found a file it will replace.
    bool replacing() const { return replacing_; }
    // The file begin found (valid while replacing()).
    const struct stat& target() const { return old_; }
    // The error of the step that failed.
    int error() const { return error_; }
    // Whether the last commit failed after the rename (the final close or
    // the folder flush): the target may already hold the new content, which
    // may not be on disk yet.
    bool failedAfterRename() const { return failedAfterRename_; }

    // Large writes go out in pieces, each handed to the disk as soon as it
    // is in, so that the flush in commit() finds little left to wait for.
    bool write(const void* data, size_t size);

    // Marks the new file as bad, for producers that write through fd().
    void setFailed(int err) {
        failed_ = true;
        error_ = err;
    }

    // Flushes the new file to disk, names it, renames it over the target and
    // flushes the folder.
    bool commit();

    // Removes the new file; the target stays as it was.
    void discard();

private:
    static constexpr size_t kWritebackPiece = size_t(1) << 18;

    bool fail(int err);
    // A failure once the new file has taken the target's name: reported as
    // a failed save, saying the new content may already be in place.
    bool failAfterRename(const char* what, int err);
    bool start(const char* path, const struct stat* expected);
    // Calls make(name) with fresh hidden names until it succeeds (true; the
    // name is tmp_) or fails otherwise than by a clash (false, errno).
    template <typename Make>
    bool underFreshName(Make make);
    // The new file: unnamed where the filesystem has unnamed files and this
    // process can name them later, else under a fresh hidden name.
    bool createNew(mode_t mode);
    // Links the unnamed file into the folder under a fresh hidden name.
    bool giveName();
    // Gives the new file the old file's access ACL, read through the
    // handle on it that the walk opened, never by name again. When the old
    // file has none, the new one keeps none either.
    bool copyAcl();

    TargetWalk walk_;
    int fd_ = -1;
    std::string tmp_;
    struct stat old_ {};
    struct stat mine_ {};
    bool replacing_ = false;
    bool unnamed_ = false;
    bool expectOld_ = false;
    bool nameFromStart_ = false;
    bool copyMode_ = false;
    mode_t sourceMode_ = 0;
    bool failed_ = false;
    bool failedAfterRename_ = false;
    int error_ = 0;
};

// Opens the folder that holds the last name of path by the same walk
// (links followed only as the shared-folder rule allows), for making or
// removing that name with the *at calls: the folder's descriptor (opened for
// reading) with the name in `name`, whether or not it exists; -1 with errno
// otherwise. A link as the last name is not followed: the name is the link.
int openParentFolder(const char* path, std::string& name);

// A new private folder (mode 0700) under a given folder, made by name only
// in that folder as the trusted walk opens it, and then worked in through
// its descriptor. The folder stays when this goes; removeIfEmpty removes it.
class PrivateFolder {
public:
    PrivateFolder() = default;
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // Makes base/prefix plus six random characters; false with errno.
    bool create(const std::string& base, const std::string& prefix);

    const std::string& path() const { return path_; }
    // Removes the entry name (not a folder) of this folder.
    bool remove(const std::string& name) const;
    // Removes the folder when it is empty and still the one made here.
    void removeIfEmpty();

private:
    void close();

    int parent_ = -1;
    int fd_ = -1;
    std::string name_, path_;
};

// Opens the regular file at path for appending (O_WRONLY|O_APPEND|O_CLOEXEC,
// never blocking), creating it with `mode` (less the umask) when it is missing.
// The same walk and rules as FileReplacement: a link is followed only where
// the shared-folder rule allows; an existing file must be a regular file that
// nobody else planted and that this user may write; a missing one is created
// exclusively without following links (O_CREAT|O_EXCL|O_NOFOLLOW on the
// opened folder). Returns the descriptor, or -1 with errno (EACCES for a
// planted link/file, EINVAL/EISDIR for what is not a regular file, ...).
// Where others may write, a file with more than one name is refused too
// (EACCES): it is written in place, and another name may have been made
// for any file of this user's. When shared is given it tells whether the
// file lies where others may write (its folder, or a folder on the way
// that another user planted).
int openForAppend(const char* path, mode_t mode, bool* shared = nullptr);

// One name of makeFolders: the folder path, made with mode when it is
// missing (its parent must be there) and checked as makeFolders checks every
// folder on the way. made tells whether this call made it.
bool makeFolderStep(const std::string& path, mode_t mode, bool exact, bool* made);

// The folder p (no trailing slash), opened for reading as the folder of a
// name in it (which need not exist and is not followed): the walk enters it
// like every folder. -1 (EACCES) beneath a planted folder.
int openCheckedFolder(const std::string& p);

// Opens the folder at path for reading, making it and its missing parents
// with `mode` (less the umask; exactly `mode` with exact). Every name is
// walked as TargetWalk walks it, and a folder is entered only where nobody
// else could have put it: in a folder others may write, only one of this
// user's or of that folder's owner. -1 with errno (EACCES for what another
// user could have put on the way, ENOTDIR for a file there).
int makeFolders(const char* path, mode_t mode, bool exact = false);

// The same for the folder at path alone: its parent must be there. made
// tells whether this call made the folder; one that was there already is
// used only where makeFolders would use it.
int makeFolder(const char* path, mode_t mode, bool* made = nullptr);

// Replaces the file at path with size bytes of data. False with errno set
// to the reason of the step that failed (error() of FileReplacement).
bool replaceFile(const char* path, const void* data, size_t size);

// Replaces target with the contents of the regular file src, then removes
// src while it is still the file that was read; when the save fails (also
// after the rename) src is kept. Nothing changes when target
// may not be replaced, and when target already is src (the same name, a
// link to it or another name of it) the file is kept and that is success.
// False with errno set to the reason, as replaceFile.
bool replaceFileWith(const char* target, const char* src);

}  // namespace zvutil
