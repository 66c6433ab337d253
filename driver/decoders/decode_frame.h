// The frame that every offline decoder runs in.
//
// A decoder is an exported function that turns a caller's SampleWord buffer
// into a decoder output file of time-stamped lines and, when given a protocol
// file, feeds the packet presenter. Everything but the bus itself lives here:
//
//   DecodeRun run(args);              // the frame arguments
//   if (!run.start()) return 0;       // clamps, rate, presenter, output file
//   for (i = run.first(); i < run.end(); ++i) {
//       run.sample(i);                // text-offset copy, signal edges
//       ... bus decoding: run.lineHead(i), run.print(...), run.event(...)
//   }
//   return run.finish(i);             // close, end-of-data event, presenter
//
// A decoder that only reacts to changes of its lines may jump from change to
// change with NextChange() (decoders/edge_finder.h) over the mask
// busMask | run.watchMask(): the watched signals' edges then still reach the
// presenter at the right samples, and the output is the same as a walk over
// every sample.
//
// Everything written to the output file goes through the run, so that
// DecodeTextOffset always equals the file's length in bytes (each '\n' is
// stored as CR LF and counts two). Numbers are formatted under the "C" locale.
//
// One decode at a time in the process: the label, the time-stamp mode,
// DecodeTextOffset and DecodeSampleRate are process-wide.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoders/decode_state.h"
#include "text/crlf_file.h"

namespace veltra::decode {

// Room the callers give for the error text.
inline constexpr std::size_t kErrorTextSize = 2000;
// The longest single formatted write, terminator included.
inline constexpr std::size_t kPrintfSize = 5000;
// DecodeLabel: at most 255 characters and the terminator.
inline constexpr std::size_t kLabelSize = 256;

// Sample rate in Hz of a RateCode (17 to 247), or 0 for a code not in the table.
std::int32_t RateFromCode(std::uint32_t rateCode);

// The current label (DecodeSetName).
const char* DecodeLabel();

// Time text of a sample at rate Hz: absolute from TriggerIndex, or in
// relative mode the "+" text of the delta to the previous stamp. Valid until
// the next call.
const char* FormatDecodeTime(std::uint32_t sample, std::int32_t rate);

// count x 1,000 (x 1,000,000) / rate in floating point, truncated toward zero;
// 0 when rate is 0.
std::int32_t SamplesToMilliseconds(std::int32_t count, std::int32_t rate);
std::int32_t SamplesToMicroseconds(std::int32_t count, std::int32_t rate);

// The low n bits of value in reverse order (bit 0 becomes bit n-1); n above 32
// counts as 32.
std::uint32_t ReverseBits(std::uint32_t value, std::uint32_t n);

void ResetDecodeOffset();

// The presenter's entry points as the frame calls them (the decode feed of
// presenter/decode_feed.h): the start gets the run's sample rate, and the
// default send passes DecodeTextOffset along as the text offset reached.
// Tests replace them to watch exactly what a decoder sends.
struct PresenterHooks {
    std::int32_t (*initialize)(const char* protocolFile, const char* packetFile,
                               std::int32_t sampleRate, char* errorText);
    std::int32_t (*send)(std::int32_t stream, std::uint32_t sampleIndex, std::uint8_t data,
                         std::uint8_t bits, std::uint8_t channel, std::uint8_t isEvent,
                         std::uint32_t textOffset);
    std::int32_t (*close)();
};
PresenterHooks& Presenter();
// The decode feed of the packet presenter.
PresenterHooks DefaultPresenterHooks();

// Entries to stream 0; nothing when protocolFile is null.
void SendPresenterEvent(const char* protocolFile, std::uint32_t sample, std::uint8_t code,
                        std::uint8_t channel, std::uint32_t textOffset);
// The low `bits` bits of value, most significant first: up to 8 bits as one
// entry; more as a first entry with the bits above the last whole bytes, then
// 8-bit entries (9 to 16 bits: bits-8, then 8). All at one sample index.
void SendPresenterData(const char* protocolFile, std::uint32_t sample, std::uint32_t value,
                       std::int32_t bits, std::uint8_t channel, std::uint32_t textOffset);

// The arguments that every presenter decoder shares.
struct FrameArgs {
    const std::uint32_t* samples;
    const char* outputPath;
    std::int32_t first;
    std::int32_t end;
    std::uint32_t rateCode;
    const char* protocolFile;
    const char* packetFile;
    char* errorText;
};

class DecodeRun {
  public:
    explicit DecodeRun(const FrameArgs& args) : args_(args) {}
    // Closes a presenter that was started and not finished.
    ~DecodeRun();
    DecodeRun(const DecodeRun&) = delete;
    DecodeRun& operator=(const DecodeRun&) = delete;

