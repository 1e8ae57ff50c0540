/*
 * Classifies a camera by its USB vendor and product id and looks up what that class can do. An id
 * pair is searched in the lists by GetCameraTypeFromVidPid, the resulting type selects a
 * CAMERA_PARAMETER in getDeviceParameter, and the stream and feature queries read one field of
 * that record. To add a camera to an existing class, extend its list; a new class also needs a
 * record, a test in GetCameraTypeFromVidPid and a case in getDeviceParameter.
 */
#include "cameradevicetable.h"

#include <vector>

namespace {
using List = std::vector<DEVICE_VID_PID>;
}

// Filled at load time, read-only afterwards.
const List TavrinSonixDeviceVidPidList = {{0x2E5A, 0xE011}, {0x2E5A, 0xE021}};
const List CorvaneDeviceVidPidList = {{0x0115, 0x1DF3}};
// Also contains both ids of the 3518 list below, so 0xE206 and 0xE256 are classified as
// CAMERA_TYPE_HISILICON and get the parameters of that type.
const List TavrinHiSiliconDeviceVidPidList = {{0x2E5A, 0xE206}, {0x2E5A, 0xE256},
                                              {0x2E5A, 0xE851}, {0x2E5A, 0xE856},
                                              {0x2E5A, 0xE071}, {0x2E5A, 0xEA01}};
// A subset of the list above. It answers CheckTavrinHiSilicon3518FromVidPid and plays no part in
// choosing the camera type.
const List TavrinHiSilicon3518DeviceVidPidList = {{0x2E5A, 0xE206}, {0x2E5A, 0xE256}};
const List PZRSigmaStarDeviceVidPidList = {{0x2E5A, 0xE101}, {0x2E5A, 0xE091}, {0x2E5A, 0xE111}};
const List TavrinSigmaStarDeviceVidPidList = {{0x2E5A, 0xE287}, {0x2E5A, 0xE831}};
const List Tavrin2066DeviceVidPidList = {{0x2E5A, 0x2066}, {0x2E5A, 0xE017}};
const List TavrinRV1126DeviceVidPidList = {{0x2E5A, 0xE861}, {0x2E5A, 0xE863}, {0x2E5A, 0xE866},
                                           {0x2E5A, 0xEA02}, {0x2E5A, 0xEA03}, {0x2E5A, 0xEA04},
                                           {0x2E5A, 0xEA07}};
// The second entry has a different vendor id, so membership cannot be judged from the vendor
// alone.
const List TavrinSigmaStar338QDeviceVidPidList = {{0x2E5A, 0xE841}, {0x2757, 0x4003}};
const List MC5932GDeviceVidPidList = {{0x2E5A, 0xE932}};
const List MC13876DeviceVidPidList = {{0x2E5A, 0xEA14}};
const List ThirdPartyDeviceVidPidList = {{0x2E7E, 0x085C}, {0x2E7E, 0x087C}, {0x2F9D, 0xC802}};

// The arguments are the way extra streams are started, the stream count, face tracking, sound
// tracking, H.264 SVC and H.265 SVC.
const CAMERA_PARAMETER TavrinSonixParameter(MULTIPLE_STREAM_SONIX, 2, false, false, false, false);
const CAMERA_PARAMETER CorvaneParameter(MULTIPLE_STREAM_XU_AFTER_OPEN, 3, false, false, false, false);
const CAMERA_PARAMETER TavrinHiSiliconParameter(MULTIPLE_STREAM_XU_AFTER_OPEN, 3, false, false,
                                                false, false);
const CAMERA_PARAMETER TavrinHiSilicon3518Parameter(MULTIPLE_STREAM_XU_AFTER_OPEN, 3, false, false,
                                                    true, true);
const CAMERA_PARAMETER TavrinPZRSigmaStarParameter(MULTIPLE_STREAM_XU_BEFORE_OPEN, 3, false, false,
                                                   true, true);
const CAMERA_PARAMETER TavrinSigmaStarParameter(MULTIPLE_STREAM_XU_AFTER_OPEN, 3, false, false,
                                                true, true);
