#include "ArchiveClient/ProcessRunner.h"

#include "ArchiveClient/Pipes.h"
#include "Platform/Error.h"
#include "Platform/FileDescriptor.h"

#include <cerrno>
#include <csignal>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

// One child: its process number while it is unreaped, and whether it was ended or timed out.
class ProcessBox : public std::enable_shared_from_this<ProcessBox> {
public:
    // The output's read end; throws PosixError or Cancelled.
    FileDescriptor start(const std::string& path, const std::vector<std::string>& arguments, int input, int file)
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            throw Cancelled();
        auto [readEnd, pid] = launch(path, arguments, input, file);
        m_pid = pid;
        return readEnd;
    }

    void terminate()
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        if (!m_pid)
            return;
        ::kill(-*m_pid, SIGTERM);
        const pid_t pid = *m_pid;
        std::weak_ptr<ProcessBox> weak = weak_from_this();
        std::thread([weak, pid] {
            std::this_thread::sleep_for(killDelay);
            if (const auto box = weak.lock()) {
                std::lock_guard lock(box->m_mutex);
                if (box->m_pid == pid)
                    ::kill(-pid, SIGKILL);
            }
        }).detach();
    }

    void timeOut()
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_pid)
                return;
            m_timedOut = true;
        }
        terminate();
    }

    int reap()
    {
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                if (!m_pid)
                    return 0;
                int status = 0;
                const pid_t waited = ::waitpid(*m_pid, &status, WNOHANG);
                if (waited == *m_pid) {
                    m_pid.reset();
                    return WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
                }
                if (waited < 0 && errno != EINTR) {
                    m_pid.reset();
                    return -1;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    bool timedOut()
    {
        std::lock_guard lock(m_mutex);
        return m_timedOut;
    }

private:
    static std::pair<FileDescriptor, pid_t> launch(const std::string& path, const std::vector<std::string>& arguments,
                                                   int input, int file);

    std::mutex m_mutex;
    std::optional<pid_t> m_pid;
    bool m_timedOut = false;
    bool m_cancelled = false;
};

std::pair<FileDescriptor, pid_t> ProcessBox::launch(const std::string& path, const std::vector<std::string>& arguments,
                                                    int input, int file)
{
    std::vector<std::string> argv = {path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    for (const std::string& a : argv) {
        if (a.find('\0') != std::string::npos)
            throw PosixError(EINVAL);
    }
    auto [readEnd, writeEnd] = Pipes::make(false);
    FileDescriptor reading(readEnd), writing(writeEnd);
    // Every placed descriptor is a close-on-exec duplicate from 4 up, so no target is its source.
    std::vector<FileDescriptor> duplicates;
    auto placed = [&](int fd) {
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 4);
        if (copy < 0)
            throw PosixError(EBADF);
        duplicates.emplace_back(copy);
        return copy;
    };
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (::posix_spawn_file_actions_init(&actions) != 0)
        throw PosixError(ENOMEM);
    if (::posix_spawnattr_init(&attributes) != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        throw PosixError(ENOMEM);
    }
    struct Release {
        posix_spawn_file_actions_t* actions;
        posix_spawnattr_t* attributes;
        ~Release()
        {
            ::posix_spawn_file_actions_destroy(actions);
            ::posix_spawnattr_destroy(attributes);
        }
    } release{&actions, &attributes};
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    int error = ::posix_spawn_file_actions_adddup2(&actions, placed(writing.get()), 1);
    if (!error)
        error = input >= 0 ? ::posix_spawn_file_actions_adddup2(&actions, placed(input), 0)
                           : ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!error)
        error = ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!error && file >= 0)
        error = ::posix_spawn_file_actions_adddup2(&actions, placed(file), 3);
    if (!error)
        error = ::posix_spawn_file_actions_addclosefrom_np(&actions, file >= 0 ? 4 : 3);
    if (!error)
        error = ::posix_spawnattr_setsigmask(&attributes, &none) || ::posix_spawnattr_setsigdefault(&attributes, &all)
            || ::posix_spawnattr_setpgroup(&attributes, 0)
            || ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> vector;
    for (std::string& a : argv)
        vector.push_back(a.data());
    vector.push_back(nullptr);
    // The same locale the workers use; nothing of the program's own environment.
    char* environment[] = {const_cast<char*>("LC_ALL=C.UTF-8"), const_cast<char*>("LANG=C.UTF-8"),
                           const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    pid_t pid = 0;
    if (!error)
        error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, vector.data(), environment);
    if (error)
        throw PosixError(error);
    return {std::move(reading), pid};
}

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

int stream(const std::string& path, const std::vector<std::string>& arguments, int standardInput, int file,
           const std::function<void(int)>& consume)
{
    const auto box = std::make_shared<ProcessBox>();
    FileDescriptor output = box->start(path, arguments, standardInput, file);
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

} // namespace vf::ProcessRunner
