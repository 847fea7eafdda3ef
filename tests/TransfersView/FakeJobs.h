#pragma once

#include "Queue/QueueJob.h"

#include <QString>

#include <vector>

namespace vf::test {

// A job whose every answer the test sets; it records what the row asked of it. It waits in the
// lane of compress and extract jobs and never starts by itself, so the queue can reorder it.
class ShownJob final : public ArchiveJob {
public:
    QString shownTitle = QStringLiteral("Copying “a” to b");
    QString status = QStringLiteral("Waiting…");
    std::optional<QString> summary;
    QString symbol = QStringLiteral("doc.on.doc");
    TransferState current = TransferState::queued;
    std::optional<double> fraction;
    int failures = 0;
    bool retries = false;
    std::vector<URL> created;
    URL folder = URL::fileURL("/tmp", true);
    double total = 100;
    double done = 0;
    int pauses = 0;
    int resumes = 0;
    int cancels = 0;
    int retried = 0;

    // Tells the queue the job changed, as a job does.
    void changed()
    {
        if (onChange)
            onChange();
    }

    Operation operation() const override { return Operation::compress; }
    void start(TransferQueue&) override {}
    QString title() const override { return shownTitle; }
    QString statusText() const override { return status; }
    std::optional<QString> failureSummary() const override { return summary; }
    QString symbolName() const override { return symbol; }
    TransferState state() const override { return current; }
    std::optional<double> fractionCompleted() const override { return fraction; }
    int failureCount() const override { return failures; }
    bool canPause() const override { return current == TransferState::running; }
    bool canResume() const override { return current == TransferState::paused; }
    bool canCancel() const override { return isActive(current); }
    bool canRetry() const override { return retries; }
    std::vector<URL> createdItems() const override { return created; }
    URL destination() const override { return folder; }
    double totalWork() const override { return total; }
    double completedWork() const override { return done; }
    void pause() override { ++pauses; }
    void resume() override { ++resumes; }
    void cancel() override { ++cancels; }
    void retryFailed() override { ++retried; }
    void sample(double) override {}
    QCoro::Task<void> finished() override { co_return; }
};

} // namespace vf::test
