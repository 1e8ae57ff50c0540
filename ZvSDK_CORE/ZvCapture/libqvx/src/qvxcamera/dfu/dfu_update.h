#pragma once
// Camera firmware update over USB DFU: the DFU interface list, single-file
// download, partner reset and the whole update flow on its own thread. The
// camera layer supplies DfuCameraControl and forwards its exports here.
#include <string>
#include <vector>

#include "qvxcamera.h"

// What the flow needs from the camera layer.
class DfuCameraControl {
public:
    virtual ~DfuCameraControl() = default;
    // The library is initialised.
    virtual bool moduleReady() = 0;
    virtual bool getCameraVidPid(long devId, long& vid, long& pid) = 0;
    // Tells the camera to switch to DFU mode; 0 on failure.
    virtual long setDfuMode(long devId) = 0;
};

struct DfuDevice {
    long vid = 0;
    long pid = 0;
    long alt = 0;
    char* name = nullptr;  // 260 bytes, zero-filled
};

bool check_dfu_device(long cameraVid, long cameraPid, long dfuVid, long dfuPid);
bool findFiles(const std::string& dir, std::vector<std::string>& files, const std::string& pattern);

long qvxdfu_device_num(long& count);
long qvxdfu_get_device_info(long index, long& vid, long& pid, long& alt, char* name);
long qvxdfu_down_load_image(int index, const char* file, DfuDownloadCallback cb);
long qvxdfu_device_reset(int index);
// Starts the update thread; control must outlive it (until the final report).
long qvxdfu_start_update(long devId, const char* dir, DfuOnStateChangedCallback cb,
                         DfuCameraControl* control);
