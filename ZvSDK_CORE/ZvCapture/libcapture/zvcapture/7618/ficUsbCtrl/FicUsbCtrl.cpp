/*
 * Talks to a camera by sending extension-unit control queries on an open descriptor, and turns the
 * raw replies into numbers, register values and text. Each request ends in xuQuery, which fills
 * one uvc_xu_control_query and issues it through the camera seam; the set, get and length wrappers
 * differ in the query code they pass. Above them sit exchanges that write a request and then read
 * the answer from the same selector: 9 for parameters, 10 for registers, 3 for upgrade queries.
 * Such a write and its read are two separate requests with no lock around them, so callers sharing
 * a camera must keep them from interleaving.
 */
#include "FicUsbCtrl.h"

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "camera_seam.h"

namespace {

int xuQuery(int fd, FIC_U8 unit, FIC_U8 selector, FIC_U8 query, void* data, FIC_U16 size) {
    if (fd < 0) return -1;
    struct uvc_xu_control_query q;
    std::memset(&q, 0, sizeof q);
    q.unit = unit;
    q.selector = selector;
    q.query = query;
    q.size = size;
    q.data = static_cast<__u8*>(data);
    const CameraSeam& s = cameraSeam();
    // Any negative ioctl result is folded into -1; callers learn that the request failed, not why.
    return s.ioctl(s.ctx, fd, UVCIOC_CTRL_QUERY, &q) < 0 ? -1 : 0;
}

int setByte(int fd, FIC_U8 unit, FIC_U8 selector, FIC_U8 value) {
    return UvcExtenFuncSet(fd, unit, selector, &value, 1);
}

// The parameter exchange of selector 9 into buf (L + 2 zeroed bytes).
// 0, or -1 for a failed exchange; -2 when memory runs out.
int readParam(int fd, FIC_U8 unit, FIC_CHIP_PARAM_ID_E id, std::vector<FIC_U8>* buf, FIC_U16* len) {
    FIC_U16 l = 0;
    // The unit is asked for the control's length first, because the kernel driver refuses a query
    // whose size differs from the length the control reports.
    if (UvcExtenFuncGetLen(fd, unit, 9, &l) != 0 || l == 0) return -1;
    try {
        // The two spare bytes are never transferred. They keep buf[1] valid when L is 1, and give
        // GetUsbString room for a two-byte terminator.
        buf->assign(static_cast<std::size_t>(l) + 2, 0);
    } catch (...) {
        return -2;
    }
    (*buf)[0] = 0xFE;
    (*buf)[1] = static_cast<FIC_U8>(id);
    // The request names the wanted parameter: id 12 goes out as FE 0C followed by zeros, padded to
    // the full L bytes.
    if (UvcExtenFuncSet(fd, unit, 9, buf->data(), l) != 0) return -1;
    // Wipes the request so that its FE and id bytes cannot be taken for reply data.
    std::fill(buf->begin(), buf->end(), 0);
    if (UvcExtenFuncGet(fd, unit, 9, buf->data(), l) != 0) return -1;
    *len = l;
    return 0;
}

// Most significant byte first, so 0x12345678 is stored as 12 34 56 78. Register packets use this
// order, while parameter replies are read little-endian.
void putBE32(FIC_U8* p, FIC_U32 v) {
    p[0] = static_cast<FIC_U8>(v >> 24);
    p[1] = static_cast<FIC_U8>(v >> 16);
    p[2] = static_cast<FIC_U8>(v >> 8);
    p[3] = static_cast<FIC_U8>(v);
}

// Two bytes set on selector 3, then two read back, little-endian.
long upgradeQuery(int fd, FIC_U8 unit, FIC_U8 b0) {
    FIC_U8 req[2] = {b0, 0};
    if (UvcExtenFuncSet(fd, unit, 3, req, 2) != 0) return -1;
    FIC_U8 rep[2] = {0, 0};
    if (UvcExtenFuncGet(fd, unit, 3, rep, 2) != 0) return -1;
    // The result lies in 0..65535, so -1 stays free to mean failure. Reply bytes 34 12 give
    // 0x1234.
    return rep[0] | (rep[1] << 8);
}

}  // namespace

