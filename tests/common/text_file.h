// Reading back the files that the code under test writes.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace veltra::test {

// The file's bytes as they are (an empty text when it cannot be read).
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The file's text with CR LF turned back into LF. A bare LF is marked
// "<bare LF>", so that a comparison with the expected text fails where it
// stands.
inline std::string lfText(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) out += "<bare LF>";
        out += bytes[i];
    }
    return out;
}

}  // namespace veltra::test
