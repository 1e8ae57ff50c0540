/*
 * Decides which set of system calls the camera code runs on: an installed table, a simulated
 * platform or the real operating system. The sys functions adapt the plain calls to the table's
 * signatures and ignore the leading context pointer. cameraSeam looks the choice up on each call,
 * with an installed table taking precedence over the environment, so callers should ask it rather
 * than keep an earlier answer.
 */
#include "camera_seam.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "sim/simcamera.h"

namespace {

void* sysOpendir(void*, const char* path) { return ::opendir(path); }
struct dirent* sysReaddir(void*, void* dir) { return ::readdir(static_cast<DIR*>(dir)); }
int sysClosedir(void*, void* dir) { return ::closedir(static_cast<DIR*>(dir)); }
// Close-on-exec keeps camera descriptors from leaking into programs the process starts; sysSocket
// does the same for sockets.
int sysOpen(void*, const char* path, int flags) { return ::open(path, flags | O_CLOEXEC); }
int sysClose(void*, int fd) { return ::close(fd); }
int sysIoctl(void*, int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
int sysPoll(void*, struct pollfd* fds, nfds_t n, int timeoutMs) { return ::poll(fds, n, timeoutMs); }
void* sysMmap(void*, void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    return ::mmap(addr, length, prot, flags, fd, offset);
}
int sysMunmap(void*, void* addr, size_t length) { return ::munmap(addr, length); }
FILE* sysFopen(void*, const char* path, const char* mode) { return std::fopen(path, mode); }
int sysFclose(void*, FILE* file) { return std::fclose(file); }
int sysUsleep(void*, unsigned int usec) { return ::usleep(usec); }
int sysSocket(void*, int domain, int type, int protocol) {
    return ::socket(domain, type | SOCK_CLOEXEC, protocol);
}
int sysSetsockopt(void*, int fd, int level, int name, const void* value, socklen_t length) {
    return ::setsockopt(fd, level, name, value, length);
}
int sysBind(void*, int fd, const struct sockaddr* address, socklen_t length) {
    return ::bind(fd, address, length);
}
ssize_t sysRecvmsg(void*, int fd, struct msghdr* message, int flags) {
    return ::recvmsg(fd, message, flags);
}
int sysShutdown(void*, int fd, int how) { return ::shutdown(fd, how); }
char* sysRealpath(void*, const char* path, char* resolved) { return ::realpath(path, resolved); }

// Filled by position, so the order must follow CameraSeam's fields. The context is null because
// the adapters do not use it.
const CameraSeam kSystemSeam = {nullptr,   sysOpendir,    sysReaddir, sysClosedir, sysOpen,
                                sysClose,  sysIoctl,      sysPoll,    sysMmap,     sysMunmap,
                                sysFopen,  sysFclose,     sysUsleep,  sysSocket,   sysSetsockopt,
                                sysBind,   sysRecvmsg,    sysShutdown, sysRealpath};

// Serialises calls to setCameraSeam; cameraSeam does not take it and goes by the atomic flag.
std::mutex g_seamMutex;
CameraSeam g_installed;
std::atomic<bool> g_hasInstalled{false};

bool simulatedByEnvironment() {
    const char* v = std::getenv("ZV_SIMULATED_CAMERA");
    // Only the exact text 1 turns simulation on; values such as true or 01 do not.
    return v && std::strcmp(v, "1") == 0;
}

}  // namespace

// Gives the real calls even while another table is installed or simulation is on.
const CameraSeam& systemCameraSeam() { return kSystemSeam; }

const CameraSeam& cameraSeam() {
    // The acquire pairs with the release in setCameraSeam, so a reader that sees the flag also
    // sees the table copied before it.
    if (g_hasInstalled.load(std::memory_order_acquire)) return g_installed;
    // The environment is read once, on the first call that finds no installed table; later changes
    // to the variable have no effect.
    static const bool simulated = simulatedByEnvironment();
    if (simulated) return zvsim::SimPlatform::environmentPlatform().seam();
    return kSystemSeam;
}

void setCameraSeam(const CameraSeam* seam) {
    std::lock_guard<std::mutex> lock(g_seamMutex);
    if (seam) {
        // The table is copied, so the caller's object need not outlive this call. The copy must
        // come before the flag is raised.
        g_installed = *seam;
        g_hasInstalled.store(true, std::memory_order_release);
    } else {
        // Only the flag is lowered; the old table stays in place, and the choice falls back to the
        // environment or the real system.
        g_hasInstalled.store(false, std::memory_order_release);
    }
}
