// A short, seeded mutation run of the firmware-file fuzz entry, so every
// test build exercises the parsers on malformed input under the sanitizers.
// The libFuzzer build (-DZV_FUZZ=ON, clang) runs the same entry open-ended.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../fuzz/fuzz_mutate.h"
#include "test_dfu_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using dfutest::Element;
using dfutest::Target;

std::vector<std::vector<uint8_t>> seeds() {
    std::vector<std::vector<uint8_t>> s;
    s.push_back(dfutest::withSuffix(dfutest::pattern(300), 0x2E5A, 0xE932));
    std::vector<Target> targets = {
        {0, {Element{0x08000000u, dfutest::pattern(100)}, Element{0x08004000u, dfutest::pattern(40, 2)}}},
        {1, {Element{0x20000000u, dfutest::pattern(16, 3)}}}};
    s.push_back(dfutest::withSuffix(dfutest::dfuseBody(targets), 0x0483, 0xDF11, 0x011A));
    const char* layouts[] = {"@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg",
                             "@SRAM /0x20000000/1*064Ke", "4*16Kg,1*64Kg,7*128Kg"};
    for (const char* l : layouts) s.emplace_back(l, l + std::char_traits<char>::length(l));
    return s;
}

TEST(DfuFuzzSmoke, SeedsAndMutationsNeverCrash) {
    std::mt19937 rng(20261215u);
    for (const auto& seed : seeds()) {
        EXPECT_EQ(LLVMFuzzerTestOneInput(seed.data(), seed.size()), 0);
        for (int round = 0; round < 600; ++round) {
            std::vector<uint8_t> v = seed;
            const int edits = 1 + static_cast<int>(rng() % 4);
            for (int e = 0; e < edits; ++e) zvfuzz::mutate(v, rng, 4);  // the DFU suffix stays whole
            ASSERT_EQ(LLVMFuzzerTestOneInput(v.data(), v.size()), 0);
        }
    }
}

}  // namespace
