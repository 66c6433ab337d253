#include "async_live_decoder.h"

#include <algorithm>
#include <cstdio>

#include "extractor.h"
#include "rate_code.h"

namespace veltra::async {
namespace {

constexpr std::size_t kRuns = kMaxChannels + 1;

// Bit middles of a character, from its start edge: entry k is the whole part
// of k x bit time + bit time / 2.
std::array<std::uint32_t, kOffsets> offsetsFor(double bitTime) {
    std::array<std::uint32_t, kOffsets> o{};
    for (unsigned k = 0; k < kOffsets; ++k)
        o[k] = static_cast<std::uint32_t>(k * bitTime + bitTime / 2);
    return o;
}

double bitTimeFor(std::uint32_t sampleRate, std::uint32_t baud) {
    return baud == 0 ? 0.0 : static_cast<double>(sampleRate) / static_cast<double>(baud);
}

}  // namespace

AsyncRate RateForBaud(std::uint32_t baud) {
    // The first row whose baud rate is reached gives the stream's rate; below
    // 500,000 baud the pod samples at 1 MHz.
    static constexpr struct {
        std::uint32_t atLeast;
        std::uint32_t rateCode;
    } kRates[] = {
        {8'000'000, rateCodeOf(24'000'000)}, {6'000'000, rateCodeOf(16'000'000)},
        {4'000'000, rateCodeOf(12'000'000)}, {3'000'000, rateCodeOf(8'000'000)},
        {2'000'000, rateCodeOf(6'000'000)},  {1'500'000, rateCodeOf(4'000'000)},
        {1'000'000, rateCodeOf(3'000'000)},  {500'000, rateCodeOf(2'000'000)},
    };
    constexpr std::uint32_t kSlowest = rateCodeOf(1'000'000);
    for (const auto& r : kRates)
        if (baud >= r.atLeast) return {r.rateCode, rateHz(r.rateCode)};
    return {kSlowest, rateHz(kSlowest)};
}

bool FormatFits(const AsyncFormat& f, std::uint32_t sampleRate, unsigned channels) {
    if (f.dataBits > 16) return false;
    const std::uint32_t h = StopBitIndex(f.dataBits, f.parity, f.stopCode);
    if (h >= kOffsets) return false;
    const double bitTime = bitTimeFor(sampleRate, f.baud);
    // Beyond this even the first bit middles leave the window.
    if (bitTime > 2.0 * kBlockSamples) return false;
    const auto off = offsetsFor(bitTime);
    // Look-ahead from the last start edge of the first half.
    const std::uint32_t reach = std::max(off[f.dataBits + 1], off[h]);
    if (reach > kBlockSamples) return false;
    // Characters of one line start at least this far apart.
    const std::uint64_t spacing = std::max<std::uint64_t>(off[h] + 1, 2);
    const std::uint64_t perLine = (kBlockSamples - 1) / spacing + 1;
    return std::uint64_t{channels} * perLine + kBlockSamples <= kListCapacity;
}

EventQueue::EventQueue() : ring_(std::make_unique_for_overwrite<AsyncEvent[]>(kQueueCapacity)) {}

int EventQueue::put(const AsyncEvent& event) {
    if (count() >= kQueueCapacity - 1) {
        std::fputs("Buffer Full\n", stdout);
        return 0;
    }
    ring_[write_] = event;
    write_ = write_ + 1 == kQueueCapacity ? 0 : write_ + 1;
    return 1;
}

int EventQueue::take(AsyncEvent& event) {
    if (count() == 0) return 0;
    event = ring_[read_];
    read_ = read_ + 1 == kQueueCapacity ? 0 : read_ + 1;
    return 1;
}

LiveDecoder::LiveDecoder() : list_(std::make_unique_for_overwrite<AsyncEvent[]>(kListCapacity)) {
    window_.fill(0xFF);
}

unsigned LiveDecoder::setChannels(std::uint8_t mask, const AsyncFormat& format, bool msbFirst) {
    unsigned n = 0;
    for (unsigned line = 0; line < 8; ++line) {
        if (((mask >> line) & 1) == 0) continue;
        AsyncChannel& c = table_[n++];
        c.line = static_cast<std::uint8_t>(line);
        c.baud = format.baud;
        c.dataBits = static_cast<std::uint8_t>(format.dataBits);
        c.parity = static_cast<std::uint8_t>(format.parity);
        c.stopCode = static_cast<std::uint8_t>(format.stopCode);
        c.msbFirst = msbFirst ? 1 : 0;
    }
    return n;
}

void LiveDecoder::reset(std::uint32_t count, std::uint32_t sampleRate) {
    count_ = std::min<std::uint32_t>(count, kMaxChannels);
    sampleRate_ = sampleRate;
    window_.fill(0xFF);
    for (unsigned c = 0; c < kMaxChannels; ++c) {
        LineState& s = state_[c];
        s.level = 0;
        s.resume = 0;
        s.flags = 0;
        s.bitTime = bitTimeFor(sampleRate, table_[c].baud);
    }
    otherValue_ = 0xFF;
    queue_.clear();
    std::uint8_t watched = 0;
    for (unsigned c = 0; c < count_; ++c)
        watched |= static_cast<std::uint8_t>(1u << table_[c].line);
    otherMask_ = static_cast<std::uint8_t>(~watched);
    // A format that would read past the window or overfill the list (only
    // reachable by a direct call: StartExtraction refuses it) decodes no
    // characters at all.
    decodable_ = true;
    for (unsigned c = 0; c < count_; ++c) {
        const AsyncChannel& t = table_[c];
        if (!FormatFits({t.baud, t.dataBits, t.parity, t.stopCode}, sampleRate, count_))
            decodable_ = false;
        else
            state_[c].offsets = offsetsFor(state_[c].bitTime);
    }
    counter_ = extractor::SampleWindow::kFirstHalfSampleAtStart;
}

std::size_t LiveDecoder::scanLine(unsigned c, std::size_t n) {
    const std::uint8_t* w = window_.data();
    const AsyncChannel& t = table_[c];
    LineState& s = state_[c];
    const std::uint8_t m = static_cast<std::uint8_t>(1u << t.line);
    const std::uint32_t* off = s.offsets.data();
    const unsigned bits = t.dataBits;
    const std::uint32_t h = StopBitIndex(bits, t.parity, t.stopCode);
    const std::uint32_t firstWeight = bits == 0 ? 0 : t.msbFirst ? 1u << (bits - 1) : 1u;

    std::uint32_t a = s.resume;
    std::uint32_t last = a;  // where the level was last taken
    std::uint8_t level = s.level;
    while (a < kBlockSamples) {
        // Idle line: skip to the next low sample.
        if (level) {
            while (a < kBlockSamples && (w[a] & m)) ++a;
            if (a == kBlockSamples) {
                last = a - 1;
                break;
            }
        } else {
            // Waiting for the line to come back high.
            while (a < kBlockSamples && !(w[a] & m)) ++a;
            if (a == kBlockSamples) {
                last = a - 1;
                break;
            }
            level = 1;
            last = a++;
            continue;
        }
        // A start edge at a.
        std::uint32_t data = 0, ones = 0, weight = firstWeight;
        for (unsigned k = 1; k <= bits; ++k) {
            if (w[a + off[k]] & m) {
                data += weight;
                ++ones;
            }
            weight = t.msbFirst ? weight >> 1 : weight << 1;
        }
        const bool parityHigh = (w[a + off[bits + 1]] & m) != 0;
        const bool odd = (ones & 1) != 0;
        bool parityError = false;
        switch (t.parity) {
            case kParityMark:
                parityError = !parityHigh;
                break;
            case kParitySpace:
                parityError = parityHigh;
                break;
            case kParityEven:
                parityError = parityHigh != odd;
                break;
            case kParityOdd:
                parityError = parityHigh == odd;
                break;
            default:
                break;
        }
        std::uint8_t flags = parityError ? kParityError : 0;
        if (!(w[a + off[h]] & m)) flags |= kFramingError;
        s.flags = flags;
        append(n, AsyncEvent{counter_ + a,
                             kEventCharacter,
                             static_cast<std::uint8_t>(c),
                             static_cast<std::uint8_t>(data),
                             flags,
                             w[a],
                             {}});
        // Go on from the middle of the tested stop bit.
        a += off[h];
        level = (w[a] & m) ? 1 : 0;
        last = a++;
    }
    s.level = level;
    s.resume = last > kBlockSamples ? last - kBlockSamples : 0;
    return n;
}

void LiveDecoder::decode() {
    const std::uint8_t* w = window_.data();
    std::size_t n = 0;
    std::array<std::size_t, kRuns + 1> runStart{};

    // The unwatched lines: every change of their value.
    std::uint8_t value = otherValue_;
    const std::uint8_t mask = otherMask_;
    // The reset's fill comes before the first streamed sample and has no
    // sample number of its own: a change found in it is dated at sample 0.
    const bool inFill = counter_ == extractor::SampleWindow::kFirstHalfSampleAtStart;
    for (std::uint32_t j = 0; j < kBlockSamples; ++j) {
        const std::uint8_t v = w[j] & mask;
        if (v != value) {
            value = v;
            append(n, AsyncEvent{inFill ? 0 : counter_ + j, kEventOtherLines, 0, 0, 0, v, {}});
        }
    }
    otherValue_ = value;

    runStart[1] = n;
    for (unsigned c = 0; c < count_; ++c) {
        if (decodable_) n = scanLine(c, n);
        runStart[c + 2] = n;
    }

    // Merge the runs (each in sample order) by sample number; on a tie the
    // earlier run wins: type 0, then the lines in table order.
    const std::size_t runs = count_ + 1;
    std::array<std::size_t, kRuns> head{};
    for (std::size_t r = 0; r < runs; ++r) head[r] = runStart[r];
    for (;;) {
        std::size_t best = kRuns;
        for (std::size_t r = 0; r < runs; ++r) {
            if (head[r] == runStart[r + 1]) continue;
            if (best == kRuns || list_[head[r]].sample < list_[head[best]].sample) best = r;
        }
        if (best == kRuns) break;
        queue_.put(list_[head[best]++]);
    }
    counter_ += kBlockSamples;
}

std::size_t FormatCharacter(char* buf, std::size_t size, const AsyncEvent& e,
                            std::uint32_t sampleRate) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    char t[96];
    std::size_t n = 0;
    t[n++] = '\n';
    n += extractor::TimeText(t + n, static_cast<std::int64_t>(e.sample),
                             static_cast<std::int32_t>(sampleRate));
    auto put = [&](const char* p) {
        while (*p) t[n++] = *p++;
    };
    auto putHex = [&] {
        t[n++] = kHex[e.data >> 4];
        t[n++] = kHex[e.data & 15];
    };
    if (e.channel == 0) {
        put(",TX,");
        putHex();
        put(",  ,");
    } else {
        put(",RX,  ,");
        putHex();
        put(",");
    }
    const std::size_t out = size == 0 ? 0 : std::min(n, size - 1);
    std::copy(t, t + out, buf);
    if (size) buf[out] = '\0';
    return out;
}

}  // namespace veltra::async
