#include "clocked_decoder.h"

#include <bit>
#include <cstring>

#include "extractor.h"
#include "line_masks.h"
#include "text/fixed_format.h"

namespace veltra::extractor {
namespace {

constexpr char kHeader[] = "\nTimestamp(secs),DATA1,DATA2,Notes";

}  // namespace

// A word that a run of samples completes: its sample within the run, and
// the word.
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

[[gnu::always_inline]] inline ClockedDecoder::Piece& ClockedDecoder::stamp(Piece& piece,
                                                                           std::size_t j) {
    return piece.text("\n").time(sampleCounter_ + j, time_).text(",");
}

namespace {

// The first n bits of x (x below 2^n, n from 1 to 32) in reverse order.
std::uint32_t reversed(std::uint32_t x, unsigned n) {
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
    return __builtin_bswap32(x) >> (32 - n);
}

}  // namespace

// Adds n bits (n from 1 to bits - count), the first in bit 0 of in, to a
// line's word. Bit t of a word has the weight bits - 1 - t (MSB first) or t.
[[gnu::always_inline]] inline void ClockedDecoder::addBits(Line& line, std::uint32_t in,
                                                           unsigned n) const {
    line.word |= s_.msbFirst ? reversed(in, n) << (s_.wordBits - line.count - n) : in << line.count;
    line.count += n;
}

// The words of one line that a run of samples completes, in order; returns
// how many (at most one per edge). The run's bits are gathered at once; a
// word's edge is found by its place among the edges.
[[gnu::always_inline]] inline unsigned ClockedDecoder::completeWords(Line& line,
                                                                     std::uint64_t levels,
                                                                     std::uint64_t hits,
                                                                     Completed* out) const {
    if (hits == 0) return 0;
    const auto edges = static_cast<unsigned>(std::popcount(hits));
    std::uint64_t in = gather_.extract(levels, hits);
    unsigned n = 0, taken = 0;
    for (unsigned need = s_.wordBits - line.count; edges - taken >= need; need = s_.wordBits) {
        addBits(line, static_cast<std::uint32_t>(in & lowBits(need)), need);
        out[n++] = {gather_.nthSetBit(hits, taken + need - 1), line.word};
        line = {};
        in >>= need;
        taken += need;
    }
    if (taken < edges) addBits(line, static_cast<std::uint32_t>(in), edges - taken);
    return n;
}

// Sixty-four samples at a time, as a bit mask per wire: where neither the
// clock nor the select line changes, nothing happens; otherwise the clock
// edges are found all at once (each sample's clock bit against that of the
// sample before it) and the data bits taken at them. A select edge splits
// the run: the samples on either side go the same way, the edge itself goes
// through step(). Before the word boundaries are known, samples go one by
// one.
void ClockedDecoder::decode(const std::uint8_t* p, std::size_t count) {
    const auto watch = static_cast<std::uint8_t>(s_.selectMask | s_.clockMask);
    const LineMask clockOf(std::countr_zero(s_.clockMask)),
        selectOf(std::countr_zero(s_.selectMask));
    const LineMask data1Of(std::countr_zero(s_.data1Mask)), data2Of(std::countr_zero(s_.data2Mask));
    const bool gate = (s_.flags & ClockedSettings::kFlagGate) != 0;
    const std::uint64_t activeLevel = s_.selectLevel != 0 ? 1 : 0;

    std::size_t i = 0;
    for (; i + kMaskSamples <= count; i += kMaskSamples) {
        const std::uint8_t* run = p + i;
        const std::uint64_t clock = clockOf.of(run), select = selectOf.of(run);
        const std::uint64_t clockBefore = (clock << 1) | ((prevSample_ & s_.clockMask) ? 1 : 0);
        const std::uint64_t selectBefore = (select << 1) | ((prevSample_ & s_.selectMask) ? 1 : 0);
        std::uint64_t selectEdges = select ^ selectBefore;
        if (((clock ^ clockBefore) | selectEdges) == 0) {
            prevSample_ = run[kMaskSamples - 1];
            continue;  // the lines of interest hold: nothing happens
        }
        if (!synced_) {
            for (std::size_t k = i; k < i + kMaskSamples; ++k)
                if (((p[k] ^ prevSample_) & watch) != 0) step(p, k);
            continue;
        }
        const std::uint64_t rising = clock & ~clockBefore, falling = clockBefore & ~clock;
        const std::uint64_t hits1 = s_.data1Rising ? rising : falling;
        const std::uint64_t hits2 = s_.data2Rising ? rising : falling;
        const std::uint64_t levels1 = data1Of.of(run), levels2 = data2Of.of(run);
        // Runs between select edges: [from, to) holds the select level of
        // the sample before from.
        for (unsigned from = 0;;) {
            const unsigned to =
                selectEdges ? static_cast<unsigned>(std::countr_zero(selectEdges)) : kMaskSamples;
            const std::uint64_t span = lowBits(to) & ~lowBits(from);
            // After an edge at the run's last sample the span is empty and
            // from is 64, past the bits that a shift may reach.
            if (span != 0 && (!gate || ((selectBefore >> from) & 1) == activeLevel))
                syncedEdges(levels1, levels2, i, hits1 & span, hits2 & span);
            if (to == kMaskSamples) break;
            if (to > 0) prevSample_ = run[to - 1];
            step(p, i + to);
            selectEdges &= selectEdges - 1;
            from = to + 1;
        }
        prevSample_ = run[kMaskSamples - 1];
    }
    for (; i < count; ++i)
        if (((p[i] ^ prevSample_) & watch) != 0) step(p, i);
}

// The clock edges of a run of samples from sample i on, once the word
// boundaries are known: bit k of hits1 (hits2) marks an edge at sample i + k
// that takes bit k of levels1 (levels2).
void ClockedDecoder::syncedEdges(std::uint64_t levels1, std::uint64_t levels2, std::size_t i,
                                 std::uint64_t hits1, std::uint64_t hits2) {
    // Each line's words, then written in the order of their edges. With
    // both lines on the same edges (the common settings) every word
    // completes with its partner, and a pair has one line. A word whose
    // partner takes no bit at its edge has a line of its own, the other
    // column left blank; at an edge that both lines take, line 1's word
    // opens the pair's line.
    Completed done1[kMaskSamples], done2[kMaskSamples];
    const unsigned n1 = completeWords(line1_, levels1, hits1, done1);
    const unsigned n2 = completeWords(line2_, levels2, hits2, done2);
    for (unsigned a = 0, b = 0; a < n1 || b < n2;) {
        Piece piece;
        if (b == n2 || (a < n1 && done1[a].at < done2[b].at)) {
            const Completed& d = done1[a++];
            stamp(piece, i + d.at).hex(d.word);
            if ((hits2 >> d.at) & 1)
                piece.text(",");
            else
                piece.text(",  ,");
        } else if (a == n1 || done2[b].at < done1[a].at) {
            const Completed& d = done2[b++];
            if ((hits1 >> d.at) & 1)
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
    return (s_.flags & ClockedSettings::kFlagGate) &&
           ((sample & s_.selectMask) != 0) != (s_.selectLevel != 0);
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
        ((s_.selectLevel == 1 && select) || (s_.selectLevel == 0 && !select) ||
         s_.selectLevel == 2))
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
        syncedEdges((p[j] & s_.data1Mask) ? 1 : 0, (p[j] & s_.data2Mask) ? 1 : 0, j, hit1 ? 1 : 0,
                    hit2 ? 1 : 0);
        return;
    }
    // No word before the first frame start; without select framing the
    // align word on data line 1 sets the boundaries.
    if (!(s_.flags & ClockedSettings::kFlagFrameFromSelect) && hit1)
        searchAlign(j, (p[j] & s_.data1Mask) != 0);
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
