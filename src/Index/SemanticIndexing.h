#pragma once

#include "Index/SemanticRecords.h"
#include "Platform/Cancel.h"
#include "Support/LatestUpdate.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace vf {

class SemanticIndex;

// Runs the background indexing of the content index one run at a time, its progress coalesced
// onto the main thread. Main thread only.
class SemanticIndexing {
public:
    using Handler = std::function<void(const SemanticIndexProgress&)>;
    using Reporter = std::function<void(SemanticIndexProgress)>;
    // The work of a run: it reports through the reporter and ends when the token is cancelled.
    using Work = std::function<QCoro::Task<void>(Reporter, CancelToken)>;
    using Schedule = LatestUpdate<SemanticIndexProgress>::Schedule;

    explicit SemanticIndexing(Schedule schedule = &LatestUpdate<SemanticIndexProgress>::onMain);
    // Stops first.
    ~SemanticIndexing();
    SemanticIndexing(const SemanticIndexing&) = delete;
    SemanticIndexing& operator=(const SemanticIndexing&) = delete;

    // Starts the work as a new run unless one is running (the handler is then dropped). The run
    // begins once the run stopped last has ended.
    void start(Handler onProgress, Work work);
    // Cancels the run; no handler call happens after this.
    void stop();
    bool isRunning() const noexcept { return m_task != nullptr; }
    // No run is going on, nor a stopped one still ending.
    bool hasEnded() const noexcept;
    const SemanticIndexProgress& progress() const noexcept { return m_progress; }

private:
    struct Run;
    struct Life {
        SemanticIndexing* self;
    };
    static QCoro::Task<void> perform(std::weak_ptr<Life> life, std::shared_ptr<Run> run, std::shared_ptr<Run> previous,
                                     Work work, std::shared_ptr<LatestUpdate<SemanticIndexProgress>> updates);

    SemanticIndexProgress m_progress;
    Schedule m_schedule;
    std::shared_ptr<Run> m_task;
    std::shared_ptr<Run> m_retiring;
    std::shared_ptr<LatestUpdate<SemanticIndexProgress>> m_updates;
    Handler m_onProgress;
    std::shared_ptr<Life> m_life;
};

// The background indexing of the process.
namespace VellFilesAI {

// Indexes the user's standard folders with the given index unless a run is going on; the handler
// is optional. Called when launching has finished and from the welcome sheet.
void startIndexing(SemanticIndex& index, SemanticIndexing::Handler onProgress = {});
void stopIndexing();
// Stops the indexing and lets a run end, handling events, for up to the limit; true when none is
// left. Before the program exits: a run's walk resumed after the queues end would never finish.
bool stopIndexingAndWait(std::chrono::milliseconds limit);
const SemanticIndexProgress& progress();
SemanticIndexing& scheduler();

} // namespace VellFilesAI

} // namespace vf
