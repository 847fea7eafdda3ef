/*
 * Keeps the list of undoable changes in memory and saves it whole to one file through a serial
 * queue. The constructor queues the read of that file first, and the result reaches adopt() on the
 * main thread; changes recorded before then are joined to the stored ones both there and in the
 * writer. A new entry goes through append(), which trims, saves and announces. Entries are shared
 * and not altered in place: a change swaps in a new object, so a list handed to the queue stays as
 * it was.
 */
#include "History/OperationLog.h"

#include "Files/FileIdentity.h"
#include "History/HistoryCoding.h"
#include "Platform/Error.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PostTo.h"
#include "Platform/SerialQueue.h"
#include "Storage/CipherError.h"
#include "Storage/SecureStorageContext.h"
#include "Storage/SecureStorageFailure.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>

namespace vf {

Q_LOGGING_CATEGORY(lcHistory, "vellfiles.history")

namespace {

struct FileRead {
    OperationLog::Entries entries;
    // The file is there but could not be read: it must not be replaced.
    bool unreadable = false;
};

// A missing file gives an empty list and no mark, so the next save simply creates it. A failed
// read, or content that is no list, sets `unreadable`, which makes write() move the file away
// before it stores anything.
FileRead readFile(const URL& file, const SecureStorage::Context& storage)
{
    FileRead read;
    const auto result = storage.read(file);
    if (result.isMissing())
        return read;
    if (result.isFailed()) {
        // Without a key even a missing file reads as failed.
        struct stat status {};
        if (::lstat(file.path().c_str(), &status) != 0 && errno == ENOENT)
            return read;
        qCWarning(lcHistory) << "The history file cannot be read; it is kept and set aside before the next save";
        read.unreadable = true;
        return read;
    }
    auto decoded = HistoryCoding::decodeAll(result.bytes);
    if (!decoded) {
        qCWarning(lcHistory) << "The history file holds no list of entries; it is kept and set aside before the next save";
        read.unreadable = true;
        return read;
    }
    if (decoded->dropped > 0)
        qCWarning(lcHistory) << "Left out" << decoded->dropped << "unreadable history entries";
    read.entries.reserve(decoded->entries.size());
    for (HistoryEntry& entry : decoded->entries)
        read.entries.push_back(std::make_shared<const HistoryEntry>(std::move(entry)));
    return read;
}

// Keeps the newest `limit` entries.
bool trimEntries(OperationLog::Entries& entries, std::size_t limit)
{
    if (entries.size() <= limit)
        return false;
    // Entries run from oldest to newest, so the front goes: with 5 entries and a limit of 3, the
    // first 2 are erased. The size check above keeps the subtraction inside the vector.
    entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(limit));
    return true;
}

// Renames the file to "<file>.unreadable-<UTC time>" without replacing anything and gives the new
// path (none when the file is gone). Throws when the file is still at its name afterwards.
std::optional<std::string> setAside(const URL& file)
{
    const std::string from = file.path();
    const std::string stem = from + ".unreadable-"
                             + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toStdString();
    // RENAME_NOREPLACE fails with EEXIST when a name is taken, so the names tried are the stem,
    // then the stem with -1 up to -99. Another error ends the attempts at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string to = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
            qCWarning(lcHistory).noquote() << "Moved the unreadable history aside to" << displayString(to);
            return to;
        }
        if (errno == ENOENT)
            return std::nullopt;
        if (errno != EEXIST)
            break;
    }
    // Taken before the logging below, which may change errno; after 100 taken names it holds
    // EEXIST.
    const int error = errno;
    qCCritical(lcHistory).noquote() << "Cannot move the unreadable history" << file.displayPath()
                                    << "aside:" << ::strerrordesc_np(error);
    throw PosixError(error);
}

std::pair<const char*, long> domainAndCode(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PosixError& posix) {
        return {"POSIX", static_cast<long>(posix.code)};
    } catch (const SecureStorage::Failure&) {
        return {"SecureStorage", 1};
    } catch (const CipherError&) {
        return {"Cipher", 1};
    } catch (...) {
        return {"Unknown", 0};
    }
}

} // namespace

