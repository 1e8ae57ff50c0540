// Hot-plug listener: kernel uevents on a netlink socket add and remove
// cameras of the live camera layer.
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Helper/zv_log.h"
#include "camera_seam.h"
#include "cameraiolinux.h"
#include "v4l2driver.h"

namespace {

constexpr size_t kUeventBufferSize = 4096;
constexpr int kReceiveQueueBytes = 0x1000000;
// A netlink socket cannot be shut down on Linux, so the receive also wakes
// on its own this often to look at the run flag.
constexpr int kReceiveWakeMs = 100;

// The listener's socket and run flag. Changed together under the mutex, so a
// listener that is still setting up sees a stop that came before its socket.
std::mutex g_hotplugMutex;
int hotplug_sock = -1;
std::atomic<int> runUSBDeviceListenThread{0};

using SharedLock = std::shared_lock<std::shared_mutex>;
using UniqueLock = std::unique_lock<std::shared_mutex>;

}  // namespace

void CameraIOLinux::startListener() {
    {
        std::lock_guard<std::mutex> lock(g_hotplugMutex);
        runUSBDeviceListenThread = 1;
    }
    try {
        m_listener = std::thread([] {
            try {
                usbListenFun(nullptr);
            } catch (const std::exception& e) {
                ZV_LOG_ERROR("usbListenFun %s\n", e.what());
            }
        });
    } catch (const std::exception& e) {
        ZV_LOG_ERROR("usbListenFun thread: %s\n", e.what());
    }
}

void CameraIOLinux::stopListener() {
    {
        std::lock_guard<std::mutex> lock(g_hotplugMutex);
        runUSBDeviceListenThread = 0;
        if (hotplug_sock > 0) {
            const CameraSeam& s = cameraSeam();
            s.shutdown(s.ctx, hotplug_sock, SHUT_RDWR);
            hotplug_sock = -1;
        }
    }
    // The shutdown wakes the receive; waiting here means a following init
    // starts the only listener.
    if (m_listener.joinable()) m_listener.join();
}

