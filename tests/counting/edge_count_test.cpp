// Counting edges in raw pod bytes (CountEdges) and in the sample buffer
// (CountEdgesInBuffer), on the caller's thread.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "capture/capture_state.h"
#include "counting/edge_counter.h"
#include "link/channel_maps.h"
#include "veltra.h"

namespace {

using namespace veltra;
using Counts = std::array<std::uint32_t, 16>;

// Reads the live counters through GetPulseCount, one slot per channel 0 to 15.
Counts pulseCounts() {
    Counts c{};
    GetPulseCount(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8], &c[9], &c[10],
                  &c[11], &c[12], &c[13], &c[14], &c[15]);
    return c;
}

// Every slot is pre-filled with `fill`, so a slot that CountEdgesInBuffer leaves unwritten shows
// as that value and not as a zero count.
Counts bufferCounts(std::uint32_t fill = 0xDEADBEEF) {
    Counts c;
    c.fill(fill);
    CountEdgesInBuffer(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8], &c[9], &c[10],
                       &c[11], &c[12], &c[13], &c[14], &c[15]);
    return c;
}

// Zero on every channel but the listed channel/count pairs; a channel listed twice keeps its last
// count.
Counts only(std::initializer_list<std::pair<int, std::uint32_t>> entries) {
    Counts c{};
    for (auto [k, n] : entries) c[k] = n;
    return c;
}

// The counters as StartPulseCount leaves them: zero, primed, with this width
// and qualifier.
class EdgeCount : public ::testing::Test {
  protected:
    // The channel maps are built before any counting; the cases' expected channels (pod bit 7 of
    // byte 0 as channel 3) rest on them.
    void SetUp() override {
        buildChannelMaps();
        start(8, 0, 0);
    }
    // Buffer cases point gCapture at a vector that dies with the test, so the capture state is
    // reset to keep that pointer from reaching later tests.
    void TearDown() override { gCapture = CaptureState{}; }

    // With the prime set, the first whole sample only becomes the previous sample: 0xFF, 0xFF
    // counts nothing though `previous` was 0. A mask of 0 with value 0 lets every sample qualify.
    static void start(std::uint8_t width, std::uint32_t mask, std::uint32_t value) {
        for (auto& c : gCounting.counter) c.store(0);
        gCounting.width = width;
        gCounting.mask = mask;
        gCounting.value = value;
        gCounting.previous = 0;
        gCounting.prime.store(1);
    }

    // The bytes in memory of exactly their size, so that a read past them is
    // seen by the address sanitizer.
    static void count(const std::vector<std::uint8_t>& bytes) {
        auto exact = std::make_unique<std::uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), exact.get());
        CountEdges(exact.get(), static_cast<std::uint32_t>(bytes.size()));
    }
};

struct BytesCase {
    const char* name;
    std::uint8_t width;
    std::uint32_t mask;
    std::uint32_t value;
    std::vector<std::uint8_t> bytes;
    Counts expected;
};

class EdgeCountBytes : public EdgeCount, public ::testing::WithParamInterface<BytesCase> {};

// In the_sample_after_the_change_decides, 0x00 to 0x80 counts on channel 3 because 0x80 has
// channel 3 high, and 0x80 to 0x90 counts on channel 0 because 0x90 still has it high.
TEST_P(EdgeCountBytes, CountsEachChangeOnceOnItsChannelWhenTheSampleAfterItQualifies) {
    const BytesCase& c = GetParam();
    start(c.width, c.mask, c.value);
    count(c.bytes);
    EXPECT_EQ(pulseCounts(), c.expected);
}

