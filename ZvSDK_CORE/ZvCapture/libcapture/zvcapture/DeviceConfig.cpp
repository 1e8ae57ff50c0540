/*
 * Turns the XML capability file into a list of per-camera settings and looks entries up by vendor
 * and product id. LoadDevConfig has ParseDevConfigFile fill a local result and, only if that
 * succeeds, moves it into the static members that all CDeviceConfig objects share. Parsing reads
 * the whole file into memory, lets TinyXML build the tree and converts each Dev element with the
 * small read helpers, which clamp numbers and leave defaults alone where an element is absent.
 * GetDevConfig hands out pointers into the shared list, so loading has to come first and the list
 * must stay put afterwards.
 */
#include "DeviceConfig.h"

#include <tinyxml.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Helper/zv_log.h"
#include "Helper/zv_strcopy.h"
#include "SdkPath.h"

float CDeviceConfig::m_OutImageDPIX = 0.0f;
float CDeviceConfig::m_OutImageDPIY = 0.0f;
std::vector<DevConfig> CDeviceConfig::devConfigList;
std::mutex CDeviceConfig::loadMutex;

bool DevConfig::copyDimension(char* dst, std::size_t cap) const {
    return zvutil::copyString(dst, cap, m_strDimension);
}

namespace {

// Leading decimal number as atoi reads it, clamped to the int range
// (atoi itself is undefined for numbers out of range).
int toInt(const char* text) {
    if (!text) return 0;
    errno = 0;
    long v = std::strtol(text, nullptr, 10);
    // Where long has 64 bits, strtol can return more than an int holds: 3000000000 becomes
    // INT_MAX. Text without a leading number gives 0.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// Leading decimal number as atof reads it, clamped to the float range.
float toFloat(const char* text) {
    if (!text) return 0.0f;
    double v = std::strtod(text, nullptr);
    // strtod accepts "nan", which would pass both range checks below because every comparison with
    // it is false. "inf" is caught by them and becomes 3.0e38.
    if (std::isnan(v)) return 0.0f;
    if (v > 3.0e38) return 3.0e38f;
    if (v < -3.0e38) return -3.0e38f;
    return static_cast<float>(v);
}

// Hexadecimal with or without 0x; a value beyond 32 bits matches no camera,
// so it gives 0.
uint32_t toHex(const char* text) {
    if (!text) return 0;
    errno = 0;
    unsigned long long v = std::strtoull(text, nullptr, 16);
    // strtoull also accepts a minus sign and wraps the value, so "-1" raises no ERANGE but fails
    // the 32-bit check. errno is cleared beforehand because a successful call leaves it as it was.
    if (errno == ERANGE || v > 0xFFFFFFFFull) {
        ZV_LOG_ERROR("DevMode.xml: id %s out of range, read as 0", text);
        return 0;
    }
    return static_cast<uint32_t>(v);
}

const TiXmlElement* child(const TiXmlElement* e, const char* name) {
    return e ? e->FirstChildElement(name) : nullptr;
}

// GetText gives null for an element without leading text, so both a missing and an empty element
// count as no text.
bool hasText(const TiXmlElement* e) {
    const char* t = e ? e->GetText() : nullptr;
    return t && *t;
}

// An absent element leaves the field at its DevConfig default, while one that is present but empty
// sets it to 0. readFloat behaves the same way.
void readInt(const TiXmlElement* dev, const char* name, int* field) {
    if (const TiXmlElement* e = child(dev, name)) *field = toInt(e->GetText());
}

void readFloat(const TiXmlElement* dev, const char* name, float* field) {
    if (const TiXmlElement* e = child(dev, name)) *field = toFloat(e->GetText());
}

// The text is judged as a number, so "1" gives true, but "0", "true" and an empty element give
// false.
void readNonZero(const TiXmlElement* dev, const char* name, bool* field) {
    if (const TiXmlElement* e = child(dev, name)) *field = toInt(e->GetText()) != 0;
}

// Any text at all gives true, even "0"; only an empty element turns the flag off. Swapping this
// with readNonZero would change what existing files mean.
void readPresence(const TiXmlElement* dev, const char* name, bool* field) {
    if (const TiXmlElement* e = child(dev, name)) *field = hasText(e);
}

void readText(const TiXmlElement* dev, const char* name, std::string* field) {
    if (const TiXmlElement* e = child(dev, name)) {
        const char* t = e->GetText();
        *field = t ? t : "";
    }
}

// The size comes from attributes, not text, and each is optional: a missing Width leaves *width as
// it was.
void readSize(const TiXmlElement* e, int* width, int* height) {
    if (!e) return;
    if (const char* w = e->Attribute("Width")) *width = toInt(w);
    if (const char* h = e->Attribute("Height")) *height = toInt(h);
}

void readResolutions(const TiXmlElement* dev, const char* name, std::vector<DevResolution>* list) {
    const TiXmlElement* group = child(dev, name);
    if (!group) return;
    for (const TiXmlElement* r = group->FirstChildElement("Resolution"); r;
         r = r->NextSiblingElement("Resolution")) {
        // Starting from zero means an entry lacking Width or Height is dropped by the size check
        // below.
        DevResolution res{0, 0};
        readSize(r, &res.width, &res.height);
        // Zero sizes are skipped; a negative one is no frame size either.
        if (res.width <= 0 || res.height <= 0) continue;
        // Tested after the size check, so skipped entries do not use up the limit.
        if (list->size() >= CDeviceConfig::kMaxResolutions) {
            ZV_LOG_ERROR("DevMode.xml: more than %zu %s entries, the rest ignored",
                         CDeviceConfig::kMaxResolutions, name);
            return;
        }
        list->push_back(res);
    }
}

// The element names are the file's format and must match its spelling exactly, "IsAutoAiCaptrue"
// and "Birghtness" included; respelling one here would leave its field at the default without any
// message.
DevConfig readDev(const TiXmlElement* dev) {
    DevConfig c;
    if (const TiXmlElement* e = child(dev, "VID")) c.wVID = toHex(e->GetText());
    if (const TiXmlElement* e = child(dev, "PID")) c.wPID = toHex(e->GetText());
    readInt(dev, "DesignType", &c.camDesignType);
    readInt(dev, "VideoType", &c.defaultSubtype);
    readInt(dev, "CamMode", &c.camMode);
    readResolutions(dev, "CusResolution", &c.caputreResolutionList);
    readResolutions(dev, "DisableResolution", &c.disableResolutionList);
    // The text decides the support flag and the attributes give the size, so a size can be stored
    // even when the flag is false.
    if (const TiXmlElement* e = child(dev, "SupperStillPin")) {
        c.stillpinSupport = hasText(e);
        readSize(e, &c.capturePinWidth, &c.capturePinHeight);
    }
    readSize(child(dev, "PreviewResolution"), &c.previewWidth, &c.previewHeight);
    readNonZero(dev, "Lamp", &c.bIsSetLamp);
    readNonZero(dev, "DoublePin", &c.doublepinSupport);
    readNonZero(dev, "Light", &c.bIsLightSupport);
    readPresence(dev, "Book", &c.bIsBookSupport);
    readNonZero(dev, "IsTurboDevice", &c.IsTurboDevice);
    readPresence(dev, "PZT", &c.bIsPZTSupport);
    readPresence(dev, "IsAutoAiCaptrue", &c.bIsAutoAiCapture);
    readPresence(dev, "IsFingleTrans", &c.bIsFingleTrans);
    readFloat(dev, "XDPI", &c.xDPI);
    readFloat(dev, "YDPI", &c.yDPI);
    readFloat(dev, "XDPI2", &c.xDPI2);
    readFloat(dev, "YDPI2", &c.yDPI2);
    readInt(dev, "XDPIR", &c.xDPIR);
    readInt(dev, "YDPIR", &c.yDPIR);
    readInt(dev, "StartPreviewSleep", &c.nStartPreviewSleep);
    readInt(dev, "SnapEnabled", &c.nSnapEnabled);
    readNonZero(dev, "CameraType", &c.m_CameraType);
    readInt(dev, "FocusAtOnce", &c.nFocusAtOnce);
    // This element carries two settings: its text is the dimension string, its index attribute a
    // separate number that keeps its default when absent.
    if (const TiXmlElement* e = child(dev, "Dimension")) {
        readText(dev, "Dimension", &c.m_strDimension);
        if (const char* idx = e->Attribute("index")) c.m_nDimensionChangeIndex = toInt(idx);
    }
    readText(dev, "FWVersion", &c.m_strFWVersion);
    readText(dev, "LensModel", &c.m_strLensModel);
    readInt(dev, "Rotate", &c.m_DeviceRotate);
    readInt(dev, "Scale", &c.m_DeviceScale);
    readInt(dev, "Birghtness", &c.m_DeviceBrightness);
    return c;
}

// The file's text as TinyXML's own loader prepares it (line ends made "\n"),
// followed by zero bytes: the parser steps over a whole UTF-8 sequence at
// once, and a lead byte at the very end would take it past a single
// terminator.
bool readXmlText(const char* filePath, std::string* text) {
    constexpr long kMaxFileBytes = 16L * 1024 * 1024;
    FILE* f = std::fopen(filePath, "rb");
    if (!f) {
        ZV_LOG_ERROR("DevMode.xml %s not read: %s", filePath, std::strerror(errno));
        return false;
    }
    std::string raw;
    char chunk[8192];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        // Checked before appending, so raw never grows beyond 16 MiB whatever the file's real
        // length.
        if (raw.size() + n > static_cast<size_t>(kMaxFileBytes)) {
            std::fclose(f);
            ZV_LOG_ERROR("DevMode.xml %s not read: larger than %ld bytes", filePath, kMaxFileBytes);
            return false;
        }
        raw.append(chunk, n);
    }
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart and has
    // to be asked before fclose ends the stream.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        ZV_LOG_ERROR("DevMode.xml %s not read: read error", filePath);
        return false;
    }
    text->clear();
    text->reserve(raw.size() + 16);
    for (size_t i = 0; i < raw.size(); ++i) {
        // "\r\n" and a lone "\r" each become one "\n", so "a\r\nb\rc" turns into "a\nb\nc". The
        // text can only shrink, which is why the reserve above suffices.
        if (raw[i] == '\r') {
            text->push_back('\n');
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        } else {
            text->push_back(raw[i]);
        }
    }
    text->append(16, '\0');
    return true;
}

}  // namespace