int UvcExtenFuncSet(int fd, FIC_U8 u8UnitId, FIC_U8 u8FuncIndex, void* pu8Buffer, FIC_U16 u16Length) {
    return xuQuery(fd, u8UnitId, u8FuncIndex, UVC_SET_CUR, pu8Buffer, u16Length);
}

int UvcExtenFuncGet(int fd, FIC_U8 u8UnitId, FIC_U8 u8FuncIndex, void* pu8Buffer, FIC_U16 u16Length) {
    return xuQuery(fd, u8UnitId, u8FuncIndex, UVC_GET_CUR, pu8Buffer, u16Length);
}

int UvcExtenFuncGetLen(int fd, FIC_U8 u8UnitId, FIC_U8 u8FuncIndex, FIC_U16* pu16PacketSize) {
    FIC_U8 len[2] = {0, 0};
    // A length query is answered with two little-endian bytes whatever the control's own size; 00
    // 04 means 1024.
    if (xuQuery(fd, u8UnitId, u8FuncIndex, UVC_GET_LEN, len, 2) != 0) return -1;
    if (pu16PacketSize) *pu16PacketSize = static_cast<FIC_U16>(len[0] | (len[1] << 8));
    return 0;
}

// For the bytes 26 16 01 the sum is 0x3D and the result 0xC2. A null buffer sums nothing and gives
// 0xFF.
FIC_U8 FIC_Calc_Crc8(const FIC_U8* pu8Buf, FIC_U32 u32Length) {
    FIC_U8 sum = 0;
    for (FIC_U32 i = 0; pu8Buf && i < u32Length; ++i) sum = static_cast<FIC_U8>(sum + pu8Buf[i]);
    return static_cast<FIC_U8>(~sum);
}

int FIC_Camera_U16DatGet(int fd, FIC_U8 unit, FIC_CHIP_PARAM_ID_E enParamId, FIC_U16* pu16Dat) {
    std::vector<FIC_U8> buf;
    FIC_U16 len = 0;
    if (readParam(fd, unit, enParamId, &buf, &len) != 0) return -1;
    if (pu16Dat) *pu16Dat = static_cast<FIC_U16>(buf[0] | (buf[1] << 8));
    return 0;
}

int FIC_Camera_U32DatGet(int fd, FIC_U8 unit, FIC_CHIP_PARAM_ID_E enParamId, FIC_U32* pu32Dat) {
    std::vector<FIC_U8> buf;
    FIC_U16 len = 0;
    if (readParam(fd, unit, enParamId, &buf, &len) != 0) return -1;
    // The buffer holds at least 3 bytes; a 1-byte control reads zeros above.
    if (buf.size() < 4) buf.resize(4, 0);
    if (pu32Dat)
        *pu32Dat = static_cast<FIC_U32>(buf[0]) | (static_cast<FIC_U32>(buf[1]) << 8) |
                   (static_cast<FIC_U32>(buf[2]) << 16) | (static_cast<FIC_U32>(buf[3]) << 24);
    return 0;
}

int FIC_Camera_GetUsbString(int fd, FIC_U8 unit, FIC_CHIP_PARAM_ID_E enParamId, char* cutf8StrOut,
                            FIC_S32 s32BufSizeMax) {
    std::vector<FIC_U8> buf;
    FIC_U16 len = 0;
    int rc = readParam(fd, unit, enParamId, &buf, &len);
    if (rc != 0) return rc;
    FIC_U8 bLength = buf[0];
    // A descriptor holds at least its two header bytes.
    if (bLength < 2 || bLength >= len || bLength >= 0x80 || (bLength & 1) || buf[1] != 3) return -3;
    buf[bLength] = 0;
    buf[bLength + 1] = 0;
    std::vector<FIC_U16> units;
    for (std::size_t i = 2; i + 1 < buf.size(); i += 2) {
        FIC_U16 u = static_cast<FIC_U16>(buf[i] | (buf[i + 1] << 8));
        units.push_back(u);
        // The zero planted at bLength ends the loop, so bytes the device sent after the descriptor
        // are not decoded.
        if (u == 0) break;
    }
    units.push_back(0);
    return FIC_Str_Unicode2Utf8(cutf8StrOut, s32BufSizeMax, units.data());
}

