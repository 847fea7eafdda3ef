#include "ArchiveClient/ProcessRunner.h"

#include "ArchiveClient/Pipes.h"
#include "Platform/ChildProcess.h"
#include "Platform/Error.h"
#include "Platform/FileDescriptor.h"

#include <cerrno>
#include <csignal>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace vf::ProcessRunner {

namespace {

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
                lock.unlock();
                work();
            }
        });
    }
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
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            throw Cancelled();
        auto [readEnd, writeEnd] = Pipes::make(false);
        FileDescriptor reading(readEnd), writing(writeEnd);
        std::vector<int> descriptors {input, writing.get(), merged ? writing.get() : -1};
        if (file >= 0)
            descriptors.push_back(file);
        // The same locale the workers use; nothing of the program's own environment.
        std::vector<std::string> environment {"LC_ALL=C.UTF-8", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
        environment.insert(environment.end(), added.begin(), added.end());
        m_child = std::make_shared<ChildProcess>(path, arguments, std::move(environment), descriptors,
                                                 ChildProcess::Lifetime::endsWithStarter);
        return reading;
    }

    void terminate()
    {
        std::shared_ptr<ChildProcess> child;
        {
            std::lock_guard lock(m_mutex);
            m_cancelled = true;
            child = m_child;
        }
        if (!child)
            return;
        child->signalGroup(SIGTERM);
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
            m_timedOut = true;
        }
        terminate();
    }

    int reap()
    {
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
        const Later deadline(delay, [box] { box->timeOut(); });
        auto [bytes, ending] = Pipes::read(output.get(), outputLimit);
        output.reset();
        if (ending == Pipes::Ending::truncated || ending == Pipes::Ending::failed)
            box->terminate();
        result.status = box->reap();
        result.output = std::move(bytes);
        result.truncated = ending == Pipes::Ending::truncated;
        result.failed = ending == Pipes::Ending::failed;
    }
    result.timedOut = box->timedOut();
    if (token.isCancelled())
        throw Cancelled();
    return result;
}

namespace {

int consumed(const std::shared_ptr<ProcessBox>& box, FileDescriptor output, const std::function<void(int)>& consume)
{
    std::exception_ptr failure;
    try {
        consume(output.get());
    } catch (...) {
        failure = std::current_exception();
    }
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
    const auto box = std::make_shared<ProcessBox>();
    return consumed(box, box->start(path, arguments, standardInput, file), consume);
}

int streamMerged(const std::string& path, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const CancelToken& token,
                 const std::function<void(int)>& consume)
{
    const auto box = std::make_shared<ProcessBox>();
    const CancelToken::Registration cancelling = token.onCancel([box] { box->terminate(); });
    return consumed(box, box->start(path, arguments, -1, -1, true, environment), consume);
}

} // namespace vf::ProcessRunner