// What the log and the tasks of the writes queue share.
struct OperationLog::Writes {
    struct Snapshot {
        Entries entries;
        // False while the stored history has not reached the main thread: the writer then puts
        // what it read in front.
        bool complete = false;
    };

    std::shared_ptr<const SecureStorage::Context> storage;
    URL file;

    std::mutex lock;
    std::optional<Snapshot> unsaved;   // under `lock`
    std::optional<std::string> keptAt;   // under `lock`: where an unreadable history is kept
    QPointer<OperationLog> log;          // only handed back to the main thread

    // Writes queue only.
    Entries stored;
    bool unreadable = false;

    void write();
};

void OperationLog::Writes::write()
{
    std::optional<Snapshot> snapshot;
    {
        // The lock covers the swap alone, so save() does not wait for encoding or the disk. An
        // emptied `unsaved` also tells the next save() to queue a new task.
        std::lock_guard guard(lock);
        snapshot.swap(unsaved);
    }
    if (!snapshot)
        return;
    Entries all;
    if (snapshot->complete) {
        all = std::move(snapshot->entries);
        // The flags behind `complete` stay set once set, so no later snapshot needs the stored
        // list.
        stored = {};
    } else {
        // Copied rather than moved, because another incomplete snapshot may follow and need the
        // stored entries again. With 3 stored and 2 recorded since, 5 are written if the limit
        // allows, the older stored ones first.
        all = stored;
        if (!snapshot->entries.empty()) {
            all.insert(all.end(), snapshot->entries.begin(), snapshot->entries.end());
            trimEntries(all, kLimit);
        }
    }
    try {
        // Encoding comes before the old file is moved, so a failure here leaves that file in its
        // place.
        const QByteArray bytes = HistoryCoding::encode(all);
        if (unreadable) {
            // Without a key nothing can be written this run; the old file stays where it is.
            if (!storage->key())
                throw SecureStorage::Failure();
            const auto aside = setAside(file);
            // Cleared only after setAside() has returned: when it throws, the mark stays and the
            // next save tries again.
            unreadable = false;
            {
                std::lock_guard guard(lock);
                keptAt = aside;
            }
            // The history window names the new place.
            if (QCoreApplication* application = QCoreApplication::instance()) {
                postTo(application, [log = log] {
                    if (log)
                        log->notifications().post(QString::fromLatin1(kOperationLogChanged), log.data());
                });
            }
        }
        storage->write(bytes, file);
    } catch (...) {
        const auto [domain, code] = domainAndCode(std::current_exception());
        qCCritical(lcHistory, "History couldn't be saved: %s %ld", domain, code);
    }
}

// Queued tasks share ownership of Writes, so they can outlive the log; what they need from it is
// therefore copied there. m_file is built from `storage` before that pointer is moved into
// m_storage, so it must be declared ahead of m_storage.
OperationLog::OperationLog(std::shared_ptr<const SecureStorage::Context> storage, CopyProviders copies,
                           NotificationCenter& notifications, MoveItems moveItems, QObject* parent)
    : QObject(parent)
    , m_file(storage->url(kFileName))
    , m_storage(std::move(storage))
    , m_moveItems(std::move(moveItems))
    , m_writes(std::make_shared<Writes>())
    , m_copies(std::move(copies))
    , m_notifications(notifications)
{
    m_writes->storage = m_storage;
    m_writes->file = m_file;
    m_writes->log = this;
    // Behind the writes queued so far, and away from the main thread: the key may have to come
    // from a keyring that is slow to answer.
    writesQueue().async([writes = m_writes, log = QPointer<OperationLog>(this)]() mutable {
        // This task is queued before save() can queue a write, so `stored` and `unreadable` are
        // set when the first write() runs. The list is copied into `stored` and then moved to the
        // main thread; both lists point at the same constant entries.
        FileRead read = readFile(writes->file, *writes->storage);
        writes->stored = read.entries;
        writes->unreadable = read.unreadable;
        if (read.unreadable) {
            std::lock_guard guard(writes->lock);
            writes->keptAt = writes->file.path();
        }
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return;
        // The guard goes along rather than a copy: this thread lets go of nothing the main thread
        // is still reading.
        postTo(application, [log = std::move(log), entries = std::move(read.entries)]() mutable {
            if (log)
                log->adopt(std::move(entries));
        });
    });
}

