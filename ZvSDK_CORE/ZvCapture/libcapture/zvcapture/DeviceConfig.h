#pragma once
// Capabilities of the supported camera models, read once per process from
// DevMode.xml: one DevConfig per Dev element, keyed by USB vendor and
// product id.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct DevResolution {
    int width;
    int height;
};

struct DevConfig {
    uint32_t wVID = 0;
    uint32_t wPID = 0;
    int camDesignType = 0;
    int defaultSubtype = 0;
    int camMode = 99;
    std::vector<DevResolution> caputreResolutionList;
    std::vector<DevResolution> disableResolutionList;
    bool stillpinSupport = false;
    int capturePinWidth = 0;
    int capturePinHeight = 0;
    int previewWidth = 0;
    int previewHeight = 0;
    bool bIsSetLamp = false;
    bool doublepinSupport = false;
    bool bIsLightSupport = false;
    bool bIsBookSupport = false;
    bool IsTurboDevice = false;
    bool bIsPZTSupport = false;
    bool bIsAutoAiCapture = false;
    bool bIsFingleTrans = false;
    float xDPI = -1.0f;
    float yDPI = -1.0f;
    float xDPI2 = -1.0f;
    float yDPI2 = -1.0f;
    int xDPIR = -1;
    int yDPIR = -1;
    int nStartPreviewSleep = 0;
    int nSnapEnabled = 0;
    bool m_CameraType = false;
    int nFocusAtOnce = 0;
    std::string m_strDimension = "A4";
    int m_nDimensionChangeIndex = 0;
    std::string m_strFWVersion = "V1.0.0.0";
    std::string m_strLensModel = "R3900-C";
    int m_DeviceRotate = 0;
    int m_DeviceScale = 0;
    int m_DeviceBrightness = 0;

    // Bounded, terminated copy of the paper size into dst[cap]; false when
    // it does not fit (dst left empty).
    bool copyDimension(char* dst, std::size_t cap) const;
};

// What one file holds.
struct DevConfigFile {
    float outImageDPIX = 0.0f;
    float outImageDPIY = 0.0f;
    std::vector<DevConfig> devices;
};

class CDeviceConfig {
public:
    CDeviceConfig() = default;
    ~CDeviceConfig() = default;

    // Fills the process-wide list from filePath unless it is filled already.
    // True when the list is (or was) filled; false when the file cannot be
    // read or parsed.
    static bool LoadDevConfig(const char* filePath);
    // The first record, in file order, of that product and vendor id.
    static DevConfig* GetDevConfig(int nPID, int nVID);

    // Parses one file without touching the process-wide list.
    static bool ParseDevConfigFile(const char* filePath, DevConfigFile* out);
    // "/ZvCapture/DevMode.xml" below the SDK library's folder; empty when
    // the library's path is unknown.
    static std::string defaultFilePath();

    // Entries kept from one file at most; the rest are ignored with a log line.
    static constexpr std::size_t kMaxDevices = 4096;
    static constexpr std::size_t kMaxResolutions = 256;

    static float m_OutImageDPIX;
    static float m_OutImageDPIY;

private:
    static std::vector<DevConfig> devConfigList;
    static std::mutex loadMutex;
};
