#pragma once
// The calls the key library makes into libusb and hidapi, plus the poll
// thread's sleep. Production uses the real calls; the simulated key in sim/
// answers them too.
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include <hidapi/hidapi.h>
#include <libusb-1.0/libusb.h>

namespace zvkey {

struct Platform {
    // libusb: bus scan
    int (*usbInit)(libusb_context** ctx);
    ssize_t (*usbGetDeviceList)(libusb_context* ctx, libusb_device*** list);
    int (*usbGetDeviceDescriptor)(libusb_device* dev, libusb_device_descriptor* desc);
    uint8_t (*usbGetBusNumber)(libusb_device* dev);
    uint8_t (*usbGetDeviceAddress)(libusb_device* dev);
    void (*usbFreeDeviceList)(libusb_device** list, int unrefDevices);
    void (*usbExit)(libusb_context* ctx);
    // hidapi: the key itself
    hid_device* (*hidOpen)(unsigned short vid, unsigned short pid, const wchar_t* serial);
    hid_device* (*hidOpenPath)(const char* path);
    hid_device_info* (*hidEnumerate)(unsigned short vid, unsigned short pid);
    void (*hidFreeEnumeration)(hid_device_info* devs);
    int (*hidSetNonblocking)(hid_device* dev, int nonblock);
    int (*hidRead)(hid_device* dev, unsigned char* data, size_t length);
    int (*hidWrite)(hid_device* dev, const unsigned char* data, size_t length);
    const wchar_t* (*hidError)(hid_device* dev);
    void (*hidClose)(hid_device* dev);
    int (*hidExit)();
    // clock: the pause between two poll rounds
    void (*sleepUs)(unsigned int usec);
};

// The real libusb and hidapi calls.
const Platform& realPlatform();

// The table in use. Chosen at first use: the simulated key when
// ZV_SIMULATED_USBKEY is "1", otherwise the real calls.
const Platform& platform();

// Replaces the table (tests). Null: choose again from the environment at the
// next use. Only while no key is open.
void setPlatform(const Platform* table);

// Whether a value of ZV_SIMULATED_USBKEY asks for the simulated key.
bool simulationRequested(const char* value);

}  // namespace zvkey
