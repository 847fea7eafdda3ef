#include "WorkerSandbox/WorkerSandbox.h"

#include "WorkerFormats/WorkerStatus.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <pthread.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace vf::WorkerSandbox {

namespace {

// Written once by start() before the watch thread exists; read-only afterwards.
std::uint64_t g_cpuLimit = unlimited;
std::uint64_t g_memoryLimit = unlimited;
int g_statm = -1;
std::uint64_t g_pageSize = 4096;

// Read by hand, not with the C library's scanning: the timer's signal handler calls this too.
bool residentBytes(std::uint64_t& bytes)
{
    char text[128];
    const ssize_t n = ::pread(g_statm, text, sizeof text, 0);
    if (n <= 0)
        return false;
    // "size resident ...": the second number, in pages.
    ssize_t i = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9')
        ++i;
    if (i == 0 || i >= n || text[i] != ' ')
        return false;
    const ssize_t first = ++i;
    std::uint64_t resident = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        resident = resident * 10 + std::uint64_t(text[i] - '0');
    if (i == first)
        return false;
    bytes = resident * g_pageSize;
    return true;
}

void checkMemory()
{
    std::uint64_t bytes = 0;
    if (!residentBytes(bytes) || bytes >= g_memoryLimit)
        ::_exit(WorkerStatus::limit);
}

void watchTick(int)
{
    const int saved = errno;
    checkMemory();
    errno = saved;
}

// The same watch as the thread's, from a timer's signal: no thread to start and, at the exit,
// none to wake and wait for, which on a busy machine costs a page of rows more than its query.
bool watchByTimer()
{
    struct sigaction action {};
    action.sa_handler = watchTick;
    action.sa_flags = SA_RESTART;
    ::sigfillset(&action.sa_mask);
    if (::sigaction(SIGALRM, &action, nullptr) != 0)
        return false;
    // A mask handed down by whoever started the worker would hold every tick back.
    sigset_t alarm;
    ::sigemptyset(&alarm);
    ::sigaddset(&alarm, SIGALRM);
    if (::pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr) != 0)
        return false;
    const itimerval every{{0, 10'000}, {0, 10'000}};
    return ::setitimer(ITIMER_REAL, &every, nullptr) == 0;
}

void* watchMemory(void*)
{
    for (;;) {
        checkMemory();
        const timespec pause{0, 10'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return nullptr;
}

// The ruleset of later kernels: the header of this system stops at the first version's fields.
struct Ruleset {
    std::uint64_t handledAccessFs = 0;
    std::uint64_t handledAccessNet = 0;
    std::uint64_t scoped = 0;
};
constexpr std::uint64_t scopeAbstractUnixSocket = 1u << 0;
constexpr std::uint64_t scopeSignal = 1u << 1;

// No file access of any kind for this process and its threads, where the kernel has Landlock;
// from its sixth version also no signal to, and no abstract socket of, a process outside the
// confinement.
bool restrictFiles()
{
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 0)
        return errno == ENOSYS || errno == EOPNOTSUPP;
    Ruleset attributes;
    attributes.handledAccessFs = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;   // everything of the first version
    if (abi >= 2)
        attributes.handledAccessFs |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        attributes.handledAccessFs |= LANDLOCK_ACCESS_FS_REFER << 1;   // truncate
    std::size_t size = sizeof attributes.handledAccessFs;
    if (abi >= 6) {
        attributes.scoped = scopeAbstractUnixSocket | scopeSignal;
        size = sizeof attributes;
    }
    const int ruleset = int(::syscall(SYS_landlock_create_ruleset, &attributes, size, 0));
    if (ruleset < 0)
        return false;
    const bool restricted = ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    ::close(ruleset);
    return restricted;
}

// The sanitizer runtime's threads, seen by forked(): the system-call filter binds them too,
// Landlock does not, and they run no code of the program or of its libraries.
constexpr int kMaxRuntimeThreads = 4;
long g_runtimeThreads[kMaxRuntimeThreads] = {};
int g_runtimeThreadCount = 0;

bool runtimeThread(long id)
{
    for (int i = 0; i < g_runtimeThreadCount; ++i) {
        if (g_runtimeThreads[i] == id)
            return true;
    }
    return false;
}

// Landlock and the resource watch bind the calling thread only: a thread started earlier (a
// library's) would stay outside. Such a start is refused rather than half confined.
bool singleThreaded()
{
    const int tasks = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0)
        return false;
    DIR* folder = ::fdopendir(tasks);
    if (!folder) {
        ::close(tasks);
        return false;
    }
    int threads = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.' && !runtimeThread(std::strtol(entry->d_name, nullptr, 10)))
            ++threads;
    }
    ::closedir(folder);
    return threads == 1;
}

