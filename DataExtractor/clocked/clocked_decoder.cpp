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
    Piece& text(const char* s) {
        const std::size_t n = std::strlen(s);
        std::memcpy(buf_ + used_, s, n);
        used_ += n;
        return *this;
    }
    Piece& time(std::uint64_t sample, std::uint32_t rate) {
        const double t = SamplesToSeconds(static_cast<std::int64_t>(sample), static_cast<std::int32_t>(rate));
        const int n = text::formatFixed6(buf_ + used_, kTimeRoom, t);
        used_ += static_cast<std::size_t>(n) < kTimeRoom ? static_cast<std::size_t>(n) : kTimeRoom - 1;
        return *this;
    }
    Piece& hex(std::uint32_t v) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        const int digits = v == 0 ? 1 : (35 - std::countl_zero(v)) / 4;
        for (int i = digits - 1; i >= 0; --i) buf_[used_++] = kHex[(v >> (4 * i)) & 15];
        return *this;
    }
    void write() { WriteExtractionText(buf_, used_); }

private:
    // "%f" of any time stamp; larger values (a run of years) are cut, never
    // written past the buffer.
    static constexpr std::size_t kTimeRoom = 48;
    char buf_[kTimeRoom + 64];
    std::size_t used_ = 0;
};

void ClockedDecoder::configure(const ClockedSettings& settings) {
    s_ = settings;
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
    sampleCounter_ += count;
}

// Finds each sample whose select or clock level differs from the one before
// it, eight samples at a time, and steps there.
void ClockedDecoder::decode(const std::uint8_t* p, std::size_t count) {
    const auto watch = static_cast<std::uint8_t>(s_.selectMask | s_.clockMask);
    constexpr std::uint64_t kEach = 0x0101010101010101ull;
    const std::uint64_t watch8 = watch * kEach;
    std::size_t i = 0;
    while (i < count) {
        const std::uint64_t held8 = (prevSample_ & watch) * kEach;
        for (;;) {
            if (i + 8 <= count) {
                std::uint64_t w;
                std::memcpy(&w, p + i, 8);
                const std::uint64_t diff = (w ^ held8) & watch8;
                if (diff == 0) {
                    i += 8;
                    continue;
                }
                i += static_cast<std::size_t>(std::countr_zero(diff)) / 8;
                break;
            }
            while (i < count && ((p[i] ^ prevSample_) & watch) == 0) ++i;
            break;
        }
        if (i == count) break;
        step(p[i], i);
        ++i;
    }
}

void ClockedDecoder::step(std::uint8_t sample, std::size_t j) {
    const std::uint8_t prev = prevSample_;
    prevSample_ = sample;
    const bool select = (sample & s_.selectMask) != 0;
    const bool wasSelect = (prev & s_.selectMask) != 0;
    const bool clock = (sample & s_.clockMask) != 0;
    const bool wasClock = (prev & s_.clockMask) != 0;

    if ((s_.flags & ClockedSettings::kFlagGate) && select != (s_.selectLevel != 0)) return;

    if ((s_.flags & ClockedSettings::kFlagFrameFromSelect) && select != wasSelect &&
        ((s_.selectLevel == 1 && select) || (s_.selectLevel == 0 && !select) || s_.selectLevel == 2))
        frameStart(j, select);

    if (clock == wasClock) return;
    const bool hit1 = clock == s_.data1Rising;
    const bool hit2 = clock == s_.data2Rising;
    if (!hit1 && !hit2) return;
    const bool bit1 = (sample & s_.data1Mask) != 0;
    const bool bit2 = (sample & s_.data2Mask) != 0;

    if (!synced_) {
        // No word before the first frame start; without select framing the
        // align word on data line 1 sets the boundaries.
        if (!(s_.flags & ClockedSettings::kFlagFrameFromSelect) && hit1) searchAlign(j, bit1);
        return;
    }

    std::uint32_t word1 = 0, word2 = 0;
    const bool done1 = hit1 && addBit(line1_, bit1, word1);
    const bool done2 = hit2 && addBit(line2_, bit2, word2);
    if (hit1 && hit2) {
        // Both lines on one edge: line 1's word opens the pair's line.
        if (done1) timed(j).hex(word1).text(",").write();
        if (done2) Piece().hex(word2).text(",").write();
    } else if (done1) {
        // Separate edges: a word whose partner takes no bit here has a
        // line of its own, the other column left blank.
        timed(j).hex(word1).text(",  ,").write();
    } else if (done2) {
        timed(j).text("  ,").hex(word2).text(",").write();
    }
}

ClockedDecoder::Piece ClockedDecoder::timed(std::size_t j) const {
    Piece p;
    p.text("\n").time(sampleCounter_ + j, s_.sampleRate).text(",");
    return p;
}

void ClockedDecoder::frameStart(std::size_t j, bool selectHigh) {
    synced_ = true;
    line1_ = {};
    line2_ = {};
    if (s_.frameMark == ClockedSettings::FrameMark::EmptyLine)
        WriteExtractionText("\n", 1);
    else
        timed(j).text(selectHigh ? ",,SELECT RISING" : ",,SELECT FALLING").write();
}

void ClockedDecoder::searchAlign(std::size_t j, bool bit) {
    std::uint32_t& w = line1_.word;
    if (s_.msbFirst)
        w = ((w << 1) & alignMask_) | (bit ? 1u : 0u);
    else
        w = bit ? (w >> 1) | alignWeight_ : (w >> 1) & ~alignWeight_;
    if (line1_.count < s_.wordBits) ++line1_.count;
    if (line1_.count == s_.wordBits && w == s_.alignWord) {
        timed(j).hex(w).text(",  ,Align Word Found").write();
        synced_ = true;
        line1_ = {};
        line2_ = {};
    }
}

bool ClockedDecoder::addBit(Line& line, bool bit, std::uint32_t& completed) {
    if (bit) line.word |= s_.msbFirst ? 1u << (s_.wordBits - 1 - line.count) : 1u << line.count;
    if (++line.count < s_.wordBits) return false;
    completed = line.word;
    line = {};
    return true;
}

}  // namespace veltra::extractor
