#pragma once
// Log lines of the SDK, camera and media libraries:
//   "[INFO] [file.cpp(42)] : message" / "[ERROR] [file.cpp(42)] : message"
// written to standard output. Use ZV_LOG_INFO / ZV_LOG_ERROR with printf forms.
// ZV_LOG_DEBUG is for normal outcomes worth tracing (a step that found
// nothing to do); its "[DEBUG]" lines appear only while the environment
// variable ZV_LOG_DEBUG is set.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zvlog {

inline const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

#if defined(__GNUC__)
__attribute__((format(printf, 4, 5)))
#endif
inline void write(const char* level, const char* file, int line, const char* fmt, ...) {
    char msg[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    std::fprintf(stdout, "[%s] [%s(%d)] : %s\n", level, baseName(file), line, msg);
    std::fflush(stdout);
}

inline bool debugEnabled() { return std::getenv("ZV_LOG_DEBUG") != nullptr; }

}  // namespace zvlog

#define ZV_LOG_INFO(...) ::zvlog::write("INFO", __FILE__, __LINE__, __VA_ARGS__)
#define ZV_LOG_ERROR(...) ::zvlog::write("ERROR", __FILE__, __LINE__, __VA_ARGS__)
#define ZV_LOG_DEBUG(...) \
    do { \
        if (::zvlog::debugEnabled()) ::zvlog::write("DEBUG", __FILE__, __LINE__, __VA_ARGS__); \
    } while (0)