// Pod bit 7 of byte 0 is channel 3; pod bit 0 of byte 1 is channel 11, pod
// bit 4 of byte 0 channel 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, EdgeCountBytes,
    ::testing::Values(
        BytesCase{"up_and_down", 8, 0, 0, {0x00, 0x80, 0x00}, only({{3, 2}})},
        BytesCase{"only_into_channel3_high", 8, 0x08, 0x08, {0x00, 0x80, 0x00}, only({{3, 1}})},
        // The change into 0x80 counts (the sample after it has channel 3
        // high, the one before has not): a rule on the sample before would
        // count the change into 0x90 only.
        BytesCase{"the_sample_after_the_change_decides",
                  8,
                  0x08,
                  0x08,
                  {0x00, 0x80, 0x90},
                  only({{3, 1}, {0, 1}})},
        BytesCase{"primed_first_sample_counts_nothing", 8, 0, 0, {0xFF, 0xFF}, Counts{}},
        BytesCase{"qualifier_on_another_channel",
                  8,
                  0x01,
                  0x01,
                  {0x00, 0x80, 0x90, 0x10, 0x00},
                  only({{0, 1}, {3, 1}})},
        BytesCase{"sixteen_bit_pairs",
                  16,
                  0,
                  0,
                  {0x00, 0x00, 0x10, 0x01, 0x00, 0x00},
                  only({{0, 2}, {11, 2}})},
        BytesCase{"sixteen_bit_qualifier_on_the_high_byte",
                  16,
                  0x0800,
                  0x0800,
                  {0x00, 0x00, 0x10, 0x01, 0x00, 0x00},
                  only({{0, 1}, {11, 1}})},
        BytesCase{"sixteen_bit_odd_length_drops_the_trailing_byte",
                  16,
                  0,
                  0,
                  {0x00, 0x00, 0x00, 0x01, 0x80},
                  only({{11, 1}})},
        BytesCase{"sixteen_bit_single_byte_is_no_sample", 16, 0, 0, {0xFF}, Counts{}}),
    [](const auto& p) { return std::string(p.param.name); });

// The previous sample carries over from call to call: 0x00 to 0x80 falls between the first two
// calls and 0x80 to 0x00 inside the third, two changes on channel 3 in all.
TEST_F(EdgeCount, AChangeBetweenTwoCallsIsCountedOnce) {
    count({0x00, 0x00});
    count({0x80, 0x80});
    count({0x80, 0x00});
    EXPECT_EQ(pulseCounts(), only({{3, 2}}));
}

// The lone byte is dropped, not joined to the next call's bytes; 0x80 0x00 is then the primed
// first sample and 0x00 0x00 after it makes the one change on channel 3.
TEST_F(EdgeCount, PrimeWaitsForAWholeSixteenBitSample) {
    start(16, 0, 0);
    count({0xFF});  // no whole sample: the prime stays for the next call
    count({0x80, 0x00, 0x00, 0x00});
    EXPECT_EQ(pulseCounts(), only({{3, 1}}));
}

// Two changes take 0x7FFFFFFF to 0x80000001, past the top of a signed 32-bit count.
TEST_F(EdgeCount, CountersAreUnsignedAndRunPast2To31) {
    gCounting.counter[3].store(0x7FFFFFFFu);
    count({0x00, 0x80, 0x00});
    EXPECT_EQ(pulseCounts()[3], 0x80000001u);
}

// A null pointer with a length of 100 and an empty array must both count nothing.
TEST_F(EdgeCount, NoDataCountsNothing) {
    CountEdges(nullptr, 100);
    count({});
    EXPECT_EQ(pulseCounts(), Counts{});
}

// Only bits 0 to 15 of a sample are channels; `length` may be shorter than the vector, and only
// that many samples are read.
struct BufferCase {
    const char* name;
    std::vector<std::uint32_t> samples;  // the buffer
    std::uint32_t length;                // BigBufferLength
    Counts expected;
};

class EdgeCountBuffer : public EdgeCount, public ::testing::WithParamInterface<BufferCase> {};

// An empty case hands a null buffer with its length, so no_buffer checks that a null buffer is not
// read.
TEST_P(EdgeCountBuffer, CountsChangesOfChannels0To15BetweenConsecutiveSamples) {
    const BufferCase& c = GetParam();
    std::vector<std::uint32_t> buffer = c.samples;
    gCapture.sampleBuffer = buffer.empty() ? nullptr : buffer.data();
    gCapture.bigBufferLength = c.length;
    EXPECT_EQ(bufferCounts(), c.expected);
    EXPECT_EQ(pulseCounts(), Counts{}) << "the live counters are not touched";
}

// In analog_bits_not_counted, 0x0000 to 0x0003 changes channels 0 and 1, then to 0x0001 channel 1,
// then to 0x10001 only bit 16, which is not counted: channel 0 once, channel 1 twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, EdgeCountBuffer,
    ::testing::Values(
        BufferCase{"analog_bits_not_counted",
                   {0x0000, 0x0003, 0x0001, 0x10001},
                   4,
                   only({{0, 1}, {1, 2}})},
        BufferCase{
            "high_channels", {0x8000, 0x0000, 0x8100, 0xFF000100}, 4, only({{8, 1}, {15, 3}})},
        BufferCase{"only_the_first_length_samples", {0x0000, 0x0001, 0x0000}, 2, only({{0, 1}})},
        BufferCase{"length_zero_reads_nothing", {0xFFFF}, 0, Counts{}},
        BufferCase{"no_buffer", {}, 1000, Counts{}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
