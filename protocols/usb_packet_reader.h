// The second reading of a full-speed USB packet, shared by every USB decoder
// of the system: for a packet whose first reading (the decoder's own grid,
// usb_bit_clock.h) slipped against the lines or does not check
// (usb_packet_check.h).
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
// packet, then gives each transition the bit whose boundary on a grid lies
// nearest (and at least one bit after the one before), with the grid's
// origin at the SYNC's seven transitions:
//
//   1. A tracking grid: its origin kept as a fraction of a sample and pulled
//      towards every transition, its bit period refined by the same errors.
//   2. Straight lines through the transitions at their bits (least squares),
//      drawn from a few periods within the tolerance, closest first.
//   3. Grids held over the whole packet at phases in eighths of a bit and at
//      a few bit periods; one counts only when the phase next to it reads
//      the same.
//
// The first reading that checks is kept. When none does, the one of the
// highest rank (readingRank) is kept, the earliest of equals. Where the
// transitions lie all over the tracking grid (noise, traffic at another
// rate), 2 and 3 are not tried: no packet is there for them to read.
// secondReadingWins() then chooses between the decoder's reading and this.
//
//     J ‾‾‾‾\_/‾‾\__/‾‾‾\_____  K     samples
//            ^  ^   ^   ^         transitions (half samples), SE0 run = EOP
//              |   |   |   |      bit centres of the grid
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "usb_grid_rounding.h"
#include "usb_held_grid_bits.h"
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
        // The SYNC test's bounds on the time between transitions, doubled
        // for the half samples that they are kept in, and then to whole
        // ones: exactly the bounds on time(), which are half the same whole
        // numbers, less the same.
        const double slack = syncSlack();
        syncGapMost_ = static_cast<long>(std::floor(2 * (s_ + slack)));
        syncSpanLeast_ = static_cast<long>(std::ceil(2 * (6 * s_ - slack)));
        syncPauseLeast_ = static_cast<long>(std::ceil(2 * (2 * s_ - (1.0 + 0.4 * s_))));
        // endsBeforeSync()'s reach: the SYNC's first seven changes all lie
        // before a run that begins spanned samples after the first change or
        // sooner (none later than the middle of the sample before the run,
        // the first no sooner than the middle of the first sample: 2e - 2
        // half samples apart at most) span too little for a SYNC.
        const long spanned = (syncSpanLeast_ + 1) / 2;
        se0RunStarts_ = (2u << std::clamp(spanned, 7L, 13L)) - 1;
        se1RunMost_ = static_cast<unsigned>(std::clamp(spanned, 6L, 13L));
    }

    // Traces the packet whose first changed sample is x, the lines before it
    // being idle (J or K), up to its end of packet: the first run of SE0
    // longer than a crossing. lines(i) gives sample i's levels; no sample at
    // or beyond limit is read. Lines with a skip(i, levels, limit) give the
    // first sample from i on whose levels differ (or limit), many at a time. False when the packet
    // does not end before the limit, has no transition, or has more transitions than a packet can.
    //
    // A start whose first transitions cannot be a SYNC and a PID (lines that
    // change far more often than a bit time, as noise does, or far less) is
    // given up there, false as well, and so is a packet with more
    // transitions than bit times: no grid reads a packet from them.
    template <typename Lines>
    bool trace(Lines lines, std::uint32_t x, std::uint32_t limit, unsigned idle) {
        counted_ = false;
        beginTrace(x, limit, idle);
        if (s_ <= 1.0) return false;
        return traceOn(lines, limit_) == Traced::Ended;
    }

    // Whether the start at x may begin a packet at all: trace()'s test of the
    // first transitions alone, which a decoder makes before its own reading
    // where starts come thick and fast (noise on the lines). True as well
    // when the samples end before that is known.
    template <typename Lines>
    bool mayBeginPacket(Lines lines, std::uint32_t x, std::uint32_t limit, unsigned idle) {
        const int answer = mayBeginPacketByPath(lines, x, limit, idle);
        return answer >= 0 ? answer != 0 : mayBeginPacketOtherwise(lines, x, limit, idle);
    }

    // mayBeginPacket() in its two parts, for a caller that tests starts in
    // two places and keeps the second in one of them: first the answer of
    // the path that the traces of the starts take, 1 or 0, or -1 where it
    // cannot tell, ...
    template <typename Lines>
    [[gnu::always_inline]] int mayBeginPacketByPath(Lines lines, std::uint32_t x,
                                                    std::uint32_t limit, unsigned idle) {
        // One sample a bit or less: no reading of this kind, nothing to test.
        if (s_ <= 1.0) return 1;
        // Lines that can look ahead keep the path that the traces of the
        // starts take (see LinePath below).
        if constexpr (requires { lines.skip(x, idle, limit); }) {
            const int answer = path_.places != 0 || path_.trues >= pathAfter_
                                   ? pathAnswer(lines, x, limit, idle)
                                   : -1;
            if (answer >= 0) {
                path_.trues = answer != 0 ? path_.trues + 1 : 0;
                return answer != 0 ? 1 : 0;
            }
        }
        return -1;
    }
    // ... then, where it cannot, the answer of the other tests.
    template <typename Lines>
    bool mayBeginPacketOtherwise(Lines lines, std::uint32_t x, std::uint32_t limit, unsigned idle) {
        // Lines that show a level many samples at a time: a start that meets
        // an end of packet or a held SE1 too soon for a SYNC cannot begin
        // one (noise).
        if constexpr (requires { lines.levelMask(x, idle); }) {
            if (endsBeforeSync(lines, x, limit, idle)) {
                path_.trues = 0;
                return false;
            }
        }
        if constexpr (requires(std::uint64_t m) { lines.lineMasks(x, m, m); }) {
            const int answer = startTestFromMasks(lines, x, limit, idle);
            if (answer >= 0) {
                path_.trues = answer != 0 ? path_.trues + 1 : 0;
                return answer != 0;
            }
        }
        onlySync_ = true;
        beginTrace(x, limit, idle);
        const bool traced = traceStart(lines, x, limit, idle) == Traced::Ended;
        onlySync_ = false;
        const bool may = traced || syncSeen_ || ranOut_;
        path_.trues = may ? path_.trues + 1 : 0;
        return may;
    }

    // mayBeginPacket() goes on from what the test of the start before saw
    // where the start lies within its trace: for the samples it is given
    // now to be those of then, a decoder whose samples change (a window
    // that moves on) calls this first.
    void forgetStarts() {
        firstStart_ = starts_ = 0;
        path_.clear();
        masksAt_ = 0;
    }

    // The line masks of the 64 samples from x (bit k of plus, of minus, the
    // D+ or D- of sample x + k) where the last start test from masks made
    // since forgetStarts() began at x: a caller that looks at the same
    // samples after a start found wanting need not gather them again.
    bool startMasks(std::uint32_t x, std::uint64_t& plus, std::uint64_t& minus) const {
        if (masksAt_ != x + 1) return false;
        plus = masksPlus_;
        minus = masksMinus_;
        return true;
    }

    // Every held grid's phase read in full, none passed on the bits of its
    // first transitions alone: the plain reading that tests compare with.
    void readEveryHeldPhase() { everyHeldPhase_ = true; }
    // Every fit of the straight lines drawn to its end, none taken over
    // from an earlier fit that reached the same line, and every line looked
    // at: the plain fitted readings that tests compare with.
    void drawEveryLineWhole() { everyLineWhole_ = true; }
    // traceAndRead()'s test of the first transitions made at the PID's end
    // only, never a few bits before it: the plain trace that tests compare
    // with.
    void testAtThePidOnly() { testAtThePidOnly_ = true; }
    // The tracking grid's whole reading made from the first transition on,
    // not gone on with from where its reading to the rank's fall stopped.
    void readTrackingGridFromStart() { trackingFromStart_ = true; }
    // No start's test taken from the path that the traces of the starts
    // before took (LinePath), each tested on its own: the plain answers that
    // tests compare with.
    void testEveryStartAlone() { pathAfter_ = ~0u; }

    // The first sample of the end of packet found by trace().
    std::uint32_t endOfPacket() const { return eop_; }
    // The bits of the last read(), with room for one more code.
    const std::uint8_t* bits() const { return best_.data(); }

    struct Reading {
        std::size_t count = 0;  // bits after unstuffing, the end of packet not included
        std::size_t codes = 0;  // codes before unstuffing
        int rank = -1;          // readingRank; -1: no reading
        bool cut = false;       // given up early: rank is final, the bits stop short
        // Of the transitions that the tracking grid placed (seen), those that
        // lay far from its boundaries.
        std::size_t far = 0, seen = 0;
        // Read only up to the PID (Stop::AtPid), whose transitions are not
        // all traced yet: no rank.
        bool open = false;
    };

    // Reads the traced packet as said at the top; the reading's bits are
    // then in bits(). shortSync: whether a SYNC a bit short counts
    // (readingRank).
    //
    // Every grid gives up as soon as its reading can rank no higher: a bad
    // SYNC, an unknown PID, a token or handshake longer than it can be, a
    // bit of SE1 amid the fields. When the tracking grid's reading does not
    // reach a known PID, neither do the held grids' over the first bits, and
    // the other grids cannot read one either: the packet is given up with
    // the best of those. A reading given up early that is kept is read again
    // whole by complete() when a decoder takes it.
    Reading read(bool shortSync) {
        shortSync_ = shortSync;
        trackedWhole_.rank = -1;
        Reading best;
        Grid bestGrid{};
        const double t0 = syncOrigin();
        const double eop = static_cast<double>(eop_) - 0.5;
        auto consider = [&](const Reading& r, const Grid& g) {
            if (r.rank <= best.rank) return false;
            best = r;
            bestGrid = g;
            std::memcpy(best_.data(), scratch_.data(), r.count);
            return r.rank == kRankWhole;
        };
        auto kept = [&]() {
            kept_ = bestGrid;
            return best;
        };
        // A grid that follows the bus clock from transition to transition.
        const Grid tracking{t0, s_, kTrackPhase, kTrackPeriod};
        // Where secondMayWin() found that no grid reads a known PID, its
        // reading of the tracking grid is this one's (given up at the same
        // transition, before the trace went on), and the one kept: its bits
        // are in bits() already.
        if (heldAnswer_ == HeldAnswer::None) {
            kept_ = tracking;
            return trackedToPid_;
        }
        const Reading tracked = readGrid(tracking, Stop::WhenRankFalls);
        if (consider(tracked, tracking)) return kept();
        if (best.rank < kRankKnownPid && !heldGridsReadAPid(t0, best.cut)) return kept();
        // Then straight lines through the transitions at their bits: a bus
        // clock holds its rate over a packet, and so many transitions put the
        // grid within a small part of a sample of where the bus had it, where
        // the tracking grid wanders with every wobbly edge. One through the
        // tracking grid's bits; others drawn through the first transitions,
        // then through a quarter more at the bits they give them, and so on.
        // Its bits place the first line.
        const bool readWhole = best.cut && bestGrid.kp != 0;
        // It goes on from where it was given up, where no grid has been read
        // since (with a known PID: the held grids' test, which reads into
        // the same bits and places, was not made).
        const bool onFromCut = best.rank >= kRankKnownPid && !trackingFromStart_;
        const Reading full = !readWhole  ? tracked
                             : onFromCut ? readGridAs<true, Stop::AtEnd>(tracking, &trackedCut_)
                                         : readGrid(tracking, Stop::AtEnd);
        // Kept for complete(), which reads the tracking grid whole again
        // where it gives the reading that is kept.
        if (readWhole) {
            trackedWhole_ = full;
            std::memcpy(trackedWholeBits_.data(), scratch_.data(), full.count);
        }
        // Transitions that lie all over the tracking grid (noise, a wrong
        // rate) leave no packet for another grid to read whole.
        if (full.seen >= kFarCount && kFarFifths * full.seen < 5 * full.far) return kept();
        Line lines[kCandidateLines];
        const std::size_t n = candidateLines(t0, lines);
        Reading before;
        for (std::size_t i = 0; i < n; ++i) {
            const Grid g{lines[i].ref, lines[i].t, 0, 0};
            // A line that places the transitions as the one before reads
            // the same, which ranks no higher than the best. So does the
            // line before itself, drawn again (fits that ended alike), which
            // needs no look at the transitions.
            if (i > 0) {
                const bool again = g.ref == lines[i - 1].ref && g.t == lines[i - 1].t;
                if ((again && !everyLineWhole_) || placesAsBefore(g, before)) continue;
            }
            before = readGrid(g, Stop::WhenRankFalls);
            if (consider(before, g)) return kept();
        }
        const double span = eop - t0;
        const double n0 = std::floor(span / s_ + 0.5);
        const double periods[] = {n0 >= 1 ? span / n0 : s_, s_, n0 >= 2 ? span / (n0 - 1) : s_,
                                  span / (n0 + 1)};
        for (const double t : periods) {
            if (std::fabs(t / s_ - 1) > kMaxOffset) continue;
            // A held grid's reading counts only when the phase next to it
            // reads the same: one that checks by chance (a CRC5 lets one
            // wrong reading in 32 through) is rarely that steady.
            before = Reading{};
            for (int ph = -3; ph <= 3; ++ph) {
                const Grid g{t0 + t * ph / 8.0, t, 0, 0};
                const Reading r = ph > -3 && placesAsBefore(g, before)
                                      ? before
                                      : readGrid(g, Stop::WhenRankFalls);
                const bool steady = r.rank == kRankWhole && before.rank == kRankWhole &&
                                    before.count == r.count &&
                                    std::memcmp(previous_.data(), scratch_.data(), r.count) == 0;
                if (steady && consider(r, g)) return kept();
                if (r.rank != kRankWhole) consider(r, g);
                // Only a whole reading is compared with the next phase's.
                if (r.rank == kRankWhole) std::memcpy(previous_.data(), scratch_.data(), r.count);
                before = r;
            }
        }
        return kept();
    }

    // trace() and read() for a decoder whose own reading of the packet ranks
    // first (readingRank), as its choice between the two readings
    // (secondReadingWins) needs them. The rest of the packet is not traced
    // where its first transitions already tell that no grid reads a SYNC and
    // a known PID from it, and that the reading read() would give then
    // cannot take the first's place: false then, as when there is no trace.
    // (Noise and traffic that no grid reads mostly end there.)
    //
    // Where no grid reads a known PID but the reading may still take the
    // first's place, read() gives the tracking grid's reading of the first
    // transitions; the rest are needed only to find the end of packet and
    // to tell that there are not too many, and, for the reading's other
    // bits, by complete(). With Unread::Counted they are only counted then,
    // for a decoder that calls complete(lines, r) (which traces them again)
    // and seldom needs them.
    enum class Unread { Kept, Counted };
    template <typename Lines>
    bool traceAndRead(Lines lines, std::uint32_t x, std::uint32_t limit, unsigned idle,
                      bool shortSync, int first, Reading& again, Unread unread = Unread::Kept) {
        counted_ = false;
        beginTrace(x, limit, idle);
        if (s_ <= 1.0) return false;
        // The test of the first transitions reads up to the PID, which needs
        // the transitions up to the change after it: kPidBits. Noise fails it
        // mostly on fewer: it is made first a few bits sooner, where no end
        // of packet may come before kPidBits (short packets end there: a
        // test that the trace's end would spare), and again at kPidBits only
        // where a reading ran out of transitions. An answer given sooner is
        // the one given later: a reading that did not run out gives up at
        // the same transition, which a later one follows the same.
        const std::uint32_t pidEnd = bitsOn(x, kPidBits, limit_);
        const std::uint32_t soon = bitsOn(x, kSoonTestBits, limit_);
        std::uint32_t until = !testAtThePidOnly_ && soon < pidEnd ? soon : pidEnd;
        Traced traced = traceUpTo(lines, until);
        while (traced == Traced::Paused) {
            shortSync_ = shortSync;
            const bool atPidEnd = until == pidEnd || traceAt_ >= pidEnd;
            if (atPidEnd || !mayEndBefore(lines, traceAt_, pidEnd)) {
                const MayWin may = secondMayWin(first);
                if (may == MayWin::No) return false;
                if (may == MayWin::Yes || atPidEnd) {
                    traced = heldAnswer_ == HeldAnswer::None && unread == Unread::Counted
                                 ? countRest(lines)
                                 : traceRest(lines);
                    break;
                }
                // (What the test made of the transitions so far is made
                // again at pidEnd.)
                heldAnswer_ = HeldAnswer::Unknown;
            }
            until = pidEnd;
            traced = traceUpTo(lines, until);
        }
        if (traced != Traced::Ended) return false;
        again = read(shortSync);
        return true;
    }

    // The reading that read() returned, with all its bits when it was given
    // up early (its rank stays). The transitions must have been kept
    // (traceAndRead() with Unread::Kept, or trace()).
    Reading complete(const Reading& r) {
        if (!r.cut) return r;
        // The tracking grid (the only one with gains) read whole by read()
        // already: the same reading of the same transitions.
        if (kept_.kp != 0 && trackedWhole_.rank >= 0) {
            std::memcpy(best_.data(), trackedWholeBits_.data(), trackedWhole_.count);
            return trackedWhole_;
        }
        Reading full = readGrid(kept_, Stop::AtEnd);
        std::memcpy(best_.data(), scratch_.data(), full.count);
        return full;
    }

    // complete() after traceAndRead() with Unread::Counted: the transitions
    // that were only counted are traced again from the same place, as they
    // were then, up to the same end of packet.
    template <typename Lines>
    Reading complete(Lines lines, const Reading& r) {
        if (!r.cut) return r;
        if (counted_) {
            counted_ = false;
            count_ = pausedCount_;
            traceAt_ = pausedAt_;
            traceLevel_ = pausedLevel_;
            traceRest(lines);
        }
        return complete(r);
    }

    // How far the transitions traced lie from the best straight line when
    // they are placed at the changes of a reading's bits (count bits after
    // unstuffing, as any decoder's reading): the mean square distance in
    // samples, or a negative value when the reading does not fit the
    // transitions one to one (a bit of SE0 or SE1, another number of
    // changes).
    double spreadOf(const std::uint8_t* bits, std::size_t count) {
        std::size_t i = 0;
        unsigned run = 0;
        long k = 0;
        auto code = [&](std::uint8_t c) {
            if (c == kCodeChange) {
                if (i == count_ || level_[i] == kSe1) return false;
                index_[i++] = k;
            }
            ++k;
            return true;
        };
        for (std::size_t b = 0; b < count; ++b) {
            if (bits[b] > kCodeSame) return -1;
            if (!code(bits[b])) return -1;
            run = bits[b] ? run + 1 : 0;
            if (run == 6) {  // the stuffed bit that unstuffing dropped
                if (!code(kCodeChange)) return -1;
                run = 0;
            }
        }
        if (i != count_) return -1;
        double ref, t;
        if (!fitLine(count_, ref, t)) return -1;
        double sum = 0;
        for (std::size_t j = 0; j < count_; ++j) {
            const double e = time(j) - (ref + static_cast<double>(index_[j]) * t);
            sum += e * e;
        }
        return sum / static_cast<double>(count_);
    }

    // The choice between a decoder's own reading of the traced packet (bits,
    // count, its readingRank first) and the last read() (again): true when
    // the second takes the place of the first. A whole reading beats one
    // that is not; of two that are not, the higher rank; of two whole ones
    // that differ (a CRC5 lets one wrong token in 32 through), the one whose
    // bits put the transitions clearly closer to a straight line: a bit
    // misplaced moves its transition by a whole bit, while the sampling of
    // two samples a bit leaves some runs of a bus clock off nominal
    // ambiguous, which the decoder's own grid decides by the clock of the
    // packets before. The first stands otherwise.
    bool secondReadingWins(const std::uint8_t* bits, std::size_t count, int first,
                           const Reading& again) {
        if (again.rank != kRankWhole) return first != kRankWhole && again.rank > first;
        if (first != kRankWhole) return true;
        if (again.count == count && std::memcmp(bits, best_.data(), count) == 0) return false;
        const double mine = spreadOf(best_.data(), again.count);
        const double theirs = spreadOf(bits, count);
        return mine >= 0 && (theirs < 0 || mine < theirs * kClearlyCloser);
    }

  private:
    // Where trace() stands: it goes on from traceAt_, the lines there having
    // traceLevel_, until limit_.
    enum class Traced { Ended, Failed, Paused };
    // The legs of a trace: from its start (the SYNC's tests, a pause), or
    // on from a pause past the SYNC's transitions to the end of packet,
    // with the transitions kept (Rest) or counted only (RestCounted, for a
    // packet that no grid reads but the tracking grid's first bits).
    enum class Leg { First, Rest, RestCounted };

    // The sample `bits` bit times after x, or limit when that comes first.
    std::uint32_t bitsOn(std::uint32_t x, double bits, std::uint32_t limit) const {
        const double at = static_cast<double>(x) + bits * s_;
        return at < static_cast<double>(limit) ? static_cast<std::uint32_t>(at) : limit;
    }

    void beginTrace(std::uint32_t x, std::uint32_t limit, unsigned idle) {
        count_ = 0;
        idle_ = idle;
        syncSeen_ = false;
        ranOut_ = false;
        // No packet lasts longer: a glitch on a line without ends of packet
        // is not followed to the end of the recording.
        limit = bitsOn(x, kMaxCodes + 16, limit);
        // The SYNC's changes and the PID's first all come within its first
        // bits: lines that make no transitions there (glitches of one
        // sample, which add none) are not followed further.
        syncEnd_ = bitsOn(x, kSyncBits, limit);
        limit_ = limit;
        ended_ = false;
        heldAnswer_ = HeldAnswer::Unknown;
        traceAt_ = x;
        traceLevel_ = idle;
    }

    // mayBeginPacket()'s trace (beginTrace() done). Where lines change every
    // few samples, the starts come as fast, and most lie on the trace of the
    // start before: where the trace from that start stood at x with the
    // lines at idle, the trace from x goes the same way, transition for
    // transition, as far as that one went on (its limits, from an earlier
    // start with the same limit given, lie no further on). Those transitions
    // are taken over, tested as they come as any; the trace goes on from
    // the last place taken over.
    //
    // Lines that can look ahead follow the glitches that come every few
    // samples by the path (LinePath) instead: where their starts have lain
    // on no trace before them for a while (noise and other rates, where a
    // start that cannot begin a packet is followed by a search for the
    // lines' next rest past its trace), the places are not kept for some
    // starts, which costs less than keeping them. The traces, and so the
    // answers, are the same.
    template <typename Lines>
    Traced traceStart(Lines lines, std::uint32_t x, std::uint32_t limit, unsigned idle) {
        constexpr bool lookAhead = requires {
            lines.skip(x, idle, limit);
        };
        if (lookAhead && startsUnkept_ != 0) {
            --startsUnkept_;
            firstStart_ = starts_ = 0;
            return traceOn(lines, limit_);
        }
        std::size_t h = 0;
        const bool known = starts_ != firstStart_ && limit == startsLimit_ && findStart(x, idle, h);
        if (lookAhead) {
            startsMissed_ = known ? 0 : startsMissed_ + 1;
            if (startsMissed_ == kStartsMissed) {
                startsMissed_ = 0;
                startsUnkept_ = kStartsUnkept;
            }
        }
        std::size_t taken = 0;
        if (!known) {
            firstStart_ = starts_ = 0;
            startBase_ = 0;
        } else {
            const std::size_t last = starts_ - 1;
            const std::size_t from = start_[h].count, to = start_[last].count;
            // (Every place but the last lies within the SYNC's bits of the
            // start that the trace came from, and so within this start's.)
            // They are fewer than eight: add()'s tests of the SYNC's first
            // transitions, made here on all of them at once.
            taken = to - from;
            for (std::size_t k = 0; k < taken; ++k) {
                at_[k] = startAt_[from + k];
                level_[k] = startLevel_[from + k];
            }
            for (std::size_t n = 1; n < taken; ++n)
                if (!syncChangeFits(n)) return Traced::Failed;
            count_ = taken;
            traceAt_ = start_[last].at;
            traceLevel_ = start_[last].level;
            // The places before the last stay where they are; the trace
            // records the last again as it goes on from there. When the
            // room runs short, they move down.
            if (from + kSyncTransitions > kStartRoom || last + kSyncRoom > kStartPlaces) {
                for (std::size_t m = h; m < last; ++m) {
                    start_[m - h] = start_[m];
                    start_[m - h].count = static_cast<std::uint8_t>(start_[m].count - from);
                }
                std::memmove(&startAt_[0], &startAt_[from], taken * sizeof startAt_[0]);
                std::memmove(&startLevel_[0], &startLevel_[from], taken);
                firstStart_ = 0;
                starts_ = last - h;
                startBase_ = 0;
            } else {
                firstStart_ = h;
                starts_ = last;
                startBase_ = from;
            }
        }
        startsLimit_ = limit;
        const Traced traced = traceOn<true>(lines, limit_);
        // (It ends at the SYNC's last transition at the latest.)
        if (count_ > kSyncTransitions) {
            firstStart_ = starts_ = 0;
            return traced;
        }
        for (std::size_t k = taken; k < count_; ++k) {
            startAt_[startBase_ + k] = at_[k];
            startLevel_[startBase_ + k] = level_[k];
        }
        return traced;
    }

    // mayBeginPacket()'s answer from masks of 64 samples, for lines that
    // give them (lines.lineMasks(x, plus, minus): bit k of each the D+ or D-
    // of sample x + k): 1 or 0, or -1 where the masks cannot tell. Where
    // starts come every few samples (noise), most traces fail within their
    // first transitions, which the masks show all at once, where traceOn()
    // takes a branch or two a sample. With the lines idle at J or K and
    // crossings of a sample, traceOn()'s steps come down to these, each
    // where the lines leave J or K, or come back to it:
    //   - J to K, or K to J: a transition at the sample;
    //   - from J or K through crossings of a sample each, alternately SE0 and
    //     SE1, to J or K: a transition at the middle of the last crossing,
    //     where it ends at other levels than those before it or crossed more
    //     than once; where it ends at those levels after two or more, one
    //     at the middle of the crossing before as well (a bit cut short);
    //     none where it crossed once and came back (a glitch);
    //   - two samples or more of SE0 (an end of packet: no SYNC), or of SE1
    //     (a held SE1: a transition that no SYNC's second to seventh is),
    //     among the crossings: the trace ends there, before the crossings'
    //     transitions.
    // Each of the transitions up to the eighth, or the trace's end, lies at
    // or before the SYNC's end, where the loop stands no later: the same
    // tests then answer as the trace's. The masks cannot tell where fewer
    // transitions come up to the SYNC's end, where a run of SE0 or SE1 goes
    // on past them, and for other limits, or another rate than two samples a
    // bit: the start is then traced as any. Where the trace stands at SE0 or
    // SE1 (lines idle there, or after a held SE1 first), it goes on to the
    // first J or K as seLeadIn() says, and from there as above. What the
    // trace keeps besides its answer is left as it was (the next trace
    // begins afresh: beginTrace()), but its places (traceStart()'s), which
    // are dropped, and a held SE1 met.
    template <typename Lines>
    int startTestFromMasks(Lines lines, std::uint32_t x, std::uint32_t limit, unsigned idle) {
        // Samples x - 1 (the idle levels) to x + 62: bit j sample x - 1 + j.
        constexpr unsigned kBits = 64;
        // The SYNC's end from x (beginTrace()'s, with the limit past the
        // masks), at two samples a bit.
        constexpr unsigned syncEnd = 2 * static_cast<unsigned>(kSyncBits);
        static_assert(syncEnd + 4 < kBits);
        if (s_ != 2.0 || limit <= x || limit - x <= kBits + 1) return -1;
        std::uint64_t p = 0, m = 0;
        // Starts of noise come a few samples apart: the masks of the start
        // before, moved down, and those of sixteen samples past them.
        const std::uint32_t before = masksAt_ - 1, moved = x - before;
        if constexpr (requires { lines.lineBits(x); }) {
            if (masksAt_ != 0 && moved - 1 < 16 && before + 80 <= limit) {
                const auto past = lines.lineBits(before + 64);
                p = masksPlus_ >> moved | std::uint64_t{past.plus} << (64 - moved);
                m = masksMinus_ >> moved | std::uint64_t{past.minus} << (64 - moved);
            } else {
                lines.lineMasks(x, p, m);
            }
        } else {
            lines.lineMasks(x, p, m);
        }
        masksAt_ = x + 1;
        masksPlus_ = p;
        masksMinus_ = m;
        const std::uint64_t plus = p << 1 | (idle & 1u);
        const std::uint64_t minus = m << 1 | (idle >> 1 & 1u);
        const std::uint64_t jk = plus ^ minus;
        const std::uint64_t crossing = ~jk;
        const std::uint64_t se0 = ~plus & ~minus, se1 = plus & minus;
        // Changes from J or K straight to the other.
        const std::uint64_t straight = jk & (jk << 1) & (plus ^ (plus << 1));
        // D+ of the last J or K at or before each sample: one or two samples
        // back, unless crossings come three or more in a row up to the
        // SYNC's end.
        std::uint64_t last = plus & jk;
        const std::uint64_t upToSyncEnd = (std::uint64_t{8} << syncEnd) - 1;
        if ((crossing & (crossing << 1) & (crossing << 2) & upToSyncEnd) != 0) {
            std::uint64_t known = jk;
            auto fill = [&](unsigned by) {
                last |= (last << by) & ~known;
                known |= known << by;
            };
            fill(1), fill(2), fill(4), fill(8), fill(16), fill(32);
        } else {
            last |= crossing & (((plus & jk) << 1) | ((plus & jk) << 2 & crossing << 1));
        }
        // J or K after crossings: at other levels than before them, or after
        // two or more (at the sample that ends them), and at the same levels
        // after two or more (at the last crossing).
        const std::uint64_t back = jk & (crossing << 1);
        const std::uint64_t twice = crossing << 2;
        const std::uint64_t sameAsBefore = ~(plus ^ (last << 1));
        const std::uint64_t crossed = back & (~sameAsBefore | twice);
        const std::uint64_t cutShort = (back & sameAsBefore & twice) >> 1;
        // Runs of SE0 or SE1: at their first sample.
        const std::uint64_t eop = se0 & (se0 >> 1) & ~(se0 << 1);
        const std::uint64_t held = se1 & (se1 >> 1) & ~(se1 << 1);
        // Up to the SYNC's end (sample syncEnd, bit syncEnd + 1).
        const std::uint64_t steps = (straight | crossed | cutShort | eop | held) &
                                    ((std::uint64_t{2} << (syncEnd + 1)) - 2);
        const Steps found{steps, straight | held, eop, held, se0, se1};
        // Lines idle at SE0 or SE1 (bit 0 of jk clear): the trace stands
        // there first.
        if ((jk & 1u) == 0) [[unlikely]]
            return answerAfterLeadIn(found, 1, idle, 0);
        if (gapTooLongEarly(steps, straight | held, eop | held)) {
            firstStart_ = starts_ = 0;
            return 0;
        }
        return answerFromSteps(found, nullptr, 0);
    }

    // startTestFromMasks()'s steps (bit j for sample j - 1 from the start)
    // and the masks that its loop reads: those at the start of a sample (a
    // transition at 2j - 1 half samples, else at 2j - 2), the first
    // samples of runs of SE0 and of SE1, and SE0 and SE1.
    struct Steps {
        std::uint64_t steps, sharp, eop, held, se0, se1;
    };
    // Whether answerFromSteps() answers 0, from no transitions before, at a
    // gap among the first transitions: the second, third, fourth or fifth
    // follows the one before it by more than syncGapMost_ (8 half samples
    // at two samples a bit, the only rate of these steps), and no run of
    // SE0 or SE1 comes up to it. On noise most starts fail so, and the
    // masks tell at once where the loop takes a turn, and a branch hard to
    // foresee, for each transition. Two steps j bits apart lie 2j half
    // samples apart, less one where only the first is sharp, more one where
    // only the second is: more than 8 where j is five or more, or four with
    // only the second sharp. steps, sharp and runs (the first samples of
    // runs of SE0 and of SE1) as in Steps.
    static bool gapTooLongEarly(std::uint64_t steps, std::uint64_t sharp, std::uint64_t runs) {
        const std::uint64_t closer = steps << 1 | steps << 2 | steps << 3;
        // The steps after the first that lie too far after the step before.
        const std::uint64_t far =
            steps & (steps - 1) & ~closer & (~(steps << 4) | (sharp & ~(sharp << 4)));
        const std::uint64_t firstFar = far & (0 - far);
        // The fifth step and those after it: none before the first too far.
        std::uint64_t fifthOn = steps;
        for (int k = 0; k < 4; ++k) fifthOn &= fifthOn - 1;
        const std::uint64_t before = firstFar - 1;
        return firstFar != 0 && (fifthOn & before) == 0 &&
               (runs & steps & (before | firstFar)) == 0;
    }
    // startTestFromMasks()'s answer from its steps, after the n transitions
    // in `before` (add()'s tests made on them): 1 or 0, or -1 where the
    // masks cannot tell.
    [[gnu::always_inline]] int answerFromSteps(const Steps& m, const long* before, std::size_t n) {
        long times[kSyncTransitions];
        for (std::size_t k = 0; k < n; ++k) times[k] = before[k];
        std::uint64_t steps = m.steps;
        bool sync = false;
        for (;;) {
            if (steps == 0) return -1;
            const auto j = static_cast<unsigned>(std::countr_zero(steps));
            steps &= steps - 1;
            const std::uint64_t bit = std::uint64_t{1} << j;
            if ((m.eop | m.held) & bit) {
                // The run ends within the masks (one that goes on to the
                // limit runs the trace out); a held SE1 first is followed on.
                const std::uint64_t run = (m.eop & bit) ? m.se0 : m.se1;
                if ((~run >> j) == 0) return -1;
                if ((m.held & bit) && n == 0) [[unlikely]] {
                    // A held SE1 first: a transition that may be a SYNC's
                    // first, after which the trace stands at SE1 from the
                    // run's end.
                    const auto end = j + static_cast<unsigned>(std::countr_one(m.se1 >> j));
                    return answerAfterLeadIn(m, end, kSe1, 2 * static_cast<long>(j) - 1);
                }
                if (m.eop & bit) break;
                heldSe1Tests_ = kHeldSe1Tests;
                if (n < kSyncTransitions - 1) break;
            }
            const long at = 2 * static_cast<long>(j) - 2 + static_cast<long>(m.sharp >> j & 1u);
            if (n - 1 < 5 && at - times[n - 1] > syncGapMost_) break;
            times[n++] = at;
            if (n == kSyncTransitions) {
                sync = times[6] - times[0] >= syncSpanLeast_ &&
                       (times[7] - times[6] >= syncPauseLeast_ ||
                        times[6] - times[5] >= syncPauseLeast_);
                break;
            }
        }
        firstStart_ = starts_ = 0;
        return sync ? 1 : 0;
    }

    // startTestFromMasks()'s answer where the trace stands at SE0 or SE1
    // (level) at bit `from` of the masks, after a held SE1 at `held` half
    // samples (0: none): seLeadIn()'s transitions, tested as add() tests
    // them (the first and the second at most), then the steps after its J
    // or K.
    [[gnu::noinline]] int answerAfterLeadIn(Steps m, unsigned from, unsigned level, long held) {
        const LeadIn lead = seLeadIn(~(m.se0 | m.se1), m.se0, m.se1, from, level);
        if (lead.answer < 0) return -1;
        long times[3];
        std::size_t n = 0;
        if (held != 0) times[n++] = held;
        bool fits = lead.answer != 0;
        for (std::size_t k = 0; fits && k < lead.count; ++k) {
            times[n] = lead.at[k];
            fits = n++ == 0 || lead.at[k] - times[n - 2] <= syncGapMost_;
        }
        if (!fits) {
            firstStart_ = starts_ = 0;
            return 0;
        }
        m.steps &= ~std::uint64_t{0} << lead.jk << 1;
        return answerFromSteps(m, times, n);
    }

    // startTestFromMasks()'s steps where the trace stands at bit `from` of
    // the masks (J or K, SE0 and SE1 each a mask of the samples' levels) at
    // SE0 or SE1 (level), up to the first J or K, which lies at or before
    // the SYNC's end. Samples at the level it stands at are passed over
    // (traceOn()'s run of samples alike). Standing at SE0, a single SE1 is a
    // crossing: a glitch where SE0 follows; two or more, a held SE1, a
    // transition of its own, after which the trace stands at SE1. Standing
    // at SE1, a single SE0 is such a crossing; two or more, an end of
    // packet, where the trace fails (answer 0). The first J or K is a
    // transition: at the middle of a crossing just before it, else at the
    // sample's start. answer -1 where no J or K comes in time.
    struct LeadIn {
        int answer = 1;
        unsigned jk = 0;  // the bit of the first J or K
        std::size_t count = 0;
        long at[2] = {};  // the transitions in half samples, as the steps'
    };
    static LeadIn seLeadIn(std::uint64_t jk, std::uint64_t se0, std::uint64_t se1, unsigned from,
                           unsigned level) {
        // (Bit syncEnd + 1 of the masks, as in startTestFromMasks().)
        constexpr unsigned last = 2 * static_cast<unsigned>(kSyncBits) + 1;
        const std::uint64_t ahead = jk & (~std::uint64_t{0} << from);
        const auto k = static_cast<unsigned>(std::countr_zero(ahead));
        if (k > last) return {-1};
        LeadIn r;
        r.jk = k;
        const std::uint64_t beforeJk = (std::uint64_t{1} << k) - 1;
        std::uint64_t lead = beforeJk & (~std::uint64_t{0} << from);
        if (level == kSe0) {
            // The first run of two SE1 or more begins at the first pair
            // (the sample before `from` shows SE0).
            const std::uint64_t pairs = se1 & (se1 >> 1) & lead;
            if (pairs != 0) {
                const auto h = static_cast<unsigned>(std::countr_zero(pairs));
                r.at[r.count++] = 2 * static_cast<long>(h) - 1;
                lead = beforeJk & (~std::uint64_t{0} << (h + std::countr_one(se1 >> h)));
                level = kSe1;
            }
        }
        if (level == kSe1 && (se0 & (se0 >> 1) & lead) != 0) return {0};
        const std::uint64_t crossing = level == kSe0 ? se1 : se0;
        const bool crossed = ((crossing & lead) >> (k - 1) & 1u) != 0;
        r.at[r.count++] = 2 * static_cast<long>(k) - (crossed ? 2 : 1);
        return r;
    }

    // The path of the traces of the starts, for lines that can look ahead.
    //
    // Where the lines glitch every few samples, the starts come as fast and
    // each one's trace covers the next few. A trace goes from a place (a
    // sample, and the levels before it) the same way, transition for
    // transition, whatever start it came from: only its tests and its limits
    // depend on the start. The path is that way, followed once without the
    // tests and kept: every place where a trace may stand with the lines
    // changing there (the start of a trace), every transition, and the
    // sample where the trace's loop stood as it found the transition (where
    // the test of the SYNC's end is made). A start that is one of its places
    // is then answered from the transitions after it, the path followed on
    // as far as the answer needs. Where the path met its limit (a run of
    // samples that long, the end of the samples) it says nothing, and the
    // start is traced as any.
    struct LinePath {
        static constexpr std::size_t kRoom = 256;
        // The changes followed past a start's eighth.
        static constexpr std::size_t kAhead = 6;
        struct Change {
            std::uint32_t at, top;  // half samples as add(); the loop's sample
            std::uint32_t seen;     // the path's seen once this change was found
            std::uint8_t level;
            // How many changes in a row up to this one pass add()'s test of
            // the SYNC's second to sixth change (at most 7).
            std::uint8_t fits;
        };
        struct Place {
            std::uint32_t at;
            std::uint16_t changes;  // the transitions before it
            std::uint8_t level;
        };
        // A turn of the loop adds a place and at most two changes: room for
        // twice as many changes needs no test of its own.
        std::array<Change, 2 * kRoom> change;
        std::array<Place, kRoom> place;
        std::size_t changes = 0, places = 0, next = 0;  // next: the place to look at first
        std::uint32_t at = 0, limit = 0;                // where the loop stands, and its limit
        // The furthest sample whose lines the loop has looked at: no trace
        // from one of the places looks further before its answer is known.
        std::uint32_t seen = 0;
        // The limit and the SYNC's end of the start last answered.
        std::uint32_t startLimit = 0, startSyncEnd = 0;
        unsigned level = 0;
        enum class End : std::uint8_t { Open, Ended, Unknown } end = End::Unknown;
        // How many starts in a row may begin a packet. A path is begun only
        // after two: its records cost more than a trace that soon fails
        // (noise), and are worth it where the starts' traces keep going as
        // far as a SYNC.
        unsigned trues = 0;
        // The last start answered from the path, or from the lines' likeness
        // to those of such a start (pathAnswer()): where it lies, its idle
        // levels, how far from it its trace looked at most and where its
        // trace's SYNC end lay, and its answer (-1: none kept).
        struct Answered {
            std::uint32_t at = 0, reach = 0, syncEnd = 0;
            unsigned idle = 0;
            int answer = -1;
        } answered;
        // The samples change: nothing kept holds.
        void clear() {
            dropRecords();
            answered.answer = -1;
        }
        void dropRecords() {
            changes = places = next = 0;
            end = End::Unknown;
        }
    };
    LinePath path_;

    // mayBeginPacket()'s answer from the path: 1 or 0, or -1 when the path
    // cannot tell (the start is then traced).
    //
    // A trace depends on its start only through the lines from there on,
    // the idle levels, and where its limit and its SYNC's end lie from the
    // start; it looks at no sample beyond the furthest that the path had
    // looked at when the start was answered. So a start whose lines, from
    // it on over as many samples, are those of the start answered last,
    // with the same idle levels, the SYNC's end as far on and the limit
    // further than those samples (and one more, which the trace's tests may
    // name), takes the same way and gets the same answer. Lines that
    // glitch in a pattern bring such starts one a period; lines that can
    // compare two stretches of samples (sameLines) answer them so, without
    // a look at the path.
    template <typename Lines>
    [[gnu::always_inline]] int pathAnswer(Lines lines, std::uint32_t x, std::uint32_t limit,
                                          unsigned idle) {
        LinePath& p = path_;
        constexpr bool kCompares = requires {
            lines.sameLines(x, x, x);
        };
        if constexpr (kCompares) {
            LinePath::Answered& a = p.answered;
            // (The lines first, where the limit given leaves room for them:
            // where the lines are not alike, they mostly differ at once.)
            if (a.answer >= 0 && a.idle == idle && limit > x && limit - x > a.reach + 1 &&
                lines.sameLines(a.at, x, a.reach + 1)) {
                const std::uint32_t end = bitsOn(x, kMaxCodes + 16, limit);
                if (end - x > a.reach + 1 && bitsOn(x, kSyncBits, end) - x == a.syncEnd) {
                    a.at = x;
                    return a.answer;
                }
            }
        }
        std::size_t h = p.next;
        // (Starts come in order: those before this one are passed for good,
        // and a path that they have passed is dropped.)
        if (p.places == 0 || x > p.place[p.places - 1].at) {
            p.dropRecords();
            h = 0;
        } else {
            while (p.place[h].at < x) ++h;
        }
        p.next = h;
        const bool found = h < p.places && p.place[h].at == x && p.place[h].level == idle;
        if (!found && p.trues < pathAfter_) return -1;
        return pathAnswerAt(lines, x, limit, idle, found);
    }

    // pathAnswer() where the path has the place x, or is begun there; its
    // answer kept for the starts after it whose lines are alike.
    template <typename Lines>
    [[gnu::noinline]] int pathAnswerAt(Lines lines, std::uint32_t x, std::uint32_t limit,
                                       unsigned idle, bool found) {
        const int answer = pathAnswerOnPath(lines, x, limit, idle, found);
        if constexpr (requires { lines.sameLines(x, x, x); }) {
            if (answer >= 0) {
                // Where the start's first eight changes are in the path, its
                // trace looked no further than for the eighth; else no
                // further than the path has. (Only where the limit lies
                // further, as the test above asks of the starts that take
                // this answer over.)
                const LinePath& p = path_;
                std::uint32_t seen = p.seen;
                if (p.next < p.places && p.place[p.next].at == x && p.place[p.next].level == idle) {
                    const std::size_t k0 = p.place[p.next].changes;
                    if (p.changes - k0 >= kSyncTransitions)
                        seen = p.change[k0 + kSyncTransitions - 1].seen;
                }
                if (seen >= x && p.startLimit - x > seen - x + 1)
                    path_.answered = {x, seen - x, p.startSyncEnd - x, idle, answer};
            }
        }
        return answer;
    }

    // pathAnswerAt()'s answer from the path.
    template <typename Lines>
    int pathAnswerOnPath(Lines lines, std::uint32_t x, std::uint32_t limit, unsigned idle,
                         bool found) {
        LinePath& p = path_;
        std::size_t h = p.next;
        // As beginTrace().
        limit = bitsOn(x, kMaxCodes + 16, limit);
        const std::uint32_t syncEnd = bitsOn(x, kSyncBits, limit);
        p.startLimit = limit;
        p.startSyncEnd = syncEnd;
        if (!found || p.limit > limit) {
            // A new path, from x: the trace from x itself.
            p.changes = p.places = p.next = 0;
            p.at = p.seen = x;
            p.level = idle;
            p.limit = limit;
            p.end = LinePath::End::Open;
            return pathFollow(lines, 0, syncEnd);
        }
        const std::size_t k0 = p.place[h].changes;
        // add()'s tests of the SYNC's second to seventh changes, on those
        // that the path holds already.
        const std::size_t have = p.changes - k0;
        if (have >= 2) {
            // The second to sixth (n = 1 .. 5): a run of fits over them.
            const std::size_t m = have - 1 < 5 ? have - 1 : 5;
            if (p.change[k0 + m].fits < m) return 0;
            if (have >= 7 && p.change[k0 + 6].level == kSe1) return 0;
        }
        if (have >= kSyncTransitions) return syncAnswer(k0, syncEnd);
        if (p.end != LinePath::End::Open) return p.end == LinePath::End::Ended ? 0 : -1;
        // Room for the path on: what lies before this start goes.
        if (p.places + 16 > LinePath::kRoom) {
            std::memmove(&p.change[0], &p.change[k0], (p.changes - k0) * sizeof p.change[0]);
            std::memmove(&p.place[0], &p.place[h], (p.places - h) * sizeof p.place[0]);
            p.changes -= k0;
            p.places -= h;
            for (std::size_t m = 0; m < p.places; ++m)
                p.place[m].changes = static_cast<std::uint16_t>(p.place[m].changes - k0);
            p.next = 0;
            return pathFollow(lines, 0, syncEnd);
        }
        return pathFollow(lines, k0, syncEnd);
    }

    // The answer for the start whose transitions begin at change k0 of the
    // path, its first eight there and those before the eighth tested: the
    // loop stood at the SYNC's end at the latest as it found the eighth (the
    // loop's samples only grow), then the span and the pause.
    int syncAnswer(std::size_t k0, std::uint32_t syncEnd) const {
        const LinePath::Change* c = &path_.change[k0];
        if (c[7].top > syncEnd) return 0;
        auto gap = [&](std::size_t a, std::size_t b) {
            return static_cast<long>(c[a].at) - static_cast<long>(c[b].at);
        };
        if (gap(6, 0) < syncSpanLeast_) return 0;
        return gap(7, 6) >= syncPauseLeast_ || gap(6, 5) >= syncPauseLeast_ ? 1 : 0;
    }

    // The path followed on from where it stands (traceOn()'s loop, its tests
    // left out, and where it would read the samples otherwise with another
    // limit, ended there as Unknown) until the start whose transitions
    // begin at change k0 (those there tested) is answered as
    // pathAnswer() says.
    template <typename Lines>
    int pathFollow(Lines lines, std::size_t k0, std::uint32_t syncEnd) {
        LinePath& p = path_;
        const std::uint32_t limit = p.limit;
        std::uint32_t i = p.at;
        unsigned cur = p.level;
        std::size_t changes = p.changes, places = p.places;
        // The change before, for the run of fits.
        std::uint32_t lastAt = changes ? p.change[changes - 1].at : 0;
        unsigned lastFits = changes ? p.change[changes - 1].fits : 0;
        std::uint32_t top = i;
        // The furthest sample looked at (samples are looked at in order but
        // for the run after a glitch, which the next turn looks along again).
        std::uint32_t seen = p.seen;
        auto look = [&](std::uint32_t upTo) { seen = upTo > seen ? upTo : seen; };
        // (Inlined: the compiler would rather call it, at a cost like its own.)
        auto add = [&](std::uint32_t halfSamples, unsigned level) __attribute__((always_inline)) {
            const bool fits =
                changes > 0 && level != kSe1 &&
                static_cast<long>(halfSamples) - static_cast<long>(lastAt) <= syncGapMost_;
            lastFits = fits ? (lastFits < 7 ? lastFits + 1 : 7) : 0;
            lastAt = halfSamples;
            p.change[changes++] = {halfSamples, top, seen, static_cast<std::uint8_t>(level),
                                   static_cast<std::uint8_t>(lastFits)};
        };
        auto stop = [&](LinePath::End end, int answer) {
            p.at = i;
            p.seen = seen;
            p.level = cur;
            p.changes = changes;
            p.places = places;
            p.end = end;
            return answer;
        };
        // Where the path stops after the start's eight changes (followed on
        // past them), their answer.
        auto answer = [&](LinePath::End end, int otherwise) {
            stop(end, 0);
            return changes - k0 >= kSyncTransitions ? syncAnswer(k0, syncEnd) : otherwise;
        };
        for (;;) {
            if (i >= limit) return answer(LinePath::End::Unknown, -1);
            // The trace gives up at the loop's next sample.
            if (i > syncEnd) return answer(LinePath::End::Open, 0);
            if (places == LinePath::kRoom) return answer(LinePath::End::Open, -1);
            top = i;
            const std::size_t before = changes;
            unsigned l = lines(i);
            if (l == cur) {
                i = lines.skip(i, cur, limit);
                look(i);
                if (i >= limit) return answer(LinePath::End::Unknown, -1);
                l = lines(i);
            }
            look(i);
            // A trace may start here, and would go on as this one.
            p.place[places++] = {i, static_cast<std::uint16_t>(changes),
                                 static_cast<std::uint8_t>(cur)};
            if (l != kSe0 && l != kSe1) {
                add(2 * i + 1, l);
                cur = l;
                ++i;
            } else {
                std::uint32_t j = i + 1;
                while (j < limit && lines(j) == l) ++j;
                look(j);
                if (j >= limit) return answer(LinePath::End::Unknown, -1);
                if (j - i > crossing_) {
                    // Before a SYNC: the trace fails there.
                    if (l == kSe0) return answer(LinePath::End::Ended, 0);
                    add(2 * i + 1, l);
                    cur = l;
                    i = j;
                } else {
                    const unsigned after = lines(j);
                    if (after != kSe0 && after != kSe1 && after != cur) {
                        add(i + j + 1, after);
                        cur = after;
                        i = j + 1;
                    } else {
                        bool cutShort = false;
                        if ((after == kSe0 || after == kSe1) && after != l &&
                            (cur == 1 || cur == 2)) {
                            std::uint32_t j2 = j + 1;
                            while (j2 < limit && lines(j2) == after) ++j2;
                            look(j2);
                            if (j2 >= limit) return answer(LinePath::End::Unknown, -1);
                            if (j2 - j <= crossing_ && lines(j2) == cur) {
                                add(i + j + 1, cur ^ 3u);
                                add(j + j2 + 1, cur);
                                i = j2 + 1;
                                cutShort = true;
                            }
                        }
                        if (!cutShort) {
                            // A glitch; traceOn() passes over the sample after
                            // it, back at cur, only below its limit.
                            if (after == cur && j + 1 >= limit)
                                return answer(LinePath::End::Unknown, -1);
                            i = after == cur ? j + 1 : j;
                        }
                    }
                }
            }
            // add()'s tests of the changes this turn found, as this start's.
            for (std::size_t c = before < k0 + 1 ? k0 + 1 : before; c < changes; ++c) {
                const std::size_t n = c - k0;
                if (n >= kSyncTransitions - 1) break;
                if (n <= 5 ? p.change[c].fits < n : p.change[c].level == kSe1)
                    return stop(LinePath::End::Open, 0);
            }
            // The starts that follow (every few samples) find their changes
            // in: a few more are followed now, at less cost than a call.
            if (changes - k0 >= kSyncTransitions + LinePath::kAhead)
                return answer(LinePath::End::Open, 0);
        }
    }

    // Whether the trace from x fails within its first samples, without a
    // SYNC, for a run of two samples or more (a held level, not a crossing)
    // that it must meet there. None of the trace's steps passes into such a
    // run but at its first sample (or x), and each adds at most one
    // transition a sample: at the run it holds no more transitions than
    // samples lie before it. And where the SYNC's first seven changes all
    // lie before the run, close to x (se0RunStarts_, se1RunMost_), they span
    // too little for a SYNC: the eighth, before the run or at it, fails the
    // SYNC's test. The trace stops at the run or before (without running out
    // of samples: every run it looks along ends by then, this one before the
    // limit):
    //   - at a run of SE0 (an end of packet) that begins within seven
    //     samples of x, or as far as se0RunStarts_ holds: fewer than the eight
    //     transitions that the SYNC's test needs, or eight too close;
    //   - at a held SE1 that begins one to six samples after x, or as far as
    //     se1RunMost_, the first held level from x on, with the J or K that
    //     is not idle among the samples before it: the lines leave idle
    //     there, which adds a transition (the trace's level is idle up to
    //     its first), so the SYNC's second to seventh change (which lie
    //     between J and K) would be that SE1, or its eighth too close.
    // lines.levelMask(x, levels) gives sixteen samples from x, bit k set
    // where x + k shows levels. Only for crossings of a sample, and lines not
    // idle at SE0 (whose runs the trace passes over as idle).
    template <typename Lines>
    bool endsBeforeSync(Lines lines, std::uint32_t x, std::uint32_t limit, unsigned idle) {
        // (The trace's own limit, beginTrace()'s, lies further than sixteen
        // samples from x but where the one given is closer. x lies below the
        // limit, a count of samples: x + 16 does not wrap.)
        if (crossing_ != 1 || idle == kSe0 || x + 16 > limit) return false;
        const unsigned z = lines.levelMask(x, kSe0);
        // The runs of two samples or more that begin (from x on) at x .. x + 7.
        const unsigned pairs = z & (z >> 1) & se0RunStarts_;
        // The held SE1 is looked for only while traces meet it (lines where
        // it is rare pay no more than a test of this count, made with the
        // one for SE0).
        const unsigned se1Tests = heldSe1Tests_;
        if ((pairs | se1Tests) == 0) return false;
        if (pairs != 0 && runEndsWithin(z, static_cast<unsigned>(std::countr_zero(pairs))))
            return true;
        if (se1Tests == 0 || idle == kSe1) return false;
        if (heldSe1BeforeSync(lines, x, idle)) {
            heldSe1Tests_ = kHeldSe1Tests;
            return true;
        }
        --heldSe1Tests_;
        return false;
    }
    // endsBeforeSync()'s second case, for idle at J or K.
    template <typename Lines>
    bool heldSe1BeforeSync(Lines lines, std::uint32_t x, unsigned idle) const {
        const unsigned one = lines.levelMask(x, kSe1);
        const unsigned held = one & (one >> 1);
        if (held == 0) return false;
        const unsigned e = static_cast<unsigned>(std::countr_zero(held));
        if (e < 1 || e > se1RunMost_) return false;
        const unsigned left = lines.levelMask(x, idle ^ 3u) & ((1u << e) - 1);
        return left != 0 && runEndsWithin(one, e);
    }
    // Whether the run of samples set in mask (sixteen) from bit e on ends
    // within them.
    static bool runEndsWithin(unsigned mask, unsigned e) {
        return (~mask >> e & 0xFFFFu >> e) != 0;
    }

    // Where the last trace of a start stood at sample x with the lines at
    // idle: its place h in start_.
    bool findStart(std::uint32_t x, unsigned idle, std::size_t& h) const {
        std::size_t lo = firstStart_, hi = starts_;
        if (x < start_[lo].at || x > start_[hi - 1].at) return false;
        while (hi - lo > 1) {
            const std::size_t mid = (lo + hi) / 2;
            if (start_[mid].at <= x)
                lo = mid;
            else
                hi = mid;
        }
        h = lo;
        return start_[lo].at == x && start_[lo].level == idle;
    }

    // The trace from where it stands up to its end of packet (Ended), or to
    // sample until (Paused). Record: each place it stands at on the way is
    // kept in start_ (mayBeginPacket()'s trace, which ends within the
    // SYNC's transitions).
    template <bool Record = false, Leg leg = Leg::First, typename Lines>
    Traced traceOn(Lines lines, std::uint32_t until) {
        static_assert(!Record || leg == Leg::First);
        // A trace that goes on from a pause, past the SYNC's transitions, to
        // its end of packet: the tests of the SYNC's end and of a pause
        // cannot answer but go on there, and are left out.
        constexpr bool rest = leg != Leg::First;
        if constexpr (rest) until = limit_;
        const std::uint32_t limit = limit_;
        unsigned cur = traceLevel_;
        std::uint32_t i = traceAt_;
        // Where the tests at the top of the loop may next answer otherwise
        // than go on, without and with the SYNC still to come.
        const std::uint32_t plainEnd = until < limit ? until : limit;
        const std::uint32_t beforeSyncEnd = syncEnd_ < plainEnd ? syncEnd_ + 1 : plainEnd;
        while (i < limit) {
            if constexpr (!rest) {
                if (i > syncEnd_ && count_ < kSyncTransitions) return Traced::Failed;
                if (i >= until) {
                    traceAt_ = i;
                    traceLevel_ = cur;
                    return Traced::Paused;
                }
            }
            // Lines that show their levels many samples at a time are walked
            // over a stretch in one go where the walk stands after a J or K
            // at its level (walkOf()), up to where the tests above may next
            // answer otherwise.
            if constexpr (!Record && requires { lines.levelMasks(i); }) {
                // On from the pause, a packet's stretches are walked 64
                // samples at a time, where the lines show them (up to it, the
                // walks are short: noise fails the SYNC within a few samples).
                constexpr bool wide = rest && requires {
                    lines.levelMasks64(i);
                };
                constexpr std::uint32_t kSpan = wide ? 64 : 32;
                if ((cur == 1 || cur == 2) && limit - i >= kSpan && i > 0 && lines(i - 1) == cur) {
                    // A walk ends short of where those tests may answer
                    // otherwise, after a J or K at its level: the next one
                    // follows at once, and where none does, the loop goes
                    // on below as it would from the top.
                    for (;;) {
                        const bool pastSync = rest || count_ >= kSyncTransitions;
                        const std::uint32_t stop = pastSync ? plainEnd : beforeSyncEnd;
                        if (stop - i < 2) break;
                        // The samples walked, 0 for none, -1 where the trace
                        // fails.
                        auto walk = [&](const auto& m) __attribute__((always_inline)) {
                            const auto w = walkOf(m.one, m.two, m.se0, cur, stop - i - 1);
                            if (w.taken == 0) return 0;
                            if (!putWalk<leg>(w, i, m.two)) return -1;
                            cur = (m.two >> (w.taken - 1) & 1u) != 0 ? 2u : 1u;
                            return static_cast<int>(w.taken);
                        };
                        int taken;
                        if constexpr (wide)
                            taken = walk(lines.levelMasks64(i));
                        else
                            taken = walk(lines.levelMasks(i));
                        if (taken <= 0) {
                            if (taken < 0) return Traced::Failed;
                            break;
                        }
                        i += static_cast<std::uint32_t>(taken);
                        if (limit - i < kSpan) break;
                    }
                }
            }
            unsigned l = lines(i);
            if (l == cur) {
                // Lines that can look ahead find the next change themselves
                // (where the lines change at once, as noise does, no need).
                if constexpr (requires { lines.skip(i, cur, limit); }) {
                    i = lines.skip(i, cur, limit);
                    if (i >= limit) break;
                    l = lines(i);
                    if (l == cur) {
                        ++i;
                        continue;
                    }
                } else {
                    // Others pass over the rest of a run of samples alike
                    // up to where the tests above may next answer
                    // otherwise, in one go.
                    ++i;
                    if (i >= limit || lines(i) != cur) continue;
                    const std::uint32_t stop =
                        !rest && count_ < kSyncTransitions ? beforeSyncEnd : plainEnd;
                    while (i < stop && lines(i) == cur) ++i;
                    continue;
                }
            } else if constexpr (Record) {
                // Only where the lines change can a start lie (a start's
                // lines differ from the idle levels before it).
                if (starts_ < kStartPlaces)
                    start_[starts_++] = {i, static_cast<std::uint8_t>(cur),
                                         static_cast<std::uint8_t>(startBase_ + count_)};
            }
            if (l != kSe0 && l != kSe1) {
                if (!addOn<leg>(2 * i + 1, l)) return Traced::Failed;
                cur = l;
                ++i;
                continue;
            }
            std::uint32_t j = i + 1;
            while (j < limit && lines(j) == l) ++j;
            if (j >= limit) return ranOut();
            if (j - i > crossing_) {
                if (l == kSe0) {
                    eop_ = i;
                    ended_ = true;
                    return count_ >= kSyncTransitions && fewEnoughTransitions() ? Traced::Ended
                                                                                : Traced::Failed;
                }
                // A held SE1: a level of its own (code 3).
                if (!addOn<leg>(2 * i + 1, l)) {
                    // (Where starts meet it, mayBeginPacket() looks for it.)
                    if constexpr (leg == Leg::First) heldSe1Tests_ = kHeldSe1Tests;
                    return Traced::Failed;
                }
                cur = l;
                i = j;
                continue;
            }
            // A crossing: the transition at its middle when the lines go on
            // to the other state, else a glitch that changes nothing.
            const unsigned after = lines(j);
            if (after != kSe0 && after != kSe1 && after != cur) {
                if (!addOn<leg>(i + j + 1, after)) return Traced::Failed;
                cur = after;
                i = j + 1;
                continue;
            }
            // A bit cut short between two crossings, one each way (the lines'
            // skew shows one state going into the bit and the other coming
            // out, J SE1 SE0 J): two transitions, with nothing of the bit's
            // own level between them.
            if ((after == kSe0 || after == kSe1) && after != l && (cur == 1 || cur == 2)) {
                std::uint32_t j2 = j + 1;
                while (j2 < limit && lines(j2) == after) ++j2;
                if (j2 >= limit) return ranOut();
                if (j2 - j <= crossing_ && lines(j2) == cur) {
                    if (!addOn<leg>(i + j + 1, cur ^ 3u) || !addOn<leg>(j + j2 + 1, cur))
                        return Traced::Failed;
                    i = j2 + 1;
                    continue;
                }
            }
            // A glitch: the lines are back at cur at j, which changes nothing
            // (noise glitches every other sample).
            i = after == cur && j + 1 < until ? j + 1 : j;
        }
        return ranOut();
    }

    // The walk of traceOn()'s loop over the samples from where it stands
    // (32 or 64: the bits of Mask), the lines there given as masks (bit k
    // for the sample k on):
    // levels 1 and 2 (J and K), SE0, the rest SE1. The walk stands after a
    // sample of J or K, at cur, its level. Between two samples of J or K, it
    // passes over any run of SE0 and SE1 samples that holds no two alike
    // in a row (an end of packet, a held SE1) by the last two of the run
    // (crossings and glitches), and so each transition it finds belongs to
    // the J or K sample b that ends such a run, or follows another at once:
    //   - after a J or K at once, one at b's start (2b + 1) where b's level
    //     differs from the one before;
    //   - after a run, one at the middle of the run's last sample (2b) where
    //     the level differs from the J or K before the run (a crossing);
    //   - after a run of two or more at the same level, two: the middle of
    //     each of the last two samples, the first at the other level (a bit
    //     cut short). A single sample at the same level is a glitch.
    // taken: how many samples it walks, up to and with the last J or K that
    // lies before the first two SE0 or SE1 alike in a row and before sample
    // most; 0 when there is none (it then walks a sample at a time).
    template <typename Mask>
    struct Walk {
        Mask direct, crossed, cutShort;
        std::uint32_t taken;
    };
    template <typename Mask>
    static Walk<Mask> walkOf(Mask one, Mask two, Mask se0, unsigned cur, std::uint32_t most) {
        constexpr int kBits = std::numeric_limits<Mask>::digits;
        const Mask jk = one | two;
        const Mask se = ~jk;
        const Mask se1 = se & ~se0;
        // (Whether the last sample begins such a pair is not known.)
        const Mask pairs = (se0 & se0 >> 1) | (se1 & se1 >> 1) | Mask{1} << (kBits - 1);
        std::uint32_t bound = static_cast<std::uint32_t>(std::countr_zero(pairs));
        if (most < bound) bound = most;
        const Mask samples = jk & ((Mask{1} << bound) - 1);
        if (samples == 0) return {0, 0, 0, 0};
        // Where the last J or K up to a sample is at level 2: level 2 spread
        // over the runs after it by the carry of an add at the run's start.
        const Mask atTwo = cur == 2 ? 1u : 0u;
        const Mask runStarts = (two << 1 | atTwo) & se;
        const Mask lastTwo = two | (((se + runStarts) ^ se) & se);
        const Mask differs = samples & (two ^ (lastTwo << 1 | atTwo));
        const Mask afterSe = se << 1;
        const Mask afterRun = afterSe & se << 2;
        return {differs & ~afterSe, differs & afterSe, samples & ~differs & afterRun,
                static_cast<std::uint32_t>(kBits - std::countl_zero(samples))};
    }
    // walkOf()'s transitions, from sample x on, added to the trace. (Inlined:
    // a call costs as much as a short walk.)
    template <Leg leg, typename Mask>
    [[gnu::always_inline]] bool putWalk(const Walk<Mask>& w, std::uint32_t x, Mask two) {
        // At most two transitions a sample (a bit cut short), one where
        // none is.
        constexpr std::size_t kMost = 2 * std::numeric_limits<Mask>::digits;
        if constexpr (leg == Leg::RestCounted) {
            if (count_ + kMost <= kTransitionRoom) {
                count_ += static_cast<std::size_t>(std::popcount(w.direct | w.crossed) +
                                                   2 * std::popcount(w.cutShort));
                return true;
            }
        }
        Mask at = w.direct | w.crossed | w.cutShort;
        if constexpr (leg == Leg::First) {
            if (count_ < kSyncTransitions && !putSyncWalk(w, x, two, at)) return false;
        }
        if (leg != Leg::RestCounted && w.cutShort == 0 && count_ >= kSyncTransitions &&
            count_ + kMost / 2 <= kTransitionRoom) {
            putKept(w, x, two, at);
            return true;
        }
        for (; at != 0; at &= at - 1)
            if (!putWalkStep<leg>(w, x, two, at)) return false;
        return true;
    }
    // putWalk()'s transitions at the bits set in at up to the SYNC's eighth,
    // each tested as add() tests it (those bits then cleared from at). The
    // first seven but where a bit is cut short go without add()'s every
    // branch: a walk's transitions are all to J or K, so that of add()'s
    // tests only the gap to the change before is left.
    template <typename Mask>
    bool putSyncWalk(const Walk<Mask>& w, std::uint32_t x, Mask two, Mask& at) {
        const Mask direct = w.direct, cutShort = w.cutShort;
        std::size_t n = count_;
        for (; at != 0 && n + 1 < kSyncTransitions; at &= at - 1) {
            const auto k = static_cast<std::uint32_t>(std::countr_zero(at));
            if ((cutShort >> k & 1u) != 0) break;
            const auto half = static_cast<std::uint32_t>(2 * (x + k) + (direct >> k & 1u));
            at_[n] = half;
            level_[n] = static_cast<std::uint8_t>((two >> k & 1u) + 1);
            // syncChangeFits(n): the second to the sixth a bit or so after
            // the one before.
            if (n - 1 < 5 &&
                static_cast<long>(half) - static_cast<long>(at_[n - 1]) > syncGapMost_) {
                count_ = n + 1;
                return false;
            }
            ++n;
        }
        count_ = n;
        for (; at != 0 && count_ < kSyncTransitions; at &= at - 1)
            if (!putWalkStep<Leg::First>(w, x, two, at)) return false;
        return true;
    }
    // putWalk()'s transition at the lowest bit set in at.
    template <Leg leg, typename Mask>
    bool putWalkStep(const Walk<Mask>& w, std::uint32_t x, Mask two, Mask at) {
        const auto k = static_cast<std::uint32_t>(std::countr_zero(at));
        const unsigned level = (two >> k & 1u) != 0 ? 2u : 1u;
        const std::uint32_t b = x + k;
        if ((w.cutShort >> k & 1u) != 0)
            return addOn<leg>(2 * b - 2, level ^ 3u) && addOn<leg>(2 * b, level);
        return addOn<leg>((w.crossed >> k & 1u) != 0 ? 2 * b : 2 * b + 1, level);
    }
    // The walk's transitions at the bits set in at, kept past the SYNC's
    // with room for all, where no bit is cut short (each transition then
    // lies at the sample's start or at the middle of the crossing before):
    // as addOn() keeps them, without its test of the room or a branch on
    // the kind of each, which on noisy lines is a coin toss.
    template <typename Mask>
    void putKept(const Walk<Mask>& w, std::uint32_t x, Mask two, Mask at) {
        // (In locals: the stores to at_ might otherwise be taken to change
        // them.)
        const Mask direct = w.direct;
        const double before = static_cast<double>(x) - 1.0;
        std::size_t n = count_;
        for (; at != 0; at &= at - 1) {
            const auto k = static_cast<std::uint32_t>(std::countr_zero(at));
            const auto half = static_cast<std::uint32_t>(2 * k + (direct >> k & 1u));
            at_[n] = 2 * x + half;
            level_[n] = static_cast<std::uint8_t>((two >> k & 1u) + 1);
            // timeOf(at_[n]), exactly: both sums are of halves far below
            // 2^52.
            time_[n] = before + kHalves[half];
            ++n;
        }
        count_ = n;
    }
    // k / 2 for the half samples k of a walk.
    static constexpr std::array<double, 128> kHalves = [] {
        std::array<double, 128> h{};
        for (std::size_t k = 0; k < h.size(); ++k) h[k] = static_cast<double>(k) / 2;
        return h;
    }();

    // traceAndRead()'s trace up to its pause, and on from there with every
    // transition kept, or only counted. (Each out of line: a decoder's call
    // of traceAndRead() is then small enough to inline.)
    template <typename Lines>
    [[gnu::noinline]] Traced traceUpTo(Lines lines, std::uint32_t until) {
        return traceOn(lines, until);
    }
    template <typename Lines>
    [[gnu::noinline]] Traced traceRest(Lines lines) {
        return traceOn<false, Leg::Rest>(lines, limit_);
    }
    template <typename Lines>
    [[gnu::noinline]] Traced countRest(Lines lines) {
        pausedAt_ = traceAt_;
        pausedLevel_ = traceLevel_;
        pausedCount_ = count_;
        counted_ = true;
        return traceOn<false, Leg::RestCounted>(lines, limit_);
    }

    static constexpr std::size_t kTransitionRoom = 2 * kBitRoom;
    // A SYNC's transitions and the PID's first.
    static constexpr std::size_t kSyncTransitions = 8;
    // The bits from the first change within which they come: the SYNC's
    // eight, the PID's first up to six more (bit stuffing forces a change
    // after six bits alike), and room for the edges' wobble.
    static constexpr double kSyncBits = 24;
    // The bits from the first change that traceAndRead() traces before it
    // reads the SYNC and the PID: theirs, and the change after them as a
    // rule.
    static constexpr double kPidBits = 32;
    // Where traceAndRead() tests them first, past the SYNC's test (whose
    // leg of the trace ends before any pause).
    static constexpr double kSoonTestBits = 25;
    static_assert(kSoonTestBits > kSyncBits && kSoonTestBits < kPidBits);
    // The tracking grid's gains: the share of a transition's error that its
    // origin and its period take (eight times the period's, and half the
    // error for the origin, over the SYNC).
    static constexpr double kTrackPhase = 0.0625;
    static constexpr double kTrackPeriod = 1.0 / 4096;
    // Transitions in the first straight line: the SYNC's and a few more.
    static constexpr std::size_t kFirstFit = 32;
    static constexpr std::size_t kCandidateLines = 11;
    static constexpr double kClearlyCloser = 0.75;
    // A transition further than this from the tracking grid's nearest
    // boundary (in bits) lies far from it. On lines that carry a packet at
    // the rate read, of kFarCount transitions or more no more than kFarFifths
    // fifths do (a few in a hundred on real lines, under a third at worst;
    // noise puts most of them there).
    static constexpr double kFarFromGrid = 0.375;
    static constexpr std::size_t kFarCount = 24;
    static constexpr std::size_t kFarFifths = 2;
    // The bus clock the grids follow at most (2,500 ppm allowed, and the
    // pod's own crystal).
    static constexpr double kMaxOffset = 0.005;

    // add() for a leg of the trace: past the SYNC's transitions, only the
    // transition itself is kept, or only counted.
    template <Leg leg>
    bool addOn(std::uint32_t halfSamples, unsigned level) {
        if constexpr (leg == Leg::First) {
            return add(halfSamples, level);
        } else {
            const std::size_t n = count_;
            if (n == kTransitionRoom) return false;
            count_ = n + 1;
            if constexpr (leg == Leg::Rest) {
                at_[n] = halfSamples;
                level_[n] = static_cast<std::uint8_t>(level);
                time_[n] = timeOf(halfSamples);
            }
            return true;
        }
    }
    bool add(std::uint32_t halfSamples, unsigned level) {
        const std::size_t n = count_;
        if (n == kTransitionRoom) return false;
        at_[n] = halfSamples;
        level_[n] = static_cast<std::uint8_t>(level);
        count_ = n + 1;
        if (n >= kSyncTransitions) {
            time_[n] = timeOf(halfSamples);
            return true;
        }
        // Each of the SYNC's changes as it comes, so that lines that rest
        // for long give up at their first pause.
        if (n + 1 < kSyncTransitions) return syncChangeFits(n);
        syncSeen_ = mayBeginWithSync();
        if (!syncSeen_ || onlySync_) return false;
        // No trace goes on past here without a SYNC, and none is read that
        // did not: the SYNC's times are needed from here on only.
        for (std::size_t k = 0; k < kSyncTransitions; ++k) time_[k] = timeOf(at_[k]);
        return true;
    }
    // Whether the SYNC's change n (before the eighth) may be one: between J
    // and K but for the first, and the first six a bit apart at most.
    bool syncChangeFits(std::size_t n) const {
        return n == 0 || (level_[n] != kSe1 && (n > 5 || halfGap(n, n - 1) <= syncGapMost_));
    }
    // time(a) - time(b), doubled: a whole number of half samples.
    long halfGap(std::size_t a, std::size_t b) const {
        return static_cast<long>(at_[a]) - static_cast<long>(at_[b]);
    }
    // The quantisation of a sample and the edges' wobble.
    double syncSlack() const { return 1.0 + 0.5 * s_; }

    // Whether the first eight transitions can begin with a SYNC: seven
    // changes a bit apart, between J and K but for the first (its bit may
    // show SE1, and a SYNC is read whatever its first bit), and the PID's first
    // change at least two bits after the last, or the same with the SYNC's
    // first change lost. Either way the seventh lies about six bits or more
    // after the first, none of the first six follows the one before by much
    // more than a bit, and the seventh or the eighth comes two bits after the
    // one before. The bounds leave a sample of quantisation and the edges'
    // wobble on each side.
    //
    // add() tests the levels of the second to the seventh and the gaps
    // between the first six as they come, and calls this with the eighth:
    // the span and the pause are left.
    bool mayBeginWithSync() const {
        if (halfGap(6, 0) < syncSpanLeast_) return false;
        return halfGap(7, 6) >= syncPauseLeast_ || halfGap(6, 5) >= syncPauseLeast_;
    }

    // NRZI changes the lines at most once a bit: a packet cannot hold more
    // transitions than bit times (and a few for its ends).
    bool fewEnoughTransitions() const {
        const double bits = (static_cast<double>(eop_) - time(0)) / s_;
        return static_cast<double>(count_) <= bits + 2;
    }

    // Times are kept in half samples one sample late, so that a change at
    // sample 0 (half a sample before it) needs no sign.
    // Each is worked out once, as the transition comes in (the grids read
    // them over and over), but for those of a trace that is given up within
    // the SYNC.
    double time(std::size_t k) const { return time_[k]; }
    static double timeOf(std::uint32_t halfSamples) { return halfSamples / 2.0 - 1.0; }

    // Least squares over (index_[i], time(i)) for the first n transitions:
    // origin and period.
    bool fitLine(std::size_t n, double& ref, double& t) const {
        if (n < 2) return false;
        return lineOf(sumsOf(n), n, ref, t);
    }

    // The sums of the bits (k), times (t), squared bits and products that a
    // line through n transitions at their bits needs.
    struct LineSums {
        double k = 0, t = 0, kk = 0, kt = 0;
    };
    // The line through n transitions from their sums.
    bool lineOf(const LineSums& s, std::size_t n, double& ref, double& t) const {
        const auto m = static_cast<double>(n);
        const double d = m * s.kk - s.k * s.k;
        if (d <= 0) return false;
        // A few transitions tell the period only roughly: held within the
        // tolerance, the origin fitted to it.
        t = (m * s.kt - s.k * s.t) / d;
        if (t > s_ * (1 + kMaxOffset)) t = s_ * (1 + kMaxOffset);
        if (t < s_ * (1 - kMaxOffset)) t = s_ * (1 - kMaxOffset);
        ref = (s.t - t * s.k) / m;
        return true;
    }

    // The sums over the first n transitions at their bits (index_).
    //
    // Each term is a whole number or a half (the bits are whole, the times
    // whole half samples) and no sum of them reaches 2^50 where the bits
    // and the times stay small enough (sumsExact()): every sum in doubles,
    // in any order, is then exact, the same as in integers. Integers are
    // summed with no wait on the floating-point adder, so they are used
    // there (always within a decoder's window of samples); elsewhere the
    // sums are made in doubles in order.
    struct WholeSums {
        // Times doubled (at_ - 2, half samples one sample late). Unsigned, so
        // that a sum that would not be used (sumsExact() false) wraps freely.
        std::uint64_t k = 0, t2 = 0, kk = 0, kt2 = 0;
        void add(long bit, std::uint32_t halfSamples) {
            const auto b = static_cast<std::uint64_t>(bit);
            const std::uint64_t t = std::uint64_t{halfSamples} - 2;
            k += b;
            t2 += t;
            kk += b * b;
            kt2 += b * t;
        }
    };
    LineSums sumsOf(std::size_t n) const {
        WholeSums w;
        for (std::size_t i = 0; i < n; ++i) w.add(index_[i], at_[i]);
        return sumsOf(w, n);
    }
    LineSums sumsOf(const WholeSums& w, std::size_t n) const {
        auto value = [](std::uint64_t v) {
            return static_cast<double>(static_cast<std::int64_t>(v));
        };
        if (sumsExact(n)) return {value(w.k), value(w.t2) / 2, value(w.kk), value(w.kt2) / 2};
        LineSums s;
        for (std::size_t i = 0; i < n; ++i) {
            const auto k = static_cast<double>(index_[i]);
            s.k += k;
            s.t += time(i);
            s.kk += k * k;
            s.kt += k * time(i);
        }
        return s;
    }
    // Whether every sum over the first n transitions (n >= 2) stays below
    // 2^50: the bits (index_) rise from 0 and the times from -0.5 (a change
    // at sample 0), so the last of each bounds every term.
    bool sumsExact(std::size_t n) const {
        const auto m = static_cast<double>(n);
        const auto bit = static_cast<double>(index_[n - 1]);
        return m * bit * (bit + time(n - 1) + 1) < 0x1p50;
    }

    // Each of the first n transitions at the bit whose boundary on the grid
    // lies nearest, at least one bit after the one before (as readGrid).
    void placeOnGrid(std::size_t n, double ref, double t) {
        long last = -1;
        for (std::size_t i = 0; i < n; ++i) index_[i] = last = bitOnGrid(i, ref, t, last);
    }
    long bitOnGrid(std::size_t i, double ref, double t, long last) const {
        const long k = roundToLong((time(i) - ref) / t);
        return k <= last ? last + 1 : k;
    }

    // The line through the first transitions, then through a quarter more at
    // the bits it gives them, and so on; from the origin ref and the period
    // t given. Returns the mean square distance of the transitions from the
    // line, or a negative value when there is no line.
    //
    // The line drawn last of the same kind (progressively or not) that
    // placed the transitions first as this one does is this one: the fits
    // read nothing but the transitions and their bits. Its line is taken
    // over then (candidateLines() draws several from periods a little
    // apart, which mostly place the first transitions alike).
    double fitLineProgressively(double& ref, double& t, bool progressively = true) {
        std::size_t n = !progressively || count_ < kFirstFit ? count_ : kFirstFit;
        placeOnGrid(n, ref, t);
        FirstPlacement& before = firstPlacement_[progressively];
        std::int32_t* placed = progressively ? firstBitsShort_.data() : firstBitsAll_.data();
        if (before.n == n && samePlaces(placed, n)) {
            ref = before.ref;
            t = before.t;
            return before.spread;
        }
        for (std::size_t i = 0; i < n; ++i) placed[i] = static_cast<std::int32_t>(index_[i]);
        before.n = n;
        const double spread = fitFromPlacement(n, ref, t);
        before.ref = ref;
        before.t = t;
        before.spread = spread;
        return spread;
    }
    // fitLineProgressively() on from its first placement of n transitions.
    // Each placement sums for the line through it as it goes, and the last
    // sums the distances from the line.
    double fitFromPlacement(std::size_t n, double& ref, double& t) {
        const std::size_t fit = fitsDrawn_++;
        const double spread = fitOn(n, ref, t, fit);
        if (fit < kCandidateLines) fitEnds_[fit] = {ref, t, spread};
        return spread;
    }
    double fitOn(std::size_t n, double& ref, double& t, std::size_t fit) {
        if (!fitLine(n, ref, t)) return -1;
        for (std::size_t step = 0;; ++step) {
            double spread;
            if (lineReachedBefore(fit, step, n, ref, t, spread)) return spread;
            if (n == count_) break;
            n = n + n / 4 < count_ ? n + n / 4 : count_;
            WholeSums w;
            long last = -1;
            for (std::size_t i = 0; i < n; ++i) {
                index_[i] = last = bitOnGrid(i, ref, t, last);
                w.add(last, at_[i]);
            }
            if (!lineOf(sumsOf(w, n), n, ref, t)) return -1;
        }
        double sum = 0;
        long last = -1;
        for (std::size_t i = 0; i < n; ++i) {
            index_[i] = last = bitOnGrid(i, ref, t, last);
            const double e = time(i) - (ref + static_cast<double>(last) * t);
            sum += e * e;
        }
        return sum / static_cast<double>(n);
    }
    // Whether an earlier fit of this candidateLines() reached the line ref,
    // t through as many transitions (n) as fit `fit` has at its step: the
    // fit goes on from there as that one did, since it reads nothing but the
    // line, n and the transitions, and so ends on its line and spread, given
    // then. The line is noted otherwise. The first transitions place alike
    // under lines of periods a little apart, and later ones often do: many
    // fits meet on their way.
    bool lineReachedBefore(std::size_t fit, std::size_t step, std::size_t n, double& ref, double& t,
                           double& spread) {
        // (The progressive fits' steps go through the same numbers of
        // transitions; each fit's last is all of them.)
        const std::size_t slot = n == count_ ? 0 : step + 1;
        if (everyLineWhole_ || fit >= kCandidateLines || slot >= kFitSlots) return false;
        const std::size_t noted = fitsAt_[slot];
        for (std::size_t k = 0; k < noted; ++k) {
            const FitStep& f = fitSteps_[slot][k];
            if (f.n == n && f.ref == ref && f.t == t) {
                const FitEnd& end = fitEnds_[f.fit];
                ref = end.ref;
                t = end.t;
                spread = end.spread;
                return true;
            }
        }
        fitSteps_[slot][noted] = {ref, t, n, fit};
        fitsAt_[slot] = static_cast<std::uint8_t>(noted + 1);
        return false;
    }
    bool samePlaces(const std::int32_t* placed, std::size_t n) const {
        for (std::size_t i = 0; i < n; ++i)
            if (placed[i] != index_[i]) return false;
        return true;
    }

    // The lines of the fitted reading: the first line is drawn from a few
    // periods within the tolerance, since a transition halfway between two
    // bits of the nominal grid (a run of n bits over 2n + 1 samples) belongs
    // to the one that the bus's period says; each also places all
    // transitions at once (a short packet, whose first transitions tell the
    // period too roughly to place the later ones). Sorted, the line that
    // lies closest to all transitions first.
    struct Line {
        double spread, ref, t;
    };
    std::size_t candidateLines(double origin, Line* lines) {
        firstPlacement_[0].n = firstPlacement_[1].n = 0;
        fitsDrawn_ = 0;
        fitsAt_.fill(0);
        std::size_t n = 0;
        auto add = [&](const Line& l) {
            std::size_t k = n++;
            for (; k > 0 && lines[k - 1].spread > l.spread; --k) lines[k] = lines[k - 1];
            lines[k] = l;
        };
        // Through the bits of the tracking grid's reading (left in index_).
        {
            Line l{0, origin, s_};
            if (fitLine(count_, l.ref, l.t)) {
                l.spread = fitLineProgressively(l.ref, l.t, false);
                if (l.spread >= 0) add(l);
            }
        }
        for (const bool progressively : {true, false}) {
            for (const double offset : {0.0, -0.0025, 0.0025, -0.005, 0.005}) {
                Line l{0, origin, s_ * (1 + offset)};
                l.spread = fitLineProgressively(l.ref, l.t, progressively);
                if (l.spread >= 0) add(l);
            }
        }
        return n;
    }

    // The grid's origin: where the SYNC's seven transitions (a change at
    // each of its first seven bits, then none) put the first bit's start on
    // average, each of them known to a sample at best; the first transition
    // when the packet does not begin so.
    double syncOrigin() const {
        if (count_ < 8) return time(0);
        for (std::size_t i = 0; i < 6; ++i) {
            const double d = time(i + 1) - time(i);
            if (d < s_ / 2 || d > s_ * 1.5) return time(0);
        }
        if (time(7) - time(6) < s_ * 1.5) return time(0);
        double sum = 0;
        for (std::size_t i = 0; i < 7; ++i) sum += time(i) - static_cast<double>(i) * s_;
        return sum / 7;
    }

    // How far readGrid() reads: every bit; only until the reading can rank no
    // higher (Reading::cut); or besides only until its SYNC and PID are in,
    // over the transitions traced so far (their rank, or Reading::open when
    // they end first and the trace has not ended).
    enum class Stop { AtEnd, WhenRankFalls, AtPid };

    // A grid: origin ref and period t, and with gains, the share of every
    // transition's error that its origin (kp) and period (ki) take.
    struct Grid {
        double ref, t, kp, ki;
    };

    // A bit read at a centre showing level, after the bit before's.
    struct Bits {
        Unstuffer u;
        std::size_t codes = 0;
        unsigned prev;
        std::size_t firstSe1 = kBitRoom;  // where the first SE1 bit went
        bool push(std::uint8_t* out, unsigned level) {
            std::uint8_t code;
            if (level == kSe1) {
                code = kCodeSe1;
                if (firstSe1 == kBitRoom) firstSe1 = u.count;
            } else {
                code = level == prev ? kCodeSame : kCodeChange;
                prev = level;
            }
            u.push(out, code);
            return ++codes <= kMaxCodes;
        }
        // n bits (n >= 1) at level, as n push()es, which stop at the code
        // past kMaxCodes: after the first, each is the same code (the level
        // is then prev, or SE1 again).
        bool pushRun(std::uint8_t* out, unsigned level, std::size_t n) {
            if (!push(out, level) || n == 1) return codes <= kMaxCodes;
            const std::size_t room = kMaxCodes + 1 - codes;
            const std::size_t rest = n - 1 < room ? n - 1 : room;
            u = withRun(u, out, level == kSe1 ? kCodeSe1 : kCodeSame, rest);
            codes += rest;
            return codes <= kMaxCodes;
        }
        // n bits (n >= 1) at level where they do not pass kMaxCodes, as n
        // push()es: the first code as push() makes it, then the same code
        // held (never kCodeChange), stored at once where the unstuffer drops
        // none of them. out has room for kBitRoom codes, eight more than the
        // most it holds here.
        void pushFew(std::uint8_t* out, unsigned level, std::size_t n) {
            std::uint8_t first = kCodeSe1, held = kCodeSe1;
            if (level == kSe1) {
                if (firstSe1 == kBitRoom) firstSe1 = u.count;
            } else {
                first = level == prev ? kCodeSame : kCodeChange;
                held = kCodeSame;
                prev = level;
            }
            u.push(out, first);
            codes += n;
            const std::size_t rest = n - 1;
            if (u.run + rest <= 6)
                u.pushBeforeDrop(out, held, rest);
            else
                u = withRun(u, out, held, rest);
        }
        // (Out of line, and by value, so that the grids' loops stay small
        // and keep their bits' state in registers.)
        [[gnu::noinline]] static Unstuffer withRun(Unstuffer u, std::uint8_t* out,
                                                   std::uint8_t code, std::size_t n) {
            u.pushRun(out, code, n);
            return u;
        }
    };

    // Where a reading stands once its SYNC and PID are in: the rank it
    // cannot rise above from there on.
    struct Prefix {
        bool known = false;     // SYNC and PID read
        std::size_t pid = 8;    // where the PID begins
        std::size_t most = 0;   // the most bits a packet of that PID has
        int rank = kRankWhole;  // the highest rank still open
    };

    // The prefix of a reading of count bits: its SYNC and PID once they are
    // in, and how far a reading that goes on can still rank.
    Prefix prefixOf(const std::uint8_t* bits, std::size_t count, std::size_t firstSe1) const {
        Prefix p;
        if (count < 16) {
            // A bad SYNC shows in its own eight bits.
            if (count >= 8 && syncForm(bits, count) == SyncForm::Bad) {
                p.known = true;
                p.rank = 0;
            }
            return p;
        }
        p.known = true;
        // The SYNC and the PID alone rank as the whole reading will: below
        // kRankKnownPid for a bad SYNC or an unknown PID.
        const int sync = readingRank(bits, 16, shortSync_);
        if (sync < kRankKnownPid) {
            p.rank = sync;
            return p;
        }
        if (syncForm(bits, count) == SyncForm::Short) p.pid = 7;
        const Packet packet = packetOfPid(fieldValue(bits, count, p.pid, 8));
        // The most bits: a dribble bit more than the packet's own.
        switch (packet) {
            case Packet::Unknown:  // not after a known PID
            case Packet::Setup:
            case Packet::Out:
            case Packet::In:
            case Packet::Sof:
                p.most = p.pid + 8 + 16 + 1;
                break;
            case Packet::Ack:
            case Packet::Nak:
            case Packet::Stall:
                p.most = p.pid + 8 + 1;
                break;
            case Packet::Data0:
            case Packet::Data1:
                p.most = kBitRoom;
                break;
        }
        // An SE1 bit amid the fields, and not the last bit (which may be a
        // dribble bit), keeps the reading from being plain.
        if (count > p.most || (firstSe1 >= p.pid + 8 && count >= firstSe1 + 2))
            p.rank = kRankKnownPid;
        return p;
    }

    Reading finish(const Bits& b, bool ok) {
        Reading r;
        if (!ok) return r;
        r.count = b.u.count;
        r.codes = b.codes;
        // One bit more than whole bytes is a bit read from the last cell as
        // the end of packet began (a dribble bit): no part of the packet.
        const SyncForm sync = syncForm(scratch_.data(), r.count);
        const std::size_t pid = sync == SyncForm::Short ? 7 : 8;
        if (sync != SyncForm::Bad && r.count > pid && (r.count - pid) % 8 == 1) {
            --r.count;
            --r.codes;
        }
        r.rank = readingRank(scratch_.data(), r.count, shortSync_);
        return r;
    }

    // Whether a grid held over the first bits, at a phase in eighths of a
    // bit, reads a SYNC and a known PID: the bits the other grids read there
    // differ from the tracking grid's only by where the grid lies. (True as
    // well where the transitions traced so far do not tell.)
    bool anyHeldGridReadsAPid(double t0) { return heldGridsAnswer(t0) != HeldAnswer::None; }

    // anyHeldGridReadsAPid()'s answer, and whether it holds however the
    // trace goes on: None and Pid are readings given up at the PID or
    // before, from the transitions traced so far, which more transitions
    // do not change; Open, a reading that ran out of them.
    enum class HeldAnswer : std::uint8_t { Unknown, None, Pid, Open };
    HeldAnswer heldGridsAnswer(double t0) {
        Reading before;
        bool read = false;
        // The bits of the SYNC's transitions first: on noise most phases
        // read no SYNC there, which tells their rank without a reading.
        unsigned toRead = HeldGridBits::kAllPhases;
        if (!everyHeldPhase_) {
            beginHeldBits(t0);
            toRead = heldPhasesToRead();
        }
        int readAt = 0;  // the phase that read before
        for (; toRead != 0; toRead &= toRead - 1) {
            const int ph = std::countr_zero(toRead) - 4;
            // (Made only where the phase is not passed on its places.)
            auto grid = [&] { return Grid{t0 + s_ * ph / 8.0, s_, 0, 0}; };
            if (everyHeldPhase_) {
                if (read && placesAsBefore(grid(), before)) continue;
            } else {
                // Most phases next to each other put every transition read
                // at the same bit: the same reading, which read no PID. (The
                // reading compared need not be the phase's just before: any
                // reading read no PID here.)
                if (read) {
                    const Same same = heldPlacesAsBefore(ph, readAt, before);
                    if (same == Same::Yes) continue;
                    if (same == Same::Unknown) {
                        std::array<long, kSyncTransitions> first;
                        const std::size_t placed = placeFirst(ph, first);
                        if (placesAsBefore(grid(), before, first, placed)) continue;
                    }
                }
            }
            before = readGrid(grid(), Stop::AtPid);
            readAt = ph;
            read = true;
            if (before.open) return HeldAnswer::Open;
            if (before.rank >= kRankKnownPid) return HeldAnswer::Pid;
        }
        return HeldAnswer::None;
    }

    // placesAsBefore() for held grid ph and the reading before, made at
    // phase readAt, without a look at a transition: where that reading was
    // given up (cut) and none of the transitions it took in is odd at either
    // phase, both place transition i at i + pastRow(i) (HeldGridBits), and
    // ph places every one as before exactly where pastRow() turns at no
    // phase between the two (HeldGridBits::sameUpTo()): the answer that
    // placesAsBefore() gives, which is left to tell (Unknown) otherwise.
    enum class Same : std::uint8_t { Yes, No, Unknown };
    Same heldPlacesAsBefore(int ph, int readAt, const Reading& before) {
        const std::size_t n = before.seen;
        if (!before.cut || n == 0 || !heldBits_.placeUpTo(time_.data(), n)) return Same::Unknown;
        if (!heldBits_.plainUpTo(n, ph) || !heldBits_.plainUpTo(n, readAt)) return Same::Unknown;
        return heldBits_.sameUpTo(n, readAt, ph) ? Same::Yes : Same::No;
    }

    // The first transitions' places on the held grids (HeldGridBits).
    void beginHeldBits(double t0) {
        static_assert(HeldGridBits::kFirst >= kSyncTransitions);
        heldBits_.begin(t0, s_);
        heldLastAt_ = kTransitionRoom;
        heldBits_.placeFirst(time_.data(), count_ < kSyncTransitions ? count_ : kSyncTransitions);
    }
    // Held grid ph's bit of the last transition before any other transition
    // is placed: the division's, as readGridAs() makes it.
    long heldLastBit(int ph) {
        const std::size_t i = count_ - 1;
        if (i < kSyncTransitions) return heldBits_.firstBit(i, time(i), ph);
        if (heldLastAt_ != i) {
            heldLast_ = heldBits_.eighthOf(time(i));
            heldLastAt_ = i;
        }
        return heldBits_.bit(heldLast_, time(i), ph);
    }

    // The bits at which held grid ph puts the first transitions (no more
    // than the SYNC's eight), as readGridAs() does; how many it placed.
    std::size_t placeFirst(int ph, std::array<long, kSyncTransitions>& k) const {
        const std::size_t n = count_ < kSyncTransitions ? count_ : kSyncTransitions;
        if (heldBits_.firstPlain(ph)) {
            for (std::size_t i = 0; i < n; ++i)
                k[i] = static_cast<long>(i) + heldBits_.pastRow(i, ph);
            return n;
        }
        long last = -1;
        for (std::size_t i = 0; i < n; ++i) {
            long b = heldBits_.firstBit(i, time(i), ph);
            if (b <= last) b = last + 1;
            k[i] = last = b;
        }
        return n;
    }
    // Whether the reading of held grid ph gives up at its SYNC,
    // below a known PID and before its transitions run out, without reading
    // it. A SYNC, whole or a bit short, has a change at each of bits 1 to 5
    // (transitions 1 to 5 on the bits after the first's), and then no change
    // at bit 6 or none at bit 7: not so where the fifth transition lies
    // further than five bits on, or the seventh seven bits on (all on bits in
    // a row; their levels change at each, the trace adds a transition only
    // where the level changes, and the SYNC's test allows no SE1 among the
    // sixth and the seventh's level before it, so bits 6 and 7 both read as
    // changes, or bit 7 as SE1). No code is dropped by unstuffing before bit
    // 7, the first eight bits hold a change at bit 6 or before. The reading
    // then ranks 0 once it holds eight bits, or at the end of packet, if the
    // trace ended; where it has not, only where the last transition traced
    // lies nine bits on at least (nine codes, of which unstuffing drops one
    // at most, make eight bits), and not before it.
    //
    // For a phase where a first transition is odd (HeldGridBits), with eight
    // at least: heldPhasesToRead() makes the same tests at the other phases
    // all at once.
    bool syncCannotBeRead(int ph) {
        std::array<long, kSyncTransitions> first;
        placeFirst(ph, first);
        const long k0 = first[0];
        if (first[5] - k0 == 5 && first[7] - k0 != 7) return false;
        if (ended_) return true;
        return heldLastBit(ph) - k0 >= 9;
    }

    // The held phases (bit ph + 4) that syncCannotBeRead() does not pass:
    // its tests at all nine phases at once, but at a phase where a first
    // transition or the last is odd.
    // (Inlined into heldGridsAnswer(), its one caller, which runs it once
    // a call.)
    [[gnu::always_inline]] unsigned heldPhasesToRead() {
        using Bits = HeldGridBits;
        if (count_ < kSyncTransitions) return Bits::kAllPhases;
        const unsigned plain = heldBits_.firstPlainPhases();
        unsigned toRead = 0;
        for (unsigned odd = ~plain & Bits::kAllPhases; odd != 0; odd &= odd - 1) {
            const int ph = std::countr_zero(odd) - 4;
            if (!syncCannotBeRead(ph)) toRead |= 1u << (ph + 4);
        }
        // pastRow() rises with i (its greatest does) at every phase: a
        // later transition lies in a row with the first where it lies no
        // further past its place.
        const Bits::AtPhases k0 = heldBits_.pastRowAtPhases(0);
        const unsigned sixthInRow = Bits::phasesAtLeast(k0, heldBits_.pastRowAtPhases(5), 0);
        const unsigned eighthInRow = Bits::phasesAtLeast(k0, heldBits_.pastRowAtPhases(7), 0);
        toRead |= plain & sixthInRow & ~eighthInRow;
        const unsigned left = plain & ~toRead;
        if (ended_ || left == 0) return toRead;
        // Read where the last transition lies less than nine bits on.
        const std::size_t i = count_ - 1;
        const Bits::Eighth last =
            i < kSyncTransitions ? heldBits_.firstEighth(i) : heldBits_.eighthOf(time(i));
        const unsigned far = Bits::phasesAtLeast(Bits::bitAtPhases(last), k0, 9);
        toRead |= left & ~far & ~static_cast<unsigned>(last.odd);
        for (unsigned odd = left & last.odd; odd != 0; odd &= odd - 1) {
            const int ph = std::countr_zero(odd) - 4;
            if (heldBits_.gridBit(time(i), ph) - heldBits_.pastRow(0, ph) < 9)
                toRead |= 1u << (ph + 4);
        }
        return toRead;
    }

    // read()'s test of the held grids: where secondMayWin() made it over
    // the first transitions of this trace, with the tracking grid's reading
    // given up below a known PID there (and so in read() too), its answer
    // stands unless a reading ran out of transitions. A yes is taken over
    // only where read() then reads the tracking grid again (cut: it was
    // given up early), since the held grids' readings leave their bits in
    // index_ for the line drawn through them otherwise.
    bool heldGridsReadAPid(double t0, bool cut) {
        if (heldAnswer_ == HeldAnswer::None) return false;
        if (heldAnswer_ == HeldAnswer::Pid && cut) return true;
        return anyHeldGridReadsAPid(t0);
    }

    // Whether the held grid g puts each transition that the last reading
    // (before, by readGrid()) took in at the same bit as it did (index_),
    // and its end of packet too when it read that far: then its reading is
    // the same, bits and all, as are the bits and index_ it leaves.
    bool placesAsBefore(const Grid& g, const Reading& before) const {
        return placesAsBefore(g, before, {}, 0);
    }
    // The same, with the first transitions placed already (placeFirst()).
    bool placesAsBefore(const Grid& g, const Reading& before,
                        const std::array<long, kSyncTransitions>& first, std::size_t placed) const {
        if (before.open) return false;
        const std::size_t n = before.cut ? before.seen : count_;
        long last = -1;
        std::size_t i = 0;
        for (; i < placed && i < n; ++i) {
            if (first[i] != index_[i]) return false;
            last = first[i];
        }
        for (; i < n; ++i) {
            long k = roundToLong((time(i) - g.ref) / g.t);
            if (k <= last) k = last + 1;
            if (k != index_[i]) return false;
            last = k;
        }
        if (before.cut) return true;
        long end = roundToLong((static_cast<double>(eop_) - 0.5 - g.ref) / g.t);
        if (end <= last) end = last + 1;
        return end == lastEnd_;
    }

    // Whether read() may give a reading that takes the place of a decoder's
    // own of rank first, as far as the transitions traced so far (its SYNC
    // and PID, at least) tell: Open where a reading ran out of them before
    // its PID (a yes, once the trace has ended). Where neither the tracking
    // grid nor a held grid reads a known PID there, read() gives the
    // tracking grid's reading and tries no other grid.
    enum class MayWin { No, Yes, Open };
    MayWin secondMayWin(int first) {
        const double t0 = syncOrigin();
        const Reading tracked = readGrid(Grid{t0, s_, kTrackPhase, kTrackPeriod}, Stop::AtPid);
        if (tracked.open) return MayWin::Open;
        if (tracked.rank >= kRankKnownPid) return MayWin::Yes;
        // Kept for read(), should the held grids read no known PID either.
        trackedToPid_ = tracked;
        std::memcpy(best_.data(), scratch_.data(), tracked.count);
        heldAnswer_ = heldGridsAnswer(t0);
        if (heldAnswer_ == HeldAnswer::Open) return MayWin::Open;
        if (heldAnswer_ == HeldAnswer::Pid) return MayWin::Yes;
        return first != kRankWhole && tracked.rank > first ? MayWin::Yes : MayWin::No;
    }

    // Whether the trace, paused at sample from, may meet an end of packet
    // (two samples of SE0 in a row, or more) before it pauses at sample to:
    // one that begins from .. to, or, for lines that look ahead, after the
    // run of samples alike that holds sample to - 1, which the trace passes
    // in one go. Yes where the samples to look at reach the trace's limit.
    template <typename Lines>
    bool mayEndBefore(Lines lines, std::uint32_t from, std::uint32_t to) const {
        // (A trace that passed to in one go pauses where it would at to.)
        if (from >= to) return false;
        if (to + 1 >= limit_) return true;
        const auto se0Pair = [&](std::uint32_t i) {
            return lines(i) == kSe0 && lines(i + 1) == kSe0;
        };
        bool pair = false;
        if constexpr (requires { lines.levelMask(from, kSe0); }) {
            if (to - from < 15 && from + 16 <= limit_) {
                const unsigned z = lines.levelMask(from, kSe0);
                pair = (z & z >> 1 & ((2u << (to - from)) - 1)) != 0;
            } else {
                for (std::uint32_t i = from; i <= to && !pair; ++i) pair = se0Pair(i);
            }
        } else {
            for (std::uint32_t i = from; i <= to && !pair; ++i) pair = se0Pair(i);
        }
        if (pair) return true;
        if constexpr (requires { lines.skip(from, kSe0, to); }) {
            const std::uint32_t end = lines.skip(to, lines(to - 1), limit_ - 1);
            return end + 1 >= limit_ || se0Pair(end);
        }
        return false;
    }

    // One reading: each transition starts the bit whose boundary on the
    // grid lies nearest to it, and at least one bit after the transition
    // before it (NRZI changes the lines at most once a bit: a cell cut to
    // one sample by the wobble of both its edges is still a bit). The bits
    // between two transitions keep the level of the first. With gains,
    // every transition pulls the grid towards itself. stop: how far it
    // reads (Stop).
    Reading readGrid(const Grid& grid, Stop stop) {
        // Each kind of grid and of stop its own loop, without the tests of
        // the others in it: the grids are read over and over.
        const bool tracking = grid.kp != 0;
        switch (stop) {
            case Stop::AtEnd:
                return tracking ? readGridAs<true, Stop::AtEnd>(grid)
                                : readGridAs<false, Stop::AtEnd>(grid);
            case Stop::WhenRankFalls:
                return tracking ? readGridAs<true, Stop::WhenRankFalls>(grid)
                                : readGridAs<false, Stop::WhenRankFalls>(grid);
            case Stop::AtPid:
                break;
        }
        return tracking ? readGridAs<true, Stop::AtPid>(grid)
                        : readGridAs<false, Stop::AtPid>(grid);
    }
    // Where a reading stands after a transition: its grid, its bits, the
    // transition's bit and the level after it, the transitions far from
    // the grid so far, and the next transition.
    struct GridAt {
        double ref, t;
        Bits bits;
        long last;
        unsigned level;
        std::size_t far, next;
    };

    // readGrid() for a grid with gains (Tracking) or without. The tracking
    // grid read whole may go on from where its reading that stops when the
    // rank falls was given up (from): up to there the two are the same.
    template <bool Tracking, Stop stop>
    Reading readGridAs(const Grid& grid, const GridAt* from = nullptr) {
        const double eop = static_cast<double>(eop_) - 0.5;
        double ref = grid.ref, t = grid.t;
        Bits b{{}, 0, idle_};
        long last = -1;  // boundary of the transition before
        unsigned level = idle_;
        bool ok = true;
        Prefix prefix;
        std::size_t far = 0;
        bool syncLooked = false;  // Stop::AtPid: its first eight bits are a SYNC
        std::size_t next = 0;
        if constexpr (Tracking && stop == Stop::AtEnd) {
            if (from != nullptr) {
                ref = from->ref;
                t = from->t;
                b = from->bits;
                last = from->last;
                level = from->level;
                far = from->far;
                next = from->next;
            }
        }
        // (Inlined by force: GCC otherwise leaves it out of line in the
        // tracking grid's whole reading, a call for every transition.)
        auto bitsUpTo = [&](long boundary) __attribute__((always_inline)) {
            // Bits last .. boundary - 1 at the level after transition last.
            // The grids read beyond the PID over and over (and on lines at
            // another rate a level lasts several bits): a cell's bits at
            // once, as a run where they may pass the most codes (which stops
            // at the code past them, as push() does). Up to the PID, a few
            // bits, one by one.
            if constexpr (stop != Stop::AtPid) {
                const auto n = static_cast<std::size_t>(boundary - last);
                if (!ok) return;
                if (b.codes + n <= kMaxCodes)
                    b.pushFew(scratch_.data(), level, n);
                else
                    ok = b.pushRun(scratch_.data(), level, n);
                return;
            }
            for (long k = last; ok && k < boundary; ++k) ok = b.push(scratch_.data(), level);
        };
        for (std::size_t i = next; ok && i < count_; ++i) {
            const double tau = time(i);
            long k = roundToLong((tau - ref) / t);
            if (k <= last) k = last + 1;
            if (last >= 0) bitsUpTo(k);
            index_[i] = k;
            if constexpr (Tracking) {
                const double err = tau - (ref + static_cast<double>(k) * t);
                far += std::fabs(err) > kFarFromGrid * t;
                ref += err * grid.kp;
                t += err * grid.ki;
                if (t > s_ * (1 + kMaxOffset)) t = s_ * (1 + kMaxOffset);
                if (t < s_ * (1 - kMaxOffset)) t = s_ * (1 - kMaxOffset);
            }
            last = k;
            level = level_[i];
            // Read to the PID, the reading tells nothing before it holds
            // eight bits, and then, until it holds sixteen, only that its
            // first eight are no SYNC, which the bits after them do not
            // change: prefixOf() looks at them once.
            if constexpr (stop == Stop::AtPid) {
                const std::size_t n = b.u.count;
                if (n < 8 || (n < 16 && syncLooked)) continue;
                syncLooked = true;
            }
            if constexpr (stop != Stop::AtEnd) {
                if (ok && (!prefix.known || prefix.rank == kRankWhole)) {
                    const std::size_t n = b.u.count;
                    if (!prefix.known || n > prefix.most || b.firstSe1 != kBitRoom)
                        prefix = prefixOf(scratch_.data(), n, b.firstSe1);
                    if (prefix.rank < kRankWhole || (stop == Stop::AtPid && prefix.known)) {
                        if constexpr (Tracking && stop == Stop::WhenRankFalls)
                            trackedCut_ = {ref, t, b, last, level, far, i + 1};
                        Reading r;
                        r.count = n;
                        r.codes = b.codes;
                        r.rank = prefix.rank;
                        r.cut = true;
                        r.far = far;
                        r.seen = i + 1;
                        return r;
                    }
                }
            }
        }
        if constexpr (stop == Stop::AtPid) {
            if (!ended_) {
                Reading r;
                r.open = true;
                return r;
            }
        }
        long end = roundToLong((eop - ref) / t);
        if (end <= last) end = last + 1;
        lastEnd_ = end;
        bitsUpTo(end);
        Reading r = finish(b, ok);
        r.far = far;
        r.seen = count_;
        return r;
    }

    double s_;
    bool shortSync_ = true;
    bool onlySync_ = false;  // trace() stops after the SYNC's transitions
    bool everyHeldPhase_ = false;
    bool everyLineWhole_ = false;
    bool testAtThePidOnly_ = false;
    bool trackingFromStart_ = false;
    // The starts in a row that may begin a packet after which the path is
    // followed (testEveryStartAlone(): never).
    unsigned pathAfter_ = 2;
    bool syncSeen_ = false;  // they may be a SYNC's
    bool ranOut_ = false;    // trace() reached its limit
    Traced ranOut() {
        ranOut_ = true;
        return Traced::Failed;
    }
    // The places where the last trace of a start stood (sample, levels, and
    // the transitions found before it), in order, and its transitions: no
    // more than a SYNC's, since the trace ends there.
    struct StartPlace {
        std::uint32_t at;
        std::uint8_t level, count;
    };
    // The places in [firstStart_, starts_), whose transitions begin at
    // startAt_[startBase_].
    static constexpr std::size_t kStartPlaces = 128;
    static constexpr std::size_t kStartRoom = 64;
    // Room kept for a trace's places after the last taken over.
    static constexpr std::size_t kSyncRoom = 64;
    std::array<StartPlace, kStartPlaces> start_{};
    std::size_t firstStart_ = 0, starts_ = 0, startBase_ = 0;
    std::uint32_t startsLimit_ = 0;
    // The starts in a row that lay on no trace kept, and how many starts
    // from now keep no trace (traceStart()): after kStartsMissed misses, the
    // next kStartsUnkept.
    static constexpr unsigned kStartsMissed = 16;
    static constexpr unsigned kStartsUnkept = 256;
    unsigned startsMissed_ = 0, startsUnkept_ = 0;
    // startMasks(): the start one past which the masks were gathered (0:
    // none), and the masks.
    std::uint32_t masksAt_ = 0;
    std::uint64_t masksPlus_ = 0, masksMinus_ = 0;
    // How many more starts endsBeforeSync() looks for a held SE1 at: from
    // each time one ends a trace or answers a start.
    static constexpr unsigned kHeldSe1Tests = 16;
    unsigned heldSe1Tests_ = 0;
    std::array<std::uint32_t, kStartRoom> startAt_{};
    std::array<std::uint8_t, kStartRoom> startLevel_{};
    Grid kept_{};  // the grid of read()'s reading
    // Where the last reading of the tracking grid that stops when the rank
    // falls was given up, if it was.
    GridAt trackedCut_{};
    // Where trace() stands (traceOn()), and where it gives up for want of a
    // SYNC.
    std::uint32_t traceAt_ = 0, limit_ = 0, syncEnd_ = 0;
    unsigned traceLevel_ = 0;
    bool ended_ = false;  // the trace reached the end of packet
    // secondMayWin()'s test of the held grids for this trace, if made, and
    // its reading of the tracking grid before it.
    HeldAnswer heldAnswer_ = HeldAnswer::Unknown;
    // heldGridsAnswer()'s places of the first transitions and of the last
    // (at heldLastAt_).
    HeldGridBits heldBits_;
    std::size_t heldLastAt_ = 0;
    HeldGridBits::Eighth heldLast_;
    Reading trackedToPid_;
    // Where traceAndRead() went on counting the transitions only: the place
    // it went on from, and the transitions kept before it.
    bool counted_ = false;
    std::uint32_t pausedAt_ = 0;
    unsigned pausedLevel_ = 0;
    std::size_t pausedCount_ = 0;
    // read()'s whole reading of the tracking grid over the last trace, where
    // it made one (rank -1 otherwise), and its bits.
    Reading trackedWhole_;
    std::array<std::uint8_t, kBitRoom> trackedWholeBits_;
    std::uint32_t crossing_ = 1;
    // mayBeginWithSync()'s bounds in half samples: the most between two of
    // the SYNC's transitions, the least from its first to its seventh, and
    // the least of its pause before the PID.
    long syncGapMost_ = 0, syncSpanLeast_ = 0, syncPauseLeast_ = 0;
    // Where endsBeforeSync()'s runs may begin: of SE0, those set in a mask
    // of the samples from x; of SE1, as far from x as this.
    unsigned se0RunStarts_ = 0xFFu, se1RunMost_ = 6;
    unsigned idle_ = 1;
    std::uint32_t eop_ = 0;
    std::size_t count_ = 0;
    std::array<std::uint32_t, kTransitionRoom> at_;
    std::array<double, kTransitionRoom> time_;  // time() of each
    std::array<std::uint8_t, kTransitionRoom> level_;
    std::array<long, kTransitionRoom> index_;  // each transition's bit in the last reading
    long lastEnd_ = 0;  // the end of packet's bit in the last reading that got there
    std::array<std::uint8_t, kBitRoom> scratch_;
    std::array<std::uint8_t, kBitRoom> best_;
    std::array<std::uint8_t, kBitRoom> previous_;
    // The first placement of the transitions by the last line drawn of each
    // kind (not progressively, progressively), and the line it led to.
    struct FirstPlacement {
        std::size_t n = 0;
        double ref = 0, t = 0, spread = 0;
    };
    FirstPlacement firstPlacement_[2];
    std::array<std::int32_t, kFirstFit> firstBitsShort_;
    std::array<std::int32_t, kTransitionRoom> firstBitsAll_;
    // The lines that the fits of the last candidateLines() reached (one
    // slot for each step of the progressive fits, and one for the last
    // step of every fit), and where each fit ended.
    struct FitStep {
        double ref, t;
        std::size_t n, fit;
    };
    struct FitEnd {
        double ref, t, spread;
    };
    // (From kFirstFit transitions, a quarter more at each step, a fit
    // reaches kTransitionRoom within 30 steps.)
    static constexpr std::size_t kFitSlots = 32;
    std::size_t fitsDrawn_ = 0;
    std::array<std::array<FitStep, kCandidateLines>, kFitSlots> fitSteps_;
    std::array<std::uint8_t, kFitSlots> fitsAt_{};
    std::array<FitEnd, kCandidateLines> fitEnds_;
};

