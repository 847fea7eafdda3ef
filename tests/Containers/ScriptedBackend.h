#pragma once

#include "ContainerEngine/UnixHTTP.h"
#include "Containers/ContainerStore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace vf::test {

// A container engine for the store's tests, answering from what the test sets; every call may be
// held until the test lets it go. Calls come on the store's blocking threads.
class ScriptedBackend {
public:
    // A listing that is both held and failing waits first and throws once it is released.
    struct Listing {
        bool held = false;
        bool fails = false;
        std::vector<ContainerInfo> containers;
    };

    // What the next listings answer, in order; once they are used up, `listed` is answered.
    void queueListing(Listing listing)
    {
        std::lock_guard lock(m_mutex);
        m_queued.push_back(std::move(listing));
    }
    void setFound(std::optional<ContainerEngine> engine)
    {
        std::lock_guard lock(m_mutex);
        // An empty value makes searches find no engine. A search that is already held keeps the
        // answer it began with.
        m_found = std::move(engine);
    }
    // Searches end as a search does whose engine did not answer in time.
    void setSearchesTimeOut(bool timeOut)
    {
        std::lock_guard lock(m_mutex);
        m_searchesTimeOut = timeOut;
    }
    // Holds every search, with the answer it has when it begins, until released.
    void holdSearches(bool held)
    {
        std::lock_guard lock(m_mutex);
        m_searchesHeld = held;
        m_changed.notify_all();
    }
    void setListed(std::vector<ContainerInfo> containers)
    {
        std::lock_guard lock(m_mutex);
        m_listed = std::move(containers);
    }
    // Lets every held listing answer.
    void releaseListings()
    {
        std::lock_guard lock(m_mutex);
        // The flag stays set, so listings marked as held later on answer at once.
        m_listingsReleased = true;
        m_changed.notify_all();
    }
    // Holds every action until released by id; a failure set for the id is thrown then.
    void holdActions() { m_actionsHeld = true; }
    void releaseAction(const QString& id, std::exception_ptr failure = nullptr)
    {
        std::lock_guard lock(m_mutex);
        // The id stays released. A later action on it passes straight through and throws the same
        // failure again, and a null failure means success.
        m_released[id] = failure;
        m_changed.notify_all();
    }
    // Ends the event stream that is read now.
    void endStream()
    {
        std::lock_guard lock(m_mutex);
        // A counter and not a flag, so that a stream opened afterwards is not ended by an earlier
        // call.
        ++m_streamsEnded;
        m_changed.notify_all();
    }

    int searches() const { return m_searches; }
    int listings() const { return m_listings; }
    int streams() const { return m_streams; }
    int actionsStarted() const { return m_actionsStarted; }
    int actionsEnded() const { return m_actionsEnded; }
    int mostActionsAtOnce() const { return m_mostAtOnce; }
    std::vector<QString> acted() const
    {
        std::lock_guard lock(m_mutex);
        return m_acted;
    }

    ContainerStore::Backend backend()
    {
        ContainerStore::Backend backend;
        backend.discover = [this] {
            std::unique_lock lock(m_mutex);
            // The search is counted and its answer copied before the wait, so a test can see that
            // it began and then change the answer for the next one.
            ++m_searches;
            std::optional<ContainerEngine> found = m_found;
            const bool timesOut = m_searchesTimeOut;
            m_changed.wait(lock, [this] { return !m_searchesHeld; });
            if (timesOut)
                throw UnixHTTP::Failure(UnixHTTP::Failure::Code::timeout);
            return found;
        };
        backend.containers = [this](const ContainerEngine&) { return list(); };
        backend.perform = [this](ContainerAction, const ContainerEngine&, const QString& id) { act(id); };
        // The change callback is ignored, so these streams report no events and can only end.
        backend.readEvents = [this](const ContainerEngine&, const std::function<bool()>& shouldStop,
                                    const std::function<void()>&) { read(shouldStop); };
        return backend;
    }

private:
    std::vector<ContainerInfo> list()
    {
        std::unique_lock lock(m_mutex);
        ++m_listings;
        Listing answer;
        // The answer is fixed when the listing starts. Changing the list while it is held affects
        // later listings only.
        if (m_queued.empty()) {
            answer.containers = m_listed;
        } else {
            answer = std::move(m_queued.front());
            m_queued.pop_front();
        }
        if (answer.held)
            m_changed.wait(lock, [this] { return m_listingsReleased; });
        if (answer.fails)
            throw std::runtime_error("listing failed");
        return answer.containers;
    }

    void act(const QString& id)
    {
        std::unique_lock lock(m_mutex);
        m_acted.push_back(id);
        ++m_actionsStarted;
        // With three actions started and one ended, two are running. Both counters change under
        // the mutex, so the difference is exact.
        m_mostAtOnce = std::max(m_mostAtOnce.load(), m_actionsStarted - m_actionsEnded);
        if (m_actionsHeld)
            m_changed.wait(lock, [&] { return m_released.contains(id); });
        // Asks contains() first, because operator[] would insert an entry and so release the id
        // for later actions.
        const std::exception_ptr failure = m_released.contains(id) ? m_released[id] : nullptr;
        // Counted before the throw, so a failed action counts as ended too.
        ++m_actionsEnded;
        if (failure)
            std::rethrow_exception(failure);
    }

    void read(const std::function<bool()>& shouldStop)
    {
        std::unique_lock lock(m_mutex);
        // Remembers the count at the start. The next endStream() makes it differ, which ends every
        // stream being read at that moment.
        const int ends = m_streamsEnded;
        ++m_streams;
        // Nothing signals the condition variable when shouldStop turns true, so it is asked again
        // at least about every 20 milliseconds. It runs with the mutex held and must not call back
        // into this object.
        while (m_streamsEnded == ends && !shouldStop())
            m_changed.wait_for(lock, std::chrono::milliseconds(20));
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<ContainerEngine> m_found;
    std::vector<ContainerInfo> m_listed;
    std::deque<Listing> m_queued;
    bool m_listingsReleased = false;
    bool m_searchesTimeOut = false;
    bool m_searchesHeld = false;
    std::atomic<bool> m_actionsHeld {false};
    std::map<QString, std::exception_ptr> m_released;
    std::vector<QString> m_acted;
    int m_streamsEnded = 0;
    std::atomic<int> m_searches {0};
    std::atomic<int> m_listings {0};
    std::atomic<int> m_streams {0};
    std::atomic<int> m_actionsStarted {0};
    std::atomic<int> m_actionsEnded {0};
    std::atomic<int> m_mostAtOnce {0};
};

inline ContainerInfo container(const QString& name, ContainerInfo::State state)
{
    ContainerInfo info;
    // The name is padded with zeros to 64 characters, so "db" is followed by 62 of them. Names
    // that differ only in trailing zeros, such as "a" and "a0", would share an id.
    info.id = QString(name).leftJustified(64, u'0');
    info.name = name;
    info.state = state;
    return info;
}

} // namespace vf::test
