/*
 * Runs child programs and gathers or streams their output. run, stream and streamMerged share a
 * ProcessBox, through which a timer or a cancelling thread can end the child while the caller
 * reads and then reaps it. runCollecting instead keeps output and error apart and does its reading
 * and timing in one poll loop on the calling thread. In both, the parent's write ends are closed
 * before reading, since an open one would hide the end of the output.
 */
#include "ArchiveClient/ProcessRunner.h"

#include "ArchiveClient/Pipes.h"
#include "Platform/ChildProcess.h"
#include "Platform/Error.h"
#include "Platform/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace vf::ProcessRunner {

namespace {

// The time a terminated group gets between SIGTERM and SIGKILL. Collecting runs take theirs from
// their limits.
constexpr std::chrono::milliseconds killDelay{200};

// Runs a function after a delay on its own thread unless cancelled first.
class Later {
public:
    Later(std::chrono::steady_clock::duration delay, std::function<void()> work)
        : m_state(std::make_shared<State>())
    {
        const auto due = std::chrono::steady_clock::now() + delay;
        m_thread = std::thread([state = m_state, due, work = std::move(work)] {
            std::unique_lock lock(state->mutex);
            if (!state->changed.wait_until(lock, due, [&] { return state->cancelled; })) {
                // Unlocked first, so `work` runs without the mutex and may take as long as it
                // needs without blocking the destructor's own lock.
                lock.unlock();
                work();
            }
        });
    }
    // Cancels if the time has not come, else waits for `work` to finish. Either way nothing of it
    // runs after the destructor.
    ~Later()
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->cancelled = true;
        }
        m_state->changed.notify_all();
        m_thread.join();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool cancelled = false;
    };
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

// One child while it runs, and whether it was ended or timed out.
class ProcessBox {
public:
    // The output's read end; throws PosixError or Cancelled.
    FileDescriptor start(const std::string& path, const std::vector<std::string>& arguments, int input, int file,
                         bool merged = false, const std::vector<std::string>& added = {})
    {
        // Held across the whole start, so a terminate() from another thread comes either before
        // it, and this throws, or after it, and finds the child.
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            throw Cancelled();
        auto [readEnd, writeEnd] = Pipes::make(false);
        FileDescriptor reading(readEnd), writing(writeEnd);
        // In order: input, output, error, then the optional file. Merged output gives the same
        // pipe for both output and error.
        std::vector<int> descriptors {input, writing.get(), merged ? writing.get() : -1};
        if (file >= 0)
            descriptors.push_back(file);
        // The same locale the workers use; nothing of the program's own environment.
        std::vector<std::string> environment {"LC_ALL=C.UTF-8", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
        environment.insert(environment.end(), added.begin(), added.end());
        m_child = std::make_shared<ChildProcess>(path, arguments, std::move(environment), descriptors,
                                                 ChildProcess::Lifetime::endsWithStarter);
        // `writing` closes on return, so the end is seen once the child's side has closed its
        // copies.
        return reading;
    }

    void terminate()
    {
        std::shared_ptr<ChildProcess> child;
        {
            std::lock_guard lock(m_mutex);
            // Set even when there is no child yet, so a later start() throws instead of running
            // one nobody would end.
            m_cancelled = true;
            child = m_child;
        }
        if (!child)
            return;
        child->signalGroup(SIGTERM);
        // The detached thread holds no ownership: when the child object is gone before the delay
        // is over, no SIGKILL is sent and nothing is kept alive for it.
        std::weak_ptr<ChildProcess> weak = child;
        std::thread([weak] {
            std::this_thread::sleep_for(killDelay);
            if (const auto later = weak.lock())
                later->signalGroup(SIGKILL);
        }).detach();
    }

    void timeOut()
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_child)
                return;
            // Marked before the signal, so the flag is set by the time the child ends from it. The
            // lock is released first because terminate() takes the same mutex.
            m_timedOut = true;
        }
        terminate();
    }

    int reap()
    {
        // The pointer is copied and the wait done unlocked; otherwise terminate() would block on
        // the mutex just when the child has to be ended.
        std::shared_ptr<ChildProcess> child;
        {
            std::lock_guard lock(m_mutex);
            child = m_child;
        }
        return child ? child->waitForExit() : 0;
    }

    bool timedOut()
    {
        std::lock_guard lock(m_mutex);
        return m_timedOut;
    }

private:
    std::mutex m_mutex;
    std::shared_ptr<ChildProcess> m_child;
    bool m_timedOut = false;
    bool m_cancelled = false;
};

} // namespace

