/*
 * Keeps the engine, its container list and the event stream in step. A search ends in use, which
 * adopts the engine, asks for a listing and opens a watcher; events then lead to delayed
 * refreshes. A failed listing or check goes through lost, which drops everything and searches
 * again. Blocking calls run in static coroutines that hold the store by QPointer and report back
 * to a member function, while plain flags keep searches and listings from overlapping.
 */
#include "Containers/ContainerStore.h"

#include "ContainerEngine/UnixHTTP.h"
#include "Containers/Blocking.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ResumeContext.h"
#include "Platform/Spawn.h"
#include "Support/Collation.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace vf {

namespace {

// Running containers first, then by name; equal keys keep the engine's order.
void sortForShowing(std::vector<ContainerInfo>& containers)
{
    // The sort must be stable: two containers with equal state and name would otherwise be free to
    // swap between listings and look like a change.
    std::stable_sort(containers.begin(), containers.end(), [](const ContainerInfo& a, const ContainerInfo& b) {
        if (a.isRunning() != b.isRunning())
            return a.isRunning();
        return Collation::localizedStandardCompare(a.name, b.name) < 0;
    });
}

} // namespace

ContainerStore::ContainerStore(Backend backend, Activation activation, NotificationCenter& center, Timing timing)
    : m_backend(std::move(backend)), m_activation(std::move(activation)), m_center(&center), m_timing(timing)
{
}

// Leaves the center null and the discover function empty, so post sends nothing and start and
// discover return without a search.
ContainerStore::ContainerStore(std::optional<ContainerEngine> engine, std::vector<ContainerInfo> containers,
                               std::map<QString, ContainerAction> busy)
    : m_engine(std::move(engine)), m_containers(std::move(containers)), m_busy(std::move(busy))
{
}

ContainerStore::~ContainerStore() = default;

std::optional<ContainerInfo> ContainerStore::container(const QString& id) const
{
    for (const ContainerInfo& listed : m_containers)
        if (listed.id == id)
            return listed;
    return std::nullopt;
}

void ContainerStore::replaceContents(std::optional<ContainerEngine> engine, std::vector<ContainerInfo> containers,
                                     std::map<QString, ContainerAction> busy)
{
    m_engine = std::move(engine);
    m_containers = std::move(containers);
    m_busy = std::move(busy);
}

void ContainerStore::start()
{
    assertMainThread();
    // The exchange comes first, so even a start without a discover function counts as the one
    // start.
    if (std::exchange(m_started, true) || !m_backend.discover)
        return;
    discover();
    if (m_activation)
        m_activation(this, [self = QPointer(this)] {
            if (self)
                self->refresh();
        });
}

void ContainerStore::discover()
{
    if (!m_backend.discover)
        return;
    if (m_discovering) {
        // Asked while a search runs (the program became active): one more follows it if it
        // finds nothing, as a refresh asked during a listing does.
        m_discoverAgain = true;
        return;
    }
    m_discovering = true;
    spawn(discovering(QPointer(this), m_backend), "ContainerStore.discover");
}

// Static, with its own copy of the backend, because the store may be gone before the search
// returns.
QCoro::Task<void> ContainerStore::discovering(QPointer<ContainerStore> self, Backend backend)
{
    std::optional<ContainerEngine> found;
    bool late = false;
    try {
        auto search = [discover = backend.discover] { return discover(); };
        found = co_await blocking(std::move(search));
    } catch (const UnixHTTP::Failure& failure) {
        // Only a timeout is remembered as late; any other failure counts as no engine found.
        late = failure.code == UnixHTTP::Failure::Code::timeout;
    } catch (...) {
    }
    if (!self)
        co_return;
    // Cleared before searched runs, since a discover called from there would otherwise only set
    // m_discoverAgain and start nothing.
    self->m_discovering = false;
    self->searched(std::move(found), late);
}

void ContainerStore::searched(std::optional<ContainerEngine> found, bool late)
{
    // Taken even when an engine was found, so that an old request cannot trigger an extra search
    // later.
    const bool again = std::exchange(m_discoverAgain, false);
    use(std::move(found));
    if (m_engine)
        return;
    if (again) {
        discover();
        return;
    }
    // An engine that did not answer in time is often one still starting: it is asked again
    // soon, as after losing one, not only by the search a minute later.
    if (late)
        QTimer::singleShot(m_timing.lostRetry, this, [this] {
            if (!m_engine)
                discover();
        });
}

// Nothing found and nothing in use only keeps the periodic search going. A different result,
// including none, replaces the engine and empties the list. Finding the same engine again falls
// through to a refresh and, if its stream has ended, a new watcher.
void ContainerStore::use(std::optional<ContainerEngine> found)
{
    if (!found && !m_engine) {
        scheduleDiscovery();
        return;
    }
    if (found != m_engine) {
        m_watcher.reset();
        m_engine = std::move(found);
        m_containers.clear();
        post();
        if (!m_engine) {
            scheduleDiscovery();
            return;
        }
    }
    // Deleting the timer ends the periodic search; nulling the pointer lets scheduleDiscovery
    // create a new one after a loss.
    delete std::exchange(m_retry, nullptr);
    refresh();
    if (!m_watcher)
        watch(*m_engine);
}

