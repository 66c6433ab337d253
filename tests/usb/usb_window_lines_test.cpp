// The live decoder's window lines against plain lines (a sample at a time,
// as the offline decoders give them) in the shared packet layer: the same
// rest after every start, on lines of each kind that makes starts come
// thick and fast.
#include "usb_window_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "usb_packet_reader.h"  // nextRest

namespace veltra::usb {
namespace {

// Line codes (bit 0 D+, bit 1 D-) as pod sample bytes, with the other bits
// set as the pod may set them.
std::vector<std::uint8_t> samples(const char* kind, std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(n);
    const std::string k = kind;
    unsigned level = 1, left = 0;
    for (auto& b : bytes) {
        unsigned code = 0;
        if (k == "random") {
            code = rng() & 3u;
        } else if (k == "runs") {
            // Runs of J or K of one to six samples, an SE0 or SE1 now and then.
            if (left == 0) {
                level ^= 3u;
                left = 1 + rng() % 6;
            }
            --left;
            code = rng() % 16 == 0 ? (rng() & 1u) * 3u : level;
        } else {  // "slow": six samples a bit, one sample in five anything
            if (left == 0) {
                level = rng() % 3 == 0 ? level : level ^ 3u;
                left = 6;
            }
            --left;
            code = rng() % 5 == 0 ? rng() & 3u : level;
        }
        b = static_cast<std::uint8_t>(code << 4 | (rng() & 0xCFu));
    }
    return bytes;
}

class UsbWindowLines : public testing::TestWithParam<const char*> {};

TEST_P(UsbWindowLines, RestAfterEveryStartIsThePlainLinesRest) {
    // Room after the limit for the sixteen samples that the window reads.
    constexpr std::uint32_t kLimit = 4'000;
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        const auto bytes = samples(GetParam(), kLimit + 64, seed);
        const WindowLines window{bytes.data()};
        auto plain = [&](std::uint32_t i) { return static_cast<unsigned>(bytes[i] >> 4 & 3u); };
        for (std::uint32_t x = 0; x <= kLimit; ++x) {
            unsigned level = 9, plainLevel = 9;
            const std::uint32_t r = nextRest(window, x, kLimit, 2.0, level);
            ASSERT_EQ(r, nextRest(plain, x, kLimit, 2.0, plainLevel))
                << "seed " << seed << " x " << x;
            if (r < kLimit) {
                ASSERT_EQ(level, plainLevel) << "seed " << seed << " x " << x;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, UsbWindowLines, testing::Values("random", "runs", "slow"));

}  // namespace
}  // namespace veltra::usb
