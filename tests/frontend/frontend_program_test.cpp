// The program Veltra as a user starts it, where it cannot show its windows or
// its answer: no display, and --help or --version into a full device or a
// closed standard output. Each ends with status 1 and one line that says
// why, never with Qt's abort (a core dump) or a status of 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../common/program_run.h"

namespace {

using veltra::test::EnvironmentChange;
using veltra::test::ProgramEnd;
using veltra::test::runProgram;
using veltra::test::StandardOutput;

const std::string kProgram = VELTRA_FRONTEND_PROGRAM;

// Nothing that would give Qt a display, but what a case sets.
std::vector<EnvironmentChange> withoutDisplay(std::vector<EnvironmentChange> set = {}) {
    std::vector<EnvironmentChange> env = {{"DISPLAY", std::nullopt},
                                          {"WAYLAND_DISPLAY", std::nullopt},
                                          {"QT_QPA_PLATFORM", std::nullopt}};
    for (EnvironmentChange& s : set) {
        std::erase_if(env, [&s](const EnvironmentChange& e) { return e.first == s.first; });
        env.push_back(std::move(s));
    }
    return env;
}

TEST(Program, WithoutADisplaySaysSoInOneLine) {
    const struct {
        const char* name;
        std::vector<EnvironmentChange> set;
        const char* why;
    } cases[] = {
        {"nothing set", {}, "DISPLAY and WAYLAND_DISPLAY are not set"},
        // An X display that no server serves.
        {"no server", {{"DISPLAY", ":65001"}}, "cannot connect to DISPLAY=:65001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramEnd end =
            runProgram(kProgram, {}, withoutDisplay(c.set), StandardOutput::Pipe);
        ASSERT_TRUE(end.started);
        EXPECT_EQ(end.signal, 0);
        EXPECT_EQ(end.exitStatus, 1);
        EXPECT_EQ(end.err, kProgram + ": no display found (" + c.why + ")\n");
        EXPECT_EQ(end.out, "");
    }
}

TEST(Program, AnAnswerThatCannotBeWrittenIsAFailure) {
    const struct {
        const char* option;
        StandardOutput output;
        const char* reason;
    } cases[] = {
        {"--help", StandardOutput::FullDevice, "No space left on device"},
        {"--help", StandardOutput::Closed, "Bad file descriptor"},
        {"--version", StandardOutput::FullDevice, "No space left on device"},
        {"--version", StandardOutput::Closed, "Bad file descriptor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + ": " + c.reason);
        const ProgramEnd end = runProgram(kProgram, {c.option}, withoutDisplay(), c.output);
        ASSERT_TRUE(end.started);
        EXPECT_EQ(end.signal, 0);
        EXPECT_EQ(end.exitStatus, 1);
        EXPECT_EQ(end.err, kProgram + ": write error: " + c.reason + "\n");
    }
}

}  // namespace
