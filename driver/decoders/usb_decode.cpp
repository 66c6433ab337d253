// USBDecode: the older USB decoder, over one byte a sample.
//
// It shares the packet layer (usb_packet.h) with DecodeUSB and the live
// decoder, but keeps its own rules where they differ: the line state is read
// again at every packet search, PIDs are matched by their first four bits,
// the SYNC is not checked, the end of packet code is unstuffed with the
// rest, a full-speed SE0 of seven samples is a bus reset (none at low
// speed), and the full-speed grid moves one sample later when it finds
// itself on an edge. The full-speed grid follows the bus clock from change
// to change (the shared BitClock, usb_bit_clock.h), where a grid fixed by
// the packet's first edge lost bits on a bus clock off the pod's. It writes usb.txt in the current
// folder with plain texts and hands the data bytes back in the caller's array, each packet's bytes
// after its time in milliseconds.
//
// Every read stays below the end index, which lies inside the caller's
// buffer: the searches stop one sample short of it, a bit position there ends
// the decode (the range ends inside the packet), and the reset test reads
// its seven samples only when they lie before the end index.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <utility>

#include "decoders/decode_frame.h"
#include "text/c_format.h"
#include "text/crlf_file.h"
#include "usb_bit_clock.h"
#include "usb_packet.h"
#include "usb_packet_check.h"
#include "usb_packet_reader.h"
#include "veltra.h"

namespace veltra::decode {
namespace {

using usb::Packet;

constexpr std::uint32_t kSe0 = 0;
constexpr std::uint32_t kSe1 = 3;
constexpr std::size_t kMaxCodes = 9001;
// A full-speed SE0 that lasts this many samples is a bus reset.
constexpr std::uint32_t kResetSamples = 7;

struct Options {
    std::uint32_t dplus;  // bit numbers in a sample byte
    std::uint32_t dminus;
    bool fullSpeed;
    bool showSof;
    std::int32_t endpointFilter;  // 999: any
    std::int32_t addressFilter;
    std::int32_t rate;
    double samplesPerBit;
};

class OlderUsbDecoder {
  public:
    OlderUsbDecoder(const std::uint8_t* samples, std::uint32_t first, std::uint32_t end,
                    const Options& o, text::CrlfFile& file, std::uint8_t* array,
                    std::int32_t arraySize)
        : s_(samples),
          first_(first),
          end_(end),
          o_(o),
          spb_(o.samplesPerBit),
          file_(file),
          array_(array),
          arraySize_(arraySize),
          reader_(o.samplesPerBit) {}

    void decode();
    std::int32_t stored() const { return count_; }

  private:
    enum class Outcome { Packet, Restart, End, Bit };

    std::uint32_t lines(std::uint32_t i) const {
        const std::uint32_t v = s_[i];
        return ((v >> o_.dplus) & 1u) | (((v >> o_.dminus) & 1u) << 1);
    }
    Outcome recoverLow(std::uint32_t x, std::uint32_t& q);
    std::uint32_t alignFirstBit(std::uint32_t x) const;
    Outcome recoverFull(std::uint32_t x, usb::ClockLean lean, std::uint32_t& q);
    Outcome recoverFullFirst(std::uint32_t x, std::uint32_t& q);
    Outcome readWithLean(std::uint32_t x, usb::ClockLean lean, std::uint32_t& q);
    bool wholePacket(Outcome r) const;
    Outcome push(std::uint32_t p, std::uint32_t lv);
    bool checkOrReadAgain(std::uint32_t x, std::uint32_t idle, std::uint32_t& q);
    void dropDribbleBit();
    void handlePacket(std::uint32_t x, std::size_t count, bool whole);
    // After the fields of a packet that no reading makes whole.
    void mark(bool whole) {
        if (!whole) put("CRC ERROR ");
    }

    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void put(const char* text) { file_.write(text, std::strlen(text)); }
    void store(std::uint8_t byte) {
        if (count_ < arraySize_) array_[count_++] = byte;
    }
    bool pass() const {
        return (o_.endpointFilter == 999 || o_.endpointFilter == lastEndpoint_) &&
               (o_.addressFilter == 999 || o_.addressFilter == lastAddress_);
    }

