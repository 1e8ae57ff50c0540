/*
 * Declares the interface through which camera code drives chip-specific controls without knowing
 * the chip. Callers get an object from Create, ask an IsSupport method where one exists, then call
 * the matching operation and check its bool result. The protected destructor keeps outside code
 * from deleting a controller directly, which forces the path through Release and so through clean.
 */
#pragma once
// Per-chip extension-unit controller of one camera. Every operation has a
// default that answers "not supported"; a chip's class overrides what its
// firmware offers. Made by Create, destroyed only by Release.
#include <string>

#include "qvxcamera_device.h"

class IXuCtrl {
public:
    IXuCtrl(int vid, int pid);
    // Copying is barred because a derived controller may own its device helper through a raw
    // pointer, which two copies would both delete.
    IXuCtrl(const IXuCtrl&) = delete;
    IXuCtrl& operator=(const IXuCtrl&) = delete;

    // The controller of a camera, or null for a family without one.
    static IXuCtrl* Create(int vid, int pid, std::string devicePath);
    // clean, then destroy; null is ignored.
    static void Release(IXuCtrl* ctrl);

    // Gives up what the controller holds before destruction; an override must leave the object fit
    // for its destructor.
    virtual void clean();
    virtual bool Start(int stream);
    virtual bool Stop(int stream);
    virtual bool SetCaptureSize(MediaType type, int width, int height, int fps, int stream);
    virtual bool SetBps(int bitsPerSecond, int stream);
    virtual bool SetGop(int gop, int stream);
    virtual bool SetFps(int fps, int stream);
    virtual bool RequestKey(int stream);
    virtual bool AddInfo(bool on);
    virtual bool SetFlip(bool on, int stream);
    virtual bool GetFlip(bool* on, int stream);
    virtual bool SetMirror(bool on, int stream);
    virtual bool GetMirror(bool* on, int stream);
    // The three values go to the chip's class uninterpreted.
    virtual bool SetEncodeProfile(int a, int b, int c);
    virtual bool SetIframeMInQP(int a, int b);
    virtual bool GetSN(unsigned char* buffer, unsigned int size);
    virtual bool SetSN(unsigned char* buffer, unsigned int size);
    virtual bool GetVersion(unsigned char* buffer, unsigned int size);
    virtual bool GetSDKVersion(unsigned char* buffer, unsigned int size);
    virtual bool SetLED_ONOFF(int led, bool on);
    virtual bool SetAutoFraming(bool on);
    virtual bool GetAutoFraming(bool* on);
    virtual bool SetMicalgorithm(bool on);
    virtual bool GetMicalgorithm(bool* on);
    virtual bool SetRotation(int rotation);
    virtual bool GetRotation(int* rotation);
    virtual bool UpdateFW();
    virtual bool IsSupportDfuUpdate();
    virtual bool SetDfuMode();
    virtual bool IsSupportAddInfo();
    // Number of bytes the camera appends to a frame, to be taken off the length before the frame
    // is handed on.
    virtual int GetAddInfoLen();
    virtual bool IsSupportSetBps();
    virtual bool IsSupportSetGop();
    virtual bool IsSupportSetFps();
    virtual bool IsSupportForceIFrame();
    virtual bool IsSupportFlip(int stream);
    virtual bool IsSupportMirror(int stream);
    virtual bool IsSupportGetSN();
    virtual bool IsSupportSetSN();
    virtual bool IsSupportGetVersion();
    virtual bool IsSupportLED();
    virtual bool IsSupportAutoFraming();
    virtual bool IsSupportMicalgorithm();
    virtual bool IsSupportFwUpdate();
    virtual bool IsSupportRotation();
    virtual bool IsNeedRestartAfterSetAutoFraming();
    virtual int GetStreamCount();
    virtual CAMERA_TYPE GetCameraType();
    virtual MULTIPLE_STREAM_TYPE GetMultipleStreamType();
    // Tells whether the connected firmware is the one this class speaks to; Create relies on it to
    // choose between variants.
    virtual bool IsWork();

protected:
    // Virtual because Release deletes through the base pointer.
    virtual ~IXuCtrl();

    int m_vid;
    int m_pid;
    // Set by derived constructors; the base's stream count and multiple-stream type follow from
    // it.
    CAMERA_TYPE m_cameraType;

private:
    // Not virtual, so calling it from the constructor is well defined.
    void OnInit(int vid, int pid);
};
