/*
 * Holds the one presenter state and returns it to its start values. ResetPresenterTables clears
 * the parser position and protocol text, rebuilds the field template and gives each of the seven
 * protocols a default spec, an empty ring, a fresh framer and no layouts. DigitValue reads digits
 * through a table built at compile time.
 */
#include "presenter/presenter_state.h"

#include <cstring>

namespace veltra::presenter {

PresenterState gPresenter;

namespace {

struct DigitTable {
    std::uint8_t value[256] = {};
    constexpr DigitTable() {
        for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<std::uint8_t>(c - '0');
        for (int c = 'A'; c <= 'F'; ++c) value[c] = static_cast<std::uint8_t>(c - 'A' + 10);
        for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<std::uint8_t>(c - 'a' + 10);
    }
};
constexpr DigitTable kDigits;

void resetProtocol(ProtocolSpec& p) {
    std::memset(&p, 0, sizeof p);
    p.startType = kTypeNext;
    p.endType = kTypeNext;
    p.startChannel = kChannelX;
    p.endChannel = kChannelX;
    p.startBits = 8;
    p.endBits = 8;
    p.startMask = 0xFFFFFFFFu;
    p.endMask = 0xFFFFFFFFu;
    p.bytewise = 1;
    p.lengthGain = 0.0f;
}

}  // namespace

// The cast to unsigned char makes codes above 127 index entries 128 to 255 rather than a negative
// place; those entries stay 0.
std::uint8_t DigitValue(char c) {
    return kDigits.value[static_cast<unsigned char>(c)];
}

void ResetPresenterTables() {
    PresenterState& s = gPresenter;
    // Protocol, layout, field and lookup table at -1 mean none has started yet, so the first
    // [PROTOCOL] becomes protocol 0.
    s.parser = ParserState{Section::None, -1, 0, -1, -1, FieldsMode::None, -1};
    std::memset(s.text, 0, sizeof s.text);
    s.textLength = 0;

    FieldSpec& t = s.fieldTemplate;
    std::memset(&t, 0, sizeof t);
    t.name = "DefaultFieldName";
    t.msbFirst = 1;
    t.channel = kChannelX;
    t.gain = 1.0;

    for (int p = 0; p < kProtocols; ++p) {
        resetProtocol(s.protocols[p]);
        s.names[p] = nullptr;
        s.layoutCount[p] = 0;
        s.rings[p].packetStart = s.rings[p].scan = s.rings[p].write = 0;
        // The indices go back to 0 for an empty ring, and the epoch is raised because this is a
        // change of the ring other than an append.
        ++s.rings[p].epoch;
        s.framer[p] = FramerState{};
    }
    // Field slots are copied from the template when the parser takes them, so
    // clearing the counts is enough to make every layout empty again.
    std::memset(s.fieldCount, 0, sizeof s.fieldCount);
    s.transforms = TransformState{0, 0, 0, 0, false};
    s.debugOn = false;
}

}  // namespace veltra::presenter