bool filterSystemCalls()
{
    scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter)
        return false;
    bool ok = true;
    auto allow = [&](int call) { ok = ok && ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0; };
    auto refuse = [&](int call, int error) { ok = ok && ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(error), call, 0) == 0; };
    auto refuseWith = [&](int call, int error, scmp_arg_cmp condition) {
        ok = ok && ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(error), call, 1, condition) == 0;
    };
    // EPERM for the values of one argument from low up to high, excluded, as aligned blocks: a
    // rule compares an argument once.
    auto refuseBetween = [&](int call, unsigned int argument, scmp_datum_t low, scmp_datum_t high) {
        while (low < high) {
            scmp_datum_t block = 1;
            while (low % (block * 2) == 0 && low + block * 2 <= high)
                block *= 2;
            refuseWith(call, EPERM, scmp_arg_cmp{argument, SCMP_CMP_MASKED_EQ, ~(block - 1), low});
            low += block;
        }
    };
    for (int call : {SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(readv), SCMP_SYS(writev), SCMP_SYS(pread64),
                     SCMP_SYS(lseek), SCMP_SYS(close), SCMP_SYS(fstat), SCMP_SYS(mmap), SCMP_SYS(munmap),
                     SCMP_SYS(mremap), SCMP_SYS(mprotect), SCMP_SYS(brk), SCMP_SYS(madvise), SCMP_SYS(futex),
                     SCMP_SYS(exit), SCMP_SYS(exit_group), SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask),
                     SCMP_SYS(rt_sigreturn), SCMP_SYS(sigaltstack), SCMP_SYS(clock_gettime),
                     SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep), SCMP_SYS(gettimeofday), SCMP_SYS(getrusage),
                     SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getppid),
                     SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity),
                     SCMP_SYS(getrandom), SCMP_SYS(membarrier), SCMP_SYS(restart_syscall), SCMP_SYS(poll),
                     SCMP_SYS(ppoll), SCMP_SYS(getuid), SCMP_SYS(geteuid), SCMP_SYS(getgid), SCMP_SYS(getegid)})
        allow(call);
    // The C library's qsort asks the memory size before sorting a large array; Qt's threads (it
    // scales large pictures on several) each wake their event loop through an event counter.
    allow(SCMP_SYS(sysinfo));
    allow(SCMP_SYS(eventfd2));
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer probes memory through a pipe when an exception is thrown.
    allow(SCMP_SYS(pipe2));
