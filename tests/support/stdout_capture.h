#pragma once
// What the process writes to standard output (the libraries' log lines)
// while this lives, read through a pipe: unlike a capture into a file it
// works under a file size limit too.
#include <string>
#include <thread>

namespace zvtest {

class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Ends the capture (standard output goes where it went before) and
    // gives all that was written; later calls give the same text.
    const std::string& text();

private:
    void finish();

    int saved_ = -1;
    int readEnd_ = -1;
    std::thread reader_;
    std::string text_;
    bool done_ = false;
};

// How often needle occurs in text.
size_t occurrences(const std::string& text, const std::string& needle);

}  // namespace zvtest
