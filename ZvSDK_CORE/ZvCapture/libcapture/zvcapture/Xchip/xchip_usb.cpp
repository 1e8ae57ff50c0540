/*
 * Offers the chip operations as free functions that forward to the single global USB object. Most
 * calls run through guarded, which turns the operation's ResultInfo into a bool and a standard
 * exception into false, so the reason of a failure does not reach the caller. Results come back
 * through pointers, references or small structs copied field by field from the internal ones. The
 * node opened by UsbInitDevice is process-wide state that the later register, sensor and flash
 * calls work on.
 */
#include "Xchip/xchip_usb.h"

#include <exception>

#include "Xchip/XCUSB.h"

namespace {

// Exceptions (memory) end as a failure here.
template <typename F>
bool guarded(F&& f) {
    try {
        // Zero in nReturnData stands for success; any other value, such as the -1 of a node that
        // is not open, becomes false.
        return f().nReturnData == 0;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool UsbInitDevice(const char* DevicePath) { return USB.InitUSB(DevicePath); }

bool UsbDestroyDevice() { return USB.DestroyUSB(); }

USBDeviceInfos UsbGetDviceInfo(const char* DevicePath) {
    USBDeviceInfos out;
    try {
        DeviceInfos info = USB.GetDviceInfo(DevicePath);
        out.deviceName = info.deviceName;
        out.VID = info.VID;
        out.PID = info.PID;
    } catch (const std::exception&) {
        // Returns a fresh empty struct and not out, which may be half filled if one of the string
        // copies threw.
        return USBDeviceInfos();
    }
    return out;
}

bool UsbRegisterWrite32(u64 uAddr, u64 uVal) {
    return guarded([&] { return USB.RegisterWrite32_V4L2(uAddr, uVal); });
}

bool UsbRegisterRead32(u64 uAddr, u64* uVal) {
    // Tested before the lambda, because *uVal is handed on as a reference and a null pointer must
    // not be dereferenced. The other read functions do the same.
    if (!uVal) return false;
    return guarded([&] { return USB.RegisterRead32_V4L2(uAddr, *uVal); });
}

bool UsbRegisterWrite8(u64 uAddr, u64 uVal) {
    return guarded([&] { return USB.RegisterWrite8_V4L2(uAddr, uVal); });
}

bool UsbRegisterRead8(u64 uAddr, u64* uVal) {
    if (!uVal) return false;
    return guarded([&] { return USB.RegisterRead8_V4L2(uAddr, *uVal); });
}

bool UsbSensorWrite(u64 cID, u64 uAddr, u64 uVal, int eOption, int writeTime) {
    return guarded([&] {
        // The casts keep the caller's numbers as they are; no range is tested at this level.
        return USB.SensorWrite_V4L2(cID, uAddr, uVal, static_cast<SensorOption>(eOption),
                                    static_cast<SensorWriteTime>(writeTime));
    });
}

bool UsbSensorRead(u64 cID, u64 uAddr, u64* strValue, int eOption, int writeTime) {
    if (!strValue) return false;
    return guarded([&] {
        return USB.SensorRead_V4L2(cID, uAddr, *strValue, static_cast<SensorOption>(eOption),
                                   static_cast<SensorWriteTime>(writeTime));
    });
}

bool UsbFlashWrite(u64 uAddr, u64 uVal) { return guarded([&] { return USB.FlashWrite_V4L2(uAddr, uVal); }); }

bool UsbFlashRead(u64 uAddr, u64* uVal) {
    if (!uVal) return false;
    return guarded([&] { return USB.FlashRead_V4L2(uAddr, *uVal); });
}

bool UsbFlashErase(u64 uAddr) { return guarded([&] { return USB.FlashErase_V4L2(uAddr); }); }

bool FlashReadMem(u64 startAddr, std::vector<Addr2Val>& dataVec, u64 Length) {
    // The end address is inclusive: startAddr 0x100 with Length 0xFF asks for 0x100 to 0x1FF,
    // which is 256 bytes. The null argument means that no progress is reported.
    return guarded([&] { return USB.FlashFastRead_V4L2(startAddr, startAddr + Length, dataVec, nullptr); });
}

bool FlashWriteMem(std::vector<Addr2Val>& dataVec) {
    return guarded([&] { return USB.FlashFastWrite_V4L2(dataVec, nullptr); });
}

bool GetXChipCameraInfo(USBXChipCameraInfo& info) {
    try {
        XChipCameraInfo chip;
        // The chip is read into a local struct first, so a failed query leaves the caller's info
        // as it was.
        if (USB.GetXChipCameraInfo(chip).nReturnData != 0) return false;
        info.ManufacturerInfo = chip.ManufacturerInfo;
        info.VideoPruductInfo = chip.VideoPruductInfo;
        info.SerialNumber = chip.SerialNumber;
        info.AudioPruductInfo = chip.AudioPruductInfo;
        info.PID = chip.PID;
        info.VID = chip.VID;
        info.REV = chip.REV;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool UsbFlashFastWriteFile(const char* fileName, CallBackType callback) {
    // An empty callback is allowed, as report tests it before each call. What the callback throws
    // as a standard exception ends as false if it gets this far.
    return guarded([&] { return USB.FlashFastWrite_V4L2_File(fileName, callback); });
}

bool UsbFlashFastReadFile(const char* fileName, u64 ulStartAddr, u64 ulEndAddr) {
    return guarded([&] { return USB.FlashFastRead_V4L2_File(fileName, ulStartAddr, ulEndAddr); });
}

bool UsbSensorFastWriteFile(const char* fileName, int writeTime) {
    return guarded([&] { return USB.SensorFastWrite_V4L2_File(fileName, static_cast<SensorWriteTime>(writeTime)); });
}

bool UsbSensorFastReadFile(const char* fileName, u64 cID, u64 uStartAddr, u64 uEndAddr, int USBeOption) {
    return guarded([&] {
        return USB.SensorFastRead_V4L2_File(fileName, cID, uStartAddr, uEndAddr, static_cast<SensorOption>(USBeOption));
    });
}

bool UsbRegisterFastWriteFile(const char* fileName) {
    return guarded([&] { return USB.RegisterFastWrite_V4L2_File(fileName); });
}

bool UsbRegisterFastReadFile(const char* fileName, u64 ulStartAddr, u64 ulEndAddr) {
    return guarded([&] { return USB.RegisterFastRead_V4L2_File(fileName, ulStartAddr, ulEndAddr); });
}

USBCallBackInfo UsbGetProgressInfo() {
    // Copies a snapshot for callers that poll; it neither waits for a job nor starts one.
    CallBackInfo info = USB.GetProgressInfo();
    USBCallBackInfo out;
    out.progress = info.progress;
    out.result = info.result;
    return out;
}

bool GetBinNameInfo(std::string& binNameInfo) {
    return guarded([&] { return USB.GetBinNameInfo(binNameInfo); });
}

bool USBSetDevInfo(char* p_Sn, int len, int Pid, int Vid) {
    return guarded([&] { return USB.USBSetDevInfo(p_Sn, len, Pid, Vid); });
}

uint16_t xchip_crc_check16(uint16_t Input, uint8_t* data, uint32_t length) {
    // A static method does the work, so the checksum can be computed without going through the USB
    // object.
    return XCUSB::xchip_crc_check16(Input, data, length);
}
