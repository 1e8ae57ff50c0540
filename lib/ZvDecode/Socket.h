#pragma once
// One message with its descriptors over a SOCK_SEQPACKET socket, for the
// client and the worker alike. Sending never raises SIGPIPE; received
// descriptors are close-on-exec, and any beyond those expected are closed.
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace zvdec {
namespace wire {

// Sends the n bytes at p as one message, with the count descriptors at
// fds (at most kMaxFds). False, with errno, when the peer is gone or the
// send fails.
constexpr size_t kMaxFds = 64;

inline bool sendMessageFds(int sock, const void* p, size_t n, const int* fds, size_t count) {
    if (count > kMaxFds) {
        errno = EINVAL;
        return false;
    }
    iovec iov{const_cast<void*>(p), n};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
    if (count > 0) {
        std::memset(control, 0, sizeof control);
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * count);
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * count);
        std::memcpy(CMSG_DATA(c), fds, sizeof(int) * count);
    }
    for (;;) {
        const ssize_t sent = sendmsg(sock, &msg, MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(n)) return true;
        if (sent < 0 && errno == EINTR) continue;
        if (sent >= 0) errno = EMSGSIZE;
        return false;
    }
}

// The same with one descriptor (where fd >= 0) or none.
inline bool sendMessage(int sock, const void* p, size_t n, int fd = -1) {
    return sendMessageFds(sock, p, n, &fd, fd >= 0 ? 1 : 0);
}

// Receives one message of at most cap bytes into p. Gives its length (a
// message longer than cap gives cap + 1: too long), 0 at the end of the
// stream, -1 on error (errno; EAGAIN on a non-blocking socket with nothing
// to read). fds gets the descriptors that came with it, up to maxFds (at
// most kMaxFds); count says how many. Any beyond maxFds are closed.
inline ssize_t receiveMessageFds(int sock, void* p, size_t cap, int* fds, size_t maxFds, size_t& count,
                                 int flags = 0) {
    count = 0;
    if (maxFds > kMaxFds) maxFds = kMaxFds;
    iovec iov{p, cap};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * (kMaxFds + 4))];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = recvmsg(sock, &msg, MSG_CMSG_CLOEXEC | MSG_TRUNC | flags);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < n; ++i) {
            int d;
            std::memcpy(&d, CMSG_DATA(c) + i * sizeof(int), sizeof d);
            if (count < maxFds) fds[count++] = d;
            else ::close(d);
        }
    }
    const bool cut = static_cast<size_t>(got) > cap || (msg.msg_flags & MSG_TRUNC);
    if (cut || (msg.msg_flags & MSG_CTRUNC)) {  // too long, or descriptors were dropped: not whole
        if (msg.msg_flags & MSG_CTRUNC) {
            for (size_t i = 0; i < count; ++i) ::close(fds[i]);
            count = 0;
        }
        return static_cast<ssize_t>(cap) + 1;
    }
    return got;
}

// The same for a message with at most one descriptor: fd gets it, or -1.
inline ssize_t receiveMessage(int sock, void* p, size_t cap, int& fd, int flags = 0) {
    size_t count = 0;
    const ssize_t got = receiveMessageFds(sock, p, cap, &fd, 1, count, flags);
    if (count == 0) fd = -1;
    return got;
}

}  // namespace wire
}  // namespace zvdec
