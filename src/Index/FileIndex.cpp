/*
 * Holds the main thread's view of the file index. A worker builds the store and reports stores,
 * phases and changes through a relay, which brings them to this object's thread; there they are
 * merged and sent out as notifications. Size lookups try the store's lock without waiting, and a
 * folder that cannot be answered yet is remembered until a later change, phase or retry settles
 * it. Searches and other long work run on a thread of their own, holding a shared reference to the
 * store they began with.
 */
#include "Index/FileIndex.h"

#include "Index/IndexPersistence.h"
#include "Index/IndexRefresh.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PostTo.h"
#include "Platform/UserFolders.h"
#include "Storage/SecureStorage.h"
#include "Storage/SecureStorageContext.h"
#include "Support/RealPath.h"

#include "Support/OwnThread.h"

#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <ranges>
#include <mutex>

#include <sys/stat.h>

namespace vf {

namespace {

Q_LOGGING_CATEGORY(lcFileIndex, "vellfiles.index")

constexpr auto kChangeDelay = std::chrono::milliseconds(300);

// Works on the text of the path alone and follows no links, so it is cheap enough for each lookup;
// resolvedPath() is the variant that asks the disk.
std::string standardized(const URL& folder)
{
    return folder.lexicallyStandardized().path();
}

} // namespace

// Carries the worker's hand-overs to the main thread. The facade detaches it when it goes, under
// the same lock that posting holds, so no hand-over reaches a destroyed facade.
struct FileIndex::Relay {
    std::mutex mutex;
    QPointer<FileIndex> target;

