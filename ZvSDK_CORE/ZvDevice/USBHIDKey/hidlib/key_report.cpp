#include "key_report.h"

namespace zvkey {

KeyReport readModelAReport(const unsigned char* buf, int n) {
    if (!buf || n <= 0) return KeyReport::Ignored;
    const int len = buf[0];
    if (len > n - 1) return KeyReport::Ignored;
    // A report without a data byte is not a press.
    return len >= 1 && buf[1] == 1 ? KeyReport::Pressed : KeyReport::Released;
}

}  // namespace zvkey
