/*
 * Starts another run of the program that waits for this one to end, and does that waiting. start()
 * puts a process id on the new command line and spawns the program in its own session; waitFor()
 * is the other side, blocking until such a process has ended or the limit has passed.
 * programPath() finds the file to start.
 */
#include "App/Relaunch.h"

#include "App/LaunchArguments.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char** environ;

namespace vf::Relaunch {

namespace {

// The asking start's activation token was spent on this process's first window.
bool passedOn(std::string_view entry)
{
    return !entry.starts_with("XDG_ACTIVATION_TOKEN=") && !entry.starts_with("DESKTOP_STARTUP_ID=");
}

} // namespace

std::string programPath()
{
    std::string path(4096, '\0');
    // readlink() cuts a long target short without an error, so a result that fills the whole
    // buffer counts as a failure, and the /proc link itself is returned instead.
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size())
        return "/proc/self/exe";
    path.resize(static_cast<std::size_t>(length));
    // Linux adds this suffix to the link's target once the running file has been unlinked; without
    // it, the path names whatever file is there now.
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted))
        path.resize(path.size() - deleted.size());
    return path;
}

std::expected<pid_t, int> start(const std::string& program, pid_t pid)
{
    // argv points into program, option and pidText, so all three must live until posix_spawn()
    // returns.
    const std::string pidText = std::to_string(pid);
    const std::string option(LaunchArguments::waitForPidOption);
    std::vector<char*> argv {const_cast<char*>(program.c_str()), const_cast<char*>(option.c_str()),
                             const_cast<char*>(pidText.c_str()), nullptr};
    std::vector<char*> envp;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (passedOn(*entry))
            envp.push_back(*entry);
    }
    envp.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // This process blocks the termination signals to read them itself; the new one must get them.
    sigset_t none;
    sigemptyset(&none);
    // A signal that is ignored stays ignored across exec, so clearing the mask alone would not be
    // enough.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        sigaddset(&defaults, number);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Not ended with this process's terminal or process group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    pid_t started = -1;
    // posix_spawn() returns the error number itself instead of setting errno.
    const int error = ::posix_spawn(&started, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return std::unexpected(error);
    return started;
}

Waited waitFor(pid_t pid, std::chrono::milliseconds limit)
{
    // To kill(), zero and negative ids mean process groups, and a wait for this very process could
    // end only at the limit.
    if (pid <= 0 || pid == ::getpid())
        return Waited::ended;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (descriptor < 0) {
        if (errno == ESRCH)
            return Waited::ended;
        // A kernel without process descriptors (before 5.3): look now and then.
        while (::kill(pid, 0) == 0 || errno == EPERM) {
            // EPERM also leads here: the process exists but may not be signalled, so it counts as
            // running.
            if (std::chrono::steady_clock::now() >= deadline)
                return Waited::timedOut;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return Waited::ended;
    }
    // The descriptor becomes readable when the process ends.
    pollfd watched {descriptor, POLLIN, 0};
    Waited waited = Waited::timedOut;
    for (;;) {
        // Worked out anew in each round, so a poll() interrupted by a signal goes on with the time
        // left and not with the full limit. A rest below one millisecond becomes 0 and ends the
        // wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready > 0) {
            waited = Waited::ended;
            break;
        }
        if (ready < 0 && errno == EINTR)
            continue;
        break;
    }
    ::close(descriptor);
    return waited;
}

} // namespace vf::Relaunch
