#pragma once
// File and text helpers of the still and book chains, and a small file-tree
// toolkit.
#include <string>

// True when the path names an existing entry.
bool isFileExist(const char* pathname);
// True for an existing regular file / directory (links followed).
bool isFile(const std::string& filename);
bool isDirectory(const std::string& filefodler);

// 1 when all of src was written to dst (a new file renamed over it once
// whole, as every replaced file); -1 when src cannot be read or is not a
// regular file (dst untouched); -2 when dst cannot be written or may not be
// replaced (dst as it was, unless the failure came after the rename, as
// logged). dst already being src is 1, the file kept. src is walked as a
// target is: a link that the shared-folder rule does not follow makes it -1.
// The copy is open to no more users than src: a new dst gets src's
// permission bits less the umask, a replaced one keeps its owner, group and
// ACL and only those of its bits that src has too.
int copyFile(const std::string& src, const std::string& dst);
// Copies a file or a directory tree; negative on the first failure, 0 for
// what is neither. The tree is read on opened folders, and a link in it is
// followed only where a target's walk follows one (where others may write,
// only a link of this user's or of the folder's owner; beneath a folder
// another user planted there, only this user's own): any other link is left
// out and logged, the rest is copied and the result is -1. A new folder gets
// the source folder's permission bits less the umask and files are copied as
// by copyFile; a folder already at the target is used only where makeFolders
// would use it (-1 otherwise, nothing written into it).
int copyFileOrDir(const std::string& old_path, const std::string& new_path);
// Removes a file or a directory tree; negative on the first failure. Links
// inside the tree are removed, never followed; the path to it is walked as
// for a file replacement.
int removeFileOrDir(const std::string& path);

// New texts the caller frees with free(): the last n + 1 characters of str
// (substrend) or its first n (substrendR); all of str when it is shorter.
// Null for a null str or when memory runs out.
char* substrend(const char* str, int n);
char* substrendR(const char* str, int n);
