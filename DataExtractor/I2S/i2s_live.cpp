#include "i2s_live.h"

#include "extractor.h"
#include "text/fixed_format.h"

#include <bit>
#include <cstring>

namespace veltra::i2s {
namespace {

// One piece of output, formatted in place as "%f" and "%X" print.
class Piece {
public:
    Piece& text(const char* s, std::size_t n) {
        std::memcpy(buf_ + used_, s, n);
        used_ += n;
        return *this;
    }
    Piece& time(std::uint64_t sample, std::uint32_t rate) {
        const double t =
            extractor::SamplesToSeconds(static_cast<std::int64_t>(sample), static_cast<std::int32_t>(rate));
        const int n = text::formatFixed6(buf_ + used_, kTimeRoom, t);
        // A time too long for the room (a run of years) is cut, never overrun.
        used_ += static_cast<std::size_t>(n) < kTimeRoom ? static_cast<std::size_t>(n) : kTimeRoom - 1;
        return *this;
    }
    Piece& hex(std::uint32_t v) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        const int digits = v == 0 ? 1 : (35 - std::countl_zero(v)) / 4;
        for (int i = digits - 1; i >= 0; --i) buf_[used_++] = kHex[(v >> (4 * i)) & 15];
        return *this;
    }
    void write() { extractor::WriteExtractionText(buf_, used_); }

private:
    static constexpr std::size_t kTimeRoom = 48;
    char buf_[kTimeRoom + 32];
    std::size_t used_ = 0;
};

class Decoder {
public:
    void configure(const Settings& s) { s_ = s; }

    void beginRun() {
        sampleCounter_ = 0;
        firstBlock_ = true;
        lineOpen_ = false;
    }

    void decodeBlock(const std::uint8_t* p, std::size_t count) {
        if (firstBlock_) {
            initialise(p[0]);
            firstBlock_ = false;
        }
        if (std::popcount(s_.clockMask) == 1)
            decodeGroups(p, count);
        else
            for (std::size_t j = 0; j < count; ++j) step(p[j], j);
        sampleCounter_ += count;
    }

    std::uint64_t sampleCounter() const { return sampleCounter_; }

private:
    void initialise(std::uint8_t first) {
        prev_ = first;
        word_ = 0;
        bitIndex_ = 0;
        edgeCount_ = 0;
        columnHigh_ = (first & s_.wsMask) != 0;
    }

    // Eight samples at a time: where WS holds its level, only rising clock
    // edges can change anything, and they are found all at once (the clock
    // bit of each sample against that of the sample before it); a group in
    // which WS changes goes sample by sample.
    void decodeGroups(const std::uint8_t* p, std::size_t count) {
        constexpr std::uint64_t kEach = 0x0101010101010101ull;
        const std::uint64_t ws8 = s_.wsMask * kEach;
        const int clockShift = std::countr_zero(s_.clockMask);
        std::size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            const std::uint8_t prev = prev_;
            if (((w ^ (prev * kEach)) & ws8) != 0) {
                for (std::size_t k = i; k < i + 8; ++k) step(p[k], k);
                continue;
            }
            prev_ = p[i + 7];
            const std::uint64_t clock = (w >> clockShift) & kEach;
            const std::uint64_t before = (((w << 8) | prev) >> clockShift) & kEach;
            const bool wsHigh = (prev & s_.wsMask) != 0;
            for (std::uint64_t rising = clock & ~before; rising != 0; rising &= rising - 1) {
                const std::size_t j = i + static_cast<std::size_t>(std::countr_zero(rising)) / 8;
                risingEdge(wsHigh, (p[j] & s_.dataMask) != 0, j);
            }
        }
        for (; i < count; ++i) step(p[i], i);
    }

    void step(std::uint8_t sample, std::size_t j) {
        const std::uint8_t prev = prev_;
        prev_ = sample;
        const std::uint8_t ws = sample & s_.wsMask;
        if (ws != (prev & s_.wsMask)) edgeCount_ = 0;
        if ((prev & s_.clockMask) == 0 && (sample & s_.clockMask) != 0)
            risingEdge(ws != 0, (sample & s_.dataMask) != 0, j);
    }

    void risingEdge(bool wsHigh, bool dataHigh, std::size_t j) {
        if (edgeCount_ == s_.mode) {
            startWord(0, wsHigh);
        } else if (++bitIndex_ == 32) {
            // More than 32 edges in a slot, or no WS change yet: the index
            // wraps and a new word starts, free of the old word's bits.
            startWord(0, wsHigh);
        }
        ++edgeCount_;
        const unsigned shift = (s_.msbFirst ? s_.wordBits - 1u - bitIndex_ : bitIndex_) & 31u;
        if (dataHigh) word_ |= 1u << shift;
        if (bitIndex_ + 1 == s_.wordBits) complete(j);
    }

    void startWord(std::uint8_t index, bool wsHigh) {
        bitIndex_ = index;
        word_ = 0;
        // The word's channel is the WS level at its first bit: a word that
        // fills its slot in I2S timing ends after WS has changed.
        columnHigh_ = wsHigh;
    }

    void complete(std::size_t j) {
        // The first channel: WS low in I2S timing, WS high left-justified.
        const bool first = (s_.mode != 0) != columnHigh_;
        Piece piece;
        if (first) {
            piece.text("\n", 1).time(sampleCounter_ + j, s_.sampleRate).text(",", 1).hex(word_).text(",", 1).write();
            lineOpen_ = true;
        } else if (lineOpen_) {
            piece.hex(word_).write();
        }
    }

    Settings s_;
    bool firstBlock_ = true;
    bool lineOpen_ = false;
    bool columnHigh_ = false;
    std::uint8_t prev_ = 0;  // the last sample
    std::uint8_t edgeCount_ = 0;
    std::uint8_t bitIndex_ = 0;
    std::uint32_t word_ = 0;
    std::uint64_t sampleCounter_ = 0;
};

alignas(64) std::uint8_t gBlock[kSamplesPerBlock];
Decoder gDecoder;

}  // namespace

std::uint8_t* StreamBlock() { return gBlock; }

void StoreSettings(const Settings& settings) { gDecoder.configure(settings); }

void StoreSettings(std::uint32_t rateCode, std::uint8_t wsMask, std::uint8_t clockMask, std::uint8_t dataMask,
                   std::uint8_t bytesPerChannel, std::uint8_t mode, std::uint8_t msbFirst) {
    Settings s;
    s.sampleRate = rateCode / 10 * 1'000'000;
    s.wsMask = wsMask;
    s.clockMask = clockMask;
    s.dataMask = dataMask;
    s.wordBits = static_cast<std::uint8_t>(bytesPerChannel * 8);
    s.mode = mode;
    s.msbFirst = msbFirst != 0;
    gDecoder.configure(s);
}

void BeginRun() { gDecoder.beginRun(); }

void I2SDecodeLive() { gDecoder.decodeBlock(gBlock, kSamplesPerBlock); }

std::uint64_t SampleCounter() { return gDecoder.sampleCounter(); }

}  // namespace veltra::i2s
