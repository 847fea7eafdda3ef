#include "ArchiveService/ServiceProcess.h"

#include "ArchiveService/ReaderZygote.h"
#include "Platform/FileDescriptor.h"
#include "Platform/MessageService.h"
#include "WorkerFormats/Handoff.h"
#include "WorkerFormats/WorkerStatus.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <initializer_list>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace vf::ServiceProcess {

namespace {

namespace Status = WorkerStatus;
using Clock = std::chrono::steady_clock;
using MessageService::Message;

const char* const workerNames[] = {"vellfiles-archive-worker", "vellfiles-table-worker", "vellfiles-media-worker",
                                   "vellfiles-text-worker"};
constexpr std::uint64_t textWorker = 3;

struct Connection {
    FileDescriptor socket;
    pid_t child = 0;
    FileDescriptor exitEvent;   // a pidfd, readable once the child ended
    bool started = false;
    bool stopRequested = false;
    bool timedOut = false;
    std::optional<Clock::time_point> killAt;
    bool done = false;
    // A text worker started ahead: it waits on the other end of this socket for a request's turn,
    // and lives while the connection that asked for it stays open and no request took it.
    FileDescriptor handoff;
    // Asked ahead while the zygote is ready: no worker waits, the next reading is forked. Answered
    // when a reading was, or at once when the zygote ends.
    bool zygoteAhead = false;
    // The requester's own priorities, which its worker takes: a background pass's worker runs in
    // the background too.
    int nice = 0;
    bool ioIdle = false;
};

class Service {
public:
    Service(std::vector<std::string> workers, int refusal, Timing timing)
        : m_workers(std::move(workers))
        , m_refusal(refusal)
        , m_timing(timing)
    {
    }
    void run(FileDescriptor listener, FileDescriptor lock, const std::string& socketPath);

private:
    void accept();
    void receive(Connection& c);
    void first(Connection& c, Message& message);
    void startAhead(Connection& c);
    bool takeAhead(Connection& c, const FileDescriptor& request, const FileDescriptor& archive,
                   const FileDescriptor& output, Message& message);
    void watch(Connection& c, pid_t pid);
    void startZygote();
    void zygoteWoke();
    bool forkReader(Connection& c, const Handoff::Turn& turn);
    void ended(Connection& c);
    void reply(Connection& c, int status);
    void kill(Connection& c);

    std::vector<std::string> m_workers;
    int m_refusal;
    Timing m_timing;
    FileDescriptor m_listener;
    std::list<Connection> m_connections;
    ReaderZygote m_zygote;
};

void Service::reply(Connection& c, int status)
{
    Message answer;
    answer.setSigned("status", status);
    MessageService::send(c.socket.get(), answer);
    c.done = true;
}

void Service::kill(Connection& c)
{
    if (c.child > 0)
        ::kill(c.child, SIGKILL);
}

void Service::accept()
{
    FileDescriptor s(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!s)
        return;
    // Another user that reaches the socket is dropped without a word.
    if (MessageService::peerUser(s.get()) != ::geteuid())
        return;
    m_connections.emplace_back();
    m_connections.back().socket = std::move(s);
}

// A descriptor moved away from the numbers the worker's descriptors take.
FileDescriptor aside(FileDescriptor fd)
{
    if (!fd)
        return fd;
    return FileDescriptor(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 10));
}

// The worker program with these descriptors as its 0, 1 and 3 (none: /dev/null, or nothing for
// 3), standard error on /dev/null and no other descriptor or signal setting of the service.
pid_t spawn(const std::string& program, std::vector<std::string> arguments, char* const environment[], int input,
            int output, int file)
{
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    bool ok = ::posix_spawn_file_actions_init(&actions) == 0;
    ok = ok && ::posix_spawnattr_init(&attributes) == 0;
    ok = ok && ::posix_spawn_file_actions_adddup2(&actions, input, 0) == 0
        && (output >= 0 ? ::posix_spawn_file_actions_adddup2(&actions, output, 1)
                        : ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0)) == 0
        && (file < 0 || ::posix_spawn_file_actions_adddup2(&actions, file, 3) == 0)
        && ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0
        && ::posix_spawn_file_actions_addclosefrom_np(&actions, file < 0 ? 3 : 4) == 0
        && ::posix_spawnattr_setsigdefault(&attributes, &all) == 0
        && ::posix_spawnattr_setsigmask(&attributes, &none) == 0
        && ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
    pid_t pid = 0;
    ok = ok && ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environment) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    return ok ? pid : 0;
}

