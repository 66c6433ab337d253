/*
 * Decodes a live 1-Wire stream one block at a time with a single static Decoder. The decoder
 * counts the low samples of the masked DQ bit and moves from reset to presence to data, writing a
 * line start after each reset and two hex digits and a comma per eight bits. StartExtraction calls
 * SettingsFor and then Reset, and the worker calls OneWireDecodeLive after each block lands in
 * gBlock. prevHigh_, counter_ and low_ carry over between calls, so a pulse may span two blocks.
 */
#include "onewire_live.h"

#include "extractor.h"
#include "onewire_reset.h"
#include "rate_code.h"

namespace veltra::onewire {
namespace {

class Decoder {
  public:
    void reset(const Settings& s) {
        s_ = s;
        phase_ = 0;
        low_ = false;
        bitCount_ = 0;
        sampleCounter_ = 0;
    }

    void decodeBlock(const std::uint8_t* p, std::size_t count) {
        const std::uint8_t mask = s_.dataMask;
        for (std::size_t j = 0; j < count; ++j) {
            // The skipped samples are all high, so prevHigh_ stays correct without stepping
            // through them.
            if (!low_ && prevHigh_) {
                // A released line with no pulse being measured: nothing
                // happens until it falls.
                while (j < count && (p[j] & mask) != 0) ++j;
                if (j == count) break;
            }
            step((p[j] & mask) != 0, j);
        }
        // The counter moves only after the whole block, so within a block sampleCounter_ + j is
        // the absolute sample number.
        sampleCounter_ += count;
    }

    int phase() const { return phase_; }
    std::uint64_t sampleCounter() const { return sampleCounter_; }

  private:
    void step(bool high, std::size_t j) {
        const bool falling = prevHigh_ && !high;
        prevHigh_ = high;
        if (falling) {
            counter_ = 0;
            low_ = true;
            return;
        }
        if (phase_ < 2) {
            if (!low_) return;
            if (!high) {
                ++counter_;
            } else {
                low_ = false;
                pulseEnded(j);
            }
            return;
        }
        if (low_) {
            // Clearing low_ in takeBit stops a slot from giving a second bit. At 4 MHz, with
            // bitDelay 60, the bit is read 61 samples (15.25 us) after the falling edge.
            if (++counter_ > s_.bitDelay) takeBit(high);
        } else if (!high && ++counter_ > s_.longLow) {
            // Too long for a slot: measure the rest as a possible reset.
            phase_ = 0;
            bitCount_ = 0;
            low_ = true;
        }
    }

    // The falling-edge sample counts 0, so a pulse of N low samples ends with counter_ at N-1.
    // This is why the presence test adds 1.
    void pulseEnded(std::size_t j) {
        if (phase_ == 0) {
            if (counter_ > s_.resetLength) {
                phase_ = 1;
                writeLineStart(j);
            }
        } else if (counter_ + 1 >= s_.presenceLength) {
            // A presence pulse lasts 60 to 240 us: at least presenceLength
            // low samples.
            phase_ = 2;
        }
    }

    void takeBit(bool high) {
        // Each bit enters at bit 7 and shifts down, so after eight bits the first bit received
        // sits in bit 0.
        byte_ = static_cast<std::uint8_t>((byte_ >> 1) | (high ? 0x80 : 0));
        low_ = false;
        if (++bitCount_ < 8) return;
        bitCount_ = 0;
        static constexpr char kHex[] = "0123456789ABCDEF";
        const char text[3] = {kHex[byte_ >> 4], kHex[byte_ & 15], ','};
        extractor::WriteExtractionText(text, 3);
    }

    void writeLineStart(std::size_t j) {
        if (!s_.timestamps) {
            extractor::WriteExtractionText("\n", 1);
            return;
        }
        char buf[extractor::kTimeTextRoom + 2];
        buf[0] = '\n';
        // The stamp is the sample at which the line rose, which is the end of the reset pulse.
        std::size_t used =
            1 + extractor::TimeText(buf + 1, static_cast<std::int64_t>(sampleCounter_ + j),
                                    static_cast<std::int32_t>(s_.sampleRate));
        buf[used++] = ',';
        extractor::WriteExtractionText(buf, used);
    }

    Settings s_;
    int phase_ = 0;
    bool prevHigh_ = false;  // kept across runs
    bool low_ = false;
    std::uint32_t counter_ = 0;
    std::uint8_t bitCount_ = 0;
    std::uint8_t byte_ = 0;
    std::uint64_t sampleCounter_ = 0;
};

alignas(64) std::uint8_t gBlock[kSamplesPerBlock];
Decoder gDecoder;

}  // namespace

Settings SettingsFor(std::uint32_t rateCode, std::uint8_t dataMask, std::uint8_t timestamps) {
    Settings s;
    // The rate the pod samples at: 24 MHz for a code outside the table.
    s.sampleRate = samplingRate(rateCode).hz;
    s.resetLength = ResetCountThreshold(s.sampleRate);
    s.longLow = s.sampleRate / 8333;
    s.presenceLength = s.sampleRate / 16666;
    s.bitDelay = s.sampleRate / 66666;
    s.dataMask = dataMask;
    s.timestamps = timestamps != 0;
    return s;
}

std::uint8_t* StreamBlock() {
    return gBlock;
}

void Reset(const Settings& settings) {
    gDecoder.reset(settings);
}

void OneWireDecodeLive() {
    gDecoder.decodeBlock(gBlock, kSamplesPerBlock);
}

int Phase() {
    return gDecoder.phase();
}

std::uint64_t SampleCounter() {
    return gDecoder.sampleCounter();
}

}  // namespace veltra::onewire
