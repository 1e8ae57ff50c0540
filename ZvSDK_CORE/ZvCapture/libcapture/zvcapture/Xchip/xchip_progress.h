#pragma once
// Progress reports of the chip operations: (progress, 0), failures (0, -1).
#include "Xchip/xchip_usb.h"

namespace xchip {

inline void report(const CallBackType& cb, int progress, int status) {
    if (cb) cb(progress, status);
}

// Reports a value when it is at least 5 above the last one reported.
struct Progress {
    const CallBackType& cb;
    int last = 0;
    void operator()(int value) {
        if (value >= last + 5) {
            last = value;
            report(cb, value, 0);
        }
    }
};

}  // namespace xchip
