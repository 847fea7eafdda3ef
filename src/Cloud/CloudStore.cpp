/*
 * Keeps cloud statuses per folder and refreshes them through cancellable background reads. load
 * and append record a folder's paths in a generation and enqueue a request; perform runs the
 * reader under the shared allowance, and finish accepts the result if that generation is still the
 * current one. remember then updates the statuses, trims old folders, posts a change and schedules
 * the poll, whose rounds go back through readAgain. A folder's state is spread over several
 * containers under the same key, and forget clears them together.
 */
#include "Cloud/CloudStore.h"

#include "Platform/Account.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Spawn.h"
#include "Support/OwnThread.h"
#include "Support/WorkAllowance.h"

#include <QPointer>

#include <algorithm>

namespace vf {

CloudStore::CloudStore(NotificationCenter& notifications, Reader reader, QObject* parent)
    : QObject(parent)
    , m_notifications(notifications)
    , m_reader(std::move(reader))
    , m_allowance(std::make_shared<WorkAllowance>(2))
{
    // One shot per round: remember starts the next one after a read has delivered, so slow reads
    // do not pile up poll rounds.
    m_poll.setSingleShot(true);
    m_poll.setInterval(std::chrono::seconds(2));
    connect(&m_poll, &QTimer::timeout, this, &CloudStore::pollFired);
}

CloudStore::~CloudStore()
{
    // Reads still under way hold a QPointer and a token, so they end by themselves: perform finds
    // the store gone and skips finish.
    m_poll.stop();
    for (auto& [id, request] : m_requests)
        request.cancel.cancel();
}

std::string CloudStore::keyOf(const URL& folder)
{
    return folder.lexicallyStandardized().path();
}

std::optional<CloudStatus> CloudStore::status(const URL& item) const
{
    const auto found = m_statuses.find(item.lexicallyStandardized().path());
    if (found == m_statuses.end())
        return std::nullopt;
    return found->second;
}

std::vector<std::string> CloudStore::add(FolderRead& read, const std::vector<std::string>& paths)
{
    std::vector<std::string> added;
    for (const std::string& path : paths) {
        // Drops duplicates and keeps the order of arrival. With a known, the paths a, b, b add and
        // return b once.
        if (read.known.insert(path).second) {
            read.paths.push_back(path);
            added.push_back(path);
        }
    }
    return added;
}

bool CloudStore::load(const std::vector<std::string>& paths, const URL& folder)
{
    const std::string key = keyOf(folder);
    // The new id makes results of earlier reads stale, even of one that has finished its work but
    // not yet reached finish.
    FolderRead& read = m_generations[key] = FolderRead {QUuid::createUuid(), {}, {}};
    std::vector<std::string> added = add(read, paths);
    const QUuid generation = read.id;
    cancelReads(key);
    // An empty list is read as well, because the reader also decides whether the folder is in
    // cloud storage at all.
    enqueue(std::move(added), key, generation);
    return true;
}

bool CloudStore::append(const std::vector<std::string>& paths, const URL& folder)
{
    const std::string key = keyOf(folder);
    const auto found = m_generations.find(key);
    if (found == m_generations.end())
        return load(paths, folder);
    // The generation keeps its id, so a read still running for the earlier paths stays valid and
    // both results are merged.
    std::vector<std::string> added = add(found->second, paths);
    if (added.empty())
        return false;
    enqueue(std::move(added), key, found->second.id);
    return true;
}

void CloudStore::cancelReads(const std::string& folder)
{
    // Cancelling waits until the loop is over, so nothing a cancellation sets off can change
    // m_requests during the iteration.
    std::vector<CancelSource> cancelled;
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        if (it->second.folder == folder) {
            cancelled.push_back(it->second.cancel);
            it = m_requests.erase(it);
        } else {
            ++it;
        }
    }
    for (CancelSource& source : cancelled)
        source.cancel();
}

void CloudStore::enqueue(std::vector<std::string> paths, const std::string& folder, const QUuid& generation)
{
    const QUuid request = QUuid::createUuid();
    CancelSource source;
    // Listed before the task starts: it may end before spawn returns.
    m_requests.emplace(request, Request {folder, source});
    spawn(perform(QPointer<CloudStore>(this), request, std::move(paths), folder, generation, source.token()),
          "cloudStore.read");
}