    // Clamps the range, takes the rate, starts the presenter and creates the
    // output file. False with the error text written when the decode cannot
    // run (nothing to do but return 0).
    bool start();
    // The same for a decoder that writes plain text only: the presenter
    // arguments are ignored, and DecodeTextOffset and DecodeSampleRate are
    // left as they are.
    bool startPlain();

    // For decoders with bounds of their own besides the frame's: narrows the
    // range (it never grows past what start() allowed).
    void narrowRange(std::uint32_t first, std::uint32_t end) {
        if (end < end_) end_ = end;
        if (first > first_) first_ = first;
    }

    const std::uint32_t* samples() const { return args_.samples; }
    std::uint32_t first() const { return first_; }
    std::uint32_t end() const { return end_; }
    std::int32_t rate() const { return rate_; }
    const char* protocolFile() const { return protocol_; }
    bool presenter() const { return protocol_ != nullptr; }

    // The per-sample step: the text-offset copy, then the edges of watched
    // signals.
    void sample(std::uint32_t i) {
        textCopy_ = DecodeTextOffset;
        lastSample_ = i;
        if (watchMask_) signalEdges(i);
    }
    // Channels whose edges the presenter's protocol file watches (0 without
    // a presenter).
    std::uint32_t watchMask() const { return watchMask_; }

    // Output. print() formats up to 4,999 characters.
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void write(const char* text, std::size_t length) {
        file_.write(text, length);
        if (trackOffset_) DecodeTextOffset = static_cast<std::uint32_t>(file_.bytesWritten());
    }
    // The line head "%s %s, ": time text of the sample and the label; with
    // newline, a "\n" before it.
    void lineHead(std::uint32_t sample, bool newline = false);

    // Presenter entries. The text offset is DecodeTextOffset read now (the
    // copy is refreshed first) unless stated otherwise.
    void event(std::uint32_t sample, std::uint8_t code, std::uint8_t channel = 1);
    void data(std::uint32_t sample, std::uint32_t value, std::int32_t bits,
              std::uint8_t channel = 1);
    // With the copy made at the start of the sample.
    void eventAtCopy(std::uint32_t sample, std::uint8_t code, std::uint8_t channel = 1);
    void dataAtCopy(std::uint32_t sample, std::uint32_t value, std::int32_t bits,
                    std::uint8_t channel = 1);
    void refreshCopy() { textCopy_ = DecodeTextOffset; }

    // Closes the output file, sends the end-of-data event at stopIndex and
    // closes the presenter. 1, or 0 with an error text when the file could
    // not be written completely.
    std::int32_t finish(std::uint32_t stopIndex);

  private:
    bool begin(bool presenter);
    void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void signalEdges(std::uint32_t i);

    FrameArgs args_;
    const char* protocol_ = nullptr;
    bool presenterOpen_ = false;
    bool trackOffset_ = true;
    std::uint32_t first_ = 0;
    std::uint32_t end_ = 0;
    std::int32_t rate_ = 0;
    text::CrlfFile file_;
    std::uint32_t textCopy_ = 0;
    std::uint32_t lastSample_ = 0;
    std::uint8_t lastChannel_ = 1;

    // Watched signals in the order the protocol records list them.
    struct Watch {
        std::uint8_t signal;
        std::uint8_t level;
    };
    Watch watches_[14] = {};
    int watchCount_ = 0;
    std::uint32_t watchMask_ = 0;
};

}  // namespace veltra::decode
