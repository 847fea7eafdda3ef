#include "Containers/EventWatcher.h"

#include "ContainerEngine/ContainerAPIError.h"

#include "Platform/HeapArenas.h"
#include "Platform/ResumeContext.h"
#include "Platform/ThreadNames.h"

#include <QLoggingCategory>

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

namespace vf {

namespace {

Q_LOGGING_CATEGORY(lcWatcher, "vellfiles.containers")

// Every reading thread stays joinable: a detached one could still post into the event loop
// while the application object goes away at quit.
class ReadingThreads {
public:
    void start(std::shared_ptr<StopFlag> stop, std::function<void()> body)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::list<Entry> ended = takeEnded();
        for (Entry& entry : ended)
            entry.thread.join();
        std::thread thread([body = std::move(body), done]() mutable {
            nameCurrentThread("vf-events");
            HeapArenas::widenForThisThread();
            body();
            body = nullptr;
            done->store(true, std::memory_order_release);
        });
        std::lock_guard lock(m_mutex);
        m_entries.push_back(Entry {std::move(thread), std::move(stop), std::move(done)});
    }

    void stopAll()
    {
        std::list<Entry> all;
        {
            std::lock_guard lock(m_mutex);
            all.swap(m_entries);
        }
        for (Entry& entry : all)
            entry.stop->set();
        for (Entry& entry : all)
            entry.thread.join();
    }

    std::size_t running()
    {
        std::lock_guard lock(m_mutex);
        std::size_t count = 0;
        for (const Entry& entry : m_entries)
            count += entry.done->load(std::memory_order_acquire) ? 0 : 1;
        return count;
    }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<StopFlag> stop;
        std::shared_ptr<std::atomic<bool>> done;
    };

    // Threads whose body has returned: joining them waits at most for their last instructions.
    std::list<Entry> takeEnded()
    {
        std::list<Entry> ended;
        std::lock_guard lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            auto next = std::next(it);
            if (it->done->load(std::memory_order_acquire))
                ended.splice(ended.end(), m_entries, it);
            it = next;
        }
        return ended;
    }

    std::mutex m_mutex;
    std::list<Entry> m_entries;
};

// Never destroyed: a watcher may end while the program's statics go.
ReadingThreads& readingThreads()
{
    static ReadingThreads* const threads = new ReadingThreads;
    return *threads;
}

} // namespace

EventWatcher::EventWatcher(ContainerEngine engine, std::function<void()> changed, std::function<void()> ended,
                           Read read, Updates::Schedule schedule)
    : m_stop(std::make_shared<StopFlag>())
{
    std::shared_ptr<StopFlag> stop = m_stop;
    m_updates = Updates::create(
        [stop, changed = std::move(changed)](std::monostate) {
            if (!stop->isSet())
                changed();
        },
        std::move(schedule));
    std::shared_ptr<Updates> updates = m_updates;
    readingThreads().start(stop, [engine = std::move(engine), stop, updates, read = std::move(read),
                                          ended = std::move(ended)]() mutable {
        try {
            read(engine, [&stop] { return stop->isSet(); },
                 [&stop, &updates] {
                     if (!stop->isSet())
                         updates->send(std::monostate {});
                 });
        } catch (const ContainerAPIError& error) {
            // A flood of events is the engine misbehaving: said, not only traced.
            if (error.code == ContainerAPIError::Code::tooManyEvents)
                qCWarning(lcWatcher).noquote() << error.message();
            else
                qCDebug(lcWatcher) << "event stream ended:" << error.what();
        } catch (const std::exception& error) {
            qCDebug(lcWatcher) << "event stream ended:" << error.what();
        } catch (...) {
            qCDebug(lcWatcher) << "event stream ended";
        }
        // A cancelled watcher tells nobody: nothing is posted that could outlive the event loop.
        if (stop->isSet())
            return;
        // The pending signal goes out before the end is told.
        onMain([stop, updates, ended = std::move(ended)] {
            updates->finish();
            if (!stop->isSet())
                ended();
        });
    });
}

EventWatcher::~EventWatcher()
{
    cancel();
}

void EventWatcher::cancel()
{
    m_stop->set();
    m_updates->cancel();
}

void EventWatcher::stopAll()
{
    readingThreads().stopAll();
}

std::size_t EventWatcher::runningThreads()
{
    return readingThreads().running();
}

} // namespace vf

