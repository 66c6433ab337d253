/*
 * Implements the frame shared by the decoders: the rate lookup, the time-stamp text, forwarding to
 * the packet presenter, and the life of a DecodeRun. A run is constructed, then start() or
 * startPlain() validates the range and opens the presenter and the output file. The decoder then
 * calls the per-sample and output methods, and finish() closes everything and reports the result.
 * If finish() is never reached, the destructor still closes an opened presenter. The label, the
 * time-stamp mode, the hooks and the time text are file-level state, so they persist from one
 * decode to the next.
 */
#include "decoders/decode_frame.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "capture/capture_state.h"
#include "presenter/decode_feed.h"
#include "presenter/truncation.h"
#include "rate_code.h"
#include "text/c_format.h"
#include "text/fixed_format.h"
#include "veltra.h"

namespace veltra::decode {
namespace {

// Stays empty until DecodeSetName; lineHead prints it after the time on every line head.
char gLabel[kLabelSize] = "";

// The time-stamp mode: survives from one decode to the next; only
// StartTimestamp re-arms the first stamp.
struct TimestampMode {
    // Nonzero selects stamps relative to the previous stamp; zero selects stamps relative to the
    // capture's trigger index.
    std::uint8_t relative = 0;
    // Set by StartTimestamp; the next relative stamp is then 0 and clears it.
    std::uint8_t first = 0;
    std::uint32_t previous = 0;
};
TimestampMode gTimestamp;

// The time text, with a first character for the relative mode's "+".
char gTimeText[100];

// Every send, initialize and close in this file goes through this table. Presenter() hands out a
// reference, so replacing an entry affects later calls.
PresenterHooks gHooks = DefaultPresenterHooks();

// A null errorText silently drops the message; otherwise vcformat keeps it within kErrorTextSize.
void copyError(char* errorText, const char* format, va_list args) {
    if (errorText) text::vcformat(errorText, kErrorTextSize, format, args);
}

// An entry with the text offset it carries, and DecodeTextOffset as the text
// offset reached now.
std::int32_t feedPresenter(std::int32_t stream, std::uint32_t sampleIndex, std::uint8_t data,
                           std::uint8_t bits, std::uint8_t channel, std::uint8_t isEvent,
                           std::uint32_t textOffset) {
    return presenter::FeedDecodeEntry(stream, sampleIndex, data, bits, channel, isEvent, textOffset,
                                      DecodeTextOffset);
}

}  // namespace

std::int32_t RateFromCode(std::uint32_t rateCode) {
    return static_cast<std::int32_t>(rateHz(rateCode));
}

const char* DecodeLabel() {
    return gLabel;
}

const char* FormatDecodeTime(std::uint32_t sample, std::int32_t rate) {
    std::int32_t delta;
    if (!gTimestamp.relative) {
        // The unsigned difference is cast to signed, so a sample before the trigger gives a
        // negative delta and a negative time.
        delta = static_cast<std::int32_t>(sample - gCapture.triggerIndex);
    } else if (gTimestamp.first) {
        delta = 0;
        gTimestamp.first = 0;
    } else {
        delta = static_cast<std::int32_t>(sample - gTimestamp.previous);
    }
    // Recorded on the first stamp too, so the second stamp measures from the first.
    if (gTimestamp.relative) gTimestamp.previous = sample;

    // Example: delta 2500 at rate 1,000,000 gives t = 0.0025; 1e-3 <= m < 1.0 picks the ms branch
    // and formats 2.5 with width 8 and 4 decimals.
    const double t = rate != 0 ? static_cast<double>(delta) / static_cast<double>(rate) : 0.0;
    const double m = std::fabs(t);
    // "%5.1fns,", "%5.1fus,", "%8.4fms," or "%11.7fs ,", by the fast fixed
    // formatter (a line head can come with every sample); the text starts
    // after a room for the relative mode's "+".
    char* const text = gTimeText + 1;
    const std::size_t room = sizeof gTimeText - 1;
    int n;
    const char* unit;
    if (m < 1e-6) {
        n = text::formatFixed(text, room, t * 1e9, 5, 1);
        unit = "ns,";
    } else if (m < 1e-3) {
        n = text::formatFixed(text, room, t * 1e6, 5, 1);
        unit = "us,";
    } else if (m < 1.0) {
        n = text::formatFixed(text, room, t * 1e3, 8, 4);
        unit = "ms,";
    } else {
        n = text::formatFixed(text, room, t, 11, 7);
        unit = "s ,";
    }
    // The four bytes are the unit's three characters plus its terminator; they are appended only
    // when they fit in the room after the number.
    if (n > 0 && static_cast<std::size_t>(n) + 4 <= room) std::memcpy(text + n, unit, 4);

    // Absolute mode returns past the reserved slot, so no '+' appears; both modes hand out the
    // same buffer.
    if (!gTimestamp.relative) return text;
    gTimeText[0] = '+';
    return gTimeText;
}

std::int32_t SamplesToMilliseconds(std::int32_t count, std::int32_t rate) {
    if (rate == 0) return 0;
    return presenter::TruncateToInt32(static_cast<double>(count) * 1000.0 /
                                      static_cast<double>(rate));
}

std::int32_t SamplesToMicroseconds(std::int32_t count, std::int32_t rate) {
    bool valid = false;
    // The validity flag from the presenter conversion is discarded; callers get only the number.
    return presenter::SamplesToMicroseconds(count, rate, valid);
}

std::uint32_t ReverseBits(std::uint32_t value, std::uint32_t n) {
    // Example: value 0b011 with n 3 gives 0b110; n 0 gives 0.
    if (n > 32) n = 32;
    std::uint32_t out = 0;
    for (std::uint32_t b = 0; b < n; ++b) out = (out << 1) | ((value >> b) & 1u);
    return out;
}

void ResetDecodeOffset() {
    DecodeTextOffset = 0;
}

PresenterHooks DefaultPresenterHooks() {
    // Listed in the struct's order: initialize, send, close.
    return {&presenter::BeginDecodeRun, &feedPresenter, &presenter::EndDecodeRun};
}

PresenterHooks& Presenter() {
    return gHooks;
}

void SendPresenterEvent(const char* protocolFile, std::uint32_t sample, std::uint8_t code,
                        std::uint8_t channel, std::uint32_t textOffset) {
    // Events go to stream 0 with 0 bits and isEvent 1.
    if (protocolFile) gHooks.send(0, sample, code, 0, channel, 1, textOffset);
}

void SendPresenterData(const char* protocolFile, std::uint32_t sample, std::uint32_t value,
                       std::int32_t bits, std::uint8_t channel, std::uint32_t textOffset) {
    if (!protocolFile) return;
    if (bits < 0) bits = 0;
    if (bits > 32) bits = 32;
    if (bits <= 8) {
        // Example: bits 3 gives mask 0xFF >> 5 = 0x07; bits 0 sends a zero-bit entry with data 0.
        const std::uint32_t mask = bits == 0 ? 0u : 0xFFu >> (8 - bits);
        gHooks.send(0, sample, static_cast<std::uint8_t>(value & mask),
                    static_cast<std::uint8_t>(bits), channel, 0, textOffset);
        return;
    }
    // The bits above the last whole bytes first, then each byte.
    int head = bits % 8;
    int at = bits;
    if (head == 0) head = 8;
    at -= head;
    gHooks.send(0, sample, static_cast<std::uint8_t>((value >> at) & (0xFFu >> (8 - head))),
                static_cast<std::uint8_t>(head), channel, 0, textOffset);
    while (at > 0) {
        at -= 8;
        gHooks.send(0, sample, static_cast<std::uint8_t>(value >> at), 8, channel, 0, textOffset);
    }
}

DecodeRun::~DecodeRun() {
    // presenterOpen_ is true only between a successful initialize and finish(), so close is never
    // called twice.
    if (presenterOpen_) gHooks.close();
}

void DecodeRun::fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    copyError(args_.errorText, format, args);
    va_end(args);
}

