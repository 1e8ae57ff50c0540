#pragma once
// A scratch folder for benchmarks that write files: made once per run under
// /tmp (or /tmp itself when it cannot be made).
#include <stdlib.h>

#include <string>

inline const std::string& benchFolder() {
    static const std::string f = [] {
        char tmpl[] = "/tmp/zvbench-XXXXXX";
        return std::string(mkdtemp(tmpl) ? tmpl : "/tmp");
    }();
    return f;
}