QCoro::Task<void> CloudStore::perform(QPointer<CloudStore> store, QUuid request, std::vector<std::string> paths,
                                      std::string folder, QUuid generation, CancelToken token)
{
    if (!store)
        co_return;
    // The outer level is empty when the read did not run or threw; the inner one is empty when the
    // reader returned no result for the folder.
    std::optional<std::optional<ReadResult>> result;
    if (!token.isCancelled()) {
        // Allowance and reader are copied out because the store may be destroyed while this
        // coroutine is suspended.
        std::shared_ptr<WorkAllowance> allowance = store->m_allowance;
        Reader reader = store->m_reader;
        auto work = [reader, paths, folder, token] { return reader(paths, folder, token); };
        try {
            result = co_await allowance->run(token, std::move(work));
        } catch (const std::exception&) {
            result.reset();
        }
    }
    if (store)
        store->finish(request, folder, generation, token.isCancelled(), result);
}

void CloudStore::finish(const QUuid& request, const std::string& folder, const QUuid& generation, bool cancelled,
                        const std::optional<std::optional<ReadResult>>& result)
{
    const auto current = m_generations.find(folder);
    if (!cancelled && result && current != m_generations.end() && current->second.id == generation) {
        if (!*result) {
            // Looked up before forget erases the statuses; without any there is no visible change
            // to post.
            bool hadStatuses = false;
            if (const auto items = m_items.find(folder); items != m_items.end())
                hadStatuses = std::ranges::any_of(items->second,
                                                  [this](const std::string& path) { return m_statuses.contains(path); });
            forget(folder);
            if (hadStatuses)
                post();
        } else {
            // A copy, since remember may trim this very folder and with it the generation that
            // owns the list.
            const std::vector<std::string> paths = current->second.paths;
            remember(folder, paths, (*result)->paths, (*result)->statuses);
        }
    }
    // Does nothing when forget has already removed the request through cancelReads.
    m_requests.erase(request);
    Q_EMIT readEnded();
}

void CloudStore::remember(const std::string& folder, const std::vector<std::string>& paths,
                          const std::vector<std::string>& checked,
                          const std::unordered_map<std::string, CloudStatus>& found)
{
    const std::vector<std::string> old = m_items.contains(folder) ? m_items[folder] : std::vector<std::string> {};
    // Changes are judged against the state before the updates below, so this comparison has to
    // come first.
    bool change = old != paths;
    for (const std::string& path : checked) {
        const auto before = m_statuses.find(path);
        const auto after = found.find(path);
        const bool hadBefore = before != m_statuses.end();
        const bool hasAfter = after != found.end();
        if (hadBefore != hasAfter || (hadBefore && before->second != after->second))
            change = true;
    }
    std::unordered_set<std::string> known;
    if (const auto generation = m_generations.find(folder); generation != m_generations.end())
        known = generation->second.known;
    else
        known.insert(paths.begin(), paths.end());
    // Old paths outside the generation lose their status: with a, b before and b, c now, a is
    // erased.
    for (const std::string& path : old) {
        if (!known.contains(path))
            m_statuses.erase(path);
    }
    for (const std::string& path : checked) {
        if (!known.contains(path))
            continue;
        // A checked path without a status loses its old one; paths this read did not check keep
        // theirs.
        if (const auto after = found.find(path); after != found.end())
            m_statuses[path] = after->second;
        else
            m_statuses.erase(path);
    }
    m_items[folder] = paths;
    // Moves the folder to the end, which marks it as the most recently remembered.
    std::erase(m_folders, folder);
    m_folders.push_back(folder);
    if (m_folders.size() > folderLimit) {
        const std::set<std::string> shown = foldersShown ? foldersShown() : std::set<std::string> {};
        // A copy, because forget removes entries from m_folders during the loop.
        const std::vector<std::string> oldestFirst = m_folders;
        for (const std::string& candidate : oldestFirst) {
            if (m_folders.size() <= folderLimit)
                break;
            // Shown folders are passed over, so the list can stay above the limit. With 49 folders
            // and the oldest one shown, the second oldest goes if it is not shown.
            if (!shown.contains(candidate))
                forget(candidate);
        }
    }
    // Posted after the containers are up to date, so an observer that calls status gets the new
    // values.
    if (change)
        post();
    schedulePoll();
}

