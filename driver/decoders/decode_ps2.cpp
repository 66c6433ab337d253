// DecodePS2: the bytes of a PS/2 link in both directions, from a data and a
// clock channel.
//
// The walk goes from clock edge to clock edge. A falling clock with the data
// line already low is a device frame (bits read on falling edges); a falling
// clock with the data line high is the host holding the clock, and the data
// line falling before the clock rises again is the host's request to send,
// which starts a host frame (bits read on rising edges, then the device's
// acknowledge). A clock that rises first was no frame.
//
// Every search and clock step ends the decode when it reaches the sample
// before the end index, so no read goes past it, also while the host scan
// waits on a clock held low up to the end of the recording.
#include <bit>
#include <cstdint>

#include "decoders/decode_frame.h"
#include "decoders/edge_finder.h"
#include "veltra.h"

namespace veltra::decode {
namespace {

class Ps2Decoder {
  public:
    Ps2Decoder(DecodeRun& run, std::uint32_t dataBit, std::uint32_t clockBit, bool msbFirst)
        : run_(run), s_(run.samples()), data_(dataBit), clock_(clockBit), msbFirst_(msbFirst) {}

    std::int32_t run() {
        const std::uint32_t first = run_.first();
        const std::uint32_t end = run_.end();
        // Reaching this sample ends the decode.
        if (first + 1 >= end) return run_.finish(first);
        last_ = end - 1;
        pos_ = first;
        while (frame()) {
        }
        return run_.finish(pos_);
    }

  private:
    bool clockHigh(std::uint32_t i) const { return (s_[i] & clock_) != 0; }
    int dataAt(std::uint32_t i) const { return (s_[i] & data_) != 0 ? 1 : 0; }

    // Moves to the next clock edge; false (the decode is over) when that
    // reaches the last sample. rose: the edge is a rising one.
    bool step(bool& rose) {
        const std::uint32_t level = s_[pos_] & clock_;
        const std::uint32_t next = NextChange(s_, pos_ + 1, last_, clock_, level);
        if (next >= last_) {
            pos_ = last_;
            return false;
        }
        rose = level == 0;
        pos_ = next;
        return true;
    }
    bool steps(int n) {
        bool rose;
        for (int k = 0; k < n; ++k)
            if (!step(rose)) return false;
        return true;
    }

    void addBit(std::uint32_t& byte, int bit) const {
        if (msbFirst_)
            byte = ((byte << 1) | static_cast<std::uint32_t>(bit)) & 0xFFu;
        else
            byte = (byte >> 1) | (static_cast<std::uint32_t>(bit) << 7);
    }

    // Samples from pos_ on, with the per-sample step at each change of the
    // lines in `lines` (and of the watched signals), until stop(i) holds;
    // false when the last sample is reached first.
    template <typename Stop>
    bool scan(std::uint32_t lines, Stop stop) {
        const std::uint32_t mask = lines | run_.watchMask();
        std::uint32_t i = pos_;
        while (i < last_) {
            if (stop(i)) {
                pos_ = i;
                return true;
            }
            run_.sample(i);
            i = NextChange(s_, i + 1, last_, mask, s_[i] & mask);
        }
        pos_ = last_;
        return false;
    }

    // Finds and reads one frame; false when the decode is over.
    bool frame() {
        // A falling clock: the samples before it (clock high) get the
        // per-sample step.
        if (!scan(clock_, [&](std::uint32_t i) { return !clockHigh(i); })) return false;
        const std::uint32_t fall = pos_;

        if (fall == 0) {
            // The clock was already low at the first recorded sample: the
            // edge that began whatever this is was not recorded. Wait for
            // the clock to rise and search on after it.
            return scanLow(false) == Low::Rose;
        }
        if (dataAt(fall - 1) == 0) return device(fall);
        // The host holds the clock: a request to send is the data line
        // falling before the clock rises.
        switch (scanLow(true)) {
            case Low::End:
                return false;
            case Low::Rose:
                return true;
            case Low::RequestToSend:
                break;
        }
        return host(pos_);
    }

    enum class Low { End, Rose, RequestToSend };

