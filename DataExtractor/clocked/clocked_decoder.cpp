#include "clocked_decoder.h"

#include "extractor.h"
#include "text/fixed_format.h"

#include <bit>
#include <cstring>

namespace veltra::extractor {
namespace {

constexpr char kHeader[] = "\nTimestamp(secs),DATA1,DATA2,Notes";

constexpr std::uint64_t kEachSample = 0x0101010101010101ull;

// Number of edges in a group's hits (each byte 0 or 1).
unsigned edgeCount(std::uint64_t hits) { return static_cast<unsigned>((hits * kEachSample) >> 56); }

}  // namespace

// A word that a group completes: its sample within the group, and the word.
struct ClockedDecoder::Completed {
    unsigned at;
    std::uint32_t word;
};

// One piece of output, formatted in place behind the block's collected
// texts: the time stamp and the words by hand, as "%f" and "%X" would print
// them. One piece at a time, written before anything else is.
class ClockedDecoder::Piece {
public:
    Piece() : buf_(ReserveExtractionText(kRoom)) {}

    // A literal: its length is known, so the copy is inlined.
    template <std::size_t N>
    Piece& text(const char (&s)[N]) {
        std::memcpy(buf_ + used_, s, N - 1);
        used_ += N - 1;
        return *this;
    }
    // "%f" of SamplesToSeconds(sample, rate), with the rate that format holds.
    Piece& time(std::uint64_t sample, text::SampleTimeFormat& format) {
        used_ += format.format(buf_ + used_, static_cast<std::int64_t>(sample));
        return *this;
    }
    Piece& hex(std::uint32_t v) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        const int digits = v == 0 ? 1 : (35 - std::countl_zero(v)) / 4;
        for (int i = digits - 1; i >= 0; --i) buf_[used_++] = kHex[(v >> (4 * i)) & 15];
        return *this;
    }
    void write() { CommitExtractionText(used_); }

private:
    // The longest piece: a time stamp and two 8-digit words with their
    // separators, or a time stamp and the frame mark's text.
    static constexpr std::size_t kRoom = text::SampleTimeFormat::kRoom + 64;
    char* buf_;
    std::size_t used_ = 0;
};

void ClockedDecoder::configure(const ClockedSettings& settings) {
    s_ = settings;
    time_.setRate(static_cast<std::int32_t>(s_.sampleRate));
    alignMask_ = s_.wordBits >= 32 ? 0xFFFFFFFFu : (1u << s_.wordBits) - 1;
    alignWeight_ = 1u << (s_.wordBits - 1);
    synced_ = false;
}

void ClockedDecoder::beginRun() {
    sampleCounter_ = 0;
    firstBlock_ = true;
}

void ClockedDecoder::initialise(std::uint8_t first) {
    prevSample_ = first;
    line1_ = {};
    line2_ = {};
    synced_ = false;
    WriteExtractionText(kHeader, sizeof kHeader - 1);
}

void ClockedDecoder::decodeBlock(const std::uint8_t* block, std::size_t count) {
    if (firstBlock_) {
        if (count == 0) return;
        initialise(block[0]);
        firstBlock_ = false;
    }
    decode(block, count);
    FlushExtractionText();
    sampleCounter_ += count;
}

// Bit t of a word has the weight bits - 1 - t (MSB first) or t.
[[gnu::always_inline]] inline void ClockedDecoder::addBit(const WordFormat& f, Line& line, std::uint64_t level) {
    line.word |= static_cast<std::uint32_t>(level & 1) << (f.msbFirst ? f.bits - 1 - line.count : line.count);
    ++line.count;
}

// The words of one line that a group completes, in order; returns how many
// (at most one per edge, so at most eight).
unsigned ClockedDecoder::completeWords(const WordFormat& f, Line& line, std::uint64_t levels, std::uint64_t hits,
                                       Completed* out) {
    unsigned n = 0;
    for (; hits != 0; hits &= hits - 1) {
        const int at = std::countr_zero(hits);
        addBit(f, line, levels >> at);
        if (line.count != f.bits) continue;
        out[n++] = {static_cast<unsigned>(at) / 8, line.word};
        line = {};
    }
    return n;
}

ClockedDecoder::WordFormat ClockedDecoder::wordFormat() const {
    return {s_.wordBits, s_.msbFirst, std::countr_zero(s_.data1Mask), std::countr_zero(s_.data2Mask)};
}

