#pragma once
// One message with at most one descriptor over a SOCK_SEQPACKET socket,
// for the client and the worker alike. Sending never raises SIGPIPE;
// received descriptors are close-on-exec, and any beyond the one expected
// are closed.
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace zvdec {
namespace wire {

// Sends the n bytes at p as one message, with fd (where fd >= 0). False,
// with errno, when the peer is gone or the send fails.
inline bool sendMessage(int sock, const void* p, size_t n, int fd = -1) {
    iovec iov{const_cast<void*>(p), n};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (fd >= 0) {
        std::memset(control, 0, sizeof control);
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    for (;;) {
        const ssize_t sent = sendmsg(sock, &msg, MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(n)) return true;
        if (sent < 0 && errno == EINTR) continue;
        if (sent >= 0) errno = EMSGSIZE;
        return false;
    }
}

// Receives one message of at most cap bytes into p. Gives its length (a
// message longer than cap gives cap + 1: too long), 0 at the end of the
// stream, -1 on error (errno; EAGAIN on a non-blocking socket with nothing
// to read). fd gets the descriptor that came with it, or -1.
inline ssize_t receiveMessage(int sock, void* p, size_t cap, int& fd, int flags = 0) {
    fd = -1;
    iovec iov{p, cap};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = recvmsg(sock, &msg, MSG_CMSG_CLOEXEC | MSG_TRUNC | flags);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int d;
            std::memcpy(&d, CMSG_DATA(c) + i * sizeof(int), sizeof d);
            if (fd < 0) fd = d;
            else ::close(d);
        }
    }
    if (static_cast<size_t>(got) > cap || (msg.msg_flags & MSG_TRUNC)) return static_cast<ssize_t>(cap) + 1;
    if (msg.msg_flags & MSG_CTRUNC) {  // descriptors were dropped: the message is not whole
        if (fd >= 0) ::close(fd);
        fd = -1;
        return static_cast<ssize_t>(cap) + 1;
    }
    return got;
}

}  // namespace wire
}  // namespace zvdec
