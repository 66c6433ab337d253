#include "stream/stream_tables.h"

namespace veltra {

std::uint8_t rateDivider(std::uint32_t rateCode) {
    const RateEntry* e = findRate(rateCode);
    return e ? e->divider : 1;
}

const ClockModeEntry* findClockMode(std::uint32_t clockMode) {
    for (const ClockModeEntry& e : kClockModeTable)
        if (e.clockMode == clockMode) return &e;
    return nullptr;
}

}  // namespace veltra