bool DecodeRun::start() {
    return begin(true);
}

bool DecodeRun::startPlain() {
    return begin(false);
}

bool DecodeRun::begin(bool feedsPresenter) {
    trackOffset_ = feedsPresenter;
    const std::uint32_t capacity = gCapture.bigBufferLength;
    // At least two samples are required because end is clamped to capacity - 2 below.
    if (capacity < 2 || !args_.samples) {
        fail("No sample buffer to decode");
        return false;
    }
    rate_ = RateFromCode(args_.rateCode);
    if (rate_ == 0) {
        fail("Unknown sample rate code %u", static_cast<unsigned>(args_.rateCode));
        return false;
    }

    std::int32_t first = args_.first;
    std::int32_t end = args_.end;
    // A reversed range is accepted and swapped. A negative first becomes 1, while a first of 0
    // stays 0.
    if (end < first) std::swap(first, end);
    if (first < 0) first = 1;
    first_ = static_cast<std::uint32_t>(first);
    end_ = static_cast<std::uint32_t>(end);
    // After clamping, end_ + 1 is still an index inside the buffer.
    if (end_ >= capacity) end_ = capacity - 2;

    // An empty protocol path counts as none, and startPlain never opens the presenter.
    protocol_ =
        feedsPresenter && args_.protocolFile && *args_.protocolFile ? args_.protocolFile : nullptr;
    if (protocol_) {
        char message[kErrorTextSize] = "";
        if (!gHooks.initialize(protocol_, args_.packetFile ? args_.packetFile : "", rate_,
                               message)) {
            // Forces a terminator in case the initializer filled the whole message buffer.
            message[kErrorTextSize - 1] = '\0';
            presenter::PresenterTrace("Error initializing PacketPresenter: %s\nExiting.\n",
                                      message);
            fail("%s", message);
            return false;
        }
        presenterOpen_ = true;
    }

    if (!args_.outputPath || !file_.open(args_.outputPath)) {
        fail("Can not open output file");
        return false;  // the destructor closes the presenter
    }

    // The text copy and the last channel restart on every run.
    textCopy_ = 0;
    lastChannel_ = 1;
    // startPlain returns here, leaving DecodeTextOffset, DecodeSampleRate and the watch list
    // untouched.
    if (!feedsPresenter) return true;
    ResetDecodeOffset();
    DecodeSampleRate = rate_;

    // Signals that the protocol records watch: a START or END event word
    // above 15 names signal word >> 4 at level word & 1. Signals above 15
    // match no channel.
    watchCount_ = 0;
    watchMask_ = 0;
    static_assert(sizeof watches_ / sizeof watches_[0] >= presenter::kEventWordCount);
    if (protocol_) {
        std::uint32_t words[presenter::kEventWordCount];
        presenter::EventWords(words);
        for (const std::uint32_t word : words) {
            // Example: word 0x51 watches signal 5 rising to level 1. Word 0x101 names signal 16
            // and is skipped, as is any word of 15 or less.
            if (word <= 15 || (word >> 4) > 15) continue;
            const auto signal = static_cast<std::uint8_t>(word >> 4);
            watches_[watchCount_++] = Watch{signal, static_cast<std::uint8_t>(word & 1)};
            watchMask_ |= 1u << signal;
        }
    }
    return true;
}

