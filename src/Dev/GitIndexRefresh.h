#pragma once

#include "Dev/GitStatus.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace vf {

// Brings the stat data of a repository's index up to date, so that status runs, which never
// write the index, stop hashing every file again after a copy, a restore or a touch. git
// refreshes a private copy of the index; the copy replaces the index under "index.lock", taken
// by this program only for the replacement and only while no git of the repository runs. So a
// git killed meanwhile leaves its lock in the private folder, never in the repository.
namespace GitIndexRefresh {

enum class Outcome {
    refreshed,   // the index was replaced by its refreshed copy
    unchanged,   // nothing to refresh (or no index at all)
    busy,        // a git of the repository runs, or the index changed meanwhile: try later
    failed,
};

struct Result {
    Outcome outcome = Outcome::failed;
    QString message;   // why it is busy or failed
};

// Blocking: the refresh runs under `timeout`.
Result refreshBlocking(const GitRepository& repository, double timeout);
// The same on a thread of its own; resumes on the caller's thread.
QCoro::Task<Result> refresh(GitRepository repository, double timeout);

// Whether a git process has its working folder in the work tree or the git directory (those of
// this user that /proc shows).
bool gitRunsIn(const GitRepository& repository);

} // namespace GitIndexRefresh

} // namespace vf
