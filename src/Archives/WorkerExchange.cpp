/*
 * Sends one request to a worker while a file source supplies the open file. The parameters are
 * packed into one shared, constant record; the source is given a callback that receives the file
 * descriptor, and the callback makes the blocking call on another thread. An exception there is
 * carried back as a value and thrown again in the awaiting coroutine.
 */
#include "Archives/WorkerExchange.h"

#include "ArchiveClient/ReadWorker.h"
#include "Files/FileReadSource.h"
#include "Support/OwnThread.h"

#include <exception>

namespace vf {

namespace {

using Answer = std::pair<std::string, ArchiveService::Status>;

// Holds either the answer or the exception; when error is set, answer is left at its default.
struct Sent {
    Answer answer;
    std::exception_ptr error;
};

struct Exchange {
    std::string request;
    std::chrono::duration<double> timeout;
    std::int64_t outputLimit;
    ArchiveService::Worker worker;
    ArchiveService::Limits limits;
    CancelToken token;
};

QCoro::Task<Answer> send(std::shared_ptr<const Exchange> exchange, int file)
{
    // Captures the shared pointer by value, so the request and limits live as long as the work
    // does.
    auto work = [exchange, file] {
        Sent sent;
        try {
            const ArchiveService::Secret secret(exchange->request);
            sent.answer = ReadWorker::send(secret, file, exchange->timeout, exchange->outputLimit, exchange->worker,
                                           exchange->limits, exchange->token);
        } catch (...) {
            sent.error = std::current_exception();
        }
        return sent;
    };
    Sent sent = co_await OwnThread::run(std::move(work));
    // Rethrown here, so callers catch the original exception type as if the call had been made
    // directly.
    if (sent.error)
        std::rethrow_exception(sent.error);
    co_return std::move(sent.answer);
}

} // namespace

QCoro::Task<Answer> exchangeWithWorker(std::shared_ptr<FileReadSource> source, std::string request,
                                       std::chrono::duration<double> timeout, std::int64_t outputLimit,
                                       ArchiveService::Worker worker, ArchiveService::Limits limits, CancelToken token)
{
    // The token is copied, not moved, because the source's read below needs it too.
    auto exchange = std::make_shared<const Exchange>(
        Exchange {std::move(request), timeout, outputLimit, worker, std::move(limits), token});
    auto body = [exchange](int file) { return send(exchange, file); };
    co_return co_await source->read(std::move(body), token);
}

} // namespace vf
