// Decode1Wire and DecodeI2S against sigrok's independent 1-Wire link-layer
// and I2S decoders on the same synthesised recordings: the same resets,
// presence pulses and bytes, the same audio words. Skipped when sigrok-cli is
// not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../common/sigrok.h"
#include "decoder_fixture.h"
#include "onewire_timing.h"
#include "sim/i2s.h"
#include "sim/onewire.h"
#include "veltra.h"

namespace {

using namespace veltra;
using namespace veltra::test;

class ClockedSigrok : public DecoderTest {
  protected:
    void SetUp() override {
        if (!haveSigrok()) GTEST_SKIP() << "sigrok-cli is not installed";
        DecoderTest::SetUp();
        DecodeSetName("X");
    }
};

TEST_F(ClockedSigrok, OneWireAgrees) {
    // DQ on channel 5 at 4 MHz.
    std::mt19937 rng(91);
    veltra::sim::Waveform wave(4e6);
    veltra::sim::OneWireBus bus(wave, {}, veltra::sim::OneWireWires::channel(5));
    bus.idle(100e-6);
    for (int t = 0; t < 30; ++t) {
        bus.setTiming(readableOneWireTiming(rng));
        bus.send(veltra::sim::randomOneWireTraffic(rng, 1));
    }
    bus.idle(1e-3);
    auto words = wave.words();
    useBuffer(words);
    ASSERT_EQ(Decode1Wire(words.data(), out.c_str(), 0, static_cast<std::int32_t>(words.size()), 47,
                          5, 2, 1, 1, nullptr, nullptr, error),
              1)
        << error;
    std::vector<std::string> ours;
    {
        std::string text = output();
        std::replace(text.begin(), text.end(), ',', ' ');
        std::istringstream in(text);
        std::string w;
        while (in >> w) {
            if (w == "Reset")
                ours.push_back("R");
            else if (w == "Presence")
                ours.push_back("P");
            else if (w.size() == 2 && std::isxdigit(static_cast<unsigned char>(w[0])))
                ours.push_back(w);
        }
    }
    // sigrok's bits after each presence pulse, eight to a byte, LSB first.
    std::vector<std::string> theirs;
    unsigned byte = 0, bits = 0;
    for (const auto& a : sigrokAnnotations(
             lowBytes(words), 4e6,
             "-P onewire_link:owr=5 -A onewire_link=bit:reset:presence:warnings", "dec_onewire")) {
        if (a == "Reset") {
            theirs.push_back("R");
        } else if (a == "Presence: true") {
            theirs.push_back("P");
            byte = bits = 0;
        } else if (a == "Bit: 0" || a == "Bit: 1") {
            byte |= (a == "Bit: 1" ? 1u : 0u) << bits;
            if (++bits == 8) {
                char buf[4];
                std::snprintf(buf, sizeof buf, "%02X", byte);
                theirs.emplace_back(buf);
                byte = bits = 0;
            }
        } else {
            theirs.push_back(a);  // a warning: fails the comparison
        }
    }
    EXPECT_GT(ours.size(), 100u);
    EXPECT_EQ(ours, theirs);
}

TEST_F(ClockedSigrok, I2sAgrees) {
    // Standard I2S, 16-bit words in 32-bit slots: SCK on 3, SD on 4, WS on 6,
    // 24 MHz.
    std::mt19937 rng(92);
    veltra::sim::Waveform wave(24e6);
    veltra::sim::I2sBus bus(wave, 1.536e6, veltra::sim::I2sFormat{},
                            veltra::sim::I2sWires::channels(3, 4, 6));
    bus.idle(2e-6);
    for (const auto& f : veltra::sim::randomI2sFrames(rng, 50, 16)) bus.frame(f.left, f.right);
    bus.idle(4 * bus.period());
    auto words = wave.words();
    useBuffer(words);
    ASSERT_EQ(DecodeI2S(words.data(), out.c_str(), 0, static_cast<std::int32_t>(words.size()), 247,
                        4, 1, 0, 0, 6, 0, 3, 1, 16, 1, 2, 1, 2, nullptr, nullptr, error),
              1)
        << error;
    std::vector<unsigned> ours;
    {
        std::istringstream in(output());
        std::string line;
        while (std::getline(in, line)) {
            const auto at = line.find(", X, ");
            if (at == std::string::npos) continue;
            std::istringstream fields(line.substr(at + 5));
            std::string w;
            while (fields >> w) ours.push_back(static_cast<unsigned>(std::stoul(w, nullptr, 16)));
        }
    }
    ASSERT_EQ(ours.size(), 100u);
    // sigrok reports each slot as a 32-bit value, the word in its top 16 bits,
    // from the second slot on and up to the last but one.
    std::vector<unsigned> theirs;
    for (const auto& a : sigrokAnnotations(lowBytes(words), 24e6,
                                           "-P i2s:sck=3:sd=4:ws=6 -A i2s=left:right", "dec_i2s")) {
        unsigned v = 0;
        if (std::sscanf(a.c_str(), "Left channel: %x", &v) == 1 ||
            std::sscanf(a.c_str(), "Right channel: %x", &v) == 1)
            theirs.push_back(v >> 16);
        else
            theirs.push_back(0xFFFFFFFFu);  // anything else fails the comparison
    }
    ASSERT_GE(theirs.size(), ours.size() - 4);
    const auto at = std::search(ours.begin(), ours.end(), theirs.begin(), theirs.end());
    EXPECT_NE(at, ours.end()) << "sigrok's words are not a run of ours";
}

}  // namespace