// Whether an end of packet (SE0 for two samples or more) begins within the
// longest packet from a start: where none does, no reading of the start can
// end, and PacketReader::trace() would follow the lines that far for
// nothing. The stretch last found without one is remembered, so that the
// starts in it (lines that glitch all the time) cost one look each and not
// a trace each. lines(i) gives sample i's levels as PacketReader's; lines
// with a findSe0Pair(from, end) give the first sample of the first pair of
// SE0 samples in [from, end) themselves (end - 1 when there is none). No
// sample at or beyond limit is read.
class EndOfPacketSearch {
  public:
    template <typename Lines>
    bool mayEnd(Lines lines, std::uint32_t start, std::uint32_t limit, double samplesPerBit) {
        const double longest =
            static_cast<double>(start) + (PacketReader::kMaxCodes + 16) * samplesPerBit;
        const std::uint32_t end =
            longest < static_cast<double>(limit) ? static_cast<std::uint32_t>(longest) : limit;
        const bool quiet = start >= quietFrom_ && start < quietTo_;
        // None before the end, as far as the last search went.
        if (quiet && quietTo_ + 1 >= end) return false;
        std::uint32_t at = quiet ? quietTo_ : start;
        // Lines that can look ahead find the pair themselves, many samples at
        // a time; they go on a stretch past the end (where the samples go
        // on), so that the starts that follow, each a few samples on, find
        // the stretch known and look at no sample again one by one.
        if constexpr (requires { lines.findSe0Pair(at, end); }) {
            const std::uint32_t scanEnd = limit - end > kAhead ? end + kAhead : limit;
            if (at < scanEnd) at = lines.findSe0Pair(at, scanEnd);
        } else {
            for (; at + 1 < end; ++at)
                if (lines(at) == PacketReader::kSe0 && lines(at + 1) == PacketReader::kSe0) break;
        }
        if (!quiet) quietFrom_ = start;
        quietTo_ = at;
        return at + 1 < end;
    }