// *out is reset first, so after a failure it holds defaults rather than an earlier result. A
// well-formed file without Dev entries is logged but still returns true.
bool CDeviceConfig::ParseDevConfigFile(const char* filePath, DevConfigFile* out) {
    if (!filePath || !out) return false;
    *out = DevConfigFile();
    std::string text;
    if (!readXmlText(filePath, &text)) return false;
    TiXmlDocument doc;
    // The tree belongs to doc and dies with it, so readDev copies text into strings and keeps no
    // TinyXML pointer. Parsing ends at the first zero byte.
    doc.Parse(text.c_str());
    if (doc.Error()) {
        ZV_LOG_ERROR("DevMode.xml %s not read: %s (row %d, column %d)", filePath, doc.ErrorDesc(),
                     doc.ErrorRow(), doc.ErrorCol());
        return false;
    }
    const TiXmlElement* root = doc.RootElement();
    if (!root) {
        ZV_LOG_ERROR("DevMode.xml %s has no root element", filePath);
        return false;
    }
    // The root's own name is not checked; only its direct children are searched.
    if (const TiXmlElement* e = root->FirstChildElement("OutImageDPIX")) out->outImageDPIX = toFloat(e->GetText());
    if (const TiXmlElement* e = root->FirstChildElement("OutImageDPIY")) out->outImageDPIY = toFloat(e->GetText());
    for (const TiXmlElement* dev = root->FirstChildElement("Dev"); dev; dev = dev->NextSiblingElement("Dev")) {
        if (out->devices.size() >= kMaxDevices) {
            ZV_LOG_ERROR("DevMode.xml %s: more than %zu Dev entries, the rest ignored", filePath, kMaxDevices);
            break;
        }
        out->devices.push_back(readDev(dev));
    }
    if (out->devices.empty()) ZV_LOG_ERROR("DevMode.xml %s lists no Dev entry", filePath);
    return true;
}

