#pragma once
// Every video-device call of the camera library.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qvxcamera_device.h"

MediaType v4l2_fmt_2_qvx(uint32_t fourcc);
uint32_t qvx_fmt_2_v4l2(MediaType type);

class V4l2Driver {
public:
    // How long one wait for a filled buffer lasts before the stop flag is
    // looked at again.
    static constexpr int kDequeueWaitMs = 200;
    static constexpr int kBufferCount = 5;

    static bool isV4lDev(const char* name);
    static int readBaseInfo(std::vector<CameraDevice*>& devices);
    static int readBaseInfo(std::string path, std::vector<CameraDevice*>& devices, int wait);
    static int getInputDeviceVPid(const std::string& name, unsigned& vid, unsigned& pid);
    static int getMeidaTypeAndResolution(int fd, CameraDevice* device);
    static bool GreaterSort(CameraMediaResolution* a, CameraMediaResolution* b);
    // outWidth/outHeight, when given, receive the size the driver settled on.
    static int setPreviewParams(CameraDevice* device, int stream, MediaType type, int width,
                                int height, int fps, int* outWidth = nullptr,
                                int* outHeight = nullptr);
    static int startReadVideoData(CameraDevice* device, int stream, VideoDataCallback* callback);
    static int stopReadVideoData(CameraDevice* device, int stream);
    static int stopAllReadVideoData();
    static bool isReadVideoData(CameraDevice* device);
    static bool isReadVideoData(std::string path);
    static int getXu(std::string path, int unit, int selector, int size, unsigned char* data);
    static int getXu(int fd, int unit, int selector, int size, unsigned char* data);
    static int setXu(std::string path, int unit, int selector, int size, unsigned char* data);
    static int setXu(int fd, int unit, int selector, int size, unsigned char* data);

    // Processing-unit and camera-terminal controls, power-line frequency and
    // still-pin probe; each opens the node by its path and closes it again.
    static int getV4l2CidFromPuCtProperty(PUCTPropert property);      // -1: none
    static int getV4l2CidAutoFromPuCtProperty(PUCTPropert property);  // -1: none
    // 1 set, 0 request failed, -1 no auto control (nothing sent).
    static int setV4l2CidAuto(int fd, PUCTPropert property, int flag);
    static int getPUCTRange(CameraDevice* device, PUCTPropert property, long& supported,
                            long& min, long& max, long& step, long& defaultValue,
                            long& autoValue);
    static int getPUCTValue(CameraDevice* device, PUCTPropert property, long& value,
                            long& autoFlag);
    static int setPUCTValue(CameraDevice* device, PUCTPropert property, long value,
                            long autoFlag);
    static int getFrequency(CameraDevice* device, long& frequency);
    static int setFrequency(CameraDevice* device, long frequency);
    static int isSupportStillPin(CameraDevice* device, long& supported);

    // ioctl through the seam, repeated while interrupted by a signal.
    static int xioctl(int fd, unsigned long request, void* arg);

private:
    static std::map<std::string, int> previewDeviceMap;
    static std::mutex map_mutex;
};
