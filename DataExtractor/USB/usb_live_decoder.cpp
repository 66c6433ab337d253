#include "usb_live_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

#include "extractor.h"
#include "text/c_format.h"
#include "usb_bit_clock.h"
#include "usb_bit_pair_step.h"
#include "usb_bit_step.h"
#include "usb_packet.h"
#include "usb_packet_check.h"
#include "usb_window_lines.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltra::usb {
namespace {

constexpr std::uint8_t kDPlus = 0x10;
constexpr std::uint8_t kDMinus = 0x20;
constexpr std::uint8_t kLines = kDPlus | kDMinus;
static_assert(WindowLines::kLines == kLines);
// The idle bus (J): D+ high at full speed, D- high at low speed.
constexpr std::uint8_t kFullSpeedJ = kDPlus;
constexpr std::uint8_t kLowSpeedJ = kDMinus;

constexpr std::int32_t kFullRate = static_cast<std::int32_t>(rateHz(kFullSpeedRateCode));
constexpr std::int32_t kLowRate = static_cast<std::int32_t>(rateHz(kLowSpeedRateCode));
constexpr double kLowBitTime = 8'000'000.0 / 1'500'000.0;  // 5 1/3 samples
// At 24 MHz a full-speed bit is exactly two samples, so full-speed positions
// are kept as whole numbers: p + 2.0 in double precision is the same value.
constexpr std::uint32_t kFullBitTime = 2;
// nextRest()'s rest in J or K at full speed: two bit times.
constexpr std::uint32_t kRestSamples = 2 * kFullBitTime;

// Window limits: a packet still open at these indices is abandoned.
constexpr std::uint32_t kLowSpeedLimit = 131'069;
constexpr std::uint32_t kFullSpeedLimit = 131'050;
constexpr std::uint32_t kEndLimit = 131'069;

static_assert(kBitStepLines == kLines && kBitStepSamples == kFullBitTime);

constexpr std::size_t kLowSpeedMaxCodes = 1'000;
constexpr std::size_t kFullSpeedMaxCodes = 9'000;
// Codes after which a full-speed reading's SYNC is known: eight bits, as
// unstuffing drops at most one code in seven.
constexpr std::size_t kSyncTestCodes = 9;
// codesBeforeNextLook()'s answer for a reading followed to its end without
// its bits (no reading looks again after more codes than a packet holds).
constexpr std::size_t kSkimRest = ~std::size_t{0};

// First index in [from, end) whose lines differ from levels, or end. Eight
// samples at a time: idle stretches are long and this is most of the work.
[[gnu::always_inline]] inline std::uint32_t findChange(const std::uint8_t* w, std::uint32_t from,
                                                       std::uint32_t end, std::uint8_t levels) {
    constexpr std::uint64_t kMask = 0x0101010101010101ull * kLines;
    const std::uint64_t want = 0x0101010101010101ull * levels;
    std::uint32_t k = from;
    for (; k + 8 <= end; k += 8) {
        std::uint64_t v;
        std::memcpy(&v, w + k, 8);
        const std::uint64_t diff = (v & kMask) ^ want;
        if (diff) return k + static_cast<std::uint32_t>(std::countr_zero(diff) >> 3);
    }
    for (; k < end; ++k)
        if ((w[k] & kLines) != levels) return k;
    return end;
}

}  // namespace

void LiveDecoder::reset(const LiveOptions& options) {
    opt_ = options;
    time_.setRate(opt_.fullSpeed ? kFullRate : kLowRate);
    window_.fill(0xFF);
    carried_ = 0;
    prev_ = kFullSpeedJ;  // at low speed too
    counter_ = extractor::SampleWindow::kFirstHalfSampleAtStart;
    lean_ = ClockLean::Late;
    lastWhole_ = false;
    tracked_ = false;
    trackedReadings_ = 0;
    endOfPacket_.reset();
    trackedLean_ = ClockLean::Late;
    busDrift_ = 0;
    lineOpen_ = false;  // the header before the stream ends its line
}

// Low-speed bit recovery from the first changed sample: a bit is taken two
// samples after each edge and then every 5 1/3 samples (a phase counter in
// double precision, restarted at half a bit + 1 on every change).
LiveDecoder::Recovery LiveDecoder::recoverLowSpeed(std::uint32_t start, std::uint32_t& b,
                                                   std::size_t& count, Unstuffer& u) {
    const std::uint8_t* w = window_.data();
    std::uint8_t last = w[start] & kLines;
    const double restart = kLowBitTime / 2 + 1;
    double phase = restart;
    std::size_t n = 0;
    // Locals in the loop, as in the full-speed recovery below.
    std::uint8_t* const bits = bits_;
    Unstuffer lu = u;
    std::uint8_t prev = prev_;
    std::uint32_t p = start;
    for (;; ++p, phase += 1) {
        if (p >= kLowSpeedLimit) {
            prev_ = prev;
            return Recovery::Abandoned;
        }
        const std::uint8_t s = w[p] & kLines;
        if (s != last) {
            last = s;
            phase = restart;
        }
        if (phase < kLowBitTime) continue;
        phase -= kLowBitTime;
        if (s == 0) break;
        const std::uint8_t code =
            s == kLines ? kCodeSe1 : static_cast<std::uint8_t>(1 ^ ((s ^ prev) >> 4 & 1));
        lu.push(bits, code);
        ++n;
        if (n > kLowSpeedMaxCodes) {
            setup_ = false;
            b = static_cast<std::uint32_t>(p + 2.6 * kLowBitTime);
            prev_ = prev;  // the levels of the bit before
            return Recovery::Restart;
        }
        prev = s;
    }
    u = lu;
    u.push(bits_, kCodeSe0);
    count = n + 1;
    // The bit was taken early in the end of packet's SE0, which lasts two bit
    // times. Searching on from inside it would take its end (SE0 to J) for
    // the start of a packet, one that then swallows the next real packet:
    // resume after the SE0, as full speed does, and measure the next change
    // against the levels found there.
    constexpr std::uint32_t kScanEnd = kWindowBytes - 7;  // q + bit time + 1 stays inside
    std::uint32_t q = p;
    while (q < kScanEnd && (w[q] & kLines) == 0) ++q;
    if (q < kScanEnd) {
        b = static_cast<std::uint32_t>(q + kLowBitTime + 1);
        prev_ = w[b] & kLines;
    } else {
        // The SE0 outlasts the window (a bus reset, or nothing attached):
        // search on from here as from an idle bus, so that its end is not
        // taken for a packet either.
        b = kScanEnd;
        prev_ = kLowSpeedJ;
    }
    return Recovery::Ended;
}

// ---- Full speed ----------------------------------------------------------

namespace {

// The SE0 that ends a packet is looked for in the 100 samples after the
// bit that saw it; a longer one is a bus reset. Both scans stay below the
// window's last two samples.
constexpr std::uint32_t kResetSamples = 100;
constexpr std::uint32_t kSe0ScanEnd = 131'070;

// The line state that the search after a full-speed end of packet measures
// changes against: sample b's, unless b shows SE0 or SE1 after the J at q
// (the first sample after the end of packet's SE0). That is the crossing of
// the next packet's first change, which comes as early as two bit times
// after the end of packet: the bus is idle as at q, so that the change is
// the start of that packet.
inline std::uint8_t idleAfterEndOfPacket(const std::uint8_t* w, std::uint32_t q, std::uint32_t b) {
    const std::uint8_t at = w[b] & kLines;
    const std::uint8_t idle = w[q] & kLines;
    const bool crossing = at == 0 || at == kLines;
    return crossing && idle != 0 && idle != kLines ? idle : at;
}

// Whether the sixteen samples from a start are a SYNC exactly on the grid
// (KJKJKJKK, two samples a bit, from the idle levels J): a start that needs
// no test of whether it may begin a packet. Most starts of a clean bus are.
inline bool cleanSync(const std::uint8_t* w, std::uint8_t j) {
#if defined(__SSE2__)
    // Sixteen samples at once (on noisy lines starts come every few
    // samples): against J, each of the SYNC's K differs in both lines.
    constexpr char k = static_cast<char>(kLines);
    const __m128i sync = _mm_setr_epi8(k, k, 0, 0, k, k, 0, 0, k, k, 0, 0, k, k, k, k);
    const __m128i lines =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)), _mm_set1_epi8(k));
    const __m128i fromJ = _mm_xor_si128(lines, _mm_set1_epi8(static_cast<char>(j)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(fromJ, sync)) == 0xFFFF;
#else
    const std::uint8_t k = j ^ kLines;
    const std::uint8_t sync[16] = {k, k, j, j, k, k, j, j, k, k, j, j, k, k, k, k};
    for (int i = 0; i < 16; ++i)
        if ((w[i] & kLines) != sync[i]) return false;
    return true;
#endif
}

// The first bit's position: the packet's first changed sample, or the one
// after it when the lines' skew shows there (rules in this order).
std::uint32_t alignFirstBit(const std::uint8_t* w, std::uint32_t p) {
    return p + firstBitOffset(w[p] >> 4 & 3u, w[p + 1] >> 4 & 3u, w[p + 2] >> 4 & 3u);
}

// Whether the bit at firstBit, a packet's first, reads SE0 on the lean given
// (prev: the idle levels): at is then where the SE0 is measured from. (A bit
// of SE0 shows it in the sample after its position: where that sample shows
// none, as in a packet, nothing more is looked at.)
constexpr bool firstBitReadsSe0(const std::uint8_t* w, std::uint32_t firstBit, std::uint8_t prev,
                                ClockLean lean, std::uint32_t& at) {
    std::uint32_t edgeAt = 0;
    return (w[firstBit + 1] & kLines) == 0 &&
           bitLevels(w, firstBit, prev, lean == ClockLean::Early, at, edgeAt) == 0;
}

// The same for the packet that starts at start, by the rules.
constexpr bool firstBitIsSe0ByRule(const std::uint8_t* w, std::uint32_t start, std::uint8_t prev,
                                   ClockLean lean, std::uint32_t& at) {
    // (As alignFirstBit(), which is not inlined everywhere.)
    const std::uint32_t firstBit =
        start + firstBitOffset(w[start] >> 4 & 3u, w[start + 1] >> 4 & 3u, w[start + 2] >> 4 & 3u);
    return firstBitReadsSe0(w, firstBit, prev, lean, at);
}

