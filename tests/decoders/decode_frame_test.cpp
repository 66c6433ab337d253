// The decoder frame: range clamps, the rate table, time texts in both modes,
// the label, the text offset, presenter entries and signal edges, and the
// failures that return 0. Decoders are run through DecodeI2C on idle lines
// where a whole decode is needed.
#include "decoders/decode_frame.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "decoder_fixture.h"
#include "veltra.h"

namespace {

using namespace veltra;
using namespace veltra::test;

// I2C on channels 0 (SDA) and 1 (SCL): both high is an idle bus.
constexpr std::uint32_t kIdle = 0x3;

// Test fixture that runs DecodeI2C over whatever gCapture.sampleBuffer holds, so each test
// installs its words with useBuffer before calling decode.
class Frame : public DecoderTest {
  protected:
    std::int32_t decode(std::int32_t first, std::int32_t end, std::int32_t rateCode = 247,
                        const char* protocol = nullptr) {
        // SDA is channel 0 and SCL channel 1, followed by showAck, separator, annotations and hex,
        // all set to 1; the default rate code 247 is 24 MHz in the rate table below.
        return DecodeI2C(gCapture.sampleBuffer, out.c_str(), first, end, rateCode, 0, 1, 1, 1, 1, 1,
                         protocol, packets.c_str(), error);
    }
};

// One clamp case: the signed range asked for, the buffer length, and the unsigned range the frame
// should settle on.
struct RangeCase {
    const char* name;
    std::int32_t first, end;
    std::uint32_t capacity;
    std::uint32_t wantFirst, wantEnd;
};

class FrameRange : public Frame, public ::testing::WithParamInterface<RangeCase> {};

// Builds a DecodeRun straight from FrameArgs, without a presenter or packet file, so only the
// range clamp in start() is exercised; finish must still return 1.
TEST_P(FrameRange, ClampsTheRange) {
    const RangeCase& c = GetParam();
    std::vector<std::uint32_t> words(c.capacity, kIdle);
    useBuffer(words);
    decode::DecodeRun run(
        decode::FrameArgs{words.data(), out.c_str(), c.first, c.end, 247, nullptr, nullptr, error});
    ASSERT_TRUE(run.start()) << error;
    EXPECT_EQ(run.first(), c.wantFirst);
    EXPECT_EQ(run.end(), c.wantEnd);
    EXPECT_EQ(run.finish(run.end()), 1);
}

// Rules the rows pin down: a reversed range is swapped first, a negative first becomes 1 while 0
// stays 0, and an end at or past the capacity, or negative, becomes capacity minus 2. For example,
// IntMaxToIntMin swaps to (INT_MIN, INT_MAX) and then clamps to (1, 998).
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameRange,
    ::testing::Values(
        RangeCase{"Exchanged", 500, 100, 1000, 100, 500},
        RangeCase{"NegativeFirstBecomesOne", -5, 100, 1000, 1, 100},
        RangeCase{"FirstZeroStaysZero", 0, 100, 1000, 0, 100},
        // Two samples short of the capacity, not one.
        RangeCase{"EndPastTheBuffer", 10, 5000, 1000, 10, 998},
        RangeCase{"EndAtTheCapacity", 10, 1000, 1000, 10, 998},
        RangeCase{"EndJustInside", 10, 999, 1000, 10, 999},
        RangeCase{"BothNegative", -10, -5, 1000, 1, 998},
        RangeCase{"FirstEqualsEnd", 50, 50, 1000, 50, 50},
        RangeCase{"FirstIntMin", std::numeric_limits<std::int32_t>::min(), 100, 1000, 1, 100},
        RangeCase{"EndIntMax", 10, std::numeric_limits<std::int32_t>::max(), 1000, 10, 998},
        RangeCase{"IntMaxToIntMin", std::numeric_limits<std::int32_t>::max(),
                  std::numeric_limits<std::int32_t>::min(), 1000, 1, 998},
        RangeCase{"EndIntMin", 10, std::numeric_limits<std::int32_t>::min(), 1000, 1, 10}),
    [](const auto& p) { return std::string(p.param.name); });

