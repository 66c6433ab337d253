// The bits at which PacketReader's held grids (usb_packet_reader.h) put a
// transition, for all nine phases at once and without a division each.
//
// Held grid ph (ph = -4 .. 4; origin t0 + s * ph / 8.0, period s) puts a
// transition at time x on bit roundToLong((x - origin) / s), that is on
// floor((x - t0) / s - ph / 8 + 1/2): in eighths of a bit, with
// e = 8 (x - t0) / s + 4, on floor((e - ph) / 8). One estimate of e serves
// all nine phases. Where e lies clearly between two whole eighths, no
// multiple of 8 lies between floor(e) - ph and e - ph, and the bit is
// (floor(e) - ph) >> 3 at every phase. Where e lies within kMargin of a
// whole eighth n, every phase but the one or two where n - ph is a multiple
// of 8 is as clear; there the grid's own division is made, once, and the
// phase is marked odd where the shift does not give its bit (its bit is
// then the division's).
//
// The margin holds by far: times and origins lie below 2^31 samples and
// s > 1, so the grid's roundings (origin, difference, quotient, the half
// added) put its value within 2^-18 bits (2^-15 eighths) of the exact one,
// and the estimate, kept to |e| < 2^30, lies within 2^-20 eighths of it.
// Where s is a power of two (2 to 2^10) and the origin a multiple of 2^-10
// (as the first transition's time is, a multiple of half a sample), every
// value on the way and e itself is a multiple of 2^-20 below 2^34, which a
// double holds exactly: the shift then gives every bit, ties and all.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "usb_grid_rounding.h"

namespace veltra::usb {

class HeldGridBits {
  public:
    // A transition's place: bit (eighth - ph) >> 3 at phase ph, but where
    // bit ph + 4 of odd is set.
    struct Eighth {
        long eighth = 0;
        std::uint16_t odd = 0;
    };
    static constexpr double kMargin = 0x1p-10;

    HeldGridBits() = default;
    HeldGridBits(double t0, double s) { begin(t0, s); }
    void begin(double t0, double s) {
        t0_ = t0;
        s_ = s;
        scale_ = 8.0 / s;
        exact_ = exactFor(t0, s);
    }

    // The grid's own bit at phase ph (PacketReader's readings).
    long gridBit(double x, int ph) const { return roundToLong((x - (t0_ + s_ * ph / 8.0)) / s_); }

    // Inlined where it is called: on the first transitions of every held
    // test, the call costs as much as the estimate. Only a transition next
    // to a whole eighth takes the division (nearWhole()).
    [[gnu::always_inline]] Eighth eighthOf(double x) const {
        const double e = (x - t0_) * scale_ + 4.0;
        if (!(std::fabs(e) < 0x1p30)) [[unlikely]]
            return {0, static_cast<std::uint16_t>(kAllPhases)};
        long a = static_cast<long>(e);
        if (static_cast<double>(a) > e) --a;
        if (exact_) return {a, 0};
        const double frac = e - static_cast<double>(a);
        if (frac > kMargin && frac < 1 - kMargin) [[likely]]
            return {a, 0};
        return nearWhole(x, a, frac);
    }

    static bool odd(const Eighth& h, int ph) { return (h.odd >> (ph + 4) & 1u) != 0; }
    // The bit at phase ph of the transition at x, whose place is h.
    long bit(const Eighth& h, double x, int ph) const {
        if (odd(h, ph)) [[unlikely]]
            return gridBit(x, ph);
        return (h.eighth - ph) >> 3;
    }