// Where firstBitIsSe0ByRule() looks: the lines of the first three samples
// (bits 0-1, 2-3, 4-5 of the key) and the idle levels (bits 6-7). Not the
// lean: the first bit reads SE0 only where the sample after its position
// shows SE0, which bitLevels() takes on either lean.
constexpr unsigned firstBitKey(const std::uint8_t* w, std::uint32_t start, std::uint8_t prev) {
    return (w[start] >> 4 & 3u) | (w[start + 1] >> 2 & 0x0Cu) | (w[start + 2] & kLines) |
           (prev & kLines) << 2;
}

// firstBitIsSe0ByRule() for each key: 0 where the first bit does not read
// SE0, else 0x80 and where the SE0 is measured from, counted from the start.
constexpr auto kFirstBitSe0 = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned k = 0; k < table.size(); ++k) {
        const std::uint8_t w[3] = {static_cast<std::uint8_t>((k & 3u) << 4),
                                   static_cast<std::uint8_t>((k >> 2 & 3u) << 4),
                                   static_cast<std::uint8_t>((k >> 4 & 3u) << 4)};
        std::uint32_t at = 0;
        if (firstBitIsSe0ByRule(w, 0, static_cast<std::uint8_t>((k >> 6 & 3u) << 4),
                                ClockLean::Late, at))
            table[k] = static_cast<std::uint8_t>(0x80u | at);
    }
    return table;
}();

// firstBitIsSe0ByRule() from the table: on lines that glitch every start is
// tested so, one every few samples.
constexpr bool firstBitIsSe0(const std::uint8_t* w, std::uint32_t start, std::uint8_t prev,
                             std::uint32_t& at) {
    const unsigned e = kFirstBitSe0[firstBitKey(w, start, prev)];
    at = start + (e & 3u);
    return e != 0;
}

// The table answers as the rules for every three samples (the other bits of
// their bytes set or not), idle levels and lean.
static_assert([] {
    for (unsigned k = 0; k < 512; ++k) {
        for (const std::uint8_t other : {0x00, 0xC5, 0xCF}) {
            const std::uint8_t w[4] = {other, static_cast<std::uint8_t>(other | (k & 3u) << 4),
                                       static_cast<std::uint8_t>(other | (k >> 2 & 3u) << 4),
                                       static_cast<std::uint8_t>(other | (k >> 4 & 3u) << 4)};
            const auto prev = static_cast<std::uint8_t>((k >> 6 & 3u) << 4);
            std::uint32_t byRule = 0, fromTable = 0;
            const bool se0 = firstBitIsSe0ByRule(
                w, 1, prev, k >> 8 ? ClockLean::Early : ClockLean::Late, byRule);
            if (firstBitIsSe0(w, 1, prev, fromTable) != se0 || (se0 && fromTable != byRule))
                return false;
        }
    }
    return true;
}());

#if defined(__SSE2__)
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
// D+'s bit (0x10) in every byte: the flag of the byte masks below.
constexpr std::uint64_t kAll = kOnes * kDPlus;

// What eight plain codes do to the unstuffer, for each run carried in (0-6,
// Unstuffer::run) and the codes as the bits of a byte (bit k code k): where
// the stuffed bit among them falls (8: none; 9: two of them), and the run
// after them.
struct EightCodes {
    std::uint8_t drop, run;
};
constexpr auto kEightCodes = [] {
    std::array<std::array<EightCodes, 256>, 7> table{};
    for (unsigned r = 0; r < 7; ++r) {
        for (unsigned c = 0; c < 256; ++c) {
            unsigned run = r, drop = 8;
            for (unsigned k = 0; k < 8; ++k) {
                if (run == 6) {
                    drop = drop == 8 ? k : 9;
                    run = 0;
                } else {
                    run = (c >> k & 1u) ? run + 1 : 0;
                }
            }
            table[r][c] = {static_cast<std::uint8_t>(drop), static_cast<std::uint8_t>(run)};
        }
    }
    return table;
}();

// Eight codes of plain bits (byte k code k, each 0 or 1) through the
// unstuffer at once. False, having stored nothing, when two stuffed bits
// fall among them: the caller then pushes them one by one.
inline bool pushEightCodes(std::uint64_t codes, std::uint8_t* bits, Unstuffer& lu) {
    const auto c = static_cast<std::uint32_t>((codes * 0x0102040810204080ull) >> 56);
    const EightCodes e = kEightCodes[lu.run][c];
    if (e.drop > 8) return false;
    std::memcpy(bits + lu.count, &codes, 8);
    if (e.drop == 8) {
        lu.count += 8;
    } else {
        // The codes after the stuffed bit move down one place: eight bytes
        // stored (a copy of a varying length branches on it), those beyond
        // the codes to be overwritten as any beyond the count.
        lu.count += e.drop;
        const std::uint64_t after = (codes >> 8) >> (8 * e.drop);
        std::memcpy(bits + lu.count, &after, 8);
        lu.count += 7u - e.drop;
    }
    lu.run = e.run;
    return true;
}

// Eight bits at a time while the bits are plain: each in J or K and its two
// samples alike (so its levels are those of its first sample, and every
// change lies on the grid). This is the same rule as the bit by bit loop,
// which takes over wherever they are not. (Bytes are little-endian here:
// byte k of a word is bit k's.) Returns false, having taken nothing, when
// the next eight bits are not plain; lastNotPlain is then the place of the
// last of them that is not (0 where only two stuffed bits among them stood in
// the way): no eight bits that begin at or before it are plain either.
inline bool takeEightPlainBits(const std::uint8_t* w, std::uint32_t p, std::uint8_t* bits,
                               Unstuffer& lu, std::uint8_t& prev, unsigned& lastNotPlain) {
    const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + p)),
                                    _mm_set1_epi8(static_cast<char>(kLines)));
    // Each half packed into the low eight bytes (the high eight, a copy, are
    // not read: no register held at zero for them in the bit loop).
    const __m128i even = _mm_and_si128(v, _mm_set1_epi16(0x00FF));
    const __m128i odd = _mm_srli_epi16(v, 8);
    const auto first = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(even, even)));
    const auto second = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(odd, odd)));
    // The bytes whose samples differ, or show D+ as D- (SE0 or SE1: bit 4
    // of x ^ (x >> 1) clear).
    const std::uint64_t notPlain = (first ^ second) | (~(first ^ (first >> 1)) & kAll);
    if (notPlain != 0) {
        lastNotPlain = static_cast<unsigned>(63 - std::countl_zero(notPlain)) / 8;
        return false;
    }
    // Code 1 where D+ is as in the bit before, 0 where it changed.
    const std::uint64_t before = (first << 8) | prev;
    const std::uint64_t codes = (((first ^ before) >> 4) & kOnes) ^ kOnes;
    if (!pushEightCodes(codes, bits, lu)) {
        lastNotPlain = 0;
        return false;
    }
    prev = static_cast<std::uint8_t>(first >> 56);
    return true;
}

// ---- The tracked reading on real lines -------------------------------------
//
// On lines as real transceivers make them (edges that wobble against the
// sample grid, crossings of SE0 or SE1 between J and K, a bus clock a few
// hundred ppm off) a grid that re-aligns at every change slips on most long
// packets, and reading them again costs far more than the first reading. A
// grid that follows the bus clock to a fraction of a sample reads them: each
// bit is taken from the sample nearest its centre, at least a quarter of a
// bit from either edge, and every change pulls the grid towards itself (as
// PacketReader's tracking grid). At two samples a bit this goes eight bits
// at a time: the samples at the centres, and those between, which tell
// whether each change came before or after the grid said.
//
// Once the grid has slipped on the lines, every start is read so first. A
// DATA packet that checks is taken (its CRC16 catches any bit misplaced). A
// token or handshake that checks is taken when every change lay near a
// boundary of the grid, or else when the grid's own reading of it is the
// same or does not check; otherwise it goes to the choice between readings
// as before. One start in 64 is read by the grid alone, which tells when the
// lines no longer need the tracked reading.

// Grid positions in 1/65,536 of a sample.
constexpr std::int32_t kUnit = 65'536;
constexpr std::int32_t kHalfUnit = kUnit / 2;
// The share of a change's distance from the grid that the grid's phase
// (1/16) and its bit period (1/2,048) take.
constexpr int kPhaseShift = 4;
constexpr int kPeriodShift = 11;
// A change that lies further than this from the grid's nearest boundary
// (one sample is halfway to the next) might belong to the bit beside.
constexpr std::int32_t kSureOffset = kUnit * 5 / 8;
// The bus clock the grid follows at most: 5,000 ppm of two samples a bit.
constexpr std::int32_t kMaxDrift = 2 * kUnit / 200;

// syncCentre() from masks of the samples that it reads rather than a branch
// or two on each (crossings make their pattern irregular): the same answer,
// where the idle levels are J or K (false: not known).
inline bool syncCentreOfMasks(const std::uint8_t* w, std::uint32_t x, std::uint8_t idle,
                              bool& isSync, std::int64_t& centre) {
    if (idle == 0 || idle == kLines) return false;
    // Bit j of each mask: sample x - 1 + j, with the idle levels as sample
    // x - 1 (j = 0), then samples x .. x + 31.
    const WindowLines lines{w};
    const WindowLines::LineBits lo = lines.lineBits(x), hi = lines.lineBits(x + 16);
    const std::uint64_t plus = (std::uint64_t{hi.plus} << 16 | lo.plus) << 1 | (idle >> 4 & 1u);
    const std::uint64_t minus = (std::uint64_t{hi.minus} << 16 | lo.minus) << 1 | (idle >> 5 & 1u);
    const std::uint64_t jk = plus ^ minus;
    const std::uint64_t crossing = ~jk & ((std::uint64_t{1} << 33) - 1);
    // The changes as the sample by sample reading finds them: from J or K
    // straight to the other (at j - 1/2), through one crossing (at j), or a
    // bit cut short between two crossings each way (at j and j + 1).
    const std::uint64_t straight = jk & (jk << 1) & (plus ^ (plus << 1));
    const std::uint64_t crossed = crossing & (jk << 1) & (jk >> 1) & ((plus << 1) ^ (plus >> 1));
    const std::uint64_t cutShort = crossing & (crossing >> 1) & (plus ^ (plus >> 1)) & (jk << 1) &
                                   (jk >> 2) & ~((plus << 1) ^ (plus >> 2));
    // Any other crossing ends the reading: no SYNC.
    const std::uint64_t stops = crossing & ~crossed & ~cutShort & ~(cutShort << 1);
    // It looks no further than sample x + 20 (j = 21) for a change to begin.
    constexpr std::uint64_t kLooked = (std::uint64_t{1} << 22) - 1;
    std::uint64_t changes = ((straight | crossed | cutShort) & kLooked) | (cutShort & kLooked) << 1;
    // The first sample where the reading stops (63: none; no change lies
    // that far).
    const int stop = std::countr_zero((stops & kLooked) | std::uint64_t{1} << 63);
    // Half samples from sample x - 1: the same gaps, and a sum that moves
    // by 2 (x - 1) a change. (syncCentre() sums at - 4n of each change n:
    // here the 4n of them all at the end.)
    std::int64_t sum = 0, last = 0;
    int n = 0;
    for (; n < 7; ++n) {
        const int j = std::countr_zero(changes | std::uint64_t{1} << 63);
        if (j > stop || (j == 63 && n < 6)) {
            isSync = false;
            return true;
        }
        if (j == 63) break;  // six changes and the last sample it looks at
        changes &= changes - 1;
        const std::int64_t at = 2 * j - static_cast<std::int64_t>(straight >> j & 1u);
        // (A gap outside 2 .. 6 in one test.)
        if (n > 0 && static_cast<std::uint64_t>(at - last - 2) > 4) {
            isSync = n == 6 && at - last > 6;  // six changes and a pause
            if (!isSync) return true;
            break;
        }
        sum += at;
        last = at;
    }
    sum += n * (2 * (static_cast<std::int64_t>(x) - 1)) - 2 * n * (n - 1);
    centre = (sum + 2 * n) * kUnit / (2 * n);
    isSync = true;
    return true;
}

