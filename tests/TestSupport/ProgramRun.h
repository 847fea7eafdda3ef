#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vf::test {

struct ProgramRun {
    int status = -1;   // the exit status, or 128 + the signal
    std::string output;
};

// Runs a program (looked up in PATH) with an empty environment, but for the sanitizers' settings
// (as the services start their workers), and collects its output. Given
// input is written and closed, before the program starts when the pipe can hold it (as the
// services hand requests to their workers); without it the input pipe stays open until the
// program has ended (a read would wait for ever). A descriptor given becomes the program's
// descriptor 3.
inline ProgramRun runProgram(std::vector<std::string> arguments, std::optional<std::string> input = std::nullopt,
                             int descriptor3 = -1)
{
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return {};
    if (input && ::fcntl(in[1], F_SETPIPE_SZ, 65536) >= 0 && input->size() <= 65536) {
        (void)!::write(in[1], input->data(), input->size());
        ::close(in[1]);
        in[1] = -1;
        input.reset();
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (descriptor3 >= 0)
        ::posix_spawn_file_actions_adddup2(&actions, descriptor3, 3);
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> settings;
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            settings.push_back(std::string(name) + "=" + value);
    std::vector<char*> environment;
    for (std::string& setting : settings)
        environment.push_back(setting.data());
    environment.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environment.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ProgramRun result;
    if (spawned == 0) {
        if (input) {
            (void)!::write(in[1], input->data(), input->size());
            ::close(in[1]);
            in[1] = -1;
        }
        char buffer[65536];
        ssize_t got;
        while ((got = ::read(out[0], buffer, sizeof buffer)) > 0)
            result.output.append(buffer, std::size_t(got));
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (in[1] >= 0)
        ::close(in[1]);
    ::close(out[0]);
    return result;
}

} // namespace vf::test
