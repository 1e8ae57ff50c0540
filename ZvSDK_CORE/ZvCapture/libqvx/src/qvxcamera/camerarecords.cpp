/*
 * Deleting a device record deletes its streams, their media infos and fps helpers.
 */
#include "QvxFpsHelper.h"
#include "qvxcamera_device.h"

CameraStreamInfo::~CameraStreamInfo() {
    for (auto* m : mediaInfos) delete m;
    delete fpsHelper;
}

CameraDevice::~CameraDevice() {
    for (auto* s : streams) delete s;
}
