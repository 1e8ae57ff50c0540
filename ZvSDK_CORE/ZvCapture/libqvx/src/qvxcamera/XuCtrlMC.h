#pragma once
// Controllers of the MC5932G and MC13876 families: only the probe for and
// the switch into USB DFU mode go over their extension unit.
#include <string>

#include "IXuCtrl.h"

class CXuCtrlMC5932G : public IXuCtrl {
public:
    static constexpr int kUnit = 5;
    static constexpr int kSelector = 2;
    static constexpr int kSize = 2;

    CXuCtrlMC5932G(int vid, int pid, std::string devicePath);
    void clean() override;
    bool IsSupportDfuUpdate() override;
    bool SetDfuMode() override;

protected:
    ~CXuCtrlMC5932G() override = default;

private:
    std::string m_devicePath;
};

class CXuCtrlMC13876 : public IXuCtrl {
public:
    static constexpr int kUnit = 105;
    static constexpr int kSelector = 11;
    static constexpr int kSize = 22;  // device record
    static constexpr int kDfuByte = 20;

    CXuCtrlMC13876(int vid, int pid, std::string devicePath);
    void clean() override;
    bool IsSupportDfuUpdate() override;
    bool SetDfuMode() override;

protected:
    ~CXuCtrlMC13876() override = default;

private:
    std::string m_devicePath;
};
