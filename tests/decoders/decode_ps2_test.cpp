// DecodePS2 on synthesised traffic: exact lines for device and host frames
// with each bit error, the bit-order option, clock pulses without a request
// to send, frames cut by the end of the range, a clock low at the first
// sample or held low to the end of the recording, presenter entries, and
// seeded random traffic decoded to exactly what was sent (device frames also
// as sigrok's PS/2 decoder reads them).
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../common/sigrok.h"
#include "decoder_fixture.h"
#include "sim/ps2.h"
#include "veltra.h"

namespace {

using namespace veltra;
using namespace veltra::test;
using veltra::sim::Ps2Bus;
using veltra::sim::Ps2Faults;
using veltra::sim::Ps2Frame;
using veltra::sim::Ps2Wires;

// Clock on channel 4, data on channel 6; 1 MHz (RateCode 17) and a 12.5 kHz
// clock: 80 samples a period. After 200 us of idle bus a device frame's
// start bit clock falls at sample 220; a host frame's request to send comes
// at 300 (the host holds the clock from 200).
constexpr unsigned kClock = 4, kData = 6;
constexpr std::int32_t kRate = 17;

struct Link {
    veltra::sim::Waveform wave{1e6, 0};
    Ps2Bus bus{wave, Ps2Wires::channels(kClock, kData)};
    Link() { bus.idle(200e-6); }
    std::vector<std::uint32_t> words(double idle = 400e-6) {
        bus.idle(idle);
        return wave.words();
    }
};

class Ps2 : public DecoderTest {
  protected:
    void SetUp() override {
        DecoderTest::SetUp();
        DecodeSetName("KBD");
    }
    std::int32_t decode(std::vector<std::uint32_t>& words, std::uint32_t msbFirst = 0,
                        const char* protocol = nullptr, std::int32_t first = 0,
                        std::int32_t end = -1) {
        useBuffer(words);
        if (end < 0) end = static_cast<std::int32_t>(words.size());
        return DecodePS2(words.data(), out.c_str(), first, end, kRate, kData, kClock, msbFirst,
                         protocol, packets.c_str(), error);
    }
    std::string proto() { return writeTemp("ps2.pro", kPlainProtocol); }
};

struct LineCase {
    const char* name;
    std::function<void(Ps2Bus&)> traffic;
    std::uint32_t msbFirst;
    const char* text;
};

class Ps2Lines : public Ps2, public ::testing::WithParamInterface<LineCase> {};

TEST_P(Ps2Lines, ExactText) {
    Link link;
    GetParam().traffic(link.bus);
    auto words = link.words();
    ASSERT_EQ(decode(words, GetParam().msbFirst), 1) << error;
    EXPECT_EQ(output(), GetParam().text);
    EXPECT_EQ(DecodeTextOffset, rawOutput().size());
}

Ps2Faults faults(bool start, bool parity, bool stop, bool ack) {
    return Ps2Faults{start, parity, stop, ack};
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Ps2Lines,
    ::testing::Values(
        // Three ones and a parity bit of 0: odd parity holds.
        LineCase{"DeviceThreeOnesParityZero", [](Ps2Bus& b) { b.device(0x0B); }, 0,
                 "220.0us, KBD, Device: 0B \n"},
        LineCase{"DeviceParityOne",
                 [](Ps2Bus& b) { b.device(0x0B, faults(false, true, false, false)); }, 0,
                 "220.0us, KBD, Device: 0B , Parity Bit Error = 1\n"},
        LineCase{"DeviceParityZero",
                 [](Ps2Bus& b) { b.device(0x03, faults(false, true, false, false)); }, 0,
                 "220.0us, KBD, Device: 03 , Parity Bit Error = 0\n"},
        LineCase{"DeviceStop", [](Ps2Bus& b) { b.device(0xAA, faults(false, false, true, false)); },
                 0, "220.0us, KBD, Device: AA , Stop Bit Error\n"},
        LineCase{"DeviceParityAndStop",
                 [](Ps2Bus& b) { b.device(0x00, faults(false, true, true, false)); }, 0,
                 "220.0us, KBD, Device: 00 , Parity Bit Error = 0, Stop Bit Error\n"},
        LineCase{"HostClean", [](Ps2Bus& b) { b.host(0xF4); }, 0, "300.0us, KBD, Host:   F4 \n"},
        LineCase{"HostEveryError", [](Ps2Bus& b) { b.host(0xF4, faults(true, true, true, true)); },
                 0,
                 "300.0us, KBD, Host:   F4 , Start Bit Error, Parity Bit Error = 1, Stop Bit "
                 "Error, ACK Bit Error\n"},
        LineCase{"HostStartOnly",
                 [](Ps2Bus& b) { b.host(0xED, faults(true, false, false, false)); }, 0,
                 "300.0us, KBD, Host:   ED , Start Bit Error\n"},
        LineCase{"HostAckOnly", [](Ps2Bus& b) { b.host(0x00, faults(false, false, false, true)); },
                 0, "300.0us, KBD, Host:   00 , ACK Bit Error\n"},
        LineCase{"MsbFirstDevice", [](Ps2Bus& b) { b.device(0x0B); }, 1,
                 "220.0us, KBD, Device: D0 \n"},
        LineCase{"MsbFirstHost", [](Ps2Bus& b) { b.host(0x12); }, 7, "300.0us, KBD, Host:   48 \n"},
        // The host holds the clock and lets go without a request to send:
        // no frame, and the search goes on after the clock's rise.
        LineCase{"InhibitWithoutRequestToSend",
                 [](Ps2Bus& b) {
                     b.inhibit(150e-6);
                     b.idle(100e-6);
                     b.device(0x5A);
                 },
                 0, "470.0us, KBD, Device: 5A \n"},
        LineCase{"DeviceHostDevice",
                 [](Ps2Bus& b) {
                     b.device(0xFA);
                     b.idle(100e-6);
                     b.host(0xFF);
                     b.idle(100e-6);
                     b.device(0xAA);
                 },
                 0,
                 "220.0us, KBD, Device: FA \n"
                 "  1.2800ms, KBD, Host:   FF \n"
                 "  2.3400ms, KBD, Device: AA \n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Ps2, PresenterEntriesAfterEachFrame) {
    Link link;
    link.bus.device(0x1C);
    link.bus.idle(100e-6);
    link.bus.host(0xED);
    auto words = link.words();
    const std::string p = proto();
    ASSERT_EQ(decode(words, 0, p.c_str()), 1) << error;
    ASSERT_EQ(output(), "220.0us, KBD, Device: 1C \n  1.2800ms, KBD, Host:   ED \n");
    const auto& sent = link.bus.sent();
    const auto endOf = [&](int k) { return static_cast<std::uint32_t>(sent[k].endSample); };
    // The device frame ends on the rise after its stop bit (1060), the host
    // frame on the rise after the acknowledge. The lines are 27 and 30
    // bytes.
    EXPECT_EQ(endOf(0), 1060u);
    const auto last = static_cast<std::uint32_t>(words.size()) - 3;
    EXPECT_EQ(entries(), (std::vector<Entry>{ev(endOf(0), 1, 0, 1), dat(endOf(0), 0x1C, 8, 0, 1),
                                             ev(endOf(1), 2, 27, 2), dat(endOf(1), 0xED, 8, 27, 2),
                                             ev(last, 127, 57, 2)}));
}

struct CutCase {
    const char* name;
    bool host;
    std::uint32_t fromEnd;  // the range ends this many samples before the second frame's end
};

class Ps2Cut : public Ps2, public ::testing::WithParamInterface<CutCase> {};

TEST_P(Ps2Cut, FrameCutByTheRangeEndIsDroppedAndSendsNothing) {
    Link link;
    link.bus.device(0x21);
    link.bus.idle(100e-6);
    if (GetParam().host)
        link.bus.host(0x22);
    else
        link.bus.device(0x22);
    auto words = link.words();
    const auto end = static_cast<std::int32_t>(link.bus.sent()[1].endSample - GetParam().fromEnd);
    const std::string p = proto();
    ASSERT_EQ(decode(words, 0, p.c_str(), 0, end), 1) << error;
    EXPECT_EQ(output(), "220.0us, KBD, Device: 21 \n");
    ASSERT_EQ(entries().size(), 3u);
    // The decode stops on reaching the sample before the end index.
    EXPECT_EQ(entries().back(), ev(static_cast<std::uint32_t>(end) - 1, 127, 27, 1));
}

// The decode stops on reaching the sample before the end index: a frame
// whose last rising edge is that sample is cut too.
INSTANTIATE_TEST_SUITE_P(Cuts, Ps2Cut,
                         ::testing::Values(CutCase{"DeviceLastEdge", false, 0},
                                           CutCase{"DeviceMidFrame", false, 400},
                                           CutCase{"HostLastEdge", true, 0},
                                           CutCase{"HostMidFrame", true, 500},
                                           CutCase{"HostInRequestToSend", true, 880}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Ps2, LastEdgeOneSampleInsideTheRangeIsDecoded) {
    Link link;
    link.bus.device(0x21);
    auto words = link.words();
    const auto end = static_cast<std::int32_t>(link.bus.sent()[0].endSample + 2);
    ASSERT_EQ(decode(words, 0, nullptr, 0, end), 1) << error;
    EXPECT_EQ(output(), "220.0us, KBD, Device: 21 \n");
}

TEST_F(Ps2, ClockLowAtSampleZeroStartsNoFrame) {
    // Both lines low from the first sample (a frame whose start was not
    // recorded); the bus idles at sample 50. The sample before the first
    // does not exist and is not read.
    veltra::sim::Waveform wave(1e6, 0);
    wave.advance(50e-6);
    Ps2Bus bus(wave, Ps2Wires::channels(kClock, kData));
    bus.idle(150e-6);
    bus.device(0x77);
    bus.idle(400e-6);
    const auto all = wave.words();
    std::vector<std::uint32_t> words(all.begin(), all.end());
    ASSERT_EQ(decode(words), 1) << error;
    EXPECT_EQ(output(), "220.0us, KBD, Device: 77 \n");
    // From sample 1 on, the sample before is there to read: its low data
    // line makes the low clock a device frame, which then takes the start
    // bit and seven data bits for its byte (0x77 shifted left), the last
    // data bit (0) for its parity and the parity bit (1) for its stop bit.
    ASSERT_EQ(decode(words, 0, nullptr, 1), 1) << error;
    EXPECT_EQ(output(), "  1.0us, KBD, Device: EE , Parity Bit Error = 0\n");
}

TEST_F(Ps2, ClockHeldLowToTheEndOfTheRecording) {
    // The host holds the clock without a request to send until the buffer
    // ends: the scan for the data line's fall stops at the range end.
    Link link;
    link.bus.device(0x42);
    link.bus.idle(100e-6);
    link.bus.holdClock();
    link.bus.idle(300e-6);
    const auto all = link.wave.words();
    std::vector<std::uint32_t> words(all.begin(), all.end());  // exactly the recording
    const std::string p = proto();
    ASSERT_EQ(decode(words, 0, p.c_str(), 0, 1 << 30), 1) << error;
    EXPECT_EQ(output(), "220.0us, KBD, Device: 42 \n");
    EXPECT_EQ(entries().back(), ev(static_cast<std::uint32_t>(words.size()) - 3, 127, 27, 1));
}

TEST_F(Ps2, EmptyAndOneSampleRanges) {
    Link link;
    link.bus.device(0x42);
    auto words = link.words();
    const std::string p = proto();
    for (const std::int32_t first : {500, 501}) {
        Log() = PresenterLog{};
        ASSERT_EQ(decode(words, 0, p.c_str(), first, 501), 1) << error;
        EXPECT_EQ(output(), "");
        EXPECT_EQ(entries(),
                  (std::vector<Entry>{ev(static_cast<std::uint32_t>(first), 127, 0, 1)}));
    }
}

// ---- Seeded random traffic --------------------------------------------------

std::string expectedLine(const Ps2Frame& f, std::int32_t rate) {
    std::string line = decode::FormatDecodeTime(static_cast<std::uint32_t>(f.startSample), rate);
    char byte[8];
    std::snprintf(byte, sizeof byte, "%02X ", f.value);
    line += std::string(" KBD, ") + (f.host ? "Host:   " : "Device: ") + byte;
    // What the receiver reads on the wire.
    const bool parityBit = veltra::sim::Ps2Parity(f.value) != f.faults.parity;
    const bool oddOnes = (std::popcount(f.value) & 1) != 0;
    if (f.host && f.faults.startBit) line += ", Start Bit Error";
    if (oddOnes && parityBit) line += ", Parity Bit Error = 1";
    if (!oddOnes && !parityBit) line += ", Parity Bit Error = 0";
    if (f.faults.stopBit) line += ", Stop Bit Error";
    if (f.host && f.faults.ack) line += ", ACK Bit Error";
    return line + "\n";
}

struct RandomCase {
    unsigned seed;
    std::int32_t rateCode;
    double rate;
    double clock;
};

class Ps2Random : public Ps2, public ::testing::WithParamInterface<RandomCase> {};

TEST_P(Ps2Random, DecodesExactlyWhatWasSent) {
    const RandomCase& c = GetParam();
    veltra::sim::Waveform wave(c.rate, 0);
    Ps2Bus bus(wave, Ps2Wires::channels(kClock, kData), c.clock);
    bus.idle(300e-6);
    std::mt19937 rng(c.seed);
    veltra::sim::randomPs2Traffic(bus, rng, 300, 0.2);
    bus.idle(500e-6);
    auto words = wave.words();
    const std::string p = proto();
    useBuffer(words);
    ASSERT_EQ(DecodePS2(words.data(), out.c_str(), 0, static_cast<std::int32_t>(words.size()),
                        c.rateCode, kData, kClock, 0, p.c_str(), packets.c_str(), error),
              1)
        << error;
    std::string want;
    std::vector<Entry> fed;
    for (const Ps2Frame& f : bus.sent()) {
        const auto end = static_cast<std::uint32_t>(f.endSample);
        const auto offset =
            static_cast<std::uint32_t>(want.size() + std::count(want.begin(), want.end(), '\n'));
        const std::uint8_t channel = f.host ? 2 : 1;
        fed.push_back(ev(end, f.host ? 2 : 1, offset, channel));
        fed.push_back(dat(end, f.value, 8, offset, channel));
        want += expectedLine(f, static_cast<std::int32_t>(c.rate));
    }
    EXPECT_EQ(output(), want);
    ASSERT_FALSE(entries().empty());
    EXPECT_EQ(std::vector<Entry>(entries().begin(), entries().end() - 1), fed);
    EXPECT_EQ(DecodeTextOffset, rawOutput().size());
}

INSTANTIATE_TEST_SUITE_P(Seeds, Ps2Random,
                         ::testing::Values(RandomCase{1, 17, 1e6, 12'500},
                                           RandomCase{2, 247, 24e6, 16'700},
                                           RandomCase{3, 87, 8e6, 10'000},
                                           RandomCase{4, 37, 3e6, 15'000}),
                         [](const auto& p) { return "Seed" + std::to_string(p.param.seed); });

TEST_F(Ps2, SigrokReadsTheSameDeviceBytes) {
    if (!haveSigrok()) GTEST_SKIP() << "sigrok-cli is not installed";
    // sigrok's PS/2 decoder reads device-to-host frames only, and it
    // completes a frame only at a twelfth falling clock edge, which it then
    // discards: each frame is followed by the host holding the clock
    // briefly without a request to send, which ours skips.
    veltra::sim::Waveform wave(2e6, 0);
    Ps2Bus bus(wave, Ps2Wires::channels(kClock, kData));
    bus.idle(300e-6);
    std::mt19937 rng(5);
    std::vector<std::string> want;
    for (int k = 0; k < 150; ++k) {
        const auto value = static_cast<std::uint8_t>(rng());
        Ps2Faults f;
        f.parity = rng() % 8 == 0;
        bus.device(value, f);
        bus.idlePeriods(1 + rng() % 4);
        bus.inhibit(bus.period());
        bus.idlePeriods(1);
    }
    bus.idle(500e-6);
    auto words = wave.words();
    useBuffer(words);
    ASSERT_EQ(DecodePS2(words.data(), out.c_str(), 0, static_cast<std::int32_t>(words.size()), 27,
                        kData, kClock, 0, nullptr, nullptr, error),
              1)
        << error;
    // Ours and theirs as "XX" or "XX P" with a parity error.
    std::vector<std::string> ours;
    std::istringstream lines(output());
    std::string line;
    while (std::getline(lines, line)) {
        const auto at = line.find("Device: ");
        if (at == std::string::npos) continue;
        ours.push_back(line.substr(at + 8, 2) +
                       (line.find("Parity") != std::string::npos ? " P" : ""));
    }
    std::vector<std::string> theirs;
    for (const auto& a : sigrokAnnotations(lowBytes(words), 2e6,
                                           "-P ps2:clk=" + std::to_string(kClock) + ":data=" +
                                               std::to_string(kData) + " -A ps2=word:parity-err",
                                           "dec_ps2")) {
        unsigned v = 0;
        if (std::sscanf(a.c_str(), "Data: %x", &v) == 1) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02X", v);
            theirs.push_back(hex);
        } else if (a.find("Parity") != std::string::npos && !theirs.empty()) {
            theirs.back() += " P";
        } else {
            theirs.push_back("? " + a);
        }
    }
    EXPECT_EQ(ours.size(), 150u);
    EXPECT_EQ(ours, theirs);
}

}  // namespace
