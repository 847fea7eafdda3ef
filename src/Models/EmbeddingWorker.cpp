/*
 * Runs the embedding model in a child process and talks to it over two pipes, one for requests and
 * one for answers. embed() starts the child when none is held, writes one batch, then reads a
 * header of fixed size and the body whose length that header gives. One mutex covers the process,
 * both pipe ends and the dimension, so requests go one at a time; methods ending in Locked expect
 * it to be held. When an exchange fails the child is killed and the pipes closed, because a pipe
 * with unread bytes would put the next answer out of step.
 */
#include "Models/EmbeddingWorker.h"

#include "Platform/ChildProcess.h"
#include "Platform/WriteAll.h"
#include "WorkerFormats/ModelFormats.h"

#include <QLoggingCategory>

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

Q_LOGGING_CATEGORY(lcModelWorker, "vellfiles.model-worker")

namespace {

using Clock = std::chrono::steady_clock;

// `ended` covers a closed pipe as well as a failed poll or read; `late` means that the deadline
// passed first.
enum class Read { whole, ended, late };

// Exactly n bytes before the deadline.
Read readExactly(int fd, char* out, std::size_t n, Clock::time_point deadline)
{
    while (n > 0) {
        // Worked out anew in each round, so the deadline bounds the whole read and a worker that
        // sends single bytes cannot stretch it. The cast rounds down: less than one millisecond
        // left counts as late.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return Read::late;
        pollfd entry {fd, POLLIN, 0};
        // poll() takes an int, so a longer wait is cut to INT_MAX milliseconds.
        const int ready = ::poll(&entry, 1, int(std::min<long long>(left, INT_MAX)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return Read::late;
        if (ready < 0)
            return Read::ended;
        const ssize_t got = ::read(fd, out, n);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // A read of 0 bytes is the end of the pipe: no process holds its write end any more.
        if (got <= 0)
            return Read::ended;
        out += got;
        n -= std::size_t(got);
    }
    return Read::whole;
}

// A regular file, opened to be handed over; -1 otherwise.
int openModelFile(const std::string& path)
{
    // With O_NONBLOCK, opening a FIFO returns at once instead of waiting for a writer; the fstat()
    // below then refuses it, as it does a folder or a device.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::string EmbeddingWorker::standardExecutable()
{
    char program[PATH_MAX] = {};
    // readlink() writes no terminating zero, so the string is built from the returned length. A
    // failure gives -1, which becomes an empty path.
    const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
    const std::string path(program, std::size_t(std::max<ssize_t>(length, 0)));
    const std::size_t slash = path.rfind('/');
    // For /usr/bin/app this gives /usr/bin/../libexec/vellfiles/vellfiles-model-worker.
    return path.substr(0, slash == std::string::npos ? 0 : slash) + "/../libexec/vellfiles/vellfiles-model-worker";
}

EmbeddingWorker::EmbeddingWorker(ModelFiles files, std::string executable, int threads,
                                 std::chrono::milliseconds timeLimit)
    : m_files(std::move(files))
    , m_executable(std::move(executable))
    , m_threads(std::max(threads, 1))
    , m_timeLimit(timeLimit)
{
}

EmbeddingWorker::~EmbeddingWorker()
{
    const std::lock_guard lock(m_lock);
    stopLocked();
}

// Needs m_lock held, and may be called in any state, also after a start that got only halfway.
// Each descriptor becomes -1 as it is closed, so a second call cannot close a number the system
// has since given to something else.
void EmbeddingWorker::stopLocked()
{
    if (m_input >= 0)
        ::close(std::exchange(m_input, -1));
    if (m_output >= 0)
        ::close(std::exchange(m_output, -1));
    if (m_process) {
        // Killed before the wait, so that waiting does not depend on the worker finishing its work
        // or noticing the closed pipe.
        m_process->signal(SIGKILL);
        m_process->waitForExit();
        m_process.reset();
    }
}

// Needs m_lock held and no process running. Returns true only once the worker has reported its
// dimension; on failure the process and both pipe ends are gone again.
bool EmbeddingWorker::startLocked()
{
    // A worker that ended leaves its pipe closed: writing to it must fail, not end the program.
    ChildProcess::ignoreBrokenPipeSignal();
    const int files[] = {openModelFile(m_files.configuration), openModelFile(m_files.vocabulary),
                         openModelFile(m_files.weights)};
    const auto closeFiles = [&] {
        for (int fd : files) {
            if (fd >= 0)
                ::close(fd);
        }
    };
    int request[2] = {-1, -1};
    int answer[2] = {-1, -1};
    if (files[0] < 0 || files[1] < 0 || files[2] < 0 || ::pipe2(request, O_CLOEXEC) != 0) {
        qCWarning(lcModelWorker) << "The model's files cannot be opened";
        closeFiles();
        return false;
    }
    if (::pipe2(answer, O_CLOEXEC) != 0) {
        ::close(request[0]);
        ::close(request[1]);
        closeFiles();
        return false;
    }
    // One thread for the libraries below the tensor library, so that they do not compete with it.
    std::vector<std::string> environment {"OPENBLAS_NUM_THREADS=1", "OMP_NUM_THREADS=" + std::to_string(m_threads),
                                          "OMP_WAIT_POLICY=PASSIVE"};
    try {
        // The child gets the read end of the request pipe and the write end of the answer pipe;
        // the other two ends stay here.
        m_process = std::make_unique<ChildProcess>(
            m_executable, std::vector<std::string> {"--threads", std::to_string(m_threads)}, environment,
            std::vector<int> {request[0], answer[1], -1, files[0], files[1], files[2]});
    } catch (const std::exception& error) {
        qCWarning(lcModelWorker) << "The model worker cannot be started:" << error.what();
        m_process.reset();
    }
    ::close(request[0]);
    ::close(answer[1]);
    // The child's pipe ends had to be closed here too: while this process held the answer pipe's
    // write end, a dead worker would not show as the end of the pipe, and reads would wait until
    // the deadline.
    closeFiles();
    // Stored before the check for a process, so that stopLocked() closes them when the start
    // failed.
    m_input = request[1];
    m_output = answer[0];
    if (!m_process) {
        stopLocked();
        return false;
    }
    // Loading the weights takes a moment; the worker says when it is ready.
    std::string ready(ModelFormats::readySize, '\0');
    const auto deadline = Clock::now() + m_timeLimit;
    const std::optional<std::uint32_t> dimension = readExactly(m_output, ready.data(), ready.size(), deadline) == Read::whole
        ? ModelFormats::decodeReady(ready)
        : std::nullopt;
    if (!dimension) {
        qCWarning(lcModelWorker) << "The model worker did not start";
        stopLocked();
        return false;
    }
    m_dimension = int(*dimension);
    return true;
}

std::optional<std::vector<std::vector<float>>> EmbeddingWorker::embed(const std::vector<std::string>& texts)
{
    if (texts.empty())
        return std::vector<std::vector<float>>();
    if (texts.size() > ModelFormats::batchLimit)
        return std::nullopt;
    const std::lock_guard lock(m_lock);
    // A worker that ended (or was stopped) is started again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A process that is held may already have ended; that shows only when the write or the
        // read below fails.
        if (!m_process && !startLocked())
            return std::nullopt;
        std::vector<std::string> bounded;
        bounded.reserve(texts.size());
        for (const std::string& text : texts)
            bounded.push_back(text.substr(0, ModelFormats::textLimit));
        // On the second attempt `continue` ends the loop, and the caller gets no vectors.
        if (!writeAll(m_input, ModelFormats::encodeRequest(bounded))) {
            stopLocked();
            continue;
        }
        // One deadline covers the header and the body together.
        const auto deadline = Clock::now() + m_timeLimit;
        std::string header(ModelFormats::answerHeaderSize, '\0');
        const Read read = readExactly(m_output, header.data(), header.size(), deadline);
        if (read != Read::whole) {
            // Stopped after a late answer too: if it arrived afterwards, it would be read as the
            // answer to the next request.
            stopLocked();
            // A worker that had ended before it read the request gets one more start.
            if (read == Read::ended && attempt == 0)
                continue;
            qCWarning(lcModelWorker) << "The model worker did not answer";
            return std::nullopt;
        }
        const std::optional<ModelFormats::AnswerShape> shape = ModelFormats::decodeAnswerHeader(header);
        // The vectors are matched to the texts by position, so the count must be equal, and the
        // dimension must be the one reported at the start.
        if (!shape || shape->count != texts.size() || int(shape->dimension) != m_dimension) {
            stopLocked();
            return std::nullopt;
        }
        // Four bytes for each float: 2 texts with a dimension of 384 make 2 * 384 * 4 = 3072
        // bytes.
        std::string body(std::size_t(shape->count) * shape->dimension * 4, '\0');
        if (readExactly(m_output, body.data(), body.size(), deadline) != Read::whole) {
            stopLocked();
            return std::nullopt;
        }
        return ModelFormats::decodeVectors(body, *shape);
    }
    return std::nullopt;
}

// Waits while an embed() is running, as that holds the same lock. The value outlives a stopped
// worker, until a new one reports its own.
int EmbeddingWorker::dimension() const
{
    const std::lock_guard lock(m_lock);
    return m_dimension;
}

int EmbeddingWorker::processIdentifier() const
{
    const std::lock_guard lock(m_lock);
    return m_process ? int(m_process->processIdentifier()) : 0;
}

} // namespace vf