// The end callback carries a copy of the engine, so that eventsEnded can tell whether the stream
// belonged to the engine now in use.
void ContainerStore::watch(const ContainerEngine& engine)
{
    QPointer self(this);
    m_watcher = std::make_unique<EventWatcher>(
        engine,
        [self] {
            if (self)
                self->scheduleRefresh();
        },
        [self, engine] {
            if (self)
                self->eventsEnded(engine);
        },
        m_backend.readEvents, m_backend.scheduleEvents);
}

void ContainerStore::scheduleDiscovery()
{
    // One repeating timer is enough; it runs until use has an engine.
    if (m_retry)
        return;
    m_retry = new QTimer(this);
    m_retry->setInterval(m_timing.retry);
    connect(m_retry, &QTimer::timeout, this, [this] { discover(); });
    m_retry->start();
}

void ContainerStore::refresh()
{
    assertMainThread();
    if (!m_engine) {
        discover();
        return;
    }
    // However many refreshes are asked for during a listing, one more follows it. That one is
    // needed because the running listing may have been read before the latest change.
    if (m_refreshing) {
        m_refreshAgain = true;
        return;
    }
    m_refreshing = true;
    spawn(listing(QPointer(this), m_backend, *m_engine), "ContainerStore.refresh");
}

QCoro::Task<void> ContainerStore::listing(QPointer<ContainerStore> self, Backend backend, ContainerEngine engine)
{
    std::optional<std::vector<ContainerInfo>> listed;
    try {
        auto list = [containers = backend.containers, engine] { return containers(engine); };
        listed = co_await blocking(std::move(list));
    } catch (...) {
        listed.reset();
    }
    if (self)
        self->listed(engine, std::move(listed));
}

void ContainerStore::listed(const ContainerEngine& engine, std::optional<std::vector<ContainerInfo>> listing)
{
    m_refreshing = false;
    // An answer from an engine no longer in use is discarded, whether it succeeded or failed, so
    // it cannot overwrite the new list or drop the new engine.
    if (m_engine != engine) {
        // The engine that replaced it asked for its own listing while this one ran.
        if (m_engine && std::exchange(m_refreshAgain, false))
            refresh();
        return;
    }
    if (!listing) {
        lost(m_timing.lostRetry);
        return;
    }
    // Sorted before the comparison, because m_containers is kept sorted; a mere change in the
    // engine's order then posts nothing.
    sortForShowing(*listing);
    if (*listing != m_containers) {
        m_containers = std::move(*listing);
        post();
    }
    if (std::exchange(m_refreshAgain, false))
        refresh();
}

// Gathers bursts of events: with the default 400 ms, events at 0, 100 and 300 ms give a single
// refresh at 400 ms. Later events do not push it back.
void ContainerStore::scheduleRefresh()
{
    if (std::exchange(m_refreshScheduled, true))
        return;
    QTimer::singleShot(m_timing.delayedRefresh, this, [this] {
        m_refreshScheduled = false;
        refresh();
    });
}

void ContainerStore::lost(std::chrono::milliseconds retryIn)
{
    // m_busy stays as it is, since perform removes its own marks when its batch ends.
    m_watcher.reset();
    m_engine.reset();
    m_containers.clear();
    post();
    scheduleDiscovery();
    // A single early search beside the periodic one, which would first fire after the longer retry
    // interval. It is skipped if an engine has been found by then.
    QTimer::singleShot(retryIn, this, [this] {
        if (!m_engine)
            discover();
    });
}

// The end of a stream does not prove that the engine is gone, so a listing request decides between
// lost and a new watcher.
void ContainerStore::eventsEnded(const ContainerEngine& engine)
{
    if (m_engine != engine)
        return;
    m_watcher.reset();
    spawn(checking(QPointer(this), m_backend, engine), "ContainerStore.eventsEnded");
}

QCoro::Task<void> ContainerStore::checking(QPointer<ContainerStore> self, Backend backend, ContainerEngine engine)
{
    bool answered = true;
    try {
        // Only whether the engine still answers counts; the listing itself is not used.
        auto list = [containers = backend.containers, engine] { return containers(engine); };
        co_await blocking(std::move(list));
    } catch (...) {
        answered = false;
    }
    if (self)
        self->checked(engine, answered);
}

void ContainerStore::checked(const ContainerEngine& engine, bool answered)
{
    if (m_engine != engine)
        return;
    if (!answered) {
        lost(m_timing.lostRetry);
        return;
    }
    // Refreshes at once to catch changes since the stream ended, but waits before opening a new
    // one, so a stream that keeps ending is not reopened in a tight loop. By then the engine may
    // have changed or use may have opened a watcher, hence both checks.
    refresh();
    QTimer::singleShot(m_timing.rewatch, this, [this, engine] {
        if (m_engine == engine && !m_watcher)
            watch(engine);
    });
}

void ContainerStore::post()
{
    if (m_center)
        m_center->post(QLatin1String(containersChanged), this);
}

std::optional<QString> ContainerStore::topOf(const ContainerCopyStore& copies, const URL& folder)
{
    const std::optional<ContainerCopyStore::Copy> copy = copies.copy(folder);
    // Both paths are standardized so that different spellings of the same folder match. A folder
    // whose copy has another top gives nothing.
    if (!copy || copy->top.lexicallyStandardized() != folder.lexicallyStandardized())
        return std::nullopt;
    return copy->source.name;
}

QString ContainerStore::noEngineMessage()
{
    return QCoreApplication::translate("ContainerStore", "No container engine is running.",
                                       "An action on a container failed: no engine was found");
}

} // namespace vf
