/*
 * Runs one fetch of items into their copies as a queue job. start() obtains a stop source from the
 * base class and spawns run(), which holds the job only weakly and works on its own copies of the
 * items and providers. When the fetch is over, run() settles m_state and leaves through end(),
 * which drops the follow-up and announces the end through finish(). fetchListed() wraps the same
 * path in a task, turning the job's final state back into a return or an exception.
 */
#include "Queue/CopyFetchJob.h"

#include "ContainerEngine/ContainerAPIError.h"
#include "Platform/Error.h"
#include "Platform/Spawn.h"
#include "Queue/TransferQueue.h"

#include <QCoreApplication>

namespace vf {

CopyFetchJob::CopyFetchJob(std::vector<URL> urls, CopyProviders copies, std::function<void()> then, QString sourceName)
    : m_urls(std::move(urls))
    , m_sourceName(std::move(sourceName))
    , m_copies(std::move(copies))
    , m_then(std::move(then))
{
    if (m_sourceName.isEmpty() && !m_urls.empty())
        m_sourceName = m_copies.sourceName(m_urls.front()).value_or(QString());
}

QString CopyFetchJob::title() const
{
    const QString text = isActive(m_state)
        ? QCoreApplication::translate("CopyFetchJob", "Reading from “%1”", "Transfers list: items being read from a container")
        : QCoreApplication::translate("CopyFetchJob", "Read from “%1”", "Transfers list: items read from a container");
    return text.arg(m_sourceName);
}

std::optional<double> CopyFetchJob::fractionCompleted() const
{
    // Nothing measures the reading, so an active job has no fraction; a failed or stopped one has
    // none either.
    if (m_state == TransferState::finished)
        return 1.0;
    return std::nullopt;
}

URL CopyFetchJob::destination() const
{
    return m_urls.empty() ? URL::fileURL("/", true) : m_urls.front().deletingLastPathComponent();
}

void CopyFetchJob::start()
{
    if (!begin())
        return;
    spawn(run(weak_from_this(), m_urls, m_copies, m_run->token()), "CopyFetchJob");
    if (onChange)
        onChange();
}

QCoro::Task<void> CopyFetchJob::fetchListed(TransferQueue& transfers, std::vector<URL> urls, CopyProviders copies)
{
    auto job = std::make_shared<CopyFetchJob>(std::move(urls), std::move(copies), nullptr);
    transfers.add(job);
    job->start();
    auto ending = job->finished();
    co_await std::move(ending);
    if (job->state() == TransferState::finished)
        co_return;
    // fail() stores the exception before it ends the job, so the original error is there once
    // finished() returns.
    if (job->state() == TransferState::failed && job->m_failure)
        std::rethrow_exception(job->m_failure);
    throw Cancelled();
}

CopyFetchJob::Fetch CopyFetchJob::listedIn(TransferQueue& transfers)
{
    // The function keeps a bare pointer, so the queue must outlive it.
    return [queue = &transfers](std::vector<URL> urls, CopyProviders copies) {
        return fetchListed(*queue, std::move(urls), std::move(copies));
    };
}

void CopyFetchJob::cancel()
{
    // A queued job ends inside stopRun() without passing through end(), so its follow-up is
    // dropped here. A running job keeps its own until run() leaves through end().
    if (m_state == TransferState::queued)
        m_then = nullptr;
    stopRun();
}

QCoro::Task<void> CopyFetchJob::run(std::weak_ptr<CopyFetchJob> job, std::vector<URL> urls, CopyProviders copies,
                                    CancelToken token)
{
    co_await nextTurn();
    std::exception_ptr failure;
    try {
        if (token.isCancelled())
            throw Cancelled();
        co_await CopyProviders::prepareForCopying(copies, urls);
        if (token.isCancelled())
            throw Cancelled();
        for (const URL& url : urls) {
            // One item still unread after the preparation fails the whole job, so the follow-up
            // does not run on a partly read list.
            if (copies.isPlaceholder(url))
                throw ContainerAPIError(ContainerAPIError::Code::notFound);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The job may be gone after the waits; the result is then discarded without a report.
    const std::shared_ptr<CopyFetchJob> self = job.lock();
    if (!self || !isActive(self->m_state))
        co_return;
    if (failure) {
        self->fail(failure);
        co_return;
    }
    self->m_state = TransferState::finished;
    if (auto then = std::exchange(self->m_then, nullptr))
        then();
    self->end();
}

void CopyFetchJob::fail(const std::exception_ptr& error)
{
    m_failure = error;
    // Must be read before end(), since finish() drops the run's source and isStopped() is false
    // from then on. An error that arrives after a Stop counts as the Stop.
    bool cancelled = isStopped();
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        cancelled = true;
    } catch (const Error& failure) {
        // Phrased by the provider of the first item, whichever item failed.
        if (!cancelled && !m_urls.empty())
            m_errorMessage = m_copies.message(failure, m_urls.front());
    } catch (const std::exception& failure) {
        if (!cancelled)
            m_errorMessage = QString::fromUtf8(failure.what());
    }
    m_state = cancelled ? TransferState::cancelled : TransferState::failed;
    end();
}

void CopyFetchJob::end()
{
    // The follow-up runs only on the way to `finished`; it goes on every way out.
    m_then = nullptr;
    finish();
}

} // namespace vf
