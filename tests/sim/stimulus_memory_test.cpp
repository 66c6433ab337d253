// The endless stimuli of the simulated pod keep no history: after a first
// stretch that sizes their buffers, seconds more of their traffic leave the
// heap where it was. (bench/sim measures the resident set over ten minutes.)
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <vector>

#include "sim/stimuli.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELTRA_HEAP_FROM_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELTRA_HEAP_FROM_SANITIZER 1
#endif

#ifdef VELTRA_HEAP_FROM_SANITIZER
// From the sanitizer's run time (its header does not come with every
// compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using namespace veltra::sim;

// Bytes the program holds on the heap now.
std::size_t heapInUse() {
#ifdef VELTRA_HEAP_FROM_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    // Small blocks, and the large ones that malloc maps on their own.
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

struct MemoryCase {
    const char* name;
    double rateHz;   // as the plug-in of its bus samples it
    double seconds;  // of traffic measured: enough for a slow history to show
};

// Reads seconds of the stimulus's stream in the pod's blocks.
void stream(Stimulus& s, double rateHz, double seconds) {
    std::vector<std::uint8_t> block(65'536);
    const auto blocks = static_cast<std::uint64_t>(seconds * rateHz / block.size()) + 1;
    for (std::uint64_t i = 0; i < blocks; ++i) s.read(block.data(), block.size());
}

TEST(StimulusMemory, LongRunsKeepNoHistory) {
    const MemoryCase cases[] = {
        {"usb-fs", 24e6, 1}, {"usb-ls", 8e6, 2}, {"spi", 24e6, 2},    {"serial", 24e6, 2},
        {"i2s", 24e6, 2},    {"i2c", 16e6, 10},  {"smbus", 16e6, 10}, {"can", 8e6, 10},
        {"async", 1e6, 10},  {"1wire", 4e6, 10},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        StimulusParams params;
        params.sampleRateHz = c.rateHz;
        auto s = makeStimulus(c.name, params);
        ASSERT_NE(s, nullptr);
        stream(*s, c.rateHz, 0.5);
        const std::size_t before = heapInUse();
        stream(*s, c.rateHz, c.seconds);
        const std::size_t after = heapInUse();
        EXPECT_LT(after, before + 32 * 1024) << "grew by " << after - before << " bytes";
    }
}

}  // namespace
