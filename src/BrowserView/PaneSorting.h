#pragma once

#include "Browser/BrowserOrdering.h"
#include "Browser/BrowserResorting.h"
#include "Platform/URL.h"
#include "Prefs/BrowserViewMode.h"
#include "Prefs/SortKey.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHeaderView;

namespace vf {

class BrowserFiltering;
class BrowserListing;
class BrowserLoading;
class BrowserPresentations;
class ListingModel;
class PaneListingApply;
class PaneModes;
class PaneNameEditor;
class PaneRereads;
class PaneTask;
class Prefs;

// What sorting needs from its pane.
class PaneSortingHost {
public:
    virtual std::vector<URL> selectedURLs() const = 0;
    virtual void select(const std::vector<URL>& urls, bool scroll) = 0;
    // Rows in a filter's match are in the order of how well they match.
    virtual BrowserFiltering& filtering() noexcept = 0;
    // Whether an inline rename has its editor open.
    virtual PaneNameEditor& nameEditor() = 0;
    // The folder, or the items a command changed, read again.
    virtual PaneRereads& reads() = 0;
    // Shows the batches of a streaming read that waited for their pause.
    virtual PaneListingApply& listingApply() = 0;
    // A sort the user chose goes to the folder's own presentation when it keeps one, else
    // `asDefault` makes it every other folder's.
    virtual void rememberPresentationChange(const std::function<void(Prefs&)>& asDefault) = 0;

protected:
    ~PaneSortingHost() = default;
};

// The pane's order: the single way a new order reaches the rows (a command, a header click, a
// mode's choice), the header following the order, resorts after late facts, and big listings
// and streaming reads ordered away from the main thread while the selection stays. Main thread
// only.
class PaneSorting final : public QObject {
public:
    PaneSorting(PaneSortingHost& host, PaneModes& pane, BrowserPresentations& presentations,
                BrowserOrdering& ordering, BrowserListing& listing, BrowserLoading& loading, ListingModel& model);

    // The list's header shows the order in force and its clicks choose one. The window may destroy
    // the list before the pane goes.
    void follow(QHeaderView& header);

    void applySort(SortKey key, bool ascending, bool remember);
    // Sorts again after late facts (sizes, media, tags) arrived; the resorting runs it.
    void resortAfterMetadata();
    // Made on first use.
    BrowserResorting& resorting();
    void cancelResort();
    // A resort that came due during an inline rename runs once it ended.
    void renameEnded();
    // Puts the shown nodes in the order in force, keeping the selection: a big listing is ordered
    // away from the main thread and the order swapped in while the listing is still the same.
    // Starts finding a big listing's order away from the main thread; false when it is sorted here.
    bool sortAwayIfBig();
    void sortShown();
    // A new order while the folder still streams in: the rows shown take it away from the main
    // thread and the read goes on in it; false when the read cannot (it is read again then).
    bool sortWhileStreaming();
    // The order the rows of the running streaming read still have while it takes a new one.
    std::optional<BrowserOrdering::Snapshot> rowsOrder() const;
    void syncSortDescriptor();
    // The order chosen before any folder was read, until a listing shows.
    const std::optional<BrowserOrdering::Choice>& initialSort() const noexcept { return m_initialSort; }
    void forgetInitialSort() { m_initialSort.reset(); }
    // The order a folder shows once its listing arrives; nothing shown is sorted now.
    void chooseForListing(BrowserOrdering::Choice choice);

private:
    void sortIndicatorChanged(int section, Qt::SortOrder order);
    static QCoro::Task<void> sortAway(QPointer<PaneSorting> self,
                                      std::shared_ptr<const BrowserOrdering::Prepared> prepared, std::int64_t generation,
                                      std::shared_ptr<PaneTask> task);
    static QCoro::Task<void> sortStreaming(QPointer<PaneSorting> self, std::shared_ptr<PaneTask> task);
    // Moves the top-level nodes to their positions in `order` (orderOf), keeping the selection.
    void putInOrder(const std::vector<std::size_t>& order);

    PaneSortingHost& m_host;
    PaneModes& m_pane;
    BrowserPresentations& m_presentations;
    BrowserOrdering& m_ordering;
    BrowserListing& m_listing;
    BrowserLoading& m_loading;
    ListingModel& m_model;
    QPointer<QHeaderView> m_header;
    std::optional<BrowserOrdering::Choice> m_initialSort;
    std::unique_ptr<BrowserResorting> m_resorting;
    std::shared_ptr<PaneTask> m_task;   // the order being found away from the main thread
    // While a streaming read's new order is found, the order its rows still have: the batches
    // merged before the pause still go in by their positions. It holds for that read only.
    std::optional<BrowserOrdering::Snapshot> m_rowsOrder;
    std::int64_t m_rowsOrderRead = 0;
};

} // namespace vf
