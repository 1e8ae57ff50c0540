/*
 * Opens one capture key, polls it on a thread of its own and turns its reports into callback calls
 * with 1 for a press and 0 for a release, writing a command to the key before each call.
 * initLocked opens the handles, sets the shared state and starts hidApi_Read; closeLocked clears
 * isOpen, joins that thread and only then frees what it used. g_keyMutex covers opening, closing
 * and registration, while g_handleMutex covers the handles and is the inner of the two. The entry
 * points that take g_keyMutex refuse to run on the poll thread, because a close joins it under
 * that lock.
 */
#include "hidapi_key.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <system_error>
#include <thread>

#include "Helper/zv_log.h"
#include "key_report.h"

namespace {

// The G commands follow a press and the R commands a release; the 61 pair goes to model A, the 62
// pair to the other model. hid_write takes the leading 0x00 as the report number, which is 0 for a
// device without numbered reports.
unsigned char cmdG61[3] = {0x00, 0x02, 0x01};
unsigned char cmdR61[3] = {0x00, 0x02, 0x02};
unsigned char cmdG62[17] = {0x00, '0', '0', '1', '0', '0', '0', '0', '0',
                            '0', '0', '0', '0', '0', '0', '0', '0'};
unsigned char cmdR62[17] = {0x00, '0', '1', '0', '0', '0', '0', '0', '0',
                            '0', '0', '0', '0', '0', '0', '0', '0'};

std::mutex g_keyMutex;     // open / close / registration
std::mutex g_handleMutex;  // the handles, against writes from outside the poll thread

hid_device* handle = nullptr;
hid_device* handle1 = nullptr;
// Alias of handle1 or handle, so it is never closed by itself.
hid_device* readHandle = nullptr;
hid_device_info* info = nullptr;
std::atomic<int> isOpen{0};
std::atomic<CallBackUsbKeyEvent> hidDataArriveCallBack{nullptr};
int g_bPressState = 0;  // poll thread only
// Needs no atomic: starting the thread makes this earlier write visible to it.
bool g_modelA = false;  // set before the poll thread starts
const zvkey::Platform* g_pf = nullptr;  // the table the open key uses
std::thread g_poll;
thread_local bool t_pollThread = false;

// The part of a device path before the interface: hidapi writes
// "bus-ports:config.interface" (older releases "bus:device:interface").
std::string devicePart(const char* path) {
    // Cuts at the last dot or colon: "1-4:1.0" gives "1-4:1", and "0001:0004:00" gives
    // "0001:0004". Two interfaces of one device thus compare equal.
    std::string p(path);
    std::size_t cut = p.find_last_of(".:");
    return cut == std::string::npos ? p : p.substr(0, cut);
}

// Nulls the handles under the lock, so a write from another thread finds either an open handle or
// none, and a second call closes nothing twice.
void closeHandles(const zvkey::Platform& pf) {
    std::lock_guard<std::mutex> lock(g_handleMutex);
    if (handle) pf.hidClose(handle);
    if (handle1) pf.hidClose(handle1);
    handle = handle1 = readHandle = nullptr;
}

void modelAReport(const unsigned char* buf, int n) {
    switch (zvkey::readModelAReport(buf, n)) {
    case zvkey::KeyReport::Ignored:
        ZV_LOG_ERROR("report length %d larger than the %d data bytes read; report ignored", n > 0 ? buf[0] : 0, n - 1);
        return;
    case zvkey::KeyReport::Pressed:
        hidApi_Write(cmdG61, sizeof cmdG61);
        hidApi_DataReceive(1);
        return;
    case zvkey::KeyReport::Released:
        hidApi_Write(cmdR61, sizeof cmdR61);
        hidApi_DataReceive(0);
        return;
    }
}

}  // namespace

