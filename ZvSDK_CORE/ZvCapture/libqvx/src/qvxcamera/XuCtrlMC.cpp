/*
 * Implements the DFU probe and DFU switch of two camera families as direct driver transfers on the
 * stored device path. The probe is a plain read of the family's record: if the camera answers, DFU
 * is taken as supported.
 */
#include "XuCtrlMC.h"

#include <cstring>
#include <utility>

#include "Helper/zv_log.h"
#include "v4l2driver.h"

CXuCtrlMC5932G::CXuCtrlMC5932G(int vid, int pid, std::string devicePath)
    : IXuCtrl(vid, pid), m_devicePath(std::move(devicePath)) {
    m_cameraType = CAMERA_TYPE_MC5932G;
}

void CXuCtrlMC5932G::clean() {}

bool CXuCtrlMC5932G::IsSupportDfuUpdate() {
    unsigned char d[kSize] = {};
    if (V4l2Driver::getXu(m_devicePath, kUnit, kSelector, kSize, d) != 1) return false;
    ZV_LOG_INFO("---MC5932G---  getXu  data %x %x \n", d[0], d[1]);
    return true;
}

bool CXuCtrlMC5932G::SetDfuMode() {
    // The whole two-byte record is written without reading it first.
    unsigned char d[kSize] = {1, 0};
    return V4l2Driver::setXu(m_devicePath, kUnit, kSelector, kSize, d) == 1;
}

CXuCtrlMC13876::CXuCtrlMC13876(int vid, int pid, std::string devicePath)
    : IXuCtrl(vid, pid), m_devicePath(std::move(devicePath)) {
    m_cameraType = CAMERA_TYPE_MC13876;
}

void CXuCtrlMC13876::clean() {}

bool CXuCtrlMC13876::IsSupportDfuUpdate() {
    unsigned char d[kSize] = {};
    if (V4l2Driver::getXu(m_devicePath, kUnit, kSelector, kSize, d) != 1) return false;
    // The module id fills the rest of the record and need not be terminated.
    char mid[kSize - 8 + 1] = {};
    // Copies 14 bytes into a zeroed array of 15, so a terminator always follows.
    std::memcpy(mid, d + 8, kSize - 8);
    // The year is stored high byte first: bytes 7 and 232 give 7 * 256 + 232 = 2024.
    ZV_LOG_INFO("---MC13876--- Camversion: %d.%d.%d  CamDate:%d-%d-%d mid:%.14s", d[1], d[2], d[3],
                d[4] << 8 | d[5], d[6], d[7], mid);
    return true;
}

bool CXuCtrlMC13876::SetDfuMode() {
    unsigned char d[kSize] = {};
    // The record is read first so that the write changes one byte and returns the other 21 as the
    // camera gave them. If the read fails, nothing is written.
    if (V4l2Driver::getXu(m_devicePath, kUnit, kSelector, kSize, d) != 1) return false;
    ZV_LOG_INFO("---MC13876--- getXu  data %x %x \n", d[19], d[20]);
    d[kDfuByte] = 1;
    return V4l2Driver::setXu(m_devicePath, kUnit, kSelector, kSize, d) == 1;
}