// Where the SYNC's first seven changes from x (the idle levels before it
// idle) put the first bit's centre, in kUnit from sample 0: a change first
// seen at sample i lies at i - 1/2, a crossing of one sample at i. False
// when the start does not begin with seven changes about a bit apart, or
// with six and then a pause: a SYNC a bit short, whose first change came
// before the idle after the end of packet before it was over (its first K
// then became the line state that x is measured against).
inline bool syncCentre(const std::uint8_t* w, std::uint32_t x, std::uint8_t idle,
                       std::int64_t& centre, bool fromMasks = true) {
    if (bool isSync; fromMasks && syncCentreOfMasks(w, x, idle, isSync, centre)) return isSync;
    std::uint8_t cur = idle;
    std::int64_t sum = 0;  // half samples
    std::int64_t last = 0;
    int n = 0;
    bool paused = false;
    auto change = [&](std::int64_t at) {
        // (The gap first: a test of n == 6 on every change fails at a
        // different change of each start, which predicts badly.)
        const std::int64_t gap = at - last;
        if (n > 0 && (gap < 2 || gap > 6)) {
            if (n != 6 || gap <= 6) return false;
            paused = true;
            return true;
        }
        sum += at - 4 * n;
        last = at;
        ++n;
        return true;
    };
    for (std::uint32_t i = x; n < 7 && !paused;) {
        if (i > x + 20) {
            if (n < 6) return false;
            break;
        }
        const std::uint8_t l = w[i] & kLines;
        if (l == cur) {
            ++i;
            continue;
        }
        const auto h = 2 * static_cast<std::int64_t>(i);
        if (l != 0 && l != kLines) {
            if (!change(h - 1)) return false;
            cur = l;
            ++i;
            continue;
        }
        const std::uint8_t after = w[i + 1] & kLines;
        if (after != 0 && after != kLines && after != cur) {
            if (!change(h)) return false;
            cur = after;
            i += 2;
            continue;
        }
        // A bit cut short between two crossings, one each way (J SE1 SE0 J):
        // two changes, with nothing of the bit's own level between them.
        if (after != (l ^ kLines) || (w[i + 2] & kLines) != cur) return false;
        if (!change(h) || (n < 7 && !paused && !change(h + 2))) return false;
        i += 3;
    }
    // The mean start of bit 0, and a bit (two half samples) on to its centre.
    centre = (sum + 2 * n) * kUnit / (2 * n);
    return true;
}

// A token or handshake has at most this many codes (a token's 33 with a
// dribble bit, and room for stuffed bits).
constexpr std::size_t kShortCodes = 40;

// The byte mask (0x10 in each byte) of the samples in x that show J or K.
inline std::uint64_t jOrK(std::uint64_t x) {
    return (x ^ (x >> 1)) & kAll;
}
// How many bytes of a byte mask (jOrK, sameLevels) are set.
inline int bytesSet(std::uint64_t mask) {
    return static_cast<int>(((mask >> 4) * kOnes) >> 56);
}
// bytesSet(late) - bytesSet(early) of byte masks set in no byte alike, with
// one multiplication: each byte of late + kAll - early holds 0, 1 or 2
// times 0x10, so that no byte borrows from the next.
inline int lateLessEarly(std::uint64_t late, std::uint64_t early) {
    return bytesSet(late + kAll - early) - 8;
}
// Both lines in every byte: a J/K change, or SE0 to SE1 and back.
constexpr std::uint64_t kAllLines = kOnes * kLines;
// Whole bytes where a byte mask (jOrK, sameLevels) is set.
inline std::uint64_t byteMask(std::uint64_t mask) {
    return (mask >> 4) * 0xFF;
}
// The byte mask of the samples in x that show SE0.
inline std::uint64_t se0(std::uint64_t x) {
    return ~(x | (x >> 1)) & kAll;
}
// The byte mask of the bytes in which x and y show the same levels.
inline std::uint64_t sameLevels(std::uint64_t x, std::uint64_t y) {
    const std::uint64_t d = x ^ y;
    return ~(d | (d >> 1)) & kAll;
}

// The bits that take a change passed on to them (a byte mask, as passed),
// where each of the crossings in wouldPass passes its change on to the bit
// after it unless it takes one itself; carried: bit 0 takes one (kDPlus) or
// not. Along a run of such crossings every other one takes, beginning with
// the first when carried, else with the second.
inline std::uint64_t takingAlong(std::uint64_t wouldPass, std::uint64_t carried) {
    // As a byte's bits, one place up, so that bit 0 stands for the bit
    // before the pass: it passed a change on when carried.
    const auto bitsOf = [](std::uint64_t mask) {
        return static_cast<unsigned>(((mask >> 4) * 0x0102040810204080ull) >> 56);
    };
    const unsigned run = bitsOf(wouldPass) << 1 | (carried ? 1u : 0u);
    // Where the runs begin, and the runs that begin at an even place.
    const unsigned begins = run & ~(run << 1);
    const unsigned evenRuns = run & ~(run + (begins & 0x155u));
    // The crossings that pass on: those an even number of places after
    // the first of their run.
    const unsigned passes = (evenRuns & 0x155u) | (run & ~evenRuns & 0xAAu);
    // Place k of passes stands for bit k - 1 of the pass: bit k takes what
    // it passes on. (Place 8, bit 7's, goes on to the next pass.)
    const unsigned takes = passes & 0xFFu;
    const std::uint64_t spread = (takes * kOnes) & 0x8040201008040201ull;
    return (((spread + 0x7F7F7F7F7F7F7F7Full) & 0x8080808080808080ull) >> 3);
}

// The packet named by a tracked reading's first codes (count of them), as
// packetOfReading, but from the table: tokens, DATA packets and handshakes
// take turns on a busy bus, which the switch's branches follow badly.
inline Packet trackedPacket(const std::uint8_t* bits, std::size_t count) {
    std::uint32_t value;
    return pidOfReading(bits, count, value) ? packetOfPidLookedUp(value) : Packet::Unknown;
}

// Whether a tracked reading (count codes before its end of packet) is whole,
// as readingRank(bits, count) == kRankWhole, for the packet that its PID
// named when the reading was two passes in (those codes stay as they were).
// Its codes are all plain 0s and 1s (the tracked reading stores no other),
// so none of readingRank's tests for SE0 or SE1 codes is made.
inline bool trackedReadingWhole(const std::uint8_t* bits, std::size_t count, Packet packet) {
    const std::size_t pid = syncForm(bits, count) == SyncForm::Short ? 7 : 8;
    if (count < pid + 8) return false;
    if ((count - pid) % 8 == 1) --count;
    if ((count - pid) % 8 != 0) return false;
    const std::uint8_t* fields = bits + pid + 8;
    const std::size_t n = count - pid - 8;
    switch (packet) {
        case Packet::Data0:
        case Packet::Data1:
            return n >= 16 && detail::crcMatches(fields, n, 16);
        case Packet::Ack:
        case Packet::Nak:
        case Packet::Stall:
            return n == 0;
        default:  // a token
            return n == 16 && detail::crcMatches(fields, n, 5);
    }
}
#endif

// Whether a reading's PID, all in among its first count codes, is plain and
// names no packet, as no code after it can change: such a reading ranks below
// any that names a packet (readingRank gives it 1 whatever follows), and
// handlePacket() shows nothing of it and changes nothing (a short SYNC made
// whole moves the same PID to bits 8-15).
inline bool namesNoPacket(const std::uint8_t* bits, std::size_t count) {
    std::uint32_t pid;
    return pidOfReading(bits, count, pid) && packetOfPidLookedUp(pid) == Packet::Unknown;
}

}  // namespace

// What a first reading's bits (stored of them, after n codes, the clock
// slipped or not) tell of the rest: that it is followed to its end without
// its bits (kSkimRest; see skimFullSpeed()), or the codes after which they
// are looked at again. Once the SYNC is in, a bad one is so followed when the
// clock slipped, and until then looked at again every few codes; a good one
// is looked at again once its PID is in, where the clock slipped already,
// and followed so too where that PID names no packet (namesNoPacket()).
// Where the clock has not slipped at the SYNC, as on clean lines, a good one
// is not looked at again. (Out of line: the bit loop's registers stay its
// own.)
[[gnu::noinline]] std::size_t LiveDecoder::codesBeforeNextLook(const std::uint8_t* bits,
                                                               std::size_t stored, std::size_t n,
                                                               bool slipped) const {
    const SyncForm sync = syncForm(bits, stored);
    if (sync == SyncForm::Bad) {
        if (!skimBadSync_) return kFullSpeedMaxCodes;
        return slipped ? kSkimRest : std::min(n + kSyncTestCodes, kFullSpeedMaxCodes);
    }
    if (!skimUnknownPid_ || !slipped) return kFullSpeedMaxCodes;
    const std::size_t pidEnd = sync == SyncForm::Short ? 15 : 16;
    if (stored < pidEnd) return n + (pidEnd - stored) - 1;
    return namesNoPacket(bits, stored) ? kSkimRest : kFullSpeedMaxCodes;
}

