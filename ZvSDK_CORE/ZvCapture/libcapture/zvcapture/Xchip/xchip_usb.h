#pragma once
// Chip control of XChip cameras for programs that link the capture SDK.
// Open the camera's video node with UsbInitDevice, then call the register,
// sensor and flash functions; true means the operation succeeded.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

typedef uint64_t u64;
typedef std::pair<u64, u64> Addr2Val;
typedef std::function<void(int, int)> CallBackType;

struct USBDeviceInfos {
    std::string deviceName;
    std::string VID;
    std::string PID;
};

struct USBXChipCameraInfo {
    std::string ManufacturerInfo;
    std::string VideoPruductInfo;
    std::string SerialNumber;
    std::string AudioPruductInfo;
    int PID = 0;
    int VID = 0;
    int REV = 0;
};

bool UsbInitDevice(const char* DevicePath);
bool UsbDestroyDevice();
// Name and USB identifiers of a video node; empty when it is no capture node.
USBDeviceInfos UsbGetDviceInfo(const char* DevicePath);

bool UsbRegisterWrite32(u64 uAddr, u64 uVal);
bool UsbRegisterRead32(u64 uAddr, u64* uVal);
bool UsbRegisterWrite8(u64 uAddr, u64 uVal);
bool UsbRegisterRead8(u64 uAddr, u64* uVal);
// eOption: address and value widths (0 to 5); writeTime: when the chip applies it.
bool UsbSensorWrite(u64 cID, u64 uAddr, u64 uVal, int eOption, int writeTime);
bool UsbSensorRead(u64 cID, u64 uAddr, u64* strValue, int eOption, int writeTime);

// Four flash bytes: the value's least significant byte goes to uAddr; a read
// returns the byte at uAddr as its most significant byte.
bool UsbFlashWrite(u64 uAddr, u64 uVal);
bool UsbFlashRead(u64 uAddr, u64* uVal);
bool UsbFlashErase(u64 uAddr);  // the 4096-byte sector holding uAddr
// Appends Length + 1 pairs, startAddr to startAddr + Length.
bool FlashReadMem(u64 startAddr, std::vector<Addr2Val>& dataVec, u64 Length);
// Writes the bytes from the first pair's address on; nothing else changes.
bool FlashWriteMem(std::vector<Addr2Val>& dataVec);

// Revision and serial number from the chip (the other fields become empty or 0).
bool GetXChipCameraInfo(USBXChipCameraInfo& info);
