// A live decoder's output kept in memory, for the decoders that write through
// a LiveOutput (the buses whose raw mode hands out data bytes).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "live_output.h"

namespace veltra::test {

// Keeps the text and, in raw mode, the raw bytes. Raw bytes also appear in
// the text as "<XX>" so that their place among the texts is checked.
class CaptureOutput final : public extractor::LiveOutput {
  public:
    void text(const char* s, std::size_t length) override { all.append(s, length); }
    void rawByte(std::uint8_t byte) override {
        char t[8];
        std::snprintf(t, sizeof t, "<%02X>", byte);
        all += t;
        raw.push_back(byte);
    }
    std::string all;
    std::vector<std::uint8_t> raw;
};

}  // namespace veltra::test