    template<class Work>
    void post(Work work)
    {
        std::lock_guard lock(mutex);
        if (!target)
            return;
        // Through postTo: the hand-over is ordered for the thread sanitizer too, which does not
        // see the lock inside Qt's event queue.
        postTo(target.data(), [target = target, work = std::move(work)]() mutable {
            // Tested again because the facade can go between the posting and the moment this runs
            // from the event queue.
            if (target)
                work(*target);
        });
    }
};

FileIndex::FileIndex(Setup setup) : m_setup(std::move(setup)), m_relay(std::make_shared<Relay>())
{
    m_relay->target = this;
    if (m_setup.roots.empty())
        m_setup.roots = defaultRoots();
}

FileIndex::~FileIndex()
{
    std::lock_guard lock(m_relay->mutex);
    m_relay->target = nullptr;
}

std::vector<std::string> FileIndex::defaultRoots()
{
    return {RealPath::of(UserFolders::read().home()), "/usr/share/applications"};
}

// Does not wait for the store: while a writer holds the lock, the count of the last successful
// read is returned.
std::int64_t FileIndex::itemCount()
{
    if (m_store) {
        if (const auto count = m_store->tryRead([](const IndexStore::Storage& s) { return s.count(); }))
            m_lastItemCount = *count;
    }
    return m_lastItemCount;
}

// Settled means that each config handed to the worker has been acknowledged and the phase is
// final. An index that is unavailable counts too, since waiting longer would bring no answer.
bool FileIndex::isSettled() const
{
    return m_pendingConfigCount == 0
        && (m_phase.kind == IndexWorker::Phase::Kind::ready || m_phase.kind == IndexWorker::Phase::Kind::unavailable);
}

// Sets a provisional scope from the paths as written. start() and refreshConfig() then replace it
// with the roots and resolved exclusions of the config they send.
void FileIndex::syncPendingScope()
{
    if (m_configuredRoots.empty())
        m_configuredRoots = m_setup.roots;
    m_excludedPaths.clear();
    for (const std::string& folder : m_programFolders)
        m_excludedPaths.insert(standardized(URL::fileURL(folder, true)));
}

IndexConfig FileIndex::currentConfig()
{
    IndexConfig config;
    config.roots = m_setup.roots;
    // Exclusions are resolved through links here, unlike the lexical forms in syncPendingScope(),
    // so a program folder reached by a link is excluded where it really lies.
    for (const std::string& folder : m_programFolders)
        config.excluded.insert(RealPath::of(folder));
    config.noise = m_setup.noise;
    config.storage = m_storage;
    // Without storage the config names no cache file, and there is nothing to tidy up.
    if (m_storage) {
        config.file = m_storage->url(IndexPersistence::cacheName);
        // The index of an older format, and temporary files a killed save left behind.
        SecureStorage::removeLegacy(m_storage->url("index.bin"));
        const QString folder = QString::fromStdString(config.file.deletingLastPathComponent().path());
        const QStringList stale =
            QDir(folder).entryList({QString::fromLatin1(IndexPersistence::cacheName) + QStringLiteral(".*.tmp")}, QDir::Files);
        for (const QString& name : stale)
            QFile::remove(folder + QLatin1Char('/') + name);
    }
    return config;
}

void FileIndex::start()
{
    if (m_started)
        return;
    m_started = true;
    if (m_setup.storage)
        m_storage = m_setup.storage();
    if (m_setup.programFolders)
        m_programFolders = m_setup.programFolders();
    syncPendingScope();
    // Counted before the worker exists, so isSettled() stays false until finishConfigUpdate() has
    // run, whatever phase arrives in between.
    ++m_pendingConfigCount;
    m_worker = IndexWorker::make(m_setup.worker);
    // The worker's callbacks hold the relay weakly: a late call after the relay is gone finds
    // nothing to lock and does nothing.
    std::weak_ptr<Relay> relay = m_relay;
    // The three callbacks are set before the worker starts, so its first store or phase cannot be
    // missed.
    m_worker->onStore = [relay](std::shared_ptr<IndexStore> store) {
        if (auto r = relay.lock())
            r->post([store = std::move(store)](FileIndex& index) mutable { index.receiveStore(std::move(store)); });
    };
    m_worker->onPhase = [relay](IndexWorker::Phase phase) {
        if (auto r = relay.lock())
            r->post([phase](FileIndex& index) { index.setPhase(phase); });
    };
    m_worker->onChange = [relay](IndexChanges changes) {
        if (auto r = relay.lock())
            r->post([changes = std::move(changes)](FileIndex& index) { index.changed(changes); });
    };
    const IndexConfig config = currentConfig();
    m_configuredRoots = config.roots;
    m_excludedPaths = config.excluded;
    m_worker->start(config, [relay] {
        if (auto r = relay.lock())
            r->post([](FileIndex& index) { index.finishConfigUpdate(); });
    });
}

void FileIndex::refreshConfig()
{
    if (!m_started)
        return;
    syncPendingScope();
    // A count rather than a flag, because a second refresh can begin before the first is
    // acknowledged: after two calls it takes two acknowledgements to be settled again.
    ++m_pendingConfigCount;
    const IndexConfig config = currentConfig();
    m_configuredRoots = config.roots;
    m_excludedPaths = config.excluded;
    std::weak_ptr<Relay> relay = m_relay;
    m_worker->update(config, [relay] {
        if (auto r = relay.lock())
            r->post([](FileIndex& index) { index.finishConfigUpdate(); });
    });
}

// Does nothing before start(), when there is no worker to ask; saveNow() and saveWhenIdle() keep
// the same rule.
void FileIndex::rebuild()
{
    if (m_started)
        m_worker->rebuildNow();
}

void FileIndex::saveNow()
{
    if (!m_started)
        return;
    m_worker->saveNow();
    // A running scan stops half a second after the quit began; the program's end must not run
    // its static destructors under the scan's threads.
    if (!m_worker->waitForScanEnd(std::chrono::seconds(2)))
        qCWarning(lcFileIndex, "The index scan did not stop at quit");
}

void FileIndex::saveWhenIdle()
{
    if (m_started)
        m_worker->saveWhenIdle();
}

void FileIndex::finishConfigUpdate()
{
    m_pendingConfigCount = std::max(0, m_pendingConfigCount - 1);
    // With another update outstanding or the scan still running, the remembered lookups are left
    // for the later call that settles the index.
    if (m_started && !isSettled())
        return;
    if (!m_pendingLookupPaths.empty())
        postPendingChanges();
}

void FileIndex::receiveStore(std::shared_ptr<IndexStore> store)
{
    m_store = std::move(store);
    m_store->tryRead([this](const IndexStore::Storage& s) {
        // Cleared first because fillStoreRoots() leaves a filled list alone and would keep the
        // roots of the previous store.
        m_storeRoots.clear();
        fillStoreRoots(s);
    });
    // Another store can differ anywhere, so everything is reported as changed, and at once rather
    // than after the delay used by changed().
    m_pendingChanges.formUnion(IndexChanges::all());
    postPendingChanges();
}

void FileIndex::setPhase(IndexWorker::Phase phase)
{
    const IndexWorker::Phase old = m_phase;
    m_phase = phase;
    if (old != phase && m_setup.notifications)
        m_setup.notifications->post(QString::fromLatin1(phaseDidChangeName), this);
    // Reaching a final phase can settle lookups without any change to the store, since unread
    // folders stop counting as pending. They are announced here, or their askers would go on
    // waiting.
    if ((!m_started || isSettled()) && !m_pendingLookupPaths.empty())
        postPendingChanges();
}

// Gathers changes for 300 ms from the first one; later ones join without moving the deadline.
// Changes at 0, 100 and 250 ms go out together at 300 ms, so a steady flow cannot hold the
// notification back.
void FileIndex::changed(const IndexChanges& changes)
{
    m_pendingChanges.formUnion(changes);
    if (m_changePosted)
        return;
    m_changePosted = true;
    QTimer::singleShot(kChangeDelay, this, [this] {
        m_changePosted = false;
        postPendingChanges();
    });
}

// Adds the lookups that have an answer by now to the gathered changes and sends both as one
// notification. If the store is locked, the changes still go out and the lookups are tried again
// later.
void FileIndex::postPendingChanges()
{
    auto [resolved, busy] = takeResolvedPendingLookupChanges();
    if (busy)
        scheduleLockRetry();
    m_pendingChanges.formUnion(resolved);
    if (!m_pendingChanges.hasChanges())
        return;
    // Emptied before the notification is posted, so that changes arriving while receivers run are
    // kept for the next one.
    IndexChanges taken = std::exchange(m_pendingChanges, IndexChanges());
    if (m_setup.notifications)
        m_setup.notifications->post(QString::fromLatin1(didChangeName), this,
            {{QString::fromLatin1(changesKey), QVariant::fromValue(taken)}});
}

// Folder sizes.

void FileIndex::fillStoreRoots(const IndexStore::Storage& s)
{
    if (!m_storeRoots.empty())
        return;
    for (const IndexStore::Root& root : s.roots)
        m_storeRoots.push_back(root.path);
}

bool FileIndex::isWithinScope(const std::string& path, const std::vector<std::string>& roots) const
{
    if (IndexRefresh::isExcluded(path, m_excludedPaths))
        return false;
    for (const std::string& root : roots) {
        // The closing slash keeps siblings apart: root "/home/a" covers "/home/a/x" but not
        // "/home/ab". The root "/" already ends in one, and "//" would match nothing.
        const std::string prefix = root == "/" ? root : root + "/";
        if (path == root || path.starts_with(prefix))
            return true;
    }
    return false;
}

bool FileIndex::isWithinIndexedScope(const std::string& path) const
{
    // Until a store's roots are known, the configured ones stand in for them.
    return isWithinScope(path, m_storeRoots.empty() ? m_configuredRoots : m_storeRoots);
}

bool FileIndex::isExcludedEntry(std::int32_t id, const IndexStore::Storage& s) const
{
    // The cheap tests come first, so a path is built just for childless entries of size 0. An
    // excluded folder that does hold indexed content is not caught here.
    return s.firstChild[id] < 0 && s.size[id] == 0 && m_excludedPaths.contains(s.path(id));
}

// Tells a folder the scan has listed but not yet read from one that is truly empty, which has the
// same zero size and no children. An entry without a parent does not count as unread.
bool FileIndex::isUnread(std::int32_t id, const IndexStore::Storage& s)
{
    return s.parent[id] >= 0 && s.firstChild[id] < 0 && s.size[id] == 0
        && (s.flags[id] & IndexStore::Flag::unreadDirectory);
}

FolderSize FileIndex::sizeOf(std::int32_t id, const IndexStore::Storage& s)
{
    FolderSize size;
    size.bytes = s.size[id];
    size.files = s.fileCount[id];
    size.allocatedBytes = s.allocated[id];
    size.allocationComplete = s.allocatedSize(id).has_value();
    return size;
}

// Decides between a size, "wait" and "not in the index". Pending is given just where the index may
// still learn of the folder, because the caller remembers such paths and announces them later.
// Needs the store's read lock, which callers hold through tryRead().
FileIndex::FolderSizeLookup FileIndex::lookupStatus(const std::string& path, const IndexStore::Storage& s) const
{
    if (IndexRefresh::isExcluded(path, m_excludedPaths))
        return FolderSizeLookup::unindexed();
    const bool busy = m_started && !isSettled();
    if (const std::optional<std::int32_t> id = s.lookup(path)) {
        if (!s.isDirectory(*id) || (s.flags[*id] & IndexStore::Flag::symlink) || isExcludedEntry(*id, s))
            return FolderSizeLookup::unindexed();
        // Once the index is settled, a folder still marked unread gets the size it has instead of
        // pending, as no scan is left to wait for.
        if (busy && isUnread(*id, s))
            return FolderSizeLookup::pending();
        return FolderSizeLookup::indexed(sizeOf(*id, s));
    }
    // While a config update is outstanding, the store can lack a root that was just added, so the
    // configured roots decide here, not the store's.
    if (m_pendingConfigCount > 0 && isWithinScope(path, m_configuredRoots))
        return FolderSizeLookup::pending();
    if (!m_started || !busy || !isWithinIndexedScope(path))
        return FolderSizeLookup::unindexed();
    // The scan may not have reached the folder yet: its nearest indexed ancestor tells.
    std::string parent = IndexRefresh::splitPath(path).first;
    // Take "/r/a/b/c" with just "/r/a" indexed: "/r/a/b" is not found, then "/r/a" decides. If
    // that is unread, its contents may still come and the answer is pending; if it was read, "b"
    // would be listed, so the path is unindexed.
    while (!parent.empty()) {
        if (const std::optional<std::int32_t> id = s.lookup(parent)) {
            const bool waiting = s.isDirectory(*id) && !(s.flags[*id] & IndexStore::Flag::symlink)
                && !isExcludedEntry(*id, s) && isUnread(*id, s);
            return waiting ? FolderSizeLookup::pending() : FolderSizeLookup::unindexed();
        }
        // There is nothing above "/", so the climb has to end here even when the store does not
        // know it.
        if (parent == "/")
            break;
        parent = IndexRefresh::splitPath(parent).first;
    }
    return FolderSizeLookup::unindexed();
}

FileIndex::FolderSizeLookup FileIndex::folderSizeLookup(const URL& folder)
{
    const std::string path = standardized(folder);
    if (m_store) {
        const std::optional<FolderSizeLookup> status = m_store->tryRead([&](const IndexStore::Storage& s) {
            fillStoreRoots(s);
            return lookupStatus(path, s);
        });
        // No value means the lock was taken, not that the folder is unknown. A path in scope is
        // remembered and asked again after a short delay; one outside needs no store to be
        // refused.
        if (!status) {
            if (!isWithinIndexedScope(path))
                return FolderSizeLookup::unindexed();
            m_pendingLookupPaths.insert(path);
            scheduleLockRetry();
            return FolderSizeLookup::pending();
        }
        // A final answer also forgets the path, so the asker is not notified later of what it has
        // just been told.
        if (status->kind == LookupKind::pending)
            m_pendingLookupPaths.insert(path);
        else
            m_pendingLookupPaths.erase(path);
        return *status;
    }
    // Before the first store arrives, a path in the configured scope is worth waiting for as long
    // as the index is still working.
    if (!m_started || isSettled() || !isWithinScope(path, m_configuredRoots))
        return FolderSizeLookup::unindexed();
    m_pendingLookupPaths.insert(path);
    return FolderSizeLookup::pending();
}

// Gives a size or nothing, and remembers no path: a locked store, an unknown folder and one not
// yet read all come back empty. folderSizeLookup() is the call that tells these apart and leads to
// a later notification.
std::optional<FolderSize> FileIndex::folderSize(const URL& folder)
{
    if (!m_store)
        return std::nullopt;
    const std::string path = standardized(folder);
    const bool skipUnread = m_started && !isSettled();
    const auto size = m_store->tryRead([&](const IndexStore::Storage& s) -> std::optional<FolderSize> {
        fillStoreRoots(s);
        const std::optional<std::int32_t> id = s.lookup(path);
        if (!id || !s.isDirectory(*id) || isExcludedEntry(*id, s) || (skipUnread && isUnread(*id, s)))
            return std::nullopt;
        return sizeOf(*id, s);
    });
    // Two optionals are nested: the outer one is empty when the lock was taken, the inner one when
    // the folder has no size to give.
    return size ? *size : std::nullopt;
}

// The keys are full paths, not names. The map is also empty when the store is locked, so an empty
// result does not prove that the folder has no subfolders.
std::map<std::string, FolderSize> FileIndex::childFolderSizes(const URL& folder)
{
    std::map<std::string, FolderSize> sizes;
    if (!m_store)
        return sizes;
    const std::string path = standardized(folder);
    const bool skipUnread = m_started && !isSettled();
    m_store->tryRead([&](const IndexStore::Storage& s) {
        const std::optional<std::int32_t> id = s.lookup(path);
        if (!id)
            return;
        const std::string prefix = path == "/" ? path : path + "/";
        for (const std::int32_t child : s.children(*id)) {
            if (!s.isDirectory(child) || isExcludedEntry(child, s) || (skipUnread && isUnread(child, s)))
                continue;
            sizes.emplace(prefix + std::string(s.nameBytes(child)), sizeOf(child, s));
        }
    });
    return sizes;
}

// Removes the remembered lookups that now have an answer and returns them as changes. The second
// value is true when the store was locked, in which case nothing was removed and the caller has to
// try again.
std::pair<IndexChanges, bool> FileIndex::takeResolvedPendingLookupChanges()
{
    IndexChanges resolved;
    if (m_pendingLookupPaths.empty())
        return {resolved, false};
    const auto announce = [&](const std::string& path) {
        resolved.insert(path, true, false, false);
    };
    if (m_store) {
        const auto answered = m_store->tryRead([&](const IndexStore::Storage& s) {
            fillStoreRoots(s);
            std::vector<std::string> done;
            for (const std::string& path : m_pendingLookupPaths)
                if (lookupStatus(path, s).kind != LookupKind::pending)
                    done.push_back(path);
            return done;
        });
        if (!answered)
            return {resolved, true};
        // The finished paths were collected in a list of their own, since erasing from the set
        // while walking it would invalidate the loop's position.
        for (const std::string& path : *answered) {
            m_pendingLookupPaths.erase(path);
            announce(path);
        }
        return {resolved, false};
    }
    // With no store and a settled index, none of the paths has anything left to wait for. All are
    // announced, and an asker that looks again is told unindexed.
    if (m_started && !isSettled())
        return {resolved, false};
    for (const std::string& path : m_pendingLookupPaths)
        announce(path);
    m_pendingLookupPaths.clear();
    return {resolved, false};
}

void FileIndex::scheduleLockRetry()
{
    // One timer at a time serves all the remembered paths, however many lookups met the lock.
    if (m_lockRetryScheduled || m_pendingLookupPaths.empty())
        return;
    m_lockRetryScheduled = true;
    QTimer::singleShot(lockRetryDelay, this, [this] {
        // Reset before the retry, because postPendingChanges() may find the store locked again and
        // must be able to schedule the next attempt.
        m_lockRetryScheduled = false;
        if (!m_pendingLookupPaths.empty())
            postPendingChanges();
    });
}

} // namespace vf

