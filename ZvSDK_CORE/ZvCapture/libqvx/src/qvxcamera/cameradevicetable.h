/*
 * Declares the id lists, the capability records and the lookups that connect them. Callers
 * normally start with GetCameraTypeFromVidPid and pass its result to getDeviceParameter or to one
 * of the stream helpers; the isSupport functions do both steps from an id pair.
 */
#pragma once
// Chip families of the known cameras, by USB vendor and product id.
#include <vector>

#include "qvxcamera_device.h"

// One USB id pair. There is no wildcard, so an entry matches exactly one vendor and product
// combination.
struct DEVICE_VID_PID {
    DEVICE_VID_PID(int v, int p) : vid(v), pid(p) {}
    bool compare(int v, int p) const { return vid == v && pid == p; }
    int vid;
    int pid;
};

// Capabilities of one camera type. The four bool arguments stand side by side, so swapping two of
// them still compiles; keep the order face, sound, H.264, H.265.
struct CAMERA_PARAMETER {
    CAMERA_PARAMETER(MULTIPLE_STREAM_TYPE type, int count, bool face, bool sound, bool svc264,
                     bool svc265)
        : multipleStreamType(type), streamCount(count), faceTracking(face), soundTracking(sound),
          h264Svct(svc264), h265Svct(svc265) {}
    // Decides when CameraIOLinux starts the extra streams: before the preview thread is created,
    // after the video node is streaming, or not through the controller.
    MULTIPLE_STREAM_TYPE multipleStreamType;
    // Includes the main stream, so records with MULTIPLE_STREAM_NONE hold 1.
    int streamCount;
    bool faceTracking;
    bool soundTracking;
    bool h264Svct;
    bool h265Svct;
};


// The lists and capability records, filled when the library is loaded.
extern const std::vector<DEVICE_VID_PID> TavrinSonixDeviceVidPidList;
// These objects are built by constructors at load time, so static initialisers in other source
// files must not read them: the order between source files is not fixed.
extern const std::vector<DEVICE_VID_PID> CorvaneDeviceVidPidList;
extern const std::vector<DEVICE_VID_PID> TavrinHiSiliconDeviceVidPidList;
extern const std::vector<DEVICE_VID_PID> TavrinHiSilicon3518DeviceVidPidList;
extern const std::vector<DEVICE_VID_PID> PZRSigmaStarDeviceVidPidList;
extern const std::vector<DEVICE_VID_PID> TavrinSigmaStarDeviceVidPidList;
extern const std::vector<DEVICE_VID_PID> Tavrin2066DeviceVidPidList;
extern const std::vector<DEVICE_VID_PID> TavrinRV1126DeviceVidPidList;
extern const std::vector<DEVICE_VID_PID> TavrinSigmaStar338QDeviceVidPidList;
extern const std::vector<DEVICE_VID_PID> MC5932GDeviceVidPidList;
extern const std::vector<DEVICE_VID_PID> MC13876DeviceVidPidList;
extern const std::vector<DEVICE_VID_PID> ThirdPartyDeviceVidPidList;
extern const CAMERA_PARAMETER TavrinSonixParameter;
extern const CAMERA_PARAMETER CorvaneParameter;
extern const CAMERA_PARAMETER TavrinHiSiliconParameter;
extern const CAMERA_PARAMETER TavrinHiSilicon3518Parameter;
extern const CAMERA_PARAMETER TavrinPZRSigmaStarParameter;
extern const CAMERA_PARAMETER TavrinSigmaStarParameter;
extern const CAMERA_PARAMETER Tavrin2066Parameter;
extern const CAMERA_PARAMETER TavrinRV1126Parameter;
extern const CAMERA_PARAMETER TavrinSigmaStar338QParameter;
extern const CAMERA_PARAMETER MC5932GDeviceParameter;
extern const CAMERA_PARAMETER MC13876DeviceParameter;
extern const CAMERA_PARAMETER ThirdPartyDeviceParameter;

bool CheckTavrinSonixFromVidPid(int vid, int pid);
bool CheckCorvaneFromVidPid(int vid, int pid);
bool CheckTavrinHiSiliconFromVidPid(int vid, int pid);
// Overlaps with CheckTavrinHiSiliconFromVidPid: the ids accepted here are accepted there too.
bool CheckTavrinHiSilicon3518FromVidPid(int vid, int pid);
bool CheckTavrinSigmaStarFromVidPid(int vid, int pid);
bool CheckPZRSigmaStarFromVidPid(int vid, int pid);
bool CheckTavrin2066FromVidPid(int vid, int pid);
bool CheckTavrinSigmaStarRotationFromVidPid(int vid, int pid);
bool CheckTavrinRv1126FromVidPid(int vid, int pid);
bool CheckTavrinMC5932GFromVidPid(int vid, int pid);
bool CheckTavrinMC13876FromVidPid(int vid, int pid);
bool CheckThirdPartyDevice(int vid, int pid);
// Wider than the type lookup, as it accepts each product of vendor 0x2E5A.
bool IsTavrinDevice(int vid, int pid);

// Gives CAMERA_TYPE_OTHER when no list has the pair.
CAMERA_TYPE GetCameraTypeFromVidPid(int vid, int pid);
// Returns a copy, so changing the result does not affect the table.
CAMERA_PARAMETER getDeviceParameter(CAMERA_TYPE type);
int GetStreamCountFromCameraType(CAMERA_TYPE type);
MULTIPLE_STREAM_TYPE GetMultipleStreamTypeFromCameraType(CAMERA_TYPE type);

bool isSupportFaceTracking(int vid, int pid);
bool isSupportSoundTracking(int vid, int pid);
bool isSupportH264SVCT(int vid, int pid);
bool isSupportH265SVCT(int vid, int pid);
