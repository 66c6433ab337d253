// TestIt and SpeedTest: short captures that find the fastest rate at which
// the pod loses no samples on this host.
#include <iterator>
#include <memory>
#include <new>

#include "capture/capture_control.h"
#include "capture/capture_state.h"
#include "rate_code.h"
#include "stream/activity.h"
#include "thread/thread.h"
#include "veltra.h"

namespace veltra {

namespace {

void realWait(std::uint32_t ms) {
    thread::sleepMs(ms);
}

TestItWait gWait = realWait;

constexpr std::uint32_t kScratchWords = 1u << 18;  // 1 MiB
constexpr std::uint32_t kTestLength = 65536;
constexpr std::uint32_t kTestPost = 32768;
constexpr std::uint32_t kScratchRecordWords = 10;  // 40 bytes of trigger steps (not used)

}  // namespace

void setTestItWait(TestItWait wait) {
    gWait = wait ? wait : realWait;
}

}  // namespace veltra

using namespace veltra;

VELTRA_API int32_t TestIt(uint8_t rate) {
    ActivityGuard guard;
    if (!endRunningActivity()) return 0;
    // The test capture runs in a scratch buffer of its own; the host's buffer
    // state comes back afterwards instead of naming the freed scratch.
    const CaptureState saved = gCapture;
    std::unique_ptr<std::uint32_t[]> scratch(new (std::nothrow) std::uint32_t[kScratchWords]);
    if (!scratch) return 0;
    std::uint32_t record[kScratchRecordWords] = {};
    bool passed = false;
    if (StartCapture(1, 0, 0, 0, rate, 2, record, -1, scratch.get(), kTestLength, kTestPost) == 1) {
        gWait(kTestItRunMs);
        passed = CaptureStatus(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 0;
        StopCapture();
    }
    gCapture = saved;
    return passed ? rate : 0;
}

VELTRA_API int32_t SpeedTest(void) {
    ActivityGuard guard;
    // The rate table runs slowest first; the test tries the fastest first.
    // (std::views::reverse on a const array does not build with clang 14 and
    // libstdc++ 12, which the fuzz preset uses.)
    for (auto e = std::rbegin(kRateTable); e != std::rend(kRateTable); ++e) {
        const auto rate = static_cast<std::uint8_t>(e->rateCode);
        if (TestIt(rate) == rate) return rate;
    }
    return 0;
}
