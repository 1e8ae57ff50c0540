// Exported functions of the USB capture key library.
#include "ZvUSBHIDKeyTools.h"

#include <atomic>

#include "Helper/zv_log.h"
#include "hidlib/hidapi_key.h"

namespace {
std::atomic<CallBackUsbKeyEvent> g_funCB{nullptr};  // the callback last registered
}

extern "C" {

// Scans the USB bus and stops at the first known key. Returns 0 when the scan worked, with
// hasDevice telling whether a key was found, and -1 when libusb failed. wVid and wPid are written
// only on a match, so the caller must not read them when hasDevice is false.
int HasSupportUsbKey(bool& hasDevice, WORD& wVid, WORD& wPid, bool& /*bAddPIPE*/) {
    hasDevice = false;
    try {
        const zvkey::Platform& pf = zvkey::platform();
        int r = pf.usbInit(nullptr);
        if (r < 0) {
            ZV_LOG_ERROR("fail to init: %d", r);
            return -1;
        }
        libusb_device** devs = nullptr;
        ssize_t count = pf.usbGetDeviceList(nullptr, &devs);
        if (count < 0) {
            ZV_LOG_ERROR("fail to get device list: %d", static_cast<int>(count));
            pf.usbExit(nullptr);
            return -1;
        }
        int result = 0;
        for (ssize_t i = 0; i < count && devs[i]; ++i) {
            libusb_device_descriptor desc{};
            r = pf.usbGetDeviceDescriptor(devs[i], &desc);
            if (r < 0) {
                ZV_LOG_ERROR("fail to get device descriptor: %d", r);
                result = -1;
                // Leaves the loop instead of returning, so that the list and the libusb session
                // are still released below.
                break;
            }
            ZV_LOG_INFO("%04x:%04x (bus %d, device %d)", desc.idVendor, desc.idProduct,
                        pf.usbGetBusNumber(devs[i]), pf.usbGetDeviceAddress(devs[i]));
            if (zvkey::isKnownKey(desc.idVendor, desc.idProduct)) {
                hasDevice = true;
                wVid = desc.idVendor;
                wPid = desc.idProduct;
                break;
            }
        }
        // The 1 also drops the reference held on each device, so no devs entry may be used after
        // this. The list goes before the session it came from.
        pf.usbFreeDeviceList(devs, 1);
        pf.usbExit(nullptr);
        return result;
    } catch (...) {
        return -1;
    }
}

// Null closes the key; anything else replaces the callback of an open key or opens the first key
// found. The result is 0 on each path, so it does not tell whether a key was opened.
int RegCallBackUsbKeyEvent(CallBackUsbKeyEvent funCB) {
    try {
        if (!funCB) {
            hidApi_Close();
            return 0;
        }
        g_funCB.store(funCB);
        // The key lock must not be taken here: a closing thread holds it while it joins this one,
        // and both would wait forever.
        if (zvkey::onPollThread()) {  // from inside the callback: the key is open
            zvkey::setCallback(funCB);
            return 0;
        }
        auto lock = zvkey::lockKey();
        if (zvkey::pollingLocked()) {
            // Keep the open key; presses go to the new callback.
            zvkey::setCallback(funCB);
            ZV_LOG_INFO("USB key already open; callback replaced");
            return 0;
        }
        bool hasDevice = false, addPipe = false;
        WORD vid = 0, pid = 0;
        if (HasSupportUsbKey(hasDevice, vid, pid, addPipe) == 0 && hasDevice &&
            zvkey::isKnownKey(vid, pid)) {
            zvkey::initLocked(funCB, vid, pid, nullptr);
        }
    } catch (...) {
    }
    return 0;
}

int hidGetVersion(int& nVersion) {
    nVersion = 1231;
    return 0;
}

int hidDeviceDetect(bool& /*hasDevice*/) { return 0; }

int hidWriteData(unsigned char* /*pData*/, int& /*dataLength*/) { return 0; }

int hidReadData(unsigned char* /*pData*/, int& /*dataLength*/) { return 0; }

}  // extern "C"
