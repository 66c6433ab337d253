// DecodeUSB: low-speed and full-speed USB packets from the D+ and D- channels
// of a SampleWord buffer.
//
// The bits come back from the lines in one of two ways. Low speed walks
// every sample with a phase counter that restarts on each line change, so a
// bit is taken a little before the middle of its cell and then once a bit
// time while the lines stay put. Full speed decides bits on a grid of
// positions that starts at the packet's first change (aligned once, before
// the first bit) and follows the bus clock from change to change (the shared
// BitClock, usb_bit_clock.h: where the grid of a first edge alone lost bits
// on a bus clock off the pod's), and reads the sample after each position
// too, to step over the skew of the two lines at an edge. Both hand line codes to the shared USB
// packet layer (usb_packet.h): unstuffing, SYNC, PID, fields and request names.
//
// Every read stays below the end index: the searches stop one sample short
// of it, a full-speed position must leave room for the two samples after it,
// and the scan through an SE0 stops at the end index (the packet is then cut
// and not printed).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "decoders/decode_frame.h"
#include "decoders/edge_finder.h"
#include "decoders/number_text.h"
#include "usb_bit_clock.h"
#include "usb_packet.h"
#include "usb_packet_check.h"
#include "usb_packet_reader.h"
#include "veltra.h"

namespace veltra::decode {
namespace {

using usb::Packet;

// Line states: bit 0 D+, bit 1 D-.
constexpr std::uint32_t kSe0 = 0;
constexpr std::uint32_t kSe1 = 3;

// A packet of this many codes is runaway traffic and is dropped.
constexpr std::size_t kMaxCodes = 9001;
// Room for every code of a packet, and one more for a short SYNC made whole.
constexpr std::size_t kBitRoom = kMaxCodes + 8;
// An SE0 that lasts this many samples is a bus reset, not an end of packet.
constexpr std::uint32_t kResetSamples = 101;
// DATA packets of this many bits or more print no bytes.
constexpr std::size_t kMaxPrintedBits = 5000;

struct UsbOptions {
    std::uint32_t dplus;  // channel bit numbers
    std::uint32_t dminus;
    bool fullSpeed;
    bool showSof;
    bool comma;
    bool annotations;
    bool hex;
    std::int32_t endpointFilter;  // 999: any
    std::int32_t addressFilter;
    double samplesPerBit;
};

class UsbDecoder {
  public:
    UsbDecoder(DecodeRun& run, const UsbOptions& o, std::uint32_t first, std::uint32_t end)
        : run_(run),
          o_(o),
          s_(run.samples()),
          first_(first),
          end_(end),
          spb_(o.samplesPerBit),
          reader_(o.samplesPerBit) {}

    // Decodes the range; returns the sample index at which the search for a
    // packet stood when the decode ended.
    std::uint32_t decode();

  private:
    // Packet: complete, its end of packet at q. Restart: dropped, search
    // again from next_. End: the decode ends, the search stood at stop_.
    // Bit: (decide only) a bit was stored, go on.
    enum class Outcome { Packet, Restart, End, Bit };

    std::uint32_t lines(std::uint32_t i) const {
        const std::uint32_t w = s_[i];
        return ((w >> o_.dplus) & 1u) | (((w >> o_.dminus) & 1u) << 1);
    }
    // The first sample in [from, end - 1) whose lines differ from the stored
    // state, or the index where the search stopped.
    std::uint32_t findStart(std::uint32_t from, bool& found) const;

    Outcome recoverLow(std::uint32_t x, std::uint32_t& q);
    std::uint32_t alignFirstBit(std::uint32_t x) const;
    Outcome recoverFull(std::uint32_t x, usb::ClockLean lean, std::uint32_t& q);
    Outcome recoverFullFirst(std::uint32_t x, std::uint32_t& q);
    Outcome readWithLean(std::uint32_t x, usb::ClockLean lean, std::uint32_t& q);
    bool wholePacket(Outcome r) const;
    // A bit decided at p with the chosen line state lv.
    Outcome decide(std::uint32_t x, std::uint32_t p, std::uint32_t lv, std::uint32_t& q);
    Outcome endOfPacketOrReset(std::uint32_t x, std::uint32_t p, std::uint32_t& q);
    bool checkOrReadAgain(std::uint32_t x, std::uint32_t idle, std::uint32_t& q);
    void handlePacket(std::uint32_t x, std::uint32_t next, std::size_t count, bool whole);
    // After the fields of a packet that no reading makes whole.
    void mark(bool whole) {
        if (!whole) run_.write("CRC ERROR ", 10);
    }
    void printDataBytes(std::size_t count);

