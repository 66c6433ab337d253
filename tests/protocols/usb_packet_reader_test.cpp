// The second reading of a full-speed packet (usb_packet_reader.h): a token
// sampled at 24 MHz with the lines' skew and wobbly edges is read whole, and
// the rule that chooses between a decoder's own reading and it.
#include "usb_packet_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sim/usb.h"
#include "sim/usb_line_states.h"
#include "sim/waveform.h"

namespace {

using namespace veltra;
using usb::PacketReader;

// A reader as new for each start in turn, made again in the same place: a
// reader is large, and a new one on the heap for every start costs the
// sanitizers' builds a mapping of its own each time (minutes a test).
class FreshReader {
  public:
    PacketReader& operator()() { return slot_->emplace(2.0); }

  private:
    std::unique_ptr<std::optional<PacketReader>> slot_ =
        std::make_unique<std::optional<PacketReader>>();
};

// An IN token to address 0x3A, endpoint 5 on lines whose D+ changes 20 ns
// after D-, edges moved by up to 15 ns, the bus clock 900 ppm fast: one
// byte a sample (D+ 0x10, D- 0x20) at 24 MHz, and its first changed sample.
struct SkewedToken {
    SkewedToken() : wave(24e6, 0), bus(wave, sim::UsbSpeed::Full) {
        bus.setClock(900, 15e-9 * 12e6, 7);
        bus.setSkew(20e-9);
        bus.idle(10);
        bus.token(sim::usbpid::In, 0x3A, 5);
        bus.idle(10);
        samples = wave.podBytes();
        start = static_cast<std::uint32_t>(bus.sent().at(0).startSample);
    }
    unsigned lines(std::uint32_t i) const { return samples[i] >> 4 & 3u; }
    sim::Waveform wave;
    sim::UsbBus bus;
    std::vector<std::uint8_t> samples;
    std::uint32_t start = 0;
};

// The token's bits as sent: SYNC, PID, address, endpoint, CRC5.
std::vector<std::uint8_t> tokenBits() {
    const std::uint16_t field = 0x3A | (5 << 7);
    const std::uint32_t word = sim::usbpid::In | (field << 8) | (sim::usbCrc5(field) << 19);
    std::vector<std::uint8_t> bits = {0, 0, 0, 0, 0, 0, 0, 1};
    for (int k = 0; k < 24; ++k) bits.push_back((word >> k) & 1u);
    return bits;
}

TEST(UsbPacketReader, SkewedJitteredTokenIsReadWhole) {
    const SkewedToken t;
    auto reader = std::make_unique<PacketReader>(2.0);
    ASSERT_TRUE(reader->trace([&](std::uint32_t i) { return t.lines(i); }, t.start,
                              static_cast<std::uint32_t>(t.samples.size()), 1));
    const PacketReader::Reading r = reader->read(true);
    EXPECT_EQ(r.rank, usb::kRankWhole);
    const std::vector<std::uint8_t> want = tokenBits();
    EXPECT_EQ(std::vector<std::uint8_t>(reader->bits(), reader->bits() + r.count), want);
}

// Which of the two readings stands: the decoder's own (first) or the second.
TEST(UsbPacketReader, ChoiceBetweenTwoReadings) {
    const SkewedToken t;
    auto reader = std::make_unique<PacketReader>(2.0);
    ASSERT_TRUE(reader->trace([&](std::uint32_t i) { return t.lines(i); }, t.start,
                              static_cast<std::uint32_t>(t.samples.size()), 1));
    const PacketReader::Reading whole = reader->read(true);
    ASSERT_EQ(whole.rank, usb::kRankWhole);
    const std::vector<std::uint8_t> right = tokenBits();
    // The same token read with a bit slipped in the endpoint field: a
    // reading that fits the transitions worse by a whole bit. (Its CRC5 is
    // wrong; the rule looks only at the ranks given and at the bits.)
    std::vector<std::uint8_t> slipped = right;
    std::swap(slipped[23], slipped[24]);
    PacketReader::Reading partial = whole;
    partial.rank = 3;
    PacketReader::Reading lower = whole;
    lower.rank = 1;
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>* first;
        int firstRank;
        const PacketReader::Reading* second;
        bool secondWins;
    };
    const Case cases[] = {
        // Neither whole: the higher rank; the first stands on a tie.
        {"neither whole, second ranks higher", &slipped, 2, &partial, true},
        {"neither whole, first ranks higher", &slipped, 3, &lower, false},
        {"neither whole, equal ranks", &slipped, 3, &partial, false},
        // One whole: that one.
        {"only the second whole", &slipped, 3, &whole, true},
        {"only the first whole", &right, usb::kRankWhole, &partial, false},
        // Both whole: the same bits keep the first; different bits go to the
        // one whose transitions lie closer to a straight line.
        {"both whole, the same bits", &right, usb::kRankWhole, &whole, false},
        {"both whole, the first slipped", &slipped, usb::kRankWhole, &whole, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(
            reader->secondReadingWins(c.first->data(), c.first->size(), c.firstRank, *c.second),
            c.secondWins);
    }
}

// The test of whether a start may begin a packet goes on from the trace of
// the start before where it can: every start's answer is that of a reader
// that saw no start before, on lines whose starts come every sample or two
// and pass the test or fail it at every transition of the SYNC.
using StartTestSets = std::vector<std::pair<const char*, std::vector<std::uint8_t>>>;
StartTestSets startTestSets() {
    StartTestSets sets;
    constexpr std::size_t kSamples = 6'000;
    // SE0, SE1, J, SE1 over and over: a cut-short bit every four samples,
    // which the test takes for a SYNC.
    {
        std::vector<std::uint8_t> s(kSamples);
        const std::uint8_t turns[] = {0, 3, 1, 3};
        for (std::size_t i = 0; i < kSamples; ++i) s[i] = turns[i % 4];
        sets.emplace_back("glitches and J", std::move(s));
    }
    std::mt19937 rng(11);
    {
        std::vector<std::uint8_t> s(kSamples);
        for (auto& v : s) v = static_cast<std::uint8_t>(rng() & 3u);
        sets.emplace_back("random line states", std::move(s));
    }
    // J and K in runs of one to three samples, now and then a crossing of a
    // sample of SE0 or SE1, now and then a rest: SYNCs by the hundred.
    {
        std::vector<std::uint8_t> s;
        std::uint8_t level = 1;
        while (s.size() < kSamples) {
            const unsigned r = rng() % 16;
            const unsigned run = r < 13 ? 1 + r % 3 : r == 13 ? 6 : 1;
            if (r >= 14) s.push_back(static_cast<std::uint8_t>(r == 14 ? 0 : 3));
            level ^= 3;
            s.insert(s.end(), run, level);
        }
        s.resize(kSamples);
        sets.emplace_back("short runs", std::move(s));
    }
    // SYNCs whose pause before the PID lasts from a few samples to well past
    // the SYNC's bits, glitches of a sample all through it: whether the
    // PID's first change comes in time is told as the trace goes over them.
    {
        std::vector<std::uint8_t> s;
        while (s.size() < kSamples) {
            s.insert(s.end(), 4, 1);
            for (int k = 0; k < 7; ++k)
                s.insert(s.end(), 2, static_cast<std::uint8_t>(k % 2 ? 1 : 2));
            const unsigned pause = 4 + rng() % 56;
            for (unsigned k = 0; k < pause; ++k)
                s.push_back(static_cast<std::uint8_t>(rng() % 4 == 0 ? (rng() % 2 ? 3 : 0) : 2));
            for (int k = 0; k < 6; ++k)
                s.insert(s.end(), 1 + rng() % 3, static_cast<std::uint8_t>(k % 2 ? 2 : 1));
        }
        s.resize(kSamples);
        sets.emplace_back("SYNCs with pauses of glitches", std::move(s));
    }
    {
        std::vector<std::uint8_t> s =
            sim::usbHostileLines(sim::UsbHostileLines::EveryOtherDisturbed, kSamples, 42);
        for (auto& v : s) v = static_cast<std::uint8_t>(v >> 4 & 3u);
        sets.emplace_back("traffic with every other sample disturbed", std::move(s));
    }
    return sets;
}

// Every start's test by one reader (over keptLinesOf's lines), in each set
// of samples, answers as that of a reader that saw no start before (over
// freshLinesOf's), at each idle level given and with limits by limitOf.
template <typename KeptLinesOf, typename FreshLinesOf, typename LimitOf>
void expectStartTestsAsFresh(const StartTestSets& sets, KeptLinesOf keptLinesOf,
                             FreshLinesOf freshLinesOf, std::initializer_list<unsigned> idles,
                             LimitOf limitOf) {
    std::size_t passed = 0, failed = 0;
    for (const auto& [what, s] : sets) {
        SCOPED_TRACE(what);
        const auto kept = keptLinesOf(s);
        const auto fresh = freshLinesOf(s);
        auto reader = std::make_unique<PacketReader>(2.0);
        FreshReader first;
        const auto n = static_cast<std::uint32_t>(s.size());
        for (const unsigned idle : idles) {
            for (std::uint32_t x = 1; x < n; ++x) {
                if (s[x] == idle) continue;
                const std::uint32_t limit = limitOf(x, n);
                const bool want = first().mayBeginPacket(fresh, x, limit, idle);
                ASSERT_EQ(reader->mayBeginPacket(kept, x, limit, idle), want)
                    << "start " << x << " idle " << idle;
                ++(want ? passed : failed);
            }
        }
    }
    EXPECT_GT(passed, 1'000u);
    EXPECT_GT(failed, 1'000u);
}

// The same lines for both readers, idle at J or K, and now and then a start
// with another limit, whose trace may end otherwise.
template <typename LinesOf>
void expectStartTestsAsForTheFirstStart(LinesOf linesOf) {
    expectStartTestsAsFresh(
        startTestSets(), linesOf, linesOf, {1u, 2u},
        [](std::uint32_t x, std::uint32_t n) { return x % 97 == 0 ? x + 9 : n; });
}

TEST(UsbPacketReader, StartTestAnswersAsForTheFirstStart) {
    expectStartTestsAsForTheFirstStart([](const std::vector<std::uint8_t>& s) {
        return [&s](std::uint32_t i) { return static_cast<unsigned>(s[i]); };
    });
}

// Lines that can look ahead, as a decoder's over its window: the test of a
// start then answers from the path that the traces of the starts before it
// took, once starts in a row may begin a packet. Every start's answer is
// still that of a reader that saw no start before.
struct LookAheadLines {
    const std::vector<std::uint8_t>* s;
    unsigned operator()(std::uint32_t i) const { return (*s)[i]; }
    // The first sample from i on whose levels differ, or limit.
    std::uint32_t skip(std::uint32_t i, unsigned levels, std::uint32_t limit) const {
        while (i < limit && (*s)[i] == levels) ++i;
        return i;
    }
};

TEST(UsbPacketReader, StartTestOnThePathAnswersAsForTheFirstStart) {
    expectStartTestsAsForTheFirstStart(
        [](const std::vector<std::uint8_t>& s) { return LookAheadLines{&s}; });
}

// Lines that can look ahead and show where a level lies sixteen samples at
// a time, as a decoder's over its window: a start that meets an end of
// packet or a held SE1 within its first samples is answered without a
// trace. Every start's
// answer is that of a reader whose lines can only look ahead, which traces
// every start from its first sample.
struct LevelLookLines {
    const std::vector<std::uint8_t>* s;
    unsigned operator()(std::uint32_t i) const { return (*s)[i]; }
    std::uint32_t skip(std::uint32_t i, unsigned levels, std::uint32_t limit) const {
        while (i < limit && (*s)[i] == levels) ++i;
        return i;
    }
    unsigned levelMask(std::uint32_t i, unsigned levels) const {
        unsigned m = 0;
        for (unsigned k = 0; k < 16; ++k) m |= ((*s)[i + k] == levels ? 1u : 0u) << k;
        return m;
    }
};

TEST(UsbPacketReader, StartTestThatLooksForSe0AnswersAsATrace) {
    StartTestSets sets = startTestSets();
    // Runs of J and K of a sample to a few, and runs of SE0 of every length
    // up to well past the samples that the test looks at.
    {
        std::mt19937 rng(3);
        std::vector<std::uint8_t> s;
        std::uint8_t level = 1;
        while (s.size() < 6'000) {
            for (unsigned k = rng() % 8; k > 0; --k) {
                level ^= 3;
                s.insert(s.end(), 1 + rng() % 3, level);
            }
            s.insert(s.end(), 1 + rng() % 24, 0);
        }
        sets.emplace_back("ends of packet of every length", std::move(s));
    }
    // Held SE1 of every length amid runs of J and K and glitches of a
    // sample, so that the SE1 comes before, among and after the changes
    // that the SYNC's test looks at, with the J or K that is not idle
    // before it or not.
    {
        std::mt19937 rng(5);
        std::vector<std::uint8_t> s;
        std::uint8_t level = 1;
        while (s.size() < 6'000) {
            for (unsigned k = rng() % 9; k > 0; --k) {
                if (rng() % 4 == 0) s.push_back(static_cast<std::uint8_t>(rng() % 2 ? 3 : 0));
                if (rng() % 3 != 0) level ^= 3;
                s.insert(s.end(), 1 + rng() % 3, level);
            }
            s.insert(s.end(), 1 + rng() % 20, 3);
        }
        // A SYNC's changes as close together as its test lets them be
        // (seven spanning ten samples, the last three samples after the one
        // before), and then a held SE1 as the eighth: a SYNC, where a change
        // a sample sooner would leave none.
        for (int k = 0; k < 4; ++k) {
            s.insert(s.end(), 8, 1);
            for (const std::uint8_t v : {2, 1, 1, 2, 2, 1, 2, 1, 1, 1, 2, 3, 3, 1}) s.push_back(v);
        }
        sets.emplace_back("held SE1 of every length", std::move(s));
    }
    // Idle at SE1 and SE0 as well: a start after lines that rest in a held
    // SE1, or after an SE0 that the lines leave for SE1. Every third start
    // with a limit close by, which a run of SE0 may reach.
    expectStartTestsAsFresh(
        sets, [](const std::vector<std::uint8_t>& s) { return LevelLookLines{&s}; },
        [](const std::vector<std::uint8_t>& s) { return LookAheadLines{&s}; }, {0u, 1u, 2u, 3u},
        [](std::uint32_t x, std::uint32_t n) {
            return x % 3 == 0 ? std::min(n, x + 1 + x % 19) : n;
        });
}

// Lines that can look ahead and give their levels as masks, as a decoder's
// over its window: D+ and D- of 64 samples, from which a start's trace is
// made where they tell its answer (samples past the end read as SE0: the
// trace from masks leaves any start whose limit comes within them to the
// trace), and J, K and SE0 of 32, over which the trace walks (always within
// its limit).
struct MaskLines {
    const std::vector<std::uint8_t>* s;
    unsigned operator()(std::uint32_t i) const { return (*s)[i]; }
    std::uint32_t skip(std::uint32_t i, unsigned levels, std::uint32_t limit) const {
        while (i < limit && (*s)[i] == levels) ++i;
        return i;
    }
    void lineMasks(std::uint32_t i, std::uint64_t& plus, std::uint64_t& minus) const {
        plus = minus = 0;
        for (unsigned k = 0; k < 64 && i + k < s->size(); ++k) {
            plus |= std::uint64_t{(*s)[i + k] & 1u} << k;
            minus |= std::uint64_t{(*s)[i + k] >> 1 & 1u} << k;
        }
    }
    // The same for sixteen samples (with which a start test moves on the
    // masks of the start before).
    struct LineBits {
        std::uint32_t plus, minus;
    };
    LineBits lineBits(std::uint32_t i) const {
        std::uint64_t plus = 0, minus = 0;
        lineMasks(i, plus, minus);
        return {static_cast<std::uint32_t>(plus & 0xFFFFu),
                static_cast<std::uint32_t>(minus & 0xFFFFu)};
    }
    struct LevelMasks {
        std::uint32_t one, two, se0;
    };
    LevelMasks levelMasks(std::uint32_t i) const {
        LevelMasks m{0, 0, 0};
        for (unsigned k = 0; k < 32; ++k) {
            const unsigned l = (*s)[i + k];
            m.one |= (l == 1 ? 1u : 0u) << k;
            m.two |= (l == 2 ? 1u : 0u) << k;
            m.se0 |= (l == 0 ? 1u : 0u) << k;
        }
        return m;
    }
};

// The trace from masks answers every start as the trace sample by sample:
// on the sets above, on lines that cross through SE0 and SE1 alternately any
// number of times in a row between J and K (coming back to the levels
// before or not), now and then twice the same (an end of packet, a held
// SE1), and on runs of SE0 and SE1 that go on past the 64 samples. Idle at
// every level, and every third start with a limit close by.
TEST(UsbPacketReader, StartTestFromMasksAnswersAsATrace) {
    StartTestSets sets = startTestSets();
    std::mt19937 rng(17);
    {
        std::vector<std::uint8_t> s;
        std::uint8_t level = 1;
        while (s.size() < 6'000) {
            if (rng() % 3 != 0) level ^= 3;
            s.insert(s.end(), 1 + rng() % 3, level);
            std::uint8_t crossing = rng() % 2 ? 3 : 0;
            for (unsigned k = rng() % 8; k > 0; --k) {
                s.push_back(crossing);
                if (rng() % 12 != 0) crossing ^= 3;
            }
        }
        sets.emplace_back("crossings in a row", std::move(s));
    }
    {
        std::vector<std::uint8_t> s;
        std::uint8_t level = 1;
        while (s.size() < 6'000) {
            for (unsigned k = rng() % 10; k > 0; --k) {
                level ^= 3;
                s.insert(s.end(), 1 + rng() % 3, level);
            }
            s.insert(s.end(), 1 + rng() % 90, static_cast<std::uint8_t>(rng() % 2 ? 3 : 0));
        }
        sets.emplace_back("long runs of SE0 and SE1", std::move(s));
    }
    for (const auto kind :
         {sim::UsbHostileLines::ThirdRateDisturbed, sim::UsbHostileLines::TripleRate}) {
        std::vector<std::uint8_t> s = sim::usbHostileLines(kind, 6'000, 42);
        for (auto& v : s) v = static_cast<std::uint8_t>(v >> 4 & 3u);
        sets.emplace_back(sim::usbHostileLinesName(kind), std::move(s));
    }
    expectStartTestsAsFresh(
        sets, [](const std::vector<std::uint8_t>& s) { return MaskLines{&s}; },
        [](const std::vector<std::uint8_t>& s) { return LookAheadLines{&s}; }, {0u, 1u, 2u, 3u},
        [](std::uint32_t x, std::uint32_t n) {
            return x % 3 == 0 ? std::min(n, x + 1 + x % 97) : n;
        });
}

// Lines that can look ahead and compare two stretches of samples, as a
// decoder's over its window: a start whose lines are those of the start
// answered last, as far as that one's trace looked, takes its answer over.
struct ComparingLines {
    const std::vector<std::uint8_t>* s;
    unsigned operator()(std::uint32_t i) const { return (*s)[i]; }
    std::uint32_t skip(std::uint32_t i, unsigned levels, std::uint32_t limit) const {
        while (i < limit && (*s)[i] == levels) ++i;
        return i;
    }
    bool sameLines(std::uint32_t a, std::uint32_t b, std::uint32_t n) const {
        return std::equal(s->begin() + a, s->begin() + a + n, s->begin() + b);
    }
};

// Lines that glitch in a pattern bring starts a period apart whose lines are
// alike. Every start's answer is still that of a reader that saw no start
// before and cannot compare lines: where a sample out of the pattern lies
// within what a trace looks at, or just after it; at the same start with
// other idle levels; and where the limit comes before the samples that the
// start taken after looked at end, or just after.
TEST(UsbPacketReader, StartTestOnLinesAlikeAnswersAsForTheFirstStart) {
    std::mt19937 rng(23);
    std::size_t passed = 0, failed = 0;
    for (int pattern = 0; pattern < 48; ++pattern) {
        // The first pattern is the one of glitches and J; the others at
        // random, of two to eight samples.
        std::vector<std::uint8_t> turns = {0, 3, 1, 3};
        if (pattern > 0) {
            turns.resize(2 + rng() % 7);
            for (auto& t : turns) t = static_cast<std::uint8_t>(rng() % 4);
        }
        const auto period = static_cast<std::uint32_t>(turns.size());
        std::vector<std::uint8_t> s(1'500);
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = turns[i % period];
        // Now and then a sample out of the pattern.
        for (std::size_t i = rng() % 100; i < s.size(); i += 1 + rng() % 120)
            s[i] = static_cast<std::uint8_t>((s[i] + 1 + rng() % 3) % 4);
        const ComparingLines kept{&s};
        const LookAheadLines fresh{&s};
        const auto n = static_cast<std::uint32_t>(s.size());
        // The starts of one idle level a period apart, phase by phase, as
        // a decoder's come; then at each of them every idle level in turn,
        // the lines alike but for the levels before.
        std::vector<std::pair<std::uint32_t, unsigned>> starts;
        for (const unsigned idle : {0u, 1u, 2u, 3u})
            for (std::uint32_t phase = 0; phase < period; ++phase)
                for (std::uint32_t x = 1 + phase; x < n; x += period) starts.emplace_back(x, idle);
        for (std::uint32_t x = 1; x < n; ++x)
            for (const unsigned idle : {0u, 1u, 2u, 3u}) starts.emplace_back(x, idle);
        auto reader = std::make_unique<PacketReader>(2.0);
        FreshReader first;
        for (const auto& [x, idle] : starts) {
            if (s[x] == idle) continue;
            // Every third start with a limit close by.
            const std::uint32_t limit = x % 3 == 0 ? std::min(n, x + 1 + x % 90) : n;
            const bool want = first().mayBeginPacket(fresh, x, limit, idle);
            ASSERT_EQ(reader->mayBeginPacket(kept, x, limit, idle), want)
                << "pattern " << pattern << " start " << x << " idle " << idle;
            ++(want ? passed : failed);
        }
    }
    EXPECT_GT(passed, 1'000u);
    EXPECT_GT(failed, 1'000u);
}

// Lines with a search of their own for two samples of SE0 in a row, as a
// decoder's over its window.
struct PairLines {
    const std::vector<std::uint8_t>* s;
    unsigned operator()(std::uint32_t i) const { return (*s)[i]; }
    std::uint32_t findSe0Pair(std::uint32_t from, std::uint32_t end) const {
        for (std::uint32_t i = from; i + 1 < end; ++i)
            if ((*s)[i] == 0 && (*s)[i + 1] == 0) return i;
        return end > from ? end - 1 : from;
    }
};

// The search for an end of packet after a start remembers where none
// begins, and such lines search on past the longest packet: every start's
// answer is still that of a search that saw no start before. Glitches of a
// sample all along, an end of packet now and then, far apart or close.
TEST(UsbEndOfPacketSearch, AnswersAsAFreshSearchForEveryStart) {
    std::mt19937 rng(5);
    std::vector<std::uint8_t> s;
    const std::uint8_t turns[] = {0, 3, 1, 3};
    while (s.size() < 80'000) {
        const std::size_t run = rng() % 4 == 0 ? 50 + rng() % 500 : 2'000 + rng() % 30'000;
        for (std::size_t k = 0; k < run; ++k) s.push_back(turns[(s.size() + k) % 4]);
        s.insert(s.end(), 2, 0);
    }
    const PairLines lines{&s};
    const auto n = static_cast<std::uint32_t>(s.size());
    usb::EndOfPacketSearch kept;
    std::size_t ends = 0, none = 0;
    for (std::uint32_t x = 0; x < n; x += 1 + static_cast<std::uint32_t>(rng() % 8)) {
        // Now and then a start with a limit close by.
        const std::uint32_t limit =
            x % 11 == 0 ? std::min(n, x + 20 + static_cast<std::uint32_t>(rng() % 2'000)) : n;
        usb::EndOfPacketSearch fresh;
        const bool want = fresh.mayEnd(lines, x, limit, 2.0);
        ASSERT_EQ(kept.mayEnd(lines, x, limit, 2.0), want) << "start " << x;
        ++(want ? ends : none);
    }
    EXPECT_GT(ends, 1'000u);
    EXPECT_GT(none, 1'000u);
}

// Each start of the first samples of four hostile line states (noise,
// traffic at the wrong rate, disturbed traffic), as line codes: a sample
// whose lines differ from the idle levels, J or K, in the sample before.
// begin(lines) before each line state's starts, visit(lines, x, idle) for
// each; SCOPED_TRACE names the line state.
template <typename Begin, typename Visit>
void forEachHostileStart(std::size_t samples, Begin begin, Visit visit) {
    for (const auto kind :
         {sim::UsbHostileLines::EveryOtherDisturbed, sim::UsbHostileLines::ThirdRateDisturbed,
          sim::UsbHostileLines::TripleRate, sim::UsbHostileLines::RandomStates}) {
        SCOPED_TRACE(sim::usbHostileLinesName(kind));
        std::vector<std::uint8_t> s = sim::usbHostileLines(kind, samples, 42);
        for (auto& v : s) v = static_cast<std::uint8_t>(v >> 4 & 3u);
        begin(s);
        for (const unsigned idle : {1u, 2u})
            for (std::uint32_t x = 1; x < s.size(); ++x)
                if (s[x] != idle && s[x - 1] == idle) visit(s, x, idle);
    }
}

// The hostile line states (samples of each), and traffic on real lines:
// skew (a sample of SE0 or SE1 at many changes, bits cut short between two)
// and wobble.
std::vector<std::vector<std::uint8_t>> hostileAndRealLineSets(std::size_t samples) {
    std::vector<std::vector<std::uint8_t>> sets;
    for (const auto kind :
         {sim::UsbHostileLines::EveryOtherDisturbed, sim::UsbHostileLines::ThirdRateDisturbed,
          sim::UsbHostileLines::TripleRate, sim::UsbHostileLines::RandomStates})
        sets.push_back(sim::usbHostileLines(kind, samples, 42));
    for (const double skew : {20e-9, 35e-9})
        sets.push_back(sim::usbRealLineTraffic({2'500, skew, 10e-9}, 12'000, 7));
    return sets;
}

// forEachHostileStart() with two readers made for each line state, both
// visited with its lines: one as shipped, and one with a shortcut turned off
// by `plainly` (a test switch), which must change no reading.
template <typename Plainly, typename Visit>
void forEachHostileStartBesidePlain(std::size_t samples, Plainly plainly, Visit visit,
                                    double samplesPerBit = 2.0) {
    std::unique_ptr<PacketReader> reader, plain;
    const auto begin = [&](const std::vector<std::uint8_t>&) {
        reader = std::make_unique<PacketReader>(samplesPerBit);
        plain = std::make_unique<PacketReader>(samplesPerBit);
        plainly(*plain);
    };
    forEachHostileStart(
        samples, begin, [&](const std::vector<std::uint8_t>& s, std::uint32_t x, unsigned idle) {
            const auto lines = [&](std::uint32_t i) { return static_cast<unsigned>(s[i]); };
            visit(lines, static_cast<std::uint32_t>(s.size()), x, idle, *reader, *plain);
        });
}

// A DATA packet on clean lines (no skew, no wobble: the transitions lie on
// the samples where both lines change) that begins `at` samples into a
// recording, and the times of its transitions there as the reader keeps them
// (half a sample before each change).
struct PacketFarOn {
    PacketFarOn(std::size_t bytes, std::uint32_t at)
        : wave(24e6, 0), bus(wave, sim::UsbSpeed::Full), at(at) {
        std::mt19937 random(7);
        std::vector<std::uint8_t> payload(bytes);
        for (std::uint8_t& b : payload) b = static_cast<std::uint8_t>(random());
        bus.idle(10);
        bus.data(sim::usbpid::Data0, payload);
        bus.idle(10);
        samples = wave.podBytes();
        first = static_cast<std::uint32_t>(bus.sent().at(0).startSample);
        unsigned level = line(first - 1);
        for (std::uint32_t i = first; line(i) != 0; ++i) {
            if (line(i) == level) continue;
            level = line(i);
            times.push_back(static_cast<double>(at) + i - 0.5);
        }
    }
    unsigned line(std::uint32_t i) const { return samples[i] >> 4 & 3u; }
    // The lines anywhere in the recording: idle J before the packet's samples.
    unsigned lines(std::uint32_t i) const { return i < at ? 1u : line(i - at); }
    sim::Waveform wave;
    sim::UsbBus bus;
    std::uint32_t at;
    std::vector<std::uint8_t> samples;
    std::uint32_t first = 0;
    std::vector<double> times;
};

// The mean square distance of the transitions (times) from their least-
// squares line when placed at the changes of bits (stuffed bits put back):
// the sums in doubles, one transition after the other, the period held
// within 0.5 % of two samples, as the reader's straight lines are.
double plainSpread(const std::vector<double>& times, const std::uint8_t* bits, std::size_t count) {
    std::vector<double> at;
    long k = 0;
    unsigned run = 0;
    for (std::size_t b = 0; b < count; ++b) {
        if (bits[b] == 0) at.push_back(static_cast<double>(k));
        ++k;
        run = bits[b] != 0 ? run + 1 : 0;
        if (run == 6) {
            at.push_back(static_cast<double>(k++));
            run = 0;
        }
    }
    if (at.size() != times.size()) return -2;
    double sk = 0, st = 0, skk = 0, skt = 0;
    for (std::size_t i = 0; i < at.size(); ++i) {
        sk += at[i];
        st += times[i];
        skk += at[i] * at[i];
        skt += at[i] * times[i];
    }
    const auto m = static_cast<double>(at.size());
    double t = (m * skt - sk * st) / (m * skk - sk * sk);
    t = std::clamp(t, 2.0 * (1 - 0.005), 2.0 * (1 + 0.005));
    const double ref = (st - t * sk) / m;
    double sum = 0;
    for (std::size_t i = 0; i < at.size(); ++i) {
        const double e = times[i] - (ref + at[i] * t);
        sum += e * e;
    }
    return sum / m;
}

// spreadOf()'s line is the plain one of doubles wherever the packet lies:
// near the start of a recording, where every sum is exact, and 2^31 samples
// on, where a long packet's sums pass 2^53 and doubles round them.
TEST(UsbPacketReader, SpreadIsThePlainLeastSquaresAnywhereInARecording) {
    struct Case {
        const char* what;
        std::size_t bytes;
        std::uint32_t at;
    };
    const Case cases[] = {
        {"short, near the start", 8, 0},
        {"long, near the start", 1023, 1000},
        {"short, far on", 8, 0x7FF00000u},
        {"long, far on", 1023, 0x7FF00000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PacketFarOn p(c.bytes, c.at);
        const auto lines = [&](std::uint32_t i) { return p.lines(i); };
        auto reader = std::make_unique<PacketReader>(2.0);
        const auto limit = static_cast<std::uint32_t>(c.at + p.samples.size());
        ASSERT_TRUE(reader->trace(lines, c.at + p.first, limit, 1));
        const PacketReader::Reading r = reader->read(true);
        ASSERT_EQ(r.rank, usb::kRankWhole);
        const double spread = reader->spreadOf(reader->bits(), r.count);
        EXPECT_GE(spread, 0);
        EXPECT_EQ(spread, plainSpread(p.times, reader->bits(), r.count));
    }
}

// Whether a reading (bits: the reader's) is the one wanted, bits and all.
testing::AssertionResult sameReading(const PacketReader::Reading& got, const std::uint8_t* gotBits,
                                     const PacketReader::Reading& want,
                                     const std::uint8_t* wantBits) {
    if (got.rank != want.rank || got.count != want.count || got.codes != want.codes ||
        got.cut != want.cut)
        return testing::AssertionFailure()
               << "rank " << got.rank << " count " << got.count << " codes " << got.codes << " cut "
               << got.cut << ", not rank " << want.rank << " count " << want.count << " codes "
               << want.codes << " cut " << want.cut;
    if (std::memcmp(gotBits, wantBits, want.count) != 0)
        return testing::AssertionFailure() << "other bits";
    return testing::AssertionSuccess();
}

// traceAndRead() tests the first transitions before it traces on, and reads
// on from what that test read: whenever it gives a reading, it is the one
// that trace() and read() give, bits and all.
TEST(UsbPacketReader, ReadingAfterTheFirstTransitionsIsTheWholeOnes) {
    std::size_t readings = 0;
    // One reader over each line state's starts, the other fresh at each.
    std::unique_ptr<PacketReader> reader;
    FreshReader whole;
    const auto begin = [&](const std::vector<std::uint8_t>&) {
        reader = std::make_unique<PacketReader>(2.0);
    };
    forEachHostileStart(
        12'000, begin, [&](const std::vector<std::uint8_t>& s, std::uint32_t x, unsigned idle) {
            const auto lines = [&](std::uint32_t i) { return static_cast<unsigned>(s[i]); };
            const auto n = static_cast<std::uint32_t>(s.size());
            for (const int first : {0, 1, 3}) {
                PacketReader::Reading again;
                if (!reader->traceAndRead(lines, x, n, idle, true, first, again)) continue;
                PacketReader& fresh = whole();
                ASSERT_TRUE(fresh.trace(lines, x, n, idle)) << "start " << x;
                const PacketReader::Reading want = fresh.read(true);
                ASSERT_TRUE(sameReading(again, reader->bits(), want, fresh.bits()))
                    << "start " << x;
                ++readings;
            }
        });
    EXPECT_GT(readings, 1'000u);
}

// The held grids' phases passed on the bits of their first transitions (a
// SYNC that they cannot read) change no reading: on hostile lines, where
// they are passed most, traceAndRead() (which tests them before the trace
// has ended) and read() after trace() give what they give with every phase
// read, bits and all. At 24 MHz no transition is odd (the held grids' bits
// are exact or far from a boundary); at 4/3 and 3 samples a bit many are,
// and a phase passed must be plain too.
TEST(UsbPacketReader, HeldPhasesPassedOnTheirFirstBitsChangeNoReading) {
    for (const double samplesPerBit : {2.0, 4.0 / 3, 3.0}) {
        SCOPED_TRACE(samplesPerBit);
        std::size_t readings = 0;
        forEachHostileStartBesidePlain(
            100'000, [](PacketReader& plain) { plain.readEveryHeldPhase(); },
            [&](const auto& lines, std::uint32_t n, std::uint32_t x, unsigned idle,
                PacketReader& reader, PacketReader& plain) {
                for (const int first : {0, 1, 3}) {
                    PacketReader::Reading got, want;
                    const bool read = reader.traceAndRead(lines, x, n, idle, true, first, got);
                    ASSERT_EQ(read, plain.traceAndRead(lines, x, n, idle, true, first, want))
                        << "start " << x;
                    if (!read) continue;
                    ASSERT_TRUE(sameReading(got, reader.bits(), want, plain.bits()))
                        << "start " << x;
                    ++readings;
                }
                if (!reader.trace(lines, x, n, idle)) return;
                ASSERT_TRUE(plain.trace(lines, x, n, idle)) << "start " << x;
                const PacketReader::Reading got = reader.read(true);
                ASSERT_TRUE(sameReading(got, reader.bits(), plain.read(true), plain.bits()))
                    << "start " << x;
                ++readings;
            },
            samplesPerBit);
        EXPECT_GT(readings, 1'000u);
    }
}

// traceAndRead() tests the first transitions a few bits before the PID's
// end, where no end of packet may come first, and at that end only where a
// reading ran out of them. On hostile lines, where most starts fail the
// test, and on traffic over real lines, whose tokens end at the PID's end,
// it answers as a reader that tests them at the PID's end alone: for a
// decoder's first reading of every rank, with the rest of the transitions
// kept or only counted, over lines that look ahead, and sixteen samples at
// a time, or not. The reading, its end of packet and the reading completed
// are the same, bits and all.
TEST(UsbPacketReader, FirstTransitionsTestedSoonerAnswerAsAtThePidsEnd) {
    enum class Look { Plain, Ahead, Sixteen };
    struct Case {
        const char* what;
        PacketReader::Unread unread;
        Look look;
    };
    const Case cases[] = {
        {"transitions kept", PacketReader::Unread::Kept, Look::Plain},
        {"transitions counted", PacketReader::Unread::Counted, Look::Plain},
        {"transitions counted, lines that look ahead", PacketReader::Unread::Counted, Look::Ahead},
        {"transitions kept, lines shown sixteen samples at a time", PacketReader::Unread::Kept,
         Look::Sixteen},
    };
    const std::vector<std::vector<std::uint8_t>> sets = hostileAndRealLineSets(100'000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t answers = 0, readings = 0;
        for (std::size_t set = 0; set < sets.size(); ++set) {
            SCOPED_TRACE(set);
            std::vector<std::uint8_t> s = sets[set];
            for (auto& v : s) v = static_cast<std::uint8_t>(v >> 4 & 3u);
            // Room after the limit for the sixteen samples that a mask shows.
            const auto n = static_cast<std::uint32_t>(s.size() - 16);
            const auto plainLines = [&](std::uint32_t i) { return static_cast<unsigned>(s[i]); };
            const LookAheadLines ahead{&s};
            const LevelLookLines sixteen{&s};
            auto reader = std::make_unique<PacketReader>(2.0);
            auto atPidsEnd = std::make_unique<PacketReader>(2.0);
            atPidsEnd->testAtThePidOnly();
            const auto compare = [&](const auto& lines, std::uint32_t x, unsigned idle) {
                for (const int first : {0, 1, 3, usb::kRankWhole}) {
                    PacketReader::Reading got, want;
                    const bool read =
                        reader->traceAndRead(lines, x, n, idle, true, first, got, c.unread);
                    ASSERT_EQ(read, atPidsEnd->traceAndRead(lines, x, n, idle, true, first, want,
                                                            c.unread))
                        << "start " << x << ", first " << first;
                    ++answers;
                    if (!read) continue;
                    ASSERT_EQ(reader->endOfPacket(), atPidsEnd->endOfPacket()) << "start " << x;
                    ASSERT_TRUE(sameReading(got, reader->bits(), want, atPidsEnd->bits()))
                        << "start " << x << ", first " << first;
                    got = reader->complete(lines, got);
                    want = atPidsEnd->complete(lines, want);
                    ASSERT_TRUE(sameReading(got, reader->bits(), want, atPidsEnd->bits()))
                        << "start " << x << ", first " << first << ", completed";
                    ++readings;
                }
            };
            for (const unsigned idle : {1u, 2u}) {
                for (std::uint32_t x = 1; x < n; ++x) {
                    if (s[x] == idle || s[x - 1] != idle) continue;
                    switch (c.look) {
                        case Look::Plain:
                            compare(plainLines, x, idle);
                            break;
                        case Look::Ahead:
                            compare(ahead, x, idle);
                            break;
                        case Look::Sixteen:
                            compare(sixteen, x, idle);
                            break;
                    }
                    if (HasFatalFailure()) return;
                }
            }
        }
        EXPECT_GT(answers, 10'000u);
        EXPECT_GT(readings, 1'000u);
    }
}

// On hostile lines (100,000 samples of each), where packets get as far as
// the fitted lines: every start that the shipped reader traces, the plain
// one (made so by plainly) traces too, and every reading, and every reading
// completed (from the grid kept), is the plain one's, down to its counts of
// transitions seen and far from the grid (which decide whether the other
// grids are read).
template <typename Plainly>
void expectReadingsOfAPlainReader(Plainly plainly) {
    std::size_t readings = 0;
    forEachHostileStartBesidePlain(
        100'000, plainly,
        [&](const auto& lines, std::uint32_t n, std::uint32_t x, unsigned idle,
            PacketReader& reader, PacketReader& plain) {
            if (!reader.trace(lines, x, n, idle)) return;
            ASSERT_TRUE(plain.trace(lines, x, n, idle)) << "start " << x;
            const PacketReader::Reading got = reader.read(true);
            const PacketReader::Reading want = plain.read(true);
            ASSERT_TRUE(sameReading(got, reader.bits(), want, plain.bits())) << "start " << x;
            const PacketReader::Reading gotWhole = reader.complete(got);
            const PacketReader::Reading wantWhole = plain.complete(want);
            ASSERT_TRUE(sameReading(gotWhole, reader.bits(), wantWhole, plain.bits()))
                << "start " << x;
            ASSERT_EQ(gotWhole.far, wantWhole.far) << "start " << x;
            ASSERT_EQ(gotWhole.seen, wantWhole.seen) << "start " << x;
            ++readings;
        });
    EXPECT_GT(readings, 1'000u);
}

// The fitted reading takes a line over from an earlier fit that reached it
// through as many transitions (the rest of a fit reads nothing but its line
// and the transitions), and passes a line drawn twice without a look at the
// transitions: readings as a reader's that draws and looks at every line
// whole.
TEST(UsbPacketReader, LinesTakenOverFromEarlierFitsChangeNoReading) {
    expectReadingsOfAPlainReader([](PacketReader& plain) { plain.drawEveryLineWhole(); });
}

// The tracking grid's whole reading goes on from where its reading that
// stops when the rank falls was given up (on hostile lines, packets with a
// known PID are given up early most): readings as a reader's that reads it
// from the start.
TEST(UsbPacketReader, TrackingGridReadOnFromWhereItStoppedChangesNoReading) {
    expectReadingsOfAPlainReader([](PacketReader& plain) { plain.readTrackingGridFromStart(); });
}

// A reading given up early, completed: whether traceAndRead() kept the
// transitions that read() did not read or only counted them (complete()
// then traces them again), and whatever readings the reader made before,
// it is the one that a reader that saw nothing before gives, bits, end of
// packet and all. Lines that look ahead or not, and a first reading of
// every rank below whole.
TEST(UsbPacketReader, CompletedReadingIsAFreshReadersWhateverWasKept) {
    struct Case {
        const char* what;
        PacketReader::Unread unread;
        bool lookAhead;
    };
    const Case cases[] = {
        {"transitions kept", PacketReader::Unread::Kept, false},
        {"transitions counted", PacketReader::Unread::Counted, false},
        {"transitions counted, lines that look ahead", PacketReader::Unread::Counted, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t completed = 0;
        std::unique_ptr<PacketReader> reader;
        FreshReader freshReader;
        const auto begin = [&](const std::vector<std::uint8_t>&) {
            reader = std::make_unique<PacketReader>(2.0);
        };
        forEachHostileStart(
            12'000, begin, [&](const std::vector<std::uint8_t>& s, std::uint32_t x, unsigned idle) {
                const auto plain = [&](std::uint32_t i) { return static_cast<unsigned>(s[i]); };
                const LookAheadLines ahead{&s};
                const auto n = static_cast<std::uint32_t>(s.size());
                for (const int first : {0, 1, 3}) {
                    PacketReader::Reading again;
                    const bool read =
                        c.lookAhead
                            ? reader->traceAndRead(ahead, x, n, idle, true, first, again, c.unread)
                            : reader->traceAndRead(plain, x, n, idle, true, first, again, c.unread);
                    if (!read || !again.cut) continue;
                    again = c.lookAhead ? reader->complete(ahead, again)
                                        : reader->complete(plain, again);
                    PacketReader& fresh = freshReader();
                    ASSERT_TRUE(fresh.trace(plain, x, n, idle)) << "start " << x;
                    const PacketReader::Reading want = fresh.complete(fresh.read(true));
                    ASSERT_EQ(reader->endOfPacket(), fresh.endOfPacket()) << "start " << x;
                    ASSERT_TRUE(sameReading(again, reader->bits(), want, fresh.bits()))
                        << "start " << x;
                    ++completed;
                }
            });
        EXPECT_GT(completed, 1'000u);
    }
}

// On lines that show their levels 32 samples at a time (MaskLines), as a
// decoder's window does, the trace walks stretches of them in one go. Every
// trace, and every reading from it, is that of lines that can only look
// ahead, which walk a sample at a time.
TEST(UsbPacketReader, TraceOverStretchesIsTheOneSampleAtATime) {
    const std::vector<std::vector<std::uint8_t>> sets = hostileAndRealLineSets(12'000);
    std::size_t ended = 0;
    for (std::size_t set = 0; set < sets.size(); ++set) {
        SCOPED_TRACE(set);
        std::vector<std::uint8_t> s = sets[set];
        for (auto& v : s) v = static_cast<std::uint8_t>(v >> 4 & 3u);
        // Room after the limit for the 32 samples that the masks show.
        const auto n = static_cast<std::uint32_t>(s.size() - 32);
        const MaskLines masks{&s};
        const LookAheadLines ahead{&s};
        auto reader = std::make_unique<PacketReader>(2.0);
        auto plain = std::make_unique<PacketReader>(2.0);
        for (const unsigned idle : {1u, 2u}) {
            for (std::uint32_t x = 1; x < n; ++x) {
                if (s[x] == idle || s[x - 1] != idle) continue;
                const bool traced = reader->trace(masks, x, n, idle);
                ASSERT_EQ(traced, plain->trace(ahead, x, n, idle)) << "start " << x;
                if (traced) {
                    ASSERT_EQ(reader->endOfPacket(), plain->endOfPacket()) << "start " << x;
                    const PacketReader::Reading got = reader->read(true);
                    const PacketReader::Reading want = plain->read(true);
                    ASSERT_TRUE(sameReading(got, reader->bits(), want, plain->bits()))
                        << "start " << x;
                    ++ended;
                }
                // The rest of the packet only counted, from the pause on.
                for (const int first : {0, 3}) {
                    PacketReader::Reading got, want;
                    const bool read = reader->traceAndRead(masks, x, n, idle, true, first, got,
                                                           PacketReader::Unread::Counted);
                    ASSERT_EQ(read, plain->traceAndRead(ahead, x, n, idle, true, first, want,
                                                        PacketReader::Unread::Counted))
                        << "start " << x << " first " << first;
                    if (!read) continue;
                    ASSERT_EQ(reader->endOfPacket(), plain->endOfPacket()) << "start " << x;
                    ASSERT_TRUE(sameReading(got, reader->bits(), want, plain->bits()))
                        << "start " << x;
                }
            }
        }
    }
    EXPECT_GT(ended, 100u);
}

// Line codes from letters: J, K, 0 (SE0), 1 (SE1).
std::vector<std::uint8_t> lineCodes(const std::string& letters) {
    std::vector<std::uint8_t> s;
    for (const char c : letters) s.push_back(c == 'J' ? 1 : c == 'K' ? 2 : c == '1' ? 3 : 0);
    return s;
}

// A packet that no grid reads (a SYNC and no known PID) is only counted on
// from its first bits: bits cut short between two crossings (J SE1 SE0 J)
// add two transitions each, and the count decides whether the packet has
// too many for its length. Idle J before its end of packet, longer and
// longer, lets through more: the trace over stretches lets the same ones
// through as the one a sample at a time, and turns some away.
TEST(UsbPacketReader, CountedTraceOverStretchesTurnsAwayTheSamePackets) {
    const std::string start =
        "JJJJJJJJ"
        "KKJJKKJJKKJJKKKK"
        "JJKKJJKKJJKKJJKK"
        "JJKKJJKKJJKKJJKK";
    std::string cutShort;
    for (int k = 0; k < 24; ++k) cutShort += "J10";
    std::size_t turnedAway = 0, letThrough = 0;
    for (std::size_t idleBits = 0; idleBits < 40; ++idleBits) {
        std::vector<std::uint8_t> s =
            lineCodes(start + "KKJJKKJJ" + cutShort + std::string(2 * idleBits, 'J') + "00JJJJ");
        s.resize(s.size() + 64, 1);
        const auto n = static_cast<std::uint32_t>(s.size() - 32);
        PacketReader reader(2.0), plain(2.0);
        PacketReader::Reading got, want;
        const bool read = reader.traceAndRead(MaskLines{&s}, 8, n, 1, true, 0, got,
                                              PacketReader::Unread::Counted);
        ASSERT_EQ(read, plain.traceAndRead(LookAheadLines{&s}, 8, n, 1, true, 0, want,
                                           PacketReader::Unread::Counted))
            << idleBits << " idle bits";
        (read ? letThrough : turnedAway) += 1;
    }
    EXPECT_GT(letThrough, 0u);
    EXPECT_GT(turnedAway, 0u);
}

}  // namespace
