// Simulated kernel uevent sockets: netlink datagram sockets of the
// NETLINK_KOBJECT_UEVENT family whose receive blocks until a uevent is
// injected or the socket is shut down.
#include <linux/netlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim/simcamera.h"

namespace zvsim {

namespace {
int fail(int err) {
    errno = err;
    return -1;
}
}  // namespace

int SimPlatform::socket(int domain, int type, int protocol) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failSocket_) {
        int e = failSocket_;
        failSocket_ = 0;
        return fail(e);
    }
    if (domain != AF_NETLINK || (type & 0xF) != SOCK_DGRAM || protocol != NETLINK_KOBJECT_UEVENT)
        return fail(EPROTONOSUPPORT);
    int fd = nextSocket_++;
    sockets_[fd] = Socket{};
    ++socketsCreated_;
    return fd;
}

int SimPlatform::setsockopt(int fd, int level, int /*name*/) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!sockets_.count(fd)) return fail(EBADF);
    if (level != SOL_SOCKET) return fail(ENOPROTOOPT);
    return 0;
}

int SimPlatform::bind(int fd, const struct sockaddr* address, socklen_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sockets_.find(fd);
    if (it == sockets_.end()) return fail(EBADF);
    if (failBind_) {
        int e = failBind_;
        failBind_ = 0;
        return fail(e);
    }
    if (!address || length < sizeof(struct sockaddr_nl)) return fail(EINVAL);
    struct sockaddr_nl nl;
    std::memcpy(&nl, address, sizeof nl);
    if (nl.nl_family != AF_NETLINK) return fail(EINVAL);
    it->second.bound = true;
    it->second.groups = nl.nl_groups;
    return 0;
}

ssize_t SimPlatform::recvmsg(int fd, struct msghdr* message) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!message) return fail(EFAULT);
    for (;;) {
        auto it = sockets_.find(fd);
        if (it == sockets_.end()) return fail(EBADF);
        Socket& s = it->second;
        if (s.shut) return 0;
        if (!s.queue.empty()) {
            Datagram d = std::move(s.queue.front());
            s.queue.pop_front();
            size_t copied = 0;
            for (size_t i = 0; i < message->msg_iovlen && copied < d.bytes.size(); ++i) {
                size_t n = std::min(message->msg_iov[i].iov_len, d.bytes.size() - copied);
                std::memcpy(message->msg_iov[i].iov_base, d.bytes.data() + copied, n);
                copied += n;
            }
            message->msg_flags = copied < d.bytes.size() ? MSG_TRUNC : 0;
            if (message->msg_name && message->msg_namelen >= sizeof(struct sockaddr_nl)) {
                struct sockaddr_nl from;
                std::memset(&from, 0, sizeof from);
                from.nl_family = AF_NETLINK;
                from.nl_pid = d.sender;
                from.nl_groups = 1;
                std::memcpy(message->msg_name, &from, sizeof from);
                message->msg_namelen = sizeof from;
            }
            message->msg_controllen = 0;
            return static_cast<ssize_t>(copied);
        }
        cv_.wait(lock);
    }
}

int SimPlatform::shutdown(int fd) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = sockets_.find(fd);
        if (it == sockets_.end()) return fail(EBADF);
        it->second.shut = true;
    }
    cv_.notify_all();
    return 0;
}

void SimPlatform::injectDatagram(std::vector<uint8_t> bytes, uint32_t senderPortId) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [fd, s] : sockets_)
            if (s.bound && !s.shut && (s.groups & 1u)) s.queue.push_back({bytes, senderPortId});
    }
    cv_.notify_all();
}

void SimPlatform::injectUevent(const std::string& header, uint32_t senderPortId) {
    std::string action = header.substr(0, header.find('@'));
    std::string devpath = header.find('@') == std::string::npos ? "" : header.substr(header.find('@') + 1);
    uint64_t seq;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        seq = ++seqnum_;
    }
    std::vector<std::string> lines = {header, "ACTION=" + action, "DEVPATH=" + devpath,
                                      "SEQNUM=" + std::to_string(seq)};
    std::vector<uint8_t> bytes;
    for (const auto& l : lines) {
        bytes.insert(bytes.end(), l.begin(), l.end());
        bytes.push_back(0);
    }
    injectDatagram(std::move(bytes), senderPortId);
}

std::string SimPlatform::deviceSysPath(const SimCamera& camera) const {
    return "/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(camera.captureIndex_ + 1) +
           "/1-" + std::to_string(camera.captureIndex_ + 1) + ":1.0";
}

std::shared_ptr<SimCamera> SimPlatform::plugCamera(SimCameraConfig cfg) {
    auto cam = addCamera(std::move(cfg));
    const std::string usb = deviceSysPath(*cam);
    injectUevent("add@" + usb);
    injectUevent("add@" + usb + "/video4linux" + cam->capturePath().substr(4));
    if (cam->config().metadataNode)
        injectUevent("add@" + usb + "/video4linux" + cam->metadataPath().substr(4));
    return cam;
}

void SimPlatform::unplugCamera(const std::shared_ptr<SimCamera>& camera) {
    camera->unplug();
    const std::string usb = deviceSysPath(*camera);
    if (camera->config().metadataNode)
        injectUevent("remove@" + usb + "/video4linux" + camera->metadataPath().substr(4));
    injectUevent("remove@" + usb + "/video4linux" + camera->capturePath().substr(4));
    injectUevent("remove@" + usb);
}

void SimPlatform::failSocket(int error) {
    std::lock_guard<std::mutex> lock(mutex_);
    failSocket_ = error;
}

void SimPlatform::failBind(int error) {
    std::lock_guard<std::mutex> lock(mutex_);
    failBind_ = error;
}

int SimPlatform::boundSockets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& [fd, s] : sockets_) n += s.bound ? 1 : 0;
    return n;
}

int SimPlatform::socketsCreated() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return socketsCreated_;
}

}  // namespace zvsim