// The recogniser's thread pool reads its size once, when it is loaded: one thread per worker.
char ompLimit[] = "OMP_THREAD_LIMIT=1";

// A worker's environment: the given entries and, of the service's own, only the sanitizers'
// settings, so a sanitized build's workers take its suppressions and report where it says.
std::vector<char*> workerEnvironment(std::initializer_list<char*> own)
{
    std::vector<char*> result(own);
    for (const std::string_view name : {"ASAN_OPTIONS=", "LSAN_OPTIONS=", "TSAN_OPTIONS=", "UBSAN_OPTIONS="}) {
        for (char** entry = environ; entry && *entry; ++entry) {
            if (std::string_view(*entry).starts_with(name)) {
                result.push_back(*entry);
                break;
            }
        }
    }
    result.push_back(nullptr);
    return result;
}

// A worker takes its requester's lower priorities; the service never raises one above its own.
void lowerPriority(const Connection& c, pid_t pid)
{
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, id_t(pid));
    if (errno == 0 && c.nice > current)
        ::setpriority(PRIO_PROCESS, id_t(pid), c.nice);
    if (c.ioIdle) {
        constexpr int kWhoProcess = 1;
        constexpr int kClassIdle = 3;
        constexpr int kClassShift = 13;
        ::syscall(SYS_ioprio_set, kWhoProcess, int(pid), kClassIdle << kClassShift);
    }
}

// Watches a started worker through its pidfd; one that cannot be watched is ended and reaped.
void Service::watch(Connection& c, pid_t pid)
{
    FileDescriptor exitEvent(int(::syscall(SYS_pidfd_open, pid, 0)));
    if (!exitEvent) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return;
    }
    c.child = pid;
    c.exitEvent = std::move(exitEvent);
    lowerPriority(c, pid);
}

void Service::startAhead(Connection& c)
{
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return reply(c, Status::unreadable);
    FileDescriptor ours(ends[0]);
    const FileDescriptor theirs = aside(FileDescriptor(ends[1]));
    const std::vector<char*> environment = workerEnvironment({ompLimit});
    const pid_t pid = theirs ? spawn(m_workers[textWorker], {workerNames[textWorker], "--ahead"}, environment.data(),
                                     theirs.get(), -1, -1)
                             : 0;
    if (pid > 0)
        watch(c, pid);
    if (c.child == 0)
        return reply(c, Status::unreadable);
    c.handoff = std::move(ours);
}

// Gives a text request to the oldest worker started ahead that still waits; false when there is
// none (or it could not be reached), and a worker is started for the request instead.
bool Service::takeAhead(Connection& c, const FileDescriptor& request, const FileDescriptor& archive,
                        const FileDescriptor& output, Message& message)
{
    for (Connection& holder : m_connections) {
        if (!holder.handoff || holder.child == 0 || !holder.socket || holder.done)
            continue;
        const Handoff::Turn turn{request.get(), output.get(), archive.get(), message.unsignedValue("cpuLimit").value_or(0),
                                 message.unsignedValue("memoryLimit").value_or(0)};
        const bool given = Handoff::send(holder.handoff.get(), turn);
        holder.handoff.reset();
        if (!given) {
            kill(holder);
            continue;
        }
        c.child = std::exchange(holder.child, 0);
        c.exitEvent = std::move(holder.exitEvent);
        lowerPriority(c, c.child);
        c.killAt = Clock::now() + m_timing.killAfter;
        reply(holder, Status::success);
        return true;
    }
    return false;
}

