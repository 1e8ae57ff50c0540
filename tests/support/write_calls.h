#pragma once
// Swaps calls of the file writers' table for the scope, so that a test can
// make one of them fail.
#include "Helper/zv_safewrite.h"

namespace zvtest {

class WriteCallsSwap {
public:
    WriteCallsSwap() : saved_(zvutil::writeCalls()) {}
    ~WriteCallsSwap() { zvutil::writeCalls() = saved_; }
    WriteCallsSwap(const WriteCallsSwap&) = delete;
    WriteCallsSwap& operator=(const WriteCallsSwap&) = delete;
    zvutil::WriteCalls& calls() { return zvutil::writeCalls(); }

private:
    zvutil::WriteCalls saved_;
};

}  // namespace zvtest