    // From pos_ while the clock is low, each sample with the per-sample
    // step: the data line falling (when asked for) is a request to send at
    // pos_; the clock rising ends the wait, and the search goes on from the
    // sample after it.
    Low scanLow(bool requestToSend) {
        const std::uint32_t lines = clock_ | (requestToSend ? data_ : 0u);
        const bool found = scan(lines, [&](std::uint32_t i) {
            return clockHigh(i) || (requestToSend && dataAt(i) == 0);
        });
        if (!found) return Low::End;
        run_.sample(pos_);
        if (!clockHigh(pos_)) return Low::RequestToSend;
        ++pos_;
        return Low::Rose;
    }

    bool device(std::uint32_t start) {
        pos_ = start;
        std::uint32_t byte = 0;
        bool rose;
        for (int k = 0; k < 16; ++k) {
            if (!step(rose)) return false;
            if (!rose) addBit(byte, dataAt(pos_));
        }
        if (!steps(2)) return false;
        const int parity = dataAt(pos_);
        if (!steps(2)) return false;
        const int stop = dataAt(pos_);
        if (!steps(1)) return false;
        finishFrame(false, start, byte, 0, parity, stop, 0);
        return true;
    }

    bool host(std::uint32_t start) {
        pos_ = start;
        std::uint32_t byte = 0;
        if (!steps(1)) return false;
        const int startBit = dataAt(pos_);
        bool rose;
        for (int k = 0; k < 16; ++k) {
            if (!step(rose)) return false;
            if (rose) addBit(byte, dataAt(pos_));
        }
        if (!steps(2)) return false;
        const int parity = dataAt(pos_);
        if (!steps(2)) return false;
        const int stop = dataAt(pos_);
        if (!steps(1)) return false;
        const int ack = dataAt(pos_);
        if (!steps(1)) return false;
        finishFrame(true, start, byte, startBit, parity, stop, ack);
        return true;
    }

    void finishFrame(bool host, std::uint32_t start, std::uint32_t byte, int startBit, int parity,
                     int stop, int ack) {
        const std::uint8_t channel = host ? 2 : 1;
        run_.event(pos_, host ? 2 : 1, channel);
        run_.data(pos_, byte, 8, channel);

        run_.lineHead(start);
        static constexpr char kHex[] = "0123456789ABCDEF";
        char text[128];
        std::size_t n = 0;
        auto put = [&](const char* s) {
            while (*s) text[n++] = *s++;
        };
        put(host ? "Host:   " : "Device: ");
        text[n++] = kHex[byte >> 4];
        text[n++] = kHex[byte & 0xF];
        text[n++] = ' ';
        if (host && startBit) put(", Start Bit Error");
        const bool oddOnes = (std::popcount(byte) & 1) != 0;
        if (oddOnes && parity) put(", Parity Bit Error = 1");
        if (!oddOnes && !parity) put(", Parity Bit Error = 0");
        if (!stop) put(", Stop Bit Error");
        if (host && ack) put(", ACK Bit Error");
        text[n++] = '\n';
        run_.write(text, n);
    }

    DecodeRun& run_;
    const std::uint32_t* s_;
    const std::uint32_t data_;
    const std::uint32_t clock_;
    const bool msbFirst_;
    std::uint32_t pos_ = 0;
    std::uint32_t last_ = 0;
};

}  // namespace
}  // namespace veltra::decode

extern "C" VELTRA_API int32_t DecodePS2(const uint32_t* samples, const char* outputFile,
                                        int32_t first, int32_t end, int32_t rateCode,
                                        uint32_t dataChannel, uint32_t clockChannel,
                                        uint32_t msbFirst, const char* protocolFile,
                                        const char* packetFile, char* errorText) {
    using namespace veltra::decode;
    DecodeRun run(FrameArgs{samples, outputFile, first, end, static_cast<uint32_t>(rateCode),
                            protocolFile, packetFile, errorText});
    if (!run.start()) return 0;
    Ps2Decoder decoder(run, 1u << (dataChannel & 31u), 1u << (clockChannel & 31u), msbFirst != 0);
    return decoder.run();
}