// With first equal to end, nothing is decoded. The output file stays empty, and the presenter
// receives only the end-of-data event (127) at sample 50 with text offset 0, then is closed once.
TEST_F(Frame, EmptyRangeGivesAnEmptyFileAndOnlyTheEndOfData) {
    std::vector<std::uint32_t> words(1000, kIdle);
    words[50] = 0x2;  // a START at the first index would print if it were decoded
    useBuffer(words);
    const std::string proto = writeTemp("plain.pro", kPlainProtocol);
    ASSERT_EQ(decode(50, 50, 247, proto.c_str()), 1) << error;
    EXPECT_EQ(rawOutput(), "");
    EXPECT_EQ(entries(), (std::vector<Entry>{ev(50, 127, 0)}));
    EXPECT_EQ(Log().closed, 1);
}

// One absolute stamp: the rate in Hz, the trigger index, the sample, and the exact text expected.
struct TimeCase {
    const char* name;
    std::int32_t rate;
    std::uint32_t trigger;
    std::uint32_t sample;
    const char* text;
};

class FrameTime : public Frame, public ::testing::WithParamInterface<TimeCase> {};

// FormatDecodeTime measures the sample against gCapture.triggerIndex, so the trigger is set before
// each call.
TEST_P(FrameTime, AbsoluteTimeText) {
    const TimeCase& c = GetParam();
    gCapture.triggerIndex = c.trigger;
    EXPECT_STREQ(decode::FormatDecodeTime(c.sample, c.rate), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameTime,
    ::testing::Values(TimeCase{"ThreeSamplesAt3MHzIsOneMicrosecond", 3'000'000, 0, 3, "  1.0us,"},
                      TimeCase{"TriggerSample", 24'000'000, 100, 100, "  0.0ns,"},
                      TimeCase{"JustBelowAMicrosecond", 24'000'000, 0, 23, "958.3ns,"},
                      TimeCase{"OneAndAHalfMicroseconds", 24'000'000, 0, 36, "  1.5us,"},
                      TimeCase{"BeforeTheTrigger", 24'000'000, 2400, 0, "-100.0us,"},
                      TimeCase{"OneMillisecond", 24'000'000, 0, 24'000, "  1.0000ms,"},
                      TimeCase{"NegativeMilliseconds", 24'000'000, 48'000, 0, " -2.0000ms,"},
                      TimeCase{"OneSecond", 24'000'000, 0, 24'000'000, "  1.0000000s ,"},
                      TimeCase{"NegativeSeconds", 1'000'000, 3'000'000, 500'000, " -2.5000000s ,"},
                      // The difference is a signed 32-bit number.
                      TimeCase{"WrapsAsSigned32Bits", 1'000'000, 0, 0xFFFFFFFFu, " -1.0us,"}),
    [](const auto& p) { return std::string(p.param.name); });

// A decimal-comma locale must not turn "1.5" into "1,5". The old locale is restored before the
// assertion, so a failure cannot leave it changed.
TEST_F(Frame, TimeTextIgnoresTheLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because the string returned by setlocale can be overwritten by the next setlocale
    // call.
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma";
    const std::string text = decode::FormatDecodeTime(36, 24'000'000);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, "  1.5us,");
}

// StartTimestamp(1) switches to relative stamps prefixed with "+". Each one is the distance from
// the previous stamp: 1000 to 1036 is 36 samples, or 1.5 us.
TEST_F(Frame, RelativeStampsCountFromThePreviousOneAcrossDecodes) {
    StartTimestamp(1);
    EXPECT_STREQ(decode::FormatDecodeTime(1000, 24'000'000), "+  0.0ns,");
    EXPECT_STREQ(decode::FormatDecodeTime(1000, 24'000'000), "+  0.0ns,");
    EXPECT_STREQ(decode::FormatDecodeTime(1036, 24'000'000), "+  1.5us,");
    // A later decode without StartTimestamp continues from the last stamp.
    std::vector<std::uint32_t> words(100, kIdle);
    words[20] = 0x2;  // SDA falls while SCL is high: a START at 20
    useBuffer(words);
    ASSERT_EQ(decode(0, 100), 1) << error;
    EXPECT_EQ(output(), "+-42.3us, , [S] [P]\n");  // (20 - 1036) / 24 MHz
    // StartTimestamp re-arms the zero stamp.
    StartTimestamp(1);
    ASSERT_EQ(decode(0, 100), 1) << error;
    // After re-arming, the START at sample 20 is the first stamp again, so it reads zero.
    EXPECT_EQ(output(), "+  0.0ns, , [S] [P]\n");
}

// Every code a caller can pass: the nine rates, and 0 for anything else.
TEST(FrameConversions, RateOfEveryCode) {
    struct {
        std::uint32_t code;
        std::int32_t hz;
    } const known[] = {{17, 1'000'000},   {27, 2'000'000},   {37, 3'000'000},
                       {47, 4'000'000},   {67, 6'000'000},   {87, 8'000'000},
                       {127, 12'000'000}, {167, 16'000'000}, {247, 24'000'000}};
    // Any code missing from the table is expected to give 0. Each known code is ten times its
    // megahertz plus 7, yet neighbours such as 57 are still expected to give 0.
    const auto expected = [&](std::uint32_t code) {
        for (const auto& k : known)
            if (k.code == code) return k.hz;
        return std::int32_t{0};
    };
    for (std::uint32_t code = 0; code <= 255; ++code)
        EXPECT_EQ(decode::RateFromCode(code), expected(code)) << code;
    // Negative codes reach it as large unsigned values.
    for (std::uint32_t code : {256u, 0x10000u + 17, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_EQ(decode::RateFromCode(code), 0) << code;
}

// Both conversions truncate toward zero: 23999 samples at 24 MHz is 999.96 us, so 999 us and 0 ms,
// and -36 samples is -1.5 us, so -1. A rate of 0 yields 0.
TEST(FrameConversions, SamplesToTimeAndReverseBits) {
    struct {
        std::int32_t count, rate, ms, us;
    } times[] = {{24'000, 24'000'000, 1, 1000},
                 {23'999, 24'000'000, 0, 999},
                 {-36, 24'000'000, 0, -1},
                 {5, 0, 0, 0},
                 {3'000'000, 1'000'000, 3000, 0}};
    for (const auto& t : times) {
        EXPECT_EQ(decode::SamplesToMilliseconds(t.count, t.rate), t.ms) << t.count;
        // The 3,000,000-sample row would need 3,000,000,000 microseconds, beyond the int32 range
        // of the us field, so that row checks milliseconds only.
        if (t.count != 3'000'000) {
            EXPECT_EQ(decode::SamplesToMicroseconds(t.count, t.rate), t.us) << t.count;
        }
    }
    // ReverseBits mirrors only the low n bits. 0x3 in 3 bits (011) becomes 110, or 0x6. Bits above
    // n are dropped, as with 0xFFFF0001 at n=4 giving 0x8. An n of 40 acts like 32, and n of 0
    // gives 0.
    struct {
        std::uint32_t value, n, want;
    } reversals[] = {{0x1, 8, 0x80},       {0xF0, 8, 0x0F},       {0x3, 3, 0x6},
                     {0xFFFF0001, 4, 0x8}, {0x1, 32, 0x80000000}, {0x1, 40, 0x80000000},
                     {0xFF, 0, 0}};
    for (const auto& r : reversals)
        EXPECT_EQ(decode::ReverseBits(r.value, r.n), r.want) << r.value << "," << r.n;
}

struct SplitCase {
    const char* name;
    std::uint32_t value;
    std::int32_t bits;
    std::vector<Entry> want;
};

class FrameSplit : public DecoderTest, public ::testing::WithParamInterface<SplitCase> {};

// Replaces the presenter's send hook with a recorder, so SendPresenterData can be checked without
// a protocol file.
TEST_P(FrameSplit, PresenterDataSplitsIntoEntries) {
    const SplitCase& c = GetParam();
    decode::Presenter().send = [](std::int32_t, std::uint32_t sample, std::uint8_t data,
                                  std::uint8_t bits, std::uint8_t channel, std::uint8_t isEvent,
                                  std::uint32_t text) -> std::int32_t {
        Log().entries.push_back(Entry{sample, data, bits, channel, isEvent, text});
        return 0;
    };
    decode::SendPresenterData("p", 77, c.value, c.bits, 2, 9);
    EXPECT_EQ(entries(), c.want);
    Log().entries.clear();
    // A null first argument sends nothing at all.
    decode::SendPresenterData(nullptr, 77, c.value, c.bits, 2, 9);
    EXPECT_TRUE(entries().empty());
}

// The low `bits` bits are split into bytes from the most significant end, with any remainder in
// the first, shorter entry. 0xABC in 12 bits gives 4-bit 0xA and then 0xBC. 0xF12345 in 20 bits
// drops the F and gives 0x1, 0x23, 0x45. Zero bits still sends one empty entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameSplit,
    ::testing::Values(
        SplitCase{"Twelve", 0xABC, 12, {dat(77, 0x0A, 4, 9, 2), dat(77, 0xBC, 8, 9, 2)}},
        SplitCase{"Sixteen", 0x1234, 16, {dat(77, 0x12, 8, 9, 2), dat(77, 0x34, 8, 9, 2)}},
        SplitCase{"Five", 0x15, 5, {dat(77, 0x15, 5, 9, 2)}},
        SplitCase{"FiveOfAWiderValue", 0xF5, 5, {dat(77, 0x15, 5, 9, 2)}},
        SplitCase{"Zero", 0x7, 0, {dat(77, 0, 0, 9, 2)}},
        SplitCase{"Twenty",
                  0xF12345,
                  20,
                  {dat(77, 0x1, 4, 9, 2), dat(77, 0x23, 8, 9, 2), dat(77, 0x45, 8, 9, 2)}},
        SplitCase{"ThirtyTwo",
                  0x89ABCDEF,
                  32,
                  {dat(77, 0x89, 8, 9, 2), dat(77, 0xAB, 8, 9, 2), dat(77, 0xCD, 8, 9, 2),
                   dat(77, 0xEF, 8, 9, 2)}}),
    [](const auto& p) { return std::string(p.param.name); });

// A 300-character name keeps 255 characters. An empty name still prints its field, giving ", , ",
// and 10 samples at 24 MHz prints as 416.7 ns.
TEST_F(Frame, LabelIsCutAt255CharactersAndAnEmptyOneLeavesItsBlanks) {
    const std::string longName(300, 'x');
    DecodeSetName(longName.c_str());
    EXPECT_EQ(std::string(decode::DecodeLabel()), std::string(255, 'x'));
    DecodeSetName("");
    std::vector<std::uint32_t> words(100, kIdle);
    words[10] = 0x2;
    useBuffer(words);
    ASSERT_EQ(decode(0, 100), 1) << error;
    EXPECT_EQ(output(), "416.7ns, , [S] [P]\n");
}

// DecodeTextOffset is compared with the raw byte count, so it includes every line-end byte
// written, including those inside the label. The second START at 40 samples is 1.67 us.
TEST_F(Frame, TextOffsetIsTheFileLengthWithLineEndsInTheLabel) {
    DecodeSetName("BUS\nTWO");
    std::vector<std::uint32_t> words(100, kIdle);
    for (int i = 10; i < 20; ++i) words[i] = 0x2;  // START at 10, STOP at 20: "[P]\n"
    words[40] = 0x2;                               // another START
    useBuffer(words);
    ASSERT_EQ(decode(0, 100), 1) << error;
    const std::string bytes = rawOutput();
    EXPECT_EQ(lfText(bytes), "416.7ns, BUS\nTWO, [S] [P]\n  1.7us, BUS\nTWO, [S] [P]\n");
    EXPECT_EQ(DecodeTextOffset, bytes.size());
    EXPECT_EQ(DecodeSampleRate, 24'000'000);
}

// An empty protocol string is treated like none: the presenter is never initialised, no entries
// are sent, and no packet file appears.
TEST_F(Frame, EmptyProtocolTextMeansNoPresenter) {
    std::vector<std::uint32_t> words(100, kIdle);
    useBuffer(words);
    ASSERT_EQ(decode(0, 100, 247, ""), 1) << error;
    EXPECT_EQ(Log().initialized, 0);
    EXPECT_TRUE(entries().empty());
    EXPECT_FALSE(std::ifstream(packets).good());
}

TEST_F(Frame, WatchedSignalSendsItsEdgesButNotAtTheFirstSample) {
    // Protocol 0 starts on line 3 going high; protocol 1 ends on line 5 going
    // low. Signals 0 (a word of 1) and 20 watch nothing.
    const std::string proto =
        writeTemp("edges.pro",
                  "[PROTOCOL]\nNAME = A\n[START]\nTYPE = SIGNAL\nSIGNAL = 3\nLEVEL = 1\n"
                  "[END]\nTYPE = SIGNAL\nSIGNAL = 20\nLEVEL = 1\n"
                  "[PROTOCOL]\nNAME = B\n[START]\nTYPE = EVENT\nEVENT = 1\n"
                  "[END]\nTYPE = SIGNAL\nSIGNAL = 5\nLEVEL = 0\n");
    std::vector<std::uint32_t> words(200, kIdle);
    const std::uint32_t line3 = 1u << 3, line5 = 1u << 5;
    words[9] = kIdle;
    for (int i = 10; i < 200; ++i) words[i] |= line3;  // rises at 10: the first sample of the range
    for (int i = 30; i < 40; ++i) words[i] &= ~line3;  // falls at 30, rises again at 40
    for (int i = 60; i < 200; ++i) words[i] |= line5;  // line 5 rises at 60 (not watched)...
    for (int i = 70; i < 200; ++i) words[i] &= ~line5;  // ... and falls at 70
    words[100] &= ~0x1u;                                // a START at 100 (line head, then [S])
    // SCL stays low from 101, so no STOP follows, and the run ends at the range end of 150 with
    // event 127.
    for (int i = 101; i < 200; ++i) words[i] &= ~0x3u;  // then SCL falls at 101
    useBuffer(words);
    ASSERT_EQ(decode(10, 150, 247, proto.c_str()), 1) << error;
    // The head's stamp is for sample 100: 100 / 24 MHz is 4.17 us, printed as 4.2us. The end
    // event's offset adds 4 for "[S] ".
    const auto head = static_cast<std::uint32_t>(std::string("  4.2us, , ").size());
    EXPECT_EQ(entries(), (std::vector<Entry>{ev(40, 49, 0), ev(70, 80, 0), ev(100, 1, head),
                                             ev(150, 127, head + 4)}));
    EXPECT_EQ(Log().closed, 1);
}

// Argument failures return 0 before the presenter starts or the output file is created.
TEST_F(Frame, RefusedArguments) {
    std::vector<std::uint32_t> words(100, kIdle);
    useBuffer(words);
    const std::string proto = writeTemp("plain2.pro", kPlainProtocol);
    EXPECT_EQ(decode(0, 100, 99, proto.c_str()), 0);
    EXPECT_STREQ(error, "Unknown sample rate code 99");
    EXPECT_EQ(Log().initialized, 0);
    EXPECT_FALSE(std::ifstream(out).good());

    std::vector<std::uint32_t> one(1, kIdle);
    useBuffer(one);
    // Cleared so the second message can only come from the second call.
    error[0] = '\0';
    EXPECT_EQ(decode(0, 100, 247, proto.c_str()), 0);
    EXPECT_STREQ(error, "No sample buffer to decode");
    EXPECT_FALSE(std::ifstream(out).good());
}

// Log().failWith makes the presenter's start fail. The message must reach both error and the trace
// file, no output file may be created, and a presenter that never started is not closed.
TEST_F(Frame, PresenterStartFailureCreatesNoFile) {
    std::vector<std::uint32_t> words(100, kIdle);
    useBuffer(words);
    Log().failWith = "Can not open file nowhere.pro";
    const std::string log = tempPath("frame_trace.txt");
    // Removes any earlier trace, so the search below sees only this run.
    std::remove(log.c_str());
    ASSERT_EQ(PresenterTraceFile(log.c_str()), 1);
    EXPECT_EQ(decode(0, 100, 247, "nowhere.pro"), 0);
    // Tracing is turned off before the file is read back.
    EXPECT_EQ(PresenterTraceFile(nullptr), 1);
    const std::string trace = veltra::test::lfText(veltra::test::readFile(log));
    std::remove(log.c_str());
    EXPECT_STREQ(error, "Can not open file nowhere.pro");
    EXPECT_NE(
        trace.find("Error initializing PacketPresenter: Can not open file nowhere.pro\nExiting.\n"),
        std::string::npos);
    EXPECT_FALSE(std::ifstream(out).good());
    EXPECT_EQ(Log().closed, 0);
}

// The output file is opened after the presenter has started, so failing to open it must still
// close the presenter once, with no entries sent.
TEST_F(Frame, OutputFileThatCannotBeCreatedClosesThePresenter) {
    std::vector<std::uint32_t> words(100, kIdle);
    useBuffer(words);
    const std::string proto = writeTemp("plain3.pro", kPlainProtocol);
    out = tempPath("no/such/folder/out.txt");
    EXPECT_EQ(decode(0, 100, 247, proto.c_str()), 0);
    EXPECT_STREQ(error, "Can not open output file");
    EXPECT_EQ(Log().initialized, 1);
    EXPECT_EQ(Log().closed, 1);
    EXPECT_TRUE(entries().empty());
}

// /dev/full opens but refuses writes. The START at 10 gives the decoder text to write, so the
// failure shows up as the write error.
TEST_F(Frame, FullDiskIsAFailure) {
    if (!std::ifstream("/dev/full").good()) GTEST_SKIP() << "no /dev/full";
    std::vector<std::uint32_t> words(100, kIdle);
    words[10] = 0x2;
    useBuffer(words);
    out = "/dev/full";
    EXPECT_EQ(decode(0, 100), 0);
    EXPECT_STREQ(error, "Can not write output file");
    // Points out back at an ordinary temporary path, so later use of it by the fixture does not
    // hit /dev/full.
    out = tempPath("unused.txt");
}

}  // namespace

namespace {

// startPlain clamps the range but leaves the presenter globals and the presenter itself untouched,
// even with a protocol name and rate code 17 passed in. The sentinel values 1234 and 5 show that
// nothing was written.
TEST_F(Frame, PlainRunLeavesThePresenterStateAlone) {
    std::vector<std::uint32_t> words(1000, kIdle);
    useBuffer(words);
    DecodeTextOffset = 1234;
    DecodeSampleRate = 5;
    decode::DecodeRun run(
        decode::FrameArgs{words.data(), out.c_str(), 0, 900, 17, "some.pro", nullptr, nullptr});
    ASSERT_TRUE(run.startPlain());
    // narrowRange can raise first but cannot push end past the clamped 900.
    run.narrowRange(10, 2000);  // never wider than the frame's clamp
    EXPECT_EQ(run.first(), 10u);
    EXPECT_EQ(run.end(), 900u);
    run.print("text %d\n", 7);
    EXPECT_EQ(run.finish(run.end()), 1);
    EXPECT_EQ(output(), "text 7\n");
    EXPECT_EQ(DecodeTextOffset, 1234u);
    EXPECT_EQ(DecodeSampleRate, 5);
    EXPECT_EQ(Log().initialized, 0);
    EXPECT_TRUE(entries().empty());
}

}  // namespace