// A full-speed reading at bit p past the most codes a packet holds: no
// packet is that long, so it is given up (and any SETUP with it), and the
// search starts again a bit on.
inline LiveDecoder::Recovery LiveDecoder::giveUpFullSpeedAt(std::uint32_t p, std::uint32_t& b) {
    setup_ = false;
    b = p + kFullBitTime;
    prev_ = window_.data()[b] & kLines;
    return Recovery::Restart;
}

// Full-speed bit recovery from the first changed sample: two samples a bit
// on a grid that starts again from every change of the lines (BitClock, with
// the lean given), with the levels chosen against the skew of the two lines
// at each edge.
LiveDecoder::Recovery LiveDecoder::recoverFullSpeed(std::uint32_t start, ClockLean lean,
                                                    std::uint32_t& b, std::size_t& count,
                                                    Unstuffer& u, bool& otherMayDiffer) {
    const std::uint8_t* w = window_.data();
    const std::uint32_t firstBit = alignFirstBit(w, start);
    // A first bit of SE0 (lines that glitch, mostly) ends the packet before
    // the clock takes a step: no bits, nothing slipped, and the eight bits at
    // a time below take none of it either.
    if (std::uint32_t at; firstBitReadsSe0(w, firstBit, prev_, lean, at)) {
        otherMayDiffer = false;
        return endFullSpeedPacket(at, 0, b, count, u);
    }
    // The bit loop keeps its state in locals: the stores into the bit array
    // (bytes, which may alias anything) would otherwise force every member
    // back to memory on each bit. The clock is BitClock's at two samples a
    // bit: the position p, and whether a change showed off the grid.
    std::uint8_t* const bits = bits_;
    const BitStep* const steps = kBitSteps[lean == ClockLean::Early ? 1 : 0].data();
    const BitPairCodes* const pairs = kBitPairCodes[lean == ClockLean::Early ? 1 : 0].data();
    Unstuffer lu = u;
    std::uint8_t prev = prev_;
    std::size_t n = 0;
    std::uint32_t p = firstBit;
    bool slipped = false;
    // Turns of the loop (one or two bits each) before eight bits at a time
    // may be plain again: on lines whose edges cross through SE0 or SE1 a try
    // at every bit would nearly always fail.
    unsigned oneByOne = 0;
    // Where the SYNC's bits are tested (any count of codes that leaves eight
    // bits after unstuffing), then the most codes a packet holds.
    std::size_t mostCodes = kSyncTestCodes;
    for (;;) {
#if defined(__SSE2__)
        // On the late lean a plain bit's change lies on the grid, so eight
        // plain bits leave the clock where eight steps would.
        if (oneByOne != 0) {
            --oneByOne;
        } else if (lean == ClockLean::Late && wideBits_) {
            while (p + 17 < kFullSpeedLimit && n + 8 <= kFullSpeedMaxCodes &&
                   takeEightPlainBits(w, p, bits, lu, prev, oneByOne)) {
                n += 8;
                p += 8 * kFullBitTime;
            }
        }
#endif
        // Two bits a lookup where both are read inside the limit and neither
        // reaches the count where the bits are looked at: as two of the
        // steps below.
        if (p + kMostBitAdvance < kFullSpeedLimit && n + 2 <= mostCodes) {
            const BitPairCodes pair =
                pairs[pairPrevIndex(prev) | pairSamplesIndex(loadEightSamples(w + p))];
            p += pair.advance;
            if (pair.taken == 0) break;
            lu.push(bits, pair.codes & 3u);
            if (pair.taken == 1) {
                ++n;
                prev = pair.level;
                slipped |= (pair.codes & kPairSlipped) != 0;
                break;
            }
            lu.push(bits, pair.codes >> 2 & 3u);
            n += 2;
            prev = pair.level;
            slipped |= (pair.codes & kPairSlipped) != 0;
            continue;
        }
        if (p >= kFullSpeedLimit) {
            prev_ = prev;
            return Recovery::Abandoned;
        }
        const BitStep step = steps[bitStepIndex(w[p], w[p + 1], prev)];
        if (step.level == 0) {
            p += step.advance;
            break;
        }
        lu.push(bits, step.code);
        ++n;
        if (n > mostCodes) [[unlikely]] {
            if (n > kFullSpeedMaxCodes) return giveUpFullSpeedAt(p, b);
            mostCodes = codesBeforeNextLook(bits, lu.count, n, slipped || step.slipped);
            if (mostCodes == kSkimRest) {
                p += step.advance;
                prev_ = step.level;
                u = lu;
                otherMayDiffer = true;
                return skimFullSpeed(p, lean, n, b, count, u);
            }
        }
        prev = step.level;
        slipped |= step.slipped != 0;
        p += step.advance;
    }
    prev_ = prev;
    u = lu;
    otherMayDiffer = slipped;
    return endFullSpeedPacket(p, n, b, count, u);
}

// The bit loop of recoverFullSpeed() on from position p (the levels of the
// bit before in prev_, n codes taken) for a reading whose SYNC is bad, or
// whose PID names no packet (namesNoPacket()), and whose clock slipped
// already: the position and the levels of each bit as the loop takes them,
// so that the reading ends where it would, with as many codes, but none of
// them stored. Nothing reads such a reading's bits after its SYNC and PID:
// it ranks by them alone (readingRank), its text is none (handlePacket()),
// and the choice between readings looks at the first's bits only where it
// is whole. Those stored stay in bits_ with their count, which is past the
// SYNC (and the PID).
LiveDecoder::Recovery LiveDecoder::skimFullSpeed(std::uint32_t p, ClockLean lean, std::size_t n,
                                                 std::uint32_t& b, std::size_t& count,
                                                 Unstuffer& u) {
    const std::uint8_t* w = window_.data();
    const unsigned early = lean == ClockLean::Early ? 1 : 0;
    const BitStep* const steps = kBitSteps[early].data();
    const BitPairStep* const pairs = kBitPairSteps[early].data();
    unsigned prevIndex = pairPrevIndex(prev_);
    for (;;) {
        // Two bits a lookup while both are read inside the limit and neither
        // can be past the most codes; else one, as recoverFullSpeed() takes it.
        // A pair moves at most two bits' most samples on, so the pairs that
        // surely keep within both are counted once, not tested each.
        if (p + kMostBitAdvance < kFullSpeedLimit && n + 2 <= kFullSpeedMaxCodes) {
            std::size_t pairsLeft = std::min<std::size_t>(
                (kFullSpeedLimit - kMostBitAdvance - 1 - p) / (2 * kMostBitAdvance) + 1,
                (kFullSpeedMaxCodes - n) / 2);
            // Every pair but one that ends the packet takes two codes: they
            // are counted from the pairs taken.
            const std::size_t pairsGiven = pairsLeft;
            BitPairStep pair;
            do {
                pair = pairs[prevIndex | pairSamplesIndex(loadEightSamples(w + p))];
                p += pair.advance;
                prevIndex = pair.prevIndex;
            } while (pair.codes == 2 && --pairsLeft != 0);
            if (pair.codes != 2) {
                n += 2 * (pairsGiven - pairsLeft) + pair.codes;
                break;
            }
            n += 2 * pairsGiven;
            continue;
        }
        const auto prev = static_cast<std::uint8_t>((prevIndex >> kPairPrevShift) << 4);
        if (p >= kFullSpeedLimit) {
            prev_ = prev;
            return Recovery::Abandoned;
        }
        const BitStep step = steps[bitStepIndex(w[p], w[p + 1], prev)];
        if (step.level == 0) {
            p += step.advance;
            break;
        }
        if (++n > kFullSpeedMaxCodes) return giveUpFullSpeedAt(p, b);
        prevIndex = pairPrevIndex(step.level);
        p += step.advance;
    }
    prev_ = static_cast<std::uint8_t>((prevIndex >> kPairPrevShift) << 4);
    return endFullSpeedPacket(p, n, b, count, u);
}

// endFullSpeedPacket()'s end of packet whose SE0 is over at q, before the
// reset's length: its code after the n bits, and the search goes on two bit
// times after q.
inline LiveDecoder::Recovery LiveDecoder::endFullSpeedPacketAt(std::uint32_t q, std::size_t n,
                                                               std::uint32_t& b, std::size_t& count,
                                                               Unstuffer& u) {
    u.push(bits_, kCodeSe0);
    count = n + 1;
    if (q >= kEndLimit) return Recovery::Abandoned;
    b = q + kFullBitTime + 1;
    prev_ = idleAfterEndOfPacket(window_.data(), q, b);
    return Recovery::Ended;
}

// endFullSpeedPacket() where most SE0s are over after a sample (a glitch's,
// on lines that glitch, one every few samples): those are ended in place.
inline LiveDecoder::Recovery LiveDecoder::endFullSpeedPacketInPlace(std::uint32_t p, std::size_t n,
                                                                    std::uint32_t& b,
                                                                    std::size_t& count,
                                                                    Unstuffer& u) {
    const std::uint8_t* w = window_.data();
    // (As endFullSpeedPacket(), where p or the sample after it shows no
    // SE0: the SE0 is over at the first of them that does not.)
    if (p + kResetSamples < kSe0ScanEnd && ((w[p] | w[p + 1]) & kLines) != 0)
        return endFullSpeedPacketAt((w[p] & kLines) == 0 ? p + 1 : p, n, b, count, u);
    return endFullSpeedPacket(p, n, b, count, u);
}

// The SE0 at p: the end of the packet, or a bus reset when it lasts longer
// than 100 samples.
LiveDecoder::Recovery LiveDecoder::endFullSpeedPacket(std::uint32_t p, std::size_t n,
                                                      std::uint32_t& b, std::size_t& count,
                                                      Unstuffer& u) {
    const std::uint8_t* w = window_.data();
    if (p + kResetSamples < kSe0ScanEnd) {
        // The first sample after the SE0: a glitch's is over after a sample,
        // an end of packet's goes on for a few more, which are measured
        // eight at a time (their number varies with the skew, which a sample
        // at a time mispredicts).
        std::uint32_t q = p;
        if ((w[q] & kLines) == 0 && (w[++q] & kLines) == 0)
            q = findChange(w, q + 1, p + kResetSamples + 1, 0);
        if (q <= p + kResetSamples) return endFullSpeedPacketAt(q, n, b, count, u);
    }
    // The packet is dropped; search on from the first sample after the SE0.
    for (std::uint32_t r = p; r <= kEndLimit; r += kFullBitTime) {
        if (w[r] & kLines) {
            b = r;
            prev_ = w[r] & kLines;
            return Recovery::Restart;
        }
    }
    // The SE0 outlasts the window. Go on as from an idle bus (J), not from
    // the SE0's levels: its end, in a later block, would otherwise start a
    // packet that swallows the traffic after the reset for 9,000 bits.
    b = kHalfBytes;
    prev_ = kFullSpeedJ;
    return Recovery::Restart;
}

