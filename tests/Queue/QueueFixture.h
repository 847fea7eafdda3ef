/*
 * Gives queue tests a transfer queue whose preferences and history live in temporary folders, a
 * conflict resolver that replies from a prepared list, and an archive job that moves only when
 * told to. A test fills the recorder's answers, hands recording() to run(), and afterwards reads
 * the questions that were asked. run() returns once the job is no longer active, while FakeArchive
 * stays running until end() or cancel() is called.
 */
#pragma once

#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "History/OperationLog.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"

#include "TestSupport/FakeListedJob.h"
#include "TestSupport/PrivateHistory.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vf::test {

// A queue over preferences of the test's own, and a resolver that records its questions.
class QueueFixture : public ::testing::Test {
protected:
    TempTree tree;
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs{std::make_shared<UserDefaults>(suite), suite};
    // Finished jobs are recorded: into a history of the test's own, never the user's.
    TempTree storageFolder;
    // Stands between the folder it writes to and the queue that is built from it. These
    // initialisers run in declaration order, so moving a member can break the ones below it.
    std::unique_ptr<OperationLog> log = privateLog(storageFolder);
    TransferQueue queue{prefs, *log, CopyProviders()};

    // Waits in the destructor body, while the history and its folder still exist.
    ~QueueFixture() override { OperationLog::waitForWrites(); }


    struct Recorder {
        std::vector<TransferConflict> questions;
        std::vector<ConflictResolution> answers;   // one per question, the last repeated
        std::function<void(const TransferConflict&)> onQuestion;
    };
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

    // Static, with the recorder passed by value: the coroutine's frame then owns a share of it and
    // depends on neither the lambda that called it nor the fixture.
    static QCoro::Task<ConflictResolution> answer(std::shared_ptr<Recorder> recorder, TransferConflict conflict)
    {
        recorder->questions.push_back(conflict);
        if (recorder->onQuestion)
            recorder->onQuestion(conflict);
        // With two answers, questions one, two and three take indexes 0, 1 and 1. With no answers
        // the subtraction wraps to a huge index and at() throws, so an unexpected question doesn't
        // pass unnoticed. The sizes are read after onQuestion, which may therefore still add an
        // answer.
        const std::size_t at = std::min(recorder->questions.size(), recorder->answers.size()) - 1;
        co_return recorder->answers.at(at);
    }

    ConflictResolver recording()
    {
        return ConflictResolver{[recorder = recorder](TransferConflict conflict) { return answer(recorder, conflict); }};
    }

    URL url(std::string_view relative) { return URL::fileURL(tree.path(relative)); }

    // Paths are relative to the tree. After 20 seconds the wait records a test failure, but the
    // job is returned all the same and may still be active.
    std::shared_ptr<TransferJob> run(const std::vector<std::string>& sources, std::string_view folder, TransferMode mode,
                                     ConflictResolver resolver = ConflictResolver::keepBoth, bool verify = false)
    {
        std::vector<URL> items;
        for (const std::string& source : sources)
            items.push_back(url(source));
        TransferEngine::Options options;
        options.verify = verify;
        auto job = queue.enqueue(items, url(folder), mode, options, nullptr, std::move(resolver));
        EXPECT_TRUE(waitUntil([&] { return !isActive(job->state()); }, 20s)) << job->statusText().toStdString();
        return job;
    }

    // Describes a symbolic link itself, not its target. A missing path gives 0, so two missing
    // paths would compare as equal.
    static ino_t inode(const std::string& path)
    {
        struct stat status {};
        return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
    }
    // A link whose target is gone still counts as existing, because lstat() doesn't follow it.
    static bool exists(const std::string& path)
    {
        struct stat status {};
        return ::lstat(path.c_str(), &status) == 0;
    }
};

// An archive job that only records its start.
class FakeArchive final : public ArchiveJob {
public:
    explicit FakeArchive(Operation kindOfWork) : work(kindOfWork) {}
    Operation work;
    TransferState current = TransferState::queued;
    int starts = 0;

    Operation operation() const override { return work; }
    // Only a queued job starts, so the counter shows starts that took effect and a repeated call
    // changes nothing.
    void start(TransferQueue&) override
    {
        if (current != TransferState::queued)
            return;
        ++starts;
        current = TransferState::running;
        if (onChange)
            onChange();
    }
    // The state changes first, so the handler already sees a finished job. cancel() comes through
    // here as well and therefore also ends as finished, not cancelled.
    void end()
    {
        current = TransferState::finished;
        if (onFinish)
            onFinish(*this);
    }
    QString title() const override { return QStringLiteral("archive"); }
    QString statusText() const override { return {}; }
    std::optional<QString> failureSummary() const override { return std::nullopt; }
    QString symbolName() const override { return {}; }
    TransferState state() const override { return current; }
    std::optional<double> fractionCompleted() const override { return std::nullopt; }
    int failureCount() const override { return 0; }
    bool canPause() const override { return false; }
    bool canResume() const override { return false; }
    bool canCancel() const override { return isActive(current); }
    bool canRetry() const override { return false; }
    std::vector<URL> createdItems() const override { return {}; }
    URL destination() const override { return URL::fileURL("/"); }
    double totalWork() const override { return 0; }
    double completedWork() const override { return 0; }
    void pause() override {}
    void resume() override {}
    void cancel() override { end(); }
    void retryFailed() override {}
    void sample(double) override {}
    // Completes at once whatever the state, so awaiting it doesn't wait for end().
    QCoro::Task<void> finished() override { co_return; }
};

} // namespace vf::test
