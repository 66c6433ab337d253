// The trigger engine fed block by block: where the trigger falls, how the
// post-store runs down and when the capture is complete.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine_fixture.h"

namespace {

using namespace veltra;
using veltra::test::EngineFixture;

constexpr std::uint32_t kBlock = 65536;

class TriggerEngine : public EngineFixture {};

// Type 0 in a 1,048,576-sample buffer: the first two blocks pass unsearched,
// the trigger is the first sample of the third, the post-store grows to fill
// the buffer, and the block that ends it moves nothing.
TEST_F(TriggerEngine, ImmediateTriggerFillsTheBufferAndEndsAtItsLastBlock) {
    setUpCapture(1048576, 65536);
    EXPECT_EQ(feed(), BlockOutcome::Continue);
    EXPECT_EQ(feed(), BlockOutcome::Continue);
    EXPECT_EQ(cs.triggered, 0);
    EXPECT_EQ(feed(), BlockOutcome::Continue);
    EXPECT_EQ(cs.triggered, 1);
    EXPECT_EQ(cs.triggerIndex, 131072u);
    EXPECT_EQ(cs.poststore, 1048576u - 196608u);  // the room after the trigger block
    EXPECT_EQ(cs.poststoreBase, cs.poststore);

    EXPECT_EQ(feedUntilComplete(20), 13) << "blocks 3 to 15: the rest of the buffer";
    EXPECT_EQ(cs.captureLength, 1048576u);
    EXPECT_EQ(cs.writeIndex, 15 * kBlock) << "the completing block is not taken into account";
    EXPECT_EQ(cs.bufferStart, 0u);
    EXPECT_EQ(cs.triggerIndex, 131072u);
}

struct StepCase {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> steps;  // (mask, value)
    std::vector<std::uint32_t> samples;    // from the start of the third block
    std::optional<std::uint32_t> trigger;  // offset in those samples
};

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

class TriggerSteps : public EngineFixture, public ::testing::WithParamInterface<StepCase> {};

TEST_P(TriggerSteps, TriggersAtTheSampleThatCompletesTheSequence) {
    const StepCase& c = GetParam();
    setUpCapture(4 * kBlock, 0, 1, static_cast<std::int32_t>(c.steps.size()));
    for (std::size_t k = 0; k < c.steps.size(); ++k)
        setStep(static_cast<int>(k), c.steps[k].first, c.steps[k].second);
    // Samples in the skipped blocks would trigger at once: they must not count.
    for (std::uint32_t i = 0; i < 2 * kBlock; ++i) buffer[i] = 0xFFFF;
    for (std::size_t i = 0; i < c.samples.size(); ++i) buffer[2 * kBlock + i] = c.samples[i];
    feed();
    feed();
    feed();
    if (c.trigger) {
        ASSERT_EQ(cs.triggered, 1);
        EXPECT_EQ(cs.triggerIndex, 2 * kBlock + *c.trigger);
    } else {
        EXPECT_EQ(cs.triggered, 0) << "trigger at " << cs.triggerIndex;
    }
}

const std::pair<std::uint32_t, std::uint32_t> kBit0{1, 1}, kBit1{2, 2}, kBit2{4, 4};

INSTANTIATE_TEST_SUITE_P(
    Sequences, TriggerSteps,
    ::testing::Values(
        StepCase{"OneStep", {kBit1}, {0, 1, 0, 2}, 3},
        // Bit 0 clear before bit 1 comes restarts the search at the next sample.
        StepCase{"RestartWhenTheFirstStepBreaks", {kBit0, kBit1}, {0, 1, 0, 2, 1, 1, 3, 2}, 6},
        StepCase{"SamplesBetweenKeepTheFirstStep", {kBit0, kBit1}, {1, 1, 1, 3}, 3},
        // The next step counts even on the sample that breaks the previous one.
        StepCase{"NextStepCountsWhenItBreaksThePrevious", {kBit0, kBit1}, {1, 2}, 1},
        StepCase{"SecondStepAloneNeverTriggers", {kBit0, kBit1}, {2, 2, 0, 2}, std::nullopt},
        // The sample that breaks step 1 is not tried on step 0: were it, the
        // 2 and 4 after it would complete the sequence.
        StepCase{"BreakingSampleIsNotTriedOnStepZero",
                 {kBit0, kBit1, kBit2},
                 {1, 2, 1, 2, 4},
                 std::nullopt},
        StepCase{"ThreeSteps", {kBit0, kBit1, kBit2}, {1, 3, 2, 6, 4}, 3},
        StepCase{"MatchedSampleIsUsedUp", {kBit0, kBit0}, {0, 1, 1}, 2}),
    [](const auto& p) { return std::string(p.param.name); });

// The first step matches at the last sample of one block, the second at the
// first sample of the next: the step index carries over.
TEST_F(TriggerEngine, SequenceAcrossBlocksKeepsTheStepIndex) {
    setUpCapture(8 * kBlock, 0, 1, 2);
    setStep(0, 1, 1);
    setStep(1, 2, 2);
    buffer[3 * kBlock - 1] = 1;
    buffer[3 * kBlock] = 3;
    feed();
    feed();
    feed();
    EXPECT_EQ(cs.triggered, 0);
    EXPECT_EQ(cs.triggerStepIndex, 1u);
    feed();
    ASSERT_EQ(cs.triggered, 1);
    EXPECT_EQ(cs.triggerIndex, 3 * kBlock);
}

struct LevelCase {
    const char* name;
    std::uint8_t type;
    std::uint32_t channel;  // analog channel selector
    std::uint32_t level;
    std::vector<std::uint8_t> codes;
    std::optional<std::uint32_t> trigger;
};

void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << c.name;
}