    bool pass() const {
        return (o_.endpointFilter == 999 || o_.endpointFilter == lastEndpoint_) &&
               (o_.addressFilter == 999 || o_.addressFilter == lastAddress_);
    }
    // One-bit entries carry the code itself.
    void sendBits(std::uint32_t sample, std::size_t count) {
        if (!run_.presenter()) return;
        for (std::size_t k = 0; k < count; ++k)
            Presenter().send(0, sample, bits_[k], 1, 1, 0, DecodeTextOffset);
    }

    DecodeRun& run_;
    const UsbOptions& o_;
    const std::uint32_t* s_;
    std::uint32_t first_;
    std::uint32_t end_;
    double spb_;

    std::uint32_t stored_ = 0;  // line state of the last decided bit, or of the idle bus
    std::uint32_t next_ = 0;    // where the next search begins
    std::uint32_t stop_ = 0;    // where the search stood when the decode ended
    std::size_t codes_ = 0;     // codes of the packet in hand, end of packet included
    usb::Unstuffer unstuffer_;
    usb::ClockLean lean_ = usb::ClockLean::Late;  // see recoverFullFirst
    // What the packet in hand was read from, for a reading with another lean.
    std::uint32_t storedBefore_ = 0, nextBefore_ = 0, stopBefore_ = 0;
    bool setupBefore_ = false;
    bool otherMayDiffer_ = false;
    bool resetSeen_ = false;  // the packet in hand turned out a bus reset
    bool setup_ = false;
    std::int32_t lastAddress_ = 999;
    std::int32_t lastEndpoint_ = 999;
    std::uint8_t bits_[kBitRoom];
    // The second reading of a full-speed packet that does not check.
    usb::PacketReader reader_;
    // Where no end of packet begins, for the second reading of a start.
    usb::EndOfPacketSearch endOfPacket_;
};

std::uint32_t UsbDecoder::findStart(std::uint32_t from, bool& found) const {
    found = false;
    if (end_ == 0 || from + 1 >= end_) return from;
    const std::uint32_t mask = (1u << o_.dplus) | (1u << o_.dminus);
    const std::uint32_t levels =
        ((stored_ & 1u) << o_.dplus) | (((stored_ >> 1) & 1u) << o_.dminus);
    const std::uint32_t x = NextChange(s_, from, end_ - 1, mask, levels);
    found = x < end_ - 1;
    return x;
}

UsbDecoder::Outcome UsbDecoder::endOfPacketOrReset(std::uint32_t x, std::uint32_t p,
                                                   std::uint32_t& q) {
    for (std::uint32_t k = p; k < p + kResetSamples; ++k) {
        if (k >= end_) {
            stop_ = x;  // the range ends while the SE0 lasts
            return Outcome::End;
        }
        const std::uint32_t l = lines(k);
        if (l != kSe0) {
            stored_ = l;
            ++codes_;  // the end-of-packet code, which is not unstuffed
            q = k;
            return Outcome::Packet;
        }
    }
    // A bus reset: the packet in hand is forgotten, the search goes on at
    // the first sample after it, on the grid of bits, with the stored state
    // as it was.
    resetSeen_ = true;  // its line is written once the reading is chosen
    for (std::uint32_t j = 0;; ++j) {
        const double at = static_cast<double>(p) + j * spb_;
        if (at >= static_cast<double>(end_)) break;
        const auto r = static_cast<std::uint32_t>(at);
        if (lines(r) != kSe0) {
            next_ = r;
            return Outcome::Restart;
        }
    }
    stop_ = x;
    return Outcome::End;
}

UsbDecoder::Outcome UsbDecoder::decide(std::uint32_t x, std::uint32_t p, std::uint32_t lv,
                                       std::uint32_t& q) {
    if (lv == kSe0) return endOfPacketOrReset(x, p, q);
    std::uint8_t code;
    if (lv == kSe1) {
        code = usb::kCodeSe1;
    } else {
        code = static_cast<std::uint8_t>(1u ^ ((lv ^ stored_) & 1u));
        stored_ = lv;
    }
    unstuffer_.push(bits_, code);
    if (++codes_ >= kMaxCodes) {
        setup_ = false;
        if (o_.fullSpeed) {
            next_ = static_cast<std::uint32_t>(p + spb_);
            if (next_ < end_) stored_ = lines(next_);
        } else {
            next_ = static_cast<std::uint32_t>(p + 2.6 * spb_);
        }
        return Outcome::Restart;
    }
    return Outcome::Bit;
}

UsbDecoder::Outcome UsbDecoder::recoverLow(std::uint32_t x, std::uint32_t& q) {
    const double restart = spb_ / 2 + 1;
    double counter = restart;
    std::uint32_t previous = lines(x);
    for (std::uint32_t p = x;; ++p, counter += 1) {
        if (p + 1 >= end_) {
            stop_ = x;
            return Outcome::End;
        }
        const std::uint32_t l = lines(p);
        if (l != previous) {
            previous = l;
            counter = restart;
        }
        if (counter >= spb_) {
            counter -= spb_;
            const Outcome r = decide(x, p, l, q);
            if (r != Outcome::Bit) return r;
        }
    }
}

std::uint32_t UsbDecoder::alignFirstBit(std::uint32_t x) const {
    return x + usb::firstBitOffset(lines(x), lines(x + 1), lines(x + 2));
}

UsbDecoder::Outcome UsbDecoder::recoverFull(std::uint32_t x, usb::ClockLean lean,
                                            std::uint32_t& q) {
    if (x + 3 >= end_) {
        stop_ = x;
        return Outcome::End;
    }
    usb::BitClock clock(spb_, lean);
    clock.start(alignFirstBit(x));
    // A position that still shows the bit before (both lines change right
    // after it) takes the next sample; on the early lean, which mostly sits
    // on the bit before, so does any other change there (an SE0 too), and on
    // either lean an SE0 there, which would otherwise add a bit that was
    // never sent (a dribble bit) once the grid follows a drifting clock. At
    // one sample a bit (full speed at 12 MHz) the next sample is always the
    // next bit, and taking it would misread every one that is followed by a
    // zero: there the position's own sample is used.
    const bool skew = spb_ > 1.0;
    const bool early = lean == usb::ClockLean::Early;
    std::uint32_t lastRead = x;  // the last sample that a bit's read looked at
    for (;;) {
        const std::uint32_t p = clock.position();
        if (p + 3 >= end_) {
            stop_ = x;
            return Outcome::End;
        }
        const std::uint32_t l0 = lines(p);
        const std::uint32_t l1 = lines(p + 1);
        std::uint32_t lv = l0;
        std::uint32_t edgeAt = p;  // where a change of J and K showed
        if (l0 == kSe0 || l0 == kSe1) {
            lv = l1;
            edgeAt = usb::BitClock::kNoChange;  // says nothing of the cell's start
        } else if (skew && usb::takesNextSample(l0, l1, stored_, early)) {
            lv = l1;
            edgeAt = p + 1;
        }
        const bool change = lv != kSe0 && lv != kSe1 && ((lv ^ stored_) & 1u) != 0;
        // With cells of one sample the change may have shown already in the
        // sample after the last bit's position.
        if (change && edgeAt == p && clock.fractional() && p > lastRead + 1 && lines(p - 1) == lv)
            edgeAt = p - 1;
        lastRead = p;
        // An SE0 taken from the sample after p is measured from there.
        const Outcome r = decide(x, lv == kSe0 && edgeAt == p + 1 ? p + 1 : p, lv, q);
        if (r != Outcome::Bit) {
            otherMayDiffer_ = clock.otherLeanMayDiffer();
            return r;
        }
        clock.advance(change ? edgeAt : usb::BitClock::kNoChange);
    }
}

// A full-speed packet read with the current lean (readings in order:
// usb_bit_clock.h). A reading whose lines slipped and that ends in no packet
// (a bus reset, the end of the range, runaway traffic) is read with the other
// lean at once: no second reading follows it.
UsbDecoder::Outcome UsbDecoder::recoverFullFirst(std::uint32_t x, std::uint32_t& q) {
    storedBefore_ = stored_;
    nextBefore_ = next_;
    stopBefore_ = stop_;
    setupBefore_ = setup_;
    return usb::readWithTheLean(
        lean_, [&](usb::ClockLean lean) { return readWithLean(x, lean, q); },
        [&](Outcome o) { return wholePacket(o); },
        [&](Outcome o) { return o == Outcome::Packet || !otherMayDiffer_; });
}

// One reading of the packet at x; a reading that is not taken leaves no
// trace: the SETUP flag and the search are as before it, and its bus reset
// is only noted.
UsbDecoder::Outcome UsbDecoder::readWithLean(std::uint32_t x, usb::ClockLean lean,
                                             std::uint32_t& q) {
    stored_ = storedBefore_;
    next_ = nextBefore_;
    stop_ = stopBefore_;
    setup_ = setupBefore_;
    codes_ = 0;
    unstuffer_ = usb::Unstuffer{};
    resetSeen_ = false;
    otherMayDiffer_ = false;
    return recoverFull(x, lean, q);
}

bool UsbDecoder::wholePacket(Outcome r) const {
    return r == Outcome::Packet && usb::packetLooksWhole(bits_, unstuffer_.count);
}

// Whether the packet just read (its end of packet at q) is whole. At full
// speed a packet whose lines slipped against the grid, or that does not
// check, is read again from its samples (PacketReader: a grid that follows
// the bus clock to a fraction of a sample, a straight line through its
// transitions, grids held over it); when neither is whole, with the other
// lean. The choice between the first and the second reading is
// PacketReader::secondReadingWins; the first stands also when the second's
// end of packet turns out a bus reset or runs past the range. A DATA packet
// that checks stands however its lines slipped (usb::checkedByCrc16).
bool UsbDecoder::checkOrReadAgain(std::uint32_t x, std::uint32_t idle, std::uint32_t& q) {
    const int first = usb::readingRank(bits_, unstuffer_.count);
    const bool firstWhole = first == usb::kRankWhole;
    if (firstWhole && codes_ >= 2 &&
        (!otherMayDiffer_ || usb::checkedByCrc16(bits_, unstuffer_.count)))
        return true;
    if (!o_.fullSpeed) return firstWhole;
    const bool tryOtherLean = !firstWhole && otherMayDiffer_;
    auto otherLeanReadsItWhole = [&] {
        return tryOtherLean &&
               usb::readWithTheOtherLean(
                   lean_, [&](usb::ClockLean lean) { return readWithLean(x, lean, q); },
                   [&](Outcome o) { return wholePacket(o); });
    };
    usb::PacketReader::Reading again;
    if (idle == kSe0 || idle == kSe1 ||
        !endOfPacket_.mayEnd([this](std::uint32_t i) { return lines(i); }, x, end_, spb_) ||
        !reader_.traceAndRead([this](std::uint32_t i) { return lines(i); }, x, end_, idle, true,
                              first, again))
        return otherLeanReadsItWhole() || firstWhole;
    if (again.rank != usb::kRankWhole && otherLeanReadsItWhole()) return true;
    if (!reader_.secondReadingWins(bits_, unstuffer_.count, first, again)) return firstWhole;
    again = reader_.complete(again);
    const std::uint32_t stored = stored_, next = next_, stop = stop_;
    const std::size_t codes = codes_;
    std::uint32_t at = 0;
    codes_ = again.codes;
    if (endOfPacketOrReset(x, reader_.endOfPacket(), at) != Outcome::Packet) {
        stored_ = stored;
        next_ = next;
        stop_ = stop;
        codes_ = codes;
        resetSeen_ = false;
        return firstWhole;
    }
    std::memcpy(bits_, reader_.bits(), again.count);
    unstuffer_.count = again.count;
    q = at;
    return again.rank == usb::kRankWhole;
}

void UsbDecoder::printDataBytes(std::size_t count) {
    // At most 623 bytes of at most 4 characters each: "%02X" or "%3d" and
    // the separator. A byte with SE1 codes in it weighs up to 765 and takes
    // three digits.
    char text[kMaxPrintedBits];
    char* p = text;
    const char sep = o_.comma ? ',' : ' ';
    for (std::size_t k = 16; k + 19 <= count; k += 8) {
        const std::uint32_t v = usb::byteValue(bits_, count, k);
        p = o_.hex ? PutHex(p, v, 2) : PutDecimal(p, v, 3);
        *p++ = sep;
    }
    run_.write(text, static_cast<std::size_t>(p - text));
}

// A packet that no reading makes whole is printed all the same, with
// "CRC ERROR " after its fields, so that its bytes are never taken for good
// ones. (Earlier versions printed such packets unmarked.)
void UsbDecoder::handlePacket(std::uint32_t x, std::uint32_t next, std::size_t count, bool whole) {
    switch (usb::syncForm(bits_, count)) {
        case usb::SyncForm::Bad:
            return;
        case usb::SyncForm::Whole:
            break;
        case usb::SyncForm::Short:
            count = usb::realignShortSync(bits_, count);
            break;
    }
    const Packet packet = usb::plainBits(bits_, count, 8, 8)
                              ? usb::packetOfPid(usb::fieldValue(bits_, count, 8, 8))
                              : Packet::Unknown;
    switch (packet) {
        case Packet::Setup:
        case Packet::Out:
        case Packet::In: {
            lastAddress_ = static_cast<std::int32_t>(usb::tokenAddress(bits_, count));
            lastEndpoint_ = static_cast<std::int32_t>(usb::tokenEndpoint(bits_, count));
            if (run_.presenter()) {
                run_.event(next, 4);
                run_.event(next, 1);
                sendBits(next, count < 32 ? count : 32);
            }
            if (o_.annotations && pass()) {
                if (packet == Packet::Setup) run_.write("\n", 1);
                run_.lineHead(x);
                run_.write(packet == Packet::Setup ? "SETUP "
                           : packet == Packet::Out ? "OUT   "
                                                   : "IN    ",
                           6);
                run_.print(" Add:%d  EndPoint:%d ", lastAddress_, lastEndpoint_);
                mark(whole);
            }
            setup_ = packet == Packet::Setup;
            break;
        }
        case Packet::Sof:
            if (o_.annotations && o_.showSof) {
                run_.lineHead(x);
                run_.print("SOF   %d", static_cast<int>(usb::sofFrame(bits_, count)));
                if (!whole) run_.write(" CRC ERROR", 10);
                run_.write("\n", 1);
            }
            setup_ = false;
            break;
        case Packet::Data0:
        case Packet::Data1: {
            const bool passes = pass();
            if (setup_) {
                setup_ = false;
                usb::SetupRequest request;
                if (usb::readSetupRequest(bits_, count, request) && passes && o_.annotations) {
                    char name[128];
                    run_.write(name, usb::formatRequest(name, sizeof name, request,
                                                        usb::RequestStyle::Decoder));
                }
            }
            sendBits(next, count);
            if (!passes) break;
            if (o_.annotations) run_.write(packet == Packet::Data0 ? "DATA0 " : "DATA1 ", 6);
            if (count < kMaxPrintedBits) printDataBytes(count);
            mark(whole);
            run_.write(o_.annotations ? " " : "\n", 1);
            break;
        }
        case Packet::Ack:
        case Packet::Nak:
        case Packet::Stall:
            sendBits(next, 16);
            if (o_.annotations && pass()) {
                if (packet == Packet::Ack)
                    run_.write("ACK ", 4);
                else if (packet == Packet::Nak)
                    run_.write("NAK ", 4);
                else
                    run_.write("STALL ", 6);
                mark(whole);
                run_.write("\n", 1);
            }
            run_.event(next, 2);
            break;
        case Packet::Unknown:
            break;
    }
}

std::uint32_t UsbDecoder::decode() {
    if (first_ < end_) stored_ = lines(first_);
    next_ = first_;
    for (;;) {
        bool found;
        const std::uint32_t x = findStart(next_, found);
        if (!found) return x;
        codes_ = 0;
        unstuffer_ = usb::Unstuffer{};
        std::uint32_t q = 0;
        resetSeen_ = false;
        const std::uint32_t idle = stored_;
        // A start that cannot begin a packet is given up at once: the search
        // goes on where the lines next rest, after an SE0 there as after an
        // end of packet (or a bus reset).
        const bool hopeless =
            o_.fullSpeed && idle != kSe0 && idle != kSe1 &&
            !reader_.mayBeginPacket([this](std::uint32_t i) { return lines(i); }, x, end_, idle);
        if (hopeless) {
            unsigned level = 0;
            const std::uint32_t rest =
                usb::nextRest([this](std::uint32_t i) { return lines(i); }, x, end_, spb_, level);
            if (rest >= end_) return x;
            if (level != kSe0) {
                next_ = rest;
                stored_ = level;
                continue;
            }
            const Outcome r = endOfPacketOrReset(x, rest, q);
            if (resetSeen_ && o_.annotations) run_.write("USB RESET\n", 10);
            if (r == Outcome::End) return stop_;
            if (r == Outcome::Restart) continue;
        }
        const Outcome r = hopeless       ? Outcome::Packet
                          : o_.fullSpeed ? recoverFullFirst(x, q)
                                         : recoverLow(x, q);
        if (!hopeless && resetSeen_ && o_.annotations) run_.write("USB RESET\n", 10);
        if (r == Outcome::End) return stop_;
        if (r == Outcome::Restart) continue;
        // A first reading cut short by the lines' skew is read again too.
        const bool whole = !hopeless && checkOrReadAgain(x, idle, q);
        // A complete packet, its end of packet seen at q.
        if (q + 1 >= end_) return x;
        const auto next = static_cast<std::uint32_t>(q + spb_ + 1);
        if (next >= end_) return next;
        next_ = next;
        stored_ = lines(next);
        // A one-sample SE0 or SE1 there is the crossing of the next packet's
        // first change, which comes as early as two bit times after the end
        // of packet: the bus is idle as it was after the end of packet, so
        // that the change is the start of that packet.
        if ((stored_ == kSe0 || stored_ == kSe1) && lines(q) != kSe0 && lines(q) != kSe1)
            stored_ = lines(q);
        if (hopeless) continue;
        if (codes_ < 2) {
            setup_ = false;
            continue;
        }
        handlePacket(x, next, unstuffer_.count, whole);
    }
}

}  // namespace
}  // namespace veltra::decode

