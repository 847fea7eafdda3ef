/*
 * Runs one exchange with the service: run() puts the request into a pipe, sends it with the
 * archive and the answer pipe's write end over a socket, drains the answer, then waits for the
 * service's status. send, stream and unpack share run() and differ in the drain they pass:
 * collected bytes under a time limit, a caller's consumer under one, or a consumer without one.
 * Time limits and cancellation both stop the PipeReader, which wakes the drain. Local copies of
 * the passed pipe ends must be closed before draining, or the answer's end would not be seen.
 */
#include "ArchiveClient/ArchiveService.h"

#include "ArchiveClient/PipeReader.h"
#include "Platform/Error.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vf::ArchiveService {

namespace {

constexpr std::int64_t requestPipeSize = 65'536;

// The answer of the service to one exchange.
enum class Answer { none, replied, unreachable, lost };

// Runs `expire` once the time limit passes, unless cancelled first.
class Deadline {
public:
    // A zero or negative limit expires at once on the calling thread and starts no other.
    // Otherwise `expire` runs on the timer thread with m_mutex held, so it must not destroy this
    // object.
    Deadline(std::chrono::duration<double> limit, std::function<void()> expire)
    {
        if (limit.count() <= 0) {
            expire();
            return;
        }
        const auto due = std::chrono::steady_clock::now()
            + std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit);
        m_thread = std::thread([this, due, expire = std::move(expire)] {
            std::unique_lock lock(m_mutex);
            // wait_until gives the predicate's value, so false means the time passed without a
            // cancel; a spurious wake-up goes back to waiting.
            if (!m_done.wait_until(lock, due, [this] { return m_cancelled; }))
                expire();
        });
    }
    // After the join `expire` has either finished or will not run, so it may refer to locals that
    // outlive the Deadline.
    ~Deadline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_cancelled = true;
        }
        m_done.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_cancelled = false;
    std::thread m_thread;
};

// The calling thread's lowered priorities, for its worker to take: the worker of background work
// runs in the background too (Linux keeps both per thread).
void addPriority(MessageService::Message& m)
{
    const auto thread = id_t(::syscall(SYS_gettid));
    // -1 is also a valid nice value, so errno, cleared first, is what tells a failure. Just a
    // positive nice is passed on: 10 is sent, 0 and -5 are not.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0 && nice > 0)
        m.setSigned("nice", nice);
    constexpr int kWhoProcess = 1;
    constexpr int kClassIdle = 3;
    constexpr int kClassShift = 13;
    // The class sits above the 13 bits of priority data: 3 << 13 is 24576, and shifting it back
    // gives 3 whatever the low bits hold.
    const long io = ::syscall(SYS_ioprio_get, kWhoProcess, int(thread));
    if (io >= 0 && (io >> kClassShift) == kClassIdle)
        m.setBool("ioIdle", true);
}

// One service start at a time in this process, so a burst of reads starts one service.
std::mutex g_starting;

// Blocks until the started program exits, so the caller's next connect comes after that. A
// non-zero exit code still counts as started; the connect tells whether anything listens.
bool startService(const Address& service)
{
    const char* argv[] = {service.executable.c_str(), "--socket", service.socket.c_str(), "--detach", nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, service.executable.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status);
}

// Tries without the lock first, so a running service costs no waiting. ENOENT (no socket file) and
// ECONNREFUSED (no listener) lead to a start; another error returns the invalid descriptor at
// once.
FileDescriptor connectOrStart(const Address& service)
{
    FileDescriptor s = MessageService::connect(service.socket);
    if (s || (errno != ENOENT && errno != ECONNREFUSED))
        return s;
    std::lock_guard guard(g_starting);
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Asked again under the lock, since another thread may have started the service while this
        // one waited. At most three starts follow, each checked by a connect, the last one after
        // the loop.
        s = MessageService::connect(service.socket);
        if (s || (errno != ENOENT && errno != ECONNREFUSED))
            return s;
        if (!startService(service))
            return {};
    }
    return MessageService::connect(service.socket);
}