    // The first n transitions (no more than kFirst), at times x: their
    // places, and the greatest of eighth - 8 i up to each of them. A reading
    // puts each transition on its own bit, or on the bit after the one
    // before where that lies no later: transition i on i plus the most that
    // any transition up to it lies past its place in a row from bit 0. At a
    // phase where none is odd that is i + ((max(most, ph) - ph) >> 3), most
    // the greatest up to i: one shift each.
    static constexpr std::size_t kFirst = 8;
    void placeFirst(const double* x, std::size_t n) {
        placed_ = turned_ = 0;
        placeUpTo(x, n);
        firstOdd_ = n == 0 ? 0 : oddUpTo_[n - 1];
    }
    // The transitions after those placed, up to the first n (no more than
    // kPlaced), as placeFirst() places them; false where n is more.
    static constexpr std::size_t kPlaced = 32;
    bool placeUpTo(const double* x, std::size_t n) {
        if (n > kPlaced) return false;
        std::size_t i = placed_;
        if (i >= n) return true;
        // The values up to the one before, kept in registers on the way
        // (before the first, a greatest that any value exceeds).
        long most = i == 0 ? std::numeric_limits<long>::min() : most_[i - 1];
        unsigned odd = i == 0 ? 0 : oddUpTo_[i - 1];
        for (; i < n; ++i) {
            const Eighth h = eighthOf(x[i]);
            eighth_[i] = h.eighth;
            odd_[i] = h.odd;
            const long m = h.eighth - 8 * static_cast<long>(i);
            most = m > most ? m : most;
            odd |= h.odd;
            most_[i] = most;
            oddUpTo_[i] = odd;
        }
        placed_ = n;
        return true;
    }
    // Whether no one of the first n transitions (placed) is odd at phase ph:
    // pastRow() places each of them.
    bool plainUpTo(std::size_t n, int ph) const { return (oddUpTo_[n - 1] >> (ph + 4) & 1u) == 0; }
    // Whether phases from and to (both plainUpTo(n)) place each of the
    // first n transitions on the same bit. (The turns are noted here, not
    // as the transitions are placed: most tests end on the first ones.)
    bool sameUpTo(std::size_t n, int from, int to) {
        if (turned_ < n) {
            unsigned turns = turned_ == 0 ? 0 : turnsUpTo_[turned_ - 1];
            for (std::size_t i = turned_; i < n; ++i) turnsUpTo_[i] = turns |= turnsOf(most_[i]);
            turned_ = n;
        }
        const int low = from < to ? from : to, high = from < to ? to : from;
        const unsigned between = ((2u << (high + 4)) - 1) & ~((2u << (low + 4)) - 1);
        return (turnsUpTo_[n - 1] & between) == 0;
    }
    // Whether no first transition is odd at phase ph (pastRow() holds).
    bool firstPlain(int ph) const { return (firstOdd_ >> (ph + 4) & 1u) == 0; }
    // How far a reading at phase ph puts first transition i past bit i.
    long pastRow(std::size_t i, int ph) const {
        const long most = most_[i] > ph ? most_[i] : ph;
        return (most - ph) >> 3;
    }
    // A value at the nine phases at once: row at phase ph, less one where
    // bit ph + 4 of less is set.
    struct AtPhases {
        long row = 0;
        unsigned less = 0;
    };
    static constexpr unsigned kAllPhases = 0x1FF;
    // (v - ph) >> 3 at every phase: with d = v + 4 and p = ph + 4 (0 to 8),
    // (d - p) >> 3 is d >> 3 up to p = d & 7 and one less after it.
    static AtPhases atPhases(long v) {
        const long d = v + 4;
        return {d >> 3, kAllPhases & ~((2u << (d & 7)) - 1)};
    }
    // The phases at which a - b >= k: a - b is a.row - b.row, less one where
    // only a is less, more one where only b is.
    static unsigned phasesAtLeast(const AtPhases& a, const AtPhases& b, long k) {
        const long over = a.row - b.row - k;
        if (over >= 1) return kAllPhases;
        if (over == 0) return kAllPhases & ~(a.less & ~b.less);
        if (over == -1) return b.less & ~a.less;
        return 0;
    }
    static unsigned phasesEqual(const AtPhases& a, const AtPhases& b) {
        return phasesAtLeast(a, b, 0) & phasesAtLeast(b, a, 0);
    }
    // The bit at every phase of the transition placed at h, but at its odd
    // phases.
    static AtPhases bitAtPhases(const Eighth& h) { return atPhases(h.eighth); }
    // pastRow(i, ph) at every phase: (max(most, ph) - ph) >> 3 is
    // max(0, (most - ph) >> 3), which is 0 throughout where the row is 0 or
    // less (the values are then 0 and -1 at most).
    AtPhases pastRowAtPhases(std::size_t i) const {
        const AtPhases r = atPhases(most_[i]);
        return r.row > 0 ? r : AtPhases{};
    }
    // The phases (bit ph + 4) where no first transition is odd.
    unsigned firstPlainPhases() const { return ~firstOdd_ & kAllPhases; }
    Eighth firstEighth(std::size_t i) const { return {eighth_[i], odd_[i]}; }
    // First transition i's own bit (at time x) at phase ph.
    long firstBit(std::size_t i, double x, int ph) const { return bit(firstEighth(i), x, ph); }

  private:
    // eighthOf() where e (whole eighths a, fraction frac) lies within
    // kMargin of a whole eighth.
    [[gnu::noinline]] Eighth nearWhole(double x, long a, double frac) const {
        Eighth h;
        if (frac > 0.5) ++a;
        h.eighth = a;
        // The phases where e - ph lies next to a multiple of 8: ph = a - 8m
        // in [-4, 4], both ends where a - 4 is one.
        const int r = static_cast<int>(a & 7);
        auto check = [&](int ph) {
            if (gridBit(x, ph) != (a - ph) >> 3)
                h.odd |= static_cast<std::uint16_t>(1u << (ph + 4));
        };
        check(r <= 4 ? r : r - 8);
        if (r == 4) check(-4);
        return h;
    }

    // The phases q (bit q + 4, q > -4) where pastRow() of a transition
    // whose greatest is most, max(0, (most - q) >> 3), differs from phase
    // q - 1's: where most - q + 1 is a multiple of 8 (the shift turns
    // there) and 8 or more (below that, both are 0). Of the bits p = q + 4
    // from 1 to 8, p = ((most + 4) & 7) + 1 is the one where most - q + 1 =
    // most + 5 - p is a multiple of 8; it is 8 or more where p <= most - 3.
    static unsigned turnsOf(long most) {
        const long p = ((most + 4) & 7) + 1;
        return p <= most - 3 ? 1u << p : 0u;
    }

    static bool exactFor(double t0, double s) {
        // s = 2^k, 1 <= k <= 10: no fraction bits, sign clear.
        const auto bits = std::bit_cast<std::uint64_t>(s);
        const std::uint64_t k = (bits >> 52) - 1023;
        if ((bits & ((std::uint64_t{1} << 52) - 1)) != 0 || k < 1 || k > 10) return false;
        const double scaled = t0 * 0x1p10;
        return std::fabs(t0) < 0x1p31 && scaled == static_cast<double>(static_cast<long>(scaled));
    }

    double t0_ = 0, s_ = 2, scale_ = 4;
    bool exact_ = false;
    // The transitions placed (placed_ of them: their Eighths) and, up to
    // each, the greatest of eighth - 8 i, the phases where one is odd, and
    // (for the first turned_) the turns of pastRow() between phases
    // (turnsOf()).
    std::array<long, kPlaced> eighth_;
    std::array<std::uint16_t, kPlaced> odd_;
    std::array<long, kPlaced> most_;
    std::array<unsigned, kPlaced> oddUpTo_, turnsUpTo_;
    std::size_t placed_ = 0, turned_ = 0;
    unsigned firstOdd_ = 0;
};

}  // namespace veltra::usb
