/*
 * Generates USB low- and full-speed traffic as D+ and D- levels on a Waveform. The byte-level
 * calls (token, sof, data, handshake and the transactions) build packet bytes with their CRCs.
 * packet then puts the sync bits in front, records the packet in sent_, and passes the bits to
 * sendBits, which NRZI-encodes and bit-stuffs them. drive sets each line state, applying the
 * optional clock offset, jitter and skew. UsbTraffic draws random frame markers, transactions and
 * resets one step at a time, and UsbStimulus hands each step's samples to the pod.
 */
#include "sim/usb.h"

#include <algorithm>
#include <cmath>

namespace veltra::sim {

std::uint8_t usbCrc5(std::uint16_t bits11) {
    // x^5 + x^2 + 1, shifted least significant bit first (reflected 0x14),
    // preset to all ones, sent inverted.
    std::uint8_t crc = 0x1F;
    for (int i = 0; i < 11; ++i) {
        const unsigned bit = (bits11 >> i) & 1u;
        crc = ((crc ^ bit) & 1u) ? static_cast<std::uint8_t>((crc >> 1) ^ 0x14)
                                 : static_cast<std::uint8_t>(crc >> 1);
    }
    return static_cast<std::uint8_t>(~crc & 0x1F);
}

std::uint16_t usbCrc16(std::span<const std::uint8_t> payload) {
    // x^16 + x^15 + x^2 + 1, reflected (0xA001), preset to all ones, inverted.
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t byte : payload) {
        crc ^= byte;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1u) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                             : static_cast<std::uint16_t>(crc >> 1);
    }
    return static_cast<std::uint16_t>(~crc);
}

// Eight bytes in order, each 16-bit field low byte first; e.g. value 0x0100 gives 0x00, then 0x01.
std::array<std::uint8_t, 8> UsbSetupRequest::bytes() const {
    return {requestType,
            request,
            static_cast<std::uint8_t>(value),
            static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(index),
            static_cast<std::uint8_t>(index >> 8),
            static_cast<std::uint8_t>(length),
            static_cast<std::uint8_t>(length >> 8)};
}

UsbBus::UsbBus(Waveform& wave, UsbSpeed speed, std::uint32_t dplus, std::uint32_t dminus)
    : wave_(wave),
      speed_(speed),
      bitTime_(speed == UsbSpeed::Full ? 1.0 / 12e6 : 1.0 / 1.5e6),
      dplus_(dplus),
      dminus_(dminus),
      mask_(dplus | dminus),
      j_(speed == UsbSpeed::Full ? dplus : dminus),
      k_(speed == UsbSpeed::Full ? dminus : dplus) {
    drive(j_);
}

void UsbBus::setClock(double offsetPpm, double jitterBits, std::uint64_t seed) {
    const double nominal = speed_ == UsbSpeed::Full ? 1.0 / 12e6 : 1.0 / 1.5e6;
    // A positive ppm offset shortens the bit; e.g. +500 ppm at full speed gives about 83.29 ns
    // instead of 83.33 ns.
    bitTime_ = nominal / (1.0 + offsetPpm * 1e-6);
    jitter_ = jitterBits * bitTime_;
    jitterRng_.seed(seed);
}

