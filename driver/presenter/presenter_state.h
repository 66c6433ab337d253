// The packet presenter's process-wide state: the tables that a protocol file
// fills, the seven stream rings, the framer's per-stream state and the parser's
// position. One presenter per process; everything runs on the decoder's
// thread (see lifecycle.cpp).
//
// Every text the tables hold (protocol names, field names, literals, suffixes,
// lookup texts) points into `text`, the preprocessed protocol file, and lives
// until the next InitializePacketPresenter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/crlf_file.h"

namespace veltra::presenter {

inline constexpr int kProtocols = 7;
inline constexpr int kLayoutSlots = 1024;  // per protocol
inline constexpr int kFieldSlots = 128;    // per layout
inline constexpr int kMaxLayouts =
    127;                                // in a whole file: the layout index is a signed 8-bit count
inline constexpr int kMaxFields = 127;  // per layout: signed 8-bit count
inline constexpr int kLookupTables = 64;       // per protocol
inline constexpr int kLookupSlots = 256;       // per table
inline constexpr int kMaxLookupEntries = 127;  // per table: signed 8-bit count
inline constexpr int kValueSlots = 16;         // start or end VALUEs; at most 15 are accepted
inline constexpr int kStepSlots = 16;          // decode steps; at most 15 are accepted
inline constexpr int kSubstitutionSlots = 256;
inline constexpr int kSubstitutionBytes = 3;
inline constexpr std::size_t kTextSize = 100000;  // characters of a protocol file that are read
inline constexpr std::size_t kPathSize = 2000;
inline constexpr std::size_t kTraceSize = 5000;
inline constexpr std::uint32_t kRingSize = 65536;
inline constexpr std::uint32_t kRingMask = kRingSize - 1;
// A packet cannot hold more bits on one channel than a full ring of 8-bit
// entries; wider fields are refused when the file is parsed.
inline constexpr std::int32_t kMaxFieldBits = static_cast<std::int32_t>(kRingMask) * 8;

// Start and end types of the framer.
enum : std::uint8_t {
    kTypeNext = 1,
    kTypeSignal = 2,
    kTypeValue = 3,
    kTypeLength = 4,
    kTypeEvent = 5,
    kTypeTimeout = 6,
};

// Channels of entries and conditions.
enum : std::uint8_t { kChannelX = 1, kChannelY = 2, kChannelXorY = 3 };

// Decode-step kinds, in the order a [DECODE] section lists them.
enum : std::uint32_t {
    kStepNrzi = 1,
    kStepManchester = 4,
    kStepSubstitution = 8,
    kStepAddin = 16,
    kStepInvert = 32,
    kStepZbi5 = 64,
    kStepZbi6 = 128,
};

// Field value bases.
enum : std::uint8_t {
    kBaseNone = 0,
    kBaseChar = 1,
    kBaseBinary = 2,
    kBaseDecimal = 10,
    kBaseHex = 16
};

// The end-of-data bus event: sent by the decoders after their last sample and
// by the layer feed after each field it forwards.
inline constexpr std::uint8_t kEndOfData = 127;

// One item fed to the presenter. Data bits are right-aligned: the entry's first
// bit is bit (bits - 1). Events carry their BusEvent code in `data` and 0 bits.
struct DataStreamEntry {
    std::uint8_t data;
    std::uint8_t bits;
    std::uint8_t channel;
    std::uint8_t isEvent;
    std::uint32_t sampleIndex;
    std::uint32_t textOffset;
};
static_assert(sizeof(DataStreamEntry) == 12);

// A ring of entries with three indices, each moving forward and wrapping after
// 65,535:
//
//   packetStart <= scan <= write   (in ring order)
//   [packetStart, write)  the packet being built: held entries
//   [scan, write)         entries the framer has not looked at yet
//
// Empty when write == packetStart, full when write is one place behind
// packetStart (65,535 entries).
struct DataStreamRing {
    DataStreamEntry entries[kRingSize];
    std::uint32_t packetStart;
    std::uint32_t scan;
    std::uint32_t write;
    // Counts every change of the ring other than an append (removals, packet
    // consumption, rewrites of entries), so that a search that resumes where
    // it stopped can tell that the entries it went over are still the same.
    std::uint32_t epoch;
};

struct Substitution {
    std::uint8_t fromLength;
    std::uint8_t toLength;
    std::uint8_t from[kSubstitutionBytes];
    std::uint8_t to[kSubstitutionBytes];
};

struct LookupTable {
    const char* name;
    std::int32_t count;                  // at most kMaxLookupEntries
    std::uint32_t values[kLookupSlots];  // low 8 bits of the number written
    const char* texts[kLookupSlots];
};

struct ProtocolSpec {
    std::uint8_t startType;
    std::uint8_t endType;
    std::uint32_t startEvent;
    std::uint32_t endEvent;
    std::uint32_t startMask;
    std::uint32_t endMask;
    std::uint32_t startValues[kValueSlots];
    std::uint8_t startValueCount;
    std::uint32_t endValues[kValueSlots];
    std::uint8_t endValueCount;
    std::uint8_t startBits;
    std::uint8_t startChannel;
    std::uint8_t endChannel;
    std::uint8_t endBits;
    std::uint8_t exclude;
    std::uint8_t bytewise;
    double timeout;  // microseconds
    // Length rule of an END TYPE = LENGTH. fixedLength is -1 when the length
    // is read from a field; lengthFromField says so without relying on the
    // sentinel (a fixed length written as 4294967295 also truncates to -1).
    std::int32_t fixedLength;
    bool lengthFromField;
    const char* lengthField;
    std::int32_t lengthOffset;
    float lengthGain;
    std::uint32_t lengthFieldPosition;
    std::uint32_t lengthFieldWidth;
    std::uint8_t lengthFieldMsbFirst;
    std::uint8_t lengthInBytes;
    std::uint8_t decodeStepCount;
    std::uint32_t decodeSteps[kStepSlots];
    std::uint8_t substitutionCount;
    Substitution substitutions[kSubstitutionSlots];
    std::uint8_t lookupTableCount;
    LookupTable lookupTables[kLookupTables];
};

struct FieldSpec {
    char* literal;  // StringOnly field when set
    const char* name;
    char* suffix;
    double gain;
    double offset;
    std::int32_t width;         // -1 for a variable width until sized per packet
    std::uint32_t bitPosition;  // channel bit position, set per packet
    std::uint32_t conditionValue;
    std::uint8_t isBusEvent;
    std::int8_t busEvent;  // negative: absence of the positive code
    std::uint8_t variable;
    std::uint8_t msbFirst;
    std::uint8_t channel;
    std::uint8_t conditional;
    std::uint8_t ignore;
    std::uint8_t base;
    std::uint8_t trueFalse;
    std::uint8_t lookup;
    std::int8_t decimals;
};

enum class Section : std::uint8_t { None, Protocol, Packet, Start, End, Decode, Fields, Debug };
enum class FieldsMode : std::uint8_t { None, Fields, Lookup };

struct ParserState {
    Section section;
    int protocol;  // current protocol index, -1 before the first [PROTOCOL]
    int protocolCount;
    int layout;  // layout index over the whole file, -1 before the first FIELDS
    int field;   // field index in the current layout, -1 before its first field
    FieldsMode mode;
    int lookupTable;  // current table of the current protocol
};

// Per-stream framer state.
// Where a search for the end values of an open packet stopped: the state of
// the value accumulator per channel after the entries up to `resume`. None of
// the values was found there, so the next search only needs the new entries.
struct ValueScan {
    std::uint32_t accumulator;
    std::uint64_t gathered;  // bits taken into the accumulator
    std::uint64_t position;  // stream bit position after the entries gone over
};
struct EndValueSearch {
    bool valid;
    std::uint32_t epoch;        // the ring's epoch when the search was made
    std::uint32_t packetStart;  // the packet it was made on
    std::uint32_t resume;       // first entry not yet searched
    ValueScan channel[2];       // X and Y
};

struct FramerState {
    bool inPacket;
    std::uint32_t excluded;      // entries after the completed packet, scanned again next
    std::uint32_t previousTime;  // sampleIndex of the previously scanned entry
    EndValueSearch endSearch;
};

// The per-bit transforms of the bit-level decode steps keep their state across
// packets and streams; InitializePacketPresenter resets it.
struct TransformState {
    std::uint32_t onesRun5;
    std::uint32_t onesRun6;
    std::uint8_t previousBit;  // change detection
    std::uint8_t firstHalf;    // half-bit pairs
    bool haveFirstHalf;
};

struct PresenterState {
    text::CrlfFile packetFile;
    char packetPath[kPathSize];
    char text[kTextSize + 1];  // always terminated
    std::size_t textLength;

