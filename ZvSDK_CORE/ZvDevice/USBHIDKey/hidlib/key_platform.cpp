/*
 * Provides the table of functions through which the key code reaches libusb, hidapi and the sleep.
 * The first platform() call picks the real or the simulated table from the environment, and later
 * calls return the same one until setPlatform changes it. g_current is read without a lock on the
 * usual path; g_choiceMutex serialises the choice.
 */
#include "key_platform.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "Helper/zv_log.h"
#include "sim/sim_key.h"

namespace zvkey {
namespace {

void realSleepUs(unsigned int usec) {
    // 400000 us becomes 0 s and 400000000 ns. An interrupted nanosleep stores the remaining time
    // in left, so the loop sleeps only the rest.
    timespec left{static_cast<time_t>(usec / 1000000u), static_cast<long>(usec % 1000000u) * 1000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

int realHidExit() { return hid_exit(); }

const Platform kReal = {
    libusb_init,
    libusb_get_device_list,
    libusb_get_device_descriptor,
    libusb_get_bus_number,
    libusb_get_device_address,
    libusb_free_device_list,
    libusb_exit,
    hid_open,
    hid_open_path,
    hid_enumerate,
    hid_free_enumeration,
    hid_set_nonblocking,
    hid_read,
    hid_write,
    hid_error,
    hid_close,
    realHidExit,
    realSleepUs,
};

std::mutex g_choiceMutex;
std::atomic<const Platform*> g_current{nullptr};

const Platform* chooseFromEnvironment() {
    if (simulationRequested(std::getenv("ZV_SIMULATED_USBKEY"))) {
        ZV_LOG_INFO("ZV_SIMULATED_USBKEY=1: using the simulated USB capture key");
        sim::SimKey::instance().startDemo();
        return &sim::SimKey::instance().platform();
    }
    return &kReal;
}

}  // namespace

const Platform& realPlatform() { return kReal; }

const Platform& platform() {
    const Platform* p = g_current.load(std::memory_order_acquire);
    if (p) return *p;
    std::lock_guard<std::mutex> lock(g_choiceMutex);
    // Checked again under the lock, because another thread may have chosen meanwhile; startDemo
    // would otherwise run twice and reset the simulated key.
    p = g_current.load(std::memory_order_acquire);
    if (!p) {
        p = chooseFromEnvironment();
        g_current.store(p, std::memory_order_release);
    }
    return *p;
}

void setPlatform(const Platform* table) {
    std::lock_guard<std::mutex> lock(g_choiceMutex);
    g_current.store(table, std::memory_order_release);
}

bool simulationRequested(const char* value) { return value && std::strcmp(value, "1") == 0; }

}  // namespace zvkey
