// The USB synthesiser: line states checked by hand for one packet, then
// seeded random traffic checked by sigrok's independent USB decoders, which
// also verify SYNC, bit stuffing, EOP, CRC5 and CRC16.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "../common/sigrok.h"
#include "../common/usb_sigrok_line.h"
#include "sim/stimuli.h"
#include "sim/usb.h"

namespace {

using namespace veltra::sim;

// One character per line state of each sample: J, K, 0 (SE0) or 1 (SE1).
std::string lineStates(const std::vector<std::uint8_t>& bytes, UsbSpeed speed) {
    std::string out;
    for (std::uint8_t b : bytes) {
        const bool dp = b & UsbBus::kDPlus, dm = b & UsbBus::kDMinus;
        if (dp == dm)
            out += dp ? '1' : '0';
        else
            out += (dp == (speed == UsbSpeed::Full)) ? 'J' : 'K';
    }
    return out;
}

std::string repeatEach(const std::string& s, int n) {
    std::string out;
    for (char c : s) out.append(n, c);
    return out;
}

TEST(UsbSynth, AckPacketLineStatesAtFullSpeed) {
    // SYNC KJKJKJKK, ACK (0xD2, least significant bit first 0 1 0 0 1 0 1 1)
    // in NRZI from K: J J K J J K K K; then two bits of SE0 and J.
    Waveform w(24e6, 0);
    UsbBus bus(w, UsbSpeed::Full);
    bus.idle(2);
    bus.handshake(usbpid::Ack);
    bus.idle(2);
    EXPECT_EQ(lineStates(w.podBytes(), UsbSpeed::Full), repeatEach("JJ"
                                                                   "KJKJKJKK"
                                                                   "JJKJJKKK"
                                                                   "00"
                                                                   "JJ",
                                                                   2));
}

TEST(UsbSynth, StuffedBitAfterSixOnes) {
    // DATA0 with one byte 0xFF at low speed, 1 sample a bit (1.5 MHz).
    // After PID 0xC3 (1 1 0 0 0 0 1 1) the bits 1 1 1 1 1 1 [0] 1 1 ...
    Waveform w(1.5e6, 0);
    UsbBus bus(w, UsbSpeed::Low);
    const std::uint8_t payload[] = {0xFF};
    bus.data(usbpid::Data0, payload);
    const std::string s = lineStates(w.podBytes(), UsbSpeed::Low);
    // SYNC ends in K; PID 1 1 0 0 0 0 1 1 -> K K J K J K K K.
    ASSERT_GE(s.size(), 24u);
    EXPECT_EQ(s.substr(0, 16),
              "KJKJKJKK"
              "KKJKJKKK");
    // Two more ones (the PID's last two bits are ones too): six ones after
    // four data bits, then the stuffed zero (a change), then four ones.
    EXPECT_EQ(s.substr(16, 9),
              "KKKK"
              "J"
              "JJJJ");
}

TEST(UsbSynth, LowSpeedEdgesAtRoundedPositionsAt8MHz) {
    // 5 1/3 samples a bit: the bit boundary at time 16k/3 (in samples) is
    // first seen at sample ceil(16k/3).
    Waveform w(8e6, 0);
    UsbBus bus(w, UsbSpeed::Low);
    bus.idle(1);
    const std::uint8_t sync[] = {0, 0, 0, 0, 0, 0};  // K J K J K J: an edge every bit
    bus.lineBits(sync, false, false);
    bus.idle(1);
    const auto bytes = w.podBytes();
    std::vector<std::size_t> edges;
    for (std::size_t i = 1; i < bytes.size(); ++i)
        if (bytes[i] != bytes[i - 1]) edges.push_back(i);
    const std::vector<std::size_t> expect = {6, 11, 16, 22, 27, 32};
    EXPECT_EQ(edges, expect);
}

TEST(UsbSynth, Crc5OfKnownTokens) {
    // SETUP to address 0, endpoint 0 travels as 2D 00 10.
    EXPECT_EQ(usbCrc5(0), 0x02);
    EXPECT_EQ(usbCrc16({}), 0x0000);
}

TEST(UsbSynth, StimuliStreamTheSeededTraffic) {
    struct Case {
        const char* name;
        UsbSpeed speed;
        double rate;
        unsigned channels;
    };
    for (const Case& c :
         {Case{"usb-fs", UsbSpeed::Full, 24e6, 8}, Case{"usb-ls", UsbSpeed::Low, 8e6, 8},
          Case{"usb-fs", UsbSpeed::Full, 24e6, 16}}) {
        SCOPED_TRACE(c.name);
        auto stimulus = makeStimulus(c.name, StimulusParams{c.rate, c.channels, 77});
        ASSERT_NE(stimulus, nullptr);
        const std::size_t samples = 200'000;
        std::vector<std::uint8_t> got(samples * (c.channels / 8));
        // In pieces of odd sizes, as the pod's transfers take them.
        for (std::size_t at = 0, piece = 1; at < got.size();
             at += piece, piece = piece * 3 % 70'001 + 1)
            stimulus->read(got.data() + at, std::min(piece, got.size() - at));

        UsbTraffic traffic(c.speed, c.rate, 77);
        traffic.runUntil(static_cast<double>(samples + 1) / c.rate);
        const auto want = traffic.wave().podBytes();
        std::size_t edges = 0;
        for (std::size_t i = 0; i < samples; ++i) {
            const std::uint8_t b = c.channels == 16 ? got[2 * i] : got[i];
            ASSERT_EQ(b, want[i]) << "sample " << i;
            if (c.channels == 16) {
                ASSERT_EQ(got[2 * i + 1], 0) << "sample " << i;
            }
            edges += i > 0 && b != want[i - 1];
        }
        EXPECT_GT(edges, 1000u);  // the stream carries traffic
    }
}

// ---- Bus clock off nominal ----------------------------------------------------

// The bytes of a packet as they went onto the wire after the SYNC (PID,
// fields, CRC), rebuilt from its record.
std::vector<std::uint8_t> wireBytes(const UsbPacketRecord& r) {
    std::vector<std::uint8_t> bytes = {r.pid};
    if (r.pid == usbpid::Data0 || r.pid == usbpid::Data1) {
        bytes.insert(bytes.end(), r.data.begin(), r.data.end());
        const std::uint16_t crc = usbCrc16(r.data);
        bytes.push_back(static_cast<std::uint8_t>(crc));
        bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
    } else if (r.pid == usbpid::Sof || r.pid == usbpid::Setup || r.pid == usbpid::In ||
               r.pid == usbpid::Out) {
        const std::uint16_t field = r.pid == usbpid::Sof
                                        ? r.frame
                                        : static_cast<std::uint16_t>(r.address | (r.endpoint << 7));
        bytes.push_back(static_cast<std::uint8_t>(field));
        bytes.push_back(static_cast<std::uint8_t>((field >> 8) | (usbCrc5(field) << 3)));
    }
    return bytes;
}

// Reads a packet back by sampling each bit at the middle of its cell, known
// from the record's start and the bus's bit time: NRZI from the idle J, bit
// unstuffing, SYNC, then the bytes up to the SE0 of the end of packet.
std::vector<std::uint8_t> readAtBitCentres(const std::vector<std::uint32_t>& words, double rate,
                                           const UsbPacketRecord& r, const UsbBus& bus) {
    const std::uint32_t j = bus.idleLevels();
    const std::uint32_t mask = UsbBus::kDPlus | UsbBus::kDMinus;
    std::vector<std::uint8_t> bits;
    std::uint32_t before = j;
    int ones = 0;
    for (std::size_t k = 0;; ++k) {
        const double t = r.startTime + (static_cast<double>(k) + 0.5) * bus.bitTime();
        const auto at = static_cast<std::size_t>(std::lround(t * rate));
        if (at >= words.size()) return {};
        const std::uint32_t now = words[at] & mask;
        if (now == 0) break;  // SE0: the end of packet
        const std::uint8_t bit = now == before ? 1 : 0;
        before = now;
        if (ones == 6) {  // a stuffed bit, a zero by rule
            EXPECT_EQ(bit, 0) << "bit " << k;
            ones = 0;
            continue;
        }
        ones = bit ? ones + 1 : 0;
        bits.push_back(bit);
    }
    const std::vector<std::uint8_t> sync = {0, 0, 0, 0, 0, 0, 0, 1};
    if (bits.size() < 8 || !std::equal(sync.begin(), sync.end(), bits.begin()) ||
        bits.size() % 8 != 0)
        return {};
    std::vector<std::uint8_t> bytes;
    for (std::size_t k = 8; k < bits.size(); k += 8) {
        std::uint8_t v = 0;
        for (int i = 0; i < 8; ++i) v = static_cast<std::uint8_t>(v | (bits[k + i] << i));
        bytes.push_back(v);
    }
    return bytes;
}

struct ClockCase {
    UsbSpeed speed;
    double rate;
    double ppm;
    double jitterBits;
    double skewSeconds = 0;  // D+ after D-
};

void PrintTo(const ClockCase& c, std::ostream* os) {
    *os << (c.speed == UsbSpeed::Full ? "full speed at " : "low speed at ") << c.rate / 1e6
        << " MHz, " << c.ppm << " ppm, jitter " << c.jitterBits << ", skew " << c.skewSeconds;
}

class UsbBusClock : public ::testing::TestWithParam<ClockCase> {};

// The synthesiser's clock offset and jitter keep the traffic whole: every
// bit read at its true centre is the bit that was sent, with long DATA
// packets over which the offset adds up to many samples. (sigrok-cli's
// decoder loses packets off the nominal clock, so it cannot vouch here.)
TEST_P(UsbBusClock, BitsAtTheirTrueCentresAreWhatWasSent) {
    const ClockCase c = GetParam();
    UsbTraffic traffic(c.speed, c.rate, 91);
    traffic.bus().setClock(c.ppm, c.jitterBits, 92);
    traffic.bus().setSkew(c.skewSeconds);
    traffic.longPayloadChance = 0.1;
    traffic.runUntil(c.speed == UsbSpeed::Full ? 0.004 : 0.02);
    traffic.bus().idle(20);
    const auto& words = traffic.wave().words();
    const auto& sent = traffic.bus().sent();
    ASSERT_GT(sent.size(), 50u);
    std::size_t longOnes = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        longOnes += sent[i].data.size() > 64;
        ASSERT_EQ(readAtBitCentres(words, c.rate, sent[i], traffic.bus()), wireBytes(sent[i]))
            << "packet " << i;
    }
    if (c.speed == UsbSpeed::Full) {
        EXPECT_GT(longOnes, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Offsets, UsbBusClock,
                         ::testing::Values(ClockCase{UsbSpeed::Full, 24e6, -2500, 0.0},
                                           ClockCase{UsbSpeed::Full, 24e6, 2500, 0.2},
                                           ClockCase{UsbSpeed::Full, 100e6, -500, 0.3},
                                           ClockCase{UsbSpeed::Low, 8e6, 15000, 0.0},
                                           ClockCase{UsbSpeed::Low, 24e6, -15000, 0.3},
                                           // Real lines: 15 ns of jitter, D+
                                           // and D- crossing 20 ns apart.
                                           ClockCase{UsbSpeed::Full, 96e6, 2500, 0.18, 20e-9},
                                           ClockCase{UsbSpeed::Full, 96e6, -500, 0.18, -20e-9}));

// The offset changes the bit time, and nothing else of the traffic.
TEST(UsbSynth, ClockOffsetScalesTheBitTime) {
    Waveform w(24e6, 0);
    UsbBus bus(w, UsbSpeed::Full);
    const double nominal = bus.bitTime();
    bus.setClock(-2500);
    EXPECT_DOUBLE_EQ(bus.bitTime(), nominal / (1.0 - 2500e-6));
    bus.setClock(0);
    EXPECT_DOUBLE_EQ(bus.bitTime(), nominal);
}

// ---- sigrok ---------------------------------------------------------------

struct SigrokCase {
    UsbSpeed speed;
    double rate;
    std::uint64_t seed;
    double seconds;
};

void PrintTo(const SigrokCase& c, std::ostream* os) {
    *os << (c.speed == UsbSpeed::Full ? "full speed at " : "low speed at ") << c.rate / 1e6
        << " MHz, seed " << c.seed;
}

class UsbSigrok : public ::testing::TestWithParam<SigrokCase> {};

TEST_P(UsbSigrok, RandomTrafficIsValidUsbWithTheSameContent) {
    if (!veltra::test::haveSigrok()) GTEST_SKIP() << "sigrok-cli is not installed";
    const SigrokCase c = GetParam();
    UsbTraffic traffic(c.speed, c.rate, c.seed);
    traffic.runUntil(c.seconds);
    traffic.bus().idle(20);
    const auto bytes = traffic.wave().podBytes();
    ASSERT_GT(traffic.bus().sent().size(), 50u);

    const std::string sig = c.speed == UsbSpeed::Full ? "full-speed" : "low-speed";
    const std::string decoders = "-P usb_signalling:signalling=" + sig +
                                 ":dp=4:dm=5,usb_packet:signalling=" + sig + " -A usb_packet";
    const std::string out =
        veltra::test::sigrokOutput(bytes, c.rate, decoders, "usb_sim_" + std::to_string(c.seed));

    // Packet lines in order; any field error (SYNC, CRC5, CRC16) fails.
    std::vector<std::string> got;
    std::istringstream in(out);
    std::string line;
    const std::string head = "usb_packet-1: ";
    while (std::getline(in, line)) {
        ASSERT_EQ(line.find("ERR"), std::string::npos) << line;
        ASSERT_EQ(line.rfind(head, 0), 0u) << line;
        const std::string text = line.substr(head.size());
        if (text.find(':') != std::string::npos) continue;  // a field line
        got.push_back(text);
    }
    std::vector<std::string> expect;
    for (const auto& r : traffic.bus().sent()) expect.push_back(veltra::test::sigrokPacketLine(r));
    ASSERT_EQ(got.size(), expect.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expect[i]) << "packet " << i;
}

INSTANTIATE_TEST_SUITE_P(Rates, UsbSigrok,
                         ::testing::Values(SigrokCase{UsbSpeed::Full, 24e6, 1, 0.004},
                                           SigrokCase{UsbSpeed::Full, 48e6, 2, 0.003},
                                           SigrokCase{UsbSpeed::Low, 8e6, 3, 0.02},
                                           SigrokCase{UsbSpeed::Low, 24e6, 4, 0.01}),
                         [](const auto& p) {
                             return std::string(p.param.speed == UsbSpeed::Full ? "Full" : "Low") +
                                    std::to_string(static_cast<int>(p.param.rate / 1e6)) + "MHz";
                         });

}  // namespace
