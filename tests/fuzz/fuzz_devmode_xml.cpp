// libFuzzer target: DevMode.xml, the capability file of the camera models.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "DeviceConfig.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The parser logs every fault to standard output.
    return std::freopen("/dev/null", "w", stdout) ? 0 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = zvfuzz::scratchDir() + "/DevMode.xml";
    if (!zvfuzz::writeFile(path, data, size)) return 0;
    DevConfigFile file;
    if (CDeviceConfig::ParseDevConfigFile(path.c_str(), &file)) {
        for (const DevConfig& d : file.devices) {
            char dimension[16];
            d.copyDimension(dimension, sizeof dimension);
        }
    }
    return 0;
}
