// Running a test program from a folder of the test's own.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "repair_scenes.h"
#include "temp_dir.h"

namespace zvtest {

// The copy is made only when no executable of that name is in the folder yet, so later calls reuse
// it. A failed copy gives an empty string and leaves status untouched.
std::string runCopiedProgram(const std::string& program, const std::string& folder,
                             const std::vector<std::string>& args, int* status)
{
    const std::string exe = folder + "/" + program.substr(program.rfind('/') + 1);
    if (access(exe.c_str(), X_OK) != 0) {
        if (!writeFile(exe, readFile(program)) || chmod(exe.c_str(), 0755) != 0) return {};
    }
    std::string cmd = "'" + exe + "'";
    for (const std::string& a : args) cmd += " '" + a + "'";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // This is the wait status: exit code 3 arrives as 768, and WEXITSTATUS turns it back.
    const int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

}  // namespace zvtest
