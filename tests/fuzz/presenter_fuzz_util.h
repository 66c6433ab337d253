// What the presenter harnesses share: silencing the presenter's trace on
// standard output while an input runs (it would slow the fuzzer down and
// flood the replay tests' output).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz_file.h"

namespace veltra::fuzz {

class QuietStdout {
  public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::close(null);
        }
    }
    ~QuietStdout() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, 1);
            ::close(saved_);
        }
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

  private:
    int saved_;
};

// Every line of a packet file is a debug row or a packet line; both end in
// "EoP, ," and two text positions a,b with a <= b, and a CR LF.
inline void checkPacketFile(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        require(!line.empty() && line.back() == '\r');
        line.pop_back();
        const std::size_t eop = line.rfind("EoP, ,");
        require(eop != std::string::npos);
        const std::string tail = line.substr(eop + 6);
        char* end = nullptr;
        const unsigned long a = std::strtoul(tail.c_str(), &end, 10);
        require(*end == ',');
        const unsigned long b = std::strtoul(end + 1, &end, 10);
        require(*end == '\0');
        require(a <= b);
    }
}

}  // namespace veltra::fuzz
