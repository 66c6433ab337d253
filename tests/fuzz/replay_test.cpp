// Runs a fuzz harness over its seed corpus and over the inputs that once made
// it fail, so every ordinary test run (and the sanitizer builds) replays them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void replayFolder(const std::filesystem::path& folder) {
    if (!std::filesystem::is_directory(folder)) return;
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.string());
        std::ifstream in(input, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
}

// The suite is named after the harness, so each has its own ctest names.
TEST(VELTRA_FUZZ_SUITE, SeedCorpus) {
    ASSERT_TRUE(std::filesystem::is_directory(VELTRA_FUZZ_CORPUS)) << "every harness has seeds";
    replayFolder(VELTRA_FUZZ_CORPUS);
}

TEST(VELTRA_FUZZ_SUITE, KeptCrashes) {
    replayFolder(VELTRA_FUZZ_CRASHES);
}

}  // namespace