void UsbBus::drive(std::uint32_t state) {
    // A crossing is a change that flips both lines at once, such as J to K; skew applies only to
    // crossings.
    const bool crossing = skew_ != 0.0 && ((wave_.levels() ^ state) & mask_) == mask_;
    // lastEdge_ ends up holding the time the change is actually made, which sendBits reads to find
    // a packet's first edge.
    lastEdge_ = wave_.now();
    if (jitter_ <= 0.0 && !crossing) {
        wave_.setBits(mask_, state);
        return;
    }
    // The waveform keeps the ideal time: the change is made a little before
    // or after it, and the time goes back to it.
    double d = 0.0;
    if (jitter_ > 0.0) {
        std::uniform_real_distribution<double> move(-jitter_, jitter_);
        d = move(jitterRng_);
    }
    if (!crossing) {
        lastEdge_ += d;
        wave_.advance(d);
        wave_.setBits(mask_, state);
        wave_.advance(-d);
        return;
    }
    // With skew, one line changes half the skew before the jittered time and the other half after;
    // positive skew moves D- first. E.g. skew 10 ns with no jitter: D- changes at -5 ns and D+ at
    // +5 ns.
    const double half = std::fabs(skew_) / 2;
    lastEdge_ += d - half;
    const std::uint32_t first = skew_ > 0 ? dminus_ : dplus_;
    wave_.advance(d - half);
    wave_.setBits(first, state);
    wave_.advance(2 * half);
    wave_.setBits(mask_ & ~first, state);
    // The net advance is (d-half) + 2*half + (-d-half) = 0, so the wave's time is back where it
    // started.
    wave_.advance(-d - half);
}

void UsbBus::idle(double bits) {
    drive(j_);
    holdBits(bits);
}

void UsbBus::se0(double bits) {
    drive(0);
    holdBits(bits);
}

void UsbBus::se1(double bits) {
    drive(mask_);
    holdBits(bits);
}

void UsbBus::reset(double seconds) {
    UsbPacketRecord r;
    r.reset = true;
    r.startTime = wave_.now();
    r.startSample = wave_.sampleAt(r.startTime);
    sent_.push_back(std::move(r));
    drive(0);
    wave_.advance(seconds);
    drive(j_);
}

void UsbBus::endOfPacket() {
    // The lines are left in J without being held, so the caller's next idle or packet decides how
    // long J lasts.
    se0(2.0);
    drive(j_);
}

void UsbBus::lineBits(std::span<const std::uint8_t> bits, bool stuff, bool eop) {
    sendBits(bits, stuff, eop);
}

double UsbBus::sendBits(std::span<const std::uint8_t> bits, bool stuff, bool eop) {
    // NRZI starting from J: a zero switches between J and K, and a one keeps the state. E.g. the
    // sync bits 0000000 1 give K J K J K J K K.
    std::uint32_t state = j_;
    int ones = 0;
    double first = wave_.now();
    bool sent = false;
    auto send = [&](bool one) {
        if (!one) state = (state == j_) ? k_ : j_;
        drive(state);
        // first takes the actual (jittered or skewed) time of the first change. With no bits, it
        // is the wave's time at the call.
        if (!sent) first = lastEdge_;
        sent = true;
        holdBits(1.0);
    };
    for (std::uint8_t b : bits) {
        send(b != 0);
        if (!stuff) continue;
        // After six ones in a row a zero is inserted, which flips the line. The count restarts
        // after it and after any data zero.
        ones = b ? ones + 1 : 0;
        if (ones == 6) {
            send(false);
            ones = 0;
        }
    }
    if (eop) endOfPacket();
    return first;
}

void UsbBus::packet(std::span<const std::uint8_t> bytes) {
    // The sync field of seven zeros then a one comes before the packet bytes, and each byte is
    // sent LSB first.
    std::vector<std::uint8_t> bits = {0, 0, 0, 0, 0, 0, 0, 1};
    bits.reserve(8 + bytes.size() * 8);
    for (std::uint8_t byte : bytes)
        for (int i = 0; i < 8; ++i) bits.push_back((byte >> i) & 1u);
    // The record is added before the bits go out, and its startSample is replaced once sendBits
    // reports the first edge's actual time.
    record(bytes, wave_.now());
    const std::size_t at = sent_.size() - 1;
    // Jitter and skew may show the first change a sample before its time.
    sent_[at].startSample = wave_.sampleAt(sendBits(bits, true, true));
}

