// The full-speed bit clock shared by every USB decoder of the system: it says
// at which sample each bit of a packet is read, and follows the bus clock by
// re-aligning at every change of the lines.
//
// A device's clock is never exactly the pod's (full speed allows 2,500 ppm),
// so a grid of positions fixed by a packet's first edge drifts out of its bit
// cells within a few hundred bits. NRZI with bit stuffing changes the lines at
// least every seven bits, and between two changes the drift stays far below
// a sample: a grid that starts again from every change where it showed needs
// no estimate of the bus clock at all.
//
// The decoders read a bit from its position p and the sample after it: the
// later sample's levels count when the lines change right after p and p
// still shows the bit before (the skew rule of each decoder). A bit whose
// cell starts in (p + 1 - s, p + 1] (s samples a bit) is therefore read right
// whatever the bits around it are. The clock keeps every cell start inside
// that window:
//
//   - Whole samples a bit (2 at 24 MHz, the live rate): the positions are
//     the last change's sample plus whole bits, shifted by a lean of 0 or -1.
//     At two samples a bit one change tells the cell start only to within a
//     sample, and the window is two samples wide, so a cell start can sit
//     on either end of it: a late lean (0) keeps a bus clock that is slower
//     than nominal inside, an early lean (-1) a faster one. The two readings
//     differ only when the lines slip by a sample against the grid (a run of
//     n bits spans 2n + 1 or 2n - 1 samples), and no timing tells which one
//     the bus meant: the decoders read with one lean and, when that reading
//     slipped and neither it nor the second reading (usb_packet_reader.h)
//     makes a whole packet (usb_packet_check.h), read it again with the
//     other. The late lean gives the grid of earlier versions for traffic on
//     the nominal clock.
//   - A fraction of a sample over whole samples (1 1/3 at 16 MHz): the
//     changes fall at different fractions of a sample, so the clock keeps an
//     interval in which the current cell starts, narrows it with every change
//     seen (the change lies between the sample before and the sample where it
//     showed), and widens it by the clock tolerance for every bit. A bit is
//     read where the window holds the whole interval. When no sample does
//     (the drift has carried the cell start to the edge of what is known),
//     a wide interval takes the later sample, which reads a change right
//     wherever in the interval it lies, and a narrow one goes by the lean:
//     again late for a slower bus clock, early for a faster one. Here any
//     reading that is not a whole packet may be read again with the other
//     lean.
//   - One sample a bit or less (12 MHz and below): nothing is left to follow;
//     the grid from the packet's first edge stays fixed.
//
// The decoders keep the lean that last read a slipped packet whole for the
// next packet: a bus clock off nominal mostly stays on one side of it.
#pragma once

#include <cmath>
#include <cstdint>

namespace veltra::usb {

enum class ClockLean : std::uint8_t { Late, Early };

constexpr ClockLean otherLean(ClockLean lean) {
    return lean == ClockLean::Late ? ClockLean::Early : ClockLean::Late;
}

// The order of a full-speed packet's readings, the cheapest that is likely
// to check first: the decoder's own grid with its current lean; when that
// reading slipped against the lines or does not check, the second reading
// (usb_packet_reader.h), which reads real lines whole; and only when neither
// is whole and the lines slipped, the other lean (readWithTheOtherLean).
//
// The other lean reads the packet (read(lean) must leave no trace of an
// earlier reading); when whole(outcome), its reading is taken and that lean
// goes first from now on; otherwise the first lean reads it once more, so
// that its reading stands. Returns whether the other lean's reading was
// taken.
template <typename Read, typename Whole>
bool readWithTheOtherLean(ClockLean& lean, Read read, Whole whole) {
    const ClockLean other = otherLean(lean);
    if (whole(read(other))) {
        lean = other;
        return true;
    }
    read(lean);
    return false;
}

// The decoder's own reading with the current lean (read(lean)); when
// settled(outcome) says no more (a packet ended, or the lines did not slip),
// that reading is the first, else the other lean reads it at once as
// readWithTheOtherLean says. Returns the outcome of the reading that stands.
template <typename Read, typename Whole, typename Settled>
auto readWithTheLean(ClockLean& lean, Read read, Whole whole, Settled settled) {
    auto last = read(lean);
    if (settled(last)) return last;
    readWithTheOtherLean(
        lean,
        [&](ClockLean l) {
            last = read(l);
            return last;
        },
        whole);
    return last;
}

// The rules below take line codes: bit 0 D+, bit 1 D- (0 SE0, 3 SE1).

// Where the first bit of a full-speed packet is read, counted from the
// packet's first changed sample l0 (then l1, l2): 1, the sample after it,
// when the lines' skew shows there, else 0. The rules go in this order.
constexpr unsigned firstBitOffset(unsigned l0, unsigned l1, unsigned l2) {
    const bool p0 = l0 & 1u, p1 = l1 & 1u, p2 = l2 & 1u;
    const bool m0 = l0 & 2u, m1 = l1 & 2u, m2 = l2 & 2u;
    if (p0 == p1 && p0 != p2) return 0;
    if (p0 != p1 && m0 != m1) return 0;
    if (p1 == p2 && p0 != p2) return 1;
    if (m0 == m1 && m0 != m2) return 0;
    if (m1 == m2 && m0 != m2) return 1;
    return 0;
}

// Whether a bit read at a position showing l0 (J or K) takes its levels
// from the sample after it, l1, prev being the bit before: when both lines
// change right after the position and it still shows D+ as in prev; and
// when it shows the bit before itself and the lines change right after it,
// on the early lean (which mostly sits on the bit before) for any change
// there, an SE0 too, and on either lean for an SE0, which read from the
// position would add a bit that was never sent (a dribble bit) once the
// grid follows a drifting clock.
constexpr bool takesNextSample(unsigned l0, unsigned l1, unsigned prev, bool early) {
    return ((l0 ^ l1) == 3u && (l0 & 1u) == (prev & 1u)) ||
           (l0 == prev && l1 != l0 && (early || l1 == 0u));
}

class BitClock {
  public:
    // No change of the lines in a bit.
    static constexpr std::uint32_t kNoChange = 0xFFFF'FFFF;
    // The bus clock tolerance that the fractional interval widens by per bit
    // (full speed allows 2,500 ppm; two crystals add their own).
    static constexpr double kTolerance = 3'000e-6;