// A full-speed packet read with the current lean (readings in order:
// usb_bit_clock.h). What the reading starts from is kept for another lean.
LiveDecoder::Recovery LiveDecoder::recoverFullSpeedFirst(std::uint32_t start, std::uint32_t& b,
                                                         std::size_t& count, Unstuffer& u,
                                                         bool& slipped) {
    prevBefore_ = prev_;
    setupBefore_ = setup_;
    return recoverFullSpeed(start, lean_, b, count, u, slipped);
}

#if defined(__SSE2__)
// A packet read by the tracked grid (see above), as Tracked says. A DATA
// packet that checks is taken at once (b, count and u then hold it as after
// any reading), and so is a token or handshake that checks when every change
// lay near a boundary of the grid. Another token or handshake that checks
// is kept aside for the grid's own reading to confirm (short_). Nothing else
// is changed.
LiveDecoder::Tracked LiveDecoder::readTracked(std::uint32_t start, std::uint8_t idle,
                                              ClockLean lean, std::int32_t clock, std::uint32_t& b,
                                              std::size_t& count, Unstuffer& u) {
    // Where the grid puts a bit's centre halfway between two samples, the
    // late lean reads it from the later one, the early lean from the
    // earlier: the lines' edges then lie on either side of the grid's
    // boundaries, and which side is the bus's shows only in the CRC.
    const std::int32_t late = lean == ClockLean::Late ? 1 : 0;
    const std::uint8_t* w = window_.data();
    std::int64_t centre;
    trackedData_ = false;
    if (!syncCentre(w, start, idle, centre, trackedWide_)) return Tracked::NotPacket;
    // The first centre, and the sample before it, lie in the window: a
    // packet whose first edges came early at the window's first sample is
    // left to the other readings.
    const std::int64_t first = (centre + kHalfUnit - 1 + late) / kUnit;
    if (centre < 0 || first < 1) return Tracked::NotPacket;
    auto p = static_cast<std::uint32_t>(first);
    // The two leans read alike but where the lean decides a tie: a first
    // centre halfway between samples, a crossing at a centre the grid puts
    // exactly on a sample, a centre that moves on halfway between samples.
    // Without one, the other lean's reading would be this one.
    bool tie = ((centre + kHalfUnit) & (kUnit - 1)) == 0;
    // Where the bit's centre lies from p, and how far it moves a bit.
    auto phase = static_cast<std::int32_t>(centre - first * kUnit);
    std::int32_t drift = clock;
    std::uint8_t* const bits = bits_;
    Unstuffer lu;
    std::uint8_t prev = idle;
    std::size_t n = 0;
    bool known = false, data = false, ended = false;
    Packet packet = Packet::Unknown;
    std::uint8_t pending = 0;  // the levels of the next bit, when a change went to it
    bool unsure = false;       // a change lay far enough from the grid to go either way
    std::size_t mostCodes = kFullSpeedMaxCodes;
    std::uint32_t eop = 0;
    const __m128i mask = _mm_set1_epi8(static_cast<char>(kLines));
    const __m128i zero = _mm_setzero_si128();
    // The first `taken` of eight bits: their changes and levels as bytes.
    auto takeCodes = [&](std::uint64_t change, std::uint64_t levels, unsigned taken) {
        const std::uint64_t codes = (change >> 4) ^ kOnes;
        if (taken < 8 || !pushEightCodes(codes, bits, lu))
            for (unsigned k = 0; k < taken; ++k)
                lu.push(bits, static_cast<std::uint8_t>(codes >> (8 * k) & 1u));
        n += taken;
        if (taken) prev = static_cast<std::uint8_t>(levels >> (8 * (taken - 1)));
    };
    while (!ended) {
        if (p + 17 >= kFullSpeedLimit || n + 8 > mostCodes) return Tracked::NotPacket;
        // Samples p - 1 .. p + 14: between the centres at even places, the
        // centres at odd ones.
        const __m128i v =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + p - 1)), mask);
        const auto between = static_cast<std::uint64_t>(
            _mm_cvtsi128_si64(_mm_packus_epi16(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), zero)));
        const auto centres = static_cast<std::uint64_t>(
            _mm_cvtsi128_si64(_mm_packus_epi16(_mm_srli_epi16(v, 8), zero)));
        // The changes' distances from the grid's boundaries, summed, and
        // how many changes.
        std::int32_t offsets = 0;
        int changes = 0;
        const std::uint64_t before = (centres << 8) | prev;
        const std::uint64_t change = (centres ^ before) & kAll;
        const std::uint64_t asNew = sameLevels(between, centres);
        bool plain = true;
        if (!pending && jOrK(centres) == kAll && (~change & kAll & ~asNew) == 0) {
            // Every centre in J or K, and where the lines keep their levels
            // the sample between keeps them too: most blocks.
            // (Masks of the changes seen early and late; no byte is both.)
            const std::uint64_t early = change & asNew;
            const std::uint64_t lateOnes = change & sameLevels(between, before);
            offsets = kHalfUnit * lateLessEarly(lateOnes, early);
            changes = bytesSet(change);
            // Sure of every change's bit: none lies far from the grid's
            // boundary (a change first seen at the sample between lies half a
            // sample before it, one first seen at the centre half a sample
            // after).
            unsure |= !data && ((early != 0 && kHalfUnit + phase > kSureOffset) ||
                                (lateOnes != 0 && kHalfUnit - phase > kSureOffset));
            takeCodes(change, centres, 8);
        } else {
            tie |= phase == 0;
            // Crossings at centres, bits cut short and the end of packet,
            // taken as bit by bit below, unless a rule there needs to go bit
            // by bit: a crossing with no J or K beside it, two bits cut short
            // in a row, a crossing after a change that went on to its bit, a
            // bit cut short between the sample before its centre and the
            // centre.
            const bool starts = phase + late > 0;
            // The first bit, when a change went to it (pending).
            const std::uint64_t carried = pending ? kDPlus : 0;
            const std::uint64_t after =
                (between >> 8) | static_cast<std::uint64_t>(w[p + 15] & kLines) << 56;
            const std::uint64_t crossed = kAll & ~jOrK(centres);
            const std::uint64_t pick = 0 - static_cast<std::uint64_t>(starts);
            const std::uint64_t other = (after & pick) | (between & ~pick);
            // The end of packet: a centre of SE0 beside another sample of
            // SE0. Only the bits before it count.
            const std::uint64_t ends = crossed & se0(centres) & (se0(between) | se0(after));
            // (Every bit when none ends it: 0 - 1.)
            const std::uint64_t keep = (ends & (0 - ends)) - 1;
            // Crossings each way in a row (a bit cut short), and single ones.
            std::uint64_t cutShort = keep & crossed & sameLevels(other, centres ^ kAllLines);
            std::uint64_t single = keep & crossed & ~cutShort;
            // Crossings whose change goes to the next bit, and the bits that
            // take it.
            // (Masked rather than tested: starts goes either way at random.)
            std::uint64_t passed = ~pick & single & ~sameLevels(after, between) & jOrK(after);
            std::uint64_t taking = (passed << 8) | carried;
            if ((taking & crossed & keep) != 0) {
                if (trackedWide_) {
                    // A crossing at a bit that takes the change before
                    // (crossings at centres in a row): as bit by bit, the bit
                    // takes that change's level, and its own crossing goes
                    // nowhere, so it passes nothing on either; the crossing
                    // after it does again. Along a run of crossings that
                    // would pass their change on, every other one does.
                    const std::uint64_t wouldPass = passed;
                    taking = takingAlong(wouldPass, carried);
                    passed = wouldPass & ~taking;
                    cutShort &= ~taking;
                    single &= ~taking;
                } else {
                    // (For tests: bit by bit, as bits cut short in a row go.)
                    cutShort = kAll;
                }
            }
            std::uint64_t levels = centres ^ ((centres ^ other) & byteMask(single));
            levels ^= (levels ^ ((after << 8) | pending)) & byteMask(taking);
            const std::uint64_t cutLevels = ((levels << 8) | prev) ^ kAllLines;
            levels ^= (levels ^ cutLevels) & byteMask(cutShort);
            const std::uint64_t before2 = (levels << 8) | prev;
            const std::uint64_t change2 = (levels ^ before2) & kAll;
            const std::uint64_t asNew2 = sameLevels(between, levels);
            plain = (single & ~jOrK(other)) == 0 && (cutShort & (cutShort << 8)) == 0 &&
                    (keep & kAll & ~crossed & ~taking & ~change2 & ~asNew2 & jOrK(between)) == 0;
            if (plain) {
                const std::uint64_t measured = keep & change2 & ~crossed & ~taking;
                const std::uint64_t early = measured & asNew2;
                const std::uint64_t lateOnes = measured & sameLevels(between, before2);
                const int crossings = bytesSet(single);
                offsets = kHalfUnit * lateLessEarly(lateOnes, early) +
                          (starts ? kUnit : -kUnit) * crossings;
                changes = bytesSet(measured) + crossings;
                // A crossing at the centre lies a sample from the boundary.
                // (Only a token or handshake needs to know: a DATA packet
                // that checks is taken however sure.)
                if (!data)
                    unsure |= (early != 0 && kHalfUnit + phase > kSureOffset) ||
                              (lateOnes != 0 && kHalfUnit - phase > kSureOffset) ||
                              ((taking | cutShort) & keep) != 0 ||
                              (crossings && (starts ? kUnit - phase : kUnit + phase) > kSureOffset);
                const unsigned taken = ends ? bytesSet(keep & kAll) : 8;
                takeCodes(change2, levels, taken);
                pending = 0;
                if (ends) {
                    const std::uint32_t at = p + 2 * taken;
                    eop = (w[at - 1] & kLines) == 0 ? at - 1 : at;
                    ended = true;
                } else if (passed >> 56) {
                    pending = static_cast<std::uint8_t>(after >> 56);
                }
            }
        }
        if (!plain) {
            // Bit by bit. As on the grid of PacketReader, each change goes
            // to the bit whose start lies nearest, and at least one bit after
            // the change before: a bit cut short by the wobble of both its
            // edges keeps a bit of its own, and the change after it goes to
            // the next bit (pending).
            for (unsigned k = 0; k < 8; ++k) {
                const std::uint32_t at = p + 2 * k;
                const std::uint8_t c = w[at] & kLines;
                const std::uint8_t b0 = w[at - 1] & kLines, b1 = w[at + 1] & kLines;
                std::uint8_t level = c;
                if (c == 0 && (b0 == 0 || b1 == 0)) {
                    // Two samples of SE0: the end of packet.
                    eop = b0 == 0 ? at - 1 : at;
                    ended = true;
                    break;
                }
                if (pending) {
                    level = pending;
                    pending = 0;
                    unsure = true;
                } else if (c == 0 || c == kLines) {
                    // A crossing at the centre: the change lies at it, and
                    // goes to the start of this bit or of the next, whichever
                    // the grid puts nearer. The bit then takes the level after
                    // the crossing, or the one before it and leaves the level
                    // after to the next bit. A crossing each way in a row is a
                    // bit cut short: the level between them.
                    const bool starts = phase + late > 0;
                    const std::uint8_t other = starts ? b1 : b0;
                    if (other == (c ^ kLines)) {
                        level = prev ^ kLines;
                        unsure = true;
                    } else if (other == 0 || other == kLines) {
                        leansDiffer_ = tie;
                        return known ? Tracked::NotWhole : Tracked::NotPacket;
                    } else {
                        level = other;
                        if (!starts && b1 != other && b1 != 0 && b1 != kLines) pending = b1;
                        // A sample from the start of this bit, or one before
                        // the start of the next.
                        offsets += starts ? kUnit : -kUnit;
                        ++changes;
                        unsure |= (starts ? kUnit - phase : kUnit + phase) > kSureOffset;
                    }
                } else if (c != prev) {
                    const std::int32_t at0 = b0 == c ? -kHalfUnit : b0 == prev ? kHalfUnit : 0;
                    offsets += at0;
                    ++changes;
                    unsure |= (at0 > phase ? at0 - phase : phase - at0) > kSureOffset;
                } else if (b0 != prev && b0 != 0 && b0 != kLines) {
                    // The lines changed at the sample between and back at the
                    // centre: a bit cut short, and the change back goes to the
                    // next bit, a sample and a half before its start.
                    level = b0;
                    pending = c;
                    offsets += -kHalfUnit - 3 * kHalfUnit;
                    changes += 2;
                    unsure = true;
                }
                lu.push(bits, level == prev ? kCodeSame : kCodeChange);
                ++n;
                prev = level;
            }
        }
        // A change first seen at the sample between lies half a sample
        // before it, one first seen at the centre half a sample after, and a
        // crossing at the sample between; the grid put it at phase from that
        // sample.
        const std::int32_t err = offsets - changes * phase;
        drift += err >> kPeriodShift;
        if (drift > kMaxDrift) drift = kMaxDrift;
        if (drift < -kMaxDrift) drift = -kMaxDrift;
        phase += (err >> kPhaseShift) + 8 * drift;
        p += 16;
        tie |= ((phase - kHalfUnit) & (kUnit - 1)) == 0;
        for (; phase + late > kHalfUnit; phase -= kUnit) ++p;
        for (; phase + late <= -kHalfUnit; phase += kUnit) --p;
        // The PID is in after two passes, and only then: a pass that does
        // not end the packet takes eight codes, so n is 16 there and not
        // before (a test that a predictor learns better than !known).
        if (n == 16 && !known) {
            packet = trackedPacket(bits, lu.count);
            // An unknown PID read where the other lean reads otherwise (a
            // SYNC whose changes all crossed through SE0 or SE1 puts the
            // centres on samples) is worth that reading.
            if (packet == Packet::Unknown) {
                leansDiffer_ = tie;
                return tie ? Tracked::NotWhole : Tracked::NotPacket;
            }
            known = true;
            data = packet == Packet::Data0 || packet == Packet::Data1;
            trackedData_ = data;
            if (!data) mostCodes = kShortCodes;
        }
    }
    if (!known) return Tracked::NotPacket;
    // One bit more than whole bytes is a bit read from the last cell as the
    // end of packet began (a dribble bit): no part of the packet.
    const std::size_t pid = syncForm(bits, lu.count) == SyncForm::Short ? 7 : 8;
    if ((lu.count - pid) % 8 == 1) {
        --lu.count;
        --n;
        lu.run = 0;
    }
    const std::uint8_t prevBefore = prev_;
    prev_ = prev;
    std::uint32_t b2 = b;
    std::size_t count2 = 0;
    const bool whole = endFullSpeedPacket(eop, n, b2, count2, lu) == Recovery::Ended &&
                       trackedReadingWhole(bits_, lu.count - 1, packet);
    // A DATA packet's CRC16 catches any bit misplaced; a token's CRC5 or a
    // handshake's PID check lets some through, so these are taken only when
    // no change could go to another bit.
    const bool taken = whole && (data || !unsure);
    if (!taken) {
        if (whole) {
            std::memcpy(short_.bits, bits_, lu.count);
            short_.u = lu;
            short_.count = count2;
            short_.b = b2;
            short_.prev = prev_;
        }
        prev_ = prevBefore;
        leansDiffer_ = tie;
        return whole ? Tracked::Short : Tracked::NotWhole;
    }
    if (data) busDrift_ = drift;
    b = b2;
    count = count2;
    u = lu;
    return Tracked::Taken;
}