void UsbBus::record(std::span<const std::uint8_t> bytes, double start) {
    UsbPacketRecord r;
    r.startTime = start;
    r.startSample = wave_.sampleAt(start);
    if (!bytes.empty()) r.pid = bytes[0];
    if (bytes.size() >= 3) {
        // Bytes 1 and 2 hold an 11-bit field, low byte first. It is read both as address (7 bits)
        // plus endpoint (4 bits) and as a frame number, for whichever one the pid carries.
        const unsigned field = bytes[1] | ((bytes[2] & 0x07u) << 8);
        r.address = field & 0x7F;
        r.endpoint = (field >> 7) & 0x0F;
        r.frame = field & 0x7FF;
    }
    // A data packet's record drops the pid byte and the two CRC bytes; e.g. 11 bytes record an
    // 8-byte payload.
    if ((r.pid == usbpid::Data0 || r.pid == usbpid::Data1) && bytes.size() >= 3)
        r.data.assign(bytes.begin() + 1, bytes.end() - 2);
    sent_.push_back(std::move(r));
}

void UsbBus::tokenPacket(std::uint8_t pid, std::uint16_t field) {
    const std::uint8_t crc = usbCrc5(field);
    const std::uint8_t bytes[3] = {pid, static_cast<std::uint8_t>(field),
                                   static_cast<std::uint8_t>((field >> 8) | (crc << 3))};
    packet(bytes);
}

void UsbBus::token(std::uint8_t pid, std::uint8_t address, std::uint8_t endpoint) {
    // The address fills bits 0-6 and the endpoint bits 7-10; e.g. address 5, endpoint 1 give field
    // 0x85.
    tokenPacket(pid, static_cast<std::uint16_t>((address & 0x7F) | ((endpoint & 0x0F) << 7)));
}

void UsbBus::sof(std::uint16_t frame) {
    tokenPacket(usbpid::Sof, frame & 0x7FF);
}

void UsbBus::data(std::uint8_t pid, std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(payload.size() + 3);
    bytes.push_back(pid);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    const std::uint16_t crc = usbCrc16(payload);
    bytes.push_back(static_cast<std::uint8_t>(crc));
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
    packet(bytes);
}

void UsbBus::handshake(std::uint8_t pid) {
    const std::uint8_t bytes[1] = {pid};
    packet(bytes);
}

void UsbBus::setupTransaction(std::uint8_t address, std::uint8_t endpoint,
                              const UsbSetupRequest& request, std::uint8_t handshakePid) {
    token(usbpid::Setup, address, endpoint);
    gap();
    const auto bytes = request.bytes();
    data(usbpid::Data0, bytes);
    gap();
    handshake(handshakePid);
}

void UsbBus::inTransaction(std::uint8_t address, std::uint8_t endpoint, std::uint8_t dataPid,
                           std::span<const std::uint8_t> payload, std::uint8_t handshakePid) {
    token(usbpid::In, address, endpoint);
    gap();
    data(dataPid, payload);
    gap();
    handshake(handshakePid);
}

void UsbBus::inRefused(std::uint8_t address, std::uint8_t endpoint, std::uint8_t handshakePid) {
    token(usbpid::In, address, endpoint);
    gap();
    handshake(handshakePid);
}

void UsbBus::outTransaction(std::uint8_t address, std::uint8_t endpoint, std::uint8_t dataPid,
                            std::span<const std::uint8_t> payload, std::uint8_t handshakePid) {
    token(usbpid::Out, address, endpoint);
    gap();
    data(dataPid, payload);
    gap();
    handshake(handshakePid);
}

// ---- Endless traffic ------------------------------------------------------

UsbTraffic::UsbTraffic(UsbSpeed speed, double sampleRateHz, std::uint64_t seed, std::uint32_t dplus,
                       std::uint32_t dminus)
    : wave_(sampleRateHz, 0), bus_(wave_, speed, dplus, dminus), rng_(seed) {
    // Start idle for a while, as a bus does before its first frame.
    bus_.idle(50.0);
    // The first frame marker is due as soon as the initial idle ends, and each later one 1 ms
    // after the one before.
    nextFrame_ = wave_.now();
}