// One round reads once, reports and sleeps. Without model A, any report counts as a press and the
// first empty read after it as the release: reads of 8, 8, 0 and 0 bytes give the calls 1, 1, 0
// and then nothing.
void hidApi_Read() {
    // Set before the first callback can run, since onPollThread() relies on it.
    t_pollThread = true;
    const zvkey::Platform& pf = *g_pf;
    ZV_LOG_INFO("******************isOpen=%d", isOpen.load());
    unsigned char buf[64];
    while (isOpen.load() == 1) {
        int n = pf.hidRead(readHandle, buf, sizeof buf);
        if (n < 0) {
            ZV_LOG_ERROR("Unable to read()");
            // The key is gone: release it so that a later registration opens it
            // afresh. Marked closed first: a registration that sees its handles
            // gone must not take it for the open key.
            isOpen.store(0);
            closeHandles(pf);
            break;
        }
        n = std::min(n, static_cast<int>(sizeof buf));
        if (n > 0) {
            if (g_modelA) {
                modelAReport(buf, n);
            } else {
                hidApi_Write(cmdG62, sizeof cmdG62);
                hidApi_DataReceive(1);
                g_bPressState = 1;
            }
        } else {
            if (g_bPressState == 1) {
                hidApi_Write(cmdR62, sizeof cmdR62);
                hidApi_DataReceive(0);
            }
            g_bPressState = 0;
        }
        // The pause is 0.4 s, and a close has to wait for it to end before its join returns.
        pf.sleepUs(zvkey::kPollIntervalUs);
    }
}

// g_poll must not be joinable here: assigning to a joinable std::thread ends the program.
int hidRead_thread() {
    try {
        g_poll = std::thread(hidApi_Read);
        return 0;
    } catch (const std::system_error&) {
        return -1;
    }
}

namespace zvkey {

bool isKnownKey(unsigned short vid, unsigned short pid) {
    return (vid == kVidA && pid == kPidA) || (vid == kVidB && pid == kPidB);
}

std::unique_lock<std::mutex> lockKey() { return std::unique_lock<std::mutex>(g_keyMutex); }

bool onPollThread() { return t_pollThread; }

bool pollingLocked() { return isOpen.load() == 1; }

void setCallback(CallBackUsbKeyEvent cb) { hidDataArriveCallBack.store(cb); }

// Works in two passes: the first picks the device by serial number, the second looks for interface
// 1 with the same device part. With two keys of one model plugged in, this keeps the result on the
// chosen key.
std::string interfaceOnePath(const hid_device_info* devs, const wchar_t* serial) {
    const hid_device_info* first = nullptr;
    for (const hid_device_info* d = devs; d; d = d->next) {
        if (!serial || (d->serial_number && std::wcscmp(d->serial_number, serial) == 0)) {
            first = d;
            break;
        }
    }
    if (!first || !first->path) return std::string();
    const std::string device = devicePart(first->path);
    for (const hid_device_info* d = devs; d; d = d->next) {
        if (d->interface_number == 1 && d->path && devicePart(d->path) == device) return d->path;
    }
    return std::string();
}

// Also works when little or nothing is open, which lets initLocked use it to clean up after a
// failure. Must not run on the poll thread, which cannot join itself.
void closeLocked() {
    isOpen.store(0);
    // Comes before the handles are closed, because the poll thread reads from readHandle without
    // taking g_handleMutex.
    if (g_poll.joinable()) g_poll.join();
    const Platform& pf = g_pf ? *g_pf : platform();
    closeHandles(pf);
    if (info) {
        pf.hidFreeEnumeration(info);
        info = nullptr;
    }
    hidDataArriveCallBack.store(nullptr);
    pf.hidExit();
    g_pf = nullptr;
}

// Returns 0 with the poll thread running, or -1. A failure after the handles are stored goes
// through closeLocked, so that no handle or list stays behind.
int initLocked(CallBackUsbKeyEvent cb, unsigned short vid, unsigned short pid, const wchar_t* serial) {
    if (pollingLocked()) {
        ZV_LOG_ERROR("a key is already open");
        return -1;
    }
    // After a read error the poll thread has ended but is still joinable, and info is still held.
    if (g_poll.joinable() || info) closeLocked();  // what a key lost by a read error left behind

    const Platform& pf = platform();
    hidDataArriveCallBack.store(nullptr);
    hid_device* h = pf.hidOpen(vid, pid, serial);
    if (!h) {
        ZV_LOG_ERROR("unable to open device");
        isOpen.store(0);
        return -1;
    }
    // Kept for the life of the open key, so that its handles are closed through the table that
    // opened them.
    g_pf = &pf;
    {
        std::lock_guard<std::mutex> lock(g_handleMutex);
        handle = h;
    }
    hid_device* h1 = nullptr;
    // Model A is read through interface 1, while writes keep going to handle. If interface 1
    // cannot be opened, reading falls back to handle as well.
    if (vid == kVidA && pid == kPidA) {
        hid_device_info* devs = pf.hidEnumerate(vid, pid);
        const std::string path = interfaceOnePath(devs, serial);
        if (devs) pf.hidFreeEnumeration(devs);
        if (!path.empty()) h1 = pf.hidOpenPath(path.c_str());
        if (!h1) ZV_LOG_ERROR("unable to open interface 1 of the key; reading interface 0");
    }
    info = pf.hidEnumerate(vid, pid);
    g_modelA = info ? (info->vendor_id == kVidA && info->product_id == kPidA)
                    : (vid == kVidA && pid == kPidA);
    {
        std::lock_guard<std::mutex> lock(g_handleMutex);
        handle1 = h1;
        readHandle = handle1 ? handle1 : handle;
    }
    // A blocking read would hold the poll thread, and so the close, until the key sends.
    if (pf.hidSetNonblocking(readHandle, 1) != 0) {
        ZV_LOG_ERROR("unable to switch the key to non-blocking reads");
        closeLocked();
        return -1;
    }
    ZV_LOG_INFO("open device success");
    g_bPressState = 0;
    // Set before the thread starts, as its loop ends at once unless isOpen is 1. The callback is
    // stored before it too, so that the first press finds it.
    isOpen.store(1);
    hidDataArriveCallBack.store(cb);
    if (hidRead_thread() != 0) {
        ZV_LOG_ERROR("Create pthread error!");
        closeLocked();
        return -1;
    }
    ZV_LOG_INFO("Create pthread success!");
    return 0;
}

}  // namespace zvkey