// Eight samples at a time: where the select line holds its level, only
// clock edges can change anything, and they are found all at once (the
// clock bit of each sample against that of the sample before it). The rare
// groups in which the select line changes, and all before the word
// boundaries are known, go sample by sample. The loop keeps the state that
// it changes in locals, so that it stays in registers while texts are
// written.
void ClockedDecoder::decode(const std::uint8_t* p, std::size_t count) {
    static_assert(std::endian::native == std::endian::little, "sample k of a group is byte k of the word");
    const auto watch = static_cast<std::uint8_t>(s_.selectMask | s_.clockMask);
    const std::uint64_t watch8 = watch * kEachSample;
    const std::uint64_t select8 = s_.selectMask * kEachSample;
    const int clockShift = std::countr_zero(s_.clockMask);
    const bool gate = (s_.flags & ClockedSettings::kFlagGate) != 0;
    const bool activeHigh = s_.selectLevel != 0;
    const bool rising1 = s_.data1Rising, rising2 = s_.data2Rising;
    const WordFormat f = wordFormat();

    std::uint8_t prev = prevSample_;
    Line line1 = line1_, line2 = line2_;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        const std::uint64_t changed = (w ^ (prev * kEachSample)) & watch8;
        if (changed == 0) continue;  // the lines of interest hold: nothing happens
        if ((changed & select8) != 0 || !synced_) {
            prevSample_ = prev, line1_ = line1, line2_ = line2;
            for (std::size_t k = i; k < i + 8; ++k)
                if (((p[k] ^ prevSample_) & watch) != 0) step(p, k);
            prev = prevSample_, line1 = line1_, line2 = line2_;
            continue;
        }
        const std::uint8_t before = prev;
        prev = static_cast<std::uint8_t>(w >> 56);
        if (gate && ((before & s_.selectMask) != 0) != activeHigh) continue;
        const std::uint64_t clockNow = (w >> clockShift) & kEachSample;
        const std::uint64_t clockBefore = (((w << 8) | before) >> clockShift) & kEachSample;
        const std::uint64_t rising = clockNow & ~clockBefore;
        const std::uint64_t falling = clockBefore & ~clockNow;
        syncedEdges(f, w, i, rising1 ? rising : falling, rising2 ? rising : falling, line1, line2);
    }
    prevSample_ = prev, line1_ = line1, line2_ = line2;
    for (; i < count; ++i)
        if (((p[i] ^ prevSample_) & watch) != 0) step(p, i);
}

// The clock edges of a group of samples once the word boundaries are known.
// Inlined into the group loop, which calls it for nearly every group of a
// busy bus; in most groups no word completes, so the bits are only added.
[[gnu::always_inline]] inline void ClockedDecoder::syncedEdges(const WordFormat& f, std::uint64_t samples,
                                                               std::size_t i, std::uint64_t hits1,
                                                               std::uint64_t hits2, Line& line1, Line& line2) {
    const std::uint64_t levels1 = (samples >> f.shift1) & kEachSample;
    const std::uint64_t levels2 = (samples >> f.shift2) & kEachSample;

    if (hits1 == hits2 && line1.count == line2.count) {
        // Both lines on the same edges (the common settings): one count, and
        // every word completes as a pair.
        for (std::uint64_t hits = hits1; hits != 0; hits &= hits - 1) {
            const int at = std::countr_zero(hits);
            addBit(f, line1, levels1 >> at);
            addBit(f, line2, levels2 >> at);
            if (line1.count != f.bits) continue;
            Piece piece;
            stamp(piece, i + static_cast<std::size_t>(at) / 8).hex(line1.word).text(",").hex(line2.word).text(",");
            piece.write();
            line1 = {};
            line2 = {};
        }
        return;
    }

    if (line1.count + edgeCount(hits1) < f.bits && line2.count + edgeCount(hits2) < f.bits) {
        for (std::uint64_t hits = hits1; hits != 0; hits &= hits - 1) addBit(f, line1, levels1 >> std::countr_zero(hits));
        for (std::uint64_t hits = hits2; hits != 0; hits &= hits - 1) addBit(f, line2, levels2 >> std::countr_zero(hits));
        return;
    }

    // Words complete: written in the order of their edges. A word whose
    // partner takes no bit at its edge has a line of its own, the other
    // column left blank; at an edge that both lines take, line 1's word
    // opens the pair's line.
    Completed done1[8], done2[8];
    const unsigned n1 = completeWords(f, line1, levels1, hits1, done1);
    const unsigned n2 = completeWords(f, line2, levels2, hits2, done2);
    for (unsigned a = 0, b = 0; a < n1 || b < n2;) {
        Piece piece;
        if (b == n2 || (a < n1 && done1[a].at < done2[b].at)) {
            const Completed& d = done1[a++];
            stamp(piece, i + d.at).hex(d.word);
            if ((hits2 >> (8 * d.at)) & 1)
                piece.text(",");
            else
                piece.text(",  ,");
        } else if (a == n1 || done2[b].at < done1[a].at) {
            const Completed& d = done2[b++];
            if ((hits1 >> (8 * d.at)) & 1)
                piece.hex(d.word).text(",");
            else
                stamp(piece, i + d.at).text("  ,").hex(d.word).text(",");
        } else {
            stamp(piece, i + done1[a].at).hex(done1[a].word).text(",").hex(done2[b].word).text(",");
            ++a, ++b;
        }
        piece.write();
    }
}