    // The samples move `by` down (a window that moves on).
    void moveDown(std::uint32_t by) {
        quietFrom_ = quietFrom_ > by ? quietFrom_ - by : 0;
        quietTo_ = quietTo_ > by ? quietTo_ - by : 0;
    }
    void reset() { quietFrom_ = quietTo_ = 0; }

  private:
    static constexpr std::uint32_t kAhead = 1'024;
    std::uint32_t quietFrom_ = 0, quietTo_ = 0;  // no end of packet begins there
};

// nextRest() on the line masks of 64 samples (bit k of plus, of minus, the
// D+ or D- of sample k), for rests of `rest` samples (2 to 64) of J or K:
// true with k nextRest()'s answer from sample 0 on, the SE0's first or the J
// or K's last, and level its levels, where a rest begins within the first
// 65 - rest samples; false where none does (a rest may still begin later,
// which the masks do not show).
inline bool restInMasks(std::uint64_t plus, std::uint64_t minus, std::uint32_t rest,
                        std::uint32_t& k, unsigned& level) {
    if (rest < 2 || rest > 64) return false;
    // Bit k: sample k shows the levels of sample k + 1 (the top bit unknown).
    const std::uint64_t sameAsNext = ~((plus ^ plus >> 1) | (minus ^ minus >> 1));
    std::uint64_t held = (plus ^ minus) & sameAsNext;
    for (std::uint32_t d = 1; d + 1 < rest; ++d) held &= sameAsNext >> d;
    const std::uint64_t se0 = ~(plus | minus);
    const std::uint64_t se0Pair = se0 & se0 >> 1;
    // Rests that begin early enough for all their samples to lie within the
    // masks (an SE0 later than that still comes before any J or K past it,
    // but that is left to the caller too).
    const std::uint64_t found = (held | se0Pair) & (~std::uint64_t{0} >> (rest - 1));
    if (found == 0) return false;
    k = static_cast<std::uint32_t>(std::countr_zero(found));
    if (se0Pair >> k & 1u) {
        level = 0;
    } else {
        level = static_cast<unsigned>((plus >> k & 1u) | (minus >> k & 1u) << 1);
        k += rest - 1;
    }
    return true;
}

