#pragma once
// Key layer behind the exported functions: one key at a time, polled on a
// thread of its own.
#include <mutex>
#include <string>

#include "ZvUSBHIDKeyTools.h"
#include "key_platform.h"

// Body of the poll thread.
void hidApi_Read();
// Starts the poll thread: 0, or -1 when it cannot be started.
int hidRead_thread();

namespace zvkey {

constexpr unsigned short kVidA = 0x0461, kPidA = 0x4e6f;  // model A
constexpr unsigned short kVidB = 0x2e5a, kPidB = 0x2015;  // model B
constexpr unsigned int kPollIntervalUs = 400000;

bool isKnownKey(unsigned short vid, unsigned short pid);

// Serialises opening, closing and registration.
std::unique_lock<std::mutex> lockKey();
// With lockKey() held.
int initLocked(CallBackUsbKeyEvent cb, unsigned short vid, unsigned short pid, const wchar_t* serial);
void closeLocked();
bool pollingLocked();  // a key is open and its poll thread is running
void setCallback(CallBackUsbKeyEvent cb);

// True on the poll thread (inside the callback).
bool onPollThread();

// Path of interface 1 of the same device as the first entry whose serial
// number matches (any when serial is null); empty when there is none.
std::string interfaceOnePath(const hid_device_info* devs, const wchar_t* serial);

}  // namespace zvkey
