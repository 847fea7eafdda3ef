#include "Support/DirectoryWatcher.h"

#include "Platform/InotifyHub.h"
#include "Platform/ResumeContext.h"
#include "Support/OwnThread.h"

#include <QTimer>

#include <algorithm>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

namespace vf {

namespace {
// Entries added, removed or renamed, and the folder itself moved or deleted.
constexpr std::uint32_t kEntriesMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
                                       | IN_MOVE_SELF | IN_ONLYDIR;
// An item's contents written and closed, or its status (mode, owner, dates, links) changed: the
// folder's entries stay as they were. Not IN_MODIFY: a file being written would report each write.
constexpr std::uint32_t kItemsMask = IN_CLOSE_WRITE | IN_ATTRIB;
// Changes that name an item of the folder.
constexpr std::uint32_t kNamedMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | kItemsMask;
} // namespace

QCoro::Task<std::vector<std::unique_ptr<DirectoryWatcher>>> DirectoryWatcher::watching(InotifyHub& given,
                                                                                       std::vector<URL> folders,
                                                                                       std::function<void()> onChange,
                                                                                       ItemsChanged onItemsChange,
                                                                                       std::int64_t itemsLaterFrom)
{
    assertMainThread();
    std::vector<std::unique_ptr<DirectoryWatcher>> watchers;
    if (folders.empty())
        co_return watchers;
    std::vector<std::string> paths;
    paths.reserve(folders.size());
    for (const auto& folder : folders)
        paths.push_back(folder.path());
    InotifyHub* hub = &given;
    const bool items = bool(onItemsChange);
    // Each watch and whether its items wait.
    auto addAll = [hub, paths, items, itemsLaterFrom] {
        std::vector<std::pair<int, bool>> out;
        out.reserve(paths.size());
        for (const auto& path : paths) {
            struct stat status {};
            const bool later = items && itemsLaterFrom > 0 && ::stat(path.c_str(), &status) == 0
                               && S_ISDIR(status.st_mode) && std::int64_t(status.st_size) >= itemsLaterFrom;
            out.emplace_back(hub->addWatch(path, items && !later ? kEntriesMask | kItemsMask : kEntriesMask), later);
        }
        return out;
    };
    const std::vector<std::pair<int, bool>> wds = co_await OwnThread::run(std::move(addAll));
    auto shared = std::make_shared<std::function<void()>>(std::move(onChange));
    auto sharedItems = onItemsChange ? std::make_shared<ItemsChanged>(std::move(onItemsChange)) : nullptr;
    for (std::size_t i = 0; i < wds.size(); ++i) {
        if (wds[i].first >= 0) {
            watchers.push_back(
                std::unique_ptr<DirectoryWatcher>(new DirectoryWatcher(*hub, wds[i].first, folders[i], shared, sharedItems)));
            watchers.back()->m_itemsDeferred = wds[i].second;
        }
    }
    co_return watchers;
}

QCoro::Task<void> DirectoryWatcher::watchItems(InotifyHub& given, std::vector<URL> folders)
{
    assertMainThread();
    std::vector<std::string> paths;
    paths.reserve(folders.size());
    for (const auto& folder : folders)
        paths.push_back(folder.path());
    InotifyHub* hub = &given;
    // Added to the watch the entries have (the same one, its mask widened).
    auto addAll = [hub, paths] {
        std::vector<int> out;
        out.reserve(paths.size());
        for (const auto& path : paths)
            out.push_back(hub->addWatch(path, kEntriesMask | kItemsMask));
        return out;
    };
    const std::vector<int> wds = co_await OwnThread::run(std::move(addAll));
    // Each add is taken and let go of at once: a watch whose watcher went meanwhile (or one made
    // afresh because it went before the add) is removed with its last user.
    const int owner = 0;
    for (const int wd : wds) {
        if (wd < 0)
            continue;
        hub->attach(wd, 0, &owner, [](const InotifyHub::Event&) {});
        hub->detach(wd, &owner);
    }
}

void DirectoryWatcher::Debounce::schedule()
{
    // Trailing: every event starts the wait again, but never past the ceiling of the burst.
    if (!timer->isActive())
        burst.start();
    const qint64 left = ceiling - burst.elapsed();
    timer->start(static_cast<int>(std::clamp<qint64>(left, 0, kDebounceMilliseconds)));
}

DirectoryWatcher::DirectoryWatcher(InotifyHub& hub, int wd, URL folder, std::shared_ptr<std::function<void()>> onChange,
                                   std::shared_ptr<ItemsChanged> onItemsChange)
    : m_hub(hub), m_wd(wd), m_folder(std::move(folder)), m_onChange(std::move(onChange)), m_onItemsChange(std::move(onItemsChange))
{
    for (Debounce* debounce : {&m_entries, &m_items}) {
        debounce->timer = std::make_unique<QTimer>();
        debounce->timer->setSingleShot(true);
        debounce->timer->setTimerType(Qt::PreciseTimer);
    }
    m_items.ceiling = kMaximumItemsWaitMilliseconds;
    QObject::connect(m_entries.timer.get(), &QTimer::timeout, m_entries.timer.get(), [this] {
        m_tooManyItems = false;
        // The callback may release this watcher: it holds its own reference.
        const std::shared_ptr<std::function<void()>> callback = m_onChange;
        (*callback)();
    });
    QObject::connect(m_items.timer.get(), &QTimer::timeout, m_items.timer.get(), [this] { reportItems(); });
    const std::uint32_t mask = m_onItemsChange ? kEntriesMask | kItemsMask : kEntriesMask;
    m_hub.attach(m_wd, mask, this, [this](const InotifyHub::Event& event) { received(event.mask, event.name); });
}

void DirectoryWatcher::received(std::uint32_t mask, const std::string& name)
{
    if (mask & IN_IGNORED)
        return;   // follows the DELETE_SELF that was already counted
    if (!m_onItemsChange) {
        if (mask & (kEntriesMask | IN_Q_OVERFLOW))
            m_entries.schedule();
        return;
    }
    // Only items of the folder: the folder's own status is not one of its rows.
    if ((mask & kNamedMask) && !name.empty() && !(mask & IN_Q_OVERFLOW)) {
        if (m_tooManyItems)
            return;
        m_changedItems.insert(name);
        if (m_changedItems.size() <= kMostItemsPerReport) {
            m_items.schedule();
            return;
        }
        // One read of the folder takes every name that came before its report.
        m_tooManyItems = true;
        m_changedItems.clear();
        m_items.timer->stop();
        m_entries.schedule();
        return;
    }
    // The folder's own mode or owner decides whether its rows may be read at all: it is read again.
    if ((mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW)) || ((mask & IN_ATTRIB) && name.empty()))
        m_entries.schedule();
}

void DirectoryWatcher::reportItems()
{
    std::vector<URL> items;
    items.reserve(m_changedItems.size());
    for (const std::string& name : m_changedItems)
        items.push_back(m_folder.appendingPathComponent(name, false));
    m_changedItems.clear();
    // The callback may release this watcher: it holds its own reference.
    const std::shared_ptr<ItemsChanged> callback = m_onItemsChange;
    (*callback)(std::move(items));
}

DirectoryWatcher::~DirectoryWatcher()
{
    m_hub.detach(m_wd, this);
}

} // namespace vf
