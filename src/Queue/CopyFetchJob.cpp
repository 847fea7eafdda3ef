#include "Queue/CopyFetchJob.h"

#include "Containers/ContainerAPIError.h"
#include "Platform/Error.h"
#include "Platform/OneShot.h"
#include "Platform/Spawn.h"

#include <QCoreApplication>

namespace vf {

CopyFetchJob::CopyFetchJob(std::vector<URL> urls, CopyProviders copies, std::function<void()> then, QString sourceName)
    : m_urls(std::move(urls))
    , m_sourceName(std::move(sourceName))
    , m_copies(std::move(copies))
    , m_then(std::move(then))
{
    if (m_sourceName.isEmpty() && !m_urls.empty())
        m_sourceName = containerName(m_copies, m_urls.front());
}

QString CopyFetchJob::containerName(const CopyProviders& copies, const URL& item)
{
    const auto copy = copies.containerCopies().copy(item);
    return copy ? copy->source.name : QString();
}

QString CopyFetchJob::title() const
{
    const QString text = isActive(m_state)
        ? QCoreApplication::translate("CopyFetchJob", "Reading from “%1”", "Transfers list: items being read from a container")
        : QCoreApplication::translate("CopyFetchJob", "Read from “%1”", "Transfers list: items read from a container");
    return text.arg(m_sourceName);
}

QString CopyFetchJob::statusText() const
{
    switch (m_state) {
    case TransferState::finished:
        return QCoreApplication::translate("CopyFetchJob", "Done", "Transfers list: job status");
    case TransferState::failed:
        return m_errorMessage.value_or(QCoreApplication::translate("CopyFetchJob", "Failed", "Transfers list: job status"));
    case TransferState::cancelled:
        return QCoreApplication::translate("CopyFetchJob", "Stopped", "Transfers list: job status (cancelled)");
    default:
        return QCoreApplication::translate("CopyFetchJob", "Working…", "Transfers list: a job in progress");
    }
}

std::optional<double> CopyFetchJob::fractionCompleted() const
{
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
    if (m_state != TransferState::queued)
        return;
    m_state = TransferState::running;
    m_task.emplace();
    spawn(run(weak_from_this(), m_urls, m_copies, m_task->token()), "CopyFetchJob");
    if (onChange)
        onChange();
}

void CopyFetchJob::cancel()
{
    if (m_task)
        m_task->cancel();
    if (m_state == TransferState::queued) {
        m_state = TransferState::cancelled;
        finish();
    }
}

QCoro::Task<void> CopyFetchJob::finished()
{
    if (!isActive(m_state))
        co_return;
    co_await m_finishWaiters.waitForRelease();
}

QCoro::Task<void> CopyFetchJob::run(std::weak_ptr<CopyFetchJob> job, std::vector<URL> urls, CopyProviders copies,
                                    CancelToken token)
{
    // The reading starts on a later turn, once start() has announced the job.
    auto shot = std::make_shared<OneShot<std::monostate>>();
    auto answer = [shot] { shot->answer(std::monostate {}); };
    co_await OneShot<std::monostate>::wait(shot, std::move(answer));
    std::exception_ptr failure;
    try {
        if (token.isCancelled())
            throw Cancelled();
        co_await CopyProviders::fetch(copies, urls);
        if (token.isCancelled())
            throw Cancelled();
        for (const URL& url : urls) {
            if (copies.isPlaceholder(url))
                throw ContainerAPIError(ContainerAPIError::Code::notFound);
        }
    } catch (...) {
        failure = std::current_exception();
    }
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
    self->finish();
}

void CopyFetchJob::fail(const std::exception_ptr& error)
{
    bool cancelled = m_task && m_task->isCancelled();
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
    finish();
}

void CopyFetchJob::finish()
{
    m_then = nullptr;
    m_task.reset();
    if (onChange)
        onChange();
    if (onFinish)
        onFinish(*this);
    m_finishWaiters.release();
}

} // namespace vf
