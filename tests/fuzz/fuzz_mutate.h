#pragma once
// One random edit of a fuzz input, for the seeded short runs of the test
// build: bit flips, byte values (extremes where lengths and counts live),
// cuts, insertions, copied pieces, and a run taken out before the last
// keepTail bytes (a trailer such as a file suffix stays whole).
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace zvfuzz {

inline void mutate(std::vector<uint8_t>& v, std::mt19937& rng, size_t keepTail = 0) {
    auto at = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n ? n - 1 : 0)(rng); };
    switch (rng() % 7) {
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
    case 5:
        if (v.size() > keepTail + 4)
            v.erase(v.begin() + static_cast<long>(at(v.size() - keepTail)), v.end() - static_cast<long>(keepTail));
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

}  // namespace zvfuzz
