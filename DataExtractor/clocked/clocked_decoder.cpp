#include "clocked_decoder.h"

#include "extractor.h"
#include "text/fixed_format.h"

#include <bit>
#include <cstring>

namespace veltra::extractor {
namespace {

constexpr char kHeader[] = "\nTimestamp(secs),DATA1,DATA2,Notes";

}  // namespace

// One piece of output, built in place: the time stamp and the words are
// formatted by hand, as "%f" and "%X" would print them.
class ClockedDecoder::Piece {
public:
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
    void write() { AppendExtractionText(buf_, used_); }

private:
    static constexpr std::size_t kTimeRoom = text::SampleTimeFormat::kRoom;
    char buf_[kTimeRoom + 64];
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

// Eight samples at a time: where the select line holds its level, only
// clock edges can change anything, and they are found all at once (the
// clock bit of each sample against that of the sample before it); the rare
// groups in which the select line changes go sample by sample.
void ClockedDecoder::decode(const std::uint8_t* p, std::size_t count) {
    static_assert(std::endian::native == std::endian::little, "sample k of a group is byte k of the word");
    constexpr std::uint64_t kEach = 0x0101010101010101ull;
    const auto watch = static_cast<std::uint8_t>(s_.selectMask | s_.clockMask);
    const std::uint64_t watch8 = watch * kEach;
    const std::uint64_t select8 = s_.selectMask * kEach;
    const int clockShift = std::countr_zero(s_.clockMask);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        const std::uint8_t prev = prevSample_;
        const std::uint64_t changed = (w ^ (prev * kEach)) & watch8;
        if (changed == 0) continue;  // the lines of interest hold: nothing happens
        if ((changed & select8) != 0) {
            for (std::size_t k = i; k < i + 8; ++k)
                if (((p[k] ^ prevSample_) & watch) != 0) step(p, k);
            continue;
        }
        prevSample_ = p[i + 7];
        if (gateShut(prev)) continue;
        const std::uint64_t clock = (w >> clockShift) & kEach;
        const std::uint64_t before = (((w << 8) | prev) >> clockShift) & kEach;
        const std::uint64_t rising = clock & ~before;
        const std::uint64_t falling = before & ~clock;
        const std::uint64_t hits1 = s_.data1Rising ? rising : falling;
        const std::uint64_t hits2 = s_.data2Rising ? rising : falling;
        if (synced_) {
            syncedEdges(p, i, hits1, hits2);
            continue;
        }
        for (std::uint64_t hits = hits1 | hits2; hits != 0; hits &= hits - 1) {
            const int at = std::countr_zero(hits);
            const std::size_t j = i + static_cast<std::size_t>(at) / 8;
            clockEdge(p, j, ((hits1 >> at) & 1) != 0, ((hits2 >> at) & 1) != 0);
        }
    }
    for (; i < count; ++i)
        if (((p[i] ^ prevSample_) & watch) != 0) step(p, i);
}

// The clock edges of a group of samples once the word boundaries are known:
// the same work as clockEdge() with the words held in registers. Inlined into
// the group loop, which calls it for nearly every group of a busy bus.
[[gnu::always_inline]] inline void ClockedDecoder::syncedEdges(const std::uint8_t* p, std::size_t i,
                                                               std::uint64_t hits1, std::uint64_t hits2) {
    const int shift1 = std::countr_zero(s_.data1Mask);
    const int shift2 = std::countr_zero(s_.data2Mask);
    const unsigned bits = s_.wordBits;
    const bool msbFirst = s_.msbFirst;
    std::uint32_t w1 = line1_.word, w2 = line2_.word;
    unsigned n1 = line1_.count, n2 = line2_.count;
    if (hits1 == hits2 && n1 == n2) {
        // Both lines on the same edges (the common settings): one count, and
        // every word completes as a pair.
        for (std::uint64_t hits = hits1; hits != 0; hits &= hits - 1) {
            const std::size_t j = i + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
            const unsigned weight = msbFirst ? bits - 1 - n1 : n1;
            w1 |= ((p[j] >> shift1) & 1u) << weight;
            w2 |= ((p[j] >> shift2) & 1u) << weight;
            if (++n1 != bits) continue;
            Piece piece;
            stamp(piece, j).hex(w1).text(",").hex(w2).text(",").write();
            w1 = 0, w2 = 0, n1 = 0;
        }
        line1_ = {w1, static_cast<std::uint8_t>(n1)};
        line2_ = {w2, static_cast<std::uint8_t>(n1)};
        return;
    }
    for (std::uint64_t hits = hits1 | hits2; hits != 0; hits &= hits - 1) {
        const int at = std::countr_zero(hits);
        const std::size_t j = i + static_cast<std::size_t>(at) / 8;
        const bool hit1 = ((hits1 >> at) & 1) != 0;
        const bool hit2 = ((hits2 >> at) & 1) != 0;
        bool done1 = false, done2 = false;
        if (hit1) {
            w1 |= ((p[j] >> shift1) & 1u) << (msbFirst ? bits - 1 - n1 : n1);
            done1 = ++n1 == bits;
        }
        if (hit2) {
            w2 |= ((p[j] >> shift2) & 1u) << (msbFirst ? bits - 1 - n2 : n2);
            done2 = ++n2 == bits;
        }
        if (!done1 && !done2) continue;
        Piece piece;
        if (hit1 && hit2) {
            // Both lines on one edge: line 1's word opens the pair's line.
            if (done1) stamp(piece, j).hex(w1).text(",");
            if (done2) piece.hex(w2).text(",");
        } else if (done1) {
            // Separate edges: a word whose partner takes no bit here has a
            // line of its own, the other column left blank.
            stamp(piece, j).hex(w1).text(",  ,");
        } else {
            stamp(piece, j).text("  ,").hex(w2).text(",");
        }
        piece.write();
        if (done1) w1 = 0, n1 = 0;
        if (done2) w2 = 0, n2 = 0;
    }
    line1_ = {w1, static_cast<std::uint8_t>(n1)};
    line2_ = {w2, static_cast<std::uint8_t>(n2)};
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
        syncedEdges(p, j, hit1 ? 1 : 0, hit2 ? 1 : 0);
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
