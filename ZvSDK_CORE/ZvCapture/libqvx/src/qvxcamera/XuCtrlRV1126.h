#pragma once
// Controllers of the RV1126 family. The three firmware variants speak one
// protocol on different units and selectors; CXuCtrlRV1126Family carries the
// protocol, each variant its unit/selector map.
#include <string>

#include "IXuCtrl.h"

class V4l2XuHelper;

// Unit and selectors of one firmware variant; -1 marks a control it lacks.
struct RV1126XuMap {
    int unit;
    int autoFraming;
    int micAlgorithm;
    int flipMirror;
    int encodeProfile;
    int sn;
    int version;
    int sdkVersion;
    int resolution;
    int format;
    int fps;
    int subStream;
    int bps;
    int gop;
    int addInfo;
    const char* firmwareId;  // looked for in the SDK version text
    bool fwUpdate;
};

class CXuCtrlRV1126Family : public IXuCtrl {
public:
    static constexpr int kAddInfoLen = 28;
    static constexpr int kSnSize = 32;
    static constexpr int kVersionSize = 22;
    static constexpr int kSdkVersionSize = 32;

    void clean() override;
    bool Start(int stream) override;
    bool Stop(int stream) override;
    bool SetCaptureSize(MediaType type, int width, int height, int fps, int stream) override;
    bool SetBps(int bitsPerSecond, int stream) override;
    bool SetGop(int gop, int stream) override;
    bool SetFps(int fps, int stream) override;
    bool RequestKey(int stream) override;
    bool AddInfo(bool on) override;
    bool SetFlip(bool on, int stream) override;
    bool GetFlip(bool* on, int stream) override;
    bool SetMirror(bool on, int stream) override;
    bool GetMirror(bool* on, int stream) override;
    bool SetEncodeProfile(int a, int b, int c) override;
    bool GetSN(unsigned char* buffer, unsigned int size) override;
    bool SetSN(unsigned char* buffer, unsigned int size) override;
    bool GetVersion(unsigned char* buffer, unsigned int size) override;
    bool GetSDKVersion(unsigned char* buffer, unsigned int size) override;
    bool SetAutoFraming(bool on) override;
    bool GetAutoFraming(bool* on) override;
    bool SetMicalgorithm(bool on) override;
    bool GetMicalgorithm(bool* on) override;
    bool IsSupportAddInfo() override { return true; }
    int GetAddInfoLen() override { return kAddInfoLen; }
    bool IsSupportSetBps() override { return true; }
    bool IsSupportSetGop() override { return true; }
    bool IsSupportSetFps() override { return true; }
    bool IsSupportForceIFrame() override { return true; }
    bool IsSupportFlip(int) override { return true; }
    bool IsSupportMirror(int) override { return true; }
    bool IsSupportGetSN() override { return true; }
    bool IsSupportSetSN() override { return true; }
    bool IsSupportGetVersion() override { return true; }
    bool IsSupportAutoFraming() override { return true; }
    bool IsSupportMicalgorithm() override { return true; }
    bool IsSupportFwUpdate() override;
    int GetStreamCount() override { return 3; }
    bool IsWork() override;

    virtual bool RV1126SetResolution(int width, int height, int stream);
    virtual bool RV1126SetFormat(MediaType type, int stream);
    virtual bool RV1126SetFps(int fps, int stream);
    virtual bool RV1126OpenSubStream(int open, int stream);

protected:
    CXuCtrlRV1126Family(int vid, int pid, std::string devicePath, const RV1126XuMap& map);
    ~CXuCtrlRV1126Family() override;
    void setMap(const RV1126XuMap& map) { m_map = &map; }

    V4l2XuHelper* m_pXuHelper;

private:
    bool get(int selector, unsigned char* data, int size);
    bool set(int selector, unsigned char* data, int size);
    bool setSwitch(int selector, bool on);
    bool getSwitch(int selector, bool* on);
    bool setFlipMirrorBit(unsigned char bit, bool on);
    bool getFlipMirrorBit(unsigned char bit, bool* on);

    const RV1126XuMap* m_map;
};

class CXuCtrlRV1126 : public CXuCtrlRV1126Family {
public:
    CXuCtrlRV1126(int vid, int pid, std::string devicePath);

    // Parses the frame-information trailer in the last 28 bytes of a frame:
    // -1 when the frame is shorter, -2 on a bad magic (nothing written), else
    // writes the fields whose pointers are not null and returns 0.
    static int GetDataInfo(const char* data, int length, int* streamIndex, int* width,
                           int* height, unsigned int* fourth, int* refmode, int* sixth);

protected:
    ~CXuCtrlRV1126() override = default;
};

namespace CXuCtrlRV1126_new {
class CXuCtrlRV1126_new : public ::CXuCtrlRV1126 {
public:
    CXuCtrlRV1126_new(int vid, int pid, std::string devicePath);

protected:
    ~CXuCtrlRV1126_new() override = default;
};
}  // namespace CXuCtrlRV1126_new

class CXuCtrlRV1126_WVN : public CXuCtrlRV1126Family {
public:
    CXuCtrlRV1126_WVN(int vid, int pid, std::string devicePath);

protected:
    ~CXuCtrlRV1126_WVN() override = default;
};

// What the stream code hands on for one frame received on a stream.
struct XuFrameRoute {
    long stream = 0;  // target stream id, always an index of device.streams
    MediaType type = MEDIA_TYPE_UNKNOW;
    long width = 0;
    long height = 0;
    long refmode = -1;
    long length = 0;  // bytes to hand on (trailer not counted)
};

// Routes a frame received on `stream` of `device`: H.264/H.265 frames of a
// camera with a controller go to the stream their trailer names (a trailer
// naming a stream the device lacks counts as no trailer); every other frame
// stays on the receiving stream with its settings. False for a bad stream.
bool routeXuFrame(const CameraDevice& device, long stream, const unsigned char* data, long len,
                  XuFrameRoute& route);
