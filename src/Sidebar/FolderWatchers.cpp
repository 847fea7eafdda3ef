/*
 * Keeps a bounded set of folder registrations, each holding watches paid for from a budget held by
 * reference. A registration starts as an opening with a reserved cost and becomes a watching one
 * when the asynchronous open delivers its watches. m_sources holds the state by path and m_order
 * the same keys, oldest first, so both must change together. Every change to a registration's cost
 * is matched in the budget's count.
 */
#include "Sidebar/FolderWatchers.h"

#include "Platform/Spawn.h"
#include "Support/DirectoryWatcher.h"

#include <algorithm>

namespace vf {

FolderWatchers::FolderWatchers(Budget& budget, int limit, ApplicationsFolders directories, Open open, QObject* parent)
    : QObject(parent), m_budget(budget), m_limit(limit), m_directories(std::move(directories)), m_open(std::move(open))
{
}

FolderWatchers::~FolderWatchers()
{
    // Gives this instance's share back to the budget, which must therefore still exist.
    removeAll();
}

std::string FolderWatchers::key(const URL& url)
{
    // One trailing slash is dropped so that "/home/a/" and "/home/a" share a registration; "/"
    // alone stays as it is.
    std::string path = url.rawPath().empty() ? url.path() : url.rawPath();
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

int FolderWatchers::costOf(const Registration& registration)
{
    // An opening costs what it reserved, a watching registration the number of watches it really
    // holds.
    if (const auto* opening = std::get_if<Opening>(&registration))
        return opening->reserved;
    return int(std::get<Watching>(registration).watches.size());
}

int FolderWatchers::cost(const std::string& key) const
{
    const auto found = m_sources.find(key);
    return found == m_sources.end() ? 0 : costOf(found->second);
}

bool FolderWatchers::isOpening(const std::string& key) const
{
    const auto found = m_sources.find(key);
    return found != m_sources.end() && std::holds_alternative<Opening>(found->second);
}

int FolderWatchers::totalCost() const
{
    int total = 0;
    for (const auto& [key, registration] : m_sources)
        total += costOf(registration);
    return total;
}

void FolderWatchers::watch(const URL& url, std::function<void()> onChange)
{
    const std::string folder = key(url);
    // A folder already registered keeps its first callback; the new onChange is dropped.
    if (m_sources.contains(folder))
        return;
    std::vector<URL> directories = m_directories.directories(url);
    // Taken before the list is moved into the coroutine below.
    const int need = int(directories.size());
    // Room comes only from this instance's own oldest registrations.
    while (int(m_sources.size()) >= m_limit || m_budget.limit - m_budget.count < need) {
        // With a budget limit of 10, a count of 9 and a need of 2, the oldest registration goes;
        // if it cost 3, the count falls to 6 and the loop ends. With none of its own left to
        // remove, the folder stays unwatched.
        if (m_order.empty())
            return;
        removeKey(m_order.front());
    }
    const QUuid token = QUuid::createUuid();
    // Reserved and registered before the coroutine starts, so later calls see the cost and opened
    // finds its entry however soon it runs.
    m_budget.count += need;
    m_order.push_back(folder);
    m_sources.emplace(folder, Opening {token, need});
    spawn(opening(QPointer<FolderWatchers>(this), m_open, std::move(directories), std::move(onChange), folder, token),
          "folderWatchers");
}

QCoro::Task<void> FolderWatchers::opening(QPointer<FolderWatchers> self, Open open, std::vector<URL> directories,
                                          std::function<void()> onChange, std::string key, QUuid token)
{
    std::vector<Watch> watches = co_await open(std::move(directories), std::move(onChange));
    // The owner may be destroyed during the wait; the watches are then released with the
    // coroutine.
    if (self)
        self->opened(std::move(watches), key, token);
}

void FolderWatchers::opened(std::vector<Watch> watches, const std::string& key, const QUuid& token)
{
    const auto found = m_sources.find(key);
    if (found == m_sources.end())
        return;
    const auto* opening = std::get_if<Opening>(&found->second);
    // A removed or superseded opening: its watches close as they go out of scope here.
    if (!opening || opening->token != token)
        return;
    // Returns the unused part: 3 reserved and 2 opened lowers the count by 1. This must precede
    // the assignment below, which destroys the Opening being read.
    m_budget.count -= opening->reserved - int(watches.size());
    if (!watches.empty()) {
        found->second = Watching {std::move(watches)};
        return;
    }
    // Nothing could be opened: unregistered, so a later watch tries again.
    m_sources.erase(found);
    std::erase(m_order, key);
}

void FolderWatchers::removeKey(const std::string& key)
{
    const auto found = m_sources.find(key);
    if (found == m_sources.end())
        return;
    // Moved out of the map so that its cost can still be read after the erase; its watches are
    // released on return.
    const Registration registration = std::move(found->second);
    m_sources.erase(found);
    std::erase(m_order, key);
    m_budget.count -= costOf(registration);
}

void FolderWatchers::remove(const URL& under)
{
    std::vector<std::string> roots;
    for (const URL& directory : m_directories.directories(under))
        roots.push_back(key(directory));
    std::vector<std::string> doomed;
    for (const auto& [registered, registration] : m_sources) {
        for (const std::string& root : roots) {
            // The character after the root must be a slash, so "/home/a" covers "/home/a/b" but
            // not "/home/ab". The root "/" already ends in one and needs its own test.
            const bool below = root == "/" ? registered.starts_with('/')
                                           : registered.size() > root.size() && registered.starts_with(root)
                                                 && registered[root.size()] == '/';
            if (registered == root || below) {
                doomed.push_back(registered);
                break;
            }
        }
    }
    // Removed only now, because erasing during the loop above would invalidate its iterator.
    for (const std::string& registered : doomed)
        removeKey(registered);
}

void FolderWatchers::removeAll()
{
    // A copy, since removeKey shrinks m_order.
    const std::vector<std::string> keys = m_order;
    for (const std::string& registered : keys)
        removeKey(registered);
}

namespace {

QCoro::Task<std::vector<FolderWatchers::Watch>> openNow(InotifyHub* hub, std::vector<URL> directories,
                                                        std::function<void()> onChange)
{
    std::vector<std::unique_ptr<DirectoryWatcher>> watchers =
        co_await DirectoryWatcher::watching(*hub, std::move(directories), std::move(onChange));
    std::vector<FolderWatchers::Watch> watches;
    watches.reserve(watchers.size());
    for (auto& watcher : watchers)
        watches.push_back(std::shared_ptr<DirectoryWatcher>(std::move(watcher)));
    co_return watches;
}

} // namespace

FolderWatchers::Open FolderWatchers::through(InotifyHub& hub)
{
    // Only a pointer is captured, so the hub must outlive the returned function and its pending
    // openings.
    return [hub = &hub](std::vector<URL> directories, std::function<void()> onChange) {
        return openNow(hub, std::move(directories), std::move(onChange));
    };
}

} // namespace vf