const CAMERA_PARAMETER Tavrin2066Parameter(MULTIPLE_STREAM_NONE, 1, false, false, false, false);
// The one record with face and sound tracking. It has SVC for H.264 but not for H.265.
const CAMERA_PARAMETER TavrinRV1126Parameter(MULTIPLE_STREAM_XU_BEFORE_OPEN, 3, true, true, true,
                                             false);
const CAMERA_PARAMETER TavrinSigmaStar338QParameter(MULTIPLE_STREAM_NONE, 1, false, false, false,
                                                    false);
const CAMERA_PARAMETER MC5932GDeviceParameter(MULTIPLE_STREAM_NONE, 1, false, false, false, false);
const CAMERA_PARAMETER MC13876DeviceParameter(MULTIPLE_STREAM_NONE, 1, false, false, false, false);
const CAMERA_PARAMETER ThirdPartyDeviceParameter(MULTIPLE_STREAM_NONE, 1, false, false, false,
                                                 false);

namespace {
// Both ids must match the same entry. An empty list matches nothing.
bool inList(const List& list, int vid, int pid) {
    for (const auto& e : list)
        if (e.compare(vid, pid)) return true;
    return false;
}
}  // namespace

bool CheckTavrinSonixFromVidPid(int vid, int pid) { return inList(TavrinSonixDeviceVidPidList, vid, pid); }
bool CheckCorvaneFromVidPid(int vid, int pid) { return inList(CorvaneDeviceVidPidList, vid, pid); }
bool CheckTavrinHiSiliconFromVidPid(int vid, int pid) { return inList(TavrinHiSiliconDeviceVidPidList, vid, pid); }
bool CheckTavrinHiSilicon3518FromVidPid(int vid, int pid) { return inList(TavrinHiSilicon3518DeviceVidPidList, vid, pid); }
bool CheckTavrinSigmaStarFromVidPid(int vid, int pid) { return inList(TavrinSigmaStarDeviceVidPidList, vid, pid); }
bool CheckPZRSigmaStarFromVidPid(int vid, int pid) { return inList(PZRSigmaStarDeviceVidPidList, vid, pid); }
bool CheckTavrin2066FromVidPid(int vid, int pid) { return inList(Tavrin2066DeviceVidPidList, vid, pid); }
bool CheckTavrinSigmaStarRotationFromVidPid(int vid, int pid) { return inList(TavrinSigmaStar338QDeviceVidPidList, vid, pid); }
bool CheckTavrinRv1126FromVidPid(int vid, int pid) { return inList(TavrinRV1126DeviceVidPidList, vid, pid); }
bool CheckTavrinMC5932GFromVidPid(int vid, int pid) { return inList(MC5932GDeviceVidPidList, vid, pid); }
bool CheckTavrinMC13876FromVidPid(int vid, int pid) { return inList(MC13876DeviceVidPidList, vid, pid); }

// Vendor 0x2E5A is accepted with any product id, and only other vendors are searched in the list.
// So 0x2E5A with 0x0001 passes, while 0x2E7E passes only with 0x085C or 0x087C.
bool CheckThirdPartyDevice(int vid, int pid) {
    if (vid == 0x2E5A) return true;
    return inList(ThirdPartyDeviceVidPidList, vid, pid);
}

// Since CheckThirdPartyDevice accepts all of vendor 0x2E5A, the lists decide only for the other
// vendors. A true result does not mean the type is known: an unlisted 0x2E5A product still gets
// CAMERA_TYPE_OTHER.
bool IsTavrinDevice(int vid, int pid) {
    return CheckTavrinSonixFromVidPid(vid, pid) || CheckTavrinHiSiliconFromVidPid(vid, pid) ||
           CheckTavrinSigmaStarFromVidPid(vid, pid) ||
           CheckTavrinSigmaStarRotationFromVidPid(vid, pid) ||
           CheckTavrin2066FromVidPid(vid, pid) || CheckTavrinRv1126FromVidPid(vid, pid) ||
           CheckCorvaneFromVidPid(vid, pid) || CheckPZRSigmaStarFromVidPid(vid, pid) ||
           CheckThirdPartyDevice(vid, pid) || CheckTavrinMC5932GFromVidPid(vid, pid) ||
           CheckTavrinMC13876FromVidPid(vid, pid);
}