    BitClock(double samplesPerBit, ClockLean lean) : s_(samplesPerBit), lean_(lean) {
        if (s_ <= 1.0)
            mode_ = Mode::Fixed;
        else if (s_ == std::floor(s_))
            mode_ = Mode::Whole;
        else
            mode_ = Mode::Fraction;
        step_ = static_cast<std::uint32_t>(s_);
        shift_ = lean_ == ClockLean::Late ? 0u : 1u;
        widen_ = s_ * kTolerance;
    }

    // The first bit is read at first, the aligned packet start.
    void start(std::uint32_t first) {
        base_ = first;
        bits_ = 0;
        p_ = first;
        lo_ = static_cast<double>(first) - 1.0;
        hi_ = static_cast<double>(first);
        slipped_ = false;
    }

    std::uint32_t position() const { return p_; }
    // True when the cell starts are followed to a fraction of a sample: a
    // change must then be given at the first sample that showed it, which
    // may be the sample after the last bit's position.
    bool fractional() const { return mode_ == Mode::Fraction; }
    ClockLean lean() const { return lean_; }
    // Whether the other lean may read the packet otherwise: with whole
    // samples a bit only when a change showed off the grid; with a fraction,
    // always (the two differ wherever a narrow interval fits no window).
    bool otherLeanMayDiffer() const { return mode_ == Mode::Fraction || slipped_; }

    // On to the next bit. changedAt: the sample where the bit just read first
    // showed its change of the lines (its position or the one after), or
    // kNoChange.
    void advance(std::uint32_t changedAt) {
        // Whole samples first: this runs for every bit of the live decoder.
        if (mode_ == Mode::Whole) [[likely]] {
            if (changedAt != kNoChange) {
                // The late lean expects a change at the position, the early
                // one at the sample after it.
                slipped_ |= changedAt != p_ + shift_;
                p_ = changedAt - shift_;
            }
            p_ += step_;
            return;
        }
        switch (mode_) {
            case Mode::Fixed:
                ++bits_;
                p_ = static_cast<std::uint32_t>(static_cast<double>(base_) + bits_ * s_);
                return;
            case Mode::Whole:
                return;
            case Mode::Fraction:
                if (changedAt != kNoChange) {
                    const double lo = static_cast<double>(changedAt) - 1.0;
                    const double hi = static_cast<double>(changedAt);
                    if (lo >= hi_ || hi <= lo_) {
                        // A glitch, or a jump of the lines: start again from it.
                        lo_ = lo;
                        hi_ = hi;
                    } else {
                        if (lo > lo_) lo_ = lo;
                        if (hi < hi_) hi_ = hi;
                    }
                }
                lo_ += s_ - widen_;
                hi_ += s_ + widen_;
                p_ = fractionPosition();
                return;
        }
    }

    // Whole samples a bit: bits whose changes all lay on the grid were read
    // elsewhere (the live decoder's eight-bit path); the grid moves past them.
    void skipOnGrid(std::uint32_t bits) { p_ += bits * step_; }

  private:
    enum class Mode : std::uint8_t { Fixed, Whole, Fraction };

    // The sample whose window (p + 1 - s, p + 1] holds the interval (the
    // nearer to its middle when two do); else as said at the top.
    std::uint32_t fractionPosition() const {
        constexpr double kSlack = 1e-9;  // rounding errors of the thirds at 16 MHz
        const double x = (lo_ + hi_) / 2 + s_ / 2 - 1;
        const double early = std::floor(x);
        const double late = early + 1;
        auto holds = [&](double p) { return p + 1 - s_ <= lo_ + kSlack && hi_ <= p + 1 + kSlack; };
        const bool earlyHolds = holds(early), lateHolds = holds(late);
        double p;
        if (earlyHolds && lateHolds)
            p = x - early < 0.5 ? early : late;
        else if (earlyHolds)
            p = early;
        else if (lateHolds || hi_ - lo_ > 0.5)
            p = late;
        else
            p = lean_ == ClockLean::Late ? late : early;
        return p < 0 ? 0u : static_cast<std::uint32_t>(p);
    }

    double s_;
    ClockLean lean_;
    Mode mode_ = Mode::Fixed;
    std::uint32_t step_ = 0;
    std::uint32_t shift_ = 0;  // 1 on the early lean
    double widen_ = 0;
    std::uint32_t base_ = 0;
    std::uint32_t bits_ = 0;
    std::uint32_t p_ = 0;
    double lo_ = 0, hi_ = 0;
    bool slipped_ = false;
};

}  // namespace veltra::usb
