/*
 * Answers with a line at once where the container state, the file size or the cache gives one, and
 * otherwise loads it in the background. request() joins callers with the same key into one load,
 * queues it in m_reads and gives each a ticket; run() awaits the read, and finish() caches the
 * line and calls the waiters. A load is known by its key and its generation, the ID of the ticket
 * that started it, so a late result is never taken for a newer load's. Work that may outlive the
 * loader checks m_alive before touching it.
 */
#include "Previews/ItemInfoLoader.h"

#include "Containers/ContainerStore.h"
#include "Model/ContentTypeConformance.h"
#include "Platform/Spawn.h"
#include "Support/Format.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>

#include <dirent.h>

namespace vf {

namespace {

QString itemsText(std::int64_t count)
{
    return Format::count(count, QCoreApplication::translate("ItemInfoLoader", "item"),
                         QCoreApplication::translate("ItemInfoLoader", "items"));
}

// Counts the names of a folder, hidden ones only when asked; none when it cannot be read.
std::optional<std::int64_t> countNames(const std::string& path, bool showHidden, const CancelToken& token)
{
    DIR* folder = ::opendir(path.c_str());
    if (!folder)
        return std::nullopt;
    std::int64_t count = 0;
    std::optional<std::int64_t> result;
    while (true) {
        // Leaving here keeps `result` empty, so a cancelled count is never passed off as a full
        // one.
        if (token.isCancelled())
            break;
        const dirent* item = ::readdir(folder);
        if (!item) {
            result = count;
            break;
        }
        const std::string_view name(item->d_name);
        if (name == "." || name == "..")
            continue;
        if (!showHidden && name.front() == '.')
            continue;
        ++count;
    }
    ::closedir(folder);
    return result;
}

} // namespace

ItemInfoLoader::ItemInfoLoader(CopyProviders copies, ContainerStore& containerStore, MediaReader mediaReader)
    : m_copies(std::move(copies)), m_containerStore(containerStore), m_mediaReader(std::move(mediaReader))
{
}

// Reads under way are only told to stop, not waited for. When they resume, m_alive has expired and
// run() returns without using the loader.
ItemInfoLoader::~ItemInfoLoader()
{
    m_reads.cancelWaiting();
    for (auto& [key, load] : m_loads)
        load.cancel->cancel();
}

// The modification time is part of the key, so a changed item misses its old line and is loaded
// anew. The hidden flag is there because a folder's count depends on it.
QString ItemInfoLoader::key(const FileEntry& entry, bool showHidden)
{
    return QStringLiteral("%1|%2|%3")
        .arg(QString::fromStdString(entry.url().path()), Format::referenceSeconds(entry.modified()),
             showHidden ? QStringLiteral("true") : QStringLiteral("false"));
}

bool ItemInfoLoader::canLoad(const FileEntry& entry, const CopyProviders& copies)
{
    if (entry.isFolder())
        return !entry.isSymlink() && !entry.isVolume() && !copies.contains(entry.url());
    if (entry.isDirectory() || entry.isSymlink() || copies.isPlaceholder(entry.url()))
        return false;
    const ContentType type = ContentType::of(entry.contentType());
    // Audio is turned away before the wider audiovisual test below, as it has no pixel size to
    // show.
    if (!type || conforms(type, AbstractContentType::audio))
        return false;
    return conforms(type, AbstractContentType::image) || conforms(type, AbstractContentType::audiovisualContent);
}

bool ItemInfoLoader::needsLoading(const FileEntry& entry)
{
    if (canLoad(entry, m_copies))
        return true;
    // Not a plain question: a false answer also cancels the entry's loads, and their waiters are
    // not called. Iterators into m_cache or m_loads from before this call may be invalid.
    invalidate(entry);
    return false;
}

std::optional<QString> ItemInfoLoader::containerLine(const FileEntry& entry) const
{
    if (!entry.isDirectory())
        return std::nullopt;
    const std::optional<QString> id = ContainerStore::topOf(m_copies.containerCopies(), entry.url());
    if (!id)
        return std::nullopt;
    const std::optional<ContainerInfo> info = m_containerStore.container(*id);
    const auto tr = [](const char* text, const char* comment) {
        return QCoreApplication::translate("ItemInfoLoader", text, comment);
    };
    // A container the store does not know is treated as unknown and reads "Not Running".
    switch (info ? info->state : ContainerInfo::State::unknown) {
    case ContainerInfo::State::running:
        return tr("Running", "Container state");
    case ContainerInfo::State::paused:
        return tr("Paused", "Container state");
    case ContainerInfo::State::restarting:
        return tr("Restarting", "Container state");
    default:
        return tr("Not Running", "Container state: stopped, exited or created");
    }
}

std::optional<QString> ItemInfoLoader::immediate(const FileEntry& entry, bool showHidden)
{
    // Known at once and never kept: the state changes without the folder changing.
    if (std::optional<QString> state = containerLine(entry))
        return state;
    if (!needsLoading(entry)) {
        if (entry.isDirectory() || !entry.size())
            return std::nullopt;
        return Format::bytes(*entry.size());
    }
    // Only looks; starting the load is left to request().
    if (const auto found = m_cache.find(key(entry, showHidden)); found != m_cache.end())
        return found->second;
    return std::nullopt;
}

std::optional<ItemInfoLoader::Ticket> ItemInfoLoader::request(const FileEntry& entry, bool showHidden,
                                                              std::function<void(const QString&)> completion)
{
    if (!needsLoading(entry))
        return std::nullopt;
    const QString k = key(entry, showHidden);
    if (const auto found = m_cache.find(k); found != m_cache.end()) {
        // Runs inside this call, so the caller must be ready for its completion before it has a
        // return value.
        if (completion)
            completion(found->second);
        return std::nullopt;
    }
    const Ticket ticket {k, ++m_nextID};
    if (const auto found = m_loads.find(k); found != m_loads.end()) {
        // The load keeps the generation of its first ticket: if tickets 7 and 8 share a key, both
        // wait on generation 7, and cancelling one leaves the load running for the other.
        found->second.waiters.emplace(ticket.id, std::move(completion));
        return ticket;
    }
    // The size text is kept as the line to show should the read bring no answer.
    Load& load = m_loads
                     .emplace(k, Load {entry, showHidden,
                                       entry.size() ? std::optional(Format::bytes(*entry.size())) : std::nullopt,
                                       ticket.id, std::make_unique<CancelSource>(), {}})
                     .first->second;
    load.waiters.emplace(ticket.id, std::move(completion));
    std::weak_ptr<int> alive = m_alive;
    const std::int64_t generation = ticket.id;
    const CancelToken token = load.cancel->token();
    m_reads.enqueue(generation, [this, alive, k, generation, entry, showHidden, token] {
        // Tested before `this` is used, as the job may come up after the loader is gone.
        if (!alive.lock())
            return;
        ++m_loadsStarted;
        spawn(run(alive, this, k, generation, entry, showHidden, token), "ItemInfoLoader");
    });
    return ticket;
}

// Static, with its parameters taken by value: they live in the coroutine's frame, while references
// could dangle once the caller has returned.
QCoro::Task<void> ItemInfoLoader::run(std::weak_ptr<int> alive, ItemInfoLoader* self, QString key,
                                      std::int64_t generation, FileEntry entry, bool showHidden, CancelToken token)
{
    if (token.isCancelled()) {
        if (alive.lock())
            self->m_reads.finish(generation);
        co_return;
    }
    // Copied before the wait, so that load() needs nothing from the loader.
    MediaReader reader = self->m_mediaReader;
    const std::optional<QString> text = co_await load(entry, showHidden, std::move(reader), token);
    // The loader may have been destroyed during the wait; `self` must not be touched before this
    // check.
    if (!alive.lock())
        co_return;
    const auto found = self->m_loads.find(key);
    // If load 7 was cancelled and the same key requested again as 12, the entry found has
    // generation 12, and the result of 7 is discarded.
    if (!token.isCancelled() && found != self->m_loads.end() && found->second.generation == generation) {
        // The item may have stopped qualifying during the read, for instance by becoming a copy.
        // Without a text the size is used, and without a size an empty line, which is cached like
        // any other.
        if (self->needsLoading(entry))
            self->finish(key, generation, text.value_or(found->second.sizeText.value_or(QString())));
        else
            self->drop(key);
    }
    // Reported whether or not the result was used, so the queue learns that this read is over.
    self->m_reads.finish(generation);
}

QCoro::Task<std::optional<QString>> ItemInfoLoader::load(FileEntry entry, bool showHidden, MediaReader reader,
                                                         CancelToken token)
{
    if (entry.isFolder()) {
        auto count = [path = entry.url().path(), showHidden, token] { return countNames(path, showHidden, token); };
        // Listing a folder blocks, so it runs on a thread of its own while the coroutine is
        // suspended.
        const std::optional<std::int64_t> counted = co_await OwnThread::run(std::move(count));
        if (!counted)
            co_return std::nullopt;
        co_return itemsText(*counted);
    }
    if (!reader)
        co_return std::nullopt;
    const MediaInfo info = co_await reader(entry, token);
    co_return info.dimensions();
}

void ItemInfoLoader::finish(const QString& k, std::int64_t generation, const QString& line)
{
    const auto found = m_loads.find(k);
    if (found == m_loads.end() || found->second.generation != generation)
        return;
    // Taken out of the map before any waiter runs: a waiter may call request() or cancel() and
    // change m_loads. The line is cached by then as well, so it is there for a new request unless
    // the limit just emptied the cache.
    Load load = std::move(found->second);
    m_loads.erase(found);
    m_cache[k] = line;
    // The line that exceeds the limit empties the whole cache, itself included; the waiters still
    // get it from `line`.
    if (m_cache.size() > cacheLimit)
        m_cache.clear();
    for (auto& [id, waiter] : load.waiters)
        if (waiter)
            waiter(line);
}

void ItemInfoLoader::drop(const QString& k)
{
    // The waiters go with the load and are not called.
    m_loads.erase(k);
}

void ItemInfoLoader::cancel(const std::optional<Ticket>& ticket)
{
    if (!ticket)
        return;
    const auto found = m_loads.find(ticket->key);
    if (found == m_loads.end())
        return;
    // IDs are not reused, so an old ticket removes nothing from a newer load under the same key,
    // and that load goes on.
    found->second.waiters.erase(ticket->id);
    if (!found->second.waiters.empty())
        return;
    // The last waiter has left: the read is withdrawn from the queue, and the token stops it if it
    // has begun. The erase comes last because it destroys the cancel source.
    m_reads.cancel(found->second.generation);
    found->second.cancel->cancel();
    m_loads.erase(found);
}

void ItemInfoLoader::invalidate(const FileEntry& entry)
{
    // Both settings of the hidden flag have their own key, and either may hold a line or a load.
    for (bool hidden : {false, true}) {
        const QString k = key(entry, hidden);
        m_cache.erase(k);
        if (const auto found = m_loads.find(k); found != m_loads.end()) {
            m_reads.cancel(found->second.generation);
            found->second.cancel->cancel();
            m_loads.erase(found);
        }
    }
}

} // namespace vf
