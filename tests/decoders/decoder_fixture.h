// Common ground of the decoder tests: a sample buffer installed as the
// driver's capture state, a temporary output file, and a presenter that
// records every entry a decoder sends (and passes it on to the presenter's
// decode feed, so that protocol files and packet files work as in use).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../common/text_file.h"
#include "capture/capture_state.h"
#include "decoders/decode_frame.h"
#include "veltra.h"

namespace veltra::test {

// One call to the presenter's send, with the fields in the same order as send's parameters. The
// defaulted == lets tests compare whole vectors of entries.
struct Entry {
    std::uint32_t sample;
    std::uint8_t data;
    std::uint8_t bits;
    std::uint8_t channel;
    std::uint8_t isEvent;
    std::uint32_t text;
    bool operator==(const Entry&) const = default;
};
// Builds an event entry: the code goes in data, bits is 0 and isEvent is 1. The channel is 1
// unless given.
inline Entry ev(std::uint32_t sample, std::uint8_t code, std::uint32_t text,
                std::uint8_t channel = 1) {
    return Entry{sample, code, 0, channel, 1, text};
}
// Builds a data entry with isEvent 0; the channel is 1 unless given.
inline Entry dat(std::uint32_t sample, std::uint8_t value, std::uint8_t bits, std::uint32_t text,
                 std::uint8_t channel = 1) {
    return Entry{sample, value, bits, channel, 0, text};
}
// Lets gtest print entries in failure messages the way tests write them. For example, ev(10, 0x3,
// 2) prints as "ev(10, 0x3, text 2, ch 1)".
inline void PrintTo(const Entry& e, std::ostream* os) {
    *os << (e.isEvent ? "ev(" : "dat(") << e.sample << ", 0x" << std::hex << int(e.data)
        << std::dec;
    // Events leave out bits, since ev always stores 0 there.
    if (!e.isEvent) *os << ", " << int(e.bits);
    *os << ", text " << e.text << ", ch " << int(e.channel) << ")";
}

// Holds what the recording hooks saw: every entry in send order, plus how many times init and
// close ran.
struct PresenterLog {
    std::vector<Entry> entries;
    int initialized = 0;
    int closed = 0;
    // When set, the start fails with this message.
    std::string failWith;
};
// The hooks are static functions with no fixture instance, so they share this one log. SetUp
// clears it before each test.
inline PresenterLog& Log() {
    static PresenterLog log;
    return log;
}

inline std::string tempPath(const std::string& name) {
    // The process id keeps concurrent runs of the test binary from sharing files.
    return ::testing::TempDir() + "veltra_dec_" + std::to_string(::getpid()) + "_" + name;
}
inline std::string writeTemp(const std::string& name, const std::string& text) {
    const std::string path = tempPath(name);
    // The unnamed stream is flushed and closed at the end of this statement, so the file is
    // complete before the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

class DecoderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The capture state and the current hooks are saved before anything is replaced, so
        // TearDown can put both back.
        saved_ = gCapture;
        hooks_ = decode::Presenter();
        decode::Presenter() = decode::PresenterHooks{&init, &send, &close};
        Log() = PresenterLog{};
        DecodeSetName("");
        StartTimestamp(0);
        // Parameterised test names contain '/', which would act as a path separator in the file
        // name. For example, "Case/3" becomes "Case_3.txt".
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '_';
        out = tempPath(name + ".txt");
        packets = out + ".pkt";
    }
    void TearDown() override {
        gCapture = saved_;
        decode::Presenter() = hooks_;
        DecodeSetName("");
        StartTimestamp(0);
        // std::remove only returns an error when a test never wrote the file, and that result is
        // ignored.
        std::remove(out.c_str());
        std::remove(packets.c_str());
    }

    // Installs the buffer as the driver's sample buffer.
    void useBuffer(std::vector<std::uint32_t>& words, std::uint32_t trigger = 0) {
        // Only the pointer is kept, so the vector must outlive the decode and must not grow in the
        // meantime.
        gCapture.sampleBuffer = words.data();
        gCapture.bigBufferLength = static_cast<std::uint32_t>(words.size());
        gCapture.triggerIndex = trigger;
    }
    // output() turns CR LF into LF through lfText; rawOutput() keeps the bytes as written.
    std::string output() const { return lfText(readFile(out)); }
    std::string rawOutput() const { return readFile(out); }
    const std::vector<Entry>& entries() const { return Log().entries; }

    std::string out;
    std::string packets;
    char error[decode::kErrorTextSize] = "";

  private:
    // The default hooks are fetched once, on the first call, and shared by every later test.
    static const decode::PresenterHooks& feed() {
        static const decode::PresenterHooks hooks = decode::DefaultPresenterHooks();
        return hooks;
    }
    static std::int32_t init(const char* protocol, const char* packet, std::int32_t rate,
                             char* errorText) {
        ++Log().initialized;
        if (!Log().failWith.empty()) {
            // Puts the test's message into errorText and returns 0 without calling the real
            // presenter, so nothing is opened.
            std::snprintf(errorText, 2000, "%s", Log().failWith.c_str());
            return 0;
        }
        return feed().initialize(protocol, packet, rate, errorText);
    }
    static std::int32_t send(std::int32_t stream, std::uint32_t sample, std::uint8_t data,
                             std::uint8_t bits, std::uint8_t channel, std::uint8_t isEvent,
                             std::uint32_t text) {
        // The entry is recorded before forwarding, so it is logged whatever the presenter's send
        // returns.
        Log().entries.push_back(Entry{sample, data, bits, channel, isEvent, text});
        return feed().send(stream, sample, data, bits, channel, isEvent, text);
    }
    static std::int32_t close() {
        ++Log().closed;
        return feed().close();
    }

    // A full copy of the capture state, restored in TearDown.
    CaptureState saved_;
    decode::PresenterHooks hooks_{};
};

// A protocol file that only opens the presenter: one protocol with the
// default framing and one layout.
inline const char* kPlainProtocol = "[PROTOCOL]\nNAME = P\n[FIELDS]\nFIELDS\nB.8.H\n";

}  // namespace veltra::test
