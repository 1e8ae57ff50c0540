/*
 * Adapts libusb-1.0 to the opaque-pointer function table of the DFU engine and picks which table
 * is in use. Each wrapper casts its void pointers back to libusb types, makes the matching call
 * and passes libusb's result on, while descriptors are copied into the engine's own structs. The
 * wrappers ignore their context argument, so the constant libusb table carries a null one. A
 * replacement table is held by value next to a flag, both guarded by one mutex, and the lookup
 * falls back to libusb while the flag is clear.
 */
#include "usb_seam.h"

#include <libusb.h>
#include <unistd.h>

#include <mutex>

namespace {

libusb_device* dev(void* d) { return static_cast<libusb_device*>(d); }
libusb_device_handle* hnd(void* h) { return static_cast<libusb_device_handle*>(h); }

int sysInit(void*, void** usbContext) {
    libusb_context* c = nullptr;
    int rc = libusb_init(&c);
    *usbContext = c;
    return rc;
}
void sysExit(void*, void* usbContext) { libusb_exit(static_cast<libusb_context*>(usbContext)); }
// Returns the device count, or libusb's negative error code with the list left null.
long sysGetDeviceList(void*, void* usbContext, void*** list) {
    libusb_device** l = nullptr;
    ssize_t n = libusb_get_device_list(static_cast<libusb_context*>(usbContext), &l);
    *list = reinterpret_cast<void**>(l);
    return static_cast<long>(n);
}
// A nonzero unref also drops the reference the list holds on each device, so a device kept beyond
// this call needs its own sysRef first.
void sysFreeDeviceList(void*, void** list, int unref) {
    libusb_free_device_list(reinterpret_cast<libusb_device**>(list), unref);
}
void* sysRef(void*, void* d) { return libusb_ref_device(dev(d)); }
void sysUnref(void*, void* d) { libusb_unref_device(dev(d)); }
int sysDeviceDesc(void*, void* d, DfuDeviceDesc* out) {
    libusb_device_descriptor desc{};
    int rc = libusb_get_device_descriptor(dev(d), &desc);
    if (rc != 0) return rc;
    out->idVendor = desc.idVendor;
    out->idProduct = desc.idProduct;
    out->bcdDevice = desc.bcdDevice;
    out->bMaxPacketSize0 = desc.bMaxPacketSize0;
    out->iSerialNumber = desc.iSerialNumber;
    out->bNumConfigurations = desc.bNumConfigurations;
    return 0;
}
// Makes a deep copy, so the result stays valid after libusb's descriptor is freed. On an error
// nothing has been allocated and out is left as it was.
int sysConfigDesc(void*, void* d, uint8_t index, DfuConfigDesc* out) {
    libusb_config_descriptor* cfg = nullptr;
    int rc = libusb_get_config_descriptor(dev(d), index, &cfg);
    if (rc != 0) return rc;
    out->bConfigurationValue = cfg->bConfigurationValue;
    out->extra.assign(cfg->extra, cfg->extra + (cfg->extra_length > 0 ? cfg->extra_length : 0));
    // Interfaces are appended below, so a reused out would otherwise keep those of an earlier
    // call.
    out->interfaces.clear();
    for (int i = 0; i < cfg->bNumInterfaces; ++i) {
        DfuInterfaceDesc iface;
        const libusb_interface& li = cfg->interface[i];
        for (int a = 0; a < li.num_altsetting; ++a) {
            const libusb_interface_descriptor& id = li.altsetting[a];
            DfuAltDesc alt;
            alt.bAlternateSetting = id.bAlternateSetting;
            alt.bInterfaceClass = id.bInterfaceClass;
            alt.bInterfaceSubClass = id.bInterfaceSubClass;
            alt.bInterfaceProtocol = id.bInterfaceProtocol;
            alt.iInterface = id.iInterface;
            alt.extra.assign(id.extra, id.extra + (id.extra_length > 0 ? id.extra_length : 0));
            iface.alts.push_back(std::move(alt));
        }
        out->interfaces.push_back(std::move(iface));
    }
    libusb_free_config_descriptor(cfg);
    return 0;
}
uint8_t sysBus(void*, void* d) { return libusb_get_bus_number(dev(d)); }
uint8_t sysAddr(void*, void* d) { return libusb_get_device_address(dev(d)); }
int sysPorts(void*, void* d, uint8_t* ports, int len) { return libusb_get_port_numbers(dev(d), ports, len); }
int sysOpen(void*, void* d, void** h) {
    libusb_device_handle* handle = nullptr;
    int rc = libusb_open(dev(d), &handle);
    *h = handle;
    return rc;
}
void sysClose(void*, void* h) { libusb_close(hnd(h)); }
// Returns the number of bytes transferred, which can be less than len, or a negative error code.
int sysControl(void*, void* h, uint8_t rt, uint8_t rq, uint16_t v, uint16_t i, unsigned char* data,
               uint16_t len, unsigned int timeout) {
    return libusb_control_transfer(hnd(h), rt, rq, v, i, data, len, timeout);
}
int sysClaim(void*, void* h, int i) { return libusb_claim_interface(hnd(h), i); }
int sysRelease(void*, void* h, int i) { return libusb_release_interface(hnd(h), i); }
int sysAlt(void*, void* h, int i, int a) { return libusb_set_interface_alt_setting(hnd(h), i, a); }
int sysReset(void*, void* h) { return libusb_reset_device(hnd(h)); }
const char* sysErrorName(void*, int e) { return libusb_error_name(e); }
void sysSleep(void*, unsigned int ms) { usleep(ms * 1000u); }

// Entries are matched to the struct's fields by position. Swapping two of the same signature, such
// as sysBus and sysAddr, would still compile.
const DfuUsbSeam kSystem = {nullptr,      sysInit,        sysExit,       sysGetDeviceList,
                            sysFreeDeviceList, sysRef,    sysUnref,      sysDeviceDesc,
                            sysConfigDesc, sysBus,        sysAddr,       sysPorts,
                            sysOpen,      sysClose,       sysControl,    sysClaim,
                            sysRelease,   sysAlt,         sysReset,      sysErrorName,
                            sysSleep};

std::mutex gMutex;
bool gInstalled = false;
DfuUsbSeam gSeam;

}  // namespace

const DfuUsbSeam& systemDfuUsbSeam() { return kSystem; }

// The lock covers the choice of table, not later calls through the returned reference.
const DfuUsbSeam& dfuUsbSeam() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gInstalled ? gSeam : kSystem;
}

void setDfuUsbSeam(const DfuUsbSeam* seam) {
    std::lock_guard<std::mutex> lock(gMutex);
    // With null only the flag changes; gSeam keeps its last contents, so a reference handed out
    // earlier still reaches the old functions.
    gInstalled = seam != nullptr;
    if (seam) gSeam = *seam;
}
