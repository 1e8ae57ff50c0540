#pragma once
// Whether a file changed while it was read: its device, inode, size,
// modification and change times, taken from its open descriptor before and
// after the read. A reader that finds them different reads once more, and
// where they differ again gives the failure: it never passes off bytes of
// two states of the file as one.
#include <sys/stat.h>
#include <time.h>

namespace zvutil {

struct FileState {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    bool operator==(const FileState& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
    bool operator!=(const FileState& o) const { return !(*this == o); }
};

// The state of the regular file open at fd; false for anything else.
inline bool fileStateOf(int fd, FileState& s) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    return true;
}

enum class Settled { Yes, Changing, NotAFile };

// The state of the file open at fd once its last change lies in a tick of
// the file system's clock that has passed: a change within the tick of the
// state taken would leave the times as they are, and a change during the
// read would go unseen. A file changed in every tick for 50 ms is
// Changing.
inline Settled settledFileState(int fd, FileState& s) {
    for (int i = 0; i < 50; ++i) {
        if (!fileStateOf(fd, s)) return Settled::NotAFile;
        timespec now{};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (s.ctime.tv_sec < now.tv_sec || (s.ctime.tv_sec == now.tv_sec && s.ctime.tv_nsec < now.tv_nsec))
            return Settled::Yes;
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    return Settled::Changing;
}

}  // namespace zvutil