// The first change after sample `from` (0 to 63) of the line masks of 64
// samples (as restInMasks()): true with `after` the samples from `from` to
// the first whose levels differ from sample from's (1 or more), false where
// every sample from `from` to 63 shows them (a change may still come later,
// which the masks do not show).
inline bool changeInMasks(std::uint64_t plus, std::uint64_t minus, std::uint32_t from,
                          std::uint32_t& after) {
    // Bit k: sample k + 1 differs from sample k (the top bit, against a
    // sample past the masks, left out).
    const std::uint64_t differsFromNext =
        ((plus ^ plus >> 1) | (minus ^ minus >> 1)) & (~std::uint64_t{0} >> 1);
    const std::uint64_t changes = differsFromNext >> from;
    if (changes == 0) return false;
    after = 1 + static_cast<std::uint32_t>(std::countr_zero(changes));
    return true;
}

// After a start that cannot begin a packet (PacketReader::mayBeginPacket),
// the search goes on where the lines next rest: two bit times in J or K
// (every packet follows at least that much idle bus), or an SE0 of two
// samples or more (an end of packet, or a bus reset). So noise costs one
// look at each start, and no real packet after it is passed over. Returns
// the first sample that shows the rest (its last sample for J or K, its
// first for SE0) and the rest's levels (lines(i) codes), or limit when the
// samples end first.
template <typename Lines>
std::uint32_t nextRest(Lines lines, std::uint32_t x, std::uint32_t limit, double samplesPerBit,
                       unsigned& level) {
    const auto rest = static_cast<std::uint32_t>(std::ceil(2 * samplesPerBit));
    // Lines that can look ahead find the rest themselves, many samples at a
    // time, but where the samples left are too few: from there on, the rest
    // found is the same.
    if constexpr (requires(unsigned l) { lines.restFrom(x, limit, rest, l); }) {
        unsigned found = 0;
        if (x < limit && lines.restFrom(x, limit, rest, found)) {
            level = found;
            return x;
        }
    }
    std::uint32_t run = 1;
    unsigned before = x < limit ? lines(x) : 0;
    for (std::uint32_t i = x + 1; i < limit; ++i) {
        const unsigned l = lines(i);
        run = l == before ? run + 1 : 1;
        before = l;
        if ((l == PacketReader::kSe0 && run == 2) ||
            (l != PacketReader::kSe0 && l != PacketReader::kSe1 && run == rest)) {
            level = l;
            return l == PacketReader::kSe0 ? i - 1 : i;
        }
    }
    return limit;
}

// The last sample of the last stretch in (x, end) where the lines stay in J
// or K for longer than seven bit times, which no packet holds (bit stuffing
// changes the lines at least every seven bits); end when there is none.
template <typename Lines>
std::uint32_t lastIdle(Lines lines, std::uint32_t x, std::uint32_t end, double samplesPerBit) {
    const auto idle = static_cast<std::uint32_t>(std::ceil(7.5 * samplesPerBit));
    std::uint32_t found = end, run = 1;
    for (std::uint32_t i = x + 1; i < end; ++i) {
        const unsigned l = lines(i);
        run = l == lines(i - 1) ? run + 1 : 1;
        if (run >= idle && l != PacketReader::kSe0 && l != PacketReader::kSe1) found = i;
    }
    return found;
}

}  // namespace veltra::usb
