// The held grids' bits without a division (usb_held_grid_bits.h): at every
// phase, each is the bit that the grid's own division and rounding give,
// also where a transition lies on or next to a boundary between two bits,
// which the estimate cannot tell apart by itself.
#include "usb_held_grid_bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using veltra::usb::HeldGridBits;

// The bit that held grid ph (origin t0 + s * ph / 8.0, period s) gives the
// transition at x: the nearest boundary, by the same doubles as a reading.
long gridBit(double x, double t0, double s, int ph) {
    const double ref = t0 + s * ph / 8.0;
    return static_cast<long>(std::floor((x - ref) / s + 0.5));
}

// Times to place: every half sample (as a trace keeps them) over a few dozen
// bits around the origin, and times on each boundary of an eighth of a bit
// and a hair either side of it, down to the last bits of a double, where
// the roundings of the grid decide.
std::vector<double> timesAround(double t0, double s) {
    std::vector<double> times;
    const double first = std::floor(t0) - 2 * s;
    for (double x = first; x < t0 + 40 * s; x += 0.5) times.push_back(x);
    for (int n = -16; n < 320; ++n) {
        const double boundary = t0 + (n - 4) * s / 8;
        const double ulp = std::nextafter(boundary, 2 * boundary + 1) - boundary;
        for (const double d : {0.0, ulp, 2 * ulp, 0x1p-40, 0x1p-30, 0x1p-20, 0x1p-13, 0x1p-12}) {
            times.push_back(boundary + d);
            times.push_back(boundary - d);
        }
    }
    return times;
}

