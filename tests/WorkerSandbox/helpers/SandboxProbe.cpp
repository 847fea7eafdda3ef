// Confines itself like a worker, then reports what it can still do, one fact per word.
#include "WorkerSandbox/WorkerSandbox.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ctime>
#include <unistd.h>

namespace {

void* nothing(void*) { return nullptr; }

void* forever(void*)
{
    for (;;)
        ::pause();
    return nullptr;
}

// Atomics, not volatile: two threads and a signal handler share them.
std::atomic<int> g_signalled{0};
std::atomic<pid_t> g_signalledThread{0};

void noteSignal(int) { g_signalled = 1; }

// Waits for a signal sent to it by another thread of the process.
void* awaitSignal(void*)
{
    g_signalledThread = pid_t(::syscall(SYS_gettid));
    for (int i = 0; i < 5000 && !g_signalled; ++i) {
        const timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return nullptr;
}

std::string outcome(long result)
{
    return result == 0 ? "works" : errno == EPERM ? "EPERM" : "errno" + std::to_string(errno);
}

// Signals another process (`--target`) and one of its own threads, as a hijacked worker might.
std::string signalling(pid_t target)
{
    std::string facts = " tgkill-other=" + outcome(::syscall(SYS_tgkill, target, target, SIGTERM));
    facts += " tkill-other=" + outcome(::syscall(SYS_tkill, target, SIGTERM));
    struct sigaction action {};
    action.sa_handler = noteSignal;
    ::sigaction(SIGUSR1, &action, nullptr);
    pthread_t thread;
    if (::pthread_create(&thread, nullptr, awaitSignal, nullptr) != 0)
        return facts + " tgkill-own=nothread";
    while (g_signalledThread == 0)
        ::sched_yield();
    const long sent = ::syscall(SYS_tgkill, ::getpid(), g_signalledThread.load(), SIGUSR1);
    ::pthread_join(thread, nullptr);
    return facts + " tgkill-own=" + (sent == 0 && g_signalled ? "works" : outcome(sent));
}

std::string limit(int resource)
{
    rlimit value{};
    if (::getrlimit(resource, &value) != 0)
        return "?";
    auto text = [](rlim_t v) { return v == RLIM_INFINITY ? std::string("inf") : std::to_string(v); };
    return text(value.rlim_cur) + "/" + text(value.rlim_max);
}

// What prctl answers for options at the edges of the allowed ones, and for the allowed ones with
// high bits set (the full 64-bit argument counts).
std::string prctlVerdicts()
{
    const unsigned long options[] = {0, 20, 21, 22, 23, 24, 31, 32, 35, 36, 37, 38, 39, 40, 80, 81,
                                     (1ul << 32) | 21, (1ul << 32) | 39, ~0ul};
    std::string facts = "prctl";
    for (unsigned long option : options) {
        const long result = ::syscall(SYS_prctl, option, 0ul, 0ul, 0ul, 0ul);
        facts += " " + std::to_string(option) + "="
            + (result >= 0 ? std::to_string(result) : errno == EPERM ? "EPERM" : "errno" + std::to_string(errno));
    }
    return facts + "\n";
}

// What fcntl does on the worker's own input pipe. The refused commands would have the kernel
// signal `target` whenever input arrives; the input is then read to its end, so an armed pipe
// does signal it.
std::string fcntlVerdicts(pid_t target)
{
    const auto verdict = [](long result) {
        return result >= 0 ? std::string("works") : errno == EPERM ? std::string("EPERM") : "errno" + std::to_string(errno);
    };
    std::string facts = "fcntl";
    const int flags = ::fcntl(0, F_GETFL);
    facts += " getfl=" + verdict(flags);
    facts += " nonblock=" + verdict(::fcntl(0, F_SETFL, flags | O_NONBLOCK));
    facts += " restore=" + verdict(::fcntl(0, F_SETFL, flags));
    const f_owner_ex owner{F_OWNER_PID, target};
    facts += " setown=" + verdict(::fcntl(0, F_SETOWN, target));
    facts += " setown-ex=" + verdict(::fcntl(0, F_SETOWN_EX, &owner));
    // The kernel keeps only the low 32 bits of the command.
    facts += " setown-high=" + verdict(::syscall(SYS_fcntl, 0, (1ul << 32) | F_SETOWN, long(target)));
    facts += " setsig=" + verdict(::fcntl(0, F_SETSIG, SIGKILL));
    facts += " async=" + verdict(::fcntl(0, F_SETFL, flags | O_ASYNC));
    facts += " lease=" + verdict(::fcntl(0, F_SETLEASE, F_RDLCK));
    facts += " notify=" + verdict(::fcntl(0, F_NOTIFY, DN_ACCESS));
    facts += " getfd=" + verdict(::fcntl(0, F_GETFD));
    facts += " setfd=" + verdict(::fcntl(0, F_SETFD, FD_CLOEXEC));
    facts += " pipe-size=" + verdict(::fcntl(0, F_GETPIPE_SZ));
    const int copy = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
    facts += " dupfd-cloexec=" + verdict(copy);
    if (copy >= 0)
        ::close(copy);
    std::size_t total = 0;
    static char buffer[1 << 17];
    for (;;) {
        const ssize_t got = ::read(0, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += std::size_t(got);
    }
    return facts + " read=" + std::to_string(total) + "\n";
}

} // namespace

int main(int argc, char** argv)
{
    const std::uint64_t cpu = vf::WorkerSandbox::option(argc, argv, "--cpu-limit");
    const pid_t target = pid_t(vf::WorkerSandbox::option(argc, argv, "--target"));
    // Made by fork, as a zygote makes its readers: the child confines itself and the parent
    // passes on how it ended.
    if (vf::WorkerSandbox::option(argc, argv, "--forked") != 0) {
        const pid_t reader = ::fork();
        if (reader < 0)
            return 2;
        if (reader > 0) {
            int status = 0;
            while (::waitpid(reader, &status, 0) < 0 && errno == EINTR) {
            }
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        vf::WorkerSandbox::forked();
    }
    pthread_t early;
    if (vf::WorkerSandbox::option(argc, argv, "--threads-first") != 0
        && ::pthread_create(&early, nullptr, forever, nullptr) != 0)
        return 2;
    const int status = vf::WorkerSandbox::start(cpu == 0 ? 1 : cpu, 64 << 20, vf::WorkerSandbox::Kind::read);
    if (status != 0)
        return status;
    if (const pid_t owner = pid_t(vf::WorkerSandbox::option(argc, argv, "--fcntl-target")); owner > 0) {
        const std::string facts = fcntlVerdicts(owner);
        return vf::WorkerSandbox::emit(facts.data(), facts.size()) ? 0 : 43;
    }
    if (vf::WorkerSandbox::option(argc, argv, "--prctl") != 0) {
        const std::string facts = prctlVerdicts();
        return vf::WorkerSandbox::emit(facts.data(), facts.size()) ? 0 : 43;
    }
    std::string facts = "nnp=" + std::to_string(::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0));
    facts += " seccomp=" + std::to_string(::prctl(PR_GET_SECCOMP, 0, 0, 0, 0));
    facts += ::open("/etc/hostname", O_RDONLY) < 0 ? " open=fails" : " open=works";
    facts += ::socket(AF_UNIX, SOCK_STREAM, 0) < 0 ? " socket=fails" : " socket=works";
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    facts += child < 0 ? " fork=fails" : " fork=works";
    char* const noArguments[] = {const_cast<char*>("/bin/true"), nullptr};
    facts += ::execve("/bin/true", noArguments, noArguments + 1) < 0 ? " exec=fails" : "";
    facts += ::kill(::getppid(), 0) < 0 ? " kill=fails" : " kill=works";
    pthread_t thread;
    facts += ::pthread_create(&thread, nullptr, nothing, nullptr) == 0 && ::pthread_join(thread, nullptr) == 0
        ? " thread=works"
        : " thread=fails";
    if (target > 0)
        facts += signalling(target);
    facts += " nofile=" + limit(RLIMIT_NOFILE) + " core=" + limit(RLIMIT_CORE) + " fsize=" + limit(RLIMIT_FSIZE)
        + " cpu=" + limit(RLIMIT_CPU) + " overcpu=" + std::to_string(vf::WorkerSandbox::overCpu());
    facts += "\n";
    return vf::WorkerSandbox::emit(facts.data(), facts.size()) ? 0 : 43;
}
