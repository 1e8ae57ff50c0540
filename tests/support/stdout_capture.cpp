/*
 * Redirects standard output into a pipe and collects what arrives on a thread of its own, so a
 * writer does not stall on a full pipe. finish() ends the capture once, whether text() or the
 * destructor calls it first.
 */
#include "stdout_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zvtest {

StdoutCapture::StdoutCapture() {
    int fds[2];
    std::fflush(stdout);
    if (pipe2(fds, O_CLOEXEC) != 0) {
        // With done_ set, finish() does nothing and text() stays empty.
        done_ = true;
        return;
    }
    saved_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ < 0 || dup2(fds[1], STDOUT_FILENO) < 0) {
        close(fds[0]);
        close(fds[1]);
        if (saved_ >= 0) close(saved_);
        saved_ = -1;
        done_ = true;
        return;
    }
    close(fds[1]);
    readEnd_ = fds[0];
    reader_ = std::thread([this] {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(readEnd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text_.append(buf, static_cast<size_t>(n));
        }
    });
}

StdoutCapture::~StdoutCapture() { finish(); }

void StdoutCapture::finish() {
    if (done_) return;
    done_ = true;
    std::fflush(stdout);
    // Standard output back in place closes the pipe's last write end.
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    // join comes before text_ is handed out and before readEnd_ is closed, since the reader uses
    // both.
    reader_.join();
    close(readEnd_);
}

const std::string& StdoutCapture::text() {
    finish();
    return text_;
}

size_t occurrences(const std::string& text, const std::string& needle) {
    // An empty needle would be found at the same place for ever. Matches do not overlap: "aa"
    // occurs once in "aaa".
    if (needle.empty()) return 0;
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

}  // namespace zvtest