// Waits for the reply until the deadline; the status when one came.
Answer awaitReply(int socket, std::chrono::steady_clock::time_point due, std::optional<std::int32_t>& status)
{
    for (;;) {
        // Rounded up, so 0.4 ms left waits 1 ms instead of spinning on a zero wait. A deadline
        // already past is clamped to 0, since a negative time would make poll wait without end.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now()).count();
        pollfd entry{socket, POLLIN, 0};
        const int n = ::poll(&entry, 1, int(std::clamp<long long>(left, 0, INT_MAX)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Answer::none;
        MessageService::Message reply;
        const MessageService::Received got = MessageService::receive(socket, reply);
        if (got != MessageService::Received::message)
            return Answer::lost;
        const std::optional<std::int64_t> value = reply.signedValue("status");
        // A status that is absent or does not fit 32 bits leaves `status` empty, yet the exchange
        // still counts as replied; outcome() then gives unreadable, unless a limit was hit.
        if (value && *value >= INT32_MIN && *value <= INT32_MAX)
            status = std::int32_t(*value);
        return Answer::replied;
    }
}

using Drain = std::function<std::pair<std::string, Pipes::Ending>(int answer)>;

// The shared exchange. `drain` gets the answer's read end and returns the collected bytes with how
// the reading ended; that ending decides whether the service is told to stop and whether its
// status counts.
Reply run(const Secret& encoded, const Limits& limits, bool unpacking, const Address& service, int archive,
          PipeReader& reader, Worker worker, const Drain& drain)
{
    if (reader.isStopped())
        throw Cancelled();
    FileDescriptor request = requestPipe(encoded);
    // A request over requestLimit is answered here with the limit status, before the service is
    // contacted.
    if (!request)
        return Reply{{}, std::int32_t(Status::limit), false, false, true, std::int32_t(Status::limit)};
    auto [answerRead, answerWrite] = Pipes::make(false);
    // Room for a megabyte: a member of several crosses in a few wake-ups rather than one per
    // 64 KiB. Refused (over the user's pipe allowance), the pipe keeps its default size.
    (void)::fcntl(answerRead, F_SETPIPE_SZ, 1 << 20);
    FileDescriptor answer(answerRead);
    FileDescriptor writer(answerWrite);

    Answer state = Answer::none;
    FileDescriptor connection = connectOrStart(service);
    if (connection) {
        MessageService::Message m = message(limits, worker, unpacking);
        m.setDescriptor("request", request.get());
        m.setDescriptor("archive", archive);
        m.setDescriptor("output", writer.get());
        if (!MessageService::send(connection.get(), m))
            state = Answer::lost;
    } else {
        state = Answer::unreachable;
    }
    // Both go before the drain: while this process held the answer's write end, reading would not
    // reach an end. With the service unreachable this was the last writer, so the drain sees the
    // end at once.
    request.reset();
    writer.reset();

    auto [output, ending] = drain(answer.get());
    std::optional<std::int32_t> replied;
    if (connection && state == Answer::none) {
        // The drain gave up before the end, so the worker may still be writing. The empty message
        // asks for the stop, and the reply is awaited afterwards.
        if (ending != Pipes::Ending::finished)
            MessageService::send(connection.get(), MessageService::Message());
        // The backstop counts from the end of the drain, so it comes on top of the caller's own
        // timeout.
        state = awaitReply(connection.get(), std::chrono::steady_clock::now() + answerBackstop, replied);
    }
    Reply reply;
    reply.output = std::move(output);
    if (state == Answer::replied) {
        reply.serviceStatus = replied;
        // The status describes the whole output, so it is passed on when all of it was read. A
        // truncated answer with service status 0 keeps 0 in serviceStatus and leaves status empty.
        if (ending == Pipes::Ending::finished)
            reply.status = replied;
    }
    reply.truncated = ending == Pipes::Ending::truncated;
    // A cancelled reader ends as stopped too; send() therefore checks its token before it hands
    // the reply out.
    reply.timedOut = ending == Pipes::Ending::stopped;
    // False when no reply came in time, or when the connection was lost after an early stop: the
    // worker may then still run. Unreachable counts as ended because no worker was started, and
    // lost after a finished drain does too.
    reply.ended = state != Answer::none && !(state == Answer::lost && ending != Pipes::Ending::finished);
    return reply;
}

} // namespace

FileDescriptor startAhead(const Address& service)
{
    FileDescriptor connection = connectOrStart(service);
    if (!connection)
        return connection;
    // No descriptors and no wait for a reply: the message asks for a worker before there is a
    // request, and the open connection is the result.
    MessageService::Message m;
    m.setUnsigned("worker", std::uint64_t(Worker::text));
    m.setBool("ahead", true);
    addPriority(m);
    if (!MessageService::send(connection.get(), m))
        return {};
    return connection;
}

std::optional<Status> status(std::int64_t raw)
{
    // Checked on the wide value before the cast, so 39 or 49 gives nothing rather than a Status
    // without a name.
    if (raw == 0 || (raw >= 40 && raw <= 48))
        return Status(raw);
    return std::nullopt;
}

std::optional<std::uint64_t> Limits::cpuMicroseconds() const
{
    if (!cpu)
        return std::nullopt;
    const double seconds = cpu->count();
    // Written as a negation so that NaN lands here along with zero and negative limits.
    if (!(seconds > 0))
        return 1;
    // The cap keeps the product within 64 bits: 18,446,744,073,708 s is 18,446,744,073,708,000,000
    // µs, which leaves room below 2^64 for the fraction. 2.5 s gives 2,000,000 + 500,000.
    const double whole = std::min(std::floor(seconds), 18'446'744'073'708.0);
    const std::uint64_t micro = std::uint64_t(whole) * 1'000'000 + std::uint64_t((seconds - std::floor(seconds)) * 1e6);
    // A positive limit under a microsecond comes to 0 above and is raised to 1.
    return std::max<std::uint64_t>(micro, 1);
}

// A count of 0 allocates nothing and leaves a null pointer. m_count reads m_bytes, so the members
// must stay declared in this order.
Secret::Secret(std::size_t count)
    : m_bytes(count ? static_cast<char*>(std::calloc(count, 1)) : nullptr)
    , m_count(m_bytes ? count : 0)
{
    if (count && !m_bytes)
        throw std::bad_alloc();
}

Secret::Secret(std::string_view bytes)
    : Secret(bytes.size())
{
    // An empty secret has no buffer, and memcpy must not be given a null pointer even for 0 bytes.
    if (!bytes.empty())
        std::memcpy(m_bytes, bytes.data(), bytes.size());
}

Secret::~Secret()
{
    // explicit_bzero is not optimised away, as a plain memset just before free could be.
    if (m_bytes) {
        ::explicit_bzero(m_bytes, m_count);
        std::free(m_bytes);
    }
}

std::unique_ptr<Secret> Request::encoded(const Secret& password) const
{
    // The size is worked out first, so the encoder fills the final buffer and the password passes
    // through no growing string.
    auto out = std::make_unique<Secret>(ArchiveFormats::requestSize(path.size(), password.count()));
    password.withBytes([&](std::string_view bytes) {
        ArchiveFormats::encodeRequest(mode, folder, path, bytes, out->data());
        return 0;
    });
    return out;
}

Status Reply::outcome() const
{
    // What this side cut short outranks a status. After that, a missing or unknown status, such as
    // 1, gives unreadable.
    if (timedOut || truncated)
        return Status::limit;
    if (status) {
        if (const auto known = ArchiveService::status(*status))
            return *known;
    }
    return Status::unreadable;
}

std::string Address::serviceBeside(const std::string& programPath)
{
    // For /usr/bin/app the directory is /usr/bin, so the path goes through /usr/bin/../libexec,
    // which is resolved when it is opened.
    const std::size_t slash = programPath.rfind('/');
    return programPath.substr(0, slash == std::string::npos ? 0 : slash) + "/../libexec/vellfiles/vellfiles-archive-service";
}

FileDescriptor requestPipe(const Secret& encoded)
{
    if (encoded.count() > requestLimit)
        return {};
    // The writer does not block: nobody reads yet, so a request that did not fit would otherwise
    // hang here. It comes back as a short or failed write and throws instead.
    auto [readEnd, writeEnd] = Pipes::make(true);
    FileDescriptor reading(readEnd);
    FileDescriptor writing(writeEnd);
    // A pipe may start at 4 KiB; the whole request must wait in it before the worker starts.
    ::fcntl(writing.get(), F_SETPIPE_SZ, int(requestPipeSize));
    const ssize_t written = encoded.withBytes([&](std::string_view bytes) { return ::write(writing.get(), bytes.data(), bytes.size()); });
    if (written != ssize_t(encoded.count()))
        throw PosixError(EIO);
    // `writing` closes on return, so the reader finds the end of the pipe right after the request.
    return reading;
}

MessageService::Message message(const Limits& limits, Worker worker, bool unpacking)
{
    MessageService::Message m;
    if (const auto cpu = limits.cpuMicroseconds())
        m.setUnsigned("cpuLimit", *cpu);
    if (limits.memory)
        m.setUnsigned("memoryLimit", std::uint64_t(std::max<std::int64_t>(*limits.memory, 1)));
    if (limits.heap)
        m.setUnsigned("heapLimit", std::uint64_t(std::max<std::int64_t>(*limits.heap, 1)));
    m.setUnsigned("worker", std::uint64_t(worker));
    if (unpacking)
        m.setBool("unpacking", true);
    // Reads the priorities of the calling thread, so this has to run on the thread that wants the
    // work done.
    addPriority(m);
    return m;
}

Reply send(const Secret& encoded, const Limits& limits, const Address& service, int archive,
           std::chrono::duration<double> timeout, std::int64_t limit, Worker worker, const CancelToken& token)
{
    PipeReader reader;
    // Declared after the reader, so it is destroyed first, while the reader its callback refers to
    // still exists.
    const CancelToken::Registration cancelling = token.onCancel([&reader] { reader.stop(); });
    Reply reply = run(encoded, limits, false, service, archive, reader, worker, [&](int answer) {
        // Made inside the drain, so connecting to or starting the service does not use up the
        // timeout.
        const Deadline deadline(timeout, [&reader] { reader.stop(); });
        return reader.read(answer, limit);
    });
    // Checked after run(), so the service was told to stop and its reply awaited before the caller
    // sees the cancel.
    if (token.isCancelled())
        throw Cancelled();
    return reply;
}

Reply unpack(const Secret& encoded, const Limits& limits, const Address& service, int archive, PipeReader& reader,
             const std::function<void(int)>& consume)
{
    std::exception_ptr failure;
    Reply reply = run(encoded, limits, true, service, archive, reader, Worker::archive, [&](int answer) {
        try {
            consume(answer);
            return std::pair(std::string(), Pipes::Ending::finished);
        } catch (...) {
            // Kept rather than thrown through run(): the failed ending makes run() send the stop
            // and await the reply, and the exception goes on afterwards.
            failure = std::current_exception();
        }
        return std::pair(std::string(), Pipes::Ending::failed);
    });
    if (failure)
        std::rethrow_exception(failure);
    return reply;
}

Reply stream(const Secret& encoded, const Limits& limits, const Address& service, int archive,
             std::chrono::duration<double> timeout, PipeReader& reader, const std::function<void(int)>& consume)
{
    std::exception_ptr failure;
    bool expired = false;
    std::mutex expiring;
    Reply reply = run(encoded, limits, false, service, archive, reader, Worker::archive, [&](int answer) {
        const Deadline deadline(timeout, [&] {
            {
                std::lock_guard guard(expiring);
                // Set before the stop, so a consumer woken by the deadline finds it true.
                expired = true;
            }
            reader.stop();
        });
        try {
            consume(answer);
            return std::pair(std::string(), Pipes::Ending::finished);
        } catch (const Cancelled&) {
            std::lock_guard guard(expiring);
            // The reader throws the same Cancelled for a time-out and for a caller's stop. Expired
            // means a time-out, reported in the reply; otherwise the exception is kept and
            // rethrown.
            if (!expired)
                failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        return std::pair(std::string(), failure ? Pipes::Ending::failed : Pipes::Ending::stopped);
    });
    if (failure)
        std::rethrow_exception(failure);
    return reply;
}

} // namespace vf::ArchiveService
