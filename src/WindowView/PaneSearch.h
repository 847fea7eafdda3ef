#pragma once

#include "Model/FileEntry.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vf {

class BrowserViewController;
class Destination;
class IndexChanges;
class Pane;
class Prefs;

// Stand-in for the pane's search runner until the file index can answer queries: a search scans
// the folders under its scope (the home folder for a search everywhere) by name on a thread of
// its own, cancellable; Recents is an empty list and a duplicate search shows the index's
// "Indexing…" message, as they do while the first index is built. Main thread only; one per
// pane, made on first use.
class PaneSearch {
public:
    // At most this many matches are shown; the total counts them all.
    static constexpr std::size_t shownLimit = 2000;

    PaneSearch(Pane& pane, const Prefs& preferences);
    virtual ~PaneSearch();
    PaneSearch(const PaneSearch&) = delete;
    PaneSearch& operator=(const PaneSearch&) = delete;

    // The pane moves to `destination`: a running search ends unless it goes on showing results.
    virtual void leave(const Destination& destination);
    // Runs what the pane's destination asks for; a folder asks nothing.
    void run();
    virtual void runSearch();
    virtual void findDuplicates();
    // Ends the running search.
    virtual void stop();
    // Whether index changes touch what the pane's search shows.
    virtual bool affects(const IndexChanges& changes) const;
    // A refresh for index changes: runs the search again unless one runs now, then once it ends.
    virtual void scheduleRefresh();
    // The line the scope bar shows for the search.
    QString summary;

    // Blocking. The entries whose names hold `text` (ignoring case) under `root`, depth first,
    // symbolic links not followed, hidden items only when asked; at most `limit` entries, `total`
    // counting every match. None when cancelled.
    struct Found {
        std::vector<FileEntry> entries;
        std::int64_t total = 0;
    };
    static std::optional<Found> scan(const URL& root, const QString& text, bool includeHidden, std::size_t limit,
                                     const CancelToken& token);

protected:
    Pane& pane() const noexcept { return m_pane; }

private:
    static QCoro::Task<void> scanAway(QPointer<BrowserViewController> browser, URL root, QString text,
                                      bool includeHidden, CancelToken token, std::function<void()> ended);

    Pane& m_pane;
    const Prefs& m_preferences;
    std::optional<CancelSource> m_running;
    bool m_refreshPending = false;
};

} // namespace vf