Result run(const std::string& path, const std::vector<std::string>& arguments, std::chrono::duration<double> timeout,
           int standardInput, int file, const CancelToken& token)
{
    const auto box = std::make_shared<ProcessBox>();
    const CancelToken::Registration cancelling = token.onCancel([box] { box->terminate(); });
    FileDescriptor output = box->start(path, arguments, standardInput, file);
    Result result;
    {
        const auto delay = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::max(timeout, std::chrono::duration<double>::zero()));
        // Lives until after the reaping, so a child that closes its output but keeps running is
        // still timed out.
        const Later deadline(delay, [box] { box->timeOut(); });
        auto [bytes, ending] = Pipes::read(output.get(), outputLimit);
        output.reset();
        // The child may have more to write or may ignore the closed pipe, so it is ended;
        // otherwise the reaping could last until the time-out.
        if (ending == Pipes::Ending::truncated || ending == Pipes::Ending::failed)
            box->terminate();
        result.status = box->reap();
        result.output = std::move(bytes);
        result.truncated = ending == Pipes::Ending::truncated;
        result.failed = ending == Pipes::Ending::failed;
    }
    // Read after the timer thread was joined, so the flag can no longer change.
    result.timedOut = box->timedOut();
    if (token.isCancelled())
        throw Cancelled();
    return result;
}

namespace {

// Lets `consume` read, then closes the pipe and reaps the child. An exception waits until the
// child is reaped, so no path leaves it behind.
int consumed(const std::shared_ptr<ProcessBox>& box, FileDescriptor output, const std::function<void(int)>& consume)
{
    std::exception_ptr failure;
    try {
        consume(output.get());
    } catch (...) {
        failure = std::current_exception();
    }
    // Closed before the wait: a child blocked on a full pipe gets a write error instead of
    // blocking for good.
    output.reset();
    if (failure)
        box->terminate();
    const int status = box->reap();
    if (failure)
        std::rethrow_exception(failure);
    return status;
}

} // namespace

int stream(const std::string& path, const std::vector<std::string>& arguments, int standardInput, int file,
           const std::function<void(int)>& consume)
{
    // There is no timeout or token here: the run lasts as long as the child and `consume` do, and
    // an exception from `consume` is what ends it early.
    const auto box = std::make_shared<ProcessBox>();
    return consumed(box, box->start(path, arguments, standardInput, file), consume);
}