extern "C" {

int hidApi_Init(CallBackUsbKeyEvent DataArriveCallBack, unsigned short vendor_id,
                unsigned short product_id, wchar_t* serial_number) {
    if (zvkey::onPollThread()) {
        ZV_LOG_ERROR("hidApi_Init called from the key callback; ignored");
        return -1;
    }
    try {
        auto lock = zvkey::lockKey();
        return zvkey::initLocked(DataArriveCallBack, vendor_id, product_id, serial_number);
    } catch (...) {
        return -1;
    }
}

// The copy cannot overflow: length is an unsigned char, at most 255, and the buffer holds 256.
// Returns -1 for null data, when no key is open or when the write fails.
int hidApi_Write(unsigned char* data, unsigned char length) {
    if (!data) return -1;
    unsigned char copy[256];
    std::memcpy(copy, data, length);
    std::lock_guard<std::mutex> lock(g_handleMutex);
    if (!handle || !g_pf) {
        ZV_LOG_ERROR("Unable to write()");
        return -1;
    }
    if (g_pf->hidWrite(handle, copy, length) < 0) {
        ZV_LOG_ERROR("Unable to write()");
        // Fetched under the same lock as the write, so the handle cannot be closed in between.
        const wchar_t* err = g_pf->hidError(handle);
        ZV_LOG_ERROR("Error: %ls", err ? err : L"");
        return -1;
    }
    ZV_LOG_INFO("write success");
    return 0;
}

void hidApi_DataReceive(long lData) {
    // Loaded once, so a callback cleared between the test and the call cannot lead to a call
    // through null.
    CallBackUsbKeyEvent cb = hidDataArriveCallBack.load();
    if (cb) cb(lData);
}

int hidApi_Close() {
    if (zvkey::onPollThread()) {
        ZV_LOG_ERROR("hidApi_Close called from the key callback; ignored");
        return -1;
    }
    try {
        auto lock = zvkey::lockKey();
        zvkey::closeLocked();
    } catch (...) {
    }
    return 0;
}

}  // extern "C"