// The key must not be a reference into the containers cleared here, since it is used until the
// last erase.
void CloudStore::forget(const std::string& folder)
{
    m_generations.erase(folder);
    cancelReads(folder);
    if (const auto items = m_items.find(folder); items != m_items.end()) {
        for (const std::string& path : items->second)
            m_statuses.erase(path);
        m_items.erase(items);
    }
    std::erase(m_folders, folder);
    m_forced.erase(folder);
}

void CloudStore::readAgain(const std::string& folder)
{
    const auto items = m_items.find(folder);
    const auto generation = m_generations.find(folder);
    if (items == m_items.end() || generation == m_generations.end())
        return;
    // A folder with a read under way is skipped, so polling cannot stack reads of the same folder.
    const bool running = std::ranges::any_of(m_requests, [&folder](const auto& entry) { return entry.second.folder == folder; });
    if (!running)
        enqueue(items->second, folder, generation->second.id);
}

void CloudStore::refresh(const std::vector<URL>& folders)
{
    for (const URL& url : folders) {
        const std::string key = keyOf(url);
        if (!m_items.contains(key))
            continue;
        m_forced[key] = forcedRounds;
        readAgain(key);
    }
}

std::vector<std::string> CloudStore::foldersToPoll() const
{
    const std::set<std::string> shown = foldersShown ? foldersShown() : std::set<std::string> {};
    std::vector<std::string> due;
    for (const std::string& folder : m_folders) {
        // Forced folders are due even when hidden; the others need to be shown and to have an item
        // in transfer.
        bool poll = m_forced.contains(folder);
        if (!poll && shown.contains(folder)) {
            const auto items = m_items.find(folder);
            poll = items != m_items.end() && std::ranges::any_of(items->second, [this](const std::string& path) {
                       const auto found = m_statuses.find(path);
                       return found != m_statuses.end() && CloudStatuses::isActive(found->second);
                   });
        }
        if (poll)
            due.push_back(folder);
    }
    return due;
}

void CloudStore::schedulePoll()
{
    if (!m_poll.isActive() && !foldersToPoll().empty())
        m_poll.start();
}

void CloudStore::pollFired()
{
    for (const std::string& folder : foldersToPoll()) {
        if (const auto forced = m_forced.find(folder); forced != m_forced.end()) {
            // The count runs 5, 4, 3, 2, 1 and the entry goes in the round that finds 1, which
            // makes five rounds.
            if (forced->second < 2)
                m_forced.erase(forced);
            else
                --forced->second;
        }
        readAgain(folder);
    }
}

void CloudStore::post()
{
    m_notifications.post(QLatin1String(cloudStatusChanged), this);
}

QCoro::Task<std::optional<CloudStore::ReadResult>> CloudStore::read(std::vector<std::string> paths, std::string folder,
                                                                    CancelToken token)
{
    auto work = [paths = std::move(paths), folder = std::move(folder), token]() -> std::optional<ReadResult> {
        if (!CloudStatuses::isCloudFolder(URL::fileURL(folder, true)))
            return std::nullopt;
        const URL home = URL::fileURL(Account::homeFolder(), true);
        // Carries every requested path, also those without a status, so that remember can clear
        // outdated ones.
        ReadResult result {paths, {}};
        for (const std::string& path : paths) {
            // finish tests the cancelled flag first, so this empty result is not taken for a
            // folder outside cloud storage.
            if (token.isCancelled())
                return std::nullopt;
            if (const auto found = CloudStatuses::read(URL::fileURL(path), home))
                result.statuses.emplace(path, *found);
        }
        return result;
    };
    co_return co_await OwnThread::run(std::move(work));
}

} // namespace vf