int FIC_Camera_GetUsbSerialNumberStr(int fd, FIC_U8 unit, char* cStrOut, FIC_S32 s32BufSizeMax) {
    return FIC_Camera_GetUsbString(fd, unit, CHIP_PARAMS_USB_STR_SN, cStrOut, s32BufSizeMax);
}

long FIC_Camera_GetSoftwareVersion(int fd, FIC_U8 unit) {
    FIC_U32 v = 0;
    if (FIC_Camera_U32DatGet(fd, unit, CHIP_PARAMS_SOFTWARE_VERSION, &v) != 0) return -1;
    return static_cast<long>(v);
}

long FIC_Camera_GetChipId(int fd, FIC_U8 unit) {
    FIC_U16 v = 0;
    if (FIC_Camera_U16DatGet(fd, unit, CHIP_PARAMS_CHIPID, &v) != 0) return -1;
    // A reply of 0x0CFE is reported as 0x7618, the same number Fic_ChipIdGet derives from a
    // 32-byte packet size, so callers compare against one value.
    return v == 0x0CFE ? 0x7618 : v;
}

int FIC_Camera_SetIspReg(int fd, FIC_U8 unit, FIC_U32 u32Reg, FIC_U32 u32Value) {
    // Packet layout: two command bytes, the register in bytes 2 to 5, a 1 in byte 6, the value in
    // bytes 7 to 10, and the check byte over the first 11 bytes. The check byte must be computed
    // last.
    FIC_U8 pkt[12] = {0x26, 0x16};
    putBE32(pkt + 2, u32Reg);
    pkt[6] = 0x01;
    putBE32(pkt + 7, u32Value);
    pkt[11] = FIC_Calc_Crc8(pkt, 11);
    return UvcExtenFuncSet(fd, unit, 10, pkt, sizeof pkt);
}

int FIC_Camera_GetIspReg(int fd, FIC_U8 unit, FIC_U32 u32Reg, FIC_U32* pu32Value) {
    FIC_U8 pkt[12] = {0x26, 0xA0};
    putBE32(pkt + 2, u32Reg);
    pkt[11] = FIC_Calc_Crc8(pkt, 11);
    if (UvcExtenFuncSet(fd, unit, 10, pkt, sizeof pkt) != 0) return -1;
    if (UvcExtenFuncGet(fd, unit, 10, pkt, sizeof pkt) != 0) return -1;
    // The reply has overwritten the request in pkt. It must begin with 27, so an unchanged request
    // beginning with 26 is refused, and its own check byte must match before the value is used.
    if (pkt[0] != 0x27 || pkt[11] != FIC_Calc_Crc8(pkt, 11)) return -1;
    if (pu32Value)
        *pu32Value = (static_cast<FIC_U32>(pkt[7]) << 24) | (static_cast<FIC_U32>(pkt[8]) << 16) |
                     (static_cast<FIC_U32>(pkt[9]) << 8) | pkt[10];
    return 0;
}

// These four report only whether the one-byte write went through, not what the device did with it.
int FIC_Upgrade_Start(int fd, FIC_U8 unit) { return setByte(fd, unit, 1, 0xAA); }
int FIC_Upgrade_Stop(int fd, FIC_U8 unit) { return setByte(fd, unit, 1, 0x55); }
int FIC_Upgrade_DatStart(int fd, FIC_U8 unit) { return setByte(fd, unit, 4, 0x33); }
int FIC_Upgrade_DatStop(int fd, FIC_U8 unit) { return setByte(fd, unit, 8, 0x44); }

int FIC_Upgrade_DeviceCheck(int fd, FIC_U8 unit) {
    // A challenge in three steps: write 87, expect 78 back, confirm with C3. A wrong answer
    // returns before the confirmation is sent.
    if (setByte(fd, unit, 2, 0x87) != 0) return -1;
    FIC_U8 b = 0;
    if (UvcExtenFuncGet(fd, unit, 2, &b, 1) != 0 || b != 0x78) return -1;
    return setByte(fd, unit, 2, 0xC3);
}

int FIC_Upgrade_Get_Version(int fd, FIC_U8 unit, FIC_U16* pu16Version) {
    long v = upgradeQuery(fd, unit, 0);
    if (v < 0) return -1;
    if (pu16Version) *pu16Version = static_cast<FIC_U16>(v);
    return 0;
}

