/*
 * Maps a RateCode to its GO divider through samplingRate, and a clock mode to its entry by a
 * linear scan of kClockModeTable.
 */
#include "stream/stream_tables.h"

namespace veltra {

std::uint8_t rateDivider(std::uint32_t rateCode) {
    return samplingRate(rateCode).divider;
}

const ClockModeEntry* findClockMode(std::uint32_t clockMode) {
    for (const ClockModeEntry& e : kClockModeTable)
        if (e.clockMode == clockMode) return &e;
    return nullptr;
}

}  // namespace veltra
