#pragma once

#include "Copies/CopyProviders.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"
#include "Queue/OneRunJob.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

class TransferQueue;

// The transfer-queue job that reads items of server and container copies into their copies and
// then runs its maker's follow-up, so the reading shows in the transfers list and can be
// stopped. Main thread only.
class CopyFetchJob final : public OneRunJob, public std::enable_shared_from_this<CopyFetchJob> {
public:
    // `sourceName`: the name of what holds the first item; by default the name its provider
    // gives, empty when none does.
    CopyFetchJob(std::vector<URL> urls, CopyProviders copies, std::function<void()> then, QString sourceName = {});

    const std::vector<URL>& urls() const noexcept { return m_urls; }
    const QString& sourceName() const noexcept { return m_sourceName; }
    const std::optional<QString>& errorMessage() const noexcept { return m_errorMessage; }

    // Only a queued job starts.
    void start();
    // Fetches the items through a job of the transfers list, where the wait shows and can be
    // stopped, and ends with it: throws the job's error, or Cancelled when it was stopped.
    static QCoro::Task<void> fetchListed(TransferQueue& transfers, std::vector<URL> urls, CopyProviders copies);
    using Fetch = std::function<QCoro::Task<void>(std::vector<URL> urls, CopyProviders copies)>;
    // fetchListed() on these transfers, for those who are handed a way to fetch.
    static Fetch listedIn(TransferQueue& transfers);

    QString title() const override;
    QString symbolName() const override { return QStringLiteral("shippingbox"); }
    std::optional<double> fractionCompleted() const override;
    std::vector<URL> createdItems() const override { return {}; }
    URL destination() const override;
    double totalWork() const override { return workUnits; }
    double completedWork() const override { return isActive(m_state) ? 0 : workUnits; }
    void cancel() override;
    void sample(double) override {}

    static constexpr double workUnits = 1'000'000;

private:
    static QCoro::Task<void> run(std::weak_ptr<CopyFetchJob> job, std::vector<URL> urls, CopyProviders copies,
                                 CancelToken token);
    void fail(const std::exception_ptr& error);
    void end();

    std::vector<URL> m_urls;
    QString m_sourceName;
    CopyProviders m_copies;
    std::function<void()> m_then;
    std::exception_ptr m_failure;
};

} // namespace vf
