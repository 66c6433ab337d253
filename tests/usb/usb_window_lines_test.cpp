// The live decoder's window lines against plain lines (a sample at a time,
// as the offline decoders give them) in the shared packet layer: the same
// rest after every start, on lines of each kind that makes starts come
// thick and fast; and the helpers that look at many samples at once against
// the samples one by one.
#include "usb_window_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "sim/usb_line_states.h"
#include "usb_packet_reader.h"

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

// The rest read from the masks of 64 samples from each start (as the start
// test gathers them) is the plain lines' rest from there, and where the
// masks show none, no rest begins before the samples that they leave to the
// caller; for rests of two samples to twelve.
TEST_P(UsbWindowLines, RestInMasksIsThePlainLinesRest) {
    constexpr std::uint32_t kLimit = 2'000;
    const auto bytes = samples(GetParam(), kLimit + 64, 5);
    auto plain = [&](std::uint32_t i) { return static_cast<unsigned>(bytes[i] >> 4 & 3u); };
    for (const double samplesPerBit : {1.0, 1.5, 2.0, 6.0}) {
        const auto rest = static_cast<std::uint32_t>(std::ceil(2 * samplesPerBit));
        for (std::uint32_t x = 0; x + 64 <= kLimit; ++x) {
            std::uint64_t plus = 0, minus = 0;
            for (std::uint32_t k = 0; k < 64; ++k) {
                plus |= std::uint64_t{plain(x + k) & 1u} << k;
                minus |= std::uint64_t{plain(x + k) >> 1} << k;
            }
            unsigned level = 9, plainLevel = 9;
            std::uint32_t k = 0;
            const std::uint32_t r = nextRest(plain, x, kLimit, samplesPerBit, plainLevel);
            if (restInMasks(plus, minus, rest, k, level)) {
                ASSERT_EQ(x + k, r) << "rest " << rest << " x " << x;
                ASSERT_EQ(level, plainLevel) << "rest " << rest << " x " << x;
            } else {
                ASSERT_EQ(r, nextRest(plain, x + 65 - rest, kLimit, samplesPerBit, plainLevel))
                    << "rest " << rest << " x " << x;
            }
        }
    }
}