void DecodeRun::signalEdges(std::uint32_t i) {
    // No edge at the first sample: nothing before the range is read.
    if (i <= first_) return;
    const std::uint32_t before = args_.samples[i - 1];
    const std::uint32_t now = args_.samples[i];
    // Quick exit when none of the watched bits changed between the two samples.
    if (((before ^ now) & watchMask_) == 0) return;
    for (int k = 0; k < watchCount_; ++k) {
        const Watch w = watches_[k];
        const std::uint32_t was = (before >> w.signal) & 1u;
        const std::uint32_t is = (now >> w.signal) & 1u;
        // Example: a watch of signal 3 at level 1 on a 0-to-1 change sends event code 3 * 16 + 1 =
        // 49 at sample i, carrying the copy made at the start of the sample.
        if (was != is && is == w.level) {
            SendPresenterEvent(protocol_, i, static_cast<std::uint8_t>(w.signal * 16 + w.level), 1,
                               textCopy_);
            lastChannel_ = 1;
        }
    }
}

void DecodeRun::print(const char* format, ...) {
    char buffer[kPrintfSize];
    va_list args;
    va_start(args, format);
    const int n = text::vcformat(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n <= 0) return;
    // When the formatted text does not fit, only the 4,999 characters held in the buffer are
    // written.
    const std::size_t length = static_cast<std::size_t>(n) < sizeof buffer
                                   ? static_cast<std::size_t>(n)
                                   : sizeof buffer - 1;
    write(buffer, length);
}

