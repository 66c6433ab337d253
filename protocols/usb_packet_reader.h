// The second reading of a full-speed USB packet, shared by every USB decoder
// of the system: for a packet whose first reading (the decoder's own grid,
// usb_bit_clock.h) does not check (usb_packet_check.h).
//
// Real full-speed lines are not the clean square waves of a synthesiser:
//   - D+ and D- never cross at the same instant, so at 24 MHz a share of the
//     J/K changes passes through one sample of SE0 (both low) or SE1 (both
//     high). Such a sample is a transition, not a bit and not an end of
//     packet; an end of packet is two bit times of SE0.
//   - Edges wobble by up to a sample either way against an ideal grid, so a
//     run of n bits spans 2n - 1 to 2n + 1 samples at two samples a bit.
//   - The bus clock is a few hundred ppm off (2,500 allowed).
// A grid that re-aligns to whole samples at every change has no margin left
// at two samples a bit. This reader first traces the packet as a list of
// transitions with times in half samples (a crossing of SE0 or SE1 between
// J and K counts as the transition at its middle) up to the real end of
// packet, then reads bits at the centres of a grid over that list:
//
//   1. A tracking grid: its phase kept as a fraction of a sample and pulled
//      towards every transition, strongly over the SYNC's seven transitions
//      and gently after, and its bit period learnt from the same errors, so
//      that it follows a bus clock off nominal over a packet of any length.
//   2. When that reading does not check: grids held over the whole packet,
//      at phases in eighths of a bit and at a few bit periods (the one that
//      puts a whole number of bits between the first transition and the end
//      of packet, its neighbours, and the nominal one).
//
// The first reading that checks is kept. When none does, the one of the
// highest rank (readingRank) is kept, the earliest of equals: the tracking
// grid before the held ones.
//
//     J ‾‾‾‾\_/‾‾\__/‾‾‾\_____  K     samples
//            ^  ^   ^   ^         transitions (half samples), SE0 run = EOP
//              |   |   |   |      bit centres of the grid
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "usb_packet.h"
#include "usb_packet_check.h"

namespace veltra::usb {

class PacketReader {
  public:
    // A packet of more codes than this is runaway traffic: no reading.
    static constexpr std::size_t kMaxCodes = 9'000;
    // Room for a reading's bits, and more for the end of packet's code and a
    // short SYNC made whole.
    static constexpr std::size_t kBitRoom = kMaxCodes + 8;

    // Levels in the list: bit 0 D+, bit 1 D- (1 J or K at full speed, 2 the
    // other, 3 SE1).
    static constexpr unsigned kSe0 = 0;
    static constexpr unsigned kSe1 = 3;

    explicit PacketReader(double samplesPerBit) : s_(samplesPerBit) {
        // A crossing lasts a fraction of a bit: one sample at 24 and 48 MHz.
        const double c = std::floor(s_ / 4);
        crossing_ = c < 1 ? 1u : static_cast<std::uint32_t>(c);
    }

    // Traces the packet whose first changed sample is x, the lines before it
    // being idle (J or K), up to its end of packet: the first run of SE0
    // longer than a crossing. lines(i) gives sample i's levels; no sample at
    // or beyond limit is read. False when the packet does not end before the
    // limit, has no transition, or has more transitions than a packet can.
    template <typename Lines>
    bool trace(Lines lines, std::uint32_t x, std::uint32_t limit, unsigned idle) {
        count_ = 0;
        idle_ = idle;
        if (s_ <= 1.0) return false;
        unsigned cur = idle;
        std::uint32_t i = x;
        while (i < limit) {
            const unsigned l = lines(i);
            if (l == cur) {
                ++i;
                continue;
            }
            if (l != kSe0 && l != kSe1) {
                if (!add(2 * i - 1, l)) return false;
                cur = l;
                ++i;
                continue;
            }
            std::uint32_t j = i + 1;
            while (j < limit && lines(j) == l) ++j;
            if (j >= limit) return false;
            if (j - i > crossing_) {
                if (l == kSe0) {
                    eop_ = i;
                    return count_ > 0;
                }
                // A held SE1: a level of its own (code 3).
                if (!add(2 * i - 1, l)) return false;
                cur = l;
                i = j;
                continue;
            }
            // A crossing: the transition at its middle when the lines go on
            // to the other state, else a glitch that changes nothing.
            const unsigned after = lines(j);
            if (after != kSe0 && after != kSe1 && after != cur) {
                if (!add(i + j - 1, after)) return false;
                cur = after;
                i = j + 1;
            } else {
                i = j;
            }
        }
        return false;
    }

    // The first sample of the end of packet found by trace().
    std::uint32_t endOfPacket() const { return eop_; }
    // The bits of the last read(), with room for one more code.
    const std::uint8_t* bits() const { return best_.data(); }

