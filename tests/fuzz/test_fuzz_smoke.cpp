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

#include "fuzz_batch.h"
#include "fuzz_mutate.h"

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

#ifndef ZV_FUZZ_SHARDS
#define ZV_FUZZ_SHARDS 1
#endif

// The suite is named after the entry (ZV_FUZZ_SUITE), so the runs tell
// apart. A costly entry's inputs are shared out among ZV_FUZZ_SHARDS cases,
// which run side by side: input i of seed s (the seed itself is input 0)
// to case (s + i) % shards, so that a costly seed's inputs do not all fall
// to one case. Every case draws the mutations of every seed, so each input
// is the one an unshared run tries.
class ZV_FUZZ_SUITE : public ::testing::TestWithParam<int> {};

TEST_P(ZV_FUZZ_SUITE, SeedsAndMutationsNeverCrash) {
    const std::vector<std::vector<uint8_t>> corpus = seeds();
    ASSERT_FALSE(corpus.empty()) << "no seeds in " << ZV_FUZZ_CORPUS;
    const size_t shard = static_cast<size_t>(GetParam());
    std::mt19937 rng(20261215u);
    EXPECT_EQ(LLVMFuzzerTestOneInput(nullptr, 0), 0);
    for (size_t s = 0; s < corpus.size(); ++s) {
        const std::vector<uint8_t>& seed = corpus[s];
        // The seed, then its mutations, in this order.
        zvfuzz::Inputs inputs{seed};
        const int rounds = seed.size() > 2048 ? ZV_FUZZ_LARGE_ROUNDS : ZV_FUZZ_ROUNDS;
        for (int round = 0; round < rounds; ++round) {
            std::vector<uint8_t> v = seed;
            const int edits = 1 + static_cast<int>(rng() % 4);
            for (int e = 0; e < edits; ++e) zvfuzz::mutate(v, rng);
            inputs.push_back(std::move(v));
        }
        std::vector<size_t> mine;  // indices into inputs
        for (size_t i = 0; i < inputs.size(); ++i)
            if ((s + i) % ZV_FUZZ_SHARDS == shard) mine.push_back(i);
        if (mine.empty()) continue;
        if (zvfuzz::testInputs) {
            zvfuzz::Inputs batch;
            for (size_t i : mine) batch.push_back(inputs[i]);
            const long failed = zvfuzz::testInputs(batch);
            ASSERT_EQ(failed, -1) << "seed " << s << ", input " << mine[static_cast<size_t>(failed)];
        } else {
            for (size_t i : mine)
                ASSERT_EQ(LLVMFuzzerTestOneInput(inputs[i].data(), inputs[i].size()), 0) << "seed " << s << ", input " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ZV_FUZZ_SUITE, ::testing::Range(0, ZV_FUZZ_SHARDS));

}  // namespace