void DecodeRun::lineHead(std::uint32_t sample, bool newline) {
    print(newline ? "\n%s %s, " : "%s %s, ", FormatDecodeTime(sample, rate_), gLabel);
}

void DecodeRun::event(std::uint32_t sample, std::uint8_t code, std::uint8_t channel) {
    // The refresh makes the entry carry the offset after all text written so far, including text
    // from this same sample.
    textCopy_ = DecodeTextOffset;
    eventAtCopy(sample, code, channel);
}

void DecodeRun::data(std::uint32_t sample, std::uint32_t value, std::int32_t bits,
                     std::uint8_t channel) {
    textCopy_ = DecodeTextOffset;
    dataAtCopy(sample, value, bits, channel);
}

void DecodeRun::eventAtCopy(std::uint32_t sample, std::uint8_t code, std::uint8_t channel) {
    if (!protocol_) return;
    SendPresenterEvent(protocol_, sample, code, channel, textCopy_);
    lastChannel_ = channel;
}

void DecodeRun::dataAtCopy(std::uint32_t sample, std::uint32_t value, std::int32_t bits,
                           std::uint8_t channel) {
    if (!protocol_) return;
    SendPresenterData(protocol_, sample, value, bits, channel, textCopy_);
    lastChannel_ = channel;
}

std::int32_t DecodeRun::finish(std::uint32_t stopIndex) {
    // The file is closed first, but its failure is reported only after the end event and the
    // presenter close, so the presenter is always shut down.
    const bool written = file_.close();
    // A walk over every sample makes its last copy at stopIndex - 1; samples
    // that a decoder skipped printed nothing, so the copy is the offset now.
    if (lastSample_ + 1 < stopIndex || lastSample_ >= stopIndex) textCopy_ = DecodeTextOffset;
    // Code 127 marks the end of data and is sent on the channel of the last presenter entry.
    eventAtCopy(stopIndex, 127, lastChannel_);
    if (presenterOpen_) {
        gHooks.close();
        presenterOpen_ = false;
    }
    if (!written) {
        fail("Can not write output file");
        return 0;
    }
    return 1;
}

}  // namespace veltra::decode

using namespace veltra::decode;

extern "C" {

VELTRA_API int32_t DecodeSetName(const char* name) {
    // A null name clears the label; names longer than 255 characters are cut.
    std::strncpy(gLabel, name ? name : "", kLabelSize - 1);
    gLabel[kLabelSize - 1] = '\0';
    return 0;
}

VELTRA_API int32_t StartTimestamp(uint8_t mode) {
    // Any nonzero mode selects relative stamps; first is armed either way but is read only in
    // relative mode.
    gTimestamp.relative = mode != 0 ? 1 : 0;
    gTimestamp.first = 1;
    return 0;
}

}  // extern "C"