    ProtocolSpec protocols[kProtocols];
    const char* names[kProtocols];
    std::int32_t layoutCount[kProtocols];
    std::int8_t fieldCount[kProtocols][kLayoutSlots];
    FieldSpec fields[kProtocols][kLayoutSlots][kFieldSlots];
    FieldSpec fieldTemplate;

    DataStreamRing rings[kProtocols];
    FramerState framer[kProtocols];
    // What the presenter knows of the decode that feeds it (decode_feed.h):
    // the recording's sample rate in Hz, given when the run began (0: no
    // TIMEOUT can be measured), and the decoder output's length as of the
    // last entry fed from outside, which packet lines print as the end of
    // their span. Layered feeds leave it as it is.
    std::int32_t sampleRate;
    std::uint32_t textReached;
    ParserState parser;
    TransformState transforms;
    bool debugOn;

    // Work space of the bit-level decode steps and of the value texts, kept
    // here so that nothing is allocated per entry.
    DataStreamEntry scratch[kRingSize];
    std::string valueText;
};

extern PresenterState gPresenter;

// Returns the tables, rings, framer and transform state to their start values
// (everything InitializePacketPresenter does besides the packet file and the
// parse). DEBUGON is switched off: nothing of one decode acts in the next.
void ResetPresenterTables();

// Digit values of the number parser: '0'-'9' 0-9, 'A'-'F' and 'a'-'f' 10-15,
// every other code 0.
std::uint8_t DigitValue(char c);

}  // namespace veltra::presenter
