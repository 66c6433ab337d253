// The USB packet layer shared by every USB decoder of the system: the live
// decoder of the USB plug-in and the two offline USB decoders of the pod
// driver. It knows nothing of samples or bit recovery; it starts from the
// line codes that a bit recovery produced and gives back packets: bit
// unstuffing, the SYNC rules, the PIDs, the token and request fields and the
// names of the standard requests.
//
// Why a header here: the plug-in and the driver are separate shared
// libraries, each built with hidden visibility, and neither may export this
// layer. Header-only inline code gives each library its own private copy of
// one source, with nothing to link. The CMake target veltra_protocols (an
// INTERFACE library defined in protocols/CMakeLists.txt) carries the include
// path of this folder: link it and include "usb_packet.h".
//
// Line codes, one per recovered bit:
//   0 the lines changed since the previous bit (an NRZI zero),
//   1 no change (an NRZI one),
//   2 both lines low (SE0, the end of a packet),
//   3 both lines high (SE1, never valid on the bus).
// A bit array holds the codes after unstuffing: indices 0-7 SYNC, 8-15 PID,
// 16 onward the packet's fields, each least significant bit first. Fields
// are read as the sum of code x 2^position, so a code 2 or 3 inside a field
// weighs two or three times its place; bits that were never received count
// as nothing.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace veltra::usb {

inline constexpr std::uint8_t kCodeChange = 0;
inline constexpr std::uint8_t kCodeSame = 1;
inline constexpr std::uint8_t kCodeSe0 = 2;
inline constexpr std::uint8_t kCodeSe1 = 3;

enum class Packet : std::uint8_t { Unknown, Setup, Out, In, Sof, Data0, Data1, Ack, Nak, Stall };

// The eight PID bits after SYNC (the four PID bits and their complement).
inline constexpr std::uint32_t kPidOut = 0xE1;
inline constexpr std::uint32_t kPidIn = 0x69;
inline constexpr std::uint32_t kPidSof = 0xA5;
inline constexpr std::uint32_t kPidSetup = 0x2D;
inline constexpr std::uint32_t kPidData0 = 0xC3;
inline constexpr std::uint32_t kPidData1 = 0x4B;
inline constexpr std::uint32_t kPidAck = 0xD2;
inline constexpr std::uint32_t kPidNak = 0x5A;
inline constexpr std::uint32_t kPidStall = 0x1E;

// The packet named by all eight PID bits (check nibble included).
constexpr Packet packetOfPid(std::uint32_t pid) {
    switch (pid) {
        case kPidSetup:
            return Packet::Setup;
        case kPidOut:
            return Packet::Out;
        case kPidIn:
            return Packet::In;
        case kPidSof:
            return Packet::Sof;
        case kPidData0:
            return Packet::Data0;
        case kPidData1:
            return Packet::Data1;
        case kPidAck:
            return Packet::Ack;
        case kPidNak:
            return Packet::Nak;
        case kPidStall:
            return Packet::Stall;
        default:
            return Packet::Unknown;
    }
}

namespace detail {
inline constexpr auto kPacketOfPid = [] {
    struct Table {
        Packet of[256];
    } t{};
    for (std::uint32_t v = 0; v < 256; ++v) t.of[v] = packetOfPid(v);
    return t;
}();
}  // namespace detail

// packetOfPid looked up in a table, for the readings of a busy bus: there
// tokens, DATA packets and handshakes take turns, and the comparisons'
// branches would follow them no better than chance.
constexpr Packet packetOfPidLookedUp(std::uint32_t pid) {
    return pid < 256 ? detail::kPacketOfPid.of[pid] : Packet::Unknown;
}

// The packet named by the four PID bits alone (the check nibble ignored).
constexpr Packet packetOfPidNibble(std::uint32_t pid4) {
    return packetOfPid((pid4 & 0x0F) | ((~pid4 & 0x0F) << 4));
}