// Whether the grid alone reads the packet at start (idle before it) plainly:
// whole, without slipping, and a DATA packet, as the one in bits_ (count
// codes) that the tracked reading took. That one and the line state after it
// are kept aside meanwhile.
bool LiveDecoder::gridReadsPlainly(std::uint32_t start, std::uint8_t idle, std::size_t count) {
    const Aside aside = keepAside(count);
    prev_ = idle;
    std::uint32_t b = start;
    std::size_t codes = 0;
    Unstuffer u;
    bool slipped = false;
    const bool plainly = recoverFullSpeed(start, lean_, b, codes, u, slipped) == Recovery::Ended &&
                         !slipped && codes >= 2 && packetLooksWhole(bits_, u.count - 1) &&
                         checkedByCrc16(bits_, u.count - 1);
    restore(aside);
    return plainly;
}

// The reading in bits_ (count codes) and the line state after it, kept in
// firstBits_ while another reading of the packet is made.
LiveDecoder::Aside LiveDecoder::keepAside(std::size_t count) {
    std::memcpy(firstBits_, bits_, count);
    return {count, prev_, setup_};
}

void LiveDecoder::restore(const Aside& aside) {
    std::memcpy(bits_, firstBits_, aside.count);
    prev_ = aside.prev;
    setup_ = aside.setup;
}

// Whether the token or handshake in short_ stands against the grid's
// reading of it (bits_, b, count, u): when that is the same, or not whole.
// The tracked reading then takes the grid's place.
bool LiveDecoder::takeTrackedShort(std::uint32_t& b, std::size_t& count, Unstuffer& u) {
    if (u.count == short_.u.count && std::memcmp(bits_, short_.bits, u.count) == 0) return true;
    if (u.count && readingRank(bits_, u.count - 1) == kRankWhole) return false;
    std::memcpy(bits_, short_.bits, short_.u.count);
    u = short_.u;
    count = short_.count;
    b = short_.b;
    prev_ = short_.prev;
    return true;
}

// The tracked reading with the lean that read the last one whole, then with
// the other, which goes first from then on when it reads the packet whole.
LiveDecoder::Tracked LiveDecoder::readTrackedEitherLean(std::uint32_t start, std::uint8_t idle,
                                                        std::uint32_t& b, std::size_t& count,
                                                        Unstuffer& u) {
    const Tracked first = readTracked(start, idle, trackedLean_, 0, b, count, u);
    if (first != Tracked::NotWhole) return first;
    Tracked second = first;
    if (leansDiffer_) {
        second = readTracked(start, idle, otherLean(trackedLean_), 0, b, count, u);
        if (second == Tracked::Taken || second == Tracked::Short)
            trackedLean_ = otherLean(trackedLean_);
    }
    // A DATA packet whose changes lie far apart (runs of ones, where only
    // stuffed bits change the lines) leaves the grid too few changes to find
    // a bus clock far off from nothing: once more from the clock that the
    // last DATA packet taken ended on. Its CRC16 says whether it stands.
    if (second == Tracked::NotWhole && trackedData_ && busDrift_ != 0 &&
        readTracked(start, idle, trackedLean_, busDrift_, b, count, u) == Tracked::Taken)
        return Tracked::Taken;
    return second;
}
#endif

// Whether handlePacket() shows nothing of the second reading r (bits, given
// up early, so that they stop short) however it goes on: a bad SYNC, or a
// PID that names no packet, with no SETUP before it. Its SYNC and PID are
// the same bits in the whole reading, and there in both at the count that
// handlePacket() is given (the end of packet's code after them does not
// reach them, nor a dribble bit that the whole reading leaves out). The
// whole reading matters otherwise only where it runs to more codes than a
// packet holds: no reading then, which ends the SETUP (decode()).
bool LiveDecoder::cutReadingShowsNothing(const std::uint8_t* bits,
                                         const PacketReader::Reading& r) const {
    if (!r.cut || setup_ || r.count < 8 || readTextlessWhole_) return false;
    switch (syncForm(bits, r.count)) {
        case SyncForm::Bad:
            return true;
        case SyncForm::Whole:
            return r.count >= 16 && packetOfPid(fieldValue(bits, r.count, 8, 8)) == Packet::Unknown;
        case SyncForm::Short:
            // handlePacket() moves the bits one place later first.
            return r.count >= 16 && packetOfPid(fieldValue(bits, r.count, 7, 8)) == Packet::Unknown;
    }
    return false;
}