extern "C" VELTRA_API int32_t DecodeUSB(const uint32_t* samples, const char* outputFile,
                                        int32_t first, int32_t end, int32_t sampleCount,
                                        int32_t endpointFilter, int32_t addressFilter,
                                        int32_t dplusChannel, int32_t dminusChannel, int32_t speed,
                                        int32_t rateCode, int32_t showSof, int32_t separator,
                                        int32_t annotations, int32_t hex, const char* protocolFile,
                                        const char* packetFile, char* errorText) {
    using namespace veltra::decode;
    DecodeRun run(FrameArgs{samples, outputFile, first, end, static_cast<std::uint32_t>(rateCode),
                            protocolFile, packetFile, errorText});
    if (!run.start()) return 0;

    // The caller's sample count bounds the range once more. A range that
    // then ends before it begins (it lies past the caller's buffer) is
    // empty: nothing is read.
    // Worked in 64 bits: a count of INT32_MIN has no last index in 32.
    std::int64_t lo = run.first();
    std::int64_t hi = run.end();
    if (lo > hi) std::swap(lo, hi);
    hi = std::min<std::int64_t>(hi, std::int64_t{sampleCount} - 1);
    if (hi < lo) hi = lo;

    UsbOptions o{};
    o.dplus = static_cast<std::uint32_t>(dplusChannel) & 31u;
    o.dminus = static_cast<std::uint32_t>(dminusChannel) & 31u;
    o.fullSpeed = speed != 0;
    o.showSof = showSof != 0;
    o.comma = separator == 1;
    o.annotations = annotations != 0;
    o.hex = hex != 0;
    o.endpointFilter = endpointFilter;
    o.addressFilter = addressFilter;
    o.samplesPerBit = static_cast<double>(run.rate()) / (o.fullSpeed ? 12'000'000.0 : 1'500'000.0);

    UsbDecoder decoder(run, o, static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi));
    const std::uint32_t stop = decoder.decode();
    run.refreshCopy();
    return run.finish(stop);
}