    const std::uint8_t* s_;
    std::uint32_t first_;
    std::uint32_t end_;
    const Options& o_;
    double spb_;
    text::CrlfFile& file_;
    std::uint8_t* array_;
    std::int32_t arraySize_;
    std::int32_t count_ = 0;

    std::uint32_t stored_ = 0;
    std::uint32_t next_ = 0;
    std::size_t codes_ = 0;
    usb::Unstuffer unstuffer_;
    usb::ClockLean lean_ = usb::ClockLean::Late;  // see recoverFullFirst
    // What the packet in hand was read from, for a reading with another lean.
    std::uint32_t storedBefore_ = 0, nextBefore_ = 0;
    bool setupBefore_ = false;
    bool otherMayDiffer_ = false;
    bool resetSeen_ = false;  // the packet in hand turned out a bus reset
    bool setup_ = false;
    std::int32_t lastAddress_ = 999;
    std::int32_t lastEndpoint_ = 999;
    std::uint8_t bits_[kMaxCodes + 8];
    // The second reading of a full-speed packet that does not check.
    usb::PacketReader reader_;
};

void OlderUsbDecoder::print(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = text::vcformat(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0)
        file_.write(buffer, static_cast<std::size_t>(n) < sizeof buffer
                                ? static_cast<std::size_t>(n)
                                : sizeof buffer - 1);
}

OlderUsbDecoder::Outcome OlderUsbDecoder::push(std::uint32_t p, std::uint32_t lv) {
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
        next_ = static_cast<std::uint32_t>(p + 2.6 * spb_);
        return Outcome::Restart;
    }
    return Outcome::Bit;
}

OlderUsbDecoder::Outcome OlderUsbDecoder::recoverLow(std::uint32_t x, std::uint32_t& q) {
    const double restart = spb_ / 2 + 1;
    double counter = restart;
    std::uint32_t previous = lines(x);
    for (std::uint32_t p = x;; ++p, counter += 1) {
        if (p + 1 >= end_) return Outcome::End;
        const std::uint32_t l = lines(p);
        if (l != previous) {
            previous = l;
            counter = restart;
        }
        if (counter < spb_) continue;
        counter -= spb_;
        if (l == kSe0) {
            // Low speed knows no bus reset: any SE0 ends the packet at once.
            unstuffer_.push(bits_, usb::kCodeSe0);
            ++codes_;
            q = p;
            return Outcome::Packet;
        }
        const Outcome r = push(p, l);
        if (r != Outcome::Bit) return r;
    }
}

// Aligned by the D+ line only: one sample on when D+ changes right after x
// and then stays, and x shows SE0 or SE1 (the lines' skew). A clean change
// to J or K at x is the first bit even when it lasts one sample, as the
// first SYNC cell can on a bus clock faster than the pod's.
std::uint32_t OlderUsbDecoder::alignFirstBit(std::uint32_t x) const {
    const std::uint32_t l0 = lines(x);
    const std::uint32_t a0 = l0 & 1u, a1 = lines(x + 1) & 1u, a2 = lines(x + 2) & 1u;
    if (a0 == a1 && a0 != a2) return x;
    if (a1 == a2 && a0 != a2 && (l0 == kSe0 || l0 == kSe1)) return x + 1;
    return x;
}

OlderUsbDecoder::Outcome OlderUsbDecoder::recoverFull(std::uint32_t x, usb::ClockLean lean,
                                                      std::uint32_t& q) {
    usb::BitClock clock(spb_, lean);
    // A first cell may hold one sample at 16 MHz: the alignment would step
    // past it; the clock follows from the changed sample itself.
    clock.start(clock.fractional() ? x : alignFirstBit(x));
    // On an edge (both lines change right after the position) the bit is
    // taken one sample later and the grid starts again from there; on the
    // early lean, which mostly sits on the bit before, so is any other
    // change there (an SE0 too), and on either lean an SE0 there, which
    // would otherwise add a bit that was never sent (a dribble bit, which
    // this decoder would print as one more byte) once the grid follows a
    // drifting clock. At one sample a bit the next sample is the next bit,
    // so the position's own sample is used there.
    const bool skew = spb_ > 1.0;
    const bool early = lean == usb::ClockLean::Early;
    // With a fraction of a sample over whole samples a bit (16 MHz) a cell
    // may hold one sample: a change at p followed by another at p + 1 is two
    // bits, so p + 1 counts only when p still shows the bit before, as in
    // DecodeUSB. The packet's first changed sample is its first bit even
    // when the lines change back right after it (a first SYNC cell of one
    // sample on a bus clock faster than the pod's).
    const bool fraction = clock.fractional();
    std::uint32_t lastRead = x;
    for (;;) {
        const std::uint32_t p = clock.position();
        if (p + 1 >= end_) return Outcome::End;
        const std::uint32_t l0 = lines(p);
        const std::uint32_t l1 = lines(p + 1);
        std::uint32_t lv = l0;
        std::uint32_t at = p;
        std::uint32_t edgeAt = usb::BitClock::kNoChange;
        if (l0 == kSe0 || l0 == kSe1) {
            lv = l1;
        } else if (skew && (((l0 ^ l1) == 3u && (!fraction || (l0 & 1u) == (stored_ & 1u)) &&
                             !(p == x && l1 == stored_)) ||
                            (l0 == stored_ && l1 != l0 && (early || l1 == kSe0)))) {
            lv = l1;
            at = p + 1;
            edgeAt = p + 1;
        } else if (((l0 ^ stored_) & 1u) != 0) {
            edgeAt = p;
            // With cells of one sample the change may have shown already in
            // the sample after the last bit's position.
            if (fraction && p > lastRead + 1 && lines(p - 1) == l0) edgeAt = p - 1;
        }
        lastRead = p;
        otherMayDiffer_ = clock.otherLeanMayDiffer();
        if (lv == kSe0) {
            bool reset = at + kResetSamples - 1 >= end_;
            if (!reset) {
                reset = true;
                for (std::uint32_t j = at; j < at + kResetSamples; ++j)
                    if (lines(j) != kSe0) reset = false;
            }
            if (!reset) {
                unstuffer_.push(bits_, usb::kCodeSe0);
                ++codes_;
                q = at;
                return Outcome::Packet;
            }
            resetSeen_ = true;  // its line is written once the reading is chosen
            for (std::uint32_t j = 0;; ++j) {
                const double r = at + j * spb_;
                if (r + 1 >= static_cast<double>(end_)) return Outcome::End;
                const auto i = static_cast<std::uint32_t>(r);
                if (lines(i) != kSe0) {
                    next_ = i;
                    return Outcome::Restart;
                }
            }
        }
        const Outcome r = push(at, lv);
        if (r != Outcome::Bit) return r;
        clock.advance(edgeAt);
    }
}

// A full-speed packet read with the current lean (readings in order:
// usb_bit_clock.h). A reading whose lines slipped and that ends in no packet
// is read with the other lean at once: no second reading follows it. A
// reading is whole with its end-of-packet code aside and with a whole SYNC,
// as this decoder reads the PID at bit 8 whatever the SYNC.
OlderUsbDecoder::Outcome OlderUsbDecoder::recoverFullFirst(std::uint32_t x, std::uint32_t& q) {
    storedBefore_ = stored_;
    nextBefore_ = next_;
    setupBefore_ = setup_;
    return usb::readWithTheLean(
        lean_, [&](usb::ClockLean lean) { return readWithLean(x, lean, q); },
        [&](Outcome o) { return wholePacket(o); },
        [&](Outcome o) { return o == Outcome::Packet || !otherMayDiffer_; });
}

// One reading of the packet at x; a reading that is not taken leaves no
// trace.
OlderUsbDecoder::Outcome OlderUsbDecoder::readWithLean(std::uint32_t x, usb::ClockLean lean,
                                                       std::uint32_t& q) {
    stored_ = storedBefore_;
    next_ = nextBefore_;
    setup_ = setupBefore_;
    codes_ = 0;
    unstuffer_ = usb::Unstuffer{};
    resetSeen_ = false;
    otherMayDiffer_ = false;
    return recoverFull(x, lean, q);
}

bool OlderUsbDecoder::wholePacket(Outcome r) const {
    return r == Outcome::Packet && unstuffer_.count > 0 &&
           usb::packetLooksWhole(bits_, unstuffer_.count - 1, false);
}

// Whether the packet just read (its end of packet seen at q) is whole, its
// SYNC included. At full speed a packet whose lines slipped against the
// grid, or that does not check, is read again from its samples
// (PacketReader: a grid that follows the bus clock to a fraction of a
// sample, a straight line through its transitions, grids held over it);
// when neither is whole, with the other lean. The choice between the first
// and the second reading is PacketReader::secondReadingWins; the first
// stands also when the second's end of packet is a bus reset. A DATA packet
// that checks stands however its lines slipped (usb::checkedByCrc16).
bool OlderUsbDecoder::checkOrReadAgain(std::uint32_t x, std::uint32_t idle, std::uint32_t& q) {
    int first = unstuffer_.count ? usb::readingRank(bits_, unstuffer_.count - 1, false) : 0;
    bool firstWhole = first == usb::kRankWhole;
    if (firstWhole && codes_ >= 2 &&
        (!otherMayDiffer_ || usb::checkedByCrc16(bits_, unstuffer_.count - 1))) {
        dropDribbleBit();
        return true;
    }
    if (!o_.fullSpeed) {
        if (firstWhole) dropDribbleBit();
        return firstWhole;
    }
    const bool tryOtherLean = !firstWhole && otherMayDiffer_;
    auto otherLeanReadsItWhole = [&] {
        if (!tryOtherLean ||
            !usb::readWithTheOtherLean(
                lean_, [&](usb::ClockLean lean) { return readWithLean(x, lean, q); },
                [&](Outcome o) { return wholePacket(o); }))
            return false;
        dropDribbleBit();
        return true;
    };
    if (firstWhole) dropDribbleBit();
    usb::PacketReader::Reading again;
    if (idle == kSe0 || idle == kSe1 ||
        !reader_.traceAndRead([this](std::uint32_t i) { return lines(i); }, x, end_, idle, false,
                              first, again))
        return otherLeanReadsItWhole() || firstWhole;
    if (again.rank != usb::kRankWhole && otherLeanReadsItWhole()) return true;
    if (!reader_.secondReadingWins(bits_, unstuffer_.count - 1, first, again)) return firstWhole;
    again = reader_.complete(again);
    const std::uint32_t e = reader_.endOfPacket();
    if (e + kResetSamples - 1 >= end_) return firstWhole;
    for (std::uint32_t j = e; j < e + kResetSamples; ++j)
        if (lines(j) != kSe0) {
            std::memcpy(bits_, reader_.bits(), again.count);
            bits_[again.count] = usb::kCodeSe0;
            unstuffer_.count = again.count + 1;
            codes_ = again.codes + 1;
            q = e;
            return again.rank == usb::kRankWhole;
        }
    return firstWhole;  // a bus reset: the first reading stands
}

// A whole packet read with one bit more than whole bytes before its end of
// packet code (a bit read from its last cell as the SE0 began, which a
// wobbly edge makes) loses that bit: its byte loop would print the CRC's
// first byte as data.
void OlderUsbDecoder::dropDribbleBit() {
    const std::size_t n = unstuffer_.count;
    if (n < 10 || (n - 1 - 8) % 8 != 1) return;
    bits_[n - 2] = bits_[n - 1];
    --unstuffer_.count;
    --codes_;
}

// A packet that no reading makes whole is printed all the same, with
// "CRC ERROR " after its fields, so that its bytes are never taken for good
// ones. (Earlier versions printed such packets unmarked.)
void OlderUsbDecoder::handlePacket(std::uint32_t x, std::size_t count, bool whole) {
    const std::int32_t time = SamplesToMilliseconds(static_cast<std::int32_t>(x), o_.rate);
    // The first four PID bits, each a plain 0 or 1.
    Packet packet = Packet::Unknown;
    if (usb::plainBits(bits_, count, 8, 4))
        packet = usb::packetOfPidNibble(usb::fieldValue(bits_, count, 8, 4));

    if ((packet == Packet::Data0 || packet == Packet::Data1) && setup_) {
        setup_ = false;
        usb::SetupRequest request;
        if (usb::readSetupRequest(bits_, count, request) && pass()) {
            char name[128];
            file_.write(name,
                        usb::formatRequest(name, sizeof name, request, usb::RequestStyle::Decoder));
        }
    }
    switch (packet) {
        case Packet::Setup:
        case Packet::Out:
        case Packet::In:
            lastAddress_ = static_cast<std::int32_t>(usb::tokenAddress(bits_, count));
            lastEndpoint_ = static_cast<std::int32_t>(usb::tokenEndpoint(bits_, count));
            if (pass()) {
                print(packet == Packet::Setup ? " \n%010d " : " %010d ", time);
                put(packet == Packet::Setup ? "SETUP "
                    : packet == Packet::Out ? "OUT   "
                                            : "IN    ");
                print(" Add:%d  EndPoint:%d ", lastAddress_, lastEndpoint_);
                mark(whole);
            }
            setup_ = packet == Packet::Setup;
            break;
        case Packet::Sof:
            if (o_.showSof) {
                print(" %010d SOF   %d", time, static_cast<int>(usb::sofFrame(bits_, count)));
                if (!whole) put(" CRC ERROR");
            }
            setup_ = false;
            break;
        case Packet::Data0:
        case Packet::Data1:
            if (!pass()) break;
            // The caller's array takes only data that checks: the bytes of a
            // packet marked "CRC ERROR" (line noise, a misread packet) are
            // no data.
            if (whole)
                for (int k = 0; k < 4; ++k)
                    store(static_cast<std::uint8_t>(static_cast<std::uint32_t>(time) >> (8 * k)));
            put(packet == Packet::Data0 ? "DATA0 " : "DATA1 ");
            for (std::size_t k = 16; k + 18 <= count; k += 8) {
                const std::uint32_t v = usb::byteValue(bits_, count, k);
                print("%02X ", v);
                if (whole) store(static_cast<std::uint8_t>(v));
            }
            mark(whole);
            put(" ");
            break;
        case Packet::Ack:
        case Packet::Nak:
        case Packet::Stall:
            if (!pass()) break;
            put(packet == Packet::Ack ? "ACK " : packet == Packet::Nak ? "NAK " : "STALL ");
            mark(whole);
            put("\n");
            break;
        case Packet::Unknown:
            put("Invalid Token \n");
            break;
    }
}

void OlderUsbDecoder::decode() {
    next_ = first_;
    for (;;) {
        if (next_ + 1 >= end_) return;
        stored_ = lines(next_);
        // A search that begins inside an SE0 (a long one at low speed, which
        // ends a packet at its first bit and is no reset there) would take
        // the SE0's end for the start of a packet that swallows the next
        // real one: it begins after the SE0, from the idle bus.
        while (stored_ == kSe0 && next_ + 1 < end_) stored_ = lines(++next_);
        if (next_ + 1 >= end_) return;
        std::uint32_t x = next_;
        while (x + 1 < end_ && lines(x) == stored_) ++x;
        if (x + 1 >= end_) return;
        codes_ = 0;
        unstuffer_ = usb::Unstuffer{};
        std::uint32_t q = 0;
        const std::uint32_t idle = stored_;
        // A start that cannot begin a packet is given up at once: the search
        // goes on where the lines next rest (a bus reset there is reported).
        if (o_.fullSpeed && idle != kSe0 && idle != kSe1 &&
            !reader_.mayBeginPacket([this](std::uint32_t i) { return lines(i); }, x, end_, idle)) {
            unsigned level = 0;
            const std::uint32_t rest =
                usb::nextRest([this](std::uint32_t i) { return lines(i); }, x, end_, spb_, level);
            if (rest >= end_) return;
            if (level == kSe0 && rest + kResetSamples - 1 < end_) {
                bool reset = true;
                for (std::uint32_t j = rest; j < rest + kResetSamples; ++j)
                    if (lines(j) != kSe0) reset = false;
                if (reset) put("USB RESET\n");
            }
            next_ = rest;
            continue;
        }
        const Outcome r = o_.fullSpeed ? recoverFullFirst(x, q) : recoverLow(x, q);
        if (resetSeen_) put("USB RESET\n");
        if (r == Outcome::End) return;
        if (r == Outcome::Restart) continue;
        // A first reading cut short by the lines' skew is read again too.
        const bool whole = checkOrReadAgain(x, idle, q);
        if (q + 1 >= end_) return;
        const auto next = static_cast<std::uint32_t>(q + 2.7 * spb_ + 1);
        if (next >= end_) return;
        next_ = next;
        if (codes_ < 2) {
            setup_ = false;
            continue;
        }
        handlePacket(x, unstuffer_.count, whole);
        // A start that no reading gives a SYNC was no packet (noise whose
        // first changes looked like one), and its reading may have run on
        // through idle bus into real packets after the noise: the search
        // goes on after the last stretch of idle bus in it, which no packet
        // holds (bit stuffing changes the lines at least every seven bits).
        if (o_.fullSpeed && usb::syncForm(bits_, unstuffer_.count) == usb::SyncForm::Bad) {
            const std::uint32_t idleEnd =
                usb::lastIdle([this](std::uint32_t i) { return lines(i); }, x, q, spb_);
            if (idleEnd < next_) next_ = idleEnd;
        }
    }
}

}  // namespace
}  // namespace veltra::decode

