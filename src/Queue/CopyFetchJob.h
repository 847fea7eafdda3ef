#pragma once

#include "Copies/CopyProviders.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"
#include "Queue/QueueJob.h"
#include "Support/Waiters.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

// The transfer-queue job that reads items of server and container copies into their copies and
// then runs its maker's follow-up, so the reading shows in the transfers list and can be
// stopped. Main thread only.
class CopyFetchJob final : public ListedJob, public std::enable_shared_from_this<CopyFetchJob> {
public:
    // `sourceName`: the name of what holds the first item; empty when nothing names it.
    CopyFetchJob(std::vector<URL> urls, CopyProviders copies, std::function<void()> then, QString sourceName = {});

    // The name of the container that holds the item; empty for anything else.
    static QString containerName(const CopyProviders& copies, const URL& item);

    const std::vector<URL>& urls() const noexcept { return m_urls; }
    const QString& sourceName() const noexcept { return m_sourceName; }
    const std::optional<QString>& errorMessage() const noexcept { return m_errorMessage; }

    // Only a queued job starts.
    void start();

    QString title() const override;
    QString statusText() const override;
    std::optional<QString> failureSummary() const override { return m_errorMessage; }
    QString symbolName() const override { return QStringLiteral("shippingbox"); }
    TransferState state() const override { return m_state; }
    std::optional<double> fractionCompleted() const override;
    int failureCount() const override { return 0; }
    bool canPause() const override { return false; }
    bool canResume() const override { return false; }
    bool canCancel() const override { return isActive(m_state); }
    bool canRetry() const override { return false; }
    std::vector<URL> createdItems() const override { return {}; }
    URL destination() const override;
    double totalWork() const override { return workUnits; }
    double completedWork() const override { return isActive(m_state) ? 0 : workUnits; }
    void pause() override {}
    void resume() override {}
    void cancel() override;
    void retryFailed() override {}
    void sample(double) override {}
    QCoro::Task<void> finished() override;

    static constexpr double workUnits = 1'000'000;

private:
    static QCoro::Task<void> run(std::weak_ptr<CopyFetchJob> job, std::vector<URL> urls, CopyProviders copies,
                                 CancelToken token);
    void fail(const std::exception_ptr& error);
    void finish();

    std::vector<URL> m_urls;
    QString m_sourceName;
    CopyProviders m_copies;
    TransferState m_state = TransferState::queued;
    std::optional<QString> m_errorMessage;
    std::optional<CancelSource> m_task;
    std::function<void()> m_then;
    Waiters m_finishWaiters;
};

} // namespace vf