OperationLog::~OperationLog() = default;

const SerialQueue& OperationLog::writesQueue()
{
    // Never destroyed, and its writes end before the process does: sealing needs OpenSSL,
    // whose state is freed at exit.
    static const SerialQueue& queue = SerialQueue::lasting("VellFiles.History.writes");
    return queue;
}

namespace {
// Tasks queued by save() and not finished yet, counted over all logs in the process; the first
// read is not counted.
std::atomic<int> queuedWrites {0};
}

bool OperationLog::hasQueuedWrites() noexcept
{
    return queuedWrites.load(std::memory_order_acquire) > 0;
}

void OperationLog::waitForWrites()
{
    waitForWrites(std::chrono::steady_clock::time_point::max());
}

// Queues a marker task and waits until it runs, by which time the tasks queued before it, the
// first read included, have ended. False means that the deadline passed; the writes still go on.
bool OperationLog::waitForWrites(std::chrono::steady_clock::time_point deadline)
{
    const SerialQueue& queue = writesQueue();
    // A task of the queue that waited here would block the very marker it waits for.
    if (queue.isCurrent())
        return true;
    // Shared: the queue may reach it after the waiter has given up.
    auto idle = std::make_shared<std::promise<void>>();
    std::future<void> reached = idle->get_future();
    queue.async([idle] { idle->set_value(); });
    if (deadline == std::chrono::steady_clock::time_point::max()) {
        reached.wait();
        return true;
    }
    return reached.wait_until(deadline) == std::future_status::ready;
}

// Puts the stored entries in front, since they are older than whatever was recorded meanwhile.
// Nothing is saved here, because write() joins those early records to the stored list itself.
void OperationLog::adopt(Entries loaded)
{
    m_loaded = true;
    if (m_clearedBeforeLoad || loaded.empty())
        return;
    const bool recorded = !m_entries.empty();
    m_entries.insert(m_entries.begin(), loaded.begin(), loaded.end());
    // As if the stored history had been there for the appends made meanwhile.
    if (recorded)
        trim();
    m_notifications.post(QString::fromLatin1(kOperationLogChanged), this);
}

std::optional<QUuid> OperationLog::recordMove(const QString& name, const std::vector<Move>& moves,
                                              const HistoryKeys& fileIdentities)
{
    if (moves.empty())
        return std::nullopt;
    std::vector<HistoryMove> recorded;
    recorded.reserve(moves.size());
    for (const auto& [from, to] : moves)
        recorded.emplace_back(from, to);
    return append(Entry(name, Entry::Kind::move, std::move(recorded), {}, {}, {}, {}, fileIdentities));
}

std::optional<QUuid> OperationLog::recordCreate(const QString& name, const std::vector<URL>& created,
                                                const HistoryKeys& fileIdentities)
{
    if (created.empty())
        return std::nullopt;
    std::vector<std::string> paths;
    paths.reserve(created.size());
    for (const URL& url : created)
        paths.push_back(url.path());
    return append(Entry(name, Entry::Kind::create, {}, std::move(paths), {}, {}, {}, fileIdentities));
}

