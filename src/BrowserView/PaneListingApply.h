#pragma once

#include "Browser/BatchPacing.h"
#include "Browser/BrowserOrdering.h"
#include "Browser/ListingDeltas.h"
#include "Browser/ListingUpdate.h"
#include "Model/FileEntry.h"
#include "BrowserView/PaneList.h"
#include "Model/ApplicationsFolders.h"
#include "Platform/URL.h"
#include "Prefs/BrowserViewMode.h"

#include <QObject>

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QWidget;

namespace vf {

class BrowserFiltering;
class BrowserListing;
class BrowserLoading;
class BrowserPendingActions;
class FileNode;
class FileOutlineView;
class FilterPill;
class ListingModel;
class PaneEmptyState;
class PaneModes;
class PaneNameEditor;
class PaneSelectionFacts;
class PaneSorting;
class Prefs;
class TagStore;

// What putting listings into the rows needs from its pane.
class PaneListingApplyHost {
public:
    // The pane's root widget, built on first use: rows go into a list that exists.
    virtual QWidget* view() = 0;
    virtual std::vector<URL> selectedURLs() const = 0;
    virtual void select(const std::vector<URL>& urls, bool scroll) = 0;
    virtual BrowserFiltering& filtering() = 0;
    // None before the view is built.
    virtual FilterPill* filterPill() const = 0;
    // The window reads the pane's content, or its selection, again.
    virtual void contentDidChange() = 0;
    virtual void selectionDidChange() = 0;
    // The folder's listing is in: a presentation chosen while it loaded is stored for it now.
    virtual void folderListingApplied() = 0;

protected:
    ~PaneListingApplyHost() = default;
};

// How a listing goes into the pane's rows: a whole listing, a batch of a streaming read (paced,
// so a long read keeps the window responsive) or items read again, keeping what the user had
// (selection, expanded folders, the row at the top) when asked; a listing that lands during an
// inline rename waits for its end. Main thread only.
class PaneListingApply final : public QObject {
public:
    struct Parts {
        BrowserLoading& loading;
        BrowserListing& listing;
        BrowserOrdering& ordering;
        BrowserPendingActions& pending;
        // Holds a listing that arrived during an edit, and opens the rename that waited for its item.
        PaneNameEditor& nameEditor;
        // Shows what the listing holds when it has no rows.
        PaneEmptyState& emptyState;
        // The order the rows of a streaming read still have while it takes a new one.
        PaneSorting& sorting;
        // Select All kept across the batches of a streaming read.
        PaneSelectionFacts& selectionFacts;
        // Tags asked for with a listing.
        TagStore& tags;
        // Whether expanded folders list hidden items, and where applications are.
        const Prefs& prefs;
        const ApplicationsFolders& applications;
        PaneList list;
        // The list's own mode applies big listings in one change.
        const PaneModes& modes;
    };

    // How a listing is shown.
    struct ApplyOptions {
        // Keeps the selection and the expanded folders (and, for a streaming read, the row at the top).
        bool preservingState = false;
        // Scrolls to the top.
        bool fromTop = false;
        // The order the listing came sorted in, if any; in the pane's order it goes in as changes.
        std::optional<BrowserOrdering::Snapshot> sortedBy;
        // The read ended; otherwise the listing shows as partial.
        bool complete = false;
        // Part of a streaming read.
        bool progressive = false;
    };

    static constexpr int kSettleAfterPaintMilliseconds = 16;

    PaneListingApply(PaneListingApplyHost& host, Parts parts);

    // Shows a listing: the whole listing, or what a batch of a progressive read adds.
    void apply(ListingUpdate listing, const ApplyOptions& options);
    // A read delivered a listing: a batch of a streaming read may wait for its pause.
    void receive(ListingUpdate listing, const ApplyOptions& options);
    // Shows the batches that waited for their pause, when the read is still the current one.
    void showPacedBatches();
    // Applies a listing that arrived during an edit, when it is of the current read; true when applied.
    bool applyHeldListing();
    // Items read again: their rows go in, leave or are redrawn in place.
    void applyItems(std::vector<ListingDeltas::Read> reads);
    // After items were read: the selection waiting, once each of its items is listed or was
    // among those read (and found gone).
    void selectPendingIfListed(const std::set<std::string>& read);
    // Reads the children of an expanded folder, selecting those of `selecting` among them.
    void loadChildren(const std::shared_ptr<FileNode>& node, std::vector<URL> selecting);
    // The rows (among the listing's shown rows) of those items that are shown, in no order;
    // costs the items, not the rows.
    std::vector<std::size_t> listedRowsOf(const std::vector<URL>& items) const;

    // A listing is going in: selection changes meanwhile are not the user's.
    bool isApplying() const noexcept { return m_isApplying; }
    void setApplying(bool applying) noexcept { m_isApplying = applying; }
    // Every row is selected again after a batch: the window hears of it once the batch is in.
    bool isReselectingEveryRow() const noexcept { return m_reselectingEveryRow; }
    // Paths of the selection as the last applied listing left it.
    const std::set<std::string>& appliedSelection() const noexcept { return m_appliedSelection; }

private:
    // The steps of apply, in their order.
    struct ApplyPlan;
    ApplyPlan planApply(const ListingUpdate& listing, const ApplyOptions& options) const;
    void keepUserState(ApplyPlan& plan) const;
    void putRows(ListingUpdate listing, const ApplyPlan& plan);
    // False when the batch was not made for the shown listing: it becomes a whole listing then.
    bool insertRows(ListingUpdate& listing, const ApplyPlan& plan);
    void applyChangedRows(ListingUpdate& listing, const ApplyPlan& plan);
    void restoreUserState(const ApplyPlan& plan);
    void finishApply(const ApplyPlan& plan);
    // Lets the path index take the last batch and finish its last growth a bounded part per
    // turn, after a read's end.
    void settleListing();
    // Indexes a turn's share of the paths a long list's hand-over left for later, and goes on in
    // the next turn until none is left.
    void indexListing();
    // The children of an expanded folder were read; nothing when its row is gone.
    void childrenRead(const std::shared_ptr<FileNode>& node, const std::vector<URL>& selecting,
                      const std::vector<FileEntry>& entries);
    // Takes these top rows (ascending) out of the selection in one change.
    void deselectRows(const std::vector<int>& rows);
    ListingModel& model() const noexcept { return m_parts.list.model(); }
    FileOutlineView* outline() const { return m_parts.list.outline(); }
    // Only weighed while something waits: a big selection is not read at every change.
    void noteAppliedSelection();

    // The timer's end: shows the waiting batches when their pause is over, else waits on.
    void showPacedBatchesWhenDue();
    void armPacedTimer();

    PaneListingApplyHost& m_host;
    Parts m_parts;
    bool m_isApplying = false;
    bool m_reselectingEveryRow = false;
    std::set<std::string> m_appliedSelection;
    BatchPacing m_pacing;
    ApplyOptions m_pacedOptions;   // of the last batch that waits
    // One timer for the waiting batches: a timer per batch that waited released what waited at
    // the first one due, a pause the batches shown since had moved on long before.
    bool m_pacedTimerArmed = false;
    bool m_indexing = false;   // indexListing() is due
};

} // namespace vf