std::vector<std::uint8_t> UsbTraffic::payload(std::size_t maxLength) {
    std::uniform_int_distribution<std::size_t> len(0, maxLength);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> out(len(rng_));
    // Long packets get plain random bytes: runs of stuffing would take them
    // past the 9,000 codes that decoders accept.
    const int style = maxLength > 64 ? 9 : kind(rng_);
    for (auto& b : out) {
        // Runs of ones stress the bit stuffing: 0xFF is stuffed inside the
        // byte, 0x3F and 0xFC across byte boundaries.
        switch (style) {
            case 0:
                b = 0xFF;
                break;
            case 1:
                b = (byte(rng_) & 1) ? 0x3F : 0xFC;
                break;
            case 2:
                b = 0x00;
                break;
            default:
                b = static_cast<std::uint8_t>(byte(rng_));
                break;
        }
    }
    return out;
}

bool UsbTraffic::longPayload() {
    // No draw at all without long packets, so that seeded traffic stays as
    // it was.
    if (longPayloadChance <= 0.0 || bus_.speed() != UsbSpeed::Full) return false;
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    return chance(rng_) < longPayloadChance;
}

std::uint8_t UsbTraffic::toggle(std::uint8_t address, std::uint8_t endpoint) {
    // One toggle per address and endpoint, at index address*16+endpoint; e.g. address 3, endpoint
    // 2 is entry 50. Each call returns the current PID and then flips the entry.
    auto& t = toggles_[(address & 0x7F) * 16 + (endpoint & 0x0F)];
    const std::uint8_t pid = t ? usbpid::Data1 : usbpid::Data0;
    t ^= 1;
    return pid;
}

void UsbTraffic::transaction() {
    const bool full = bus_.speed() == UsbSpeed::Full;
    const std::size_t maxPayload = full ? 64 : 8;
    std::uniform_int_distribution<int> pick(0, 99);
    std::uniform_int_distribution<int> addr(0, 127);
    std::uniform_int_distribution<int> ep(0, 15);
    std::uniform_real_distribution<double> gap(2.0, 7.5);
    bus_.gapBits = gap(rng_);
    const auto a = static_cast<std::uint8_t>(addr(rng_));
    const auto e = static_cast<std::uint8_t>(ep(rng_));
    const int kind = pick(rng_);
    // pick 0-99 splits the traffic: 0-19 SETUP, 20-44 IN with data, 45-59 refused IN (NAK for
    // 45-54, STALL for 55-59), and 60-99 OUT.
    if (kind < 20) {
        // Control transfer set-up stage: mostly standard requests, some of
        // them with codes that name no standard request.
        static constexpr std::uint8_t kRequests[] = {0, 1,  3,  5,  6, 6, 6,  7,    8,
                                                     9, 10, 11, 12, 2, 4, 13, 0x40, 0xFE};
        static constexpr std::uint8_t kTypes[] = {0x80, 0x00, 0x01, 0x81, 0x21, 0xA1, 0xC0, 0x40};
        std::uniform_int_distribution<std::size_t> r(0, std::size(kRequests) - 1);
        std::uniform_int_distribution<std::size_t> t(0, std::size(kTypes) - 1);
        std::uniform_int_distribution<int> word(0, 0xFFFF);
        std::uniform_int_distribution<int> descType(0, 5);
        UsbSetupRequest req;
        req.requestType = kTypes[t(rng_)];
        req.request = kRequests[r(rng_)];
        req.value = static_cast<std::uint16_t>(word(rng_));
        // For request code 6, the high byte of value is redrawn as 0 to 5 and the random low byte
        // is kept.
        if (req.request == 6)
            req.value = static_cast<std::uint16_t>((descType(rng_) << 8) | (req.value & 0xFF));
        req.index = static_cast<std::uint16_t>(word(rng_));
        req.length = static_cast<std::uint16_t>(word(rng_));
        toggles_[a * 16 + e] = 1;  // the data stage starts with DATA1
        bus_.setupTransaction(a, e, req);
    } else if (kind < 45) {
        // With probability longPayloadChance, a full-speed IN or OUT payload may reach 1023 bytes;
        // otherwise the cap is 64 bytes (8 at low speed).
        bus_.inTransaction(a, e, toggle(a, e), payload(longPayload() ? 1023 : maxPayload));
    } else if (kind < 60) {
        bus_.inRefused(a, e, kind < 55 ? usbpid::Nak : usbpid::Stall);
    } else {
        static constexpr std::uint8_t kHandshakes[] = {usbpid::Ack, usbpid::Ack, usbpid::Ack,
                                                       usbpid::Nak, usbpid::Stall};
        std::uniform_int_distribution<std::size_t> h(0, std::size(kHandshakes) - 1);
        bus_.outTransaction(a, e, toggle(a, e), payload(longPayload() ? 1023 : maxPayload),
                            kHandshakes[h(rng_)]);
    }
}