// Replaced items or containers alone make no entry. One created item is enough for the kind
// create, so with 1 created and 4 moved items the undo check accepts either all the moves or the
// created item. With `updating`, an entry that is gone, undone or retired gives no id and no new
// entry.
std::optional<QUuid> OperationLog::recordTransfer(const QString& name, const std::vector<URL>& created,
                                                  const std::vector<Move>& moved, const std::vector<Move>& replaced,
                                                  const std::vector<URL>& containers,
                                                  const HistoryKeys& containerIdentities,
                                                  const HistoryKeys& fileIdentities, std::optional<QUuid> updating)
{
    if (created.empty() && moved.empty())
        return std::nullopt;
    const auto movesOf = [](const std::vector<Move>& moves) {
        std::vector<HistoryMove> result;
        result.reserve(moves.size());
        for (const auto& [from, to] : moves)
            result.emplace_back(from, to);
        return result;
    };
    const auto pathsOf = [](const std::vector<URL>& urls) {
        std::vector<std::string> result;
        result.reserve(urls.size());
        for (const URL& url : urls)
            result.push_back(url.path());
        return result;
    };
    Entry entry(name, created.empty() ? Entry::Kind::move : Entry::Kind::create, movesOf(moved), pathsOf(created),
                movesOf(replaced), pathsOf(containers), containerIdentities, fileIdentities);
    if (!updating)
        return append(std::move(entry));
    if (!canUpdateTransfer(*updating))
        return std::nullopt;
    const auto existing = find(*updating);
    if (existing == m_entries.end())
        return std::nullopt;
    // The lists passed in replace the old ones entirely, so they must cover the whole transfer and
    // not just what was added. The id, date and `changed` are carried over, and the entry keeps
    // its position.
    entry.id = (*existing)->id;
    entry.date = (*existing)->date;
    entry.changed = (*existing)->changed;
    *existing = std::make_shared<const Entry>(std::move(entry));
    save();
    announce(**existing);
    return updating;
}

bool OperationLog::canUpdateTransfer(const QUuid& id) const
{
    if (m_retiredTransfers.contains(id))
        return false;
    const auto found = std::ranges::find_if(m_entries, [&id](const auto& entry) { return entry->id == id; });
    return found != m_entries.end() && !(*found)->undone;
}

std::optional<QUuid> OperationLog::recordPlan(const QString& name, const std::vector<Move>& moved,
                                              const std::vector<URL>& containers,
                                              const HistoryKeys& containerIdentities, const HistoryKeys& fileIdentities)
{
    if (moved.empty())
        return std::nullopt;
    std::vector<HistoryMove> moves;
    moves.reserve(moved.size());
    for (const auto& [from, to] : moved)
        moves.emplace_back(from, to);
    std::vector<std::string> folders;
    folders.reserve(containers.size());
    for (const URL& url : containers)
        folders.push_back(url.path());
    return append(Entry(name, Entry::Kind::move, std::move(moves), {}, {}, std::move(folders), containerIdentities,
                        fileIdentities));
}

void OperationLog::setUndone(const QUuid& id, bool undone)
{
    const auto found = find(id);
    // Setting `undone` to false on a partly undone entry is still a change, as the partial mark
    // has to go.
    if (found == m_entries.end() || ((*found)->undone == undone && !(*found)->partlyUndone))
        return;
    // An undone transfer is never extended again, even once a redo clears the mark.
    if (undone)
        m_retiredTransfers.insert(id);
    // Works on a copy, because a snapshot on the writes queue may still be reading the old object.
    auto entry = std::make_shared<Entry>(**found);
    entry->undone = undone;
    entry->partlyUndone = false;
    entry->changed = historyNow();
    *found = std::move(entry);
    save();
    announce(**found);
}

void OperationLog::setPartlyUndone(const QUuid& id, bool partly)
{
    const auto found = find(id);
    if (found == m_entries.end() || (*found)->undone || (*found)->partlyUndone == partly)
        return;
    if (partly)
        m_retiredTransfers.insert(id);
    auto entry = std::make_shared<Entry>(**found);
    entry->partlyUndone = partly;
    entry->changed = historyNow();
    *found = std::move(entry);
    save();
    // An undo that stopped half-way has moved some items back.
    if (!partly)
        announce(**found);
}

// Takes only paths that are containers of the entry and whose identity differs from the recorded
// one, so passing the same keys twice saves once. An empty key becomes an unavailable identity.
// `changed` stays as it was and itemsChanged is not emitted.
void OperationLog::updateContainerIdentities(const QUuid& id, const HistoryKeys& identities)
{
    const auto found = find(id);
    if (found == m_entries.end())
        return;
    const Entry& current = **found;
    std::vector<std::pair<std::string, HistoryIdentity>> kept;
    for (const auto& [path, key] : identities) {
        if (std::ranges::find(current.containers, path) == current.containers.end())
            continue;
        HistoryIdentity identity(key);
        const auto recorded = current.ownership.find(path);
        if (recorded == current.ownership.end() || recorded->second != identity)
            kept.emplace_back(path, std::move(identity));
    }
    if (kept.empty())
        return;
    auto entry = std::make_shared<Entry>(current);
    for (auto& [path, identity] : kept)
        entry->ownership.insert_or_assign(path, std::move(identity));
    *found = std::move(entry);
    save();
}

