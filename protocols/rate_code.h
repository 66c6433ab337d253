// The RateCode table: the nine sample rates of the pod, the one place that
// knows them. The driver's streaming starts take the RateDivider of the GO
// command from it, the offline decoders and the live plug-ins their sample
// rate in Hz, the front end the codes it passes to the plug-ins.
//
// A RateCode is the sample rate in MHz times 10 plus 7 (17 = 1 MHz ... 247 =
// 24 MHz). The pod samples at 48 MHz / (RateDivider + 1). Any other code is
// no rate at all: a start refuses it (isRateCode), and rateHz gives 0 so that
// nothing is timed by a guess.
#pragma once

#include <cstdint>

namespace veltra {

// The pod's sampling clock, which the RateDivider divides.
inline constexpr std::uint32_t kPodClockHz = 48'000'000;

struct RateEntry {
    std::uint32_t rateCode;
    std::uint32_t hz;      // the sample rate
    std::uint8_t divider;  // the RateDivider that the GO command carries
};

inline constexpr RateEntry kRateTable[] = {
    {17, 1'000'000, 47},  {27, 2'000'000, 23},  {37, 3'000'000, 15},
    {47, 4'000'000, 11},  {67, 6'000'000, 7},   {87, 8'000'000, 5},
    {127, 12'000'000, 3}, {167, 16'000'000, 2}, {247, 24'000'000, 1},
};

// Each row agrees with itself: the code names the rate, and the divider makes
// the pod sample at it.
constexpr bool rowsAgree() {
    for (const RateEntry& e : kRateTable) {
        if (e.rateCode != e.hz / 1'000'000 * 10 + 7) return false;
        if (kPodClockHz / (e.divider + 1u) != e.hz || kPodClockHz % (e.divider + 1u) != 0)
            return false;
    }
    return true;
}
static_assert(rowsAgree(), "a RateCode row whose code, rate and divider disagree");

// The table entry of a RateCode, or null for any other code.
constexpr const RateEntry* findRate(std::uint32_t rateCode) {
    for (const RateEntry& e : kRateTable)
        if (e.rateCode == rateCode) return &e;
    return nullptr;
}

// The two below are used in constant expressions (a plug-in's fixed rate), so
// they read the table by value: GCC's pointer checks under UBSan do not fold
// a comparison of findRate's result with null.
constexpr bool isRateCode(std::uint32_t rateCode) {
    for (const RateEntry& e : kRateTable)
        if (e.rateCode == rateCode) return true;
    return false;
}

// The sample rate in Hz of a RateCode; 0 for a code outside the table.
constexpr std::uint32_t rateHz(std::uint32_t rateCode) {
    for (const RateEntry& e : kRateTable)
        if (e.rateCode == rateCode) return e.hz;
    return 0;
}

// The RateCode of a sample rate of the table. Evaluated while compiling only:
// a rate at which the pod cannot sample does not build.
consteval std::uint32_t rateCodeOf(std::uint32_t hz) {
    for (const RateEntry& e : kRateTable)
        if (e.hz == hz) return e.rateCode;
    throw "the pod has no such sample rate";
}

}  // namespace veltra
