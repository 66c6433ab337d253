// The live asynchronous-serial decoder on synthesised traffic: every
// character that was sent must be queued and printed exactly, in time order.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "../common/live_text.h"
#include "VeltraAsync.h"
#include "async_extractor.h"
#include "async_harness.h"

namespace {

using namespace asynctest;
using veltra::async::Decoder;
using veltra::async::FormatFits;
using veltra::async::RateForBaud;
using veltra::test::drainRing;

constexpr std::uint32_t kTx = 0x10;  // yellow
constexpr std::uint32_t kRx = 0x20;  // green

// A bus at a sample rate with its lines idle for a while before traffic.
struct Line {
    Line(const UartFormat& f, std::vector<std::uint32_t> wires, double rate)
        : wave(rate, 0), bus(wave, f, std::move(wires)) {
        bus.runUntil(0.001);
    }
    std::vector<std::uint8_t> stream() {
        bus.finish();
        bus.runUntil(bus.allFree() + 20 * bus.bitTime());
        return wave.podBytes();
    }
    Waveform wave;
    UartBus bus;
};

// A decoder of its own (tests run side by side with the plug-in's).
std::unique_ptr<LiveDecoder> decoderFor(const UartFormat& f, std::uint8_t mask,
                                        std::uint32_t rate) {
    auto d = std::make_unique<LiveDecoder>();
    const unsigned n = d->setChannels(mask, decoderFormat(f), f.msbFirst);
    d->reset(n, rate);
    return d;
}

// ---- The plug-in's own decoder, as its worker thread drives it ----------

class PluginDecoder : public ::testing::Test {
  protected:
    void SetUp() override { drainRing(); }
    void TearDown() override { drainRing(); }
    // Runs the stream through the worker's steps and returns the text.
    std::string run(const UartFormat& f, std::uint8_t mask,
                    const std::vector<std::uint8_t>& stream) {
        const unsigned n = Decoder().setChannels(mask, decoderFormat(f), f.msbFirst);
        const std::uint32_t rate = RateForBaud(static_cast<std::uint32_t>(f.baud)).sampleRate;
        AsyncDecodeLiveReset(n, rate);
        std::string text;
        for (std::size_t from = 0; from < stream.size() + kBlock; from += kBlock) {
            std::uint8_t* second = Decoder().window().secondHalf();
            const std::size_t k = from < stream.size() ? std::min(kBlock, stream.size() - from) : 0;
            if (k) std::memcpy(second, stream.data() + from, k);
            std::memset(second + k, 0xFF, kBlock - k);
            veltra::async::DecodeBlock();
            text += drainRing();
        }
        return text;
    }
};

TEST_F(PluginDecoder, Byte0x55At9600BaudOnLine4PrintsOneTxLine) {
    const UartFormat f;  // 9,600 8N1
    Line line(f, {kTx}, 1e6);
    line.bus.send(0, 0x55);
    // 1 ms of idle line: the start edge is stream sample 1,000, and time
    // counts from the first streamed sample.
    EXPECT_EQ(run(f, 0x10, line.stream()), "\n0.001000,TX,55,  ,");
}

TEST_F(PluginDecoder, TxAndRxInStartOrderTxFirstOnATie) {
    const UartFormat f;
    Line line(f, {kTx, kRx}, 1e6);
    const double t0 = 0.002;
    line.bus.send(1, 0xA1, t0);           // RX first
    line.bus.send(0, 0x0B, t0 + 0.0003);  // TX 300 samples later
    line.bus.send(1, 0x7E, t0 + 0.003);   // both on one sample
    line.bus.send(0, 0x3C, t0 + 0.003);
    EXPECT_EQ(run(f, 0x30, line.stream()),
              "\n0.002000,RX,  ,A1,"
              "\n0.002300,TX,0B,  ,"
              "\n0.005000,TX,3C,  ,"
              "\n0.005000,RX,  ,7E,");
}

TEST_F(PluginDecoder, ChangesOfUnwatchedLinesAreQueuedNotPrinted) {
    // The stream idles with every line high except line 0, which pulses.
    std::vector<std::uint8_t> stream(3000, 0xFF);
    for (std::size_t i = 1000; i < 1010; ++i) stream[i] = 0xFE;
    const UartFormat f;
    Decoder().setChannels(0x30, decoderFormat(f), false);
    AsyncDecodeLiveReset(2, 1'000'000);
    for (int block = 0; block < 2; ++block) {
        std::uint8_t* second = Decoder().window().secondHalf();
        std::memset(second, 0xFF, kBlock);
        if (block == 0) std::memcpy(second, stream.data(), stream.size());
        AsyncDecodeLive();
        Decoder().window().advance();
    }
    // The reset's 0xFF is the last value: its fill, masked, differs at once,
    // and is dated at the first streamed sample.
    struct Want {
        std::uint64_t sample;
        std::uint8_t raw;
    };
    const Want want[] = {{0, 0xCF}, {1'000, 0xCE}, {1'010, 0xCF}};
    for (const Want& w : want) {
        AsyncEvent e{};
        ASSERT_EQ(ReadNextEvent(&e), 1u);
        EXPECT_EQ(e.type, 0);
        EXPECT_EQ(e.sample, w.sample);
        EXPECT_EQ(e.raw, w.raw);
        EXPECT_EQ(e.channel | e.data | e.flags, 0);
    }
    AsyncEvent e{};
    EXPECT_EQ(ReadNextEvent(&e), 0u);
    EXPECT_EQ(ExtractionBufferCount(), 0u);
}

// ---- Rates and formats -----------------------------------------------------

TEST(AsyncRates, RateCodeAndSampleRateByBaud) {
    struct Case {
        std::uint32_t baud, code, rate;
    };
    static const Case kCases[] = {
        {0, 17, 1'000'000},           {9'600, 17, 1'000'000},       {115'200, 17, 1'000'000},
        {499'999, 17, 1'000'000},     {500'000, 27, 2'000'000},     {999'999, 27, 2'000'000},
        {1'000'000, 37, 3'000'000},   {1'500'000, 47, 4'000'000},   {2'000'000, 67, 6'000'000},
        {3'000'000, 87, 8'000'000},   {4'000'000, 127, 12'000'000}, {6'000'000, 167, 16'000'000},
        {7'999'999, 167, 16'000'000}, {8'000'000, 247, 24'000'000}, {0xFFFFFFFF, 247, 24'000'000},
    };
    for (const Case& c : kCases) {
        const auto r = RateForBaud(c.baud);
        EXPECT_EQ(r.rateCode, c.code) << c.baud;
        EXPECT_EQ(r.sampleRate, c.rate) << c.baud;
    }
}

TEST(AsyncRates, FormatsThatLeaveTheWindowOrTheListAreRefused) {
    struct Case {
        std::uint32_t baud, bits, parity, stop, rate;
        unsigned lines;
        bool fits;
    };
    static const Case kCases[] = {
        {9'600, 8, 0, 2, 1'000'000, 2, true},
        {115'200, 8, 3, 4, 1'000'000, 8, true},
        {9'600, 16, 3, 4, 1'000'000, 2, true},
        {9'600, 17, 0, 2, 1'000'000, 2, false},   // past the offset table
        {9'600, 8, 0, 255, 1'000'000, 2, false},  // stop bit past the table
        // 8 data bits, parity, two stop bits: the tested stop bit is 11.5
        // bit times after the edge; 176 baud reaches 65,340 samples.
        {176, 8, 3, 4, 1'000'000, 2, true},
        {175, 8, 3, 4, 1'000'000, 2, false},
        {24'000'000, 5, 0, 2, 24'000'000, 8, true},    // one sample a bit
        {200'000'000, 5, 0, 2, 24'000'000, 8, false},  // too many characters a block
        {200'000'000, 5, 0, 2, 24'000'000, 1, true},
        {0, 8, 0, 2, 1'000'000, 8, false},  // every bit read at the edge: a
        {0, 8, 0, 2, 1'000'000, 5, false},  // character every other sample
        {0, 8, 0, 2, 1'000'000, 4, true},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(FormatFits({c.baud, c.bits, c.parity, c.stop}, c.rate, c.lines), c.fits)
            << c.baud << " baud, " << c.bits << " bits, stop " << c.stop << ", " << c.lines
            << " lines";
}

// ---- Character format --------------------------------------------------------

TEST(AsyncLive, BitOrderDataBitsAndStopBits) {
    struct Case {
        unsigned bits;
        UartStop stop;
        bool msbFirst;
        std::uint32_t value;
    };
    static const Case kCases[] = {
        {8, UartStop::One, false, 0x01}, {8, UartStop::One, true, 0x01},
        {8, UartStop::Two, true, 0xC4},  {7, UartStop::OneAndHalf, false, 0x55},
        {7, UartStop::One, true, 0x41},  {5, UartStop::Two, false, 0x13},
        {6, UartStop::One, true, 0x2D},  {5, UartStop::OneAndHalf, true, 0x01},
    };
    for (const Case& c : kCases) {
        UartFormat f;
        f.baud = 19'200;
        f.dataBits = c.bits;
        f.stop = c.stop;
        f.msbFirst = c.msbFirst;
        Line line(f, {kTx}, 1e6);
        line.bus.send(0, c.value);
        line.bus.send(0, c.value ^ 0x0F);  // back to back
        auto d = decoderFor(f, 0x10, 1'000'000);
        const auto stream = line.stream();
        const auto got = characters(runStream(*d, stream));
        const auto want = expectedCharacters(line.bus.sent(), stream);
        ASSERT_EQ(got.size(), want.size()) << c.value;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(sameEvent(got[i], want[i]))
                << c.value << " #" << i << ": " << int(got[i].data);
    }
    // MSB first reverses the bits: sent LSB first, 0x01 reads as 0x80.
    UartFormat f;
    Line line(f, {kTx}, 1e6);
    line.bus.send(0, 0x01);
    f.msbFirst = true;
    auto d = decoderFor(f, 0x10, 1'000'000);
    const auto got = characters(runStream(*d, line.stream()));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data, 0x80);
}

TEST(AsyncLive, ParityAndFramingFlags) {
    struct Case {
        UartParity parity;
        std::uint32_t value;
        bool parityError, framingError;
    };
    static const Case kCases[] = {
        {UartParity::Even, 0x07, false, false},
        {UartParity::Even, 0x07, true, false},  // three ones
        {UartParity::Even, 0x03, true, false},
        {UartParity::Odd, 0x07, false, false},
        {UartParity::Odd, 0x07, true, false},
        {UartParity::Odd, 0x00, true, false},
        {UartParity::Mark, 0x5A, false, false},
        {UartParity::Mark, 0x5A, true, false},
        {UartParity::Space, 0x5A, false, false},
        {UartParity::Space, 0x5A, true, true},
        {UartParity::None, 0xFF, false, true},
        {UartParity::Even, 0x80, false, true},
    };
    for (const UartStop stop : {UartStop::One, UartStop::OneAndHalf, UartStop::Two}) {
        for (const Case& c : kCases) {
            UartFormat f;
            f.parity = c.parity;
            f.stop = stop;
            Line line(f, {kTx}, 1e6);
            line.bus.send(0, c.value, 0, c.parityError, c.framingError);
            line.bus.send(0, 0x42);
            auto d = decoderFor(f, 0x10, 1'000'000);
            const auto got = characters(runStream(*d, line.stream()));
            ASSERT_EQ(got.size(), 2u);
            EXPECT_EQ(got[0].data, c.value);
            EXPECT_EQ(got[0].flags, (c.parityError ? 1 : 0) | (c.framingError ? 2 : 0))
                << "parity " << int(c.parity) << " stop " << int(stop) << " value " << c.value;
            EXPECT_EQ(got[1].data, 0x42);
            EXPECT_EQ(got[1].flags, 0);
        }
    }
}

TEST(AsyncLive, EvenParityErrorStillPrintsTheLine) {
    // Three ones with the parity bit low: an even-parity error.
    UartFormat f;
    f.parity = UartParity::Even;
    Line line(f, {kTx}, 1e6);
    line.bus.send(0, 0x07, 0, true);
    auto d = decoderFor(f, 0x10, 1'000'000);
    const auto got = characters(runStream(*d, line.stream()));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].flags, 1);
    char text[64];
    veltra::async::FormatCharacter(text, sizeof text, got[0], 1'000'000);
    EXPECT_EQ(std::string(text), "\n0.001000,TX,07,  ,");
}

TEST(AsyncLive, CharacterWhoseStopBitFallsInTheNextBlock) {
    const UartFormat f;  // 104 samples a bit at 1 MHz
    Waveform wave(1e6, 0);
    UartBus bus(wave, f, {kTx});
    // Start edge 300 samples before the block's end: the stop bit is in the
    // next block; a second character follows at once.
    bus.runUntil((kBlock - 300) / 1e6);
    bus.send(0, 0xA5);
    bus.send(0, 0x5A);
    bus.finish();
    bus.runUntil(bus.allFree() + 0.001);
    const auto stream = wave.podBytes();

    auto d = decoderFor(f, 0x10, 1'000'000);
    auto feed = [&](std::size_t from) {
        std::uint8_t* second = d->window().secondHalf();
        std::memset(second, 0xFF, kBlock);
        if (from < stream.size())
            std::memcpy(second, stream.data() + from, std::min(kBlock, stream.size() - from));
        d->decode();
        d->window().advance();
        std::vector<AsyncEvent> events;
        AsyncEvent e;
        while (d->queue().take(e)) events.push_back(e);
        return characters(events);
    };
    EXPECT_TRUE(feed(0).empty());  // the reset's fill
    const auto first = feed(kBlock);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].sample, kBlock - 300);
    EXPECT_EQ(first[0].data, 0xA5);
    // Resumes at the middle of the stop bit: 9.5 bit times after the edge.
    EXPECT_EQ(d->resumeIndex(0), kBlock - 300 + d->offset(0, 9) - kBlock);
    const auto second = feed(2 * kBlock);
    const auto want = expectedCharacters(bus.sent(), stream);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(sameEvent(second[0], want[1]));
}

TEST(AsyncLive, BaudZeroGivesAZeroCharacterWithAFramingErrorAtEachFallingEdge) {
    UartFormat f;
    f.baud = 0;
    auto d = decoderFor(f, 0x10, 1'000'000);
    std::vector<std::uint8_t> stream(5000, 0xFF);
    for (std::size_t i = 1000; i < 1003; ++i) stream[i] = 0xEF;
    stream[2000] = 0xEF;
    const auto got = characters(runStream(*d, stream));
    ASSERT_EQ(got.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(got[i].sample, i == 0 ? 1000u : 2000u);
        EXPECT_EQ(got[i].data, 0);
        EXPECT_EQ(got[i].flags, 2);
    }
}

TEST(AsyncLive, TheBusiestBlockThatFitsLosesNoEvent) {
    // Eight lines of 5N1 at two bits a sample: a start edge every fourth
    // sample on every line fills 131,072 places of the per-block list.
    UartFormat f;
    f.baud = 48'000'000;
    f.dataBits = 5;
    ASSERT_TRUE(FormatFits(decoderFormat(f), 24'000'000, 8));
    auto d = decoderFor(f, 0xFF, 24'000'000);
    std::vector<std::uint8_t> stream(2 * kBlock);
    for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = i % 4 == 0 ? 0x00 : 0xFF;
    const auto got = characters(runStream(*d, stream));
    ASSERT_EQ(got.size(), 8u * stream.size() / 4);
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].sample, 4 * (i / 8)) << i;
        ASSERT_EQ(got[i].channel, i % 8) << i;
        ASSERT_EQ(got[i].data, 0x1E) << i;  // data bits at offsets 0, 1, 1, 2, 2
    }
}

