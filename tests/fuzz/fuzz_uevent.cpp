// libFuzzer target: the datagrams of the hot-plug socket, read as kernel
// uevent headers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "uevent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string header = ueventHeader(reinterpret_cast<const char*>(data), size);
    std::string action, node;
    const UeventKind kind = classifyUevent(header, action, node);
    // What the listener relies on: the action is a prefix of the header, the
    // node its tail, and only a video node has one.
    if (kind != UeventKind::None && header.compare(0, action.size(), action) != 0) __builtin_trap();
    if (kind == UeventKind::VideoNode &&
        (node.empty() || header.compare(header.size() - node.size(), node.size(), node) != 0))
        __builtin_trap();
    if (kind == UeventKind::UsbInterface && !node.empty()) __builtin_trap();
    return 0;
}
