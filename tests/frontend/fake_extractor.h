// A plug-in stand-in for the front end's tests: text waiting in a ring that
// the test fills, overflow codes to report, and a log of the calls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "logic/monitor.h"
#include "logic/plugin_binding.h"

namespace veltra::frontend::testing {

class FakeExtractor final : public Extractor {
  public:
    std::int32_t openFile(const std::string& path) override {
        calls.push_back("open " + path);
        return openResult;
    }
    std::int32_t start(std::span<const std::uint32_t> args) override {
        calls.push_back("start");
        startArgs.assign(args.begin(), args.end());
        return startResult;
    }
    std::uint8_t overflow() override {
        pollLog.push_back("overflow");
        if (overflows.empty()) return 0;
        const std::uint8_t code = overflows.front();
        overflows.pop_front();
        return code;
    }
    std::uint32_t count() override {
        pollLog.push_back("count");
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(waiting, 0xFFFFFFFFu));
    }
    std::uint8_t getNextData(std::uint8_t* buffer, std::uint32_t length) override {
        takes.push_back(length);
        if (waiting == 0) return 0;
        // Byte i of the whole stream is 'a' + i % 26, so what is shown can be
        // checked against what was taken.
        // Only the head can be shown; the rest of a large take stays unwritten.
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(length, 4096); ++i)
            buffer[i] = static_cast<std::uint8_t>('a' + (taken + i) % 26);
        taken += length;
        waiting -= std::min<std::uint64_t>(waiting, length);
        return 1;
    }
    std::int32_t stop() override {
        calls.push_back("stop");
        return 1;
    }
    std::int32_t closeFile() override {
        calls.push_back("close");
        return fileErrno == 0 ? 1 : 0;
    }
    std::int32_t fileError(std::uint64_t* held) override {
        if (held) *held = fileHeld;
        return fileErrno;
    }

    std::int32_t openResult = 1;
    std::int32_t startResult = 1;
    std::int32_t fileErrno = 0;  // VeltraFileError's errno, with fileHeld bytes
    std::uint64_t fileHeld = 0;
    std::uint64_t waiting = 0;
    std::uint64_t taken = 0;
    std::deque<std::uint8_t> overflows;
    std::vector<std::string> calls;
    std::vector<std::string> pollLog;  // "overflow" and "count", in the order of the calls
    std::vector<std::uint32_t> startArgs;
    std::vector<std::uint32_t> takes;
};

// Nine fakes, one per bus tab.
class FakePlugins final : public ExtractorSource {
  public:
    Extractor& extractor(int tab) override {
        lastTab = tab;
        return fakes[static_cast<std::size_t>(tab)];
    }
    FakeExtractor& operator[](int tab) { return fakes[static_cast<std::size_t>(tab)]; }
    std::array<FakeExtractor, kBusTabCount> fakes;
    int lastTab = -1;
};

// The text of the first n bytes of the fake's stream.
inline std::string streamText(std::uint64_t from, std::uint64_t n) {
    std::string s;
    for (std::uint64_t i = 0; i < n; ++i) s += static_cast<char>('a' + (from + i) % 26);
    return s;
}

}  // namespace veltra::frontend::testing
