#include "Platform/ChildProcess.h"

#include "Platform/Error.h"
#include "Platform/FileDescriptor.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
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
    start(executable, arguments, mergedEnvironment(environment), {input, output, error}, Lifetime::own, {});
}

ChildProcess::ChildProcess(const std::string& executable, const std::vector<std::string>& arguments,
                           std::vector<std::string> environment, const std::vector<int>& descriptors,
                           Lifetime lifetime, const std::string& workingDirectory)
{
    start(executable, arguments, std::move(environment), descriptors, lifetime, workingDirectory);
}

namespace {

// The child half of a start that ends with its starter, in the starter's memory until the exec:
// only system calls, nothing written but the report.
// Tells the parent why through `report` (closed by a successful exec).
[[noreturn]] void becomeChild(pid_t starter, const char* executable, char* const* argv, char* const* envp,
                              const char* directory, const std::vector<FileDescriptor>& sources, int targets,
                              int report)
{
    const auto fail = [report] {
        const int code = errno;
        [[maybe_unused]] const ssize_t written = ::write(report, &code, sizeof code);
        ::_exit(127);
    };
    // Killed when the starting thread ends; if it already has, the child was orphaned already.
    if (::setsid() < 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        fail();
    if (::getppid() != starter)
        ::_exit(127);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number)
        ::sigaction(number, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int target = 0; target < targets; ++target) {
        const FileDescriptor& source = sources[std::size_t(target)];
        const int placed = source.isOpen()
            ? ::dup2(source.get(), target)
            : ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
        if (placed < 0 || (!source.isOpen() && placed != target && (::dup2(placed, target) < 0 || ::close(placed) != 0)))
            fail();
    }
    if (directory && ::chdir(directory) != 0)
        fail();
    // Everything above the targets goes but the report, which closes on exec.
    if (report > targets)
        ::syscall(SYS_close_range, targets, report - 1, 0);
    ::syscall(SYS_close_range, report + 1, ~0u, 0);
    ::execve(executable, argv, envp);
    fail();
    ::_exit(127);
}

// vfork, not fork: a fork copies the page tables of the whole program and leaves every page it
// writes afterwards to be copied once more. The child shares this memory until its exec, so no
// handler of ours may run in it: every signal stays blocked until it reset them. Nothing of the
// caller's frame lives across the vfork. -1 and errno when it failed.
[[gnu::noinline]] pid_t startChild(pid_t starter, const char* executable, char* const* argv, char* const* envp,
                                   const char* directory, const std::vector<FileDescriptor>& sources, int targets,
                                   int report)
{
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::vfork();
    if (pid == 0)
        becomeChild(starter, executable, argv, envp, directory, sources, targets, report);
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return pid;
}

} // namespace

void ChildProcess::start(const std::string& executable, const std::vector<std::string>& arguments,
                         std::vector<std::string> environment, const std::vector<int>& descriptors, Lifetime lifetime,
                         const std::string& workingDirectory)
{
    std::vector<std::string> argv {executable};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    for (const std::vector<std::string>* texts : {&argv, &environment}) {
        for (const std::string& text : *texts) {
            if (text.find('\0') != std::string::npos)
                throw PosixError(EINVAL);
        }
    }
    if (workingDirectory.find('\0') != std::string::npos)
        throw PosixError(EINVAL);
    const char* directory = workingDirectory.empty() ? nullptr : workingDirectory.c_str();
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

    if (lifetime == Lifetime::endsWithStarter) {
        // posix_spawn runs nothing of ours in the child, and the death signal must be asked there.
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw PosixError(errno);
        FileDescriptor reading(ends[0]), pipeEnd(ends[1]);
        FileDescriptor writing(::fcntl(pipeEnd.get(), F_DUPFD_CLOEXEC, targets));
        pipeEnd.reset();
        if (!writing)
            throw PosixError(errno);
        const pid_t starter = ::getpid();
        m_pid = startChild(starter, executable.c_str(), argPointers.data(), envPointers.data(), directory, sources,
                           targets, writing.get());
        if (m_pid < 0)
            throw PosixError(errno);
        takePidfd();
        writing.reset();
        int code = 0;
        ssize_t got;
        do {
            got = ::read(reading.get(), &code, sizeof code);
        } while (got < 0 && errno == EINTR);
        if (got == sizeof code) {
            waitForExit();
            ::close(m_pidfd);
            throw PosixError(code);
        }
        return;
    }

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
    if (failed == 0 && directory)
        failed = posix_spawn_file_actions_addchdir_np(&actions, directory);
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
    takePidfd();
}

void ChildProcess::takePidfd()
{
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