#endif
    // Signals go to this process's own threads only (a C library's raise and abort, a thread's
    // wake-up), never to another program of the user. No new process can take this id.
    const scmp_datum_t self = scmp_datum_t(::getpid());
    for (int call : {SCMP_SYS(tgkill), SCMP_SYS(tkill)}) {
        ok = ok && ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, SCMP_A0(SCMP_CMP_EQ, self)) == 0;
        refuseWith(call, EPERM, SCMP_A0(SCMP_CMP_NE, self));
    }
    // Descriptor flags and copies only. An owner, a signal number, O_ASYNC, a lease or a folder
    // watch would have the kernel signal any process of the user for this one, which Landlock
    // below its sixth version does not prevent. The command is compared in all 64 bits: any high
    // bit, which the kernel would drop, falls among the refused.
    for (scmp_datum_t command : {scmp_datum_t(F_DUPFD), scmp_datum_t(F_GETFD), scmp_datum_t(F_SETFD),
                                 scmp_datum_t(F_GETFL), scmp_datum_t(F_DUPFD_CLOEXEC), scmp_datum_t(F_GETPIPE_SZ)})
        ok = ok && ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1, SCMP_A1(SCMP_CMP_EQ, command)) == 0;
    ok = ok && ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 2, SCMP_A1(SCMP_CMP_EQ, F_SETFL),
                                  SCMP_A2(SCMP_CMP_MASKED_EQ, O_ASYNC, 0)) == 0;
    ok = ok && ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(fcntl), 2, SCMP_A1(SCMP_CMP_EQ, F_SETFL),
                                  SCMP_A2(SCMP_CMP_MASKED_EQ, O_ASYNC, O_ASYNC)) == 0;
    static_assert(F_SETFL + 1 < F_DUPFD_CLOEXEC && F_DUPFD_CLOEXEC + 2 == F_GETPIPE_SZ);
    refuseBetween(SCMP_SYS(fcntl), 1, F_SETFL + 1, F_DUPFD_CLOEXEC);
    refuseWith(SCMP_SYS(fcntl), EPERM, SCMP_A1(SCMP_CMP_EQ, F_DUPFD_CLOEXEC + 1));
    refuseWith(SCMP_SYS(fcntl), EPERM, SCMP_A1(SCMP_CMP_GT, F_GETPIPE_SZ));
    // Limits may be read, never changed: root could raise its own hard limits.
    ok = ok && ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 2, SCMP_A0(SCMP_CMP_EQ, 0),
                                  SCMP_A2(SCMP_CMP_EQ, 0)) == 0;
    refuseWith(SCMP_SYS(prlimit64), EPERM, SCMP_A2(SCMP_CMP_NE, 0));
    refuseWith(SCMP_SYS(prlimit64), EPERM, SCMP_A0(SCMP_CMP_NE, 0));
    // Threads start (clone with CLONE_THREAD); a new process does not.
    ok = ok && ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                                  SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)) == 0;
    ok = ok && ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                                  SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)) == 0;
    // clone3 hides its flags behind a pointer: answering ENOSYS sends the C library to clone.
    refuse(SCMP_SYS(clone3), ENOSYS);
    // What a worker may try and must be told no, rather than killed for.
    for (int call : {SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(openat2), SCMP_SYS(creat), SCMP_SYS(newfstatat),
                     SCMP_SYS(statx), SCMP_SYS(stat), SCMP_SYS(lstat), SCMP_SYS(access), SCMP_SYS(faccessat),
                     SCMP_SYS(faccessat2), SCMP_SYS(readlink), SCMP_SYS(readlinkat), SCMP_SYS(socket),
                     SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(fork),
                     SCMP_SYS(vfork), SCMP_SYS(kill), SCMP_SYS(ptrace), SCMP_SYS(seccomp)})
        refuse(call, EPERM);
    refuse(SCMP_SYS(ioctl), ENOTTY);
    // The confinement may be read, not changed.
    static_assert(PR_GET_SECCOMP < PR_GET_NO_NEW_PRIVS);
    for (scmp_datum_t option : {scmp_datum_t(PR_GET_SECCOMP), scmp_datum_t(PR_GET_NO_NEW_PRIVS)})
        ok = ok && ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1, SCMP_A0(SCMP_CMP_EQ, option)) == 0;
    // Every other option is refused: those below and above the two, and those between them as
    // aligned blocks (a rule compares an argument once). A few rules rather than one per option:
    // building the filter is a good part of a worker's start.
    refuseWith(SCMP_SYS(prctl), EPERM, SCMP_A0(SCMP_CMP_LT, PR_GET_SECCOMP));
    refuseWith(SCMP_SYS(prctl), EPERM, SCMP_A0(SCMP_CMP_GT, PR_GET_NO_NEW_PRIVS));
    refuseBetween(SCMP_SYS(prctl), 0, PR_GET_SECCOMP + 1, PR_GET_NO_NEW_PRIVS);
    // Every thread of the process gets the filter, or none does.
    ok = ok && ::seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
    ok = ok && ::seccomp_load(filter) == 0;
    ::seccomp_release(filter);
    return ok;
}

bool limit(int resource, rlim_t soft, rlim_t hard)
{
    const rlimit value{soft, hard};
    return ::setrlimit(resource, &value) == 0;
}

} // namespace

std::uint64_t cpuSeconds(std::uint64_t cpuMicroseconds)
{
    return cpuMicroseconds / 1'000'000 + (cpuMicroseconds % 1'000'000 ? 1 : 0);
}

void forked()
{
#if defined(__SANITIZE_THREAD__)
    // fork copies only the calling thread; any other one here was started by the runtime as the
    // process was made, before any code of the program ran in it.
    const long self = ::syscall(SYS_gettid);
    g_runtimeThreadCount = 0;
    DIR* folder = ::opendir("/proc/self/task");
    if (!folder)
        return;
    while (const dirent* entry = ::readdir(folder)) {
        const long id = entry->d_name[0] == '.' ? 0 : std::strtol(entry->d_name, nullptr, 10);
        if (id > 0 && id != self && g_runtimeThreadCount < kMaxRuntimeThreads)
            g_runtimeThreads[g_runtimeThreadCount++] = id;
    }
    ::closedir(folder);
#endif
}