// Eight bits at p, received and plain 0s and 1s (as nearly always), as one
// byte, bit k from bit p[k]: one multiplication gathers them, byte k of the
// word landing on bit k of the top byte, and no two partial products meet.
// False when one of them is an SE0 or SE1 code.
inline bool plainByteAt(const std::uint8_t* p, std::uint32_t& byte) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if (v & 0xFEFEFEFEFEFEFEFEull) return false;
    byte = static_cast<std::uint32_t>((v * 0x0102040810204080ull) >> 56);
    return true;
}

// Sum of code x 2^k over the width bits from first on; bits at or beyond
// count (never received) count as nothing. Eight plain bits at a time where
// they are.
inline std::uint32_t fieldValue(const std::uint8_t* bits, std::size_t count, std::size_t first,
                                unsigned width) {
    std::uint32_t v = 0;
    unsigned k = 0;
    for (std::uint32_t byte;
         k + 8 <= width && first + k + 8 <= count && plainByteAt(bits + first + k, byte); k += 8)
        v += byte << k;
    for (; k < width && first + k < count; ++k)
        v += static_cast<std::uint32_t>(bits[first + k]) << k;
    return v;
}

// The byte of the eight bits from first on (fieldValue of width 8).
inline std::uint32_t byteValue(const std::uint8_t* bits, std::size_t count, std::size_t first) {
    return fieldValue(bits, count, first, 8);
}

// Bit unstuffing: codes are copied into the bit array, except that after six
// codes in a row that are not 0 (1, 2 and 3 alike) the next code is dropped
// whatever it is, and the run starts again; a 0 ends the run.
//
// Unstuffer takes the codes one at a time, so that a bit recovery can
// unstuff while it goes; unstuff() does it over a whole code array. Neither
// branches on the codes: 0s and 1s come in no pattern that a branch
// predictor could learn, and this runs for every bit received.
struct Unstuffer {
    std::size_t count = 0;  // bits stored
    unsigned run = 0;

    void push(std::uint8_t* bits, std::uint8_t code) {
        const unsigned keep = run != 6;
        bits[count] = code;  // overwritten by the next code when dropped
        count += keep;
        run = (run + 1) & (0u - (keep & (code != 0)));
    }

