#pragma once
// Seeded runs only (ZV_FUZZ_SMOKE): an entry that reads each input from a
// file it writes may take all the inputs of a seed at once, and write them
// all before it reads the first. A file read right after it was written
// waits for the file system's clock to pass its last change (the decode
// client's check against a file that changes under a decode): one such wait
// a batch instead of one an input.
#include <cstdint>
#include <vector>

namespace zvfuzz {

using Inputs = std::vector<std::vector<uint8_t>>;

// Defined by an entry that takes batches; the seeded run calls it, where it
// is defined, instead of LLVMFuzzerTestOneInput on each input. The index of
// the first input whose run gave other than 0, or -1.
__attribute__((weak)) long testInputs(const Inputs& inputs);

}  // namespace zvfuzz