extern "C" VELTRA_API int32_t USBDecode(const uint8_t* samples, int32_t sampleCount,
                                        int32_t endpointFilter, int32_t addressFilter,
                                        uint8_t* dataOut, int32_t dataSize, int32_t first,
                                        int32_t end, int32_t dplusBit, int32_t dminusBit,
                                        int32_t speed, int32_t rateCode, int32_t showSof) {
    using namespace veltra;
    using namespace veltra::decode;
    // Without a sample rate there is no bit time; bit numbers outside a byte
    // name no line. There is no error text: nothing is written.
    const std::int32_t rate = RateFromCode(static_cast<std::uint32_t>(rateCode));
    if (rate == 0 || !samples || dplusBit < 0 || dplusBit > 7 || dminusBit < 0 || dminusBit > 7)
        return 0;
    if (!dataOut || dataSize < 0) dataSize = 0;

    // Worked in 64 bits: a count of INT32_MIN has no last index in 32.
    std::int64_t lo = first;
    std::int64_t hi = end;
    if (lo > hi) std::swap(lo, hi);
    if (lo < 0) lo = 0;
    hi = std::min<std::int64_t>(hi, std::int64_t{sampleCount} - 1);
    if (hi < lo) hi = lo;  // a range past the buffer: nothing to read

    text::CrlfFile file;
    if (!file.open("usb.txt")) return 0;
    char head[64];
    if (addressFilter == 999)
        file.write("Showing all address\n");
    else
        file.write(head,
                   static_cast<std::size_t>(text::cformat(
                       head, sizeof head, "Showing only device address %d\n", addressFilter)));

    Options o{};
    o.dplus = static_cast<std::uint32_t>(dplusBit);
    o.dminus = static_cast<std::uint32_t>(dminusBit);
    o.fullSpeed = speed != 0;
    o.showSof = showSof != 0;
    o.endpointFilter = endpointFilter;
    o.addressFilter = addressFilter;
    o.rate = rate;
    o.samplesPerBit = static_cast<double>(rate) / (o.fullSpeed ? 12'000'000.0 : 1'500'000.0);
    OlderUsbDecoder decoder(samples, static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi),
                            o, file, dataOut, dataSize);
    decoder.decode();
    file.close();
    return decoder.stored();
}
