#pragma once

#include "Dev/GitObservation.h"
#include "Browser/PaneTask.h"
#include "Support/DirectoryWatcher.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

// Keeps a pane told of changes to the folder it shows: one directory watcher per folder of the
// view and the git observation of the folder's repository, installed only while the pane still
// shows the folder they were made for. The task `watch` returns finishes once the watchers are
// open, so the first read waits for it and misses no change. Main thread only.
class BrowserWatching : public QObject {
public:
    using Watchers = std::vector<std::unique_ptr<DirectoryWatcher>>;
    using ItemsChanged = DirectoryWatcher::ItemsChanged;
    // Opens watchers for the folders (DirectoryWatcher::watching).
    using Open = std::function<QCoro::Task<Watchers>(std::vector<URL> folders, std::function<void()> onChange,
                                                     ItemsChanged onItemsChange)>;
    // Finds the repository holding a folder and observes it; none outside a repository.
    using ObserveGit = std::function<QCoro::Task<std::unique_ptr<GitObservation>>(URL folder)>;

    // Folders at least this big (their own size, DirectoryWatcher::watching) have their items
    // watched only once watchItems() is asked, after their read has begun.
    static constexpr std::int64_t kItemsLaterFrom = std::int64_t(1) << 20;

    // Without an opener, DirectoryWatcher::watching with items of big folders watched later. The
    // hub holds the watches and must outlive this.
    explicit BrowserWatching(InotifyHub& hub, Open open = {});
    ~BrowserWatching() override;

    // Stops watching: no folder, no watchers, no observation; running installations install nothing.
    void stop();
    // Watches the folders and the repository of `repositoryOf`; returns the task that finishes
    // when the watchers were opened (installed or not). `changed` runs on the main thread after a
    // change; `isCurrent` tells whether the pane still shows the folder. `itemsChanged`, when
    // given, gets the items that were added, removed, renamed or changed, and `changed` then
    // runs only when the whole folder is to be read again (DirectoryWatcher).
    std::shared_ptr<PaneTask> watch(std::vector<URL> folders, URL repositoryOf, ObserveGit observeGit,
                                    std::function<void()> changed, std::function<bool()> isCurrent,
                                    ItemsChanged itemsChanged = {});

    // Whether watchers of the folder wait for their items to be watched (none installed yet: no).
    bool itemsDeferred() const;
    // Watches the items of the watchers that wait for it; the task finishes once they are
    // watched (at once when none waits). Watchers still opening are asked once they are installed.
    std::shared_ptr<PaneTask> watchItems();
    // Whether the last watchItems() watched the items of any folder (none waited: false).
    bool watchedItemsLate() const noexcept { return m_itemsWatchedLate; }
    // The folder size from which items are watched later (kItemsLaterFrom; tests take less).
    void setItemsLaterFrom(std::int64_t bytes) noexcept { m_itemsLaterFrom = bytes; }

    // What a watch without a git store observes: no folder is in a repository.
    static QCoro::Task<std::unique_ptr<GitObservation>> noRepository(URL folder);

    const std::optional<URL>& folder() const noexcept { return m_folder; }
    const Watchers& watchers() const noexcept { return m_watchers; }
    const GitObservation* git() const noexcept { return m_git.get(); }
    const std::shared_ptr<PaneTask>& ready() const noexcept { return m_ready; }
    bool isFindingGit() const noexcept { return m_finding != nullptr; }

private:
    struct Opened {
        Watchers watchers;
    };

    static QCoro::Task<void> open(Open opener, std::vector<URL> folders, std::function<void()> onChange,
                                  ItemsChanged onItemsChange, std::shared_ptr<Opened> into);
    static QCoro::Task<void> install(QPointer<BrowserWatching> self, std::shared_ptr<PaneTask> opened,
                                     std::shared_ptr<Opened> result, std::function<bool()> isCurrent,
                                     std::shared_ptr<PaneTask> task);
    static QCoro::Task<void> find(QPointer<BrowserWatching> self, ObserveGit observeGit, URL folder,
                                  std::function<bool()> isCurrent, std::shared_ptr<PaneTask> task);
    static QCoro::Task<void> addItems(QPointer<BrowserWatching> self, std::shared_ptr<PaneTask> opening,
                                      std::shared_ptr<PaneTask> task);

    InotifyHub& m_hub;
    Open m_open;
    Watchers m_watchers;
    std::shared_ptr<PaneTask> m_ready;
    std::optional<URL> m_folder;
    std::unique_ptr<GitObservation> m_git;
    std::shared_ptr<PaneTask> m_finding;
    std::shared_ptr<PaneTask> m_opening;
    std::int64_t m_itemsLaterFrom = kItemsLaterFrom;
    // The running watchItems(), for the watchers installed now.
    std::shared_ptr<PaneTask> m_watchingItems;
    bool m_itemsWatchedLate = false;
};

} // namespace vf
