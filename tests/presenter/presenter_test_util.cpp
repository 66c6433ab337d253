/*
 * Shared setup for the presenter tests. Paths to test data are built under the compile-time
 * PRESENTER_DATA_DIR. Each parse starts from reset tables and drops its standard output. traceOf
 * switches the trace log on to a temporary file, runs the given code, switches it off and returns
 * the log with CR LF turned into LF. fillRing writes entries by hand into one stream's ring at a
 * chosen index.
 */
#include "presenter_test_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "presenter/protocol_parser.h"
#include "veltra.h"

namespace veltra::presenter::test {

std::string dataPath(const std::string& name) {
    return std::string(PRESENTER_DATA_DIR) + "/" + name;
}

namespace {
ParseResult run(bool file, const std::string& arg) {
    ResetPresenterTables();
    char error[2000] = {};
    // Standard output is captured during the parse and dropped, so it does not mix with the test
    // report.
    testing::internal::CaptureStdout();
    const int ok = file ? ParseProtocolFile(arg.c_str(), error, sizeof error)
                        : ParseProtocolText(arg.data(), arg.size(), error, sizeof error);
    testing::internal::GetCapturedStdout();
    return {ok, error};
}
}  // namespace

std::string traceOf(const std::function<void()>& run) {
    const std::string path =
        ::testing::TempDir() + "presenter_trace_" + std::to_string(::getpid()) + ".txt";
    std::remove(path.c_str());
    EXPECT_EQ(PresenterTraceFile(path.c_str()), 1);
    run();
    EXPECT_EQ(PresenterTraceFile(nullptr), 1);
    const std::string trace = veltra::test::lfText(readFile(path));
    std::remove(path.c_str());
    return trace;
}

ParseResult parseText(const std::string& text) {
    return run(false, text);
}
ParseResult parseFile(const std::string& path) {
    return run(true, path);
}

void fillRing(int stream, const std::vector<DataStreamEntry>& entries, std::uint32_t at) {
    DataStreamRing& r = gPresenter.rings[stream];
    r.packetStart = r.scan = r.write = at & kRingMask;
    // The epoch bump marks the ring as rewritten even when the indices come out the same as
    // before.
    ++r.epoch;
    for (const DataStreamEntry& e : entries) {
        r.entries[r.write] = e;
        r.write = (r.write + 1) & kRingMask;
    }
    // packetStart stays at the given index, while scan and write both end just past the last
    // entry.
    r.scan = r.write;
}

}  // namespace veltra::presenter::test
