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
// logged). dst already being src is 1, the file kept.
int copyFile(const std::string& src, const std::string& dst);
// Copies a file or a directory tree; negative on the first failure. New
// folders (0755 less the umask) are made in the folder that the same walk
// as a file replacement opens.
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
