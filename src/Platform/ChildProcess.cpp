#include "Platform/ChildProcess.h"

#include "Platform/Error.h"
#include "Platform/FileDescriptor.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vf {

namespace {

// glibc 2.36 declares these without C linkage for C++, so they are reached through syscall().
int pidfd_open(pid_t pid, unsigned int flags)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, flags));
}

int pidfd_send_signal(int pidfd, int number, siginfo_t* info, unsigned int flags)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, number, info, flags));
}

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& extra)
{
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string name(text.substr(0, text.find('=')));
        if (!extra.contains(name))
            result.emplace_back(text);
    }
    for (const auto& [name, value] : extra)
        result.push_back(name + "=" + value);
    return result;
}

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

ChildProcess::ChildProcess(const std::string& executable, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment, int input, int output, int error)
{
    start(executable, arguments, mergedEnvironment(environment), {input, output, error});
}

ChildProcess::ChildProcess(const std::string& executable, const std::vector<std::string>& arguments,
                           std::vector<std::string> environment, const std::vector<int>& descriptors)
{
    start(executable, arguments, std::move(environment), descriptors);
}

void ChildProcess::start(const std::string& executable, const std::vector<std::string>& arguments,
                         std::vector<std::string> environment, const std::vector<int>& descriptors)
{
    std::vector<std::string> argv {executable};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    for (const std::vector<std::string>* texts : {&argv, &environment}) {
        for (const std::string& text : *texts) {
            if (text.find('\0') != std::string::npos)
                throw PosixError(EINVAL);
        }
    }
    // Each source is first copied above every target, close-on-exec, so that placing one never
    // overwrites another's source and no target is its own source (dup2 onto itself would keep
    // close-on-exec).
    const int targets = static_cast<int>(descriptors.size());
    std::vector<FileDescriptor> sources;
    for (const int descriptor : descriptors) {
        if (descriptor < 0) {
            sources.emplace_back();
            continue;
        }
        const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, targets);
        if (copy < 0)
            throw PosixError(errno);
        sources.emplace_back(copy);
    }
    std::vector<char*> argPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(environment);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        throw PosixError(ENOMEM);
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        throw PosixError(ENOMEM);
    }
    int failed = 0;
    for (int target = 0; target < targets && failed == 0; ++target) {
        failed = sources[std::size_t(target)].isOpen()
            ? posix_spawn_file_actions_adddup2(&actions, sources[std::size_t(target)].get(), target)
            : posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    if (failed == 0)
        failed = posix_spawn_file_actions_addclosefrom_np(&actions, targets);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    if (failed == 0) {
        failed = posix_spawnattr_setsigdefault(&attributes, &all) || posix_spawnattr_setsigmask(&attributes, &none)
            || posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    if (failed == 0)
        failed = posix_spawn(&m_pid, executable.c_str(), &actions, &attributes, argPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0)
        throw PosixError(failed);
    // Nothing else reaps this child, so its id stays ours until the pidfd is taken.
    m_pidfd = pidfd_open(m_pid, 0);
    if (m_pidfd < 0) {
        const int code = errno;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        throw PosixError(code);
    }
}

ChildProcess::~ChildProcess()
{
    if (m_pidfd >= 0) {
        if (!m_status)
            ::waitid(P_PIDFD, static_cast<id_t>(m_pidfd), nullptr, WEXITED | WNOHANG);
        ::close(m_pidfd);
    }
}

bool ChildProcess::isRunning() const
{
    std::lock_guard lock(m_reapLock);
    if (m_status)
        return false;
    pollfd entry {m_pidfd, POLLIN, 0};
    // The pidfd turns readable once the child has ended.
    return ::poll(&entry, 1, 0) == 0;
}

bool ChildProcess::signal(int number) const
{
    if (!isRunning())
        return false;
    return pidfd_send_signal(m_pidfd, number, nullptr, 0) == 0;
}

bool ChildProcess::signalGroup(int number) const
{
    std::lock_guard lock(m_reapLock);
    // Until it is reaped the leader's id, and so its group's, cannot be reused.
    return !m_status && ::kill(-m_pid, number) == 0;
}

void ChildProcess::terminate() const
{
    if (signal(SIGTERM))
        signal(SIGCONT);
}

int ChildProcess::waitForExit()
{
    // Wait without the lock, so that "still running" answers meanwhile.
    pollfd entry {m_pidfd, POLLIN, 0};
    while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(m_reapLock);
    if (m_status)
        return *m_status;
    siginfo_t info {};
    int result;
    do {
        result = ::waitid(P_PIDFD, static_cast<id_t>(m_pidfd), &info, WEXITED);
    } while (result < 0 && errno == EINTR);
    m_status = result < 0 ? -1 : info.si_status;
    return *m_status;
}

void ChildProcess::ignoreBrokenPipeSignal()
{
    static const bool done = [] {
        std::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    static_cast<void>(done);
}

bool ChildProcess::brokenPipeSignalIgnored()
{
    struct sigaction current {};
    return ::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

} // namespace vf
