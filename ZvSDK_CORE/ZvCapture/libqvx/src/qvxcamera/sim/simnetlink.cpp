// Simulated kernel uevent sockets: netlink datagram sockets of the
// NETLINK_KOBJECT_UEVENT family whose receive blocks until a uevent is
// injected or the socket is shut down.
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>

#include "sim/simcamera.h"

namespace zvsim {

namespace {
// Returns -1 with errno set, so the simulated calls can report errors the way the system calls do
// in a single return.
int fail(int err) {
    errno = err;
    return -1;
}
}  // namespace

int SimPlatform::socket(int domain, int type, int protocol) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An injected error is used once and comes before the argument checks. Clearing it wakes
    // waitSocketFaultsMet.
    if (failSocket_) {
        int e = failSocket_;
        failSocket_ = 0;
        cv_.notify_all();
        return fail(e);
    }
    // The mask removes flags such as SOCK_CLOEXEC that Linux lets callers combine with the type.
    if (domain != AF_NETLINK || (type & 0xF) != SOCK_DGRAM || protocol != NETLINK_KOBJECT_UEVENT)
        return fail(EPROTONOSUPPORT);
    int fd = nextSocket_++;
    sockets_[fd] = Socket{};
    ++socketsCreated_;
    return fd;
}

// Only the receive timeout has an effect; other SOL_SOCKET options are accepted and ignored.
int SimPlatform::setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sockets_.find(fd);
    if (it == sockets_.end()) return fail(EBADF);
    if (level != SOL_SOCKET) return fail(ENOPROTOOPT);
    if (name == SO_RCVTIMEO) {
        if (!value || length < sizeof(struct timeval)) return fail(EINVAL);
        struct timeval tv;
        std::memcpy(&tv, value, sizeof tv);
        // Seconds and microseconds become whole milliseconds: 1 s and 250000 us give 1250. The
        // second copy remembers the latest value set on any socket, for receiveTimeoutMs().
        it->second.receiveTimeoutMs = static_cast<int>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
        receiveTimeoutMs_ = it->second.receiveTimeoutMs;
    }
    return 0;
}

int SimPlatform::bind(int fd, const struct sockaddr* address, socklen_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sockets_.find(fd);
    if (it == sockets_.end()) return fail(EBADF);
    // The descriptor is checked first, so a bad one doesn't use up the injected error.
    if (failBind_) {
        int e = failBind_;
        failBind_ = 0;
        cv_.notify_all();
        return fail(e);
    }
    if (!address || length < sizeof(struct sockaddr_nl)) return fail(EINVAL);
    struct sockaddr_nl nl;
    std::memcpy(&nl, address, sizeof nl);
    if (nl.nl_family != AF_NETLINK) return fail(EINVAL);
    it->second.bound = true;
    it->second.groups = nl.nl_groups;
    // Wakes waitBound, which lets a test hold back its events until a listener exists.
    cv_.notify_all();
    return 0;
}

ssize_t SimPlatform::recvmsg(int fd, struct msghdr* message) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!message) return fail(EFAULT);
    for (;;) {
        // Looked up afresh on each pass, since the lock is released while waiting and the socket
        // may have changed by then.
        auto it = sockets_.find(fd);
        if (it == sockets_.end()) return fail(EBADF);
        Socket& s = it->second;
        // Shutdown wins over queued datagrams: they are not delivered and the caller sees 0.
        if (s.shut) return 0;
        if (!s.queue.empty()) {
            Datagram d = std::move(s.queue.front());
            s.queue.pop_front();
            size_t copied = 0;
            // One datagram is spread over the caller's buffers in order. What doesn't fit is lost,
            // as the datagram has left the queue: 100 bytes into a single 64-byte buffer return 64
            // with MSG_TRUNC.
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
                // The injected port id is passed on as the sender, so a receiver that checks where
                // a message came from can be tested.
                from.nl_pid = d.sender;
                from.nl_groups = 1;
                std::memcpy(message->msg_name, &from, sizeof from);
                message->msg_namelen = sizeof from;
            }
            message->msg_controllen = 0;
            return static_cast<ssize_t>(copied);
        }
        // Counted and announced under the lock, because waitUeventsHandled takes a waiting
        // receiver as the sign that earlier datagrams are done with.
        ++waitingReceivers_;
        cv_.notify_all();
        bool timedOut = false;
        if (s.receiveTimeoutMs > 0)
            timedOut = cv_.wait_for(lock, std::chrono::milliseconds(s.receiveTimeoutMs)) ==
                       std::cv_status::timeout;
        else
            cv_.wait(lock);
        --waitingReceivers_;
        if (timedOut) {
            // A datagram or a shutdown can arrive just as the wait expires. Checking again lets
            // the loop deliver it instead of reporting EAGAIN.
            auto again = sockets_.find(fd);
            if (again != sockets_.end() && again->second.queue.empty() && !again->second.shut) {
                ++receiveTimeouts_;
                return fail(EAGAIN);
            }
        }
    }
}