int start(std::uint64_t cpuMicroseconds, std::uint64_t memoryBytes, Kind kind, Watch watch)
{
    // In the C locale the archive library drops every name that is not ASCII. Only the character
    // set differs between C.UTF-8 and C: the other categories are set to C, which loads no file,
    // rather than each read from a file of its own at every start.
    if (!std::setlocale(LC_ALL, "C") || !std::setlocale(LC_CTYPE, "C.UTF-8"))
        return WorkerStatus::unreadable;
    g_cpuLimit = cpuMicroseconds;
    g_memoryLimit = memoryBytes;
    g_statm = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (g_statm < 0)
        return WorkerStatus::unreadable;
    if (const long page = ::sysconf(_SC_PAGESIZE); page > 0)
        g_pageSize = std::uint64_t(page);
    // The CPU limit's hard value stays one second above the soft one, so overuse arrives as
    // SIGXCPU, not as a bare SIGKILL. No RLIMIT_NPROC: it counts threads per user on Linux; the
    // system-call filter forbids new processes instead.
    const rlim_t cpu = cpuMicroseconds == unlimited ? RLIM_INFINITY : rlim_t(cpuSeconds(cpuMicroseconds));
    if (!limit(RLIMIT_CPU, cpu, cpu == RLIM_INFINITY ? RLIM_INFINITY : cpu + 1)
        || !limit(RLIMIT_NOFILE, kind == Kind::media ? 128 : 32, kind == Kind::media ? 128 : 32)
        || !limit(RLIMIT_CORE, 0, 0)
        || !limit(RLIMIT_FSIZE, kind == Kind::media ? 8'388'608 : 0, kind == Kind::media ? 8'388'608 : 0))
        return WorkerStatus::unreadable;
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR)
        return WorkerStatus::unreadable;
    if (!singleThreaded())
        return WorkerStatus::unsandboxed;
    if (watch == Watch::timer) {
        // Armed before the filter, which refuses setting timers; the first look is at once, as
        // the thread's is.
        checkMemory();
        if (!watchByTimer())
            return WorkerStatus::unreadable;
    }
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !restrictFiles() || !filterSystemCalls())
        return WorkerStatus::unsandboxed;
    if (watch == Watch::timer)
        return WorkerStatus::success;
    pthread_t watcher;
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0)
        return WorkerStatus::unreadable;
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    const bool started = ::pthread_create(&watcher, &attributes, watchMemory, nullptr) == 0;
    ::pthread_attr_destroy(&attributes);
    return started ? WorkerStatus::success : WorkerStatus::unreadable;
}

bool overCpu()
{
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0)
        return true;
    const std::uint64_t used = std::uint64_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000
        + std::uint64_t(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    return used >= g_cpuLimit;
}

bool overMemory()
{
    std::uint64_t bytes = 0;
    return !residentBytes(bytes) || bytes >= g_memoryLimit;
}

std::uint64_t option(int argc, char** argv, const char* name)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) != 0)
            continue;
        std::uint64_t value = 0;
        for (const char* p = argv[i + 1]; *p >= '0' && *p <= '9'; ++p)
            value = value * 10 + std::uint64_t(*p - '0');
        return value;
    }
    return 0;
}

bool exactRead(void* buffer, std::size_t n)
{
    auto* out = static_cast<char*>(buffer);
    while (n > 0) {
        const ssize_t got = ::read(0, out, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        n -= std::size_t(got);
    }
    return true;
}

bool emit(const void* bytes, std::size_t n)
{
    const auto* in = static_cast<const char*>(bytes);
    while (n > 0) {
        const ssize_t put = ::write(1, in, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        in += put;
        n -= std::size_t(put);
    }
    return true;
}

bool number(std::uint64_t value, int width)
{
    unsigned char bytes[8];
    for (int i = width - 1; i >= 0; --i) {
        bytes[i] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
    return emit(bytes, std::size_t(width));
}

} // namespace vf::WorkerSandbox

#if defined(__SANITIZE_ADDRESS__)
// In sanitized builds of a confined program: the leak check at exit needs a process of its own,
// which the sandbox forbids.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
#endif
