#pragma once

#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace vf {

// Watches one folder's entries and reports changes on the main thread, 0.12 s after the last
// change of a burst. A report carries no detail: the receiver reads the folder again. Changes to
// the contents of files inside are not reported; renaming or deleting the folder itself is.
// Destroying the watcher stops it: nothing is reported afterwards.
class DirectoryWatcher {
public:
    // Main thread. One watcher per folder that could be opened, in order; the others are left out.
    // The folders are opened on an own thread, so a hanging volume never blocks the caller.
    static QCoro::Task<std::vector<std::unique_ptr<DirectoryWatcher>>> watching(std::vector<URL> folders,
                                                                                std::function<void()> onChange);
    ~DirectoryWatcher();
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

    static constexpr int kDebounceMilliseconds = 120;

private:
    DirectoryWatcher(int wd, std::shared_ptr<std::function<void()>> onChange);

    int m_wd;
    std::shared_ptr<std::function<void()>> m_onChange;
    std::unique_ptr<QTimer> m_debounce;
};

} // namespace vf
