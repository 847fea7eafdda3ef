#pragma once

#include "Platform/URL.h"
#include "Transfers/TransferItem.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace vf {

// One item of a job that did not arrive, as the list of failures shows it.
struct FailedItem {
    QString name;     // the item's name as shown
    QString folder;   // the folder it was in, as shown
    QString reason;   // why it failed, in the program's words
    int files = 1;    // files it stands for: a folder that failed counts what is inside it
};

// What the transfer queue, its ticker and the transfers list need of every kind of job. Jobs are
// compared by identity and used on the main thread only. Every requirement is pure: a job class
// that leaves one out cannot be made.
class QueueJob {
public:
    virtual ~QueueJob() = default;

    virtual QString title() const = 0;
    virtual QString statusText() const = 0;
    virtual std::optional<QString> failureSummary() const = 0;
    virtual QString symbolName() const = 0;
    virtual TransferState state() const = 0;
    virtual std::optional<double> fractionCompleted() const = 0;
    virtual int failureCount() const = 0;
    virtual bool canPause() const = 0;
    virtual bool canResume() const = 0;
    virtual bool canCancel() const = 0;
    virtual bool canRetry() const = 0;
    virtual std::vector<URL> createdItems() const = 0;
    virtual URL destination() const = 0;
    virtual double totalWork() const = 0;
    virtual double completedWork() const = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void cancel() = 0;
    virtual void retryFailed() = 0;
    // `now`: the system uptime in seconds.
    virtual void sample(double now) = 0;
    // Returns when the job's current run has ended; at once when none is running.
    virtual QCoro::Task<void> finished() = 0;

    // What the queue's ordering needs to tell jobs apart: copy and move jobs wait for disks,
    // archive jobs run one at a time, other jobs never wait.
    enum class Kind { transfer, archive, other };
    virtual Kind kind() const { return Kind::other; }

    // Every failed item with its reason, in the order met; empty for a job that lists none.
    virtual std::vector<FailedItem> failedItems() const { return {}; }

protected:
    QueueJob() = default;
    QueueJob(const QueueJob&) = default;
    QueueJob& operator=(const QueueJob&) = default;
};

// A job that reports to whoever lists it through two callbacks instead of calling its queue.
class ListedJob : public QueueJob {
public:
    std::function<void()> onChange;
    std::function<void(ListedJob&)> onFinish;
};

class TransferQueue;

// A compress, extract or browse job. Compress and extract jobs run one at a time, in priority
// order; an archive opened as a folder starts at once.
class ArchiveJob : public ListedJob {
public:
    enum class Operation { compress, extract, browse };
    virtual Operation operation() const = 0;
    // Does something only for a queued job: it becomes running and runs with the queue.
    virtual void start(TransferQueue& queue) = 0;
    Kind kind() const override { return Kind::archive; }
};

} // namespace vf