    // n codes alike that are not 0 where the run stays within six (run + n
    // <= 6, so none is dropped), as n push()es leave the bits up to the
    // count, the count and the run. They are stored as eight at once: bits
    // must have room for eight codes from the count on, and the codes past
    // the new count are overwritten.
    void pushBeforeDrop(std::uint8_t* bits, std::uint8_t code, std::size_t n) {
        const std::uint64_t eight = code * std::uint64_t{0x0101'0101'0101'0101};
        std::memcpy(bits + count, &eight, sizeof eight);
        count += n;
        run += static_cast<unsigned>(n);
    }

    // n codes alike that are not 0 (a level held over several bit times),
    // as n push()es leave the array, the count and the run: after the run
    // reaches six, one code in every seven is dropped. A held level is
    // mostly a few codes, so they are stored one by one, without a call.
    void pushRun(std::uint8_t* bits, std::uint8_t code, std::size_t n) {
        const std::size_t beforeDrop = 6 - run;
        std::size_t kept = n;
        bool lastDropped = false;
        if (n <= beforeDrop) {
            run += static_cast<unsigned>(n);
        } else {
            const std::size_t after = n - beforeDrop - 1;
            kept = beforeDrop + after / 7 * 6 + after % 7;
            run = static_cast<unsigned>(after % 7);
            // The last push() stored its code where the next one goes.
            lastDropped = run == 0;
        }
        const std::size_t stored = kept + (lastDropped ? 1 : 0);
        for (std::size_t k = 0; k < stored; ++k) bits[count + k] = code;
        count += kept;
    }
};

// Returns the number of bits; bits must have room for count entries.
inline std::size_t unstuff(const std::uint8_t* codes, std::size_t count, std::uint8_t* bits) {
    Unstuffer u;
    for (std::size_t k = 0; k < count; ++k) u.push(bits, codes[k]);
    return u.count;
}

// The SYNC at bits 0-7. A bit counts as 0 or 1 only when its code is
// exactly that, and only when it was received.
//   Whole: bits 1-6 zero and bit 7 one (bit 0 is not looked at, a misread
//          first bit);
//   Short: bits 1-5 zero and bit 6 one, a SYNC one bit short: the bits
//          belong one place later;
//   Bad:   anything else; the packet is dropped.
enum class SyncForm : std::uint8_t { Bad, Whole, Short };

inline SyncForm syncForm(const std::uint8_t* bits, std::size_t count) {
    if (count >= 8) {
        // All eight at once: byte k of the word is bit k.
        std::uint64_t v;
        std::memcpy(&v, bits, 8);
        if ((v & 0xFFFFFFFFFFFFFF00ull) == 0x0100000000000000ull) return SyncForm::Whole;
        if ((v & 0x00FFFFFFFFFFFF00ull) == 0x0001000000000000ull) return SyncForm::Short;
        return SyncForm::Bad;
    }
    auto is = [&](std::size_t k, std::uint8_t v) { return k < count && bits[k] == v; };
    auto zeros = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k <= to; ++k)
            if (!is(k, 0)) return false;
        return true;
    };
    if (zeros(1, 6) && is(7, 1)) return SyncForm::Whole;
    if (zeros(1, 5) && is(6, 1)) return SyncForm::Short;
    return SyncForm::Bad;
}

// A short SYNC made whole: every bit moves one place later (bit 0 stays and
// is doubled) and none is lost, so the count grows by one. bits must have
// room for count + 1 entries.
inline std::size_t realignShortSync(std::uint8_t* bits, std::size_t count) {
    std::memmove(bits + 1, bits, count);
    return count + 1;
}

// True when the width codes from first on were all received and are plain
// 0s and 1s (no SE0 or SE1 among them).
inline bool plainBits(const std::uint8_t* bits, std::size_t count, std::size_t first,
                      std::size_t width) {
    if (first + width > count) return false;
    std::size_t k = first;
    for (std::uint32_t byte; k + 8 <= first + width; k += 8)
        if (!plainByteAt(bits + k, byte)) return false;
    for (; k < first + width; ++k)
        if (bits[k] > 1) return false;
    return true;
}

// The PID value at bits 8-15; a packet too short to hold it has none (the
// result then names no packet).
inline std::uint32_t pidOf(const std::uint8_t* bits, std::size_t count) {
    return count >= 16 ? fieldValue(bits, count, 8, 8) : 0x100;
}

// Token fields: address at bits 16-22, endpoint at 23-26; SOF frame number
// at 16-26.
inline std::uint32_t tokenAddress(const std::uint8_t* bits, std::size_t count) {
    return fieldValue(bits, count, 16, 7);
}
inline std::uint32_t tokenEndpoint(const std::uint8_t* bits, std::size_t count) {
    return fieldValue(bits, count, 23, 4);
}
inline std::uint32_t sofFrame(const std::uint8_t* bits, std::size_t count) {
    return fieldValue(bits, count, 16, 11);
}

// The request of a SETUP transaction's DATA packet: bRequest at bit 24,
// wValue at 32, wIndex at 48, wLength at 64, low byte first. The request
// type byte (bit 16) is not looked at.
struct SetupRequest {
    std::uint32_t request = 0;
    std::uint32_t value = 0;
    std::uint32_t index = 0;
    std::uint32_t length = 0;
};

// Bits that a DATA packet must hold for its request to be read.
inline constexpr std::size_t kSetupRequestBits = 80;

