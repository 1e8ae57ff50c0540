// Reading of kernel uevent headers: which USB interface or video node a
// datagram of the hot-plug socket names.
#include "uevent.h"

#include <cstring>

std::string ueventHeader(const char* data, size_t length) {
    if (!data) return std::string();
    return std::string(data, strnlen(data, length));
}

namespace {
bool wordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool allWord(const std::string& s, size_t from) {
    for (size_t i = from; i < s.size(); ++i)
        if (!wordChar(s[i])) return false;
    return from < s.size();
}
// "." of the two patterns: anything but a line end.
bool anyChars(const std::string& s, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (s[i] == '\n' || s[i] == '\r') return false;
    return true;
}
}  // namespace

// Whole-header matches of "(\w+)@.*?:1.0" (a USB interface) and
// "(\w+)@.*?/video4linux/(vid\w+)" (a video node).
UeventKind classifyUevent(const std::string& header, std::string& action, std::string& node) {
    size_t at = header.find('@');
    if (at == std::string::npos || at == 0) return UeventKind::None;
    for (size_t i = 0; i < at; ++i)
        if (!wordChar(header[i])) return UeventKind::None;
    const size_t n = header.size();
    if (n >= at + 5 && header[n - 4] == ':' && header[n - 3] == '1' && header[n - 1] == '0' &&
        anyChars(header, at + 1, n - 4) && header[n - 2] != '\n' && header[n - 2] != '\r') {
        action = header.substr(0, at);
        node.clear();
        return UeventKind::UsbInterface;
    }
    static const std::string kDir = "/video4linux/";
    size_t slash = header.rfind('/');
    if (slash == std::string::npos || slash < at) return UeventKind::None;
    size_t name = slash + 1;
    if (header.compare(name, 3, "vid") != 0 || !allWord(header, name + 3)) return UeventKind::None;
    if (name < kDir.size() || name - kDir.size() < at + 1) return UeventKind::None;
    if (header.compare(name - kDir.size(), kDir.size(), kDir) != 0) return UeventKind::None;
    if (!anyChars(header, at + 1, name - kDir.size())) return UeventKind::None;
    action = header.substr(0, at);
    node = header.substr(name);
    return UeventKind::VideoNode;
}
