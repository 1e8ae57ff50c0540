#pragma once
// Where the SDK library's own file lies.
#include <string>

// An empty function whose address tells dladdr which file holds this library.
extern "C" void getCurrentDllPath();

namespace zvsdk {

// Path of the SDK library's file; empty (and the reason in *error) when the
// loader cannot tell.
std::string ownLibraryPath(std::string* error = nullptr);

// The folder part of path (up to, not including, its last '/'); empty when
// path has no '/'.
std::string folderOf(const std::string& path);

}  // namespace zvsdk
