// Our decoders against sigrok's independent I2C and CAN decoders on the same
// synthesised recordings: the same conditions, identifiers, data bytes and
// acknowledges. Skipped when sigrok-cli is not installed.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../common/sigrok.h"
#include "decoder_fixture.h"
#include "sim/can.h"
#include "sim/i2c.h"
#include "veltra.h"

namespace {

using namespace veltra;
using namespace veltra::test;

class Sigrok : public DecoderTest {
  protected:
    void SetUp() override {
        if (!haveSigrok()) GTEST_SKIP() << "sigrok-cli is not installed";
        DecoderTest::SetUp();
    }
};

// I2C as tokens: S (START or repeated START), P, a byte in two hex digits, A or N.
std::vector<std::string> ourI2cTokens(const std::string& text) {
    std::vector<std::string> tokens;
    std::string line = text;
    for (char& c : line)
        if (c == ',' || c == '\n') c = ' ';
    std::istringstream words(line);
    std::string w;
    while (words >> w) {
        if (w == "[S]")
            tokens.push_back("S");
        else if (w == "[P]")
            tokens.push_back("P");
        else if (w == "ACK")
            tokens.push_back("A");
        else if (w == "NACK")
            tokens.push_back("N");
        else if (w.size() == 2)
            tokens.push_back(w);
        // line heads, labels and direction words are not compared
    }
    return tokens;
}

std::vector<std::string> sigrokI2cTokens(const std::vector<std::string>& lines) {
    std::vector<std::string> tokens;
    for (const auto& a : lines) {
        unsigned v = 0;
        char buf[8];
        if (a == "Start" || a == "Start repeat")
            tokens.push_back("S");
        else if (a == "Stop")
            tokens.push_back("P");
        else if (a == "ACK")
            tokens.push_back("A");
        else if (a == "NACK")
            tokens.push_back("N");
        else if (std::sscanf(a.c_str(), "Address %*s %x", &v) == 1 ||
                 std::sscanf(a.c_str(), "Data %*s %x", &v) == 1) {
            std::snprintf(buf, sizeof buf, "%02X", v);
            tokens.push_back(buf);
        }
    }
    return tokens;
}

TEST_F(Sigrok, I2cAgrees) {
    // SCL on channel 3 and SDA on 4, at 8 MHz and 400 kHz.
    std::mt19937 rng(77);
    const auto items = veltra::sim::randomI2cTraffic(rng, 80);
    veltra::sim::Waveform wave(8e6);
    veltra::sim::I2cBus bus(wave, 400e3, veltra::sim::I2cWires::channels(3, 4));
    bus.idlePeriods(2);
    bus.send(items);
    bus.idlePeriods(4);
    auto words = wave.words();
    useBuffer(words);
    ASSERT_EQ(DecodeI2C(words.data(), out.c_str(), 0, static_cast<std::int32_t>(words.size()), 87,
                        4, 3, 1, 1, 1, 1, nullptr, nullptr, error),
              1)
        << error;
    const auto theirs = sigrokI2cTokens(sigrokAnnotations(
        lowBytes(words), 8e6, "-P i2c:scl=3:sda=4:address_format=unshifted -A i2c=addr-data",
        "dec_i2c"));
    const auto ours = ourI2cTokens(output());
    EXPECT_GT(ours.size(), 500u);
    EXPECT_EQ(ours, theirs);
}

// CAN frames as "id data... ack".
std::vector<std::string> ourCanFrames(const std::string& text) {
    std::vector<std::string> frames;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto at = line.find(", , ");
        if (at == std::string::npos) continue;
        // Plain blanks: ID RTR CTRL d0 .. d7 CRC ACK, empty slots as blanks.
        std::istringstream fields(line.substr(at + 4));
        std::vector<std::string> f;
        std::string w;
        while (fields >> w) f.push_back(w);
        if (f.size() < 5) continue;
        std::string s = std::to_string(std::stoul(f[0], nullptr, 16));
        for (std::size_t k = 3; k + 2 < f.size(); ++k)
            s += " " + std::to_string(std::stoul(f[k], nullptr, 16));
        s += " CRC " + std::to_string(std::stoul(f[f.size() - 2], nullptr, 16));
        s += f.back() == "0" ? " ACK" : " NACK";
        frames.push_back(s);
    }
    return frames;
}

std::vector<std::string> sigrokCanFrames(const std::vector<std::string>& lines) {
    std::vector<std::string> frames;
    std::string cur;
    unsigned id = 0;
    for (const auto& a : lines) {
        unsigned v = 0;
        if (a == "Start of frame") {
            cur.clear();
        } else if (std::sscanf(a.c_str(), "Identifier: %u", &v) == 1) {
            id = v;
        } else if (a == "Identifier extension bit: standard frame") {
            cur = std::to_string(id);
        } else if (std::sscanf(a.c_str(), "Full Identifier: %u", &v) == 1) {
            cur = std::to_string(v);
        } else if (std::sscanf(a.c_str(), "Data byte %*u: 0x%x", &v) == 1) {
            cur += " " + std::to_string(v);
        } else if (std::sscanf(a.c_str(), "CRC-15 sequence: 0x%x", &v) == 1) {
            cur += " CRC " + std::to_string(v);
        } else if (a == "ACK slot: ACK" || a == "ACK slot: NACK") {
            cur += a == "ACK slot: ACK" ? " ACK" : " NACK";
        } else if (a == "End of frame") {
            frames.push_back(cur);
        }
    }
    return frames;
}

TEST_F(Sigrok, CanAgrees) {
    // The receive line on channel 2, 16 MHz, 500 kbit/s.
    std::mt19937 rng(78);
    veltra::sim::Waveform wave(16e6, 0xFF);
    veltra::sim::CanBus bus(wave, 500e3, veltra::sim::CanBus::channel(2));
    bus.idle(20);
    for (auto f : veltra::sim::randomCanFrames(rng, 100)) {
        // sigrok reads a length code above 8 as a CAN FD length and the
        // data bytes of remote frames too: it is asked only about frames on
        // which classic CAN leaves no doubt.
        if (f.dlc > 8) f.dlc = 8;
        if (f.remote) f.dlc = 0;
        bus.frame(f);
        bus.idle(3 + rng() % 10);
    }
    bus.idle(20);
    auto words = wave.words();
    useBuffer(words);
    ASSERT_EQ(DecodeCAN(words.data(), out.c_str(), 0, static_cast<std::int32_t>(words.size()), 167,
                        2, 500'000, 0xFFFFFFFF, 0, 2, 0, 0, nullptr, nullptr, error),
              1)
        << error;
    const auto theirs = sigrokCanFrames(sigrokAnnotations(
        lowBytes(words), 16e6, "-P can:can_rx=2:nominal_bitrate=500000 -A can=fields", "dec_can"));
    const auto ours = ourCanFrames(output());
    EXPECT_EQ(ours.size(), 100u);
    EXPECT_EQ(ours, theirs);
}

}  // namespace