// Environment of the zygote and so of its readers.
char bindNow[] = "LD_BIND_NOW=1";

void Service::startZygote()
{
    if (m_zygote.tried())
        return;
    // Its readers become this service's children only when the service takes in orphans.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        return m_zygote.adopt(0, {});
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return m_zygote.adopt(0, {});
    FileDescriptor ours(ends[0]);
    const FileDescriptor theirs = aside(FileDescriptor(ends[1]));
    // Symbols are bound once in the zygote rather than in each reader.
    const std::vector<char*> environment = workerEnvironment({ompLimit, bindNow});
    const pid_t pid = theirs ? spawn(m_workers[textWorker], {workerNames[textWorker], "--zygote"}, environment.data(),
                                     theirs.get(), -1, -1)
                             : 0;
    m_zygote.adopt(pid, std::move(ours));
}

// Readings asked ahead of a zygote that ended are answered, so that their next ones start workers.
void Service::zygoteWoke()
{
    m_zygote.wake();
    if (m_zygote.ready())
        return;
    for (Connection& holder : m_connections) {
        if (holder.zygoteAhead && !holder.done && holder.socket)
            reply(holder, Status::unreadable);
    }
}

// True when the zygote took the request: its reader runs, or the request was answered.
bool Service::forkReader(Connection& c, const Handoff::Turn& turn)
{
    pid_t reader = 0;
    const ReaderZygote::Outcome outcome = m_zygote.fork(turn, reader);
    if (outcome != ReaderZygote::Outcome::started) {
        zygoteWoke();
        if (outcome == ReaderZygote::Outcome::lost)
            reply(c, Status::unreadable);
        return outcome == ReaderZygote::Outcome::lost;
    }
    watch(c, reader);
    if (c.child == 0) {
        reply(c, Status::unreadable);
        return true;
    }
    c.killAt = Clock::now() + m_timing.killAfter;
    // The oldest reading asked ahead is served: its worker was this one.
    for (Connection& holder : m_connections) {
        if (holder.zygoteAhead && !holder.done && holder.socket) {
            reply(holder, Status::success);
            break;
        }
    }
    return true;
}

void Service::first(Connection& c, Message& message)
{
    c.started = true;
    if (m_refusal != 0)
        return reply(c, m_refusal);
    const bool hasWorker = message.has("worker");
    const std::optional<std::uint64_t> worker = hasWorker ? message.unsignedValue("worker") : std::optional<std::uint64_t>(0);
    const std::optional<bool> unpackingValue = message.has("unpacking") ? message.boolValue("unpacking")
                                                                       : std::optional<bool>(false);
    const std::optional<bool> ahead = message.has("ahead") ? message.boolValue("ahead") : std::optional<bool>(false);
    if (!worker || *worker > textWorker || !unpackingValue || (*unpackingValue && *worker != 0) || !ahead
        || (*ahead && (*worker != textWorker || *unpackingValue)))
        return reply(c, Status::unreadable);
    c.nice = int(std::clamp<std::int64_t>(message.signedValue("nice").value_or(0), 0, 19));
    c.ioIdle = message.has("ioIdle") && message.boolValue("ioIdle").value_or(false);
    if (*worker == textWorker)
        startZygote();
    if (*ahead && m_zygote.ready()) {
        c.zygoteAhead = true;
        return;
    }
    if (*ahead)
        return startAhead(c);
    const bool unpacking = *unpackingValue;
    FileDescriptor request = aside(message.takeDescriptor("request"));
    FileDescriptor archive = aside(message.takeDescriptor("archive"));
    FileDescriptor output = aside(message.takeDescriptor("output"));
    if (!request || !archive || !output)
        return reply(c, Status::unreadable);
    if (*worker == textWorker
        && forkReader(c, Handoff::Turn{request.get(), output.get(), archive.get(),
                                       message.unsignedValue("cpuLimit").value_or(0),
                                       message.unsignedValue("memoryLimit").value_or(0)}))
        return;
    if (*worker == textWorker && takeAhead(c, request, archive, output, message))
        return;
    auto text = [&](const char* key) { return std::to_string(message.unsignedValue(key).value_or(0)); };
    std::vector<std::string> arguments = {workerNames[*worker], "--cpu-limit", text("cpuLimit"), "--memory-limit",
                                          text("memoryLimit"), "--heap-limit", text("heapLimit")};
    if (unpacking)
        arguments.emplace_back("--unpacking");
    const std::vector<char*> environment = *worker == textWorker ? workerEnvironment({ompLimit}) : workerEnvironment({});
    const pid_t pid = spawn(m_workers[*worker], std::move(arguments), environment.data(), request.get(), output.get(),
                            archive.get());
    if (pid > 0)
        watch(c, pid);
    if (c.child == 0)
        return reply(c, Status::unreadable);
    if (!unpacking)
        c.killAt = Clock::now() + m_timing.killAfter;
}