namespace vf {

// Takes the URL by value: a reference could outlive the caller's object while the coroutine is
// suspended.
QCoro::Task<std::string> FileIndex::resolvedPath(URL folder)
{
    const URL resolved = co_await RealPath::of(std::move(folder));
    co_return standardized(resolved);
}

QCoro::Task<std::optional<IndexSearch::Result>> FileIndex::search(QString text, std::optional<URL> folder, int limit,
                                                                  CancelToken token)
{
    // The local reference keeps this store alive through the search, even if the worker delivers
    // another or the facade goes. No store gives nullopt, whereas an empty query gives an empty
    // result.
    std::shared_ptr<IndexStore> store = m_store;
    if (!store)
        co_return std::nullopt;
    IndexQuery query = IndexQuery::parse(text, QDateTime::currentDateTime());
    if (folder)
        query.scopePath = standardized(*folder);
    if (query.isEmpty())
        co_return IndexSearch::Result {};
    auto work = [query = std::move(query), store, limit, token] {
        return IndexSearch::run(query, *store, limit, [token] { return token.isCancelled(); });
    };
    co_return co_await OwnThread::run(std::move(work));
}

QCoro::Task<std::optional<IndexSearch::Understood>> FileIndex::understand(QString text, std::optional<URL> folder,
                                                                         int limit, CancelToken token)
{
    std::shared_ptr<const IndexStore> store = m_store;
    if (!store)
        co_return std::nullopt;
    IndexSearch::Source source {std::move(store), std::nullopt, 0, nullptr};
    if (folder)
        source.scopePath = standardized(*folder);
    auto work = [source = std::move(source), text = std::move(text), limit, token] {
        return IndexSearch::understand(text, {source}, limit, [token] { return token.isCancelled(); });
    };
    co_return co_await OwnThread::run(std::move(work));
}

// Turns "the last so many days" into a Unix time that fits 32 bits. For 7 days at 1,700,000,000
// the cutoff is 1,700,000,000 - 604,800 = 1,699,395,200. Input that is not finite, or a cutoff at
// or before 1970, gives 0; negative days put the cutoff in the future.
std::uint32_t FileIndex::recentCutoff(double days, double now)
{
    if (!std::isfinite(days) || !std::isfinite(now))
        return 0;
    const double cutoff = now - std::clamp(days, -365000.0, 365000.0) * 86400.0;
    if (!std::isfinite(cutoff) || cutoff <= 0)
        return 0;
    // Held at the largest 32-bit value, since converting a larger double to the integer type is
    // undefined.
    if (cutoff >= 4294967295.0)
        return 4294967295u;
    return static_cast<std::uint32_t>(cutoff);
}

QCoro::Task<std::optional<std::vector<IndexHit>>> FileIndex::recentFiles(double days, int limit)
{
    std::shared_ptr<IndexStore> store = m_store;
    if (!store)
        co_return std::nullopt;
    const std::uint32_t since = recentCutoff(days, double(QDateTime::currentSecsSinceEpoch()));
    auto work = [store, since, limit] { return IndexSearch::recent(*store, since, limit); };
    co_return co_await OwnThread::run(std::move(work));
}

QCoro::Task<std::optional<std::vector<IndexHit>>> FileIndex::everything(std::optional<URL> folder, CancelToken token)
{
    std::shared_ptr<const IndexStore> store = m_store;
    if (!store)
        co_return std::nullopt;
    std::optional<std::string> scope;
    if (folder)
        scope = standardized(*folder);
    auto work = [store = std::move(store), scope = std::move(scope), token] {
        return IndexSearch::everything(*store, scope, [token] { return token.isCancelled(); });
    };
    co_return co_await OwnThread::run(std::move(work));
}

QCoro::Task<std::optional<std::vector<DuplicateGroup>>> FileIndex::duplicates(std::int64_t minSize,
                                                                             DuplicateFinder::Progress progress,
                                                                             DuplicateFinder::IsCancelled isCancelled)
{
    std::shared_ptr<IndexStore> store = m_store;
    if (!store)
        co_return std::nullopt;
    auto work = [store, minSize, progress = std::move(progress), isCancelled = std::move(isCancelled)] {
        // The candidate groups are complete before find() begins, so the store's read lock is not
        // held during the long hashing on disk.
        return DuplicateFinder::find(DuplicateFinder::candidates(*store, minSize, isCancelled), progress, isCancelled);
    };
    co_return co_await OwnThread::run(std::move(work));
}

// Finds the roots strictly below a path and how many levels down each lies: for "/home", the root
// "/home/u/docs" has depth 2. The path itself is left out even if it is a root.
std::vector<FileIndex::IndexedParts::Root> FileIndex::rootsInside(const std::string& path,
                                                                  const std::vector<std::string>& roots)
{
    const std::string prefix = path == "/" ? path : path + "/";
    std::vector<IndexedParts::Root> inside;
    for (const std::string& root : roots) {
        if (!root.starts_with(prefix) || root == path)
            continue;
        int depth = 0;
        for (const auto part : std::views::split(std::string_view(root).substr(prefix.size()), '/'))
            depth += std::ranges::empty(part) ? 0 : 1;
        inside.push_back({root, depth});
    }
    return inside;
}

QCoro::Task<std::optional<FileIndex::IndexedParts>> FileIndex::indexedParts(URL folder)
{
    std::shared_ptr<IndexStore> store = m_store;
    if (!store)
        co_return std::nullopt;
    const std::string path = co_await resolvedPath(std::move(folder));
    auto work = [store] {
        // Unlike the lookups above, this needs an answer and cannot settle for a locked store, so
        // the read is made away from the main thread. The roots come from the same store that is
        // returned with them.
        return store->read([](const IndexStore::Storage& s) {
            std::vector<std::string> roots;
            for (const IndexStore::Root& root : s.roots)
                roots.push_back(root.path);
            return roots;
        });
    };
    const std::vector<std::string> roots = co_await OwnThread::run(std::move(work));
    std::vector<IndexedParts::Root> inside = rootsInside(path, roots);
    if (inside.empty())
        co_return std::nullopt;
    co_return IndexedParts {std::move(store), std::move(inside)};
}

// True when the index can answer for this folder: it is a real directory in the store, under a
// root, not excluded, and on the root's own device. Links are resolved first, because the store is
// asked by real path.
QCoro::Task<bool> FileIndex::covers(URL folder)
{
    std::shared_ptr<IndexStore> store = m_store;
    if (!store)
        co_return false;
    // Taken before the wait: a search still asking when its window and index go must not read
    // the index once it is gone.
    const std::set<std::string> excluded = m_excludedPaths;
    const std::string path = co_await resolvedPath(std::move(folder));
    if (IndexRefresh::isExcluded(path, excluded))
        co_return false;
    auto work = [store, path]() -> bool {
        const std::optional<std::string> root = store->read([&](const IndexStore::Storage& s) -> std::optional<std::string> {
            for (const IndexStore::Root& candidate : s.roots) {
                const std::string prefix = candidate.path == "/" ? candidate.path : candidate.path + "/";
                if (path != candidate.path && !path.starts_with(prefix))
                    continue;
                const std::optional<std::int32_t> id = s.lookup(path);
                const auto kind = IndexStore::Flag::directory | IndexStore::Flag::symlink;
                // Both bits are masked and just the directory bit may remain, so a link to a
                // directory is refused.
                if (id && (s.flags[*id] & kind) == IndexStore::Flag::directory)
                    return candidate.path;
                // The first root that contains the path settles the matter; later roots are not
                // tried.
                return std::nullopt;
            }
            return std::nullopt;
        });
        if (!root)
            return false;
        // A volume mounted inside a root is not the root's: the index does not walk into it.
        struct stat folderStatus {}, rootStatus {};
        // If either path cannot be examined, the answer is false, as for a folder deleted since it
        // was indexed.
        return ::stat(path.c_str(), &folderStatus) == 0 && ::stat(root->c_str(), &rootStatus) == 0
            && folderStatus.st_dev == rootStatus.st_dev;
    };
    co_return co_await OwnThread::run(std::move(work));
}

// Checks both directions: with root "/home/u", both "/home/u/docs" inside it and "/home" around it
// overlap. It uses the roots from the setup, so it answers without a store; they are copied before
// the wait.
QCoro::Task<bool> FileIndex::overlapsIndexedFolders(URL folder)
{
    const std::vector<std::string> roots = m_setup.roots;
    const std::string path = co_await resolvedPath(std::move(folder));
    const std::string prefix = path == "/" ? path : path + "/";
    for (const std::string& root : roots) {
        if (path == root || path.starts_with(root == "/" ? root : root + "/") || root.starts_with(prefix))
            co_return true;
    }
    co_return false;
}

// Leans towards true whenever the index cannot tell: with no store, a locked store or an unknown
// path. False therefore means that the entry was found and is neither hidden, noise nor an opaque
// package.
bool FileIndex::includesHiddenOrNoise(const std::string& path) const
{
    if (!m_store)
        return true;
    const std::optional<bool> answer = m_store->tryRead([&](const IndexStore::Storage& s) {
        const std::optional<std::int32_t> id = s.lookup(path);
        return !id || s.isHiddenOrNoise(*id) || s.isOpaquePackage(*id);
    });
    return answer.value_or(true);
}

} // namespace vf
