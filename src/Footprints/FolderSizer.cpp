/*
 * Turns requests for folder sizes into queued walks on worker threads and brings each result back
 * to the main thread, where it enters one cache. request() skips cached and pending folders,
 * start() records a pending entry and queues an operation, and a worker runs the reader and hands
 * the result to finish(). The request id ties a result to its entry, so one that was cancelled or
 * replaced meanwhile is dropped. The cache and the pending entries stay on the main thread; the
 * queue is guarded by its mutex, and cancellation crosses threads as an atomic flag.
 */
#include "Footprints/FolderSizer.h"

#include "Platform/PostTo.h"
#include "Platform/ResumeContext.h"
#include "Support/OwnThread.h"
#include "Support/Saturating.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <set>
#include <vector>

#include <sys/stat.h>

namespace vf {

namespace {

// Shared by every sizer; main thread only.
std::unordered_map<std::string, FolderSize>& sizeCache()
{
    static std::unordered_map<std::string, FolderSize> cache;
    return cache;
}

// The live sizers, so that an invalidation reaches the walks they have running.
std::set<FolderSizer*>& liveSizers()
{
    static std::set<FolderSizer*> sizers;
    return sizers;
}

// Starts at 1, so the default id 0 of a Pending entry matches no request. The plain static relies
// on start() running on the main thread.
std::uint64_t nextRequestID()
{
    static std::uint64_t last = 0;
    return ++last;
}

} // namespace

// One measurement. The cancellation flag is read by the walking thread and set by the main one.
struct FolderSizer::Operation {
    std::string path;
    Reader reader;
    std::function<void(std::optional<FolderSize>)> completion;
    std::atomic<bool> cancelled{false};

    void run()
    {
        std::optional<FolderSize> result;
        if (!cancelled.load()) {
            const IsCancelled test = [this] { return cancelled.load(); };
            auto measured = reader(path, test);
            // Tested again after the walk: a reader that returned a size despite being cancelled
            // must not have it passed on.
            if (!cancelled.load())
                result = std::move(measured);
        }
        // Also when cancelled before it started: the completion is what lets finish() move on.
        completion(std::move(result));
    }
};

// Runs operations first come, first served on at most kConcurrentWalks threads of their own.
// The threads hold the queue, not the sizer, so a discarded sizer waits for no walk.
class FolderSizer::Queue : public std::enable_shared_from_this<Queue> {
public:
    // A fifth request while four walks run just waits in the deque. It needs no wake-up, because
    // drain() gives up its slot under the same lock in which it finds the deque empty: an
    // operation added before that is still taken, one added after it starts a thread.
    void add(std::shared_ptr<Operation> operation)
    {
        {
            std::lock_guard lock(m_mutex);
            m_waiting.push_back(std::move(operation));
            if (m_running >= kConcurrentWalks)
                return;
            ++m_running;
        }
        OwnThread::start([self = shared_from_this()] { self->drain(); });
    }

    void cancelAll()
    {
        std::lock_guard lock(m_mutex);
        for (auto& operation : m_waiting)
            operation->cancelled.store(true);
    }

private:
    void drain()
    {
        for (;;) {
            std::shared_ptr<Operation> next;
            {
                std::lock_guard lock(m_mutex);
                if (m_waiting.empty()) {
                    --m_running;
                    return;
                }
                next = std::move(m_waiting.front());
                m_waiting.pop_front();
            }
            next->run();
        }
    }

