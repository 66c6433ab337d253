#include <random>

#include "i2c_harness.h"
#include "sim/stimuli.h"

namespace {

using namespace i2ctest;
using veltra::sim::I2cItem;

// Each test starts with an empty ring and an open output file.
class I2CLive : public veltra::test::LiveFileTest {};

// 0x55 written to the device whose address byte is 0xA0, both acknowledged,
// the bus idle before: one line, with the separators of each tab.
TEST_F(I2CLive, ExampleLineOfBothTabs) {
    const std::vector<I2cItem> items = {I2cItem::start(), I2cItem::byte(0xA0), I2cItem::byte(0x55),
                                        I2cItem::stop()};
    // SDA falls at 250 us (sample 4000); the START shows one sample later.
    const Synth s = synthesise(items, 100e3, 250e-6 - 2.5e-6);
    ASSERT_EQ(s.startSamples.at(0), 4001u);

    struct Case {
        Options options;
        const char* text;
    } cases[] = {{Options{}, "\n0.000250,[S],A0,Write,55,[P],"},
                 {smbusTab(), "\n0.000250,[S],A0 Write,55 [P],"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CloseVeltraFile();
        ASSERT_EQ(OpenVeltraFile(path_.c_str()), 1);
        reset(c.options);
        decode(s.samples);
        EXPECT_EQ(drainRing(), c.text);
        EXPECT_EQ(fileText(), crlf(c.text));
    }
}

struct TransferCase {
    const char* name;
    Options options;
    std::vector<I2cItem> items;
    const char* text;
};

Options with(void (*change)(Options&)) {
    Options o;
    o.timestamps = 0;
    change(o);
    return o;
}

const std::vector<I2cItem> kRegisterRead = {
    I2cItem::start(),    I2cItem::byte(0xA0), I2cItem::byte(0x01),        I2cItem::start(),
    I2cItem::byte(0xA1), I2cItem::byte(0x5A), I2cItem::byte(0xC3, false), I2cItem::stop()};

const TransferCase kTransfers[] = {
    {"RepeatedStartReadAndNack", with([](Options&) {}), kRegisterRead,
     "[S],A0,Write,01,[S],A1,Read,5A,C3,NACK,[P],"},
    {"NackHidden", with([](Options& o) { o.showNack = 0; }), kRegisterRead,
     "[S],A0,Write,01,[S],A1,Read,5A,C3,[P],"},
    {"DecimalCsv", with([](Options& o) { o.decimal = 1; }), kRegisterRead,
     "[S],160,Write,001,[S],161,Read,090,195,NACK,[P],"},
    {"DecimalBlank", with([](Options& o) { o.decimal = 1, o.csv = 0; }), kRegisterRead,
     "[S],160 Write,001 [S],161 Read,090 195 NACK,[P],"},
    {"AddressNotAcknowledged",
     with([](Options&) {}),
     {I2cItem::start(), I2cItem::byte(0x4E, false), I2cItem::stop()},
     "[S],4E,Write,NACK,[P],"},
    {"UnusedOptionsHaveNoEffect", with([](Options& o) { o.unused4 = 0, o.unused7 = 0xFF; }),
     kRegisterRead, "[S],A0,Write,01,[S],A1,Read,5A,C3,NACK,[P],"},
    // SCL and SDA on other wires: green and blue.
    {"OtherWires", with([](Options& o) { o.sdaMask = 0x40, o.sclMask = 0x20; }), kRegisterRead,
     "[S],A0,Write,01,[S],A1,Read,5A,C3,NACK,[P],"},
};

class I2CTransfers : public I2CLive, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(I2CTransfers, DecodeToTheExpectedText) {
    const TransferCase& c = GetParam();
    for (double clock : {100e3, 400e3}) {
        SCOPED_TRACE(clock);
        veltra::sim::Waveform wave(16e6);
        veltra::sim::I2cBus bus(wave, clock, {c.options.sclMask, c.options.sdaMask});
        bus.idlePeriods(3);
        bus.send(c.items);
        bus.idlePeriods(3);
        reset(c.options);
        decode(wave.podBytes());
        EXPECT_EQ(drainRing(), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, I2CTransfers, ::testing::ValuesIn(kTransfers),
                         [](const auto& p) { return std::string(p.param.name); });

// Sample-exact line patterns: a START or STOP needs SCL high on three samples
// in a row with the SDA change between the first two; the data bit of a
// falling edge is SDA two samples before the first low SCL sample.
struct Level {
    bool sda, scl;
    int samples;
};

std::vector<std::uint8_t> pattern(std::initializer_list<Level> levels) {
    std::vector<std::uint8_t> out;
    for (const auto& l : levels)
        out.insert(out.end(), l.samples, (l.sda ? 0x10 : 0) | (l.scl ? 0x08 : 0));
    return out;
}

struct PatternCase {
    const char* name;
    std::vector<std::uint8_t> samples;
    const char* text;
};

// Eight clock pulses carrying a byte MSB first, where SDA takes the opposite
// level already on the last high sample of each pulse (or, with
// onFallingSample, on the first low one); then an acknowledge pulse.
std::vector<std::uint8_t> byteWithEarlySda(std::uint8_t value, bool onFallingSample) {
    std::vector<std::uint8_t> out;
    auto put = [&](bool sda, bool scl, int n) {
        out.insert(out.end(), n, (sda ? 0x10 : 0) | (scl ? 0x08 : 0));
    };
    for (int b = 7; b >= 0; --b) {
        const bool bit = (value >> b) & 1;
        put(bit, false, 5);
        put(bit, true, onFallingSample ? 5 : 4);
        put(!bit, onFallingSample, 1);  // SDA moves one sample early (or on the falling sample)
        put(!bit, false, 4);
    }
    // Acknowledged, though SDA is released on the pulse's last high sample.
    put(false, false, 5);
    put(false, true, 4);
    put(true, true, 1);
    put(true, false, 5);
    return out;
}

std::vector<std::uint8_t> join(std::vector<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const auto kStart = pattern({{1, 1, 10}, {0, 1, 10}, {0, 0, 5}});

const PatternCase kPatterns[] = {
    {"StartWithThreeHighSamples", pattern({{1, 0, 10}, {1, 1, 1}, {0, 1, 2}, {0, 0, 10}}), "[S],"},
    {"SdaFallsAsSclRises", pattern({{1, 0, 10}, {0, 1, 10}, {0, 0, 10}}), ""},
    {"SdaFallsAsSclFalls", pattern({{1, 0, 10}, {1, 1, 10}, {0, 0, 10}}), ""},
    {"SclHighOnTwoSamplesOnly", pattern({{1, 0, 10}, {1, 1, 1}, {0, 1, 1}, {0, 0, 10}}), ""},
    {"StopWithThreeHighSamples", pattern({{0, 0, 10}, {0, 1, 1}, {1, 1, 2}, {1, 1, 10}}), "[P],"},
    {"StopOnTwoHighSamplesOnly", pattern({{0, 0, 10}, {0, 1, 1}, {1, 1, 1}, {1, 0, 10}}), ""},
    {"DataBitIsSdaTwoSamplesBeforeTheFall", join({kStart, byteWithEarlySda(0xB4, false)}),
     "[S],B4,Write,"},
    {"SdaChangeOnTheFallingSampleIsNotTheBit", join({kStart, byteWithEarlySda(0x2D, true)}),
     "[S],2D,Read,"},
};

class I2CPatterns : public I2CLive, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(I2CPatterns, FollowTheThreeSampleRule) {
    Options o;
    o.timestamps = 0;
    reset(o);
    decode(GetParam().samples);
    EXPECT_EQ(drainRing(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, I2CPatterns, ::testing::ValuesIn(kPatterns),
                         [](const auto& p) { return std::string(p.param.name); });

// A transfer whose START falls around the block boundary keeps its bits and
// its time (the sample count runs on from block to block).
TEST_F(I2CLive, TransferAcrossTheBlockBoundary) {
    const std::vector<I2cItem> items = {
        I2cItem::start(),    I2cItem::byte(0x3C),        I2cItem::byte(0xFF, false),
        I2cItem::stop(),     I2cItem::idle(20),          I2cItem::start(),
        I2cItem::byte(0x3D), I2cItem::byte(0x81, false), I2cItem::stop()};
    for (std::uint64_t fall : {65'533u, 65'534u, 65'535u, 65'536u, 65'537u, 131'000u}) {
        SCOPED_TRACE(fall);
        // SDA's first low sample is `fall`.
        const Synth s = synthesise(items, 400e3, static_cast<double>(fall) / 16e6 - 0.625e-6);
        ASSERT_EQ(s.startSamples.at(0), fall + 1);
        reset(Options{});
        decode(s.samples);
        EXPECT_EQ(drainRing(), expectedText(items, Options{}, s.startSamples));
    }
}

// The pod starts sampling in the middle of a transfer: the first falling edge
// only leaves the idle state, whole bytes follow without a direction until the
// first START.
TEST_F(I2CLive, CaptureStartingMidTransfer) {
    veltra::sim::Waveform wave(16e6);
    veltra::sim::I2cBus bus(wave, 100e3);
    bus.start();
    bus.byte(0x90, true);
    bus.byte(0x11, false);                    // SDA stays high through its ninth clock pulse
    const double cut = wave.now() - 1.25e-6;  // inside that pulse, SCL and SDA high
    bus.byte(0x22, true);
    bus.byte(0x33, false);
    bus.stop();
    bus.idlePeriods(5);
    bus.start();
    bus.byte(0x91, true);
    bus.byte(0x44, false);
    bus.stop();
    bus.idlePeriods(2);
    const auto all = wave.podBytes();
    const std::vector<std::uint8_t> samples(all.begin() + static_cast<long>(wave.sampleAt(cut)),
                                            all.end());

    reset(Options{});
    decode(samples);
    const std::string text = drainRing();
    const std::uint64_t startAt = wave.sampleAt(bus.startTimes().at(1)) + 1 - wave.sampleAt(cut);
    EXPECT_EQ(text, "22,33,NACK,[P],\n" + timeText(startAt, 16e6) + ",[S],91,Read,44,NACK,[P],");
}

TEST_F(I2CLive, RawModeSendsBytesToTheRingAndMarkersToBoth) {
    Options o;
    o.raw = 1;
    const Synth s = synthesise(kRegisterRead, 400e3, 1e-3);
    reset(o);
    decode(s.samples);
    const std::string head = "\n" + timeText(s.startSamples[0], 16e6) + ",";
    EXPECT_EQ(drainRing(), head + "[S],\xA0Write,\x01[S],\xA1Read,\x5A\xC3NACK,[P],");
    EXPECT_EQ(fileText(), crlf(head) + "[S],Write,[S],Read,NACK,[P],");
}

// Seeded random traffic decodes to exactly what was sent, for both clock
// rates and all the text forms; with time stamps off there is no line break.
struct RandomCase {
    unsigned seed;
    double clock;
    void (*change)(Options&);
};

class I2CRandom : public I2CLive, public ::testing::WithParamInterface<RandomCase> {};

TEST_P(I2CRandom, DecodesExactlyWhatWasSent) {
    const RandomCase& c = GetParam();
    std::mt19937 rng(c.seed);
    const auto items = veltra::sim::randomI2cTraffic(rng, 400);
    Options o;
    c.change(o);
    const Synth s = synthesise(items, c.clock, 1e-5 * (c.seed % 7));
    ASSERT_GT(s.samples.size(), 3 * veltra::i2c::kSamplesPerBlock);
    reset(o);
    decode(s.samples);
    const std::string expected = expectedText(items, o, s.startSamples);
    const std::string text = drainRing();
    EXPECT_EQ(text, expected);
    if (!o.timestamps) {
        EXPECT_EQ(text.find('\n'), std::string::npos);
    }
    if (!o.raw) {
        EXPECT_EQ(fileText(), crlf(expected));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, I2CRandom,
    ::testing::Values(RandomCase{1, 100e3, [](Options&) {}}, RandomCase{2, 400e3, [](Options&) {}},
                      RandomCase{3, 400e3, [](Options& o) { o.csv = 0; }},
                      RandomCase{4, 100e3, [](Options& o) { o.decimal = 1, o.showNack = 0; }},
                      RandomCase{5, 400e3, [](Options& o) { o.timestamps = 0; }},
                      RandomCase{6, 400e3,
                                 [](Options& o) { o.timestamps = 0, o.decimal = 1, o.csv = 0; }},
                      RandomCase{7, 100e3, [](Options& o) { o.raw = 1; }}));

// The reset fills the whole stream block (both halves) with the idle level.
TEST(I2CReset, FillsTheStreamBlockWithOnes) {
    std::uint8_t* block = veltra::i2c::StreamBlock();
    std::memset(block, 0, veltra::i2c::kStreamBlockBytes);
    reset(Options{});
    for (std::size_t i = 0; i < veltra::i2c::kStreamBlockBytes; ++i) ASSERT_EQ(block[i], 0xFF) << i;
    // Decoding the filled block writes nothing.
    I2CDecodeLive();
    EXPECT_EQ(ExtractionBufferCount(), 0u);
}

}  // namespace

// The simulated pod's stimuli stream endless traffic that decodes to exactly
// the transfers drawn from their seed.
struct StimulusCase {
    const char* name;
    double clock;
};

class I2CStimulus : public I2CLive, public ::testing::WithParamInterface<StimulusCase> {};

TEST_P(I2CStimulus, DecodesToTheTransfersOfItsSeed) {
    veltra::sim::StimulusParams params;
    params.sampleRateHz = 16e6;
    params.seed = 99;
    auto stimulus = veltra::sim::makeStimulus(GetParam().name, params);
    ASSERT_NE(stimulus, nullptr);
    const std::vector<std::uint8_t> samples =
        veltra::test::readInOddPieces(*stimulus, 8 * veltra::i2c::kSamplesPerBlock);

    std::mt19937 rng(99);
    std::vector<I2cItem> items;
    veltra::sim::Waveform wave(16e6);
    veltra::sim::I2cBus bus(wave, GetParam().clock);
    while (wave.words().size() < samples.size()) {
        const auto transfer = veltra::sim::randomI2cTraffic(rng, 1);
        bus.send(transfer);
        items.insert(items.end(), transfer.begin(), transfer.end());
    }
    std::vector<std::uint64_t> starts;
    for (double t : bus.startTimes()) starts.push_back(wave.sampleAt(t) + 1);
    // The last transfer may be cut off: compare the text up to its line.
    reset(Options{});
    decode(samples);
    const std::string text = drainRing();
    const std::string expected = expectedText(items, Options{}, starts);
    const auto lastLine = expected.rfind('\n');
    ASSERT_GT(lastLine, 400u);
    EXPECT_EQ(text.substr(0, lastLine), expected.substr(0, lastLine));
}

INSTANTIATE_TEST_SUITE_P(Named, I2CStimulus,
                         ::testing::Values(StimulusCase{"i2c", 400e3},
                                           StimulusCase{"smbus", 100e3}),
                         [](const auto& p) { return std::string(p.param.name); });