// Once the list has entries, further calls return true without reading the file, which keeps
// pointers from GetDevConfig valid. After a failed or empty load the next call reads again.
bool CDeviceConfig::LoadDevConfig(const char* filePath) {
    std::lock_guard<std::mutex> lock(loadMutex);
    std::printf("CDeviceConfig::LoadDevConfig filePath=%s\n", filePath ? filePath : "");
    std::fflush(stdout);
    if (!devConfigList.empty()) {
        ZV_LOG_ERROR("LoadDevConfig --Out--size > 0;");
        return true;
    }
    // Cleared before parsing, so a failed load leaves 0 rather than the values of an earlier one.
    m_OutImageDPIX = 0.0f;
    m_OutImageDPIY = 0.0f;
    DevConfigFile file;
    if (!ParseDevConfigFile(filePath, &file)) return false;
    m_OutImageDPIX = file.outImageDPIX;
    m_OutImageDPIY = file.outImageDPIY;
    devConfigList = std::move(file.devices);
    return true;
}

// The product id comes first in the arguments. With duplicate entries the first in file order
// wins. No lock is taken, so this must not run alongside LoadDevConfig; the pointer refers to the
// shared list itself, and changes made through it are seen by everyone.
DevConfig* CDeviceConfig::GetDevConfig(int nPID, int nVID) {
    for (DevConfig& c : devConfigList)
        if (c.wVID == static_cast<uint32_t>(nVID) && c.wPID == static_cast<uint32_t>(nPID)) return &c;
    return nullptr;
}

// The file is located relative to the SDK library, not the working directory. An empty string
// tells the caller that the library's own path could not be determined.
std::string CDeviceConfig::defaultFilePath() {
    std::string self = zvsdk::ownLibraryPath();
    if (self.empty()) return std::string();
    return zvsdk::folderOf(self) + "/ZvCapture/DevMode.xml";
}