class LevelTrigger : public EngineFixture, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelTrigger, TriggersOnACrossingAfterTheHysteresis) {
    const LevelCase& c = GetParam();
    setUpCapture(4 * kBlock, 0, c.type);
    cs.analogTriggerLevel = c.level;
    e.analogChannel = c.channel;
    e.armState = c.type == kTriggerRising ? 0xFF : 0;
    const unsigned shift = c.channel == 1 ? 16 : 24;
    const unsigned other = c.channel == 1 ? 24 : 16;
    // The level channel sits at 128 outside the codes; the other channel
    // would cross every level if it were looked at.
    for (std::uint32_t i = 2 * kBlock; i < 3 * kBlock; ++i) buffer[i] = 128u << shift | 0u << other;
    for (std::size_t i = 0; i < c.codes.size(); ++i)
        buffer[2 * kBlock + i] =
            static_cast<std::uint32_t>(c.codes[i]) << shift | (i % 2 ? 255u : 0u) << other;
    feed();
    feed();
    feed();
    if (c.trigger) {
        ASSERT_EQ(cs.triggered, 1);
        EXPECT_EQ(cs.triggerIndex, 2 * kBlock + *c.trigger);
    } else {
        EXPECT_EQ(cs.triggered, 0) << "trigger at " << cs.triggerIndex;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, LevelTrigger,
    ::testing::Values(
        LevelCase{"RisingArmedBelowLevelLessTwo", 1, 1, 100, {120, 97, 99, 101}, 3},
        LevelCase{"RisingNotArmedAtLevelLessOne", 1, 1, 100, {120, 99, 101, 100}, std::nullopt},
        LevelCase{"RisingNotArmedAtLevelLessTwo", 1, 1, 100, {120, 98, 101, 100}, std::nullopt},
        LevelCase{"RisingNeedsMoreThanTheLevel", 1, 1, 100, {97, 100, 100, 101}, 3},
        LevelCase{"FallingOnChannel2", 2, 2, 100, {90, 103, 100, 99}, 3},
        LevelCase{"FallingNotArmedAtLevelPlusTwo", 2, 2, 100, {90, 102, 99, 50}, std::nullopt},
        LevelCase{"AnyOtherTypeFalls", 9, 2, 100, {103, 99}, 1}),
    [](const auto& p) { return std::string(p.param.name); });

// The arm state carries from one block to the next.
TEST_F(TriggerEngine, RisingLevelArmedInOneBlockTriggersInTheNext) {
    setUpCapture(8 * kBlock, 0, kTriggerRising);
    cs.analogTriggerLevel = 100;
    e.analogChannel = 1;
    e.armState = 0xFF;
    for (std::uint32_t i = 2 * kBlock; i < 4 * kBlock; ++i) buffer[i] = 100u << 16;
    buffer[3 * kBlock - 1] = 90u << 16;
    buffer[3 * kBlock + 5] = 101u << 16;
    feed();
    feed();
    feed();
    EXPECT_EQ(cs.triggered, 0);
    feed();
    ASSERT_EQ(cs.triggered, 1);
    EXPECT_EQ(cs.triggerIndex, 3 * kBlock + 5);
}

// Type 3 triggers at the last sample of the previous block; a block that
// begins at the buffer's start has none before it and triggers at its own
// first sample.
TEST_F(TriggerEngine, BeforeBlockTriggerTakesTheLastSampleOfThePreviousBlock) {
    setUpCapture(4 * kBlock, 0, kTriggerBeforeBlock);
    feed();
    feed();
    feed();
    ASSERT_EQ(cs.triggered, 1);
    EXPECT_EQ(cs.triggerIndex, 2 * kBlock - 1);

    setUpCapture(4 * kBlock, 0, kTriggerBeforeBlock);
    e.skipCounter = 0;
    feed();
    ASSERT_EQ(cs.triggered, 1);
    EXPECT_EQ(cs.triggerIndex, 0u);
}

// The step sequence wins over type 3 once there are steps; type 0 ignores them.
TEST_F(TriggerEngine, TypeZeroIgnoresStepsOtherTypesFollowThem) {
    setUpCapture(4 * kBlock, 0, kTriggerImmediate, 1);
    setStep(0, 1, 1);
    feed();
    feed();
    feed();
    EXPECT_EQ(cs.triggerIndex, 2 * kBlock);

    setUpCapture(4 * kBlock, 0, kTriggerBeforeBlock, 1);
    setStep(0, 1, 1);
    buffer[2 * kBlock + 7] = 1;
    feed();
    feed();
    feed();
    EXPECT_EQ(cs.triggerIndex, 2 * kBlock + 7);
}

// A buffer that has wrapped (write index one block behind BufferStart) has
// one block of room: the post-store keeps its value and runs down block by
// block; the block during which it falls below a block completes the capture
// and moves neither the write index nor BufferStart.
TEST_F(TriggerEngine, WrappedBufferKeepsThePostStore) {
    setUpCapture(4 * kBlock, 131072);
    e.skipCounter = 0;
    cs.writeIndex = 2 * kBlock;
    cs.bufferStart = 3 * kBlock;
    e.digitalWrite = e.nextUnexamined = 2 * kBlock;
    EXPECT_EQ(CaptureRoomLeft(cs, e), kBlock);

    EXPECT_EQ(feed(), BlockOutcome::Continue);
    EXPECT_EQ(cs.triggerIndex, 2 * kBlock);
    EXPECT_EQ(cs.poststore, 131072u) << "no more room than the post-store: kept";
    EXPECT_EQ(cs.poststoreBase, 131072u);
    EXPECT_EQ(feed(), BlockOutcome::Continue);
    EXPECT_EQ(cs.poststore, 65536u);
    const std::uint32_t write = cs.writeIndex, start = cs.bufferStart;
    EXPECT_EQ(feed(), BlockOutcome::Complete);
    EXPECT_EQ(cs.poststore, 0u);
    EXPECT_EQ(cs.writeIndex, write);
    EXPECT_EQ(cs.bufferStart, start);
}

struct RoomCase {
    std::uint32_t start, write, length, room;
};

TEST(CaptureRoomLeft, CountsForwardFromTheWriteIndexToBufferStart) {
    const RoomCase cases[] = {
        {0, 0, 262144, 262144},           // equal: the whole buffer
        {196608, 65536, 262144, 131072},  // start ahead
        {65536, 196608, 262144, 131072},  // start behind: round the end
        {0, 196608, 262144, 65536},
    };
    for (const RoomCase& c : cases) {
        CaptureState cs;
        cs.bufferStart = c.start;
        cs.writeIndex = c.write;
        CaptureEngine e;
        e.bufferWords = c.length;
        EXPECT_EQ(CaptureRoomLeft(cs, e), c.room) << c.start << " " << c.write;
    }
}

// With the engine off the capture writes round the buffer without end:
// nothing is counted or triggered, but the write index and BufferStart follow
// the blocks, so that the oldest sample can be found (and turned first).
TEST_F(TriggerEngine, EngineOffOnlyFollowsTheCircle) {
    setUpCapture(4 * kBlock, 65536, kTriggerImmediate, kEngineOff);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(feed(), BlockOutcome::Continue);
    EXPECT_EQ(cs.writeIndex, 3 * kBlock);
    EXPECT_EQ(cs.bufferStart, 0u) << "not yet round: the oldest is the first";
    for (int i = 3; i < 9; ++i) EXPECT_EQ(feed(), BlockOutcome::Continue);
    EXPECT_EQ(cs.captureLength, 0u);
    EXPECT_EQ(cs.triggered, 0);
    EXPECT_EQ(cs.poststore, 65536u);
    // Blocks 0 to 8 were fed: block 8 went to place 0, and the next goes to
    // place 1, whose block 5 is the oldest.
    EXPECT_EQ(cs.writeIndex, kBlock);
    EXPECT_EQ(cs.bufferStart, kBlock);
}

// A post-store that is exactly the room left after the trigger block (here
// two blocks) is kept as it is: only a smaller one grows to fill the buffer.
TEST_F(TriggerEngine, PostStoreEqualToTheRoomIsKept) {
    setUpCapture(4 * kBlock, 2 * kBlock);
    feed();
    feed();
    ASSERT_EQ(CaptureRoomLeft(cs, e), 2 * kBlock) << "the room as the trigger block comes";
    feed();
    ASSERT_EQ(cs.triggered, 1);
    EXPECT_EQ(cs.poststore, 2 * kBlock);
    EXPECT_EQ(cs.poststoreBase, 2 * kBlock);
    EXPECT_EQ(feedUntilComplete(10), 2);
}

}  // namespace
