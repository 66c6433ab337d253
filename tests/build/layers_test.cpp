// The layers stand in one direction: no source of a lower layer includes a
// header of the simulator, and the shipped driver library holds none of the
// simulator's code (tests and the demo load it as a library of its own).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The path of an #include line, or empty for any other line.
std::string_view includedPath(std::string_view line) {
    auto skipBlanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
    };
    skipBlanks();
    if (line.empty() || line.front() != '#') return {};
    line.remove_prefix(1);
    skipBlanks();
    if (!line.starts_with("include")) return {};
    line.remove_prefix(7);
    skipBlanks();
    if (line.empty() || (line.front() != '"' && line.front() != '<')) return {};
    return line.substr(1);
}

struct ForbiddenInclude {
    const char* folder;  // below the source tree
    const char* prefix;  // of the quoted include path
};

class Layers : public ::testing::TestWithParam<ForbiddenInclude> {};

TEST_P(Layers, NoSourceIncludesTheLayerAboveOrBeside) {
    const std::filesystem::path root = std::filesystem::path(VELTRA_SOURCE_DIR) / GetParam().folder;
    std::vector<std::string> offenders;
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".c")) continue;
        ++files;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            if (includedPath(line).starts_with(GetParam().prefix))
                offenders.push_back(entry.path().string() + ": " + line);
        }
    }
    EXPECT_GT(files, 0) << root;
    for (const std::string& o : offenders) ADD_FAILURE() << o;
}

INSTANTIATE_TEST_SUITE_P(Sources, Layers,
                         ::testing::Values(ForbiddenInclude{"driver", "sim/"},
                                           ForbiddenInclude{"platform", "sim/"}),
                         [](const auto& p) { return std::string(p.param.folder); });

std::string symbols(const std::string& library) {
    const std::string command =
        std::string("\"") + VELTRA_NM + "\" -C \"" + library + "\" 2>/dev/null";
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[65536];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            out.append(chunk, n);
        ::pclose(pipe);
    }
    return out;
}

TEST(ShippedDriver, HoldsNoSimulatorCode) {
    const std::string all = symbols(VELTRA_DRIVER_LIBRARY);
    ASSERT_NE(all.find("EnumerateKQPods"), std::string::npos) << "no symbol table to check";
    EXPECT_EQ(all.find("veltra::sim::"), std::string::npos);
    EXPECT_EQ(all.find("veltraMakeSimulatedBus"), std::string::npos);
    // The simulator library itself does hold it: the check above looks in
    // the right place.
    EXPECT_NE(symbols(VELTRA_SIM_LIBRARY).find("veltra::sim::"), std::string::npos);
}

}  // namespace
