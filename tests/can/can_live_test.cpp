// The live CAN decoder on synthesised traffic: every frame that was sent
// must come out as the decoder's text, byte for byte.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "../common/live_text.h"
#include "VeltraCAN.h"
#include "can_extractor.h"
#include "can_live_harness.h"
#include "extractor.h"

namespace {

using namespace cantest;
using veltra::test::drainRing;
using veltra::test::readFile;

// The two data bytes of most frames below; every mode prints them as DE and AD, or as <DE> and
// <AD> when raw.
const std::uint8_t kTwo[] = {0xDE, 0xAD};

// The start of a record in seconds, formatted with %f exactly as frameText formats its timestamp,
// so that literal expectations line up with the harness; sample 640 at 8 MHz gives 0.000080.
std::string timeOf(const CanRecord& r) {
    char t[32];
    std::snprintf(t, sizeof t, "%f", static_cast<double>(r.startSample) / kRate);
    return t;
}

// Default options print CSV with time stamps: the line starts with a newline, has two data columns
// filled, six empty, then the CRC and ACK 0 for an acknowledged frame.
TEST(CanLive, Identifier0x123WithTwoBytesInTheFrontEndsMode) {
    Line line(250'000);
    line.bus.frame(CanFrame::dataFrame(0x123, kTwo));
    const auto& r = line.bus.sent()[0];
    // 20 idle bits of 32 samples: the start of frame is stream sample 640,
    // 80 us after the first streamed sample at 8 MHz.
    EXPECT_EQ(r.startSample, 640u);
    // runStream clears the text that reset printed, so only the frame's line is compared, not the
    // header.
    EXPECT_EQ(runStream(line.stream(), LiveOptions{}),
              "\n0.000080,123,0,02,DE,AD,,,,,,," + fmt("%04X", r.crc) + ",0");
}

// Only reset is run, with no stream, so the text captured is the header alone: with time stamps it
// opens with a newline, without them it ends with one, and the plain mode has none.
TEST(CanLive, HeaderOfEachMode) {
    struct Case {
        bool csv, spaced, timestamps;
        const char* header;
    };
    // CSV wins over spaced: the case with both set expects the same header as CSV alone, and
    // without time stamps even CSV uses spaces between the column names.
    static const Case kCases[] = {
        {true, false, true,
         "\nTimestamp,ID,RTR,Length,Data1,Data2,Data3,Data4,Data5,Data6,Data7,Data8,CRC,ACK"},
        {true, true, true,
         "\nTimestamp,ID,RTR,Length,Data1,Data2,Data3,Data4,Data5,Data6,Data7,Data8,CRC,ACK"},
        {false, true, true,
         "\nTimestamp ID RTR Length Data1 Data2 Data3 Data4 Data5 Data6 Data7 Data8 CRC ACK"},
        {true, false, false,
         "ID RTR Length Data1 Data2 Data3 Data4 Data5 Data6 Data7 Data8 CRC ACK\n"},
        {false, true, false,
         "ID RTR Length Data1 Data2 Data3 Data4 Data5 Data6 Data7 Data8 CRC ACK\n"},
        {false, false, true, ""},
        {false, false, false, ""},
    };
    for (const Case& c : kCases) {
        Capture out;
        auto d = std::make_unique<LiveDecoder>(out);
        LiveOptions o;
        o.csv = c.csv;
        o.spaced = c.spaced;
        o.timestamps = c.timestamps;
        d->reset(o);
        EXPECT_EQ(out.all, c.header) << c.csv << c.spaced << c.timestamps;
    }
}

// One standard and one extended frame, so each mode shows both identifier widths: 0x1ABCDE0 prints
// as 01ABCDE0 through %08X, and the plain mode names 11-bitID or 29-bitID.
TEST(CanLive, FrameTextOfEachMode) {
    Line line(250'000);
    line.bus.frame(CanFrame::dataFrame(0x123, kTwo));
    line.bus.idle(10);
    line.bus.frame(CanFrame::dataFrame(0x1ABCDE0, kTwo, true));
    // The stream is built once and reused: runStream makes a new decoder for each call, so no case
    // sees state from the one before.
    const auto stream = line.stream();
    const auto& a = line.bus.sent()[0];
    const auto& b = line.bus.sent()[1];
    const std::string ca = fmt("%04X", a.crc), cb = fmt("%04X", b.crc);
    struct Case {
        bool csv, spaced, timestamps, raw;
        std::string text;
    };
    // In spaced mode each of the eight data columns is followed by a space, so after AD come seven
    // spaces (its own and six empty columns) before the CRC.
    const Case kCases[] = {
        {false, true, true, false,
         "\n" + timeOf(a) + " 123 0 02 DE AD       " + ca + " 0" + "\n" + timeOf(b) +
             " 01ABCDE0 0 02 DE AD       " + cb + " 0"},
        {false, false, true, false,
         "\n" + timeOf(a) + " 11-bitID:123 RTR:0 Control:02 Data:DE AD CRC:" + ca + " ACK:0" +
             "\n" + timeOf(b) + " 29-bitID:01ABCDE0 RTR:0 Control:02 Data:DE AD CRC:" + cb +
             " ACK:0"},
        {true, false, false, false,
         "123,0,02,DE,AD,,,,,,," + ca + ",0\n01ABCDE0,0,02,DE,AD,,,,,,," + cb + ",0\n"},
        {true, false, true, true,
         "\n" + timeOf(a) + ",123,0,02,<DE>,<AD>,,,,,,," + ca + ",0" + "\n" + timeOf(b) +
             ",01ABCDE0,0,02,<DE>,<AD>,,,,,,," + cb + ",0"},
        {false, false, false, true,
         "11-bitID:123 RTR:0 Control:02 Data:<DE> <AD> CRC:" + ca +
             " ACK:0\n29-bitID:01ABCDE0 RTR:0 Control:02 Data:<DE> "
             "<AD> CRC:" +
             cb + " ACK:0\n"},
    };
    for (const Case& c : kCases) {
        LiveOptions o;
        o.csv = c.csv;
        o.spaced = c.spaced;
        o.timestamps = c.timestamps;
        o.raw = c.raw;
        EXPECT_EQ(runStream(stream, o), c.text);
        // The same literal checks frameText, so the other tests may rely on expectedText for
        // random traffic.
        EXPECT_EQ(expectedText(line.bus.sent(), o), c.text);  // the harness agrees
    }
}

TEST(CanLive, LengthCodesAboveEightAndRemoteFrames) {
    // Classic CAN: codes 9 to 15 carry eight bytes, a remote frame none; the
    // CRC and the ACK slot follow them, and the code is printed as sent.
    Line line(250'000);
    // The frame is made with eight bytes and its length code then set to 12: eight bytes are still
    // sent, and the code prints as 0C.
    CanFrame twelve = CanFrame::dataFrame(0x321, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
    twelve.dlc = 12;
    line.bus.frame(twelve);
    line.bus.idle(5);
    // A remote frame with code 4 prints RTR 1 and 04 but leaves all eight data columns empty.
    line.bus.frame(CanFrame::remoteFrame(0x0F0, 4));
    line.bus.idle(5);
    line.bus.frame(CanFrame::remoteFrame(0x0ABCDEF, 15, true));
    const auto& s = line.bus.sent();
    EXPECT_EQ(runStream(line.stream(), LiveOptions{}),
              "\n" + timeOf(s[0]) + ",321,0,0C,01,02,03,04,05,06,07,08," + fmt("%04X", s[0].crc) +
                  ",0" + "\n" + timeOf(s[1]) + ",0F0,1,04,,,,,,,,," + fmt("%04X", s[1].crc) + ",0" +
                  "\n" + timeOf(s[2]) + ",00ABCDEF,1,0F,,,,,,,,," + fmt("%04X", s[2].crc) + ",0");
}

TEST(CanLive, IdentifierFilter) {
    struct Case {
        std::uint32_t minId, maxId;
        const char* printed;  // identifiers that print, in order
    };
    // The bounds are inclusive at both ends; a minimum above the maximum prints nothing, and the
    // extended 1FFFFFFF passes any filter whose maximum reaches it.
    static const Case kCases[] = {
        {0x100, 0xFFFFFFFF, "100 7EF 1FFFFFFF"},
        {0, 0x0FF, "0FF"},
        {0x0FF, 0x100, "0FF 100"},
        {0x101, 0x7EF, "7EF"},
        {0x200, 0x100, ""},
    };
    Line line(250'000);
    for (std::uint32_t id : {0x0FFu, 0x100u, 0x7EFu}) {
        line.bus.frame(CanFrame::dataFrame(id, kTwo));
        line.bus.idle(3);
    }
    line.bus.frame(CanFrame::dataFrame(0x1FFFFFFF, kTwo, true));
    const auto stream = line.stream();
    for (const Case& c : kCases) {
        LiveOptions o;
        o.minId = c.minId;
        o.maxId = c.maxId;
        const std::string text = runStream(stream, o);
        EXPECT_EQ(text, expectedText(line.bus.sent(), o));
        std::string ids;
        std::istringstream lines(text);
        std::string l;
        while (std::getline(lines, l)) {
            if (l.empty()) continue;
            // With default options a line is timestamp, identifier, ..., so the identifier lies
            // between the first and second comma.
            const auto a = l.find(','), b = l.find(',', a + 1);
            ids += (ids.empty() ? "" : " ") + l.substr(a + 1, b - a - 1);
        }
        EXPECT_EQ(ids, c.printed) << c.minId << ".." << c.maxId;
    }
}

TEST(CanLive, ErrorAndOverloadFlags) {
    Line line(250'000);
    line.bus.frame(CanFrame::dataFrame(0x555, kTwo));
    line.bus.overloadFrame(7);
    line.bus.idle(3);
    // The same identifier as an error frame twice, standard and extended; the decoder must print
    // [Error] for each when errors are shown and nothing of them otherwise.
    line.bus.errorFrame(CanFrame::dataFrame(0x2AA, kTwo), 20, 6);
    line.bus.idle(3);
    line.bus.errorFrame(CanFrame::dataFrame(0x2AA, kTwo, true), 40, 12);
    line.bus.idle(3);
    line.bus.overloadFrame(14);
    line.bus.idle(3);
    line.bus.frame(CanFrame::dataFrame(0x1AA, kTwo));
    const auto stream = line.stream();
    for (bool show : {true, false}) {
        LiveOptions o;
        o.showErrors = show;
        const std::string text = runStream(stream, o);
        EXPECT_EQ(text, expectedText(line.bus.sent(), o));
        EXPECT_EQ(text.find("[Error]") != std::string::npos, show);
    }
    // The overload flag: no recessive bit since its "start of frame".
    LiveOptions o;
    const std::string text = runStream(stream, o);
    EXPECT_LT(text.find("[Overload]\n"), text.find("[Error]\n"));
}

TEST(CanLive, SamplePointIs24SamplesIntoEachBitAt250k) {
    // 32 samples a bit. Every recessive bit of the frame (all but the last
    // end-of-frame bit) rises late: dominant for its first `late` samples.
    // The frame reads right as long as the sample point lies after the rise.
    const CanFrame f = CanFrame::dataFrame(0x5A5, std::vector<std::uint8_t>{0x0F, 0xF0, 0x33});
    const auto bits = veltra::sim::canLineBits(f);
    for (const unsigned late : {23u, 24u, 25u}) {
        // 640 recessive samples before and after match the 20 idle bits of Line at 250 kbit/s, so
        // the reference bus's start sample, 640, gives the same timestamp.
        std::vector<std::uint8_t> stream(640, 0xFF);
        for (std::size_t k = 0; k < bits.size(); ++k)
            for (unsigned i = 0; i < 32; ++i) {
                // The last bit stays recessive throughout; any other recessive bit is dominant for
                // samples 0 to late-1. With late 24 sample 24 already reads high, with late 25 it
                // still reads low, so the frame reads right only up to 24.
                const bool high = bits[k] && (k + 1 == bits.size() || i >= late);
                stream.push_back(high ? 0xFF : 0xEF);
            }
        stream.insert(stream.end(), 640, 0xFF);
        Line ref(250'000);
        ref.bus.frame(f);
        const std::string text = runStream(stream, LiveOptions{});
        if (late <= 24)
            EXPECT_EQ(text, expectedText(ref.bus.sent(), LiveOptions{})) << late;
        else
            EXPECT_NE(text, expectedText(ref.bus.sent(), LiveOptions{})) << late;
    }
}

TEST(CanLive, FrameAcrossBlockBoundaries) {
    // Frames whose start of frame lies just before, on and just after the end
    // of a block, and one that spans it.
    for (const long shift : {-300L, -1L, 0L, 1L, 64L}) {
        Waveform wave(kRate, 0);
        CanBus bus(wave, 250'000);
        bus.idle(1);
        wave.advanceTo((static_cast<double>(kBlock) + shift) / kRate);
        bus.frame(
            CanFrame::dataFrame(0x4C3, std::vector<std::uint8_t>{0xFF, 0x00, 0xA5, 0x5A, 0x01}));
        bus.idle(10);
        const auto stream = wave.podBytes();
        // Checks that the synthesiser really put the start of frame at kBlock plus the shift
        // before the decode is compared.
        ASSERT_EQ(bus.sent()[0].startSample,
                  static_cast<std::uint64_t>(static_cast<long>(kBlock) + shift));
        EXPECT_EQ(runStream(stream, LiveOptions{}), expectedText(bus.sent(), LiveOptions{}))
            << shift;
    }
}

TEST(CanLive, ShortGlitchesPrintNothing) {
    // A dominant pulse shorter than the sample point, and one of a single
    // bit: frames of nine bits or fewer have no fields.
    std::vector<std::uint8_t> stream(2000, 0xFF);
    // Ten dominant samples end before sample 24 of a bit, so no start of frame is taken; the 32 at
    // 1000 make one dominant bit, too short for any field.
    for (int i = 500; i < 510; ++i) stream[i] = 0xEF;
    for (int i = 1000; i < 1032; ++i) stream[i] = 0xEF;
    stream.insert(stream.end(), 2000, 0xFF);
    Line line(250'000);
    line.bus.frame(CanFrame::dataFrame(0x010, kTwo));
    auto frame = line.stream();
    stream.insert(stream.end(), frame.begin(), frame.end());
    const auto& r = line.bus.sent()[0];
    // The real frame follows 4000 samples of glitches and idle, so its expected start sample moves
    // by the same 4000: 640 becomes 4640.
    CanRecord moved = r;
    moved.startSample += 4000;
    EXPECT_EQ(runStream(stream, LiveOptions{}), frameText(moved, LiveOptions{}));
}

// nominal is the rate the decoder is told, actual the rate the bus sends at, jitter the bus's own
// setting.
struct DriftCase {
    const char* name;
    double nominal, actual, jitter;
};

class Drift : public ::testing::TestWithParam<DriftCase> {};

TEST_P(Drift, SeededRandomFramesDecodeExactly) {
    const DriftCase& c = GetParam();
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        // The seed drives both the frame generator and the bus's jitter, so a failing seed
        // reproduces the whole stream.
        Line line(c.actual, seed);
        line.bus.jitter = c.jitter;
        // At least four blocks of traffic.
        while (line.wave.now() * kRate < 4 * kBlock) {
            CanFrame f = veltra::sim::randomCanFrames(rng, 1)[0];
            // The unacknowledged frames have their own test: their CRC ends
            // in the nine bits that are not unstuffed.
            f.acked = true;
            line.bus.frame(f);
            // Gaps of 3 to 42 idle bits, and about one frame in 16 followed by an overload frame
            // of 7 to 12 bits.
            const unsigned gap = static_cast<unsigned>(rng() % 40);
            line.bus.idle(3 + gap);
            if (rng() % 16 == 0) {
                line.bus.overloadFrame(7 + rng() % 6);
                line.bus.idle(3);
            }
        }
        LiveOptions o;
        // The decoder is given the nominal rate while the bus runs at the actual one, so the 1 %
        // cases test that resynchronisation absorbs the drift.
        o.bitRate = static_cast<std::uint32_t>(c.nominal);
        const auto stream = line.stream();
        ASSERT_GT(stream.size(), 3 * kBlock);
        const std::string got = runStream(stream, o), want = expectedText(line.bus.sent(), o);
        if (got != want) {
            // Point at the first difference.
            std::size_t i = 0;
            while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
            // Shows up to 80 characters before the first difference and 200 in all, from each
            // text.
            FAIL() << "seed " << seed << " differs at " << i << ":\n got "
                   << got.substr(i > 80 ? i - 80 : 0, 200) << "\nwant "
                   << want.substr(i > 80 ? i - 80 : 0, 200);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Can, Drift,
                         ::testing::Values(DriftCase{"k125", 125'000, 125'000, 0},
                                           DriftCase{"k250", 250'000, 250'000, 0},
                                           DriftCase{"k500", 500'000, 500'000, 0},
                                           DriftCase{"k1000", 1'000'000, 1'000'000, 0},
                                           DriftCase{"k250_1pct_fast", 250'000, 252'500, 0},
                                           DriftCase{"k250_1pct_slow", 250'000, 247'500, 0},
                                           DriftCase{"k500_jitter", 500'000, 500'000, 0.01},
                                           DriftCase{"k125_1pct_slow_jitter", 125'000, 123'750,
                                                     0.005}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(CanLive, UnacknowledgedFramesReadTheirFieldsAndAck1) {
    std::mt19937 rng(9);
    Line line(250'000);
    for (CanFrame f : veltra::sim::randomCanFrames(rng, 200)) {
        f.acked = false;
        line.bus.frame(f);
        line.bus.idle(3);
    }
    const std::string text = runStream(line.stream(), LiveOptions{});
    // All but the CRC column: the CRC's last bits lie in the nine bits that
    // the decoder does not unstuff.
    auto withoutCrc = [](const std::string& s) {
        std::string out;
        std::istringstream in(s);
        std::string l;
        while (std::getline(in, l)) {
            if (l.empty()) continue;
            // The ACK is the last column and the CRC the one before, so the line keeps everything
            // up to the CRC's comma plus the comma and ACK; ...,AD,,,,,,,ABCD,1 becomes
            // ...,AD,,,,,,,1.
            const auto ack = l.rfind(','), crc = l.rfind(',', ack - 1);
            out += l.substr(0, crc) + l.substr(ack) + "\n";
        }
        return out;
    };
    EXPECT_EQ(withoutCrc(text), withoutCrc(expectedText(line.bus.sent(), LiveOptions{})));
    // Each frame's text starts with a newline, so ",0\n" would appear wherever an ACK 0 was
    // followed by another frame.
    EXPECT_EQ(text.find(",0\n"), std::string::npos);
}

TEST(CanLive, NoBitRateOrLineReadsOutsideTheWindow) {
    // Heap-allocated decoders end with their window: the sanitizer sees any
    // read past it. Patterns: alternating levels at several rates (never
    // seven equal bits: frames that run on to the window's end), noise, a
    // line stuck dominant.
    std::mt19937 rng(5);
    std::vector<std::vector<std::uint8_t>> patterns;
    // The level toggles every period samples: period 1 alternates each sample, period 400 gives
    // runs of about 12 bits at 250 kbit/s.
    for (unsigned period : {1u, 2u, 3u, 7u, 400u}) {
        std::vector<std::uint8_t> p(3 * kBlock);
        for (std::size_t i = 0; i < p.size(); ++i) p[i] = (i / period) % 2 ? 0xFF : 0xEF;
        patterns.push_back(p);
    }
    std::vector<std::uint8_t> noise(3 * kBlock);
    for (auto& v : noise) v = static_cast<std::uint8_t>(rng());
    patterns.push_back(noise);
    patterns.push_back(std::vector<std::uint8_t>(3 * kBlock, 0x00));
    for (std::uint32_t rate : {0u, 1u, 1'000u, 20'000u, 250'000u, 6'000'000u, 8'000'000u,
                               100'000'000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        for (const auto& p : patterns) {
            LiveOptions o;
            o.bitRate = rate;
            const std::string text = runStream(p, o);
            // Only rates of 0 or with the top bit set are required to print nothing; for the
            // others only the absence of reads outside the window is checked.
            if (rate == 0 || rate >= 0x80000000u) {
                EXPECT_EQ(text, "") << rate;
            }
        }
    }
}

// ---- The plug-in's own decoder, as its worker thread drives it ----------

// Each test starts with an empty ring and an open output file.
class CanPlugin : public veltra::test::LiveFileTest {};

TEST_F(CanPlugin, RawBytesGoToTheRingButNotToTheFile) {
    // Sets up the plug-in's own global decoder, whose window the test then fills directly.
    CANDecodeLiveReset(250'000, 1, 0, 0, 1, 1, 0, 1, 0xFFFFFFFF, 0);
    Line line(250'000);
    line.bus.frame(CanFrame::dataFrame(0x123, kTwo));
    const auto stream = line.stream();
    std::uint8_t* second = veltra::can::Decoder().window().secondHalf();
    // The first block carries the whole frame, the second is all recessive so that the frame
    // before it is decoded.
    for (int k = 0; k < 2; ++k) {
        std::memset(second, 0xFF, kBlock);
        if (k == 0) std::memcpy(second, stream.data(), stream.size());
        veltra::can::DecodeBlock();
    }
    ASSERT_EQ(CloseVeltraFile(), 1);
    const auto& r = line.bus.sent()[0];
    const std::string header =
        "\nTimestamp,ID,RTR,Length,Data1,Data2,Data3,Data4,Data5,Data6,Data7,Data8,CRC,ACK";
    const std::string tail = ",,,,,," + fmt("%04X", r.crc) + ",0";
    // The ring gets the data as the raw bytes DE and AD with newline endings, while the file has
    // CRLF endings and leaves the data columns empty.
    EXPECT_EQ(drainRing(), header + "\n" + timeOf(r) + ",123,0,02,\xDE,\xAD," + tail);
    EXPECT_EQ(
        readFile(path_),
        "\r\nTimestamp,ID,RTR,Length,Data1,Data2,Data3,Data4,Data5,Data6,Data7,Data8,CRC,ACK\r\n" +
            timeOf(r) + ",123,0,02,,," + tail);
}

}  // namespace