TEST(UsbHeldGridBits, EveryPhasesBitIsTheGridsOwn) {
    struct Case {
        const char* what;
        double s, t0;
    };
    const Case cases[] = {
        {"24 MHz, origin on a half sample", 2.0, 1000.5},
        {"24 MHz, origin a SYNC's mean", 2.0, 7004.5 / 7},
        {"48 MHz, origin on a half sample", 4.0, 123.5},
        {"three samples a bit, origin on a half sample", 3.0, 500.5},
        {"three samples a bit, origin a SYNC's mean", 3.0, 3503.0 / 7},
        {"100 MHz, origin a SYNC's mean", 100.0 / 12, 1e6 + 1.0 / 7},
        {"24 MHz, far into a recording", 2.0, 0x1p30 + 0.5},
        {"three samples a bit, far into a recording", 3.0, 0x1p30 + 3.0 / 7},
        {"24 MHz, origin before sample 0", 2.0, -1.0 + 3.0 / 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HeldGridBits bits(c.t0, c.s);
        std::size_t wrong = 0;
        for (const double x : timesAround(c.t0, c.s)) {
            const HeldGridBits::Eighth h = bits.eighthOf(x);
            for (int ph = -4; ph <= 4; ++ph) {
                const long want = gridBit(x, c.t0, c.s, ph);
                if (bits.bit(h, x, ph) == want && bits.gridBit(x, ph) == want) continue;
                if (++wrong <= 5)
                    ADD_FAILURE() << "x " << std::hexfloat << x << std::defaultfloat << " phase "
                                  << ph << ": bit " << bits.bit(h, x, ph) << ", not " << want;
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// Held grids of rows placed in the tests below, and whether some phase's bit
// is the division's alone (odd) among their transitions.
struct RowCase {
    const char* what;
    double s, t0;
    bool odd;
};
const RowCase kRowCases[] = {
    {"24 MHz, origin on a half sample (all exact)", 2.0, 1000.5, false},
    {"24 MHz, origin a SYNC's mean", 2.0, 7004.5 / 7, true},
    {"three samples a bit, origin a SYNC's mean", 3.0, 3503.0 / 7, true},
};

// One of the n transitions x, picked at random, moved onto the nearest
// boundary between eighths of a bit of c's grid, and then up to three ulps
// down or up.
void nudgeOntoAnEighth(double* x, std::size_t n, const RowCase& c, bool down,
                       std::mt19937& random) {
    const std::size_t i = random() % n;
    x[i] = c.t0 + std::round(8 * (x[i] - c.t0) / c.s) * c.s / 8;
    for (auto ulps = random() % 4; ulps > 0; --ulps)
        x[i] = std::nextafter(x[i], down ? 0.0 : 2 * x[i]);
}

// The first transitions placed as a reading places them (each on its own
// bit, or on the bit after the one before where that lies no later) come
// out of one shift each at every phase where none is odd: on lines of
// every kind, transitions closer than a bit, a bit apart, and further.
TEST(UsbHeldGridBits, FirstTransitionsPlacedInARowAsAReadingPlacesThem) {
    std::mt19937 random(11);
    for (const RowCase& c : kRowCases) {
        SCOPED_TRACE(c.what);
        std::size_t phases = 0, oddPhases = 0;
        for (int set = 0; set < 2'000; ++set) {
            // The first a little before or after the origin, then gaps of a
            // sample to three bits, in half samples.
            double x[HeldGridBits::kFirst];
            x[0] = std::floor(c.t0) + 0.5 * static_cast<double>(random() % 9) - 2;
            const auto longest = static_cast<unsigned>(6 * c.s);
            for (std::size_t i = 1; i < HeldGridBits::kFirst; ++i)
                x[i] = x[i - 1] + 0.5 * static_cast<double>(2 + random() % (longest - 1));
            // Now and then one a hair from a boundary between eighths, where
            // some phase's bit is the division's alone (odd).
            if (set % 4 == 0) nudgeOntoAnEighth(x, HeldGridBits::kFirst, c, set % 8 == 0, random);
            HeldGridBits bits(c.t0, c.s);
            bits.placeFirst(x, HeldGridBits::kFirst);
            for (int ph = -4; ph <= 4; ++ph) {
                const bool plain = bits.firstPlain(ph);
                (plain ? phases : oddPhases) += 1;
                long last = -1, placed = -1;
                for (std::size_t i = 0; i < HeldGridBits::kFirst; ++i) {
                    long k = gridBit(x[i], c.t0, c.s, ph);
                    if (k <= last) k = last + 1;
                    last = k;
                    // Where a phase is odd, each is placed after its own bit.
                    long own = bits.firstBit(i, x[i], ph);
                    placed = own <= placed ? placed + 1 : own;
                    ASSERT_EQ(plain ? static_cast<long>(i) + bits.pastRow(i, ph) : placed, k)
                        << "set " << set << " phase " << ph << " transition " << i;
                }
            }
        }
        EXPECT_GT(phases, 10'000u);
        EXPECT_EQ(oddPhases > 0, c.odd);
    }
}

// Transitions placed past the SYNC's, a few at a time as readings ask for
// them: each placed in a row as a reading places it, and two phases found to
// place the first n alike exactly where the division's readings at both put
// every one of them on the same bit. Gaps from under a bit (a row) to a few
// bits, where the row turns at one phase or another.
TEST(UsbHeldGridBits, PhasesPlaceTransitionsAlikeWhereTheirReadingsDo) {
    std::mt19937 random(23);
    for (const RowCase& c : kRowCases) {
        SCOPED_TRACE(c.what);
        std::size_t alike = 0, unlike = 0, oddPhases = 0;
        HeldGridBits bits(c.t0, c.s);
        for (int set = 0; set < 2'000; ++set) {
            double x[HeldGridBits::kPlaced];
            x[0] = std::floor(c.t0) + 0.5 * static_cast<double>(random() % 9) - 2;
            const auto longest = static_cast<unsigned>((set % 2 == 0 ? 2 : 5) * c.s);
            for (std::size_t i = 1; i < HeldGridBits::kPlaced; ++i)
                x[i] = x[i - 1] + 0.5 * static_cast<double>(1 + random() % longest);
            // Now and then one a hair from a boundary between eighths, odd at
            // some phase (which then places no transition from it on).
            if (set % 4 == 0) nudgeOntoAnEighth(x, HeldGridBits::kPlaced, c, set % 8 == 0, random);
            // The division's reading at each phase.
            long want[9][HeldGridBits::kPlaced];
            for (int ph = -4; ph <= 4; ++ph) {
                long last = -1;
                for (std::size_t i = 0; i < HeldGridBits::kPlaced; ++i) {
                    long k = gridBit(x[i], c.t0, c.s, ph);
                    want[ph + 4][i] = last = k <= last ? last + 1 : k;
                }
            }
            // One object for all the sets: what it kept of a set before
            // counts for nothing.
            bits.placeFirst(x, HeldGridBits::kFirst);
            for (std::size_t n = 1; n <= HeldGridBits::kPlaced; n += 1 + random() % 7) {
                ASSERT_TRUE(bits.placeUpTo(x, n));
                for (int from = -4; from <= 4; ++from) {
                    if (!bits.plainUpTo(n, from)) {
                        ++oddPhases;
                        continue;
                    }
                    for (std::size_t i = 0; i < n; ++i)
                        ASSERT_EQ(static_cast<long>(i) + bits.pastRow(i, from), want[from + 4][i])
                            << "set " << set << " phase " << from << " transition " << i;
                    for (int to = -4; to <= 4; ++to) {
                        if (!bits.plainUpTo(n, to)) continue;
                        const bool same =
                            std::equal(want[from + 4], want[from + 4] + n, want[to + 4]);
                        ASSERT_EQ(bits.sameUpTo(n, from, to), same)
                            << "set " << set << " n " << n << " phases " << from << ", " << to;
                        (same ? alike : unlike) += 1;
                    }
                }
            }
            EXPECT_FALSE(bits.placeUpTo(x, HeldGridBits::kPlaced + 1));
        }
        EXPECT_GT(alike, 10'000u);
        EXPECT_GT(unlike, 10'000u);
        EXPECT_EQ(oddPhases > 0, c.odd);
    }
}

// The values kept for all nine phases at once (a transition's bit, how far
// a first transition lies past its place in a row) are each phase's own,
// and so are the phases where one lies at least k past another: on first
// transitions of every spread, before the origin and far after it (rows
// from none to dozens of bits past).
TEST(UsbHeldGridBits, ValuesAtAllPhasesAtOnceAreEachPhasesOwn) {
    using AtPhases = HeldGridBits::AtPhases;
    std::mt19937 random(5);
    const double s = 2.0, t0 = 1000.5;
    const auto at = [](const AtPhases& v, int ph) {
        return v.row - static_cast<long>(v.less >> (ph + 4) & 1u);
    };
    for (int set = 0; set < 5'000; ++set) {
        // Gaps of a sample to some bits, from somewhat before the origin;
        // every fourth set with long gaps, so that rows differ by more.
        double x[HeldGridBits::kFirst];
        x[0] = t0 + 0.5 * static_cast<double>(random() % 40) - 10;
        for (std::size_t i = 1; i < HeldGridBits::kFirst; ++i) {
            const unsigned longest = set % 4 == 0 ? 80 : 12;
            x[i] = x[i - 1] + 0.5 * static_cast<double>(2 + random() % longest);
        }
        HeldGridBits bits(t0, s);
        bits.placeFirst(x, HeldGridBits::kFirst);
        std::vector<AtPhases> values;
        for (std::size_t i = 0; i < HeldGridBits::kFirst; ++i) {
            const AtPhases past = bits.pastRowAtPhases(i);
            const HeldGridBits::Eighth h = bits.firstEighth(i);
            const AtPhases bit = HeldGridBits::bitAtPhases(h);
            for (int ph = -4; ph <= 4; ++ph) {
                ASSERT_EQ(at(past, ph), bits.pastRow(i, ph)) << "set " << set << " phase " << ph;
                if (!HeldGridBits::odd(h, ph)) {
                    ASSERT_EQ(at(bit, ph), bits.firstBit(i, x[i], ph))
                        << "set " << set << " phase " << ph;
                }
            }
            values.push_back(past);
            values.push_back(bit);
        }
        for (const AtPhases& a : values) {
            for (const AtPhases& b : values) {
                for (const long k : {-2L, -1L, 0L, 1L, 2L, 8L, 9L, 10L}) {
                    unsigned atLeast = 0, equal = 0;
                    for (int ph = -4; ph <= 4; ++ph) {
                        if (at(a, ph) - at(b, ph) >= k) atLeast |= 1u << (ph + 4);
                        if (at(a, ph) == at(b, ph)) equal |= 1u << (ph + 4);
                    }
                    ASSERT_EQ(HeldGridBits::phasesAtLeast(a, b, k), atLeast)
                        << "set " << set << " k " << k;
                    ASSERT_EQ(HeldGridBits::phasesEqual(a, b), equal) << "set " << set;
                }
            }
        }
    }
}

// A transition too far from the origin for the estimate is placed by the
// division at every phase.
TEST(UsbHeldGridBits, FarTransitionIsPlacedByTheDivision) {
    const HeldGridBits bits(10.5, 3.0);
    const double x = 10.5 + 0x1p29 * 3.0 + 0.75;
    const HeldGridBits::Eighth h = bits.eighthOf(x);
    for (int ph = -4; ph <= 4; ++ph) {
        EXPECT_TRUE(HeldGridBits::odd(h, ph));
        EXPECT_EQ(bits.bit(h, x, ph), gridBit(x, 10.5, 3.0, ph));
    }
}

}  // namespace
