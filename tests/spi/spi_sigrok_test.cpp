// The SPI synthesiser's waveforms checked by an independent SPI decoder
// (sigrok's; its binary input names the channels 0 to 7: SCLK 3, MOSI 4,
// MISO 5, SS 6): the words on each line are the words that were sent, in
// every mode, bit order, chip-select polarity and word size, with MISO also
// on the other clock edge (sigrok then reads it with the other clock phase).
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../common/sigrok.h"
#include "sim/spi.h"

namespace {

using veltra::sim::SpiBus;
using veltra::sim::SpiFormat;
using veltra::sim::SpiWord;

using veltra::test::haveSigrok;
using veltra::test::sigrokOutput;

// sigrok's words on one data line ("mosi" or "miso"), decoded with the clock
// phase that samples that line.
std::vector<std::uint32_t> sigrokWords(const std::vector<std::uint8_t>& samples, const SpiFormat& f,
                                       const char* line, bool cpha) {
    std::ostringstream args;
    args << "-P spi:clk=3:cs=6:" << line << "=" << (line[1] == 'o' ? 4 : 5) << ":cpol=" << f.cpol()
         << ":cpha=" << cpha << ":cs_polarity=" << (f.csActiveHigh ? "active-high" : "active-low")
         << ":bitorder=" << (f.msbFirst ? "msb-first" : "lsb-first") << ":wordsize=" << f.bits
         << " -A spi=" << line << "-data";
    std::vector<std::uint32_t> words;
    std::istringstream lines(sigrokOutput(samples, 24e6, args.str(), std::string("spi_") + line));
    std::string text;
    while (std::getline(lines, text)) {
        const auto colon = text.find(": ");
        if (colon == std::string::npos) continue;
        words.push_back(
            static_cast<std::uint32_t>(std::stoul(text.substr(colon + 2), nullptr, 16)));
    }
    return words;
}

struct Case {
    unsigned mode;
    bool misoOtherEdge;
    bool msbFirst;
    bool csActiveHigh;
    unsigned bits;
};

class SPISigrok : public ::testing::TestWithParam<Case> {};

TEST_P(SPISigrok, RandomTransfersAreValidSpi) {
    if (!haveSigrok()) GTEST_SKIP() << "sigrok-cli is not installed";
    const Case c = GetParam();
    SpiFormat f;
    f.mode = c.mode;
    f.misoOtherEdge = c.misoOtherEdge;
    f.msbFirst = c.msbFirst;
    f.csActiveHigh = c.csActiveHigh;
    f.bits = c.bits;
    std::mt19937 rng(c.mode * 100 + c.bits);
    veltra::sim::Waveform wave(24e6);
    SpiBus bus(wave, 1e6, f);
    bus.idle(2e-6);
    std::vector<std::uint32_t> mosi, miso;
    for (int t = 0; t < 30; ++t) {
        const auto words = veltra::sim::randomSpiWords(rng, 1 + rng() % 6, c.bits);
        for (const SpiWord& w : words) mosi.push_back(w.mosi), miso.push_back(w.miso);
        bus.transfer(words);
        bus.idle(bus.period() * static_cast<double>(1 + rng() % 10));
    }

    const auto bytes = wave.podBytes();
    EXPECT_EQ(sigrokWords(bytes, f, "mosi", f.cpha()), mosi);
    EXPECT_EQ(sigrokWords(bytes, f, "miso", f.cpha() != f.misoOtherEdge), miso);
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (unsigned mode = 0; mode < 4; ++mode) {
        out.push_back({mode, false, true, false, 8});
        out.push_back({mode, true, false, true, 8});
    }
    out.push_back({0, false, false, false, 12});
    out.push_back({3, true, true, true, 16});
    out.push_back({1, false, true, false, 32});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Formats, SPISigrok, ::testing::ValuesIn(cases()), [](const auto& p) {
    const Case& c = p.param;
    return "Mode" + std::to_string(c.mode) + (c.misoOtherEdge ? "MisoOtherEdge" : "") +
           (c.msbFirst ? "Msb" : "Lsb") + (c.csActiveHigh ? "CsHigh" : "CsLow") +
           std::to_string(c.bits) + "Bits";
});

}  // namespace