void* CameraIOLinux::usbListenFun(void*) {
    std::printf("run  in  usbListenFun ");
    const CameraSeam& s = cameraSeam();
    int sock = s.socket(s.ctx, AF_NETLINK, SOCK_DGRAM, NETLINK_KOBJECT_UEVENT);
    if (sock < 0) {
        std::printf("error getting socket: %s", std::strerror(errno));
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(g_hotplugMutex);
        if (!runUSBDeviceListenThread) {
            s.close(s.ctx, sock);
            return nullptr;
        }
        hotplug_sock = sock;
    }
    int queue = kReceiveQueueBytes;
    s.setsockopt(s.ctx, sock, SOL_SOCKET, SO_RCVBUFFORCE, &queue, sizeof queue);
    struct timeval wake = {0, kReceiveWakeMs * 1000};
    s.setsockopt(s.ctx, sock, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
    struct sockaddr_nl address;
    std::memset(&address, 0, sizeof address);
    address.nl_family = AF_NETLINK;
    address.nl_pid = static_cast<__u32>(getpid());
    address.nl_groups = 1;
    int bound = s.bind(s.ctx, sock, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
    if (bound < 0 && errno == EADDRINUSE) {
        // Another netlink socket of the process holds the process id as its
        // port: let the kernel choose one.
        address.nl_pid = 0;
        bound = s.bind(s.ctx, sock, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
    }
    if (bound < 0) {
        std::printf("bind failed: %s", std::strerror(errno));
        std::lock_guard<std::mutex> lock(g_hotplugMutex);
        if (hotplug_sock == sock) hotplug_sock = -1;
        s.close(s.ctx, sock);
        return nullptr;
    }

    // One byte more than is received, so the text always ends in a zero.
    char buffer[kUeventBufferSize + 1];
    while (runUSBDeviceListenThread) {
        std::memset(buffer, 0, sizeof buffer);
        struct sockaddr_nl from;
        std::memset(&from, 0, sizeof from);
        struct iovec iov = {buffer, kUeventBufferSize};
        struct msghdr message;
        std::memset(&message, 0, sizeof message);
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &iov;
        message.msg_iovlen = 1;
        ssize_t n = s.recvmsg(s.ctx, sock, &message, 0);
        if (n <= 0) {
            if (!runUSBDeviceListenThread) break;
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            // Shut down from elsewhere or a broken socket: nothing more comes.
            break;
        }
        // Only the kernel speaks on port 0; anything else could be forged.
        if (message.msg_namelen < sizeof from || from.nl_family != AF_NETLINK || from.nl_pid != 0) {
            ZV_LOG_INFO("uevent from port %u ignored ", static_cast<unsigned>(from.nl_pid));
            continue;
        }
        try {
            std::string header = ueventHeader(buffer, std::min(static_cast<size_t>(n), kUeventBufferSize));
            std::string action, node;
            switch (classifyUevent(header, action, node)) {
            case UeventKind::UsbInterface:
                ZV_LOG_INFO("usb event %s ", action.c_str());
                if (action == "add") std::printf(" usbListenFun device add  ");
                if (action == "remove") std::printf(" usbListenFun device remove  ");
                break;
            case UeventKind::VideoNode: {
                ZV_LOG_INFO("v4l2 event: %s   device:%s ", action.c_str(), node.c_str());
                std::string path = "/dev/" + node;
                CameraIOLinux* layer;
                {
                    SharedLock lock(g_camera_mutex);
                    layer = g_camera;
                }
                // The layer outlives its listener: uninit waits for this thread.
                if (!layer) break;
                if (action == "add") {
                    layer->cameraDeviceAdd(path);
                } else if (action == "remove") {
                    std::printf("******************remove");
                    layer->cameraDeviceRemove(path);
                }
                break;
            }
            case UeventKind::None:
                break;
            }
        } catch (const std::exception& e) {
            ZV_LOG_ERROR("usbListenFun %s\n", e.what());
        }
    }
    s.close(s.ctx, sock);
    return nullptr;
}

void CameraIOLinux::cameraDeviceAdd(const std::string& path) {
    // Opening a new node may wait for its permissions: done without the lock.
    std::vector<CameraDevice*> fresh;
    V4l2Driver::readBaseInfo(path, fresh, 1);
    if (fresh.empty()) return;
    long id = -1;
    {
        UniqueLock lock(g_camera_mutex);
        if (g_camera == this) {
            bool known = false;
            for (const CameraDevice* d : devices) known = known || (d && d->path == path);
            if (!known) {
                id = static_cast<long>(devices.size());
                fresh[0]->id = id;
                devices.push_back(fresh[0]);
                fresh.clear();
                attachControllers(true);
            }
        }
    }
    for (auto* d : fresh) delete d;
    if (id < 0) return;
    DeviceChangedCallback callback;
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        callback = deviceChangeCallback;
    }
    if (callback)
        callback(USB_DEVICE_CHANGE_ADD, id);
    else
        ZV_LOG_INFO("deviceChangeCallback is null");
}

void CameraIOLinux::cameraDeviceRemove(const std::string& path) {
    ZV_LOG_INFO("cameraDeviceRemove path:%s ", path.c_str());
    long removed = -1;
    for (;;) {
        // End the device's preview first; its thread is waited for without
        // any lock, then the record goes under the exclusive lock.
        PreviewPtr running;
        {
            SharedLock lock(g_camera_mutex);
            if (g_camera != this) return;
            for (CameraDevice* d : devices)
                if (d && d->path == path) {
                    running = requestStop(d);
                    break;
                }
        }
        if (running) {
            waitFinished(running);
            continue;
        }
        UniqueLock lock(g_camera_mutex);
        if (g_camera != this) return;
        long index = -1;
        for (size_t i = 0; i < devices.size(); ++i)
            if (devices[i] && devices[i]->path == path) {
                index = static_cast<long>(i);
                break;
            }
        // Not a device of the list, e.g. the metadata node of a camera.
        if (index < 0) return;
        bool busy;
        {
            std::lock_guard<std::mutex> threads(m_threadMutex);
            auto it = m_previews.find(devices[static_cast<size_t>(index)]);
            busy = it != m_previews.end() && !it->second->finished;
        }
        if (busy) continue;  // started again meanwhile: stop that one too
        ZV_LOG_INFO("find remove device:%ld path:%s ", index, path.c_str());
        if (cameraDeviceRemove(index)) removed = index;
        break;
    }
    if (removed < 0) return;
    DeviceChangedCallback callback;
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        callback = deviceChangeCallback;
    }
    if (callback) callback(USB_DEVICE_CHANGE_REMOVE, removed);
}
