#pragma once
// The USB calls of the DFU engine, as one table. The production table calls
// libusb-1.0; tests install the simulated bus (sim/simdfu.h). Devices,
// handles and the context are opaque pointers owned by the table. ctx is
// handed back to every call.
#include <cstdint>
#include <vector>

// Error codes of the table (the values libusb uses).
enum {
    DFU_USB_SUCCESS = 0,
    DFU_USB_ERROR_IO = -1,
    DFU_USB_ERROR_INVALID_PARAM = -2,
    DFU_USB_ERROR_ACCESS = -3,
    DFU_USB_ERROR_NO_DEVICE = -4,
    DFU_USB_ERROR_NOT_FOUND = -5,
    DFU_USB_ERROR_BUSY = -6,
    DFU_USB_ERROR_TIMEOUT = -7,
    DFU_USB_ERROR_OVERFLOW = -8,
    DFU_USB_ERROR_PIPE = -9,
    DFU_USB_ERROR_NO_MEM = -11,
    DFU_USB_ERROR_OTHER = -99,
};

struct DfuDeviceDesc {
    uint16_t idVendor = 0;
    uint16_t idProduct = 0;
    uint16_t bcdDevice = 0;
    uint8_t bMaxPacketSize0 = 0;
    uint8_t iSerialNumber = 0;
    uint8_t bNumConfigurations = 0;
};

struct DfuAltDesc {
    uint8_t bAlternateSetting = 0;
    uint8_t bInterfaceClass = 0;
    uint8_t bInterfaceSubClass = 0;
    uint8_t bInterfaceProtocol = 0;
    uint8_t iInterface = 0;
    std::vector<uint8_t> extra;
};

struct DfuInterfaceDesc {
    std::vector<DfuAltDesc> alts;
};

struct DfuConfigDesc {
    uint8_t bConfigurationValue = 0;
    std::vector<uint8_t> extra;
    std::vector<DfuInterfaceDesc> interfaces;
};

struct DfuUsbSeam {
    void* ctx;
    int (*init)(void* ctx, void** usbContext);
    void (*exit)(void* ctx, void* usbContext);
    // Fills *list with referenced devices, returns their number or an error.
    long (*get_device_list)(void* ctx, void* usbContext, void*** list);
    void (*free_device_list)(void* ctx, void** list, int unrefDevices);
    void* (*ref_device)(void* ctx, void* device);
    void (*unref_device)(void* ctx, void* device);
    int (*get_device_descriptor)(void* ctx, void* device, DfuDeviceDesc* out);
    int (*get_config_descriptor)(void* ctx, void* device, uint8_t index, DfuConfigDesc* out);
    uint8_t (*get_bus_number)(void* ctx, void* device);
    uint8_t (*get_device_address)(void* ctx, void* device);
    int (*get_port_numbers)(void* ctx, void* device, uint8_t* ports, int length);
    int (*open)(void* ctx, void* device, void** handle);
    void (*close)(void* ctx, void* handle);
    int (*control_transfer)(void* ctx, void* handle, uint8_t requestType, uint8_t request,
                            uint16_t value, uint16_t index, unsigned char* data,
                            uint16_t length, unsigned int timeoutMs);
    int (*claim_interface)(void* ctx, void* handle, int interfaceNumber);
    int (*release_interface)(void* ctx, void* handle, int interfaceNumber);
    int (*set_interface_alt_setting)(void* ctx, void* handle, int interfaceNumber, int alt);
    int (*reset_device)(void* ctx, void* handle);
    const char* (*error_name)(void* ctx, int error);
    void (*sleep_ms)(void* ctx, unsigned int ms);
};

// The table in use: an installed one, else libusb.
const DfuUsbSeam& dfuUsbSeam();
const DfuUsbSeam& systemDfuUsbSeam();
// Installs a table (copied); null goes back to libusb.
void setDfuUsbSeam(const DfuUsbSeam* seam);
