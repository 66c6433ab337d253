// The live decoder that the SPI and synchronous-serial plug-ins share: a
// select line, a clock and two data lines, words of 1 to 32 bits taken at
// clock edges, printed as comma-separated pairs (data line 1 first).
//
// Per sample whose select or clock level differs from the sample before it
// (no other sample can change anything, so runs of them are skipped):
// 1. the gate: with FlagGate, nothing but the levels' update happens while
//    the select line is away from its active level;
// 2. a frame start: with FlagFrameFromSelect, the select edge of the select
//    level (or either edge) marks a word boundary and writes the frame mark;
// 3. a clock edge in the direction of a data line's edge takes a bit from
//    that line. Until the word boundaries are known (a frame start, or the
//    align word seen on data line 1 when FlagFrameFromSelect is clear), no
//    word is printed.
// That is the meaning; the work is done for sixty-four samples at a time,
// as a bit mask per wire (line_masks.h), with only the select edges and
// the samples before the word boundaries taken one by one.
//
// Each line of output is offered to the ring as one text (a word pair's
// line whole), so a full ring refuses whole lines. The lines of a block are
// formatted in place behind each other (ReserveExtractionText) and reach
// the ring and the file when the block is done.
//
// The two buses differ only in their settings and in the frame mark: SPI
// writes an empty line, the synchronous serial a line with the time and the
// edge's direction.
//
// Each plug-in keeps one decoder in static storage (its own copy of this
// file); it runs on the worker thread and writes through the skeleton's
// WriteExtractionText.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bit_gather.h"
#include "text/fixed_format.h"

namespace veltra::extractor {

struct ClockedSettings {
    enum class FrameMark : std::uint8_t { EmptyLine, SelectLine };
    static constexpr std::uint8_t kFlagGate = 1;             // decode only while select is active
    static constexpr std::uint8_t kFlagFrameFromSelect = 2;  // frames start at select edges

    std::uint32_t sampleRate = 24'000'000;  // Hz, for the time stamps
    bool msbFirst = true;
    bool data1Rising = true;  // the clock edge that samples data line 1 (MOSI, DATA1)
    bool data2Rising = true;  // and data line 2 (MISO, DATA2)
    std::uint32_t alignWord = 0;
    std::uint8_t selectLevel = 0;  // 0 active low, 1 active high, 2 frames at either edge
    std::uint8_t flags = 0;
    std::uint8_t wordBits = 8;  // 1 to 32
    FrameMark frameMark = FrameMark::EmptyLine;
    // The lines: one wire (a single sample bit) each.
    std::uint8_t selectMask = 0x40;  // blue
    std::uint8_t clockMask = 0x08;   // red
    std::uint8_t data1Mask = 0x10;   // yellow
    std::uint8_t data2Mask = 0x20;   // green
};

class ClockedDecoder {
  public:
    // StartExtraction's part: stores the settings and forgets the word
    // boundaries. wordBits must be 1 to 32 (the caller refuses others).
    void configure(const ClockedSettings& settings);

    // The worker thread's start: sample counter 0, the next block is the
    // first.
    void beginRun();

    // One stream block: the first of a run sets the levels from its first
    // sample and writes the header; then every sample is decoded, and the
    // sample counter moves on by count.
    void decodeBlock(const std::uint8_t* block, std::size_t count);

    bool synced() const { return synced_; }
    std::uint64_t sampleCounter() const { return sampleCounter_; }

  private:
    class Piece;
    // A line's word as its bits arrive: the word so far and its bit count.
    struct Line {
        std::uint32_t word = 0;
        unsigned count = 0;
    };
    struct Completed;

    void initialise(std::uint8_t first);
    void decode(const std::uint8_t* p, std::size_t count);
    // Sample j of block p, whose select or clock level differs from the
    // sample before it.
    void step(const std::uint8_t* p, std::size_t j);
    // A clock edge at sample j that takes a bit from line 1, line 2 or both.
    void clockEdge(const std::uint8_t* p, std::size_t j, bool hit1, bool hit2);
    // The clock edges of a run of samples from sample i on: bit k of hits1
    // (hits2) marks a bit of line 1 (line 2) at sample i + k, whose level is
    // bit k of levels1 (levels2).
    void syncedEdges(std::uint64_t levels1, std::uint64_t levels2, std::size_t i,
                     std::uint64_t hits1, std::uint64_t hits2);
    void addBits(Line& line, std::uint32_t in, unsigned n) const;
    unsigned completeWords(Line& line, std::uint64_t levels, std::uint64_t hits,
                           Completed* out) const;
    bool gateShut(std::uint8_t sample) const;
    void frameStart(std::size_t j, bool selectHigh);
    void searchAlign(std::size_t j, bool bit);
    // Appends "\n", the time of sample j and "," to a piece.
    Piece& stamp(Piece& piece, std::size_t j);

    ClockedSettings s_;
    BitGather gather_;
    text::SampleTimeFormat time_;  // "%f" of SamplesToSeconds at the sample rate
    std::uint32_t alignMask_ = 0xFF;
    std::uint32_t alignWeight_ = 0x80;

    bool firstBlock_ = true;
    bool synced_ = false;
    std::uint8_t prevSample_ =
        0;  // a sample with the select and clock levels of the last one decoded
    Line line1_, line2_;
    std::uint64_t sampleCounter_ = 0;
};

}  // namespace veltra::extractor
