// 1-Wire traffic that the tests send, and the live decoder's text for what
// went onto the wire.
#pragma once

#include <string>
#include <vector>

#include "../common/live_text.h"
#include "sim/onewire.h"

namespace veltra::test {

// Five transactions as a master reads a temperature sensor: start a
// conversion, read the scratchpad, read the ROM, address the device by its
// ROM and read two bytes, write the alarm settings.
inline std::vector<sim::OneWireItem> sensorSession() {
    using sim::OneWireItem;
    std::vector<OneWireItem> items;
    auto transaction = [&items](std::vector<std::uint8_t> written, std::vector<std::uint8_t> read) {
        items.push_back(OneWireItem::reset());
        for (std::uint8_t v : written) items.push_back(OneWireItem::write(v));
        for (std::uint8_t v : read) items.push_back(OneWireItem::read(v));
        items.push_back(OneWireItem::idle(20));
    };
    const std::vector<std::uint8_t> rom = {0x28, 0xFF, 0x4C, 0x8A, 0x62, 0x16, 0x03, 0x5E};
    transaction({0xCC, 0x44}, {});
    transaction({0xCC, 0xBE}, {0x50, 0x05, 0x4B, 0x46, 0x7F, 0xFF, 0x0C, 0x10, 0x1C});
    transaction({0x33}, rom);
    std::vector<std::uint8_t> matched = {0x55};
    matched.insert(matched.end(), rom.begin(), rom.end());
    matched.push_back(0xBE);
    transaction(matched, {0x50, 0x05});
    transaction({0xCC, 0x4E, 0x4B, 0x46, 0x7F}, {});
    return items;
}

// The text that the live decoder must write for what went onto the wire: a
// line stamped with the end of each reset pulse, then the bytes.
inline std::string liveText(const std::vector<sim::OneWireEvent>& events, const sim::Waveform& wave,
                            double rate) {
    std::string out;
    for (const sim::OneWireEvent& e : events) {
        if (e.kind == sim::OneWireEvent::Kind::Reset)
            out += "\n" + timeText(wave.sampleAt(e.time), rate) + ",";
        else
            out += hexText(e.value, "%02X") + ",";
    }
    return out;
}

}  // namespace veltra::test