    struct Reading {
        std::size_t count = 0;  // bits after unstuffing, the end of packet not included
        std::size_t codes = 0;  // codes before unstuffing
        int rank = -1;          // readingRank; -1: no reading
    };

    // Reads the traced packet as said at the top; the reading's bits are
    // then in bits(). shortSync: whether a SYNC a bit short counts
    // (readingRank).
    Reading read(bool shortSync) {
        Reading best;
        const double t0 = time(0);
        const double eop = static_cast<double>(eop_) - 0.5;
        auto consider = [&](const Reading& r) {
            if (r.rank <= best.rank) return false;
            best = r;
            std::memcpy(best_.data(), scratch_.data(), r.count);
            return r.rank == kRankWhole;
        };
        if (consider(readTracking(shortSync))) return best;
        const double span = eop - t0;
        const double n0 = std::floor(span / s_ + 0.5);
        const double periods[] = {n0 >= 1 ? span / n0 : s_, s_, n0 >= 2 ? span / (n0 - 1) : s_,
                                  span / (n0 + 1)};
        constexpr int kPhases[] = {0, 1, -1, 2, -2, 3, -3};
        for (const double t : periods) {
            if (std::fabs(t / s_ - 1) > kMaxOffset) continue;
            for (const int ph : kPhases)
                if (consider(readHeld(t0 + t * (0.5 + ph / 8.0), t, shortSync))) return best;
        }
        return best;
    }

  private:
    static constexpr std::size_t kTransitionRoom = 2 * kBitRoom;
    // The bus clock the grids follow at most (2,500 ppm allowed, and the
    // pod's own crystal).
    static constexpr double kMaxOffset = 0.005;

    bool add(std::uint32_t halfSamples, unsigned level) {
        if (count_ == kTransitionRoom) return false;
        at_[count_] = halfSamples;
        level_[count_] = static_cast<std::uint8_t>(level);
        ++count_;
        return true;
    }
    double time(std::size_t k) const { return at_[k] / 2.0; }

    // A bit read at a centre showing level, after the bit before's.
    struct Bits {
        Unstuffer u;
        std::size_t codes = 0;
        unsigned prev;
        bool push(std::uint8_t* out, unsigned level) {
            std::uint8_t code;
            if (level == kSe1) {
                code = kCodeSe1;
            } else {
                code = level == prev ? kCodeSame : kCodeChange;
                prev = level;
            }
            u.push(out, code);
            return ++codes <= kMaxCodes;
        }
    };

    Reading finish(const Bits& b, bool ok, bool shortSync) {
        Reading r;
        if (!ok) return r;
        r.count = b.u.count;
        r.codes = b.codes;
        r.rank = readingRank(scratch_.data(), r.count, shortSync);
        return r;
    }

    Reading readTracking(bool shortSync) {
        const double eop = static_cast<double>(eop_) - 0.5;
        double t = s_;
        double c = time(0) + t / 2;  // the first bit's centre
        Bits b{{}, 0, idle_};
        std::size_t k = 0;
        bool ok = true;
        while (ok && c < eop) {
            while (k < count_ && time(k) <= c) {
                // The transition against the boundary the grid expects.
                double err = time(k) - (c - t / 2);
                if (err > t / 2) err = t / 2;
                if (err < -t / 2) err = -t / 2;
                const bool sync = b.codes < 8;
                c += err * (sync ? 0.5 : 0.125);
                t += err * (sync ? 1.0 / 16 : 1.0 / 128);
                if (t > s_ * (1 + kMaxOffset)) t = s_ * (1 + kMaxOffset);
                if (t < s_ * (1 - kMaxOffset)) t = s_ * (1 - kMaxOffset);
                ++k;
            }
            ok = b.push(scratch_.data(), k ? level_[k - 1] : idle_);
            c += t;
        }
        return finish(b, ok, shortSync);
    }

    Reading readHeld(double c, double t, bool shortSync) {
        const double eop = static_cast<double>(eop_) - 0.5;
        Bits b{{}, 0, idle_};
        std::size_t k = 0;
        bool ok = true;
        for (; ok && c < eop; c += t) {
            while (k < count_ && time(k) <= c) ++k;
            ok = b.push(scratch_.data(), k ? level_[k - 1] : idle_);
        }
        return finish(b, ok, shortSync);
    }

    double s_;
    std::uint32_t crossing_ = 1;
    unsigned idle_ = 1;
    std::uint32_t eop_ = 0;
    std::size_t count_ = 0;
    std::array<std::uint32_t, kTransitionRoom> at_;
    std::array<std::uint8_t, kTransitionRoom> level_;
    std::array<std::uint8_t, kBitRoom> scratch_;
    std::array<std::uint8_t, kBitRoom> best_;
};

}  // namespace veltra::usb
