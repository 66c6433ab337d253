/*
 * Maps the synchronous-serial link onto an SpiBus and builds the simulated pod's endless stimulus
 * on top of it. The format and the wires are converted to SPI terms once, in the constructor.
 * frame and words then pass straight through to the SpiBus, and events converts the SpiBus's event
 * log back into synchronous-serial terms. For each piece of the stream, SyncSerialStimulus adds
 * one frame of random words and an idle gap, then hands the new samples on.
 */
#include "sim/sync_serial.h"

namespace veltra::sim {

namespace {

// Clock idle low: mode 0 samples on the rising edge, mode 1 on the falling.
SpiFormat asSpi(const SyncSerialFormat& f) {
    SpiFormat s;
    s.mode = f.risingEdge ? 0 : 1;
    s.csActiveHigh = f.selectActiveHigh;
    s.msbFirst = f.msbFirst;
    s.bits = f.bits;
    return s;
}

SpiWires asSpi(const SyncSerialWires& w) {
    return {w.select, w.clock, w.data1, w.data2};
}

}  // namespace

SyncSerialBus::SyncSerialBus(Waveform& wave, double clockHz, SyncSerialFormat format,
                             SyncSerialWires wires)
    : format_(format), spi_(wave, clockHz, asSpi(format), asSpi(wires)) {}

void SyncSerialBus::frame(const std::vector<SyncSerialWord>& list) {
    spi_.select();
    words(list);
    spi_.deselect();
}

void SyncSerialBus::words(const std::vector<SyncSerialWord>& list) {
    for (const SyncSerialWord& w : list) spi_.word(w.data1, w.data2);
}

std::vector<SyncSerialEvent> SyncSerialBus::events() const {
    std::vector<SyncSerialEvent> out;
    out.reserve(spi_.events().size());
    for (const SpiEvent& e : spi_.events()) {
        SyncSerialEvent s;
        // Select and Deselect map one to one, and every other SPI kind is reported as a Word.
        s.kind = e.kind == SpiEvent::Kind::Select     ? SyncSerialEvent::Kind::Select
                 : e.kind == SpiEvent::Kind::Deselect ? SyncSerialEvent::Kind::Deselect
                                                      : SyncSerialEvent::Kind::Word;
        s.word = {e.word.mosi, e.word.miso};
        s.time = e.time;
        out.push_back(s);
    }
    return out;
}

std::vector<SyncSerialWord> randomSyncSerialWords(std::mt19937& rng, std::size_t count,
                                                  unsigned bits) {
    std::vector<SyncSerialWord> out;
    out.reserve(count);
    for (const SpiWord& w : randomSpiWords(rng, count, bits)) out.push_back({w.mosi, w.miso});
    return out;
}

SyncSerialStimulus::SyncSerialStimulus(const StimulusParams& params, double clockHz)
    : WaveformStimulus(params), bus_(wave_, clockHz, kSyncSerialStimulusFormat) {
    // One idle clock period comes first, so the stream opens with the lines at rest before the
    // first SELECT edge.
    bus_.idle(bus_.period());
}

void SyncSerialStimulus::generate(std::vector<std::uint8_t>& out) {
    // The draws always come in the same order: word count, then the words, then the gap length. A
    // given seed therefore always yields the same stream.
    bus_.frame(randomSyncSerialWords(rng_, 1 + rng_() % 16, kSyncSerialStimulusFormat.bits));
    bus_.idle(bus_.period() * static_cast<double>(1 + rng_() % 64));
    // The events are dropped for each piece, so the endless stream never grows the event log.
    bus_.clearEvents();
    appendSamples(out);
}

}  // namespace veltra::sim
