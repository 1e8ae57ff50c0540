#pragma once
// Extension-unit access of FIC 7618 family cameras: XU primitives, chip
// parameters, ISP registers, the firmware-upgrade handshake and the UTF-16
// to UTF-8 conversion of string parameters. fd is an open video node; every
// call goes through the camera library's platform seam.
#include <cstdint>

typedef uint8_t FIC_U8;
typedef uint16_t FIC_U16;
typedef uint32_t FIC_U32;
typedef int32_t FIC_S32;

enum FIC_CHIP_PARAM_ID_E {
    CHIP_PARAMS_VID = 1,
    CHIP_PARAMS_PID = 2,
    CHIP_PARAMS_USB_STR_MF = 3,
    CHIP_PARAMS_USB_STR_PRO = 4,
    CHIP_PARAMS_USB_STR_SN = 5,
    CHIP_PARAMS_STR_BOARD_NAME = 6,
    CHIP_PARAMS_SOFTWARE_VERSION = 7,
    CHIP_PARAMS_VERSION = 8,
    CHIP_PARAMS_USB_STR_UAC = 9,
    CHIP_PARAMS_USB_STR_UVC = 10,
    CHIP_PARAMS_STR_PLATFORM = 11,
    CHIP_PARAMS_CHIPID = 12,
};

// XU primitives: 0, or -1 for a negative fd or a failed request.
int UvcExtenFuncSet(int fd, FIC_U8 u8UnitId, FIC_U8 u8FuncIndex, void* pu8Buffer, FIC_U16 u16Length);
int UvcExtenFuncGet(int fd, FIC_U8 u8UnitId, FIC_U8 u8FuncIndex, void* pu8Buffer, FIC_U16 u16Length);
int UvcExtenFuncGetLen(int fd, FIC_U8 u8UnitId, FIC_U8 u8FuncIndex, FIC_U16* pu16PacketSize);

// Check byte: NOT of the 8-bit sum of the bytes.
FIC_U8 FIC_Calc_Crc8(const FIC_U8* pu8Buf, FIC_U32 u32Length);

// Chip parameters (selector 9).
int FIC_Camera_U16DatGet(int fd, FIC_U8 unit, FIC_CHIP_PARAM_ID_E enParamId, FIC_U16* pu16Dat);
int FIC_Camera_U32DatGet(int fd, FIC_U8 unit, FIC_CHIP_PARAM_ID_E enParamId, FIC_U32* pu32Dat);
// UTF-8 length written (> 0); -1 failed exchange, -2 no memory, -3 bad descriptor.
int FIC_Camera_GetUsbString(int fd, FIC_U8 unit, FIC_CHIP_PARAM_ID_E enParamId, char* cutf8StrOut,
                            FIC_S32 s32BufSizeMax);
int FIC_Camera_GetUsbSerialNumberStr(int fd, FIC_U8 unit, char* cStrOut, FIC_S32 s32BufSizeMax);
long FIC_Camera_GetSoftwareVersion(int fd, FIC_U8 unit);
long FIC_Camera_GetChipId(int fd, FIC_U8 unit);

// ISP registers (selector 10).
int FIC_Camera_SetIspReg(int fd, FIC_U8 unit, FIC_U32 u32Reg, FIC_U32 u32Value);
int FIC_Camera_GetIspReg(int fd, FIC_U8 unit, FIC_U32 u32Reg, FIC_U32* pu32Value);

// Firmware-upgrade handshake.
int FIC_Upgrade_Start(int fd, FIC_U8 unit);
int FIC_Upgrade_Stop(int fd, FIC_U8 unit);
int FIC_Upgrade_DatStart(int fd, FIC_U8 unit);
int FIC_Upgrade_DatStop(int fd, FIC_U8 unit);
int FIC_Upgrade_DeviceCheck(int fd, FIC_U8 unit);
int FIC_Upgrade_Get_Version(int fd, FIC_U8 unit, FIC_U16* pu16Version);
int FIC_Upgrade_Get_PacketSize(int fd, FIC_U8 unit, FIC_U16* pu16PacketUnit);
long FIC_Upgrade_GetVer(int fd, FIC_U8 unit);
long FIC_Upgrade_GetChipId(int fd, FIC_U8 unit);
int FIC_Device_Init(int fd, FIC_U8 unit, FIC_U16* pu16Ver, FIC_U16* pu16PacketSize);
int FIC_Device_Reset(int fd, FIC_U8 unit);
long Fic_ChipIdGet(int fd, FIC_U8 unit);

// One code point as UTF-8 (up to six bytes); the byte count, 0 when len is
// too small.
int unicode_to_utf8(wchar_t wc, char* utf8_str, int len);
// A zero-terminated UTF-16 string, unit by unit, into cstrUtf8[max]: only
// whole units that fit with the terminator are written. Returns the length
// written (without the terminator).
int FIC_Str_Unicode2Utf8(char* cstrUtf8, FIC_S32 s32Utf8BufMax, const FIC_U16* u16UnicodeStr);
