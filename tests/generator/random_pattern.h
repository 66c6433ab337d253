// Seeded random patterns for the generator tests.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace veltra::gentest {

inline std::vector<std::uint32_t> randomWords(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> w(n);
    for (auto& x : w) x = rng();
    return w;
}

}  // namespace veltra::gentest
