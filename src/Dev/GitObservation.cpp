/*
 * Ties interest in a repository to an object's lifetime: destroying it runs the caller's callback
 * or tells the store to stop counting. Each constructor sets one of the two and leaves the other
 * empty.
 */
#include "Dev/GitObservation.h"

#include "Dev/GitStatusStore.h"
#include "Platform/ResumeContext.h"

#include <utility>

namespace vf {

GitObservation::GitObservation(GitRepository repository, GitStatusStore* store)
    : m_repository(std::move(repository)), m_store(store)
{
}

GitObservation::GitObservation(GitRepository repository, std::function<void()> ended)
    : m_repository(std::move(repository)), m_ended(std::move(ended))
{
}

GitObservation::~GitObservation()
{
    if (m_ended)
        m_ended();
    if (m_store.isNull())
        return;
    // The store's counts are GUI-thread state: an owner on another thread hands the ending over.
    const auto end = [store = m_store, root = m_repository.rootPath] {
        // Checked again because the store may be gone by the time a handed-over call runs.
        if (store)
            store->endObserving(root);
    };
    if (isMainThread())
        end();
    else
        onMain(end);
}

bool GitObservation::isWatching() const
{
    return m_store && m_store->isWatching(m_repository.root);
}

} // namespace vf
