#pragma once
// The CPU time of this process's decode workers (zvdec::testing::workerPids),
// from /proc/<pid>/stat: a read through them costs theirs as well as the
// caller's. A worker that ends during a read takes its time with it.
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "DecodeTesting.h"

namespace zvfuzz {

inline double workerCpuSeconds() {
    static const long ticks = sysconf(_SC_CLK_TCK);
    double total = 0;
    for (pid_t pid : zvdec::testing::workerPids()) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
        FILE* f = std::fopen(path, "re");
        if (!f) continue;
        char buf[1024];
        const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        buf[n] = '\0';
        const char* p = std::strrchr(buf, ')');  // after the command name
        if (!p) continue;
        // utime and stime are the 14th and 15th fields; the state is the 3rd.
        unsigned long long utime = 0, stime = 0;
        int field = 2;
        for (const char* s = p + 1; *s && field < 15;) {
            while (*s == ' ') ++s;
            ++field;
            if (field == 14) utime = std::strtoull(s, nullptr, 10);
            else if (field == 15) stime = std::strtoull(s, nullptr, 10);
            while (*s && *s != ' ') ++s;
        }
        total += double(utime + stime) / double(ticks > 0 ? ticks : 100);
    }
    return total;
}

}  // namespace zvfuzz