// An empty queue alone isn't enough, as the receiver may still be working on the datagram it took.
// With a single receiver, its return to waiting in recvmsg shows that it has finished.
bool SimPlatform::waitUeventsHandled(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const auto& [fd, s] : sockets_)
            if (!s.queue.empty()) return false;
        return waitingReceivers_ > 0;
    });
}

int SimPlatform::shutdown(int fd) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = sockets_.find(fd);
        if (it == sockets_.end()) return fail(EBADF);
        // Recorded even when the shutdown is refused, so receiveTimeoutsSinceShutdown counts from
        // the latest attempt either way.
        timeoutsAtShutdown_ = receiveTimeouts_;
        if (refuseShutdown_) return fail(EOPNOTSUPP);
        it->second.shut = true;
    }
    cv_.notify_all();
    return 0;
}

void SimPlatform::injectDatagram(std::vector<uint8_t> bytes, uint32_t senderPortId) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Each bound, open socket subscribed to group 1 gets its own copy. With no such socket the
        // datagram is dropped, not kept for later listeners.
        for (auto& [fd, s] : sockets_)
            if (s.bound && !s.shut && (s.groups & 1u)) s.queue.push_back({bytes, senderPortId});
    }
    cv_.notify_all();
}

void SimPlatform::injectUevent(const std::string& header, uint32_t senderPortId) {
    // For "add@/devices/x" the action is "add" and the path "/devices/x". Without an '@' the whole
    // header is the action and the path is empty.
    std::string action = header.substr(0, header.find('@'));
    std::string devpath = header.find('@') == std::string::npos ? "" : header.substr(header.find('@') + 1);
    uint64_t seq;
    {
        // The lock ends with this block because injectDatagram takes the same mutex, which can't
        // be locked twice by one thread.
        std::lock_guard<std::mutex> lock(mutex_);
        seq = ++seqnum_;
    }
    std::vector<std::string> lines = {header, "ACTION=" + action, "DEVPATH=" + devpath,
                                      "SEQNUM=" + std::to_string(seq)};
    std::vector<uint8_t> bytes;
    for (const auto& l : lines) {
        bytes.insert(bytes.end(), l.begin(), l.end());
        // Each string ends with a zero byte, the last one included, and the receiver splits the
        // message there.
        bytes.push_back(0);
    }
    injectDatagram(std::move(bytes), senderPortId);
}

std::string SimPlatform::deviceSysPath(const SimCamera& camera) const {
    // Capture index 0 gives port 1-1, so cameras with different indexes get different paths.
    return "/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(camera.captureIndex_ + 1) +
           "/1-" + std::to_string(camera.captureIndex_ + 1) + ":1.0";
}

std::shared_ptr<SimCamera> SimPlatform::plugCamera(SimCameraConfig cfg) {
    // The camera is added before any event goes out, so a listener that reacts at once can find
    // it. Events run from the USB device to its video nodes.
    auto cam = addCamera(std::move(cfg));
    const std::string usb = deviceSysPath(*cam);
    injectUevent("add@" + usb);
    // Dropping four characters turns a path such as /dev/video0 into /video0.
    injectUevent("add@" + usb + "/video4linux" + cam->capturePath().substr(4));
    if (cam->config().metadataNode)
        injectUevent("add@" + usb + "/video4linux" + cam->metadataPath().substr(4));
    return cam;
}

void SimPlatform::unplugCamera(const std::shared_ptr<SimCamera>& camera) {
    // The camera goes first, then the events in the reverse order of plugCamera, with the parent
    // device last.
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

// Unlike the socket and bind errors, this setting stays until it is changed.
void SimPlatform::refuseSocketShutdown(bool refuse) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuseShutdown_ = refuse;
}

void SimPlatform::failBind(int error) {
    std::lock_guard<std::mutex> lock(mutex_);
    failBind_ = error;
}

// The caller must hold mutex_; waitBound calls this from inside its wait, where the lock is
// already taken.
int SimPlatform::boundLocked() const {
    int n = 0;
    for (const auto& [fd, s] : sockets_) n += s.bound ? 1 : 0;
    return n;
}

int SimPlatform::boundSockets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boundLocked();
}

bool SimPlatform::waitBound(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns true at once if a socket is already bound, and false when the time runs out.
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return boundLocked() != 0; });
}

int SimPlatform::receiveTimeouts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return receiveTimeouts_;
}

int SimPlatform::receiveTimeoutMs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return receiveTimeoutMs_;
}

bool SimPlatform::socketFaultsPending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failSocket_ != 0 || failBind_ != 0;
}

// True once both injected errors have been used up, or at once if none was set.
bool SimPlatform::waitSocketFaultsMet(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return failSocket_ == 0 && failBind_ == 0; });
}

int SimPlatform::receiveTimeoutsSinceShutdown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return receiveTimeouts_ - timeoutsAtShutdown_;
}

// Attempts that failed are not counted.
int SimPlatform::socketsCreated() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return socketsCreated_;
}

}  // namespace zvsim
