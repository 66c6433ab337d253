// Protocol description files from outside: the parser must stay inside its
// tables and its text whatever it reads, and report an error within the
// caller's 2,000 characters. A file that parses then frames and prints a
// fixed stream of entries, whose packet file must keep its line format.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_file.h"
#include "presenter/decode_feed.h"
#include "presenter/presenter_state.h"
#include "presenter/protocol_parser.h"
#include "presenter_fuzz_util.h"
#include "veltra.h"

using namespace veltra::presenter;
using veltra::fuzz::require;

namespace {

// Checks that every count stays inside its fixed table, that the text ends with a terminator at
// kTextSize, and that start and end widths are 1 to 32, the widths only when ok is nonzero.
void checkTables(int ok) {
    const PresenterState& s = gPresenter;
    require(s.parser.protocolCount >= 0 && s.parser.protocolCount <= kProtocols);
    require(s.textLength <= kTextSize && s.text[kTextSize] == '\0');
    for (int p = 0; p < kProtocols; ++p) {
        const ProtocolSpec& spec = s.protocols[p];
        // Value and step counts must stay strictly below their slot counts, while lookup tables
        // may fill all kLookupTables.
        require(spec.startValueCount < kValueSlots && spec.endValueCount < kValueSlots);
        require(spec.decodeStepCount < kStepSlots && spec.lookupTableCount <= kLookupTables);
        require(s.layoutCount[p] >= 0 && s.layoutCount[p] <= kMaxLayouts);
        if (ok)
            require(spec.startBits >= 1 && spec.startBits <= 32 && spec.endBits >= 1 &&
                    spec.endBits <= 32);
        for (int l = 0; l < s.layoutCount[p]; ++l)
            require(s.fieldCount[p][l] >= 0 && s.fieldCount[p][l] <= kMaxFields);
    }
}

// Bytes, escapes, events of every kind on both channels and single bits.
void feedFixedStream() {
    struct Item {
        std::uint8_t data, bits, channel, isEvent;
    };
    // Each item is data, bits, channel, event flag; events carry zero bits.
    static constexpr Item kItems[] = {
        {0x31, 0, 2, 1}, {0x7E, 8, 1, 0}, {0x01, 8, 1, 0}, {0x04, 8, 1, 0}, {0x7D, 8, 1, 0},
        {0x5E, 8, 1, 0}, {0x04, 0, 1, 1}, {0xA5, 8, 2, 0}, {0x7E, 8, 1, 0}, {0x01, 0, 1, 1},
        {0x03, 8, 1, 0}, {0x1, 1, 1, 0},  {0x0, 1, 1, 0},  {0x1, 1, 2, 0},  {0x08, 0, 2, 1},
        {0x02, 0, 1, 1}, {0x30, 0, 1, 1}, {0x7E, 8, 1, 0}, {0x41, 8, 1, 0}, {0x2C, 8, 2, 0},
        {0x05, 3, 1, 0}, {0x02, 0, 2, 1}, {0x7F, 0, 1, 1},
    };
    std::uint32_t sample = 0;
    // Three rounds of the 23 items, with samples stepping by 40 up to 2,760; each entry's text
    // offset equals its sample and reached runs 7 ahead.
    for (int round = 0; round < 3; ++round) {
        for (const Item& item : kItems) {
            sample += 40;
            FeedDecodeEntry(0, sample, item.data, item.bits, item.channel, item.isEvent, sample,
                            sample + 7);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static veltra::fuzz::InputFile protocolFile;
    static veltra::fuzz::InputFile packetFile;
    veltra::fuzz::QuietStdout quiet;
    // 2,000 bytes for the parser and one guard byte after them.
    char error[2001];

    // The guard pattern shows any write past the 2,000 bytes; error[0] starts empty so that a
    // success has nothing to clear.
    std::memset(error, 0x5A, sizeof error);
    error[0] = '\0';
    // Cleared first, so that tables from an earlier input cannot pass checkTables for this one.
    ResetPresenterTables();
    const int ok = ParseProtocolText(reinterpret_cast<const char*>(data), size, error, 2000);
    require(error[2000] == 0x5A);
    require(std::memchr(error, '\0', 2000) != nullptr);
    // Success and an empty message must go together.
    require(ok == 1 ? error[0] == '\0' : error[0] != '\0');
    checkTables(ok);

    const char* packetPath = packetFile.fill(nullptr, 0);
    std::memset(error, 0, sizeof error);
    // The same bytes, read back from a file, must start a run exactly when the direct parse
    // succeeded.
    const int started = BeginDecodeRun(protocolFile.fill(data, size), packetPath, 1000000, error);
    require(started == ok);
    checkTables(started);
    if (started) {
        feedFixedStream();
        EndDecodeRun();
        std::ifstream in(packetPath, std::ios::binary);
        veltra::fuzz::checkPacketFile(
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    return 0;
}
