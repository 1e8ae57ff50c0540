#pragma once
// Chip-family commands over the UVC extension unit: serial numbers of the
// FIC 7618, V206 and 5259 families, the 7618 lamps and GPIO lines. Routines
// that take a device path open it themselves and close it before returning;
// their multi-step exchanges on one device node are serialised.
#include <linux/types.h>

class CDevChipHelper {
public:
    // Serial number text of a 7618 camera into strStrSN[128].
    // 0; -1 open or read failure.
    int DeviceV7618SNGet(const char* DevName, char* strStrSN);
    // 16 raw bytes at I2C addresses 0x50020..0x5002F. 0; -1 open failure;
    // -3 a failed read or a byte of 0x80 or more.
    int DeviceV206SNGet(const char* DevName, char* strSnStr);
    // One I2C byte as a signed char; -1 write failure, -2 read failure.
    int DeviceV206GetII2SN(int fd, long address);
    // 16 raw flash bytes at 0x1F020. 0; -1 open failure; else the read's result.
    int Device5259GetSN(const char* DevName, char* strSnStr);
    // Flash read in 8-byte exchanges, clipped to the 64 KiB bank of Addr.
    // 0, the first failing exchange's result, or -1 for an address beyond
    // the flash (0x20000 and up) or a null buffer.
    int XU_SF_Read(int fd, unsigned int Addr, unsigned char* pData, unsigned int Length);
    // Lamps of a 7618 camera by ISP registers 0..2. 0; -1 open failure.
    int SetDevice7618Light(const char* DevName, long lightIndex, long lightModel);
    int XU_GPIO_Ctrl_Get(int fd, unsigned char* GPIO_En, unsigned char* GPIO_OutputValue,
                         unsigned char* GPIO_InputValue);
    int XU_GPIO_Ctrl_Set(int fd, unsigned char GPIO_EN, unsigned char GPIO_Value);
    void DeviceV075PGetSN(char* strSN);

    int XU_Get_Cur(int fd, __u8 xu_unit, int xu_selector, __u16 xu_size, __u8* xu_data);
    int XU_Set_Cur(int fd, __u8 xu_unit, int xu_selector, __u16 xu_size, __u8* xu_data);
};
