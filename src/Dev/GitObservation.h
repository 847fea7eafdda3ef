#pragma once

#include "Dev/GitStatus.h"

#include <QPointer>

#include <functional>

namespace vf {

class GitStatusStore;

// A caller's interest in a repository being watched, held for as long as it shows the folder.
// Releasing it tells the store that counts it; that clean-up runs on the GUI thread even when the
// last owner lets go elsewhere.
class GitObservation {
public:
    // Counted by the store (GitStatusStore::observe).
    GitObservation(GitRepository repository, GitStatusStore* store);
    // Counted by the caller: `ended` runs when the observation goes. Never watching.
    GitObservation(GitRepository repository, std::function<void()> ended);
    ~GitObservation();
    GitObservation(const GitObservation&) = delete;
    GitObservation& operator=(const GitObservation&) = delete;

    const GitRepository& repository() const noexcept { return m_repository; }
    // The store still exists and watches the repository; false when its watcher could not be made.
    // GUI thread.
    bool isWatching() const;

private:
    GitRepository m_repository;
    QPointer<GitStatusStore> m_store;
    std::function<void()> m_ended;
};

} // namespace vf
