#pragma once
// File and text helpers of the still and book chains, and a small file-tree
// toolkit.
#include <string>

// True when the path names an existing entry.
bool isFileExist(const char* pathname);
// True for an existing regular file / directory (links followed).
bool isFile(const std::string& filename);
bool isDirectory(const std::string& filefodler);

// 1 when all of src was written to dst (created or truncated); -1 when src
// cannot be read (dst untouched); -2 when dst cannot be written.
int copyFile(const std::string& src, const std::string& dst);
// Copies a file or a directory tree; negative on the first failure.
int copyFileOrDir(const std::string& old_path, const std::string& new_path);
// Removes a file or a directory tree; negative on the first failure. Links
// inside the tree are removed, never followed.
int removeFileOrDir(const std::string& path);

// New texts the caller frees with free(): the last n + 1 characters of str
// (substrend) or its first n (substrendR); all of str when it is shorter.
// Null for a null str or when memory runs out.
char* substrend(const char* str, int n);
char* substrendR(const char* str, int n);