void OperationLog::clear()
{
    m_entries.clear();
    m_retiredTransfers.clear();
    // The stored history may still be on its way: the flag makes adopt() drop it and makes the
    // snapshot below count as complete, so write() does not put the old entries back.
    if (!m_loaded)
        m_clearedBeforeLoad = true;
    save();
}

std::optional<std::string> OperationLog::identity(const std::string& path)
{
    return FileIdentity::currentHistoryKey(path);
}

std::vector<OperationLog::Entry> OperationLog::readEntries(const URL& file, const SecureStorage::Context& storage)
{
    std::vector<Entry> entries;
    for (const auto& entry : readFile(file, storage).entries)
        entries.push_back(*entry);
    return entries;
}

std::optional<QUuid> OperationLog::append(Entry entry)
{
    const QUuid id = entry.id;
    m_entries.push_back(std::make_shared<const Entry>(std::move(entry)));
    // A reference of its own keeps the entry alive for announce(), whatever happens to the list in
    // between.
    const std::shared_ptr<const Entry> added = m_entries.back();
    trim();
    save();
    announce(*added);
    return id;
}

// Names both ends of each move and replacement, since a folder that lost an item changed as much
// as the one that gained it; containers are left out. One move and one created item give 3 places.
void OperationLog::announce(const Entry& entry)
{
    std::vector<URL> places;
    places.reserve(entry.moves.size() * 2 + entry.created.size() + entry.replacements.size() * 2);
    for (const std::vector<HistoryMove>* moves : {&entry.moves, &entry.replacements}) {
        for (const HistoryMove& move : *moves) {
            places.push_back(URL::fileURL(move.from));
            places.push_back(URL::fileURL(move.to));
        }
    }
    for (const std::string& path : entry.created)
        places.push_back(URL::fileURL(path));
    if (!places.empty())
        Q_EMIT itemsChanged(places);
}

OperationLog::Entries::iterator OperationLog::find(const QUuid& id)
{
    return std::ranges::find_if(m_entries, [&id](const auto& entry) { return entry->id == id; });
}

void OperationLog::trim()
{
    if (!trimEntries(m_entries, kLimit))
        return;
    // Ids of entries that were trimmed away would otherwise pile up in the set.
    std::erase_if(m_retiredTransfers, [this](const QUuid& id) { return find(id) == m_entries.end(); });
}

// Gives the file's own path until write() has moved it aside, then the new one, or none if the
// file was gone by then. The lock is needed because the writes queue sets the path.
std::optional<URL> OperationLog::unreadableHistory() const
{
    std::lock_guard guard(m_writes->lock);
    if (!m_writes->keptAt)
        return std::nullopt;
    return URL::fileURL(*m_writes->keptAt);
}

void OperationLog::save()
{
    Q_ASSERT(QThread::currentThread() == thread());
    bool pending = false;
    {
        std::lock_guard guard(m_writes->lock);
        // A snapshot still waiting already has a task queued, which will take whatever is newest,
        // so it is only overwritten: 3 changes in quick succession can end in 1 write. Copying the
        // list copies pointers, not entries.
        pending = m_writes->unsaved.has_value();
        m_writes->unsaved = Writes::Snapshot{m_entries, m_loaded || m_clearedBeforeLoad};
    }
    if (!pending) {
        queuedWrites.fetch_add(1, std::memory_order_acq_rel);
        writesQueue().async([writes = m_writes] {
            // The destructor lowers the count when the task ends, even by an exception, so
            // hasQueuedWrites() stays true while the write is running.
            struct Counted {
                ~Counted() { queuedWrites.fetch_sub(1, std::memory_order_acq_rel); }
            } counted;
            writes->write();
        });
    }
    m_notifications.post(QString::fromLatin1(kOperationLogChanged), this);
}

} // namespace vf
