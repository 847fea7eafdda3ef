#pragma once

#include "Model/CopyProviders.h"
#include "Services/CopyFetchJob.h"

#include <vector>

namespace vf {

class OperationLog;
class Prefs;

// The process's queue of file transfers; it holds the preferences, operation history and copy
// providers the whole program shares. Stand-in until transfers exist: jobs are kept, not run.
class TransferQueue {
public:
    TransferQueue(Prefs& preferences, OperationLog& history, CopyProviders copies)
        : m_preferences(preferences)
        , m_history(history)
        , m_copies(std::move(copies))
    {
    }
    // With the program's own history.
    TransferQueue(Prefs& preferences, CopyProviders copies);
    virtual ~TransferQueue() = default;

    static TransferQueue& shared();

    Prefs& preferences() const noexcept { return m_preferences; }
    OperationLog& history() const noexcept { return m_history; }
    const CopyProviders& copies() const noexcept { return m_copies; }

    virtual void add(CopyFetchJob job) { m_jobs.push_back(std::move(job)); }
    const std::vector<CopyFetchJob>& jobs() const noexcept { return m_jobs; }

private:
    Prefs& m_preferences;
    OperationLog& m_history;
    CopyProviders m_copies;
    std::vector<CopyFetchJob> m_jobs;
};

} // namespace vf