// The first matching list wins. The lists tested here share no id, so their order does not change
// the result today, but an id entered in two of them would take the type tested first. For
// example, 0x2E5A with 0xE861 reaches the RV1126 test, and its record then gives 3 streams.
CAMERA_TYPE GetCameraTypeFromVidPid(int vid, int pid) {
    if (CheckTavrinSonixFromVidPid(vid, pid)) return CAMERA_TYPE_SONIX;
    if (CheckCorvaneFromVidPid(vid, pid)) return CAMERA_TYPE_CORVANE;
    if (CheckTavrinHiSiliconFromVidPid(vid, pid)) return CAMERA_TYPE_HISILICON;
    if (CheckPZRSigmaStarFromVidPid(vid, pid)) return CAMERA_TYPE_PZR_SIGMASTAR;
    if (CheckTavrinSigmaStarFromVidPid(vid, pid)) return CAMERA_TYPE_SIGMASTAR;
    if (CheckTavrin2066FromVidPid(vid, pid)) return CAMERA_TYPE_2066;
    if (CheckTavrinRv1126FromVidPid(vid, pid)) return CAMERA_TYPE_RV1126;
    if (CheckTavrinSigmaStarRotationFromVidPid(vid, pid)) return CAMERA_TYPE_SIGMASTAR_ROTATION;
    if (CheckTavrinMC5932GFromVidPid(vid, pid)) return CAMERA_TYPE_MC5932G;
    if (CheckTavrinMC13876FromVidPid(vid, pid)) return CAMERA_TYPE_MC13876;
    return CAMERA_TYPE_OTHER;
}

CAMERA_PARAMETER getDeviceParameter(CAMERA_TYPE type) {
    switch (static_cast<int>(type)) {
    case CAMERA_TYPE_SONIX: return TavrinSonixParameter;
    case CAMERA_TYPE_HISILICON: return TavrinHiSiliconParameter;
    case CAMERA_TYPE_2066: return Tavrin2066Parameter;
    case CAMERA_TYPE_RV1126: return TavrinRV1126Parameter;
    case CAMERA_TYPE_SIGMASTAR: return TavrinSigmaStarParameter;
    case CAMERA_TYPE_SIGMASTAR_ROTATION: return TavrinSigmaStar338QParameter;
    case CAMERA_TYPE_CORVANE: return CorvaneParameter;
    case CAMERA_TYPE_PZR_SIGMASTAR: return TavrinPZRSigmaStarParameter;
    case CAMERA_TYPE_MC5932G: return MC5932GDeviceParameter;
    // Serves each type without a case of its own, such as CAMERA_TYPE_OTHER and
    // CAMERA_TYPE_MC13876, with one stream and no extra features.
    default: return ThirdPartyDeviceParameter;
    }
}

// An unknown camera therefore counts as having one stream, never zero.
int GetStreamCountFromCameraType(CAMERA_TYPE type) { return getDeviceParameter(type).streamCount; }

MULTIPLE_STREAM_TYPE GetMultipleStreamTypeFromCameraType(CAMERA_TYPE type) {
    return getDeviceParameter(type).multipleStreamType;
}

// These four queries run the whole chain from id pair to type to record field, so an unlisted
// camera answers false to each.
bool isSupportFaceTracking(int vid, int pid) { return getDeviceParameter(GetCameraTypeFromVidPid(vid, pid)).faceTracking; }
bool isSupportSoundTracking(int vid, int pid) { return getDeviceParameter(GetCameraTypeFromVidPid(vid, pid)).soundTracking; }
bool isSupportH264SVCT(int vid, int pid) { return getDeviceParameter(GetCameraTypeFromVidPid(vid, pid)).h264Svct; }
bool isSupportH265SVCT(int vid, int pid) { return getDeviceParameter(GetCameraTypeFromVidPid(vid, pid)).h265Svct; }
