// The CAN synthesiser: CRC-15 against the published check value, the stuff
// rule by hand, and seeded random traffic read back by sigrok's independent
// CAN decoder (identifiers, lengths, data, CRC fields and ACK slots).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../common/sigrok.h"
#include "sim/can.h"

namespace {

using namespace veltra::sim;

std::vector<std::uint8_t> bitsOf(const std::string& s) {
    std::vector<std::uint8_t> out;
    for (char c : s) out.push_back(c == '1' ? 1 : 0);
    return out;
}
std::string textOf(const std::vector<std::uint8_t>& bits) {
    std::string out;
    for (auto b : bits) out += b ? '1' : '0';
    return out;
}

TEST(CanSynth, Crc15CheckValue) {
    // CRC-15/CAN of the ASCII text "123456789" is 0x059E.
    std::vector<std::uint8_t> bits;
    for (char c : std::string("123456789"))
        for (int b = 7; b >= 0; --b) bits.push_back(static_cast<std::uint8_t>((c >> b) & 1));
    EXPECT_EQ(canCrc15(bits), 0x059E);
}

TEST(CanSynth, StuffBits) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"0000", "0000"},
        {"00000", "000001"},
        // The stuff bit starts the next run: four more ones make five.
        {"0000011111", "000001111101"},
        {"1111100000", "111110000010"},
        {"0101010101", "0101010101"},
    };
    for (const auto& c : cases) EXPECT_EQ(textOf(canStuff(bitsOf(c.in))), c.out) << c.in;
}

TEST(CanSynth, StandardFrameFields) {
    // Identifier 0x123, data frame, two bytes: SOF, 11 identifier bits, RTR,
    // IDE, r0, DLC 0010, 16 data bits, 15 CRC bits.
    const std::uint8_t data[] = {0xA5, 0x0F};
    const auto bits = canFrameBits(CanFrame::dataFrame(0x123, data));
    ASSERT_EQ(bits.size(), 1u + 11 + 3 + 4 + 16 + 15);
    EXPECT_EQ(textOf(bits).substr(0, 35),
              "0"
              "00100100011"
              "000"
              "0010"
              "10100101"
              "00001111");
    const auto line = canLineBits(CanFrame::dataFrame(0x123, data));
    EXPECT_EQ(textOf(line).substr(line.size() - 10),
              "1011111111");  // delimiter, ACK, delimiter, EOF
}

// One text per frame, as sigrok reports it.
std::vector<std::string> sigrokFrames(const std::vector<std::string>& lines) {
    std::vector<std::string> frames;
    std::string cur;
    unsigned id = 0;
    for (const auto& a : lines) {
        unsigned v = 0;
        char word[16] = {};
        if (a == "Start of frame") {
            cur.clear();
        } else if (std::sscanf(a.c_str(), "Identifier: %u", &v) == 1) {
            id = v;
        } else if (a == "Identifier extension bit: standard frame") {
            cur += "STD " + std::to_string(id);
        } else if (std::sscanf(a.c_str(), "Full Identifier: %u", &v) == 1) {
            cur += "EXT " + std::to_string(v);
        } else if (std::sscanf(a.c_str(), "Remote transmission request: %15s", word) == 1) {
            cur += std::string(" ") + word;
        } else if (std::sscanf(a.c_str(), "Data length code: %u", &v) == 1) {
            cur += " DLC " + std::to_string(v);
        } else if (std::sscanf(a.c_str(), "Data byte %*u: 0x%x", &v) == 1) {
            cur += " " + std::to_string(v);
        } else if (std::sscanf(a.c_str(), "CRC-15 sequence: 0x%x", &v) == 1) {
            cur += " CRC " + std::to_string(v);
        } else if (a == "ACK slot: ACK" || a == "ACK slot: NACK") {
            cur += a == "ACK slot: ACK" ? " ACK" : " NACK";
        } else if (a == "End of frame") {
            frames.push_back(cur);
        } else if (a.find("must") != std::string::npos ||
                   a.find("not allowed") != std::string::npos ||
                   a.find("invalid") != std::string::npos) {
            cur += " !" + a;
        }
    }
    return frames;
}

std::string sentText(const CanRecord& r) {
    const CanFrame& f = r.frame;
    std::string s = (f.extended ? "EXT " : "STD ") + std::to_string(f.id);
    s += f.remote ? " remote" : " data";
    s += " DLC " + std::to_string(f.dlc);
    for (int i = 0; i < f.dataCount(); ++i) s += " " + std::to_string(f.data[i]);
    s += " CRC " + std::to_string(r.crc);
    s += f.acked ? " ACK" : " NACK";
    return s;
}

struct SigrokCase {
    const char* name;
    double rate;     // samples per second
    double bitRate;  // of the transmitter
    double jitter;
};

class CanSigrok : public ::testing::TestWithParam<SigrokCase> {};

TEST_P(CanSigrok, RandomTrafficIsValidCan) {
    if (!veltra::test::haveSigrok()) GTEST_SKIP() << "sigrok-cli is not installed";
    const SigrokCase& c = GetParam();
    std::mt19937 rng(2024);
    Waveform wave(c.rate);
    CanBus bus(wave, c.bitRate, CanBus::channel(2), 7);
    bus.jitter = c.jitter;
    bus.idle(20);
    for (CanFrame f : randomCanFrames(rng, 80)) {
        // sigrok reads a length code above 8 as a CAN FD length and reads the
        // data bytes of remote frames too; it is only asked about frames that
        // classic CAN and it agree on.
        if (f.dlc > 8) f.dlc = 8;
        if (f.remote) f.dlc = 0;
        bus.frame(f);
        bus.idle(3 + rng() % 20);
    }
    bus.idle(20);
    std::vector<std::string> sent;
    for (const auto& r : bus.sent()) sent.push_back(sentText(r));
    const auto lines = veltra::test::sigrokAnnotations(
        veltra::test::lowBytes(wave.words()), c.rate,
        "-P can:can_rx=2:nominal_bitrate=" + std::to_string(static_cast<long>(c.bitRate)) +
            " -A can=fields:warnings",
        "can_sim");
    EXPECT_EQ(sigrokFrames(lines), sent);
}

INSTANTIATE_TEST_SUITE_P(Rates, CanSigrok,
                         ::testing::Values(SigrokCase{"500k_at_8MHz", 8e6, 500e3, 0.0},
                                           SigrokCase{"125k_at_1MHz", 1e6, 125e3, 0.0},
                                           SigrokCase{"1M_at_24MHz_jitter", 24e6, 1e6, 0.01}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
