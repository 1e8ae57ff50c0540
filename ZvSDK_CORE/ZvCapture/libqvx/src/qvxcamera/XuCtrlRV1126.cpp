/*
 * Translates camera operations into small byte records for the RV1126 extension unit and routes
 * received frames by the trailer the camera appends. The public setters pack their arguments and
 * pass through get or set, which take the unit from the active map and refuse a missing helper or
 * selector. The variants differ only in the map they install, so one body of protocol code serves
 * them. On the receiving side routeXuFrame starts from the receiving stream's settings and
 * replaces them when GetDataInfo finds a valid trailer.
 */
#include "XuCtrlRV1126.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "Helper/zv_log.h"
#include "V4l2XuHelper.h"

namespace {

// The maps are filled by position in the order of RV1126XuMap's fields, so a field added in the
// middle of that struct shifts the values here. This variant has no encode-profile control.
const RV1126XuMap kTorkMap = {6,  31, 32, 12, -1, 28, 26, 29, 16,
                              21, 17, 18, 15, 13, 30, "tork_rv1126", false};
const RV1126XuMap kNewMap = {105, 117, 118, 119, 108, 115, 106, 105, 109,
                             107, 112, 110, 111, 113, 116, "tavrin_rv1126", true};
// Shares unit and firmware text with kNewMap. What separates the two in IsWork is the selector the
// SDK version is read from: 10 here, 105 there.
const RV1126XuMap kWvnMap = {105, 22, 23, 24, 13, 20, 11, 10, 14,
                             12,  17, 15, 16, 18, 21, "tavrin_rv1126", false};

constexpr unsigned char kFlipBit = 0x02;
constexpr unsigned char kMirrorBit = 0x01;

// low and high split a value into 16-bit little-endian form: 1920 is 0x0780, giving 0x80 and 0x07.
// Higher bits are dropped.
unsigned char low(int v) { return static_cast<unsigned char>(v & 0xFF); }
unsigned char high(int v) { return static_cast<unsigned char>((v >> 8) & 0xFF); }

uint32_t le32(const unsigned char* p) {
    // Each byte is widened before its shift, since shifting a promoted int by 24 could run into
    // the sign bit. Bytes 80 07 00 00 (hex) give 1920.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

CXuCtrlRV1126Family::CXuCtrlRV1126Family(int vid, int pid, std::string devicePath,
                                         const RV1126XuMap& map)
    : IXuCtrl(vid, pid), m_pXuHelper(nullptr), m_map(&map) {
    // The map is kept by address, so it must outlive the controller; the maps in this file are
    // constants with static lifetime.
    m_cameraType = CAMERA_TYPE_RV1126;
    m_pXuHelper = new V4l2XuHelper(vid, pid, std::move(devicePath));
}

CXuCtrlRV1126Family::~CXuCtrlRV1126Family() { delete m_pXuHelper; }

void CXuCtrlRV1126Family::clean() {
    delete m_pXuHelper;
    // The null makes the destructor's delete harmless and lets get and set fail quietly after
    // clean.
    m_pXuHelper = nullptr;
}

bool CXuCtrlRV1126Family::get(int selector, unsigned char* data, int size) {
    // A negative selector marks a control the variant lacks, so it is refused before reaching the
    // device.
    if (!m_pXuHelper || selector < 0) return false;
    return m_pXuHelper->get_xu(m_map->unit, selector, data, size);
}

bool CXuCtrlRV1126Family::set(int selector, unsigned char* data, int size) {
    if (!m_pXuHelper || selector < 0) return false;
    return m_pXuHelper->set_xu(m_map->unit, selector, data, size);
}

bool CXuCtrlRV1126Family::setSwitch(int selector, bool on) {
    unsigned char b = 0;
    // The read only checks that the control answers; its value is then replaced.
    if (!get(selector, &b, 1)) return false;
    b = on ? 3 : 2;
    return set(selector, &b, 1);
}

bool CXuCtrlRV1126Family::getSwitch(int selector, bool* on) {
    unsigned char b = 0;
    // The caller's value is left as it was when the read fails.
    if (!on || !get(selector, &b, 1)) return false;
    *on = b != 0;
    return true;
}

bool CXuCtrlRV1126Family::setFlipMirrorBit(unsigned char bit, bool on) {
    unsigned char b = 0;
    if (!get(m_map->flipMirror, &b, 1)) return false;
    // Only the two switch bits are kept; the other one as the camera has it.
    unsigned char other = static_cast<unsigned char>((kFlipBit | kMirrorBit) & ~bit);
    // With 0x81 read and flip switched on, 0x81 & 0x01 keeps the mirror bit and | 0x02 gives 0x03;
    // the upper bits go out as zero.
    b = static_cast<unsigned char>((b & other) | (on ? bit : 0));
    return set(m_map->flipMirror, &b, 1);
}

bool CXuCtrlRV1126Family::getFlipMirrorBit(unsigned char bit, bool* on) {
    unsigned char b = 0;
    if (!on || !get(m_map->flipMirror, &b, 1)) return false;
    *on = (b & bit) != 0;
    return true;
}

bool CXuCtrlRV1126Family::SetAutoFraming(bool on) { return setSwitch(m_map->autoFraming, on); }
bool CXuCtrlRV1126Family::GetAutoFraming(bool* on) { return getSwitch(m_map->autoFraming, on); }
bool CXuCtrlRV1126Family::SetMicalgorithm(bool on) { return setSwitch(m_map->micAlgorithm, on); }
bool CXuCtrlRV1126Family::GetMicalgorithm(bool* on) { return getSwitch(m_map->micAlgorithm, on); }

// Flip and mirror share one byte for the whole camera, so the stream argument is ignored.
bool CXuCtrlRV1126Family::SetFlip(bool on, int) { return setFlipMirrorBit(kFlipBit, on); }
bool CXuCtrlRV1126Family::GetFlip(bool* on, int) { return getFlipMirrorBit(kFlipBit, on); }
bool CXuCtrlRV1126Family::SetMirror(bool on, int) { return setFlipMirrorBit(kMirrorBit, on); }
bool CXuCtrlRV1126Family::GetMirror(bool* on, int) { return getFlipMirrorBit(kMirrorBit, on); }

bool CXuCtrlRV1126Family::SetEncodeProfile(int a, int b, int c) {
    if (m_map->encodeProfile < 0) return IXuCtrl::SetEncodeProfile(a, b, c);
    unsigned char d[3] = {low(a), low(b), low(c)};
    // The read back must succeed too, but its values are not compared with those sent.
    if (!set(m_map->encodeProfile, d, 3)) return false;
    return get(m_map->encodeProfile, d, 3);
}

bool CXuCtrlRV1126Family::GetSN(unsigned char* buffer, unsigned int size) {
    if (!buffer || size < kSnSize) return false;
    // Reading into a local array keeps the caller's buffer unchanged if the transfer fails.
    unsigned char sn[kSnSize] = {};
    if (!get(m_map->sn, sn, kSnSize)) return false;
    std::memcpy(buffer, sn, kSnSize);
    // A room beyond the field ends the text even when the field is full.
    if (size > kSnSize) buffer[kSnSize] = 0;
    return true;
}

bool CXuCtrlRV1126Family::SetSN(unsigned char* buffer, unsigned int size) {
    if (!buffer || size < kSnSize) return false;
    // Exactly 32 bytes are sent whatever size says, so the caller fills the whole field, padding
    // included.
    return set(m_map->sn, buffer, kSnSize);
}

bool CXuCtrlRV1126Family::GetVersion(unsigned char* buffer, unsigned int size) {
    if (!buffer) return false;
    unsigned char v[kVersionSize] = {};
    if (!get(m_map->version, v, kVersionSize)) return false;
    char text[64];
    // The first number takes two bytes, high byte first, and the bytes 1 to 3 come last. Bytes 0 1
    // 2 3 1 4 5 6 print as 260.5.6.1.2.3, since 1 * 256 + 4 = 260.
    std::snprintf(text, sizeof text, "%d.%d.%d.%d.%d.%d", v[4] * 256 + v[5], v[6], v[7], v[1],
                  v[2], v[3]);
    // Six numbers can take up to 25 characters; the text is cut to 21 so that it fits 22 bytes
    // with its terminator.
    text[kVersionSize - 1] = '\0';
    // Size 0 stands for the 22-byte buffer of the control API; a smaller
    // buffer given by size gets the text only when it fits whole.
    unsigned int room = size == 0 ? kVersionSize : std::min<unsigned int>(size, kVersionSize);
    size_t len = std::strlen(text);
    // The terminator counts: a 13-character text needs a room of 14.
    if (len + 1 > room) {
        ZV_LOG_ERROR("GetVersion buffer of %u bytes cannot hold \"%s\"\n", size, text);
        return false;
    }
    std::memset(buffer, 0, room);
    std::memcpy(buffer, text, len);
    return true;
}

bool CXuCtrlRV1126Family::GetSDKVersion(unsigned char* buffer, unsigned int size) {
    if (!buffer || size < kSdkVersionSize) return false;
    unsigned char v[kSdkVersionSize] = {};
    if (!get(m_map->sdkVersion, v, kSdkVersionSize)) return false;
    // Raw field copy: a text that fills all 32 bytes arrives without a terminator.
    std::memcpy(buffer, v, kSdkVersionSize);
    return true;
}

bool CXuCtrlRV1126Family::RV1126SetResolution(int width, int height, int stream) {
    // Stream 0 at 1920x1080 is sent as 00 80 07 38 04 (hex).
    unsigned char d[5] = {low(stream), low(width), high(width), low(height), high(height)};
    return set(m_map->resolution, d, 5);
}

bool CXuCtrlRV1126Family::RV1126SetFormat(MediaType type, int stream) {
    unsigned char d[2] = {low(stream), static_cast<unsigned char>(type == MEDIA_TYPE_H265 ? 7 : 5)};
    return set(m_map->format, d, 2);
}

bool CXuCtrlRV1126Family::RV1126SetFps(int fps, int stream) {
    // The rate travels in one byte, so only 0 to 255 arrives unchanged.
    unsigned char d[2] = {low(stream), low(fps)};
    return set(m_map->fps, d, 2);
}

bool CXuCtrlRV1126Family::SetFps(int fps, int stream) {
    // The qualified name bypasses virtual dispatch: an override of RV1126SetFps affects
    // SetCaptureSize but not this method.
    return CXuCtrlRV1126Family::RV1126SetFps(fps, stream);
}

bool CXuCtrlRV1126Family::RV1126OpenSubStream(int open, int stream) {
    unsigned char d[2] = {low(stream), low(open)};
    return set(m_map->subStream, d, 2);
}

bool CXuCtrlRV1126Family::Start(int stream) { return RV1126OpenSubStream(1, stream); }
bool CXuCtrlRV1126Family::Stop(int stream) { return RV1126OpenSubStream(0, stream); }

bool CXuCtrlRV1126Family::SetCaptureSize(MediaType type, int width, int height, int fps,
                                         int stream) {
    // Stops at the first failing step; settings already sent stay in force.
    return RV1126SetResolution(width, height, stream) && RV1126SetFormat(type, stream) &&
           RV1126SetFps(fps, stream);
}

bool CXuCtrlRV1126Family::SetBps(int bitsPerSecond, int stream) {
    uint32_t bps = static_cast<uint32_t>(bitsPerSecond);
    // Bytes 1 to 3 are zero and the rate follows in little-endian order: 4000000 is 0x003D0900 and
    // is sent as 00 09 3D 00 (hex).
    unsigned char d[8] = {low(stream),
                          0,
                          0,
                          0,
                          static_cast<unsigned char>(bps & 0xFF),
                          static_cast<unsigned char>((bps >> 8) & 0xFF),
                          static_cast<unsigned char>((bps >> 16) & 0xFF),
                          static_cast<unsigned char>((bps >> 24) & 0xFF)};
    return set(m_map->bps, d, 8);
}

bool CXuCtrlRV1126Family::SetGop(int gop, int stream) {
    unsigned char d[3] = {low(stream), low(gop), high(gop)};
    return set(m_map->gop, d, 3);
}

bool CXuCtrlRV1126Family::RequestKey(int stream) {
    // A GOP of 0 asks for a key frame.
    unsigned char d[3] = {low(stream), 0, 0};
    // Goes through the same selector as SetGop, with the length field zero.
    return set(m_map->gop, d, 3);
}

bool CXuCtrlRV1126Family::AddInfo(bool on) {
    unsigned char b = 0;
    if (!get(m_map->addInfo, &b, 1)) return false;
    b = on ? 1 : 0;
    if (!set(m_map->addInfo, &b, 1)) return false;
    // Success means the camera still answers after the write; the byte read back is not compared.
    return get(m_map->addInfo, &b, 1);
}

bool CXuCtrlRV1126Family::IsSupportFwUpdate() { return m_map->fwUpdate; }

bool CXuCtrlRV1126Family::IsWork() {
    unsigned char v[kSdkVersionSize] = {};
    if (!GetSDKVersion(v, kSdkVersionSize)) return false;
    const char* c = reinterpret_cast<const char*>(v);
    // The length is bounded because the text may fill the whole field with no terminator.
    std::string text(c, strnlen(c, kSdkVersionSize));
    ZV_LOG_INFO("IsWork sdk version:%s \n", text.c_str());
    return text.find(m_map->firmwareId) != std::string::npos;
}

CXuCtrlRV1126::CXuCtrlRV1126(int vid, int pid, std::string devicePath)
    : CXuCtrlRV1126Family(vid, pid, std::move(devicePath), kTorkMap) {}

int CXuCtrlRV1126::GetDataInfo(const char* data, int length, int* streamIndex, int* width,
                               int* height, unsigned int* fourth, int* refmode, int* sixth) {
    if (!data || length < kAddInfoLen) return -1;
    // The trailer is found from the end of the data: with 1000 bytes it starts at offset 972. It
    // is read byte by byte, so its alignment does not matter.
    const unsigned char* t = reinterpret_cast<const unsigned char*>(data) + (length - kAddInfoLen);
    if (t[0] != 0x55 || t[1] != 0x66 || t[2] != 0xAA || t[3] != 0xBB) return -2;
    if (streamIndex) *streamIndex = t[4];
    if (width) *width = static_cast<int>(le32(t + 8));
    if (height) *height = static_cast<int>(le32(t + 12));
    if (fourth) *fourth = t[16];
    if (refmode) *refmode = t[20];
    if (sixth) *sixth = static_cast<int>(le32(t + 24));
    return 0;
}

CXuCtrlRV1126_new::CXuCtrlRV1126_new::CXuCtrlRV1126_new(int vid, int pid, std::string devicePath)
    : ::CXuCtrlRV1126(vid, pid, std::move(devicePath)) {
    // The base constructor has installed kTorkMap, so the map is exchanged here. No constructor in
    // this chain sends a request, so none goes out under the wrong selectors.
    setMap(kNewMap);
    m_cameraType = CAMERA_TYPE_RV1126;
}

CXuCtrlRV1126_WVN::CXuCtrlRV1126_WVN(int vid, int pid, std::string devicePath)
    : CXuCtrlRV1126Family(vid, pid, std::move(devicePath), kWvnMap) {}

bool routeXuFrame(const CameraDevice& device, long stream, const unsigned char* data, long len,
                  XuFrameRoute& route) {
    const auto& streams = device.streams;
    if (stream < 0 || stream >= static_cast<long>(streams.size()) || !streams[stream]) return false;
    const CameraStreamInfo* s = streams[stream];
    // Clears whatever the caller's object held. The receiving stream's settings filled in next are
    // the result of every later early return.
    route = XuFrameRoute{};
    route.stream = stream;
    route.type = s->mediaType;
    route.width = s->width;
    route.height = s->height;
    route.refmode = -1;
    route.length = len;
    // Other formats, missing data and cameras without a controller are never searched for a
    // trailer.
    if (!device.xuCtrl || (s->mediaType != MEDIA_TYPE_H264 && s->mediaType != MEDIA_TYPE_H265) ||
        !data || len <= 0)
        return true;
    // The trailer is the end of the frame: only that end is handed over.
    int tail = static_cast<int>(std::min<long>(len, INT_MAX));
    int index = 0, width = 0, height = 0, refmode = -1;
    if (CXuCtrlRV1126::GetDataInfo(reinterpret_cast<const char*>(data) + (len - tail), tail,
                                   &index, &width, &height, nullptr, &refmode, nullptr) != 0)
        return true;
    // The index is a byte out of the frame, so it can be as high as 255 and is checked before it
    // is used to index the streams.
    if (index < 0 || index >= static_cast<int>(streams.size()) || !streams[index]) {
        ZV_LOG_ERROR("routeXuFrame trailer names stream %d of %d \n", index,
                     static_cast<int>(streams.size()));
        return true;
    }
    route.stream = index;
    route.type = streams[index]->mediaType;
    // Size comes from the trailer, while the media type comes from the target stream's settings.
    route.width = width;
    route.height = height;
    route.refmode = refmode;
    // A 5028-byte frame with a 28-byte trailer leaves 5000. The length is asked of the controller,
    // whose answer may be another, and the floor of 0 keeps the result from going negative.
    route.length = std::max<long>(0, len - device.xuCtrl->GetAddInfoLen());
    return true;
}