// Reads the request; false (and nothing read) when the packet ends before
// the last request bit, so no field is made of bits that never came.
inline bool readSetupRequest(const std::uint8_t* bits, std::size_t count, SetupRequest& out) {
    if (count < kSetupRequestBits) return false;
    out.request = fieldValue(bits, count, 24, 8);
    out.value = fieldValue(bits, count, 32, 16);
    out.index = fieldValue(bits, count, 48, 16);
    out.length = fieldValue(bits, count, 64, 16);
    return true;
}

// ---- Request names ---------------------------------------------------------

// The two text forms: the live extractor's comma-separated pieces
// (",GET_STATUS", ",GET DESCRIPTOR DEVICE,Length:18") and the offline
// decoders' blank-terminated ones ("GET_STATUS ", "GET DESCRIPTOR DEVICE
// Length:18").
enum class RequestStyle { Live, Decoder };

// Name of a descriptor type (high byte of wValue of GET DESCRIPTOR), or
// null for types that have no name here.
constexpr const char* descriptorTypeName(std::uint32_t type) {
    switch (type) {
        case 1:
            return "DEVICE";
        case 2:
            return "CONFIG";
        case 3:
            return "STRING";
        default:
            return nullptr;
    }
}

namespace detail {
struct TextOut {
    char* at;
    char* end;
    void put(const char* s) {
        const std::size_t n = std::strlen(s);
        const std::size_t room = static_cast<std::size_t>(end - at);
        const std::size_t k = n < room ? n : room;
        std::memcpy(at, s, k);
        at += k;
    }
    void put(std::uint32_t v) {
        // "%d" of the value: fields are at most 16 bits of codes up to 3, so
        // they never reach the sign bit.
        char tmp[16];
        const auto r = std::to_chars(tmp, tmp + sizeof tmp, static_cast<std::int32_t>(v));
        *r.ptr = '\0';
        put(tmp);
    }
};
}  // namespace detail

// Writes the text of a standard request into out (at most size - 1
// characters, always terminated) and returns its length; an empty text for
// codes that name no standard request (2, 4 and above 12).
inline std::size_t formatRequest(char* out, std::size_t size, const SetupRequest& r,
                                 RequestStyle style) {
    if (size == 0) return 0;
    detail::TextOut t{out, out + size - 1};
    const bool live = style == RequestStyle::Live;
    auto simple = [&](const char* name) {
        if (live) t.put(",");
        t.put(name);
        if (!live) t.put(" ");
    };
    switch (r.request) {
        case 0:
            simple("GET_STATUS");
            break;
        case 1:
            simple("CLEAR_FEATURE");
            break;
        case 3:
            simple("SET_FEATURE");
            break;
        case 5:
            t.put(live ? ",SET_ADDRESS " : "SET_ADDRESS ");
            t.put(r.value);
            break;
        case 6: {
            t.put(live ? ",GET DESCRIPTOR " : "GET DESCRIPTOR ");
            if (const char* type = descriptorTypeName(r.value >> 8)) {
                t.put(type);
                if (!live) t.put(" ");
            }
            t.put(live ? ",Length:" : "Length:");
            t.put(r.length);
            break;
        }
        case 7:
            simple("SET_DESCRIPTOR");
            break;
        case 8:
            simple("GET_CONFIGURATION");
            break;
        case 9:
            t.put(live ? ",SET_CONFIGURATION " : "SET_CONFIGURATION ");
            t.put(r.value);
            break;
        case 10:
            simple("GET_INTERFACE");
            break;
        case 11:
            t.put(live ? ",SET_INTERFACE Alt Setting:" : "SET_INTERFACE Alt Setting:");
            t.put(r.value);
            t.put("  Interface:");
            t.put(r.index);
            break;
        case 12:
            simple("SYNC_FRAME");
            break;
        default:
            break;
    }
    *t.at = '\0';
    return static_cast<std::size_t>(t.at - out);
}

}  // namespace veltra::usb
