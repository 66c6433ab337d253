// Drives the synchronous-serial plug-in's decoder as its worker thread does:
// the settings of StartExtraction, the worker's start, then block after
// block.
#pragma once

#include "VeltraSerial.h"
#include "clocked_harness.h"
#include "serial_live.h"
#include "sim/sync_serial.h"

namespace serialtest {

using namespace clockedtest;

// StartExtraction's arguments (the front end's "SELECT Signal" mode on a
// rising SELECT edge by default).
struct Args {
    std::uint32_t rateCode = 247;
    std::uint32_t msbFirst = 1;
    std::uint32_t clockEdge = 1;
    std::uint32_t alignWord = 0;
    std::uint8_t selectLevel = 1;
    std::uint8_t flags = 2;
    std::uint8_t wordBits = 8;
};

inline void start(const Args& a) {
    veltra::serial::StoreSettings(a.rateCode, a.msbFirst, a.clockEdge, a.alignWord, a.selectLevel,
                                  a.flags, a.wordBits);
    veltra::serial::BeginRun();
}

inline void decode(const std::vector<std::uint8_t>& samples) {
    feed(samples, veltra::serial::StreamBlock(), [] { veltra::serial::SerialDecodeLive(); });
}

inline std::string selectLine(std::uint64_t sample, bool rising) {
    return "\n" + timeText(sample) + (rising ? ",,,SELECT RISING" : ",,,SELECT FALLING");
}

inline std::string pairLine(std::uint64_t sample, std::uint32_t d1, std::uint32_t d2) {
    return "\n" + timeText(sample) + "," + hex(d1) + "," + hex(d2) + ",";
}

// The text that the decoder must write for the bus's events with flags 2
// (frames from SELECT, no gate) and the given SELECT level: a SELECT line at
// each edge of that level, then a line per word pair once a frame has
// started.
inline std::string expectedText(const std::vector<veltra::sim::SyncSerialEvent>& events,
                                const veltra::sim::Waveform& wave, bool selectActiveHigh,
                                std::uint8_t selectLevel) {
    using Kind = veltra::sim::SyncSerialEvent::Kind;
    std::string out = kHeader;
    bool synced = false;
    for (const auto& e : events) {
        const std::uint64_t at = wave.sampleAt(e.time);
        if (e.kind == Kind::Word) {
            if (synced) out += pairLine(at, e.word.data1, e.word.data2);
            continue;
        }
        const bool rising = (e.kind == Kind::Select) == selectActiveHigh;
        if (selectLevel == 2 || (selectLevel == 1 && rising) || (selectLevel == 0 && !rising)) {
            out += selectLine(at, rising);
            synced = true;
        }
    }
    return out;
}

}  // namespace serialtest
