// The presenter fed from outside: a protocol file of the test set (chosen by
// the first byte) and a stream of entries made from the rest. The rings keep
// their invariants, and every packet line ends with "EoP, ,a,b", a <= b.
//
// Input: byte 0 protocol and sample rate; then 6 bytes an entry: data, bits
// (0-8), channel and event flag, sample step, text step, and how much the
// decoder's text offset runs ahead.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_file.h"
#include "presenter/decode_feed.h"
#include "presenter/presenter_state.h"
#include "presenter/stream_ring.h"
#include "presenter_fuzz_util.h"
#include "veltra.h"

using namespace veltra::presenter;
using veltra::fuzz::require;

namespace {

// The protocol files an input chooses from, by its first byte. Kept inputs
// rely on this order: add new files at the end.
constexpr const char* kProtocolFiles[] = {
    "bitwise.pro",          "cases/beyond.pro",
    "cases/bytelen.pro",    "cases/evend.pro",
    "cases/frame.pro",      "cases/lenfield.pro",
    "cases/next.pro",       "cases/signal.pro",
    "cases/signalwrap.pro", "cases/valueexclude.pro",
    "events.pro",           "flags.pro",
    "flags_crlf_mixed.pro", "layered.pro",
    "timeout.pro",
};

std::vector<std::string> loadProtocols() {
    std::vector<std::string> texts;
    for (const char* name : kProtocolFiles) {
        std::ifstream in(std::string(PRESENTER_DATA_DIR) + "/" + name, std::ios::binary);
        if (!in) std::abort();
        texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return texts;
}

void checkRings() {
    for (int s = 0; s < kProtocols; ++s) {
        const DataStreamRing& r = gPresenter.rings[s];
        require(r.packetStart < kRingSize && r.scan < kRingSize && r.write < kRingSize);
        require(RingCount(r.packetStart, r.scan) <= RingCount(r.packetStart, r.write));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::string> protocols = loadProtocols();
    static veltra::fuzz::InputFile protocolFile;
    static veltra::fuzz::InputFile packetFile;
    if (size < 1) return 0;
    veltra::fuzz::QuietStdout quiet;
    const std::string& protocol = protocols[data[0] % protocols.size()];
    static constexpr std::int32_t kRates[] = {1000000, 0, 24000000, 12345};
    const std::int32_t rate = kRates[(data[0] / protocols.size()) % 4];
    const char* protocolPath =
        protocolFile.fill(reinterpret_cast<const std::uint8_t*>(protocol.data()), protocol.size());
    const char* packetPath = packetFile.fill(nullptr, 0);
    char error[2000] = {};
    require(BeginDecodeRun(protocolPath, packetPath, rate, error) == 1);

    std::uint32_t sample = 0;
    std::uint32_t text = 0;
    std::uint32_t reached = 0;
    for (std::size_t i = 1; i + 6 <= size && i < 1 + 6 * 4096; i += 6) {
        const std::uint8_t* e = data + i;
        const std::uint8_t bits = e[1] % 9;
        const std::uint8_t channel = (e[2] & 1) + 1;
        const std::uint8_t isEvent = (e[2] >> 1) & 1;
        sample += e[3];
        text += e[4] & 0x0F;
        reached = std::max(reached, text + (e[5] & 0x0F));
        require(FeedDecodeEntry(0, sample, e[0], isEvent ? 0 : bits, channel, isEvent, text,
                                reached) == 0);
        checkRings();
    }
    FeedDecodeEntry(0, sample, kEndOfData, 0, 1, 1, reached, reached);
    checkRings();
    EndDecodeRun();

    std::ifstream in(packetPath, std::ios::binary);
    veltra::fuzz::checkPacketFile(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    return 0;
}
