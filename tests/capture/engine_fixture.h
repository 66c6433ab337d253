// A capture state and engine of their own over a buffer of exactly the
// stated size, and a feed that moves the write position as the data handler
// does, for tests that drive the trigger engine block by block.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "capture/capture_handlers.h"
#include "capture/capture_state.h"
#include "capture/trigger_engine.h"

namespace veltra::test {

class EngineFixture : public ::testing::Test {
  protected:
    // A capture as StartCapture sets one up: 8 digital channels, nothing
    // triggered, the first two blocks skipped.
    void setUpCapture(std::uint32_t length, std::uint32_t post,
                      std::uint8_t type = kTriggerImmediate, std::int32_t steps = 0) {
        buffer.assign(length, 0);
        cs = CaptureState{};
        cs.poststore = cs.poststoreBase = post & 0xFFFF0000u;
        cs.triggerStepCount = steps;
        e = CaptureEngine{};
        e.buffer = buffer.data();
        e.bufferWords = length;
        e.channelFlags = kDigitalLow;
        e.triggerType = type;
        e.skipCounter = kSkippedBlocks;
    }

    void setStep(int k, std::uint32_t mask, std::uint32_t value) {
        cs.triggerMask[k] = mask;
        cs.triggerValue[k] = value;
    }

    // The next block of `block` samples has been written (they are already
    // in the buffer): move the write position on, wrapping at the end, and
    // give the new samples to the engine.
    BlockOutcome feed(std::uint32_t block = 65536) {
        const std::uint32_t end = e.digitalWrite + block;
        e.digitalWrite = end >= e.bufferWords ? 0 : end;
        e.analogWrite = e.digitalWrite;
        return ProcessCaptureBlock(cs, e, e.nextUnexamined, end - e.nextUnexamined);
    }

    // Feeds blocks until the engine reports the capture complete; the number
    // of blocks fed, or -1 when it is not complete after `limit` blocks.
    int feedUntilComplete(int limit, std::uint32_t block = 65536) {
        for (int n = 1; n <= limit; ++n)
            if (feed(block) == BlockOutcome::Complete) return n;
        return -1;
    }

    std::vector<std::uint32_t> buffer;
    CaptureState cs;
    CaptureEngine e;
};

}  // namespace veltra::test
