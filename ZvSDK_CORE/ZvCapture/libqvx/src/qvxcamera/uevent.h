#pragma once
#include <cstddef>
#include <string>

// What a uevent header (the text up to the first zero byte) names.
enum class UeventKind { None, UsbInterface, VideoNode };
UeventKind classifyUevent(const std::string& header, std::string& action, std::string& node);
// The header of a received datagram: its text up to the first zero byte or
// its end, whichever comes first.
std::string ueventHeader(const char* data, size_t length);
