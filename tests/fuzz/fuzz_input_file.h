#pragma once
// A private scratch folder of one fuzz process: each input is written to a
// file there before the parser under test reads it from disk.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace zvfuzz {

// The folder, made on first use and removed (with its files) at exit.
inline const std::string& scratchDir() {
    static const std::string dir = [] {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string t = std::string(base) + "/zvfuzz-XXXXXX";
        if (!mkdtemp(&t[0])) std::abort();
        static std::string cleanup;
        cleanup = "rm -rf '" + t + "'";
        std::atexit([] { (void)std::system(cleanup.c_str()); });
        return t;
    }();
    return dir;
}

// Writes the bytes to path; false when the file cannot be written.
inline bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
    return std::fclose(f) == 0 && ok;
}

}  // namespace zvfuzz
