#pragma once

#include "Browser/BrowserLoading.h"
#include "Browser/BrowserWatching.h"
#include "Browser/DirectoryReader.h"
#include "Browser/ListingDeltas.h"
#include "BrowserView/PaneList.h"
#include "Model/ApplicationsFolders.h"
#include "Platform/URL.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vf {

class GitStatusStore;
class InotifyHub;

class BrowserFiltering;
class BrowserListing;
class BrowserOrdering;
class BrowserPendingActions;
class BrowserViewControllerDelegate;
class FilterPill;
class PaneEmptyState;
class PaneItemFacts;
class PaneListingApply;
class PaneNameEditor;
class PaneReactions;
class PaneResultsView;
class PaneSorting;
class PaneTask;
class Prefs;
class TagStore;

// What reading the pane's folder needs from its pane.
class PaneReadsHost {
public:
    // Forgets what waits for the next listing and aborts an inline rename.
    virtual void cancelPendingActions() = 0;
    virtual BrowserFiltering& filtering() = 0;
    // None before the view is built.
    virtual FilterPill* filterPill() const = 0;
    virtual void contentDidChange() = 0;
    virtual void selectionDidChange() = 0;
    // The window, whose status line follows the read's progress; none while the pane has none.
    virtual BrowserViewControllerDelegate* delegate() const = 0;
    // The first listing after navigating showed `at`, read for `asked` (a link's target, say).
    virtual void landedAt(const URL& at, const URL& asked) = 0;
    // The folder's own presentation, or the defaults, put in place before its listing arrives;
    // `unlessChosen` keeps a choice made while the folder loaded.
    virtual void showFolderPresentation(const URL& folder, bool unlessChosen) = 0;
    // Results gave way to the folder again: a change of its presentation meanwhile applies now.
    virtual void resultsLeft() = 0;

protected:
    ~PaneReadsHost() = default;
};

// What the pane's commands ask to be read again: the folder, or only the items they changed.
class PaneRereads {
public:
    virtual void refresh(bool invalidateCopy) = 0;
    // What a command of the pane changed, read as the watcher's reports are (never the whole
    // folder for it); the selection waiting is applied once the items show.
    virtual void readItemsAgain(std::vector<URL> items) = 0;

protected:
    ~PaneRereads() = default;
};

// What the pane reads and when: a folder when it is entered or refreshed, again when its watchers
// report that it changed (once after a read under way, however many changes come), and only the
// items that changed when they report those. Listings go into the rows through the listing's
// apply. Main thread only.
class PaneReads final : public QObject, public PaneRereads {
public:
    static constexpr std::chrono::milliseconds loadingDelay {150};

    struct Parts {
        TagStore& tags;
        // Whether hidden items are listed, and where applications are.
        const Prefs& prefs;
        const ApplicationsFolders& applications;
        BrowserLoading& loading;
        BrowserListing& listing;
        BrowserOrdering& ordering;
        BrowserPendingActions& pending;
        // An edited row must not change under the editor; a failed read drops the listing it held.
        PaneNameEditor& nameEditor;
        PaneEmptyState& emptyState;
        // Loading a folder leaves results; late facts and a resort for the folder left behind end.
        PaneResultsView& results;
        PaneSorting& sorting;
        PaneItemFacts& facts;
        // Reload reads tags again too.
        PaneReactions& reactions;
        PaneListingApply& apply;
        PaneList list;
        // Watches the folder's repository; refreshed with the folder.
        GitStatusStore& git;
        // Holds the folder's watches.
        InotifyHub& watchHub;
    };

    PaneReads(PaneReadsHost& host, Parts parts);

    BrowserWatching& watching() noexcept { return m_watching; }

    void load(URL url, std::optional<URL> select = std::nullopt);
    void refresh(bool invalidateCopy) override;
    // Reads the folder again with the listed folders' sizes measured anew (Reload).
    void reloadFolder();
    // The watched folder is to be read again as a whole. A read of it under way is not cut
    // short: one more read follows it (however many changes come meanwhile); otherwise the folder
    // is read again now.
    void folderChanged();
    // Items of the shown folder were added, removed, renamed or changed: only they are read
    // (off the main thread), and their rows go in, leave or are redrawn in place. While the
    // folder is read they wait for the read to end.
    void itemsChanged(const std::vector<URL>& items);
    void readItemsAgain(std::vector<URL> items) override;
    // The window closed: the watchers and what waits to be read are let go.
    void stop();

private:
    void reload(bool scrollToTop, bool invalidateCopy, std::shared_ptr<PaneTask> after);
    // What shows over the rows: the folder is still loading, or its read failed.
    void showLoading();
    void showLoadError();
    void receive(BrowserLoading::Result result, URL asked);
    void settle(const URL& at, const URL& asked, bool landed);
    std::shared_ptr<PaneTask> watch(const URL& url);
    static QCoro::Task<void> refreshWhenWatched(QPointer<PaneReads> self, std::shared_ptr<PaneTask> ready, URL folder);
    // After a read delivered its outcome: the read a change asked for meanwhile.
    void readAgainIfChanged();
    void readChangedItems();
    static QCoro::Task<void> readItems(QPointer<PaneReads> self, DirectoryReader::ItemsFunction read,
                                       std::vector<URL> items, std::int64_t generation, bool showHidden);
    void itemsRead(std::vector<ListingDeltas::Read> reads);
    // A new folder's first read, while the items of a big one are watched only once the read has
    // begun (BrowserWatching::kItemsLaterFrom): the items of the batches read before they were
    // watched are checked once more, and those changed since the read began are read again.
    struct LateItems {
        std::int64_t generation = 0;
        std::timespec since {};
        // Batches read before the items were watched; none until they are.
        std::optional<std::uint64_t> batches;
        std::uint64_t delivered = 0;
        std::vector<URL> items;   // of the first `batches` batches delivered
    };
    void followLateItems(const BrowserLoading::Delivery& delivery);
    void checkLateItemsWhenDue();
    static QCoro::Task<void> itemsWatched(QPointer<PaneReads> self, std::shared_ptr<PaneTask> watched,
                                          std::int64_t generation);
    static QCoro::Task<void> checkLateItems(QPointer<PaneReads> self, std::vector<URL> items, std::timespec since,
                                            std::int64_t generation);

    PaneReadsHost& m_host;
    Parts m_parts;
    BrowserWatching m_watching {m_parts.watchHub};
    bool m_changedWhileReading = false;      // the folder changed after the running read began
    std::map<std::string, URL> m_changedItems;   // by location key, waiting for their read
    std::optional<URL> m_listedFolder;   // the folder the shown listing was read from
    bool m_isReadingItems = false;
    // The next delivery is a new folder's first: the items' watch begins then.
    bool m_followItems = false;
    std::timespec m_readBegan {};   // of the new folder's first read, on the system clock
    std::optional<LateItems> m_lateItems;
};

} // namespace vf
