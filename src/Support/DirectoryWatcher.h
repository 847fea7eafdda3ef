#pragma once

#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QTimer;

namespace vf {

// Watches one folder's entries and reports changes on the main thread, 0.12 s after the last
// change of a burst, but at least once a second while changes keep coming (a folder that never
// goes quiet is still shown as it grows). A report carries no detail: the receiver reads the
// folder again. Renaming or deleting the folder itself is reported. Changes to the contents or
// status of items inside (a file written and closed, a mode or date changed) never reach that
// report; they go, coalesced the same way, to the optional items report with the items' URLs, so
// a receiver can read just those items again. Destroying the watcher stops it: nothing is
// reported afterwards.
class DirectoryWatcher {
public:
    using ItemsChanged = std::function<void(std::vector<URL> items)>;

    // Main thread. One watcher per folder that could be opened, in order; the others are left out.
    // The folders are opened on an own thread, so a hanging volume never blocks the caller.
    static QCoro::Task<std::vector<std::unique_ptr<DirectoryWatcher>>> watching(std::vector<URL> folders,
                                                                                std::function<void()> onChange,
                                                                                ItemsChanged onItemsChange = {});
    ~DirectoryWatcher();
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

    static constexpr int kDebounceMilliseconds = 120;
    // The longest a report waits once a change came, however busy the folder is.
    static constexpr int kMaximumWaitMilliseconds = 1000;

private:
    // A trailing wait with a ceiling: the first event of a burst starts the clock.
    struct Debounce {
        std::unique_ptr<QTimer> timer;
        QElapsedTimer burst;
        void schedule();
    };

    DirectoryWatcher(int wd, URL folder, std::shared_ptr<std::function<void()>> onChange,
                     std::shared_ptr<ItemsChanged> onItemsChange);
    void reportItems();

    int m_wd;
    URL m_folder;
    std::shared_ptr<std::function<void()>> m_onChange;
    std::shared_ptr<ItemsChanged> m_onItemsChange;
    Debounce m_entries;
    Debounce m_items;
    std::set<std::string> m_changedItems;
};

} // namespace vf
