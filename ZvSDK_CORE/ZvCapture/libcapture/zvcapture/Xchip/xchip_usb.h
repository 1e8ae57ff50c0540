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

struct USBCallBackInfo {
    int progress = 0;
    int result = 0;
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

// File jobs. Lists are ".txt" files of "address, value" lines (hexadecimal;
// register lists carry page markers 0xfffd/0xfffe, sensor lists the slave id
// 0xfff8 and the width mode 0xfffe). The register and sensor loads and
// dumps, and the writing of a flash dump, run in the background: false
// means nothing was started (unreadable list, output that cannot be
// created, a register or sensor job still running, or a flash dump's file
// not written yet); UsbGetProgressInfo describes the job started last:
// (0, 0) until it reports, then progress, 100 when done (a flash dump once
// its file is complete; for one second, then 0) or a result of -1. Flash dump files are written one after another, in the order the
// dumps were started. A register at a marker address goes into a text dump
// as a "//" comment line, which a load skips.
// A flash load runs on the caller's thread: a ".txt" list programs each
// byte at its own address, a ".bin" file is a whole-flash image from 0.
bool UsbFlashFastWriteFile(const char* fileName, CallBackType callback);
bool UsbFlashFastReadFile(const char* fileName, u64 ulStartAddr, u64 ulEndAddr);
bool UsbSensorFastWriteFile(const char* fileName, int writeTime);
bool UsbSensorFastReadFile(const char* fileName, u64 cID, u64 uStartAddr, u64 uEndAddr, int USBeOption);
bool UsbRegisterFastWriteFile(const char* fileName);
bool UsbRegisterFastReadFile(const char* fileName, u64 ulStartAddr, u64 ulEndAddr);
USBCallBackInfo UsbGetProgressInfo();

// The firmware name from the camera's flash.
bool GetBinNameInfo(std::string& binNameInfo);
// Rewrites the serial number (p_Sn: len characters, 1 to 15; null keeps it)
// and, when Pid or Vid is above 0, both USB ids in the flash settings block.
// Note the order: product id before vendor id.
bool USBSetDevInfo(char* p_Sn, int len, int Pid, int Vid);
// CRC-16 (reflected, polynomial 0x1021, no final XOR) from Input.
uint16_t xchip_crc_check16(uint16_t Input, uint8_t* data, uint32_t length);

// Revision and serial number from the chip (the other fields become empty or 0).
bool GetXChipCameraInfo(USBXChipCameraInfo& info);