bool ClockedDecoder::gateShut(std::uint8_t sample) const {
    return (s_.flags & ClockedSettings::kFlagGate) && ((sample & s_.selectMask) != 0) != (s_.selectLevel != 0);
}

// A sample whose select or clock level differs from the sample before it.
void ClockedDecoder::step(const std::uint8_t* p, std::size_t j) {
    const std::uint8_t sample = p[j];
    const std::uint8_t prev = prevSample_;
    prevSample_ = sample;
    if (gateShut(sample)) return;

    const bool select = (sample & s_.selectMask) != 0;
    const bool wasSelect = (prev & s_.selectMask) != 0;
    if ((s_.flags & ClockedSettings::kFlagFrameFromSelect) && select != wasSelect &&
        ((s_.selectLevel == 1 && select) || (s_.selectLevel == 0 && !select) || s_.selectLevel == 2))
        frameStart(j, select);

    const bool clock = (sample & s_.clockMask) != 0;
    const bool wasClock = (prev & s_.clockMask) != 0;
    if (clock == wasClock) return;
    const bool hit1 = clock == s_.data1Rising;
    const bool hit2 = clock == s_.data2Rising;
    if (hit1 || hit2) clockEdge(p, j, hit1, hit2);
}

void ClockedDecoder::clockEdge(const std::uint8_t* p, std::size_t j, bool hit1, bool hit2) {
    if (synced_) {
        syncedEdges(wordFormat(), p[j], j, hit1 ? 1 : 0, hit2 ? 1 : 0, line1_, line2_);
        return;
    }
    // No word before the first frame start; without select framing the
    // align word on data line 1 sets the boundaries.
    if (!(s_.flags & ClockedSettings::kFlagFrameFromSelect) && hit1) searchAlign(j, (p[j] & s_.data1Mask) != 0);
}

ClockedDecoder::Piece& ClockedDecoder::stamp(Piece& piece, std::size_t j) {
    return piece.text("\n").time(sampleCounter_ + j, time_).text(",");
}

void ClockedDecoder::frameStart(std::size_t j, bool selectHigh) {
    synced_ = true;
    line1_ = {};
    line2_ = {};
    if (s_.frameMark == ClockedSettings::FrameMark::EmptyLine) {
        AppendExtractionText("\n", 1);
    } else {
        Piece piece;
        stamp(piece, j);
        if (selectHigh)
            piece.text(",,SELECT RISING");
        else
            piece.text(",,SELECT FALLING");
        piece.write();
    }
}

void ClockedDecoder::searchAlign(std::size_t j, bool bit) {
    std::uint32_t& w = line1_.word;
    if (s_.msbFirst)
        w = ((w << 1) & alignMask_) | (bit ? 1u : 0u);
    else
        w = bit ? (w >> 1) | alignWeight_ : (w >> 1) & ~alignWeight_;
    if (line1_.count < s_.wordBits) ++line1_.count;
    if (line1_.count == s_.wordBits && w == s_.alignWord) {
        Piece piece;
        stamp(piece, j).hex(w).text(",  ,Align Word Found").write();
        synced_ = true;
        line1_ = {};
        line2_ = {};
    }
}

}  // namespace veltra::extractor
