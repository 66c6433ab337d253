// The RateCode table: the nine sample rates of the pod, the one place that
// knows them. The driver's starts take the RateDivider of the GO command (and
// the generator its timing) from it, the offline decoders and the live plug-ins their sample
// rate in Hz, the front end the codes it passes to the plug-ins.
//
// A RateCode is the sample rate in MHz times 10 plus 7 (17 = 1 MHz ... 247 =
// 24 MHz). The pod samples at 48 MHz / (RateDivider + 1).
//
// A code outside the table is not refused by what starts the pod: it runs at
// the pod's fallback rate, 24 MHz where the pod samples (samplingRate) and
// 16 MHz where it plays a pattern (generatorRate), and whatever times those
// samples takes the rate that was actually used. For a recording, where no
// start chose the rate, such a code is no rate at all: rateHz gives 0 and the
// offline decoders refuse it.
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

// The row that a start runs: the code's own, or the fallback's for a code
// outside the table. By value, for the same reason as above.
constexpr RateEntry rateOrFallback(std::uint32_t rateCode, std::uint32_t fallbackCode) {
    for (const RateEntry& e : kRateTable)
        if (e.rateCode == rateCode) return e;
    for (const RateEntry& e : kRateTable)
        if (e.rateCode == fallbackCode) return e;
    return kRateTable[0];  // not reached: the fallbacks are rows of the table
}

inline constexpr std::uint32_t kSamplingFallbackCode = 247;   // 24 MHz
inline constexpr std::uint32_t kGeneratorFallbackCode = 167;  // 16 MHz
static_assert(isRateCode(kSamplingFallbackCode) && isRateCode(kGeneratorFallbackCode));

// The rate at which the pod samples for a code: streaming, captures, counting.
constexpr RateEntry samplingRate(std::uint32_t rateCode) {
    return rateOrFallback(rateCode, kSamplingFallbackCode);
}

// The rate at which the generator plays for a code.
constexpr RateEntry generatorRate(std::uint32_t rateCode) {
    return rateOrFallback(rateCode, kGeneratorFallbackCode);
}

// The RateCode of a sample rate of the table. Evaluated while compiling only:
// a rate at which the pod cannot sample does not build.
consteval std::uint32_t rateCodeOf(std::uint32_t hz) {
    for (const RateEntry& e : kRateTable)
        if (e.hz == hz) return e.rateCode;
    throw "the pod has no such sample rate";
}

}  // namespace veltra