    std::mutex m_mutex;
    std::deque<std::shared_ptr<Operation>> m_waiting;
    int m_running = 0;
};

FolderSizer::FolderSizer(Reader reader, Deliver deliver, QObject* parent)
    : QObject(parent)
    , m_reader(reader ? std::move(reader) : Reader(&FolderSizer::measure))
    , m_deliver(deliver ? std::move(deliver)
                        : Deliver([](std::function<void()> work) { postTo(QCoreApplication::instance(), std::move(work)); }))
    , m_queue(std::make_shared<Queue>())
{
    assertMainThread();
    liveSizers().insert(this);
}

FolderSizer::~FolderSizer()
{
    // The set holds raw pointers, so the sizer must leave it before it is gone, or invalidate()
    // would call into a destroyed object.
    liveSizers().erase(this);
    cancelPending();
}

std::string FolderSizer::keyOf(const URL& url)
{
    // Cache, pending entries and invalidation all use this spelling, so they agree on the key; the
    // walk itself gets url.path() as requested.
    return url.lexicallyStandardized().path();
}

std::optional<FolderSize> FolderSizer::cached(const URL& url)
{
    assertMainThread();
    const auto& cache = sizeCache();
    const auto found = cache.find(keyOf(url));
    if (found == cache.end())
        return std::nullopt;
    return found->second;
}

bool FolderSizer::hasPending() const
{
    return !m_pending.empty();
}

bool FolderSizer::isPending(const URL& url) const
{
    return !m_pending.empty() && m_pending.contains(keyOf(url));
}

void FolderSizer::request(const URL& url)
{
    assertMainThread();
    const std::string key = keyOf(url);
    if (sizeCache().contains(key) || m_pending.contains(key))
        return;
    start(url, key);
}

void FolderSizer::start(const URL& url, const std::string& key)
{
    const std::uint64_t id = nextRequestID();
    auto operation = std::make_shared<Operation>();
    operation->path = url.path();
    operation->reader = m_reader;
    // The operation can outlive the sizer, so it carries a copy of the deliver function and a
    // QPointer instead of `this`. The pointer is tested inside the delivered work, on the thread
    // that destroys sizers.
    operation->completion = [deliver = m_deliver, sizer = QPointer<FolderSizer>(this), url, id](std::optional<FolderSize> result) {
        deliver([sizer, url, id, result = std::move(result)]() mutable {
            if (sizer)
                sizer->finish(url, id, std::move(result));
        });
    };
    m_pending[key] = Pending{id, url, operation, false};
    m_queue->add(std::move(operation));
}

void FolderSizer::finish(const URL& url, std::uint64_t id, std::optional<FolderSize> result)
{
    assertMainThread();
    const std::string key = keyOf(url);
    const auto found = m_pending.find(key);
    if (found == m_pending.end() || found->second.id != id)
        return;   // cancelled, or cancelled and asked for again, meanwhile
    const bool invalidated = found->second.invalidated;
    const URL requested = found->second.url;
    m_pending.erase(found);
    if (invalidated) {
        // The folder changed while this walk ran, so what it counted may be the old contents.
        start(requested, key);
        return;
    }
    // Without a size nothing is cached or announced, and a later request() measures again.
    if (!result)
        return;
    auto& cache = sizeCache();
    // Entries are not ranked by age: a finish() that meets 4096 of them empties the cache and
    // leaves only its own.
    if (cache.size() >= kCacheLimit)
        cache.clear();
    cache.insert_or_assign(key, *result);
    if (onUpdate)
        onUpdate(url);
}

void FolderSizer::cancel(const URL& url)
{
    assertMainThread();
    if (m_pending.empty())
        return;
    const auto found = m_pending.find(keyOf(url));
    if (found == m_pending.end())
        return;
    // The operation stays in the queue if it has not started; run() then skips the reader, and
    // finish() finds no entry with its id.
    found->second.operation->cancelled.store(true);
    m_pending.erase(found);
}

void FolderSizer::cancel(const std::function<bool(const URL&)>& where)
{
    assertMainThread();
    if (m_pending.empty())
        return;
    // Keys are gathered first because erasing inside the loop would invalidate its iterator.
    std::vector<std::string> chosen;
    for (const auto& [key, pending] : m_pending)
        if (where(pending.url))
            chosen.push_back(key);
    for (const auto& key : chosen) {
        const auto found = m_pending.find(key);
        found->second.operation->cancelled.store(true);
        m_pending.erase(found);
    }
}

void FolderSizer::cancelPending()
{
    assertMainThread();
    // The queue covers walks not yet started; the loop below also reaches the running ones, which
    // have left the deque.
    m_queue->cancelAll();
    for (auto& [key, pending] : m_pending)
        pending.operation->cancelled.store(true);
    m_pending.clear();
}

void FolderSizer::markInvalidated(const std::string& key)
{
    if (const auto found = m_pending.find(key); found != m_pending.end())
        found->second.invalidated = true;
}

void FolderSizer::invalidate(const URL& url)
{
    assertMainThread();
    URL current = url.lexicallyStandardized();
    std::string key = current.path();
    // A folder's size includes what lies below it, so a change in /a/b/c makes /a/b and /a stale
    // too.
    auto& cache = sizeCache();
    // An address without a path has no ancestors to walk up to.
    while (!key.empty() && key != "/") {
        cache.erase(key);
        for (FolderSizer* sizer : liveSizers())
            sizer->markInvalidated(key);
        current = current.deletingLastPathComponent();
        std::string parent = current.path();
        if (parent == key)
            break;
        key = std::move(parent);
    }
}

} // namespace vf