TEST(AsyncLive, SlowestFormatThatFitsFinishesACharacterFromTheBlocksLastSample) {
    // 176 baud at 1 MHz, 8 data bits, even parity, two stop bits: the tested
    // stop bit's middle lies 65,340 samples after the start edge.
    UartFormat f;
    f.baud = 176;
    f.parity = UartParity::Even;
    f.stop = UartStop::Two;
    Waveform wave(1e6, 0);
    UartBus bus(wave, f, {kTx});
    bus.runUntil((kBlock - 1) / 1e6);
    bus.send(0, 0xB7);
    bus.finish();
    bus.runUntil(bus.allFree() + 0.01);
    const auto stream = wave.podBytes();
    ASSERT_EQ(bus.sent()[0].startSample, kBlock - 1);
    auto d = decoderFor(f, 0x10, 1'000'000);
    EXPECT_EQ(d->offset(0, 11), 65'340u);
    const auto got = characters(runStream(*d, stream));
    const auto want = expectedCharacters(bus.sent(), stream);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(sameEvent(got[0], want[0]));
}

// ---- Random traffic -----------------------------------------------------

struct TrafficCase {
    const char* name;
    double baud;
    unsigned bits;
    UartParity parity;
    UartStop stop;
    bool msbFirst;
    std::vector<std::uint32_t> wires;
};

class RandomTraffic : public ::testing::TestWithParam<TrafficCase> {};

TEST_P(RandomTraffic, DecodesExactlyWhatWasSent) {
    const TrafficCase& c = GetParam();
    UartFormat f;
    f.baud = c.baud;
    f.dataBits = c.bits;
    f.parity = c.parity;
    f.stop = c.stop;
    f.msbFirst = c.msbFirst;
    const auto rate = RateForBaud(static_cast<std::uint32_t>(c.baud)).sampleRate;
    std::uint8_t mask = 0;
    for (std::uint32_t w : c.wires) mask |= static_cast<std::uint8_t>(w);
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        Line line(f, c.wires, rate);
        // About six blocks of samples, with faults now and then.
        veltra::sim::randomUartTraffic(line.bus, rng, 6.0 * kBlock / rate, 0.05);
        const auto stream = line.stream();
        auto d = decoderFor(f, mask, rate);
        const auto got = characters(runStream(*d, stream));
        const auto want = expectedCharacters(line.bus.sent(), stream);
        ASSERT_GT(want.size(), 100u);
        ASSERT_EQ(got.size(), want.size()) << "seed " << seed;
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_TRUE(sameEvent(got[i], want[i]))
                << "seed " << seed << " #" << i << ": sample " << got[i].sample << " vs "
                << want[i].sample << ", data " << int(got[i].data) << " vs " << int(want[i].data)
                << ", flags " << int(got[i].flags) << " vs " << int(want[i].flags);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Async, RandomTraffic,
    ::testing::Values(
        TrafficCase{"b9600_8N1", 9'600, 8, UartParity::None, UartStop::One, false, {kTx, kRx}},
        TrafficCase{"b115200_7E2", 115'200, 7, UartParity::Even, UartStop::Two, false, {kTx, kRx}},
        TrafficCase{"b57600_5O15_msb",
                    57'600,
                    5,
                    UartParity::Odd,
                    UartStop::OneAndHalf,
                    true,
                    {0x01, 0x04, kTx, 0x80}},
        TrafficCase{"b1M_8M1", 1'000'000, 8, UartParity::Mark, UartStop::One, false, {kTx, kRx}},
        TrafficCase{"b3M_6S1",
                    3'000'000,
                    6,
                    UartParity::Space,
                    UartStop::One,
                    false,
                    {0x01, 0x02, 0x04, 0x08, kTx, kRx, 0x40, 0x80}},
        TrafficCase{"b8M_8N1", 8'000'000, 8, UartParity::None, UartStop::One, false, {kTx, kRx}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(AsyncQueue, FullQueueDropsTheEvent) {
    auto q = std::make_unique<veltra::async::EventQueue>();
    AsyncEvent e{};
    for (std::uint32_t i = 0; i < veltra::async::kQueueCapacity - 1; ++i) {
        e.sample = i;
        ASSERT_EQ(q->put(e), 1);
    }
    testing::internal::CaptureStdout();
    e.sample = 99;
    EXPECT_EQ(q->put(e), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Buffer Full\n");
    EXPECT_EQ(q->count(), veltra::async::kQueueCapacity - 1);
    // Taking wraps the read index round; the ring keeps its order.
    for (std::uint32_t i = 0; i < 10; ++i) ASSERT_TRUE(q->take(e) && e.sample == i);
    for (std::uint32_t i = 0; i < 10; ++i) ASSERT_EQ(q->put(e), 1);
    EXPECT_EQ(q->count(), veltra::async::kQueueCapacity - 1);
}

}  // namespace
