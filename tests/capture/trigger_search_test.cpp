#include <cstdint>
#include <vector>

#include "capture_fixture.h"
#include "veltra.h"

namespace veltra::test {
namespace {

struct SearchCase {
    const char* name;
    std::vector<std::uint32_t> ones;  // samples with bit 0 set
    std::vector<std::uint32_t> twos;  // samples with bit 1 set
    std::vector<std::uint8_t> steps;  // (mask, value) pairs
    std::uint32_t pos;
    bool forward;
    std::int32_t expected;
};

// A 1,000-sample buffer, all zero apart from the bits the case sets, with
// bits 8-31 noise that the byte-wide steps must ignore.
class TriggerSearch : public CaptureFixture, public testing::WithParamInterface<SearchCase> {};

TEST_P(TriggerSearch, FindsTheSequence) {
    const SearchCase& c = GetParam();
    std::uint32_t* buf = useBuffer(1000, 0xABCD'0000u);
    for (std::uint32_t i : c.ones) buf[i] |= 0x01;
    for (std::uint32_t i : c.twos) buf[i] |= 0x02;
    EXPECT_EQ(SearchForTrigger(c.steps.data(), static_cast<std::uint32_t>(c.steps.size() / 2),
                               c.pos, c.forward),
              c.expected);
}

const std::vector<std::uint8_t> kBit0High = {0x01, 0x01};
const std::vector<std::uint8_t> kBit0HighThenBit1High = {0x01, 0x01, 0x02, 0x02};
const std::vector<std::uint8_t> kBit0HighThenLow = {0x01, 0x01, 0x01, 0x00};

INSTANTIATE_TEST_SUITE_P(
    Cases, TriggerSearch,
    testing::Values(
        SearchCase{"ForwardFromStart", {2}, {}, kBit0High, 0, true, 3},
        SearchCase{"ForwardPastTheOnlyMatch", {2}, {}, kBit0High, 3, true, -1},
        SearchCase{"ForwardFromTheMatch", {2}, {}, kBit0High, 2, true, 3},
        SearchCase{"ForwardTwoSteps", {2, 40}, {1, 30, 50}, kBit0HighThenBit1High, 0, true, 31},
        SearchCase{"ForwardSecondStepMissing", {2}, {1}, kBit0HighThenBit1High, 0, true, -1},
        SearchCase{"ForwardLevelChange", {}, {}, kBit0HighThenLow, 0, true, -1},
        SearchCase{"ForwardMaskZeroMatchesAtPos", {}, {}, {0x00, 0x00}, 17, true, 18},
        SearchCase{"ForwardNoSteps", {}, {}, {}, 12, true, 12},
        // After a match at the last sample the next step is passed over.
        SearchCase{"ForwardMatchAtLastSample", {999}, {}, kBit0HighThenBit1High, 0, true, 1000},
        // A start past the buffer reads nothing and keeps the position.
        SearchCase{"ForwardFromPastTheEnd", {2}, {}, kBit0High, 5000, true, 5000},
        SearchCase{"BackwardLastSampleNotExamined", {2, 5, 9}, {}, kBit0High, 10, false, 6},
        SearchCase{"BackwardIncludesPosMinusTwo", {2, 5, 8}, {}, kBit0High, 10, false, 9},
        SearchCase{"BackwardNothingBeforePos", {2}, {}, kBit0High, 3, false, -1},
        SearchCase{"BackwardPosZero", {0}, {}, kBit0High, 0, false, -1},
        SearchCase{"BackwardSequencesDoNotOverlap",
                   {2, 4, 10},
                   {3, 6, 11},
                   kBit0HighThenBit1High,
                   100,
                   false,
                   12},
        SearchCase{"BackwardIncompleteLastSequence",
                   {2, 4, 10},
                   {3, 6},
                   kBit0HighThenBit1High,
                   100,
                   false,
                   7},
        // No steps: the search ends at once with nothing found.
        SearchCase{"BackwardNoSteps", {}, {}, {}, 50, false, -1},
        // A position past the buffer searches the buffer up to its end.
        SearchCase{"BackwardFromPastTheEnd", {2, 998, 999}, {}, kBit0High, 5000, false, 1000},
        SearchCase{"BackwardFromOnePastTheEnd", {2, 998, 999}, {}, kBit0High, 1001, false, 1000},
        SearchCase{"BackwardFromTheEnd", {2, 998, 999}, {}, kBit0High, 1000, false, 999}),
    [](const testing::TestParamInfo<SearchCase>& c) { return c.param.name; });

TEST_F(CaptureFixture, SearchWithoutStepPointerFindsNothing) {
    useBuffer(10, 1);
    EXPECT_EQ(SearchForTrigger(nullptr, 1, 0, 1), -1);
    EXPECT_EQ(SearchForTrigger(nullptr, 1, 10, 0), -1);
}

}  // namespace
}  // namespace veltra::test
