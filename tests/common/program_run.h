// Runs one of the system's programs as a user would, with the environment
// changed as a test asks and standard output a pipe, a full device or
// closed, and tells how it ended and what it printed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace veltra::test {

enum class StandardOutput { Pipe, FullDevice, Closed };

struct ProgramEnd {
    int exitStatus = -1;  // -1 when a signal ended it
    int signal = 0;
    std::string out;  // standard output, when it was a pipe
    std::string err;
    bool started = false;
};

// A variable to set, or to remove when it has no value.
using EnvironmentChange = std::pair<std::string, std::optional<std::string>>;

namespace detail {

inline std::vector<std::string> changedEnvironment(const std::vector<EnvironmentChange>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool changed = false;
        for (const EnvironmentChange& c : changes) changed = changed || c.first == name;
        if (!changed) env.push_back(entry);
    }
    for (const EnvironmentChange& c : changes)
        if (c.second) env.push_back(c.first + "=" + *c.second);
    return env;
}

inline std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (std::string& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace detail

// Runs program with args (argv[0] is the program's path) and waits for its
// end; standard input is /dev/null.
inline ProgramEnd runProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<EnvironmentChange>& changes, StandardOutput output) {
    ProgramEnd end;
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if (::pipe2(errPipe, O_CLOEXEC) != 0) return end;
    if (output == StandardOutput::Pipe && ::pipe2(outPipe, O_CLOEXEC) != 0) {
        ::close(errPipe[0]);
        ::close(errPipe[1]);
        return end;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    switch (output) {
        case StandardOutput::Pipe:
            posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
            break;
        case StandardOutput::FullDevice:
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
            break;
        case StandardOutput::Closed:
            posix_spawn_file_actions_addclose(&actions, 1);
            break;
    }
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = detail::changedEnvironment(changes);
    std::vector<char*> argvPointers = detail::pointers(argv);
    std::vector<char*> envPointers = detail::pointers(env);
    pid_t child = -1;
    end.started = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argvPointers.data(),
                                envPointers.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(errPipe[1]);
    if (outPipe[1] >= 0) ::close(outPipe[1]);

    // Both pipes are read as the text comes, so that neither fills and
    // holds the program up.
    std::vector<std::pair<int, std::string*>> reading = {{errPipe[0], &end.err}};
    if (outPipe[0] >= 0) reading.emplace_back(outPipe[0], &end.out);
    while (!reading.empty()) {
        std::vector<pollfd> fds;
        for (const auto& o : reading) fds.push_back({o.first, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = fds.size(); i-- > 0;) {
            if (fds[i].revents == 0) continue;
            char chunk[4096];
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                reading[i].second->append(chunk, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                reading.erase(reading.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    for (const auto& o : reading) ::close(o.first);
    if (!end.started) return end;
    int status = 0;
    pid_t waited = -1;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != child) return end;
    if (WIFEXITED(status)) end.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}

}  // namespace veltra::test
