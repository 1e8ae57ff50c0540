#pragma once
// A scratch folder for benchmarks that write files: made once per run under
// /tmp (or /tmp itself when it cannot be made), and removed with what is
// left in it when the process that made it exits (not a forked child).
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

inline const std::string& benchFolder() {
    static const std::string f = [] {
        char tmpl[] = "/tmp/zvbench-XXXXXX";
        return std::string(mkdtemp(tmpl) ? tmpl : "/tmp");
    }();
    static const pid_t maker = [] {
        if (f != "/tmp")
            atexit([] {
                if (getpid() != maker) return;
                std::error_code ignored;
                std::filesystem::remove_all(f, ignored);
            });
        return getpid();
    }();
    return f;
}