// Whether the packet just read is whole. At full speed a packet whose lines
// slipped against the grid, or that does not check, is read again from its
// samples (PacketReader: a grid that follows the bus clock to a fraction of
// a sample, a straight line through its transitions, grids held over it).
// The choice between the two is PacketReader::secondReadingWins. A
// reading whose end of packet turns out a bus reset is not taken. A DATA
// packet that checks stands however its lines slipped: a misplaced bit
// changes two bits next to each other, which its CRC16 never lets through.
bool LiveDecoder::checkOrReadAgain(std::uint32_t start, std::uint8_t idle, bool slipped,
                                   std::uint32_t& b, std::size_t& count, Unstuffer& u) {
    const int first = u.count ? readingRank(bits_, u.count - 1) : 0;
    const bool firstWhole = first == kRankWhole;
    // Lines on which the grid slips get the tracked reading first, until a
    // DATA packet reads plainly again. (A packet that does not check on
    // lines where nothing slips is damaged, not read wrongly.)
    if (slipped && opt_.fullSpeed)
        tracked_ = true;
    else if (tracked_ && firstWhole && checkedByCrc16(bits_, u.count - 1))
        tracked_ = false;
    if (firstWhole && (!slipped || checkedByCrc16(bits_, u.count - 1))) return true;
    if (!opt_.fullSpeed) return firstWhole;
    const std::uint8_t* w = window_.data();
    const WindowLines lines{w};
    const bool tryOtherLean = !firstWhole && slipped && count >= 2;
    // The other lean's reading, taken when whole (that lean then goes first);
    // otherwise the first reading stands as it was kept aside.
    auto otherLeanReadsItWhole = [&] {
        if (!tryOtherLean) return false;
        const Aside aside = keepAside(u.count);
        prev_ = prevBefore_;
        setup_ = setupBefore_;
        std::uint32_t b2 = b;
        std::size_t count2 = count;
        Unstuffer u2;
        bool otherSlipped = false;
        const ClockLean other = otherLean(lean_);
        if (recoverFullSpeed(start, other, b2, count2, u2, otherSlipped) == Recovery::Ended &&
            count2 >= 2 && packetLooksWhole(bits_, u2.count - 1)) {
            lean_ = other;
            b = b2;
            count = count2;
            u = u2;
            return true;
        }
        restore(aside);
        return false;
    };
    // No second reading where no end of packet follows the start.
    if (!endOfPacket_.mayEnd(lines, start, kFullSpeedLimit, kFullBitTime))
        return (first >= kRankKnownPid && otherLeanReadsItWhole()) || firstWhole;
    PacketReader::Reading again;
    // The transitions that read() does not read are counted only where a
    // reading given up early is left as it is (cutReadingShowsNothing), as
    // mostly happens but with a SETUP open.
    const auto unread =
        setup_ || readTextlessWhole_ ? PacketReader::Unread::Kept : PacketReader::Unread::Counted;
    if (!reader_.traceAndRead(lines, start, kFullSpeedLimit, static_cast<unsigned>(idle >> 4), true,
                              first, again, unread))
        return (first >= kRankKnownPid && otherLeanReadsItWhole()) || firstWhole;
    // Where no reading finds a SYNC and a known PID (the second not even a
    // trace that may begin a packet), the lines carry no packet for the
    // other lean to read either.
    if (again.rank != kRankWhole && (first >= kRankKnownPid || again.rank >= kRankKnownPid) &&
        otherLeanReadsItWhole())
        return true;
    if (!reader_.secondReadingWins(bits_, u.count ? u.count - 1 : 0, first, again))
        return firstWhole;
    // A reading given up early is read whole again for its text, unless it
    // has none (noise mostly ends so).
    if (!cutReadingShowsNothing(reader_.bits(), again)) again = reader_.complete(lines, again);
    const std::uint32_t e = reader_.endOfPacket();
    if (e + kResetSamples >= kSe0ScanEnd) return firstWhole;
    std::uint32_t q = e;
    while (q <= e + kResetSamples && (w[q] & kLines) == 0) ++q;
    if (q > e + kResetSamples || q >= kEndLimit) return firstWhole;
    std::memcpy(bits_, reader_.bits(), again.count);
    bits_[again.count] = kCodeSe0;
    u.count = again.count + 1;
    u.run = 0;
    count = again.codes + 1;
    b = q + kFullBitTime + 1;
    prev_ = idleAfterEndOfPacket(w, q, b);
    return again.rank == kRankWhole;
}

// After a start that cannot begin a packet, the search goes on where the
// lines next rest (nextRest): after an SE0 there as after an end of packet.
// next: the first start from b on (findChange() against prev_ below the
// window's half, else kHalfBytes). False when the window ends first: the
// start is searched again in the next call.
[[gnu::always_inline]] inline bool LiveDecoder::skipToRest(std::uint32_t start, std::uint32_t& b,
                                                           std::uint32_t& next) {
    const std::uint8_t* w = window_.data();
    const WindowLines lines{w};
    unsigned level = 0;
    // Where the start test read the lines' masks from the start, the rest is
    // most often among them; past them, none began before.
    std::uint32_t r = 0;
    std::uint64_t plus = 0, minus = 0;
    bool restInStartMasks = false;
    if (!reader_.startMasks(start, plus, minus)) {
        r = nextRest(lines, start, kEndLimit, kFullBitTime, level);
    } else if (restInMasks(plus, minus, kRestSamples, r, level)) {
        restInStartMasks = true;
        r += start;
    } else {
        r = nextRest(lines, start + 65 - kRestSamples, kEndLimit, kFullBitTime, level);
    }
    if (r >= kEndLimit) return false;
    if (level != 0) {
        b = r;
        prev_ = static_cast<std::uint8_t>(level << 4);
        if (restInStartMasks) {
            // The rest in J or K ends among the masks, and mostly the lines
            // change after it there too: the change from the masks, without
            // reading those samples again. Where they show none, every
            // sample from r to the masks' last shows the rest's levels, and
            // the search goes on past them.
            std::uint32_t after = 0;
            if (changeInMasks(plus, minus, r - start, after)) {
                next = r + after;
                if (next > kHalfBytes) next = kHalfBytes;
            } else {
                next = findChange(w, start + 64, kHalfBytes, prev_);
            }
            return true;
        }
        next = findChange(w, b, kHalfBytes, prev_);
        return true;
    }
    const std::uint32_t q = findChange(w, r, kEndLimit, 0);
    if (q >= kEndLimit) return false;
    b = q + kFullBitTime + 1;
    prev_ = idleAfterEndOfPacket(w, q, b);
    next = findChange(w, b, kHalfBytes, prev_);
    return true;
}

// From a full-speed start that is not a clean SYNC and that the path of
// the traces did not answer for (known: found wanting, as the path said),
// the first start that may begin a packet, or a clean SYNC: as decode()
// goes on, each start found wanting is passed over to where the lines next
// rest (skipToRest()), and the search goes on from there. kHalfBytes where
// none comes before the window's half (b then where the search goes on in
// the next call). Out of line: on noise the starts come every few samples,
// and this loop over them keeps what it needs in registers, where within
// decode() it shares them with the readings. (Starts that the path says
// may begin a packet, as most on lines that glitch, stay in decode(),
// without the call.)
[[gnu::noinline]] std::uint32_t LiveDecoder::passStartsOfNoise(std::uint32_t start,
                                                               std::uint32_t& b, bool known) {
    const WindowLines lines{window_.data()};
    // (decode()'s starts lie within the window's half; said here, the tests
    // of the starts need not test it against their limits.)
    if (start >= kHalfBytes) return start;
    for (;;) {
        const std::uint8_t idle = prev_;
        const auto levels = static_cast<unsigned>(idle >> 4);
        if (!known && reader_.mayBeginPacketOtherwise(lines, start, kFullSpeedLimit, levels))
            return start;
        std::uint32_t next = 0;
        if (!skipToRest(start, b, next)) {
            // The start is searched again in the next call, from the same
            // levels.
            b = start;
            prev_ = idle;
            return kHalfBytes;
        }
        start = next;
        if (start >= kHalfBytes || cleanSync(window_.data() + start, prev_)) return start;
        const int byPath = reader_.mayBeginPacketByPath(lines, start, kFullSpeedLimit,
                                                        static_cast<unsigned>(prev_ >> 4));
        if (byPath > 0) return start;
        known = byPath == 0;
    }
}

void LiveDecoder::decode() {
    const WindowLines lines{window_.data()};
    // The window moved on since the last call.
    reader_.forgetStarts();
    std::uint32_t b = carried_;
    for (;;) {
        std::uint32_t start = findChange(window_.data(), b, kHalfBytes, prev_);
        if (start >= kHalfBytes) break;
        // Where the lines carried a whole packet last, the next start is
        // most likely one too, and its own reading tells cheaper. (Neither
        // the starts passed over nor the search after them change
        // lastWhole_.)
        if (opt_.fullSpeed && !lastWhole_ && !cleanSync(window_.data() + start, prev_)) {
            const int byPath = reader_.mayBeginPacketByPath(lines, start, kFullSpeedLimit,
                                                            static_cast<unsigned>(prev_ >> 4));
            if (byPath <= 0) {
                start = passStartsOfNoise(start, b, byPath == 0);
                if (start >= kHalfBytes) break;
            }
        }
        // Codes are unstuffed into the bit array as they are recovered.
        std::size_t n = 0;
        Unstuffer u;
        const std::uint8_t idle = prev_;
        // Whether an end of packet may follow the start, once asked (the
        // same answer every time for the same start).
        int mayEnd = -1;
        auto endMayFollow = [&] {
            if (mayEnd < 0)
                mayEnd = endOfPacket_.mayEnd(lines, start, kFullSpeedLimit, kFullBitTime) ? 1 : 0;
            return mayEnd != 0;
        };
        if (opt_.fullSpeed) {
            // A first bit of SE0 and no end of packet for another reading
            // (lines that glitch): the first reading ends at once and
            // nothing reads the start again, as below, without the bit
            // loop's setting up.
            std::uint32_t at;
            // (Where neither sample after the start shows SE0, as at a
            // packet's SYNC, the first bit does not.)
            const std::uint8_t* w = window_.data();
            if (((w[start + 1] & kLines) == 0 || (w[start + 2] & kLines) == 0) &&
                firstBitIsSe0(w, start, prev_, at) && !endMayFollow()) {
                prevBefore_ = prev_;
                setupBefore_ = setup_;
                const Recovery r = endFullSpeedPacketInPlace(at, 0, b, n, u);
                if (r == Recovery::Abandoned) break;
                if (r == Recovery::Restart) continue;
                tracked_ = true;
                lastWhole_ = false;
                setup_ = false;
                continue;
            }
        }
        Tracked tracked = Tracked::NotPacket;
#if defined(__SSE2__)
        if (opt_.fullSpeed && tracked_ && endMayFollow()) {
            tracked = readTrackedEitherLean(start, idle, b, n, u);
            if (tracked == Tracked::Taken) {
                // One DATA packet in 64 is read by the grid as well: lines on
                // which it reads plainly again need the tracked reading no
                // more.
                if (checkedByCrc16(bits_, u.count - 1) && (++trackedReadings_ & 63u) == 0 &&
                    gridReadsPlainly(start, idle, u.count))
                    tracked_ = false;
                lastWhole_ = true;
                handlePacket(start, u.count, true);
                continue;
            }
        }
#endif
        bool slipped = false;
        const Recovery r = opt_.fullSpeed ? recoverFullSpeedFirst(start, b, n, u, slipped)
                                          : recoverLowSpeed(start, b, n, u);
        if (r == Recovery::Abandoned) break;
        if (r == Recovery::Restart) continue;
        if (n < 2 && tracked != Tracked::Short && opt_.fullSpeed && !endMayFollow()) {
            // No bits before the end of packet (lines that glitch), and no
            // end of packet for another reading: checkOrReadAgain() would
            // only mark the lines as slipping and find the reading not whole.
            tracked_ = true;
            lastWhole_ = false;
            setup_ = false;
            continue;
        }
        // A token or handshake that the tracked grid read whole stands when
        // the grid reads it the same or does not read it whole. A whole
        // reading by the grid that differs goes to the choice between
        // readings, as does any first reading that slipped or does not check.
        const bool whole = (tracked == Tracked::Short && takeTrackedShort(b, n, u)) ||
                           checkOrReadAgain(start, idle, slipped || n < 2, b, n, u);
        lastWhole_ = whole && n >= 2;
        if (n < 2) {
            setup_ = false;
            continue;
        }
        handlePacket(start, u.count, whole);
    }
    carried_ = b > kHalfBytes - 1 ? b - kHalfBytes : 0;
    endOfPacket_.moveDown(kHalfBytes);
    counter_ += kHalfBytes;
}