int FIC_Upgrade_Get_PacketSize(int fd, FIC_U8 unit, FIC_U16* pu16PacketUnit) {
    // The packet size is not a stored value but the control length that selector 6 reports.
    return UvcExtenFuncGetLen(fd, unit, 6, pu16PacketUnit);
}

// The first request byte picks the answer on selector 3: 0 for the version, 1 for the chip id.
long FIC_Upgrade_GetVer(int fd, FIC_U8 unit) { return upgradeQuery(fd, unit, 0); }
long FIC_Upgrade_GetChipId(int fd, FIC_U8 unit) { return upgradeQuery(fd, unit, 1); }

// The steps run in this order and the first failure among start, check and version ends the call.
// An unreadable packet size does not: 32 is filled in and the result is still 0.
int FIC_Device_Init(int fd, FIC_U8 unit, FIC_U16* pu16Ver, FIC_U16* pu16PacketSize) {
    if (FIC_Upgrade_Start(fd, unit) != 0) return -1;
    if (FIC_Upgrade_DeviceCheck(fd, unit) != 0) return -1;
    if (FIC_Upgrade_Get_Version(fd, unit, pu16Ver) != 0) return -1;
    if (FIC_Upgrade_Get_PacketSize(fd, unit, pu16PacketSize) != 0) {
        if (pu16PacketSize) *pu16PacketSize = 32;
    }
    return 0;
}

int FIC_Device_Reset(int fd, FIC_U8 unit) {
    FIC_U16 ver = 0, size = 0;
    FIC_Device_Init(fd, unit, &ver, &size);
    return setByte(fd, unit, 1, 0x76);
}

// Any version other than 1 is sent to the parameter exchange. With version 1 the upgrade query
// answers, unless it gives 1 as well, which does not settle the model; then the packet size
// decides. Version 1, id 1 and a length of 1024 give 0x7639, and an unlisted length gives 0.
long Fic_ChipIdGet(int fd, FIC_U8 unit) {
    long ver = FIC_Upgrade_GetVer(fd, unit);
    if (ver < 0) return -1;
    if (ver != 1) return FIC_Camera_GetChipId(fd, unit);
    long id = FIC_Upgrade_GetChipId(fd, unit);
    if (id != 1) return id;
    FIC_U16 len = 0;
    if (UvcExtenFuncGetLen(fd, unit, 6, &len) != 0) return -1;
    if (len == 32) return 0x7618;
    if (len == 1024) return 0x7639;
    return 0;
}

int unicode_to_utf8(wchar_t wc, char* utf8_str, int len) {
    // Masking to 31 bits keeps the value within what the six-byte form can hold, even where
    // wchar_t is signed.
    unsigned long c = static_cast<unsigned long>(wc) & 0x7FFFFFFFul;
    int n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : c < 0x200000 ? 4 : c < 0x4000000 ? 5 : 6;
    if (!utf8_str || len < n) return 0;
    if (n == 1) {
        utf8_str[0] = static_cast<char>(c);
        return 1;
    }
    static const unsigned char lead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    // Fills from the last byte backwards, six bits at a time, and what remains joins the lead
    // byte. 0x20AC needs three bytes: AC, then 82, then E0 | 2 = E2.
    for (int i = n - 1; i > 0; --i) {
        utf8_str[i] = static_cast<char>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    utf8_str[0] = static_cast<char>(lead[n] | c);
    return n;
}

int FIC_Str_Unicode2Utf8(char* cstrUtf8, FIC_S32 s32Utf8BufMax, const FIC_U16* u16UnicodeStr) {
    if (!cstrUtf8 || s32Utf8BufMax <= 0) return 0;
    int off = 0;
    for (const FIC_U16* p = u16UnicodeStr; p && *p; ++p) {
        char tmp[6];
        int n = unicode_to_utf8(static_cast<wchar_t>(*p), tmp, sizeof tmp);
        // The comparison keeps one byte for the terminator: a three-byte character fits a buffer
        // of 4 but not one of 3, which then receives an empty string.
        if (off + n >= s32Utf8BufMax) break;
        std::memcpy(cstrUtf8 + off, tmp, n);
        off += n;
    }
    cstrUtf8[off] = '\0';
    return off;
}
