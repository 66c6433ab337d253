// The asynchronous-serial plug-in's bus part: the decoder's exports, the
// worker thread's steps around the SampleWindow, and the text of each
// character.
#include "async_extractor.h"

#include "VeltraAsync.h"
#include "extractor.h"

namespace veltra::async {

namespace {
LiveDecoder gDecoder;
}  // namespace

LiveDecoder& Decoder() {
    return gDecoder;
}

void DrainEvents() {
    LiveDecoder& d = Decoder();
    AsyncEvent e;
    char text[96];
    while (d.queue().take(e)) {
        if (e.type != kEventCharacter) continue;
        const std::size_t n = FormatCharacter(text, sizeof text, e, d.sampleRate());
        extractor::WriteExtractionText(text, n);
    }
}

void DecodeBlock() {
    LiveDecoder& d = Decoder();
    d.decode();
    d.window().advance();
    DrainEvents();
}

}  // namespace veltra::async

extern "C" uint8_t* AsyncDecodeLiveReset(uint32_t channelCount, uint32_t sampleRate) {
    veltra::async::Decoder().reset(channelCount, sampleRate);
    return nullptr;
}

extern "C" uint8_t* AsyncDecodeLive(void) {
    veltra::async::Decoder().decode();
    return nullptr;
}

extern "C" uint32_t ReadNextEvent(AsyncEvent* event) {
    if (event == nullptr) return 0;
    return veltra::async::Decoder().queue().take(*event) ? 1 : 0;
}
