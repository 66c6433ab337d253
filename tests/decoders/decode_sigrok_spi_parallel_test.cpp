// The SPI and parallel synthesisers checked by sigrok's independent decoders:
// the recordings that the SPI and parallel decoder tests use are valid bus
// traffic carrying exactly the words sent, and our decoders read the same
// words from them. Skipped when sigrok-cli is not installed.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../common/sigrok.h"
#include "decoder_fixture.h"
#include "sim/parallel.h"
#include "sim/spi.h"
#include "veltra.h"

namespace {

using namespace veltra;
using namespace veltra::test;

class SigrokBus : public DecoderTest {
  protected:
    void SetUp() override {
        if (!haveSigrok()) GTEST_SKIP() << "sigrok-cli is not installed";
        DecoderTest::SetUp();
    }
};

// sigrok's annotations that are hexadecimal numbers; other lines (warnings,
// the interpreter's complaints at exit) are dropped.
std::vector<std::uint32_t> hexAnnotations(const std::vector<std::string>& lines) {
    std::vector<std::uint32_t> out;
    for (const auto& a : lines) {
        if (a.empty() || a.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            continue;
        out.push_back(static_cast<std::uint32_t>(std::stoul(a, nullptr, 16)));
    }
    return out;
}

// Our text's items after a marker, all lines together.
std::vector<std::uint32_t> ourItems(const std::string& text, const std::string& marker, int base) {
    std::vector<std::uint32_t> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto at = line.find(marker);
        if (at == std::string::npos) continue;
        std::istringstream items(line.substr(at + marker.size()));
        std::string item;
        while (std::getline(items, item, ','))
            if (item.find_first_not_of(' ') != std::string::npos)
                out.push_back(static_cast<std::uint32_t>(std::stoul(item, nullptr, base)));
    }
    return out;
}

class SigrokSpi : public SigrokBus, public ::testing::WithParamInterface<unsigned> {};

// Chip select on channel 0, clock 1, MOSI 2, MISO 3 at 8 MHz and 500 kHz;
// sigrok has one sampling edge for both lines, so no split edges here.
TEST_P(SigrokSpi, ModeAgrees) {
    const unsigned mode = GetParam();
    std::mt19937 rng(40 + mode);
    veltra::sim::SpiFormat format;
    format.mode = mode;
    format.bits = 1 + rng() % 16;
    veltra::sim::Waveform wave(8e6);
    veltra::sim::SpiBus bus(wave, 500e3, format, veltra::sim::SpiWires::channels(0, 1, 2, 3));
    bus.idle(2e-6);
    std::vector<std::uint32_t> mosi, miso;
    for (int k = 0; k < 30; ++k) {
        const auto words = veltra::sim::randomSpiWords(rng, 1 + rng() % 5, format.bits);
        for (const auto& w : words) {
            mosi.push_back(w.mosi);
            miso.push_back(w.miso);
        }
        bus.transfer(words);
        bus.idle(4e-6);
    }
    auto samples = wave.words();
    const std::string decoder =
        "-P spi:cs=0:clk=1:mosi=2:miso=3:cpol=" + std::to_string(format.cpol()) +
        ":cpha=" + std::to_string(format.cpha()) + ":wordsize=" + std::to_string(format.bits) +
        " -A spi=";
    const auto bytes = lowBytes(samples);
    EXPECT_EQ(hexAnnotations(sigrokAnnotations(bytes, 8e6, decoder + "mosi-data", "spi_mosi")),
              mosi);
    EXPECT_EQ(hexAnnotations(sigrokAnnotations(bytes, 8e6, decoder + "miso-data", "spi_miso")),
              miso);

    useBuffer(samples);
    ASSERT_EQ(
        DecodeSPIVariable(samples.data(), out.c_str(), 0, static_cast<std::int32_t>(samples.size()),
                          87, 0, 1, 2, 3, format.misoRising(), format.mosiRising(), 1, 1, 1, 1,
                          static_cast<std::int32_t>(format.bits), nullptr, nullptr, error),
        1)
        << error;
    std::vector<std::uint32_t> pairs;
    for (std::size_t k = 0; k < mosi.size(); ++k) {
        pairs.push_back(miso[k]);
        pairs.push_back(mosi[k]);
    }
    EXPECT_EQ(ourItems(lfText(readFile(out)), "MISO,MOSI: ", 16), pairs);
}

INSTANTIATE_TEST_SUITE_P(Modes, SigrokSpi, ::testing::Values(0u, 1u, 2u, 3u));

class SigrokParallel : public SigrokBus, public ::testing::WithParamInterface<bool> {};

// Data on channels 0-6 and the clock on 7 (sigrok's decoder wants the lowest
// channels, in order). sigrok annotates a word when the next one comes, so
// the last word is not in its list.
TEST_P(SigrokParallel, ClockedAgrees) {
    const bool rising = GetParam();
    std::mt19937 rng(rising ? 5 : 6);
    veltra::sim::Waveform wave(8e6);
    veltra::sim::ParallelBus bus(wave, 0x7F, 7, 1e6, rising);
    bus.idle(1e-6);
    const auto sent = veltra::sim::randomParallelWords(rng, 300, 7);
    for (auto v : sent) {
        bus.word(v);
        if (rng() % 3 == 0) bus.idle(1e-6);
    }
    bus.idle(1e-6);
    auto samples = wave.words();
    std::string decoder = "-P parallel:clk=7";
    for (int d = 0; d < 7; ++d) decoder += ":d" + std::to_string(d) + "=" + std::to_string(d);
    decoder += std::string(":clock_edge=") + (rising ? "rising" : "falling") + " -A parallel=items";
    const auto theirs =
        hexAnnotations(sigrokAnnotations(lowBytes(samples), 8e6, decoder, "par_clk"));
    EXPECT_EQ(theirs, std::vector<std::uint32_t>(sent.begin(), sent.end() - 1));

    useBuffer(samples);
    ASSERT_EQ(
        DecodeParallel(samples.data(), out.c_str(), 0, static_cast<std::int32_t>(samples.size()),
                       87, 0x7F, 7, 1, rising ? 1 : 0, 1, 1, 10, nullptr, nullptr, error),
        1)
        << error;
    EXPECT_EQ(ourItems(lfText(readFile(out)), ", , ", 16), sent);
}

INSTANTIATE_TEST_SUITE_P(Edges, SigrokParallel, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Rising" : "Falling"; });

// Without a clock sigrok takes a word at every change of the data lines: each
// word after the first (the lines' start value is no change) but the last.
TEST_F(SigrokBus, UnclockedParallelAgrees) {
    std::mt19937 rng(9);
    veltra::sim::Waveform wave(8e6);
    veltra::sim::ParallelBus bus(wave, 0xFF);
    std::vector<std::uint32_t> sent;
    std::vector<std::uint32_t> perSample;
    std::uint32_t previous = 0x100;
    while (sent.size() < 300) {
        const std::uint32_t v = rng() & 0xFF;
        if (v == previous) continue;
        const unsigned samples = 1 + rng() % 6;
        bus.hold(v, samples / 8e6);
        sent.push_back(previous = v);
        perSample.insert(perSample.end(), samples, v);
    }
    auto samples = wave.words();
    std::string decoder = "-P parallel";
    for (int d = 0; d < 8; ++d) decoder += ":d" + std::to_string(d) + "=" + std::to_string(d);
    const auto theirs = hexAnnotations(
        sigrokAnnotations(lowBytes(samples), 8e6, decoder + " -A parallel=items", "par_unclk"));
    EXPECT_EQ(theirs, std::vector<std::uint32_t>(sent.begin() + 1, sent.end() - 1));

    useBuffer(samples);
    ASSERT_EQ(
        DecodeParallel(samples.data(), out.c_str(), 0, static_cast<std::int32_t>(samples.size()),
                       87, 0xFF, 0, 0, 1, 1, 1, 10000, nullptr, nullptr, error),
        1)
        << error;
    perSample.resize(perSample.size() - 2);
    EXPECT_EQ(ourItems(lfText(readFile(out)), ", , ", 16), perSample);
}

}  // namespace
