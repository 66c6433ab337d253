#include "i2s_live.h"

#include <bit>
#include <cstring>

#include "extractor.h"
#include "rate_code.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
        used_ += extractor::TimeText(buf_ + used_, static_cast<std::int64_t>(sample),
                                     static_cast<std::int32_t>(rate));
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
    char buf_[extractor::kTimeTextRoom + 32];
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
        // The chunks see WS as high or low: a WS line of one wire. A mask
        // of several wires (a change between two nonzero values also
        // counts) goes sample by sample.
        if (std::popcount(s_.wsMask) <= 1)
            decodeChunks(p, count);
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

    // 64 samples at a time: a bit mask per line (sample k's level in bit k),
    // from which the rising clock edges and the WS changes come out at once;
    // only those samples are visited, in order.
    void decodeChunks(const std::uint8_t* p, std::size_t count) {
        std::size_t i = 0;
        for (; i + 64 <= count; i += 64) {
            const std::uint64_t clock = levels(p + i, s_.clockMask);
            const std::uint64_t ws = levels(p + i, s_.wsMask);
            const std::uint64_t prevClock = (prev_ & s_.clockMask) != 0;
            const std::uint64_t prevWs = (prev_ & s_.wsMask) != 0;
            prev_ = p[i + 63];
            const std::uint64_t rising = clock & ~((clock << 1) | prevClock);
            const std::uint64_t wsChanges = ws ^ ((ws << 1) | prevWs);
            if (rising == 0 && wsChanges == 0) continue;
            const std::uint64_t data = levels(p + i, s_.dataMask);
            if (wsChanges == 0) {
                const bool wsHigh = prevWs != 0;
                for (std::uint64_t r = rising; r != 0; r &= r - 1) {
                    const int k = std::countr_zero(r);
                    risingEdge(wsHigh, ((data >> k) & 1) != 0, i + static_cast<std::size_t>(k));
                }
                continue;
            }
            for (std::uint64_t e = rising | wsChanges; e != 0; e &= e - 1) {
                const int k = std::countr_zero(e);
                if ((wsChanges >> k) & 1) edgeCount_ = 0;
                if ((rising >> k) & 1)
                    risingEdge(((ws >> k) & 1) != 0, ((data >> k) & 1) != 0,
                               i + static_cast<std::size_t>(k));
            }
        }
        for (; i < count; ++i) step(p[i], i);
    }

    // Bit k: sample k AND mask is nonzero, for 64 samples.
    static std::uint64_t levels(const std::uint8_t* p, std::uint8_t mask) {
#if defined(__SSE2__)
        const __m128i m = _mm_set1_epi8(static_cast<char>(mask));
        const __m128i zero = _mm_setzero_si128();
        std::uint64_t out = 0;
        for (int q = 0; q < 4; ++q) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
            const auto lowBits = static_cast<std::uint32_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, m), zero)));
            out |= static_cast<std::uint64_t>(~lowBits & 0xFFFFu) << (16 * q);
        }
        return out;
#else
        std::uint64_t out = 0;
        for (int k = 0; k < 64; ++k) out |= static_cast<std::uint64_t>((p[k] & mask) != 0) << k;
        return out;
#endif
    }

    void step(std::uint8_t sample, std::size_t j) {
        const std::uint8_t prev = prev_;
        prev_ = sample;
        const std::uint8_t ws = sample & s_.wsMask;
        if (ws != (prev & s_.wsMask)) edgeCount_ = 0;
        if ((prev & s_.clockMask) == 0 && (sample & s_.clockMask) != 0)
            risingEdge(ws != 0, (sample & s_.dataMask) != 0, j);
    }

    [[gnu::always_inline]] void risingEdge(bool wsHigh, bool dataHigh, std::size_t j) {
        // A word begins at the mode's edge after a WS change. With more than
        // 32 edges in a slot, or before the first WS change, the index wraps
        // and a new word starts there, free of the old word's bits.
        if (edgeCount_ == s_.mode || ++bitIndex_ == 32) {
            bitIndex_ = 0;
            word_ = 0;
            // The word's channel is the WS level at its first bit: a word
            // that fills its slot in I2S timing ends after WS has changed.
            columnHigh_ = wsHigh;
        }
        ++edgeCount_;
        const unsigned shift = (s_.msbFirst ? s_.wordBits - 1u - bitIndex_ : bitIndex_) & 31u;
        word_ |= static_cast<std::uint32_t>(dataHigh) << shift;
        if (bitIndex_ + 1 == s_.wordBits) complete(j);
    }

    [[gnu::noinline]] void complete(std::size_t j) {
        // The first channel: WS low in I2S timing, WS high left-justified.
        const bool first = (s_.mode != 0) != columnHigh_;
        Piece piece;
        if (first) {
            piece.text("\n", 1)
                .time(sampleCounter_ + j, s_.sampleRate)
                .text(",", 1)
                .hex(word_)
                .text(",", 1)
                .write();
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

std::uint8_t* StreamBlock() {
    return gBlock;
}

void StoreSettings(std::uint32_t rateCode, std::uint8_t wsMask, std::uint8_t clockMask,
                   std::uint8_t dataMask, std::uint8_t bytesPerChannel, std::uint8_t mode,
                   std::uint8_t msbFirst) {
    Settings s;
    // The rate the pod samples at: 24 MHz for a code outside the table.
    s.sampleRate = samplingRate(rateCode).hz;
    s.wsMask = wsMask;
    s.clockMask = clockMask;
    s.dataMask = dataMask;
    s.wordBits = static_cast<std::uint8_t>(bytesPerChannel * 8);
    s.mode = mode;
    s.msbFirst = msbFirst != 0;
    gDecoder.configure(s);
}

void BeginRun() {
    gDecoder.beginRun();
}

void I2SDecodeLive() {
    gDecoder.decodeBlock(gBlock, kSamplesPerBlock);
}

std::uint64_t SampleCounter() {
    return gDecoder.sampleCounter();
}

}  // namespace veltra::i2s
