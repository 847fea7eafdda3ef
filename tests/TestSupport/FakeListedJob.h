/*
 * Stands in for a queue job that does no work: it counts or records some of the calls made on it
 * and shows whatever state it was last given. pause() and resume() just set the state, while end()
 * settles it, releases whoever awaits finished() and then tells onFinish. cancel() goes straight
 * through end() unless endsLater is set, in which case the job keeps its state until the test
 * calls end().
 */
#pragma once

#include "Platform/OneShot.h"
#include "Queue/QueueJob.h"

#include <memory>
#include <vector>

namespace vf::test {

// A job that does nothing by itself: the tests drive it through the queue-job requirements.
class FakeJob : public ListedJob {
public:
    TransferState current = TransferState::running;
    std::vector<double> samples;
    int pauses = 0;
    int cancels = 0;
    Kind shownKind = Kind::other;
    // When set, cancelling does not end the job: `end()` does, and `finished()` waits for it.
    bool endsLater = false;
    std::shared_ptr<OneShot<bool>> ended = std::make_shared<OneShot<bool>>();

    Kind kind() const override { return shownKind; }
    void end(TransferState state = TransferState::cancelled)
    {
        // The state is set first, so a released waiter and onFinish both see the final one.
        current = state;
        ended->answer(true);
        if (onFinish)
            onFinish(*this);
    }

    QString title() const override { return QStringLiteral("fake"); }
    QString statusText() const override { return {}; }
    std::optional<QString> failureSummary() const override { return std::nullopt; }
    QString symbolName() const override { return QStringLiteral("doc"); }
    TransferState state() const override { return current; }
    std::optional<double> fractionCompleted() const override { return 0.5; }
    int failureCount() const override { return 0; }
    bool canPause() const override { return current == TransferState::running; }
    bool canResume() const override { return current == TransferState::paused; }
    bool canCancel() const override { return isActive(current); }
    bool canRetry() const override { return false; }
    std::vector<URL> createdItems() const override { return {}; }
    URL destination() const override { return URL::fileURL("/"); }
    double totalWork() const override { return 100; }
    double completedWork() const override { return 25; }
    void pause() override
    {
        ++pauses;
        current = TransferState::paused;
    }
    void resume() override { current = TransferState::running; }
    void cancel() override
    {
        ++cancels;
        if (!endsLater)
            end();
    }
    void retryFailed() override {}
    void sample(double now) override { samples.push_back(now); }
    QCoro::Task<void> finished() override
    {
        // Without endsLater this returns at once, even while the state is still running.
        if (!endsLater || !isActive(current))
            co_return;
        // The coroutine keeps its own share, so the shot survives if the job is destroyed during
        // the wait.
        const auto shot = ended;
        co_await OneShot<bool>::wait(shot);
    }
};

} // namespace vf::test
