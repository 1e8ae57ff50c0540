/*
 * Simulates capture keys in memory behind the same function table as the real libraries. kSim
 * forwards each call to the single SimKey, where devices_ holds what is plugged in, and handles_,
 * lists_ and enumerations_ hold what the caller has yet to release. A test plugs in a key, queues
 * reads, lets the key code poll, and checks the counters and recorded writes through getters or
 * waitFor. State shared between the test and the poll thread is guarded by m_, which is released
 * while pause() sleeps.
 */
#include "sim_key.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <thread>

#include "hidlib/hidapi_key.h"

namespace zvkey {
namespace sim {

// A plugged-in device. While key is false it shows up in the USB list only; the hidapi calls pass
// over it.
struct SimKey::Device {
    uint16_t vid = 0, pid = 0;
    uint8_t bus = 1, address = 0;
    bool key = false;
    Model model = Model::A;
    std::wstring serial;
    bool present = true;
    int interfaces() const { return key && model == Model::A ? 2 : 1; }
    // Has the shape that interfaceOnePath cuts up: bus 1, address 2 and interface 1 give
    // "1-2:1.1".
    std::string path(int iface) const {
        return std::to_string(bus) + "-" + std::to_string(address) + ":1." + std::to_string(iface);
    }
};

// Shares ownership of its device, so a handle left open after an unplug can still look at present.
struct SimKey::Handle {
    std::shared_ptr<Device> dev;
    int iface = 0;
    bool nonblocking = false;
};

namespace {

SimKey& S() { return SimKey::instance(); }

// Lambdas without captures convert to plain function pointers, as the table needs. The libusb
// context and the unref flag are dropped, since the simulation keeps no contexts or reference
// counts.
const Platform kSim = {
    [](libusb_context**) { return S().usbInit(); },
    [](libusb_context*, libusb_device*** list) { return S().usbGetDeviceList(list); },
    [](libusb_device* d, libusb_device_descriptor* desc) { return S().usbGetDeviceDescriptor(d, desc); },
    [](libusb_device* d) { return S().usbGetBusNumber(d); },
    [](libusb_device* d) { return S().usbGetDeviceAddress(d); },
    [](libusb_device** list, int) { S().usbFreeDeviceList(list); },
    [](libusb_context*) { S().usbExit(); },
    [](unsigned short v, unsigned short p, const wchar_t* s) { return S().hidOpen(v, p, s); },
    [](const char* path) { return S().hidOpenPath(path); },
    [](unsigned short v, unsigned short p) { return S().hidEnumerate(v, p); },
    [](hid_device_info* devs) { S().hidFreeEnumeration(devs); },
    [](hid_device* d, int nb) { return S().hidSetNonblocking(d, nb); },
    [](hid_device* d, unsigned char* data, size_t n) { return S().hidRead(d, data, n); },
    [](hid_device* d, const unsigned char* data, size_t n) { return S().hidWrite(d, data, n); },
    [](hid_device* d) { return S().hidError(d); },
    [](hid_device* d) { S().hidClose(d); },
    []() { return S().hidExit(); },
    [](unsigned int usec) { S().pause(usec); },
};

}  // namespace

SimKey& SimKey::instance() {
    static SimKey* key = new SimKey();  // outlives every poll thread
    return *key;
}

const Platform& SimKey::platform() const { return kSim; }

// The caller holds m_. Open handles, lists, enumerations, USB sessions and the counts of running
// pauses are left alone: they describe what callers still hold, and clearing them would make a
// later release look wrong.
void SimKey::resetLocked() {
    devices_.clear();
    script_.clear();
    leds_.clear();
    nextAddress_ = 2;
    autoPressEvery_ = 0;
    roundsServed_ = 0;
    failUsbInit_ = failDeviceList_ = failDescriptor_ = false;
    failOpen_ = failOpenPath_ = failNonblocking_ = failWrites_ = false;
    pauseUs_ = 1000;
    lastPauseRequest_ = 0;
    holdPauses_ = false;
    hidOpenCalls_ = hidExitCalls_ = reads_ = wrongIfaceReads_ = 0;
    blockingReads_ = badHandles_ = 0;
    lastError_.clear();
}

void SimKey::reset() {
    std::lock_guard<std::mutex> lock(m_);
    // Also clears holdPauses_, the condition that a held pause() waits on.
    resetLocked();
    changed();
}

void SimKey::startDemo() {
    std::lock_guard<std::mutex> lock(m_);
    resetLocked();
    // Negative makes pause() sleep as long as it is asked to. With 25 rounds of 0.4 s, the demo
    // key is pressed about every 10 s.
    pauseUs_ = -1;
    autoPressEvery_ = 25;
    auto d = std::make_shared<Device>();
    d->vid = kVidA;
    d->pid = kPidA;
    d->address = static_cast<uint8_t>(nextAddress_++);
    d->key = true;
    d->model = Model::A;
    d->serial = L"SIM0001";
    devices_.push_back(d);
}

void SimKey::plug(Model model, const std::wstring& serial) {
    std::lock_guard<std::mutex> lock(m_);
    auto d = std::make_shared<Device>();
    d->vid = model == Model::A ? kVidA : kVidB;
    d->pid = model == Model::A ? kPidA : kPidB;
    // Each plug takes a new address, so a key plugged in again gets a different path.
    d->address = static_cast<uint8_t>(nextAddress_++);
    d->key = true;
    d->model = model;
    d->serial = serial;
    devices_.push_back(d);
    changed();
}

void SimKey::plugOther(uint16_t vid, uint16_t pid) {
    std::lock_guard<std::mutex> lock(m_);
    auto d = std::make_shared<Device>();
    d->vid = vid;
    d->pid = pid;
    d->address = static_cast<uint8_t>(nextAddress_++);
    devices_.push_back(d);
}

void SimKey::unplug() {
    std::lock_guard<std::mutex> lock(m_);
    // Marked absent before removal: an open handle keeps the device alive, and its next read or
    // write must fail.
    for (auto& d : devices_)
        if (d->key) d->present = false;
    devices_.erase(std::remove_if(devices_.begin(), devices_.end(),
                                  [](const std::shared_ptr<Device>& d) { return d->key; }),
                   devices_.end());
    changed();
}

void SimKey::queueReport(const std::vector<unsigned char>& bytes) {
    std::lock_guard<std::mutex> lock(m_);
    // Each read of the right interface takes one entry, in the order queued.
    script_.push_back({Read::Report, bytes});
}
void SimKey::queueEmpty() {
    std::lock_guard<std::mutex> lock(m_);
    script_.push_back({Read::Empty, {}});
}
void SimKey::queueReadError() {
    std::lock_guard<std::mutex> lock(m_);
    script_.push_back({Read::Error, {}});
}
bool SimKey::scriptDone() const {
    std::lock_guard<std::mutex> lock(m_);
    // Turns true when the last entry is handed out, which can be before the poll thread has acted
    // on it. Wait for the effect itself where that matters.
    return script_.empty();
}

#define ZV_SIM_SETTER(name, member)            \
    void SimKey::name(bool on) {               \
        std::lock_guard<std::mutex> lock(m_);  \
        member = on;                           \
    }
// Each switch makes the matching call fail until it is turned off or the simulation is reset.
ZV_SIM_SETTER(failUsbInit, failUsbInit_)
ZV_SIM_SETTER(failDeviceList, failDeviceList_)
ZV_SIM_SETTER(failDescriptor, failDescriptor_)
ZV_SIM_SETTER(failOpen, failOpen_)
ZV_SIM_SETTER(failOpenPath, failOpenPath_)
ZV_SIM_SETTER(failNonblocking, failNonblocking_)
ZV_SIM_SETTER(failWrites, failWrites_)
#undef ZV_SIM_SETTER

void SimKey::setPauseUs(int usec) {
    // Zero or more replaces the requested pause; a negative value lets the requested time stand.
    std::lock_guard<std::mutex> lock(m_);
    pauseUs_ = usec;
}

std::vector<LedWrite> SimKey::ledWrites() const { return locked([this] { return leds_; }); }
int SimKey::openHandles() const { return locked([this] { return static_cast<int>(handles_.size()); }); }
int SimKey::hidOpenCalls() const { return locked([this] { return hidOpenCalls_; }); }
int SimKey::hidExitCalls() const { return locked([this] { return hidExitCalls_; }); }
int SimKey::reads() const { return locked([this] { return reads_; }); }
int SimKey::readsOnWrongInterface() const { return locked([this] { return wrongIfaceReads_; }); }
int SimKey::blockingReads() const { return locked([this] { return blockingReads_; }); }
int SimKey::badHandleUses() const { return locked([this] { return badHandles_; }); }
int SimKey::usbSessionsOpen() const { return locked([this] { return usbSessions_; }); }
int SimKey::listsOpen() const { return locked([this] { return static_cast<int>(lists_.size()); }); }
int SimKey::enumerationsOpen() const { return locked([this] { return static_cast<int>(enumerations_.size()); }); }
unsigned int SimKey::lastPauseRequestUs() const { return locked([this] { return lastPauseRequest_; }); }
int SimKey::pausesUnderWay() const { return locked([this] { return pausing_; }); }
int SimKey::heldPauses() const { return locked([this] { return heldPauses_; }); }
// While on, a poll thread entering pause() stays there, so a test can act at a known point between
// two reads.
void SimKey::holdPauses(bool on) {
    std::lock_guard<std::mutex> lock(m_);
    holdPauses_ = on;
    changed();
}

// Checks pred, then sleeps until something changes or the deadline passes. The last check after
// the deadline catches a change that came while pred was running without the lock.
bool SimKey::waitFor(const std::function<bool(const SimKey&)>& pred, int timeoutMs) const {
    // pred uses the getters, which lock: it runs with the lock released.
    std::unique_lock<std::mutex> lock(m_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        lock.unlock();
        bool ok = pred(*this);
        lock.lock();
        if (ok) return true;
        if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
            lock.unlock();
            return pred(*this);
        }
    }
}

// --- libusb ---------------------------------------------------------------

int SimKey::usbInit() {
    std::lock_guard<std::mutex> lock(m_);
    if (failUsbInit_) return LIBUSB_ERROR_ACCESS;
    ++usbSessions_;
    return 0;
}

ssize_t SimKey::usbGetDeviceList(libusb_device*** list) {
    std::lock_guard<std::mutex> lock(m_);
    if (!list) return LIBUSB_ERROR_INVALID_PARAM;
    if (failDeviceList_) return LIBUSB_ERROR_NO_MEM;
    // One slot more than the devices, for the closing null: two devices take three slots and the
    // result is 2. The entries are Device pointers under libusb's type, borrowed from devices_
    // without a reference.
    auto* arr = new libusb_device*[devices_.size() + 1];
    std::size_t n = 0;
    for (auto& d : devices_) arr[n++] = reinterpret_cast<libusb_device*>(d.get());
    arr[n] = nullptr;
    lists_.insert(arr);
    *list = arr;
    return static_cast<ssize_t>(n);
}

int SimKey::usbGetDeviceDescriptor(libusb_device* dev, libusb_device_descriptor* desc) {
    std::lock_guard<std::mutex> lock(m_);
    if (failDescriptor_) return LIBUSB_ERROR_IO;
    auto* d = reinterpret_cast<Device*>(dev);
    std::memset(desc, 0, sizeof *desc);
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->idVendor = d->vid;
    desc->idProduct = d->pid;
    desc->bNumConfigurations = 1;
    return 0;
}

uint8_t SimKey::usbGetBusNumber(libusb_device* dev) { return reinterpret_cast<Device*>(dev)->bus; }
uint8_t SimKey::usbGetDeviceAddress(libusb_device* dev) { return reinterpret_cast<Device*>(dev)->address; }

void SimKey::usbFreeDeviceList(libusb_device** list) {
    std::lock_guard<std::mutex> lock(m_);
    // A list that is unknown or already freed is counted, not deleted, so a double free shows in
    // badHandleUses().
    if (lists_.erase(list) == 0) {
        ++badHandles_;
        return;
    }
    delete[] list;
}

void SimKey::usbExit() {
    std::lock_guard<std::mutex> lock(m_);
    // Returns to 0 when each successful usbInit has had its usbExit.
    --usbSessions_;
}

// --- hidapi ---------------------------------------------------------------

SimKey::Handle* SimKey::findHandle(hid_device* dev) {
    // The caller holds m_. The pointer is only looked up, not followed, so a handle that was
    // already closed can be detected; such a use is counted and gives null.
    auto* h = reinterpret_cast<Handle*>(dev);
    if (handles_.count(h)) return h;
    ++badHandles_;
    return nullptr;
}

hid_device* SimKey::openInterface(Device& d, int iface) {
    // Looks for the shared_ptr that owns d, because the new handle must share that ownership. The
    // caller holds m_.
    for (auto& sp : devices_) {
        if (sp.get() == &d) {
            auto* h = new Handle{sp, iface, false};
            handles_.insert(h);
            changed();
            return reinterpret_cast<hid_device*>(h);
        }
    }
    return nullptr;
}

// Opens interface 0 of the first matching key; a null serial matches any. Reading a model A key
// therefore needs a second handle from hidOpenPath.
hid_device* SimKey::hidOpen(unsigned short vid, unsigned short pid, const wchar_t* serial) {
    std::lock_guard<std::mutex> lock(m_);
    ++hidOpenCalls_;
    if (failOpen_) return nullptr;
    for (auto& d : devices_) {
        if (d->key && d->present && d->vid == vid && d->pid == pid &&
            (!serial || d->serial == serial))
            return openInterface(*d, 0);
    }
    return nullptr;
}

hid_device* SimKey::hidOpenPath(const char* path) {
    std::lock_guard<std::mutex> lock(m_);
    if (failOpenPath_ || !path) return nullptr;
    for (auto& d : devices_) {
        if (!d->key || !d->present) continue;
        for (int i = 0; i < d->interfaces(); ++i)
            if (d->path(i) == path) return openInterface(*d, i);
    }
    return nullptr;
}

// Builds one entry for each interface, so a model A key gives two and a model B key one. A vid or
// pid of 0 matches any.
hid_device_info* SimKey::hidEnumerate(unsigned short vid, unsigned short pid) {
    std::lock_guard<std::mutex> lock(m_);
    hid_device_info* head = nullptr;
    hid_device_info** tail = &head;
    for (auto& d : devices_) {
        if (!d->key || !d->present || (vid && d->vid != vid) || (pid && d->pid != pid)) continue;
        for (int i = 0; i < d->interfaces(); ++i) {
            // Allocated with calloc, strdup and wcsdup because hidFreeEnumeration releases the
            // parts with free.
            auto* e = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
            e->path = strdup(d->path(i).c_str());
            e->vendor_id = d->vid;
            e->product_id = d->pid;
            e->serial_number = wcsdup(d->serial.c_str());
            e->interface_number = i;
            e->bus_type = HID_API_BUS_USB;
            *tail = e;
            tail = &e->next;
        }
    }
    // Only the head is recorded, so a list can be freed only as a whole. An empty result is null
    // and needs no release.
    if (head) enumerations_.insert(head);
    return head;
}

void SimKey::hidFreeEnumeration(hid_device_info* devs) {
    std::lock_guard<std::mutex> lock(m_);
    if (!devs) return;
    if (enumerations_.erase(devs) == 0) {
        ++badHandles_;
        return;
    }
    while (devs) {
        hid_device_info* next = devs->next;
        std::free(devs->path);
        std::free(devs->serial_number);
        std::free(devs);
        devs = next;
    }
}

int SimKey::hidSetNonblocking(hid_device* dev, int nonblock) {
    std::lock_guard<std::mutex> lock(m_);
    Handle* h = findHandle(dev);
    if (!h || failNonblocking_) return -1;
    h->nonblocking = nonblock != 0;
    return 0;
}

// Returns the bytes copied, 0 when there is no report, or -1 for an unknown handle or a lost key.
// The checks come before the script, so a read that fails them uses up no queued entry.
int SimKey::hidRead(hid_device* dev, unsigned char* data, size_t length) {
    std::lock_guard<std::mutex> lock(m_);
    Handle* h = findHandle(dev);
    if (!h) return -1;
    ++reads_;
    changed();
    if (!h->dev->present) {
        lastError_ = L"the key has been disconnected";
        return -1;
    }
    // A blocking read is only counted and never really blocks, so a test sees the mistake instead
    // of hanging.
    if (!h->nonblocking) ++blockingReads_;
    // Model A reports arrive on interface 1 only; elsewhere the read looks empty and the script
    // stays as it is.
    if (h->dev->model == Model::A && h->iface != 1) {
        ++wrongIfaceReads_;
        return 0;
    }
    Read r{Read::Empty, {}};
    if (!script_.empty()) {
        r = script_.front();
        script_.pop_front();
    } else if (autoPressEvery_ > 0) {
        long k = roundsServed_++;
        // With autoPressEvery_ at 25, round 24 gives a press and round 25 its release, then 49 and
        // 50, and so on. The first byte counts the one data byte that follows.
        if (k % autoPressEvery_ == autoPressEvery_ - 1) r = {Read::Report, {0x01, 0x01}};
        else if (k > 0 && k % autoPressEvery_ == 0) r = {Read::Report, {0x01, 0x00}};
    }
    switch (r.kind) {
    case Read::Empty:
        return 0;
    case Read::Error:  // pulled out: it leaves the bus
        // The handle still owns the device after it leaves devices_, so later reads through it
        // find present false and fail too.
        h->dev->present = false;
        devices_.erase(std::remove(devices_.begin(), devices_.end(), h->dev), devices_.end());
        lastError_ = L"the key has been disconnected";
        return -1;
    case Read::Report:
        break;
    }
    // A report longer than the caller's buffer is cut, and the rest is dropped.
    std::size_t n = std::min(length, r.bytes.size());
    std::memcpy(data, r.bytes.data(), n);
    return static_cast<int>(n);
}

int SimKey::hidWrite(hid_device* dev, const unsigned char* data, size_t length) {
    std::lock_guard<std::mutex> lock(m_);
    Handle* h = findHandle(dev);
    if (!h) return -1;
    if (!h->dev->present || failWrites_) {
        lastError_ = failWrites_ ? L"write refused" : L"the key has been disconnected";
        return -1;
    }
    // The interface is stored with the bytes, so a test can check where a command was sent.
    leds_.push_back({h->iface, std::vector<unsigned char>(data, data + length)});
    changed();
    return static_cast<int>(length);
}

const wchar_t* SimKey::hidError(hid_device*) {
    std::lock_guard<std::mutex> lock(m_);
    // The pointer leads into lastError_, so it must be used before the next failure or reset
    // changes that text.
    return lastError_.c_str();
}

void SimKey::hidClose(hid_device* dev) {
    std::lock_guard<std::mutex> lock(m_);
    Handle* h = findHandle(dev);
    if (!h) return;
    handles_.erase(h);
    // Drops the handle's share of the device; one already unplugged is freed with its last handle.
    delete h;
    changed();
}

int SimKey::hidExit() {
    std::lock_guard<std::mutex> lock(m_);
    ++hidExitCalls_;
    changed();
    return 0;
}

// Stands in for the poll thread's sleep and records the time asked for, whatever it really sleeps.
// pausing_ stays raised until the sleep is over.
void SimKey::pause(unsigned int usec) {
    int real;
    {
        std::unique_lock<std::mutex> lock(m_);
        lastPauseRequest_ = usec;
        // A request of 400000 with pauseUs_ at 1000 sleeps 1 ms; with pauseUs_ at -1 it sleeps the
        // full 400 ms.
        real = pauseUs_ < 0 ? static_cast<int>(usec) : pauseUs_;
        ++pausing_;
        if (holdPauses_) {
            ++heldPauses_;
            changed();
            // The wait gives up m_, so the test can go on using the simulation while this thread
            // is held.
            cv_.wait(lock, [this] { return !holdPauses_; });
            --heldPauses_;
        }
    }
    // Sleeps with m_ released; otherwise every getter and simulated call would wait for it.
    std::this_thread::sleep_for(std::chrono::microseconds(real));
    std::lock_guard<std::mutex> lock(m_);
    --pausing_;
    changed();
}

}  // namespace sim
}  // namespace zvkey