void UsbTraffic::step() {
    // A frame marker takes priority whenever its time has come: an SOF with an 11-bit wrapping
    // counter at full speed, and a bare end of packet at low speed.
    if (frames && wave_.now() >= nextFrame_) {
        const double start = wave_.now();
        if (bus_.speed() == UsbSpeed::Full) {
            bus_.sof(frame_);
            frame_ = static_cast<std::uint16_t>((frame_ + 1) & 0x7FF);
        } else {
            bus_.endOfPacket();  // low-speed keep-alive
        }
        busy_ += wave_.now() - start;
        // nextFrame_ advances from its previous value rather than from now, so frame times do not
        // drift when a step runs late.
        nextFrame_ += 1e-3;
        std::uniform_real_distribution<double> gap(2.0, 7.5);
        bus_.idle(gap(rng_));
        return;
    }
    const double start = wave_.now();
    // Without a resetChance no draw is made. With one, a reset replaces this step's transaction
    // and is not counted in busy_.
    if (resetChance > 0) {
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        if (chance(rng_) < resetChance) {
            bus_.reset(resetSeconds);
            bus_.idle(2.0 + 8.0 * chance(rng_));
            return;
        }
    }
    transaction();
    const double busy = wave_.now() - start;
    busy_ += busy;
    // Idle in proportion to the load, never less than the USB minimum.
    std::uniform_real_distribution<double> spread(0.5, 1.5);
    // load is the target busy share of bus time: idle is busy*(1-load)/load, scaled by 0.5 to 1.5.
    // E.g. load 0.25 and a 100 µs transaction give 300 µs of idle on average; a load of 1 or more
    // adds none.
    const double idle = load >= 1.0 ? 0.0 : busy * (1.0 - load) / load * spread(rng_);
    bus_.idle(2.0 + idle / bus_.bitTime());
}

void UsbTraffic::runUntil(double seconds) {
    while (wave_.now() < seconds) step();
}

namespace {

class UsbStimulus final : public ChunkedStimulus {
  public:
    UsbStimulus(UsbSpeed speed, const StimulusParams& params)
        : traffic_(speed, params.sampleRateHz, params.seed), channels_(params.channels) {}

  protected:
    void generate(std::vector<std::uint8_t>& out) override {
        traffic_.step();
        // An endless stream keeps no record of its packets: a demo runs for
        // days. Tests that compare with what was sent drive UsbTraffic itself.
        traffic_.bus().clearSent();
        appendPodBytes(traffic_.wave().takeWords(), channels_, out);
    }

  private:
    UsbTraffic traffic_;
    unsigned channels_;
};

}  // namespace

std::unique_ptr<Stimulus> makeUsbStimulus(UsbSpeed speed, const StimulusParams& params) {
    return std::make_unique<UsbStimulus>(speed, params);
}

}  // namespace veltra::sim
