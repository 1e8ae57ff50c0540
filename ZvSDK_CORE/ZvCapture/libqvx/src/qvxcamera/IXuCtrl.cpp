/*
 * Picks the controller class for a camera from its vendor and product id and supplies the answers
 * a chip class falls back on when it does not override an operation. Create builds RV1126
 * candidates one after another, asks each through IsWork whether the firmware is its own, and
 * hands the first match to the caller, who then owns it. Release runs clean while the derived
 * object is still whole and only then deletes it. The stream count and multiple-stream type are
 * looked up from m_cameraType, so a derived constructor has to set that field for them to be
 * right.
 */
#include "IXuCtrl.h"

#include <utility>

#include "XuCtrlMC.h"
#include "XuCtrlRV1126.h"
#include "cameradevicetable.h"

// The type starts as CAMERA_TYPE_OTHER because the base does not know its chip; the derived
// constructors put their own value in afterwards.
IXuCtrl::IXuCtrl(int vid, int pid) : m_vid(vid), m_pid(pid), m_cameraType(CAMERA_TYPE_OTHER) {
    OnInit(vid, pid);
}

IXuCtrl::~IXuCtrl() = default;

void IXuCtrl::OnInit(int vid, int pid) {
    m_vid = vid;
    m_pid = pid;
}

IXuCtrl* IXuCtrl::Create(int vid, int pid, std::string devicePath) {
    switch (GetCameraTypeFromVidPid(vid, pid)) {
    case CAMERA_TYPE_RV1126: {
        // The firmware variants are told apart by their SDK version text.
        IXuCtrl* ctrl = new CXuCtrlRV1126_WVN(vid, pid, devicePath);
        // IsWork queries the device, so each probe needs a fully built controller. One that does
        // not match is released before the next is made.
        if (ctrl->IsWork()) return ctrl;
        Release(ctrl);
        ctrl = new CXuCtrlRV1126_new::CXuCtrlRV1126_new(vid, pid, devicePath);
        if (ctrl->IsWork()) return ctrl;
        Release(ctrl);
        // The last variant is returned without a probe, so an RV1126 camera whose version text
        // cannot be read still gets a controller. Only here may the path be moved; the earlier
        // attempts needed copies.
        return new CXuCtrlRV1126(vid, pid, std::move(devicePath));
    }
    case CAMERA_TYPE_MC5932G: return new CXuCtrlMC5932G(vid, pid, std::move(devicePath));
    case CAMERA_TYPE_MC13876: return new CXuCtrlMC13876(vid, pid, std::move(devicePath));
    default: return nullptr;
    }
}

void IXuCtrl::Release(IXuCtrl* ctrl) {
    if (!ctrl) return;
    // clean is virtual and must run before the delete: called from the base destructor it would no
    // longer reach the derived override.
    ctrl->clean();
    delete ctrl;
}

void IXuCtrl::clean() {}
// False is also what a failed transfer returns, so callers tell a missing feature from an error
// through the IsSupport queries.
bool IXuCtrl::Start(int) { return false; }
bool IXuCtrl::Stop(int) { return false; }
bool IXuCtrl::SetCaptureSize(MediaType, int, int, int, int) { return false; }
bool IXuCtrl::SetBps(int, int) { return false; }
bool IXuCtrl::SetGop(int, int) { return false; }
bool IXuCtrl::SetFps(int, int) { return false; }
bool IXuCtrl::RequestKey(int) { return false; }
bool IXuCtrl::AddInfo(bool) { return false; }
bool IXuCtrl::SetFlip(bool, int) { return false; }
bool IXuCtrl::SetMirror(bool, int) { return false; }
bool IXuCtrl::SetEncodeProfile(int, int, int) { return false; }
bool IXuCtrl::SetIframeMInQP(int, int) { return false; }
bool IXuCtrl::GetSN(unsigned char*, unsigned int) { return false; }
bool IXuCtrl::SetSN(unsigned char*, unsigned int) { return false; }
bool IXuCtrl::GetVersion(unsigned char*, unsigned int) { return false; }
bool IXuCtrl::GetSDKVersion(unsigned char*, unsigned int) { return false; }
bool IXuCtrl::SetLED_ONOFF(int, bool) { return false; }
bool IXuCtrl::SetAutoFraming(bool) { return false; }
bool IXuCtrl::SetMicalgorithm(bool) { return false; }
bool IXuCtrl::SetRotation(int) { return false; }
bool IXuCtrl::UpdateFW() { return false; }
bool IXuCtrl::IsSupportDfuUpdate() { return false; }
bool IXuCtrl::SetDfuMode() { return false; }
bool IXuCtrl::IsSupportAddInfo() { return false; }
// Zero fits a camera without trailers: a caller subtracting this from a frame length takes nothing
// off.
int IXuCtrl::GetAddInfoLen() { return 0; }
bool IXuCtrl::IsSupportSetBps() { return false; }
bool IXuCtrl::IsSupportSetGop() { return false; }
bool IXuCtrl::IsSupportSetFps() { return false; }
bool IXuCtrl::IsSupportForceIFrame() { return false; }
bool IXuCtrl::IsSupportFlip(int) { return false; }
bool IXuCtrl::IsSupportMirror(int) { return false; }
bool IXuCtrl::IsSupportGetSN() { return false; }
bool IXuCtrl::IsSupportSetSN() { return false; }
bool IXuCtrl::IsSupportGetVersion() { return false; }
bool IXuCtrl::IsSupportLED() { return false; }
bool IXuCtrl::IsSupportAutoFraming() { return false; }
bool IXuCtrl::IsSupportMicalgorithm() { return false; }
bool IXuCtrl::IsSupportFwUpdate() { return false; }
bool IXuCtrl::IsSupportRotation() { return false; }
bool IXuCtrl::IsNeedRestartAfterSetAutoFraming() { return false; }
// A controller without a probe of its own counts as working.
bool IXuCtrl::IsWork() { return true; }

// The getters' defaults write "off" / 0 where they are given somewhere to.
bool IXuCtrl::GetFlip(bool* on, int) {
    if (on) *on = false;
    return false;
}
bool IXuCtrl::GetMirror(bool* on, int) {
    if (on) *on = false;
    return false;
}
bool IXuCtrl::GetAutoFraming(bool* on) {
    if (on) *on = false;
    return false;
}
bool IXuCtrl::GetMicalgorithm(bool* on) {
    if (on) *on = false;
    return false;
}
bool IXuCtrl::GetRotation(int* rotation) {
    if (rotation) *rotation = 0;
    return false;
}

// Depends on the type set by the derived constructor; the RV1126 family overrides it with a fixed
// count.
int IXuCtrl::GetStreamCount() { return GetStreamCountFromCameraType(m_cameraType); }
CAMERA_TYPE IXuCtrl::GetCameraType() { return m_cameraType; }
MULTIPLE_STREAM_TYPE IXuCtrl::GetMultipleStreamType() {
    return GetMultipleStreamTypeFromCameraType(m_cameraType);
}
