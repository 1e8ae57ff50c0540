#pragma once
// Every platform call of the camera library goes through one table. The
// production table calls the system; tests and the simulated camera install
// their own. ctx is handed back to every call.
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstdio>

struct CameraSeam {
    void* ctx;
    void* (*opendir)(void* ctx, const char* path);
    struct dirent* (*readdir)(void* ctx, void* dir);
    int (*closedir)(void* ctx, void* dir);
    int (*open)(void* ctx, const char* path, int flags);
    int (*close)(void* ctx, int fd);
    int (*ioctl)(void* ctx, int fd, unsigned long request, void* arg);
    int (*poll)(void* ctx, struct pollfd* fds, nfds_t n, int timeoutMs);
    void* (*mmap)(void* ctx, void* addr, size_t length, int prot, int flags, int fd, off_t offset);
    int (*munmap)(void* ctx, void* addr, size_t length);
    FILE* (*fopen)(void* ctx, const char* path, const char* mode);
    int (*fclose)(void* ctx, FILE* file);
    int (*usleep)(void* ctx, unsigned int usec);
    // Netlink uevent socket of the hot-plug listener.
    int (*socket)(void* ctx, int domain, int type, int protocol);
    int (*setsockopt)(void* ctx, int fd, int level, int name, const void* value,
                      socklen_t length);
    int (*bind)(void* ctx, int fd, const struct sockaddr* address, socklen_t length);
    ssize_t (*recvmsg)(void* ctx, int fd, struct msghdr* message, int flags);
    int (*shutdown)(void* ctx, int fd, int how);
    // Path resolution (chip control's discovery); null means the system's.
    char* (*realpath)(void* ctx, const char* path, char* resolved);
};

// The table in use: an installed one, else the simulated camera when
// ZV_SIMULATED_CAMERA=1 is set, else the system calls.
const CameraSeam& cameraSeam();
const CameraSeam& systemCameraSeam();
// Installs a table (copied); null goes back to the default choice.
void setCameraSeam(const CameraSeam* seam);
