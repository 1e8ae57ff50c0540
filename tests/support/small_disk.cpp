#include "small_disk.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "write_limit.h"

namespace zvtest {

long onSmallDisk(size_t bytes, const std::function<long(const std::string& folder)>& fn) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return kNoResult;
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return kNoResult;
    }
    if (pid == 0) {
        close(pipeFds[0]);
        long result = kNoSmallDisk;
        char folder[] = "/tmp/zv-small-disk-XXXXXX";
        if (unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mkdtemp(folder)) {
            const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
            if (mount("zv-small-disk", folder, "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
                result = fn(folder);
                umount2(folder, MNT_DETACH);
            }
            rmdir(folder);
        }
        const ssize_t w = write(pipeFds[1], &result, sizeof result);
        _exit(w == static_cast<ssize_t>(sizeof result) ? 0 : 1);
    }
    close(pipeFds[1]);
    long result = kNoResult;
    ssize_t got;
    do {
        got = read(pipeFds[0], &result, sizeof result);
    } while (got < 0 && errno == EINTR);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return got == static_cast<ssize_t>(sizeof result) ? result : kNoResult;
}

}  // namespace zvtest