int streamMerged(const std::string& path, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const CancelToken& token,
                 const std::function<void(int)>& consume)
{
    const auto box = std::make_shared<ProcessBox>();
    // A cancel ends the child, after which `consume` sees the output end and the child's status is
    // returned. start() throws Cancelled if the cancel came before it.
    const CancelToken::Registration cancelling = token.onCancel([box] { box->terminate(); });
    return consumed(box, box->start(path, arguments, -1, -1, true, environment), consume);
}

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point after(Clock::time_point from, std::chrono::duration<double> span)
{
    // NaN and negative spans are none; a huge one stays within the clock's range.
    const double seconds = std::isnan(span.count()) ? 0.0 : std::clamp(span.count(), 0.0, 1e9);
    // At most 1e9 seconds, about 31 years, is 1e18 ns and fits the clock's 64-bit count.
    return from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// One pipe drained into its stream.
struct Drain {
    FileDescriptor pipe;
    Stream* stream;

    // One read per wake-up, so a busy pipe cannot keep the other from being drained. A closed
    // `pipe` is the mark that this stream is over.
    void readOnce(std::string& chunk)
    {
        const ssize_t got = ::read(pipe.get(), chunk.data(), chunk.size());
        if (got < 0) {
            // These two are no failure: the pipe stays open and the next poll leads here again.
            if (errno != EINTR && errno != EAGAIN) {
                stream->readError = errno;
                pipe.reset();
            }
            return;
        }
        if (got == 0) {
            pipe.reset();
            return;
        }
        // A chunk that would pass the limit is dropped whole, but reading goes on, so the child
        // does not block on a full pipe.
        if (std::int64_t(stream->bytes.size()) + got > outputLimit)
            stream->exceeded = true;
        else
            stream->bytes.append(chunk.data(), std::size_t(got));
    }
};

// The loop of one collecting run: reads both pipes, ends the group at the time-out, notices the
// child's end and then bounds the waits for the pipes' ends. Nothing here reaps the child.
class Collector {
public:
    Collector(const ChildProcess& child, FileDescriptor output, FileDescriptor error, const Collecting& limits,
              Collected& result)
        : m_child(child)
        , m_limits(limits)
        , m_result(result)
        , m_drains {Drain {std::move(output), &result.output}, Drain {std::move(error), &result.error}}
        , m_timeUp(after(Clock::now(), limits.timeout))
    {
    }

    void run()
    {
        std::string chunk(65'536, '\0');
        while (true) {
            const Clock::time_point now = Clock::now();
            // While the child runs, only its time is watched; a pipe that ends early does not end
            // the loop. After its end the pipes' waits decide.
            if (m_running)
                watchTime(now);
            else if (pipesDone(now))
                return;
            waitOnce(chunk);
        }
    }

private:
    void watchTime(Clock::time_point now)
    {
        // isRunning() is asked as well, so a child that ended just before this check is not marked
        // as timed out.
        if (!m_result.timedOut && now >= m_timeUp && m_child.isRunning()) {
            m_result.timedOut = true;
            m_child.signalGroup(SIGTERM);
            m_killAt = after(now, m_limits.killDelay);
        } else if (m_killAt && now >= *m_killAt) {
            m_child.signalGroup(SIGKILL);
            // Cleared so that SIGKILL is sent once; from then on the loop waits for the child's
            // end without a deadline.
            m_killAt.reset();
        }
    }

    // After the end: the output's wait, then from its end the error's.
    bool pipesDone(Clock::time_point now)
    {
        // m_waiting is 0 for output, 1 for error and 2 when done. With waits of 2 s and 1 s and
        // both pipes held open by a grandchild, output is closed 2 s after the child's end and
        // error 1 s later. A pipe already closed is passed at once.
        while (m_waiting < 2 && (!m_drains[m_waiting].pipe.isOpen() || now >= m_waitEnd)) {
            // What comes on this pipe later is not waited for, nor read.
            m_drains[m_waiting++].pipe.reset();
            m_waitEnd = after(now, m_limits.errorWait);
        }
        return m_waiting == 2;
    }

    std::optional<Clock::time_point> nextDeadline() const
    {
        if (!m_running)
            return m_waitEnd;
        if (!m_result.timedOut)
            return m_timeUp;
        return m_killAt;
    }

    void waitOnce(std::string& chunk)
    {
        pollfd entries[3];
        // Closed pipes get no entry, so this maps each poll entry back to its pipe; with just
        // error open, entry 0 is error.
        Drain* drains[2];
        nfds_t count = 0;
        for (Drain& drain : m_drains) {
            if (drain.pipe.isOpen()) {
                drains[count] = &drain;
                entries[count++] = pollfd {drain.pipe.get(), POLLIN, 0};
            }
        }
        const nfds_t pipes = count;
        // The exit descriptor goes last, so its index equals the number of pipes.
        if (m_running)
            entries[count++] = pollfd {m_child.exitDescriptor(), POLLIN, 0};
        int wait = -1;
        if (const auto deadline = nextDeadline()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            // Rounded up so a wait does not end just short of its deadline, and capped at a
            // minute; a longer one simply goes round the loop again.
            wait = int(std::clamp<std::int64_t>(left, 0, 60'000));
        }
        // A time-out or an interrupted poll returns to run(), which looks at the clock again.
        if (::poll(entries, count, wait) <= 0)
            return;
        for (nfds_t index = 0; index < pipes; ++index) {
            if (entries[index].revents != 0)
                drains[index]->readOnce(chunk);
        }
        // The output's wait counts from the moment the exit is noticed, not from the start of the
        // run.
        if (m_running && entries[pipes].revents != 0) {
            m_running = false;
            m_waitEnd = after(Clock::now(), m_limits.outputWait);
        }
    }

    const ChildProcess& m_child;
    const Collecting& m_limits;
    Collected& m_result;
    Drain m_drains[2];
    const Clock::time_point m_timeUp;
    std::optional<Clock::time_point> m_killAt;
    bool m_running = true;
    std::size_t m_waiting = 0;
    Clock::time_point m_waitEnd;
};

} // namespace

Collected runCollecting(const std::string& path, const std::vector<std::string>& arguments,
                        std::vector<std::string> environment, const Collecting& limits)
{
    auto [outputRead, outputWrite] = Pipes::make(false);
    FileDescriptor output(outputRead), outputWriting(outputWrite);
    auto [errorRead, errorWrite] = Pipes::make(false);
    FileDescriptor error(errorRead), errorWriting(errorWrite);
    ChildProcess child(path, arguments, std::move(environment), {-1, outputWriting.get(), errorWriting.get()},
                       ChildProcess::Lifetime::endsWithStarter, limits.workingDirectory);
    // The child has its own copies by now; these would keep both pipes from ending.
    outputWriting.reset();
    errorWriting.reset();
    Collected result;
    try {
        Collector(child, std::move(output), std::move(error), limits, result).run();
    } catch (...) {
        // Nothing else would end the child here, so the group is killed and the child reaped
        // before the exception goes on.
        child.signalGroup(SIGKILL);
        child.waitForExit();
        throw;
    }
    // The child has ended; whatever it started and left behind goes before the group's id can.
    child.signalGroup(SIGKILL);
    result.status = child.waitForExit();
    return result;
}

} // namespace vf::ProcessRunner
