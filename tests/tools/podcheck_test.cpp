// veltra-podcheck as a user runs it: its exit status says what its report
// says (a test that matched only the output let an exit status of 1 after
// "Pods found: 1" through), and an answer that could not be written is a
// failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../common/program_run.h"

namespace {

using veltra::test::EnvironmentChange;
using veltra::test::ProgramEnd;
using veltra::test::runProgram;
using veltra::test::StandardOutput;

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// On a simulated pod: the pod found is reported, with status 0. A setting
// that names no stimulus still gives a pod (one that sends no samples, as
// the front end finds it too); the driver says why once, on standard error.
TEST(Podcheck, ExitStatusSaysWhatTheReportSays) {
    const struct {
        const char* setting;
        bool warned;  // the driver tells that the setting names nothing known
    } cases[] = {{"sequence", false}, {"silent", false}, {"no-such-bus", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        const ProgramEnd end =
            runProgram(VELTRA_PODCHECK, {}, {{"VELTRA_SIM_POD", c.setting}}, StandardOutput::Pipe);
        ASSERT_TRUE(end.started);
        EXPECT_EQ(end.signal, 0);
        EXPECT_EQ(end.exitStatus, 0);
        EXPECT_EQ(end.out, "Bus: simulated pod, VELTRA_SIM_POD=" + std::string(c.setting) +
                               "\nPods found: 1\n  pod 0: release number 0x0100\n");
        EXPECT_EQ(occurrences(end.err, "is no known stimulus"), c.warned ? 1u : 0u) << end.err;
    }
}

// Text that cannot be written (a full device, a closed standard output)
// ends the program with status 1 and says so, whatever it answered.
TEST(Podcheck, AnAnswerThatCannotBeWrittenIsAFailure) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        StandardOutput output;
        const char* reason;
    } cases[] = {
        {"help into a full device",
         {"--help"},
         StandardOutput::FullDevice,
         "No space left on device"},
        {"help into a closed output", {"--help"}, StandardOutput::Closed, "Bad file descriptor"},
        {"version into a full device",
         {"--version"},
         StandardOutput::FullDevice,
         "No space left on device"},
        {"report into a full device", {}, StandardOutput::FullDevice, "No space left on device"},
        {"report into a closed output", {}, StandardOutput::Closed, "Bad file descriptor"},
    };
    const std::vector<EnvironmentChange> pod = {{"VELTRA_SIM_POD", "sequence"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramEnd end = runProgram(VELTRA_PODCHECK, c.args, pod, c.output);
        ASSERT_TRUE(end.started);
        EXPECT_EQ(end.signal, 0);
        EXPECT_EQ(end.exitStatus, 1);
        EXPECT_EQ(end.err, std::string(VELTRA_PODCHECK) + ": write error: " + c.reason + "\n");
    }
}

}  // namespace
