// The text ring between a producer thread and a consumer thread, as the
// worker and the caller use it: every byte arrives once, in order, also
// across many wraps of the array.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "extractor.h"
#include "extractor_exports.h"
#include "skeleton.h"

namespace {

using namespace veltra::extractor;

std::uint8_t patternAt(std::uint64_t i) {
    return static_cast<std::uint8_t>(i % 251);
}

TEST(ExtractionRing, ProducerAndConsumerThreadsSeeEveryByteInOrder) {
    constexpr std::uint64_t kTotal = 3ull * kExtractionBufferBytes + 12'345;
    std::atomic<bool> producerDone{false}, quit{false};

    std::thread producer([&] {
        std::mt19937 rng(7);
        std::vector<std::uint8_t> chunk(1 << 20);
        std::uint64_t sent = 0;
        while (sent < kTotal && !quit.load()) {
            const auto n = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(1 + rng() % chunk.size(), kTotal - sent));
            for (std::uint32_t i = 0; i < n; ++i) chunk[i] = patternAt(sent + i);
            if (PutExtractionData(chunk.data(), n))
                sent += n;  // refused: offer it again
            else
                std::this_thread::yield();
        }
        producerDone = true;
    });

    std::vector<std::uint8_t> buf(3 << 20);
    std::uint64_t received = 0;
    bool inOrder = true;
    std::mt19937 rng(11);
    while (received < kTotal && inOrder) {
        const std::uint32_t count = ExtractionBufferCount();
        if (count == 0) {
            if (producerDone && ExtractionBufferCount() == 0) break;
            std::this_thread::yield();
            continue;
        }
        const auto n = std::min<std::uint32_t>(count, 1 + rng() % buf.size());
        // Faults are reported after the producer has been joined: an
        // assertion that left it running would abort the process.
        if (GetNextData(buf.data(), n) != 1) {
            ADD_FAILURE() << "GetNextData refused " << n << " of " << count << " waiting bytes";
            break;
        }
        for (std::uint32_t i = 0; i < n && inOrder; ++i)
            inOrder = buf[i] == patternAt(received + i);
        received += n;
    }
    quit.store(true);
    producer.join();
    EXPECT_TRUE(inOrder) << "at byte " << received;
    EXPECT_EQ(received, kTotal);
    EXPECT_EQ(ExtractionBufferCount(), 0u);
    TakeRingOverflow();
}

}  // namespace
