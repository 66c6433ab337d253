// The properties that ctest holds for the suites that veltra_add_test
// registers, read back from ctest's own listing of this build tree: each
// suite has its time limit, and its labels are the ones given (a property
// list that slipped by one place once made "TIMEOUT" a label and dropped
// the time limit).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string ctestListing() {
    const std::string command = std::string("\"") + VELTRA_CTEST +
                                "\" --show-only=json-v1 --test-dir \"" + VELTRA_BUILD_DIR +
                                "\" 2>/dev/null";
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[65536];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            out.append(chunk, n);
        ::pclose(pipe);
    }
    return out;
}

struct Listed {
    std::string name;
    bool discovered = false;  // a GoogleTest suite, run with a --gtest_filter
    std::string timeout;      // the TIMEOUT value as listed, or empty
    std::vector<std::string> labels;
};

// The pieces of ctest's pretty-printed JSON that matter here: each test
// begins with its "command" array; a property is a "name" line followed by
// its "value".
std::vector<Listed> parse(const std::string& json) {
    std::vector<Listed> tests;
    const std::string start = "\"command\" :";
    for (std::size_t at = json.find(start); at != std::string::npos;) {
        const std::size_t next = json.find(start, at + 1);
        const std::string test =
            json.substr(at, next == std::string::npos ? std::string::npos : next - at);
        at = next;
        Listed t;
        t.discovered = test.find("--gtest_filter=") != std::string::npos;
        const std::size_t name = test.find("\"name\" : \"");
        if (name != std::string::npos) {
            const std::size_t from = name + 10;
            t.name = test.substr(from, test.find('"', from) - from);
        }
        const std::size_t timeout = test.find("\"name\" : \"TIMEOUT\"");
        if (timeout != std::string::npos) {
            const std::size_t value = test.find("\"value\" : ", timeout);
            const std::size_t from = value + 10;
            t.timeout = test.substr(from, test.find_first_of("\r\n", from) - from);
        }
        const std::size_t labels = test.find("\"name\" : \"LABELS\"");
        if (labels != std::string::npos) {
            const std::size_t open = test.find('[', labels);
            const std::size_t close = test.find(']', open);
            for (std::size_t q = test.find('"', open); q < close; q = test.find('"', q + 1)) {
                const std::size_t end = test.find('"', q + 1);
                t.labels.push_back(test.substr(q + 1, end - q - 1));
                q = end;
            }
        }
        tests.push_back(std::move(t));
    }
    return tests;
}

// The first few names of a list and how long it is.
std::string shortList(const std::vector<std::string>& names) {
    std::string out = std::to_string(names.size()) + " suites:";
    for (std::size_t i = 0; i < names.size() && i < 5; ++i) out += " " + names[i];
    return out;
}

TEST(TestRegistration, EverySuiteHasItsTimeLimitAndOnlyItsLabels) {
    const std::vector<Listed> tests = parse(ctestListing());
    int discovered = 0;
    bool sawThisOne = false;
    std::vector<std::string> noLimit, wrongLabel;
    for (const Listed& t : tests) {
        if (!t.discovered) continue;
        ++discovered;
        sawThisOne |= t.name == "TestRegistration";
        if (t.timeout.rfind(VELTRA_SUITE_TIMEOUT, 0) != 0) noLimit.push_back(t.name);
        for (const std::string& label : t.labels) {
            if (label == "TIMEOUT" || label == "ENVIRONMENT" || label == VELTRA_SUITE_TIMEOUT)
                wrongLabel.push_back(t.name + "=" + label);
        }
    }
    EXPECT_TRUE(sawThisOne) << "ctest's listing of " << VELTRA_BUILD_DIR << " was not read";
    EXPECT_GT(discovered, 1);
    EXPECT_TRUE(noLimit.empty()) << "no " VELTRA_SUITE_TIMEOUT " s time limit: "
                                 << shortList(noLimit);
    EXPECT_TRUE(wrongLabel.empty()) << "a property taken for a label: " << shortList(wrongLabel);
}

}  // namespace