// Each packet's text is built in the text buffer and handed on in one piece.
// The buffer holds the longest: 1,125 data bytes of at most 4 characters.
// Numbers and time stamps are written in place where they fit (always but
// at the buffer's end).
void LiveDecoder::appendNumber(std::uint32_t v) {
    // "%d": fields never reach the sign bit.
    constexpr std::size_t kRoom = 16;
    char* const at = text_ + used_;
    if (sizeof text_ - used_ >= kRoom) {
        used_ += static_cast<std::size_t>(
            std::to_chars(at, at + kRoom, static_cast<std::int32_t>(v)).ptr - at);
        return;
    }
    char t[kRoom];
    const auto r = std::to_chars(t, t + sizeof t, static_cast<std::int32_t>(v));
    append(t, static_cast<std::size_t>(r.ptr - t));
}

void LiveDecoder::appendTime(std::uint32_t start) {
    if (!opt_.timestamps) return;
    // The text of extractor::TimeText, without floating point mostly.
    constexpr std::size_t kRoom = text::SampleTimeFormat::kRoom;
    const auto sample = static_cast<std::int64_t>(counter_ + start);
    if (sizeof text_ - used_ >= kRoom) {
        used_ += time_.format(text_ + used_, sample);
        return;
    }
    char buf[kRoom];
    append(buf, time_.format(buf, sample));
}

void LiveDecoder::flush() {
    if (used_) out_.text(text_, used_);
    used_ = 0;
}

namespace {

// The text of each value of a plain data byte, four characters stored at
// once: ",%02X" (the fourth overwritten by what follows) and ",%03d".
struct ByteTexts {
    char hex[256][4];
    char decimal[256][4];
};
constexpr ByteTexts kByteTexts = [] {
    constexpr char kHex[] = "0123456789ABCDEF";
    ByteTexts t{};
    for (unsigned v = 0; v < 256; ++v) {
        t.hex[v][0] = ',';
        t.hex[v][1] = kHex[v >> 4];
        t.hex[v][2] = kHex[v & 15];
        t.decimal[v][0] = ',';
        t.decimal[v][1] = static_cast<char>('0' + v / 100);
        t.decimal[v][2] = static_cast<char>('0' + v / 10 % 10);
        t.decimal[v][3] = static_cast<char>('0' + v % 10);
    }
    return t;
}();

#if defined(__SSE2__)
// The eight bytes of the 64 codes at bits (byte j from codes 8j .. 8j + 7,
// as byteValue), when all of them are plain 0s and 1s; false otherwise.
inline bool plainEightBytesAt(const std::uint8_t* bits, std::uint64_t& bytes) {
    auto codes = [&](unsigned h) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bits + 16 * h));
    };
    const __m128i c0 = codes(0), c1 = codes(1), c2 = codes(2), c3 = codes(3);
    const __m128i any = _mm_or_si128(_mm_or_si128(c0, c1), _mm_or_si128(c2, c3));
    const __m128i notPlain = _mm_and_si128(any, _mm_set1_epi8(static_cast<char>(0xFE)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(notPlain, _mm_setzero_si128())) != 0xFFFF) return false;
    // Each code's bit 0 to its byte's top bit (codes are 0 or 1 here).
    auto gather = [](__m128i c) {
        return static_cast<std::uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi16(c, 7))));
    };
    bytes = gather(c0) | gather(c1) << 16 | gather(c2) << 32 | gather(c3) << 48;
    return true;
}
#endif

}  // namespace

void LiveDecoder::appendDataBytes(std::size_t count) {
    if (opt_.raw) {
        // Raw bytes go to the ring alone, after the text before them.
        for (std::size_t k = 16; k + 19 <= count; k += 8) {
            flush();
            out_.rawByte(static_cast<std::uint8_t>(byteValue(bits_, count, k)));
        }
        return;
    }
    // The text is written through a local pointer: stores of characters may
    // alias any member, which would otherwise be read back after each one.
    char* t = text_ + used_;
    char* const last = text_ + sizeof text_ - 16;
    const bool decimal = opt_.decimal;
    const auto& texts = decimal ? kByteTexts.decimal : kByteTexts.hex;
    const std::size_t width = decimal ? 4 : 3;
    std::size_t k = 16;
#if defined(__SSE2__)
    // Eight plain bytes at a time (nearly all of a packet), while the last
    // of them is one to print and the text stays below last throughout.
    for (std::uint64_t bytes;
         k + 56 + 19 <= count && t + 32 <= last && plainEightBytesAt(bits_ + k, bytes); k += 64) {
        auto put = [&](unsigned j) {
            std::memcpy(t, texts[bytes >> (8 * j) & 0xFF], 4);
            t += width;
        };
        put(0), put(1), put(2), put(3), put(4), put(5), put(6), put(7);
    }
#endif
    for (; k + 19 <= count; k += 8) {
        if (t > last) break;  // never: the buffer holds the longest packet
        // (Most bytes are plain: their value without the call.)
        std::uint32_t v;
        if (!plainByteAt(bits_ + k, v)) v = byteValue(bits_, count, k);
        if (v < 256) {  // ",%03d" or ",%02X"
            std::memcpy(t, texts[v], 4);
            t += width;
        } else if (!decimal && v < 0x1000) {
            // A byte with SE0 or SE1 codes in it is worth more than 255
            // (at most three times): three digits.
            static constexpr char kHex[] = "0123456789ABCDEF";
            t[0] = ',';
            t[1] = kHex[v >> 8];
            t[2] = kHex[v >> 4 & 15];
            t[3] = kHex[v & 15];
            t += 4;
        } else if (decimal && v < 1000) {
            t[0] = ',';
            t[1] = static_cast<char>('0' + v / 100);
            t[2] = static_cast<char>('0' + v / 10 % 10);
            t[3] = static_cast<char>('0' + v % 10);
            t += 4;
        } else {
            t += text::cformat(t, 16, decimal ? ",%03d" : ",%02X", v);
        }
    }
    used_ = static_cast<std::size_t>(t - text_);
}

// A packet that no reading makes whole is printed all the same, with
// ",CRC ERROR" after its fields, so that its bytes are never taken for good
// ones. (Earlier versions printed such packets unmarked.)
void LiveDecoder::handlePacket(std::uint32_t start, std::size_t bits, bool whole) {
    // A SYNC one bit short is made whole by moving every bit one place later.
    // No bit is given up for it: a handshake holds just SYNC, PID and the end
    // of packet, so losing one would lose its PID. bits_ has room for the
    // extra code, since a packet ends long before the array does.
    std::size_t m = bits;
    switch (syncForm(bits_, bits)) {
        case SyncForm::Whole:
            break;
        case SyncForm::Short:
            m = realignShortSync(bits_, bits);
            break;
        case SyncForm::Bad:
            return;
    }

    used_ = 0;
    const Packet packet = packetOfPidLookedUp(pidOf(bits_, m));
    switch (packet) {
        case Packet::Setup:
        case Packet::Out:
        case Packet::In: {
            lastAddress_ = tokenAddress(bits_, m);
            lastEndpoint_ = tokenEndpoint(bits_, m);
            if (filtersPass(lastAddress_, lastEndpoint_)) {
                if (packet == Packet::Setup) {
                    append(" \n");
                    appendTime(start);
                    append(",SETUP");
                } else {
                    // A token whose handshake never came (no reply, a lost
                    // packet, an isochronous transfer) left its line open.
                    if (lineOpen_) append("\n");
                    appendTime(start);
                    append(",");
                    if (packet == Packet::Out)
                        append(" OUT ");
                    else
                        append(" IN  ");
                }
                appendNumber(",Add:", lastAddress_);
                appendNumber(",EndPoint:", lastEndpoint_);
                appendMark(whole);
                lineOpen_ = true;
            }
            setup_ = packet == Packet::Setup;
            break;
        }
        case Packet::Sof:
            if (opt_.showSof) {
                append("\n");
                appendTime(start);
                append(",SOF ");
                appendNumber("", sofFrame(bits_, m));
                appendMark(whole);
                // The next token follows on this line; with time stamps its time
                // would run straight into the frame number.
                if (opt_.timestamps) append(",");
                lineOpen_ = false;
            }
            setup_ = false;
            break;
        case Packet::Data0:
        case Packet::Data1: {
            const bool pass = filtersPass(lastAddress_, lastEndpoint_);
            if (setup_) {
                setup_ = false;
                SetupRequest request;
                if (readSetupRequest(bits_, m, request) && pass) {
                    char name[128];
                    append(name, formatRequest(name, sizeof name, request, RequestStyle::Live));
                }
            }
            if (pass) {
                if (packet == Packet::Data0)
                    append(",DATA0");
                else
                    append(",DATA1");
                appendDataBytes(m);
                appendMark(whole);
                lineOpen_ = true;
            }
            break;
        }
        case Packet::Ack:
        case Packet::Nak:
        case Packet::Stall:
            if (filtersPass(lastAddress_, lastEndpoint_)) {
                if (packet == Packet::Ack)
                    append(",ACK");
                else if (packet == Packet::Nak)
                    append(",NAK");
                else
                    append(",STALL ");
                appendMark(whole);
                append("\n");
                lineOpen_ = false;
            }
            break;
        case Packet::Unknown:
            break;
    }
    flush();
}

}  // namespace veltra::usb