void Service::receive(Connection& c)
{
    Message message;
    const MessageService::Received got = MessageService::receive(c.socket.get(), message);
    if (got == MessageService::Received::closed || got == MessageService::Received::failed) {
        if (errno == EAGAIN && got == MessageService::Received::failed)
            return;
        // The program went away: its worker has nobody to answer.
        kill(c);
        c.socket.reset();
        if (c.child == 0)
            c.done = true;
        return;
    }
    if (!c.started) {
        if (got == MessageService::Received::malformed) {
            c.started = true;
            return reply(c, Status::unreadable);
        }
        return first(c, message);
    }
    if (c.child > 0) {
        c.stopRequested = true;
        kill(c);
    }
}

void Service::ended(Connection& c)
{
    // A worker started ahead moves to the request that took it, its exit event with it.
    if (c.child == 0)
        return;
    const pid_t pid = std::exchange(c.child, 0);
    c.exitEvent.reset();
    c.killAt.reset();
    c.handoff.reset();
    int status = 0;
    pid_t waited;
    do
        waited = ::waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    int answer = Status::unreadable;
    if (waited == pid && WIFEXITED(status))
        answer = WEXITSTATUS(status);
    else if (waited == pid && WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (c.stopRequested)
            answer = Status::stopped;
        else if (signal == SIGXCPU || signal == SIGXFSZ || c.timedOut)
            answer = Status::limit;
    }
    if (c.socket)
        reply(c, answer);
    c.done = true;
}

