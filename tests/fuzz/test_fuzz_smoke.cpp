// A short, seeded run of one fuzz entry in every test build: each file of
// its seed corpus, then seeded mutations of each, under the sanitizers. The
// libFuzzer build (-DZV_FUZZ=ON, clang) runs the same entry open-ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::vector<uint8_t>> seeds() {
    std::vector<std::string> names;
    if (DIR* d = opendir(ZV_FUZZ_CORPUS)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& n : names) {
        std::ifstream in(std::string(ZV_FUZZ_CORPUS) + "/" + n, std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

void mutate(std::vector<uint8_t>& v, std::mt19937& rng) {
    auto at = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n ? n - 1 : 0)(rng); };
    switch (rng() % 6) {
    case 0:
        if (!v.empty()) v[at(v.size())] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
    case 1:
        if (!v.empty()) v[at(v.size())] = static_cast<uint8_t>(rng());
        break;
    case 2:  // extreme values where lengths and counts live
        if (!v.empty()) v[at(v.size())] = (rng() & 1) ? 0xFF : 0x00;
        break;
    case 3:
        if (!v.empty()) v.resize(at(v.size()));
        break;
    case 4:
        v.insert(v.begin() + static_cast<long>(at(v.size() + 1)), static_cast<uint8_t>(rng()));
        break;
    default: {  // a piece copied elsewhere: repeated elements and markers
        if (v.size() < 2) break;
        const size_t from = at(v.size()), len = 1 + at(std::min<size_t>(v.size() - from, 64));
        const std::vector<uint8_t> piece(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + len));
        v.insert(v.begin() + static_cast<long>(at(v.size() + 1)), piece.begin(), piece.end());
        break;
    }
    }
}

// The suite is named after the entry (ZV_FUZZ_SUITE), so the five runs tell apart.
TEST(ZV_FUZZ_SUITE, SeedsAndMutationsNeverCrash) {
    const std::vector<std::vector<uint8_t>> corpus = seeds();
    ASSERT_FALSE(corpus.empty()) << "no seeds in " << ZV_FUZZ_CORPUS;
    std::mt19937 rng(20261215u);
    EXPECT_EQ(LLVMFuzzerTestOneInput(nullptr, 0), 0);
    for (const auto& seed : corpus) {
        ASSERT_EQ(LLVMFuzzerTestOneInput(seed.data(), seed.size()), 0);
        for (int round = 0; round < 400; ++round) {
            std::vector<uint8_t> v = seed;
            const int edits = 1 + static_cast<int>(rng() % 4);
            for (int e = 0; e < edits; ++e) mutate(v, rng);
            ASSERT_EQ(LLVMFuzzerTestOneInput(v.data(), v.size()), 0);
        }
    }
}

}  // namespace
