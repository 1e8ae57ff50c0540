#pragma once
// A simulated USB bus with capture keys, answering the calls of the key
// library's platform table. Tests script it directly; ZV_SIMULATED_USBKEY=1
// switches it on at run time (a model-A key pressed every ten seconds).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "hidlib/key_platform.h"

namespace zvkey {
namespace sim {

enum class Model { A, B };

struct LedWrite {
    int interfaceNumber;
    std::vector<unsigned char> bytes;  // as written, report number first
};

class SimKey {
public:
    static SimKey& instance();
    const Platform& platform() const;

    // Empty bus, no faults, counters cleared, pauses of the poll thread 1 ms.
    void reset();
    // Run-time demonstration: a model-A key pressed for one round every 25 rounds.
    void startDemo();

    // Attaches a key (model A has HID interfaces 0 and 1, model B interface 0).
    void plug(Model model, const std::wstring& serial = L"");
    // Attaches a device that is not a key.
    void plugOther(uint16_t vid, uint16_t pid);
    // Removes the key: it leaves the bus and every read or write on it fails.
    void unplug();

    // Script of the key's next reads, one entry per read.
    void queueReport(const std::vector<unsigned char>& bytes);
    void queueEmpty();
    void queueReadError();  // the read fails, as when the key is pulled out
    bool scriptDone() const;

    // Faults.
    void failUsbInit(bool on);
    void failDeviceList(bool on);
    void failDescriptor(bool on);
    void failOpen(bool on);
    void failOpenPath(bool on);
    void failNonblocking(bool on);
    void failWrites(bool on);
    // Real length of one poll pause in microseconds (-1: as requested).
    void setPauseUs(int usec);
    // While held, a poll pause does not end until the hold does (reset ends it).
    void holdPauses(bool on);

    // Observations.
    std::vector<LedWrite> ledWrites() const;
    int openHandles() const;
    int hidOpenCalls() const;
    int hidExitCalls() const;
    int reads() const;
    int readsOnWrongInterface() const;  // model A read on interface 0
    int blockingReads() const;
    int badHandleUses() const;          // calls with a closed or unknown handle
    int usbSessionsOpen() const;        // libusb inits minus exits
    int listsOpen() const;              // device lists not freed
    int enumerationsOpen() const;       // hidapi enumerations not freed
    unsigned int lastPauseRequestUs() const;
    int pausesUnderWay() const;  // poll pauses begun and not yet over
    int heldPauses() const;

    // Waits (at most timeoutMs) until pred() holds.
    bool waitFor(const std::function<bool(const SimKey&)>& pred, int timeoutMs) const;

    struct Device;
    struct Handle;
    struct Read {
        enum Kind { Report, Empty, Error } kind;
        std::vector<unsigned char> bytes;
    };

    // Platform entries (called through the table).
    int usbInit();
    ssize_t usbGetDeviceList(libusb_device*** list);
    int usbGetDeviceDescriptor(libusb_device* dev, libusb_device_descriptor* desc);
    uint8_t usbGetBusNumber(libusb_device* dev);
    uint8_t usbGetDeviceAddress(libusb_device* dev);
    void usbFreeDeviceList(libusb_device** list);
    void usbExit();
    hid_device* hidOpen(unsigned short vid, unsigned short pid, const wchar_t* serial);
    hid_device* hidOpenPath(const char* path);
    hid_device_info* hidEnumerate(unsigned short vid, unsigned short pid);
    void hidFreeEnumeration(hid_device_info* devs);
    int hidSetNonblocking(hid_device* dev, int nonblock);
    int hidRead(hid_device* dev, unsigned char* data, size_t length);
    int hidWrite(hid_device* dev, const unsigned char* data, size_t length);
    const wchar_t* hidError(hid_device* dev);
    void hidClose(hid_device* dev);
    int hidExit();
    void pause(unsigned int usec);

private:
    SimKey() = default;
    Handle* findHandle(hid_device* dev);
    hid_device* openInterface(Device& d, int iface);
    void resetLocked();
    void changed() { cv_.notify_all(); }
    template <typename F>
    auto locked(F read) const {
        std::lock_guard<std::mutex> lock(m_);
        return read();
    }

    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::vector<std::shared_ptr<Device>> devices_;
    std::set<Handle*> handles_;
    std::set<libusb_device**> lists_;
    std::set<hid_device_info*> enumerations_;
    std::deque<Read> script_;
    std::vector<LedWrite> leds_;
    int nextAddress_ = 2;
    int autoPressEvery_ = 0;
    long roundsServed_ = 0;
    bool failUsbInit_ = false, failDeviceList_ = false, failDescriptor_ = false;
    bool failOpen_ = false, failOpenPath_ = false, failNonblocking_ = false, failWrites_ = false;
    int pauseUs_ = 1000;
    unsigned int lastPauseRequest_ = 0;
    int pausing_ = 0;  // not cleared by reset: a pause may span it
    int heldPauses_ = 0;
    bool holdPauses_ = false;
    int hidOpenCalls_ = 0, hidExitCalls_ = 0, reads_ = 0, wrongIfaceReads_ = 0;
    int blockingReads_ = 0, badHandles_ = 0, usbSessions_ = 0;
    std::wstring lastError_;
};

}  // namespace sim
}  // namespace zvkey