void Service::run(FileDescriptor listener, FileDescriptor lock, const std::string& socketPath)
{
    m_listener = std::move(listener);
    Clock::time_point idleSince = Clock::now();
    for (;;) {
        std::vector<pollfd> polled;
        std::vector<std::pair<Connection*, bool>> owners;   // (connection, its exit event)
        // The zygote's socket and exit first: a request that came after the zygote said it is
        // ready finds it ready.
        std::size_t zygoteEnd = 0;
        if (m_zygote.socket() >= 0) {
            polled.push_back({m_zygote.socket(), POLLIN, 0});
            polled.push_back({m_zygote.exitEvent(), POLLIN, 0});
            owners.emplace_back(nullptr, false);
            owners.emplace_back(nullptr, false);
            zygoteEnd = 2;
        }
        if (m_listener) {
            polled.push_back({m_listener.get(), POLLIN, 0});
            owners.emplace_back(nullptr, false);
        }
        Clock::time_point wake = Clock::time_point::max();
        for (Connection& c : m_connections) {
            if (c.socket && !c.done) {
                polled.push_back({c.socket.get(), POLLIN, 0});
                owners.emplace_back(&c, false);
            }
            if (c.exitEvent) {
                polled.push_back({c.exitEvent.get(), POLLIN, 0});
                owners.emplace_back(&c, true);
            }
            if (c.killAt)
                wake = std::min(wake, *c.killAt);
        }
        if (m_connections.empty()) {
            if (!m_listener)
                return;
            wake = std::min(wake, idleSince + m_timing.idleTime);
        }
        int timeout = -1;
        if (wake != Clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
            timeout = int(std::clamp<long long>(left, 0, INT_MAX));
        }
        const int ready = ::poll(polled.data(), polled.size(), timeout);
        if (ready < 0 && errno != EINTR)
            return;
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; ready > 0 && i < polled.size(); ++i) {
            if (polled[i].revents == 0)
                continue;
            auto [c, exitEvent] = owners[i];
            if (!c && i < zygoteEnd)
                zygoteWoke();
            else if (!c)
                accept();
            else if (exitEvent)
                ended(*c);
            else if (!c->done)
                receive(*c);
        }
        for (Connection& c : m_connections) {
            if (c.killAt && now >= *c.killAt && c.child > 0) {
                c.timedOut = true;
                c.killAt.reset();
                kill(c);
            }
        }
        m_connections.remove_if([](const Connection& c) { return c.done && c.child == 0; });
        if (!m_connections.empty())
            idleSince = now;
        else if (m_listener && now >= idleSince + m_timing.idleTime) {
            // Gone from the folder first, so nobody new queues; those already queued are served.
            ::unlink(socketPath.c_str());
            for (;;) {
                const std::size_t before = m_connections.size();
                accept();
                if (m_connections.size() == before && errno != ECONNABORTED)
                    break;
            }
            m_listener.reset();
            // No longer the holder: the place names nobody.
            (void)!::ftruncate(lock.get(), 0);
            lock.reset();
        }
    }
}

} // namespace

int main(int argc, char** argv, Timing timing)
{
    std::string socketPath;
    bool detach = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--socket") == 0 && i + 1 < argc)
            socketPath = argv[++i];
        else if (std::strcmp(argv[i], "--detach") == 0)
            detach = true;
    }
    const std::size_t slash = socketPath.rfind('/');
    if (socketPath.empty() || socketPath[0] != '/' || slash == 0
        || !MessageService::isPrivateFolder(socketPath.substr(0, slash)))
        return 1;
    std::signal(SIGPIPE, SIG_IGN);

    int refusal = 0;
    std::vector<std::string> workers;
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string selfPath = length > 0 ? std::string(self, std::size_t(length)) : std::string();
    const std::size_t selfSlash = selfPath.rfind('/');
    if (selfSlash == std::string::npos)
        refusal = Status::unreadable;
    for (const char* name : workerNames)
        workers.push_back(selfPath.substr(0, selfSlash == std::string::npos ? 0 : selfSlash + 1) + name);

    int report[2] = {-1, -1};
    if (detach) {
        if (::pipe2(report, O_CLOEXEC) != 0)
            return 1;
        const pid_t child = ::fork();
        if (child < 0)
            return 1;
        if (child > 0) {
            ::close(report[1]);
            char ready = 0;
            ssize_t got;
            do
                got = ::read(report[0], &ready, 1);
            while (got < 0 && errno == EINTR);
            return got == 1 ? 0 : 1;
        }
        ::close(report[0]);
        ::setsid();
    }
    FileDescriptor lock(::open((socketPath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
        return 1;
    FileDescriptor listener = MessageService::listen(socketPath);
    if (!listener)
        return 1;
    // The holder of the place names itself, so a test can stop the service it started.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(lock.get(), 0) != 0 || ::pwrite(lock.get(), pid.data(), pid.size(), 0) != ssize_t(pid.size()))
        return 1;
    // A detached service keeps none of its starter's streams: the starter may wait for their end.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        if (detach)
            ::dup2(null, 2);
        if (null > 2)
            ::close(null);
    }
    if (detach) {
        const char ready = 1;
        (void)!::write(report[1], &ready, 1);
        ::close(report[1]);
    }
    Service(std::move(workers), refusal, timing).run(std::move(listener), std::move(lock), socketPath);
    return 0;
}

} // namespace vf::ServiceProcess
