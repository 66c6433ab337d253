#include "can_live_decoder.h"

#include <algorithm>
#include <cstring>

#include "can_frame.h"
#include "extractor.h"

namespace veltra::can {
namespace {

constexpr std::uint32_t kWindowLast = 2 * kBlockSamples - 1;  // 131,071

}  // namespace

void LiveDecoder::reset(const LiveOptions& options) {
    opt_ = options;
    window_.fill(0xFF);
    carried_ = 0;
    idleSeen_ = false;
    counter_ = extractor::SampleWindow::kFirstHalfSampleAtStart;
    used_ = 0;
    const char* header = nullptr;
    if (opt_.timestamps && opt_.csv)
        header =
            "\nTimestamp,ID,RTR,Length,Data1,Data2,Data3,Data4,Data5,Data6,Data7,Data8,CRC,ACK";
    else if (opt_.timestamps && opt_.spaced)
        header =
            "\nTimestamp ID RTR Length Data1 Data2 Data3 Data4 Data5 Data6 Data7 Data8 CRC ACK";
    else if (opt_.csv || opt_.spaced)
        header = "ID RTR Length Data1 Data2 Data3 Data4 Data5 Data6 Data7 Data8 CRC ACK\n";
    if (header) out_.text(header, std::strlen(header));
}

void LiveDecoder::append(const char* s, std::size_t n) {
    if (used_ + n > sizeof text_) flush();
    n = std::min(n, sizeof text_);
    std::memcpy(text_ + used_, s, n);
    used_ += n;
}

void LiveDecoder::appendHex(std::uint32_t value, int digits) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    char t[8];
    for (int k = digits - 1; k >= 0; --k, value >>= 4) t[k] = kHex[value & 15];
    append(t, static_cast<std::size_t>(digits));
}

void LiveDecoder::appendDigit(std::uint8_t value) {
    const char c = static_cast<char>('0' + value % 10);
    append(&c, 1);
}

void LiveDecoder::flush() {
    if (used_) out_.text(text_, used_);
    used_ = 0;
}

void LiveDecoder::printFrame(std::uint32_t start, std::size_t count) {
    const std::size_t n = Unstuff(sampled_, count, unstuffed_);
    const Fields f = Parse(unstuffed_, n);
    if (f.id > opt_.maxId || f.id < opt_.minId) return;

    const bool csv = opt_.csv;
    const bool spaced = !csv && opt_.spaced;
    const bool plain = !csv && !spaced;
    if (opt_.timestamps) {
        char t[extractor::kTimeTextRoom];
        append("\n", 1);
        append(t, extractor::TimeText(t, static_cast<std::int64_t>(counter_ + start),
                                      static_cast<std::int32_t>(kSampleRate)));
        append(csv ? "," : " ", 1);
    }
    // Written by hand: vsnprintf under the "C" locale costs more than the
    // rest of a frame's work. The fields are never wider than their digits
    // (11 or 29 identifier bits, 6 control bits, 15 CRC bits).
    const char sep = csv ? ',' : ' ';
    if (plain) append(f.extended ? "29-bitID:" : "11-bitID:", 9);
    appendHex(f.id, f.extended ? 8 : 3);
    append(plain ? " RTR:" : &sep, plain ? 5 : 1);
    appendDigit(f.rtr);
    append(plain ? " Control:" : &sep, plain ? 9 : 1);
    appendHex(f.control, 2);
    append(plain ? " Data:" : &sep, plain ? 6 : 1);
    for (unsigned i = 0; i < 8; ++i) {
        if (i < f.dataCount) {
            if (opt_.raw) {
                // The byte goes to the ring alone, after the text before it.
                flush();
                out_.rawByte(f.data[i]);
            } else {
                appendHex(f.data[i], 2);
            }
            if (plain) append(" ", 1);
        }
        if (csv)
            append(",", 1);
        else if (spaced)
            append(" ", 1);
    }
    if (plain) append("CRC:", 4);
    appendHex(f.crc, 4);
    append(plain ? " ACK:" : &sep, plain ? 5 : 1);
    appendDigit(f.ack);
    // Without time stamps nothing else would part one frame from the next.
    if (!opt_.timestamps) append("\n", 1);
    flush();
}

void LiveDecoder::decode() {
    const std::uint8_t* w = window_.data();
    auto recessive = [w](std::uint32_t i) { return (w[i] & kRx) != 0; };
    const auto rate = static_cast<std::int32_t>(opt_.bitRate);
    // A bit rate of 0 or one that is negative as a signed value gives no
    // bit time at all: nothing is decoded.
    const double bit = rate > 0 ? static_cast<double>(kSampleRate) / rate : 0.0;

    std::uint32_t b = carried_;
    bool idle = idleSeen_;
    idleSeen_ = false;
    while (bit > 0) {
        // Start of frame: a recessive sample, then a dominant one, both in
        // the first half.
        std::uint32_t i = b;
        if (!idle) {
            while (i < kBlockSamples && !recessive(i)) ++i;
            if (i >= kBlockSamples) break;
        }
        while (i < kBlockSamples && recessive(i)) ++i;
        if (i >= kBlockSamples) {
            idleSeen_ = true;
            break;
        }
        idle = false;
        const std::uint32_t start = i;

        std::size_t count = 0;
        bool recessiveSeen = false;
        std::uint8_t previous = 2;
        int run = 0;
        double p = start;
        std::uint32_t searched = start;  // one past the last index of the last edge search
        enum class End { Frame, Flag, Dropped, Abandoned } end;
        for (;;) {
            if (p >= 131'070.0 - bit) {
                end = End::Abandoned;
                break;
            }
            if (count == kMaxFrameBits) {
                // Never seven equal bits in a row: no frame here.
                end = End::Dropped;
                break;
            }
            const auto s = static_cast<std::uint32_t>(p + 0.75 * bit);
            const std::uint8_t level = recessive(s) ? 1 : 0;
            sampled_[count++] = level;
            run = level == previous ? run + 1 : 1;
            previous = level;
            if (level) recessiveSeen = true;
            if (run == 7) {
                end = level ? End::Frame : End::Flag;
                if (end == End::Flag) {
                    if (opt_.showErrors) {
                        if (recessiveSeen)
                            out_.text("[Error]\n", 8);
                        else
                            out_.text("[Overload]\n", 11);
                    }
                    // Resume at the flag's end, if it ends in the first half.
                    std::uint32_t k = std::min(s, kBlockSamples);
                    while (k < kBlockSamples && !recessive(k)) ++k;
                    searched = k;
                }
                break;
            }
            // Hard synchronisation: the next bit starts at the first falling
            // edge within one bit time of the sample point. The scan stays
            // inside the window.
            const double scanEnd = std::min<double>(s + bit, kWindowLast);
            const auto last = static_cast<std::uint32_t>(scanEnd);
            bool high = false;
            std::uint32_t k = s;
            std::uint32_t edge = 0;
            bool found = false;
            for (; k <= last; ++k) {
                if (recessive(k))
                    high = true;
                else if (high) {
                    edge = k;
                    found = true;
                    break;
                }
            }
            searched = (found ? edge : last) + 1;
            p = found ? static_cast<double>(edge) : p + bit;
        }
        if (end == End::Abandoned) break;
        b = searched;
        if (end == End::Frame && count > 9) printFrame(start, count);
        // A frame of nine bits or fewer (a dominant glitch) has no fields.
    }
    carried_ = b > kBlockSamples - 1 ? b - kBlockSamples : 0;
    counter_ += kBlockSamples;
}

}  // namespace veltra::can