// The change read from the same masks after each of their samples (where
// the search goes on after a rest found among them) is the plain lines'
// first change from there, and where the masks show none, the samples up to
// their last all show the levels of the one it was read after.
TEST_P(UsbWindowLines, ChangeInMasksIsThePlainLinesChange) {
    constexpr std::uint32_t kLimit = 2'000;
    const auto bytes = samples(GetParam(), kLimit + 64, 6);
    auto plain = [&](std::uint32_t i) { return static_cast<unsigned>(bytes[i] >> 4 & 3u); };
    for (std::uint32_t x = 0; x + 64 <= kLimit; ++x) {
        std::uint64_t plus = 0, minus = 0;
        for (std::uint32_t k = 0; k < 64; ++k) {
            plus |= std::uint64_t{plain(x + k) & 1u} << k;
            minus |= std::uint64_t{plain(x + k) >> 1} << k;
        }
        for (std::uint32_t from = 0; from < 64; ++from) {
            std::uint32_t change = from + 1;
            while (change < kLimit - x && plain(x + change) == plain(x + from)) ++change;
            std::uint32_t after = 0;
            if (changeInMasks(plus, minus, from, after)) {
                ASSERT_EQ(from + after, change) << "x " << x << " from " << from;
            } else {
                ASSERT_GE(change, 64u) << "x " << x << " from " << from;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, UsbWindowLines, testing::Values("random", "runs", "slow"));

#if defined(__SSE2__)
// The masks that the start test and the trace read: bit k of each the D+
// or D- of sample i + k (64 samples), or whether it shows J, K or SE0 (32),
// whatever the other bits of the bytes, at every offset (each sixteen in
// its own place).
TEST(UsbWindowLinesMasks, EachBitIsItsSamplesLine) {
    const std::vector<std::uint8_t> w = samples("random", 256, 7);
    const WindowLines lines{w.data()};
    for (std::uint32_t i = 0; i + 64 <= w.size(); ++i) {
        std::uint64_t plus = 0, minus = 0;
        lines.lineMasks(i, plus, minus);
        const WindowLines::LevelMasks levels = lines.levelMasks(i);
        for (unsigned k = 0; k < 64; ++k) {
            const unsigned l = lines(i + k);
            ASSERT_EQ(plus >> k & 1u, l & 1u) << "from " << i << " sample " << k;
            ASSERT_EQ(minus >> k & 1u, l >> 1) << "from " << i << " sample " << k;
            if (k >= 32) continue;
            ASSERT_EQ(levels.one >> k & 1u, l == 1 ? 1u : 0u) << "from " << i << " sample " << k;
            ASSERT_EQ(levels.two >> k & 1u, l == 2 ? 1u : 0u) << "from " << i << " sample " << k;
            ASSERT_EQ(levels.se0 >> k & 1u, l == 0 ? 1u : 0u) << "from " << i << " sample " << k;
        }
    }
}
#endif

// Whether two stretches show the same lines, for every length up to past
// four sixteens, with one sample changed at each place in turn (the other
// bits of the bytes differ everywhere and must not count): a stretch is the
// same only where no sample in it changed.
TEST(UsbWindowLinesSame, SameOnlyWhereNoSampleInTheStretchDiffers) {
    const std::vector<std::uint8_t> base = samples("runs", 128, 11);
    constexpr std::uint32_t kA = 0, kB = 64;
    for (std::uint32_t n = 0; n <= 60; ++n) {
        for (std::uint32_t changed = 0; changed <= n; ++changed) {
            std::vector<std::uint8_t> w = base;
            for (std::uint32_t k = 0; k < 64; ++k)
                w[kB + k] = static_cast<std::uint8_t>((w[kA + k] & 0x30u) | (~w[kA + k] & 0xCFu));
            // changed == n: no sample in the stretch changed (the one after it did).
            w[kB + changed] ^= 0x10;
            const WindowLines lines{w.data()};
            EXPECT_EQ(lines.sameLines(kA, kB, n), changed == n)
                << "length " << n << " changed " << changed;
        }
    }
}

#if defined(__SSE2__)
// The window's lines a sample at a time, but for the next change, which
// they find themselves (as the window's do: a trace pauses after the run of
// samples that it stands in).
struct LookAheadLines {
    WindowLines window;
    unsigned operator()(std::uint32_t i) const { return window(i); }
    std::uint32_t skip(std::uint32_t i, unsigned levels, std::uint32_t limit) const {
        while (i < limit && window(i) == levels) ++i;
        return i;
    }
};

// On from the pause at its first bits, a packet's trace walks the window's
// lines 64 samples at a time, where lines that show no more are followed a
// sample at a time. For every start on lines that carry packets (hostile
// ones, and real ones whose skew cuts bits short), the reading is the same,
// with the rest of the transitions kept or only counted (and traced again
// to complete a reading given up early), and so is the end of packet.
TEST(UsbWindowLinesTrace, ReadingPastThePauseIsTheOneSampleAtATime) {
    std::vector<std::vector<std::uint8_t>> sets;
    for (const auto kind :
         {sim::UsbHostileLines::EveryOtherDisturbed, sim::UsbHostileLines::ThirdRateDisturbed,
          sim::UsbHostileLines::TripleRate})
        sets.push_back(sim::usbHostileLines(kind, 12'000, 42));
    for (const double skew : {20e-9, 35e-9})
        sets.push_back(sim::usbRealLineTraffic({2'500, skew, 10e-9}, 12'000, 7));
    std::mt19937 rng(3);
    std::size_t read = 0, completed = 0;
    for (std::size_t set = 0; set < sets.size(); ++set) {
        SCOPED_TRACE(set);
        std::vector<std::uint8_t> w = sets[set];
        // The pod's other bits, which the lines must not show.
        for (auto& b : w) b = static_cast<std::uint8_t>((b & 0x30u) | (rng() & 0xCFu));
        const WindowLines lines{w.data()};
        const LookAheadLines plain{lines};
        const auto n = static_cast<std::uint32_t>(w.size());
        auto reader = std::make_unique<PacketReader>(2.0);
        auto other = std::make_unique<PacketReader>(2.0);
        for (const auto unread : {PacketReader::Unread::Kept, PacketReader::Unread::Counted}) {
            for (std::uint32_t x = 1; x < n; ++x) {
                const unsigned idle = lines(x - 1);
                if ((idle != 1 && idle != 2) || lines(x) == idle) continue;
                PacketReader::Reading got, want;
                const bool traced = reader->traceAndRead(lines, x, n, idle, true, 0, got, unread);
                ASSERT_EQ(traced, other->traceAndRead(plain, x, n, idle, true, 0, want, unread))
                    << "start " << x;
                if (!traced) continue;
                ++read;
                ASSERT_EQ(reader->endOfPacket(), other->endOfPacket()) << "start " << x;
                if (got.cut) {
                    got = reader->complete(lines, got);
                    want = other->complete(plain, want);
                    ++completed;
                }
                ASSERT_EQ(got.rank, want.rank) << "start " << x;
                ASSERT_EQ(got.count, want.count) << "start " << x;
                ASSERT_EQ(std::memcmp(reader->bits(), other->bits(), want.count), 0)
                    << "start " << x;
            }
        }
    }
    EXPECT_GT(read, 100u);
    EXPECT_GT(completed, 10u);
}
#endif

}  // namespace
}  // namespace veltra::usb
