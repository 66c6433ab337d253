// The program's command line: --help and --version, answered before Qt
// starts (so without a display), and Qt's own options, passed on to Qt.
// Anything else is refused, as Linux programs do, with exit status 2.
#pragma once

#include <string>

namespace veltra::frontend {

struct CommandLine {
    enum class Action { Run, Help, Version, Refuse };
    Action action = Action::Run;
    std::string text;  // what to print: the help, the version, or why it is refused
    int exitStatus = 0;
};

// argv[0] is the program's name.
CommandLine parseCommandLine(int argc, const char* const* argv);

}  // namespace veltra::frontend
