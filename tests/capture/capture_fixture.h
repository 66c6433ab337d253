// A clean capture state for every test, and buffers of exactly the stated
// size, so that the sanitizers see any access past their end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "capture/capture_state.h"
#include "capture/memory_status.h"

namespace veltra::test {

class CaptureFixture : public ::testing::Test {
  protected:
    void SetUp() override { gCapture = CaptureState{}; }
    void TearDown() override {
        gCapture = CaptureState{};
        setAvailableMemoryProvider(nullptr);
    }

    // Makes an owned buffer of exactly n words the current one.
    std::uint32_t* useBuffer(std::uint32_t n, std::uint32_t fill = 0) {
        owned_.push_back(std::make_unique<std::uint32_t[]>(n));
        std::uint32_t* buf = owned_.back().get();
        for (std::uint32_t i = 0; i < n; ++i) buf[i] = fill;
        gCapture.sampleBuffer = buf;
        gCapture.bigBufferLength = n;
        gCapture.captureLength = n;
        return buf;
    }

  private:
    std::vector<std::unique_ptr<std::uint32_t[]>> owned_;
};

}  // namespace veltra::test
