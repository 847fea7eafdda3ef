#pragma once

#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

#include <QElapsedTimer>

#include <cstdint>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QTimer;

namespace vf {

class InotifyHub;

// Watches one folder's entries and reports changes on the main thread, 0.12 s after the last
// change of a burst, but at least once a second while changes keep coming (a folder that never
// goes quiet is still shown as it grows). Renaming or deleting the folder itself is reported.
//
// Without an items report, the report carries no detail: the receiver reads the folder again for
// any entry added, removed or renamed; changes to the contents or status of items inside never
// reach it. With an items report, every change that names an item (added, removed, renamed away
// or in, contents written and closed, mode or dates changed) goes there instead, each name once
// per report, so a receiver can read just those items again (and at least four times a second while
// the names keep coming, as reading a few items is cheap); the whole-folder report then comes
// only when the folder itself moved or went, when the kernel dropped events, or when more than
// kMostItemsPerReport names changed before one report (then once, in place of the names).
// Destroying the watcher stops it: nothing is reported afterwards.
class DirectoryWatcher {
public:
    using ItemsChanged = std::function<void(std::vector<URL> items)>;

    // Main thread. One watcher per folder that could be opened, in order; the others are left out.
    // The folders are opened on an own thread, so a hanging volume never blocks the caller.
    // With an items report and `itemsLaterFrom`, a folder whose own size (the bytes its entries
    // take) is at least that many has only its entries watched: the kernel marks every child it
    // holds in memory when a folder's items are first watched, and at 1,000,000 cached children
    // that took 85-500 ms, during which the folder could not even be opened for reading. Its
    // watcher then waits for watchItems() (itemsDeferred()). The watches are the hub's, which
    // must outlive the watchers.
    static QCoro::Task<std::vector<std::unique_ptr<DirectoryWatcher>>> watching(InotifyHub& hub, std::vector<URL> folders,
                                                                                std::function<void()> onChange,
                                                                                ItemsChanged onItemsChange = {},
                                                                                std::int64_t itemsLaterFrom = 0);
    // Main thread. Watches the items of these folders too, on an own thread; their watchers (made
    // with an items report) report item changes from the moment it finished. A folder whose
    // watcher is gone by then is not left watched.
    static QCoro::Task<void> watchItems(InotifyHub& hub, std::vector<URL> folders);
    ~DirectoryWatcher();
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    const URL& folder() const noexcept { return m_folder; }
    // Only the entries are watched yet (watching(), itemsLaterFrom); watchItems() marks it done.
    bool itemsDeferred() const noexcept { return m_itemsDeferred; }
    void setItemsWatched() noexcept { m_itemsDeferred = false; }
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

    static constexpr int kDebounceMilliseconds = 120;
    // The longest a report waits once a change came, however busy the folder is.
    static constexpr int kMaximumWaitMilliseconds = 1000;
    // The same for the items report: its items are read alone, so it may come more often.
    static constexpr int kMaximumItemsWaitMilliseconds = 250;
    // Past this many names in one items report the folder is read again instead: reading that
    // many items one by one and placing each row would cost more than one whole read.
    static constexpr std::size_t kMostItemsPerReport = 4096;

private:
    // A trailing wait with a ceiling: the first event of a burst starts the clock.
    struct Debounce {
        std::unique_ptr<QTimer> timer;
        QElapsedTimer burst;
        int ceiling = kMaximumWaitMilliseconds;
        void schedule();
    };

    DirectoryWatcher(InotifyHub& hub, int wd, URL folder, std::shared_ptr<std::function<void()>> onChange,
                     std::shared_ptr<ItemsChanged> onItemsChange);
    void reportItems();
    void received(std::uint32_t mask, const std::string& name);

    InotifyHub& m_hub;
    int m_wd;
    URL m_folder;
    std::shared_ptr<std::function<void()>> m_onChange;
    std::shared_ptr<ItemsChanged> m_onItemsChange;
    Debounce m_entries;
    Debounce m_items;
    std::set<std::string> m_changedItems;
    // More names came than one items report takes: the folder's report stands for them.
    bool m_tooManyItems = false;
    bool m_itemsDeferred = false;
};

} // namespace vf
