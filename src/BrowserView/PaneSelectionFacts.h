#pragma once

#include "Browser/ListingUpdate.h"
#include "Browser/SelectionSum.h"
#include "BrowserView/PaneStatus.h"
#include "Footprints/FolderSize.h"
#include "Model/FileEntry.h"
#include "Platform/URL.h"
#include "Prefs/BrowserViewMode.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace vf {

class BrowserOrdering;
class BrowserPresentations;
class CopyProviders;
class FileCollectionController;
class FileNode;
class FileOutlineView;
class ListingModel;
class PaneHost;

// What the selection's facts need from their pane.
class PaneSelectionFactsHost {
public:
    // The results' mode while results show.
    virtual BrowserViewMode currentMode() const = 0;
    // The measured size, without starting anything.
    virtual std::optional<FolderSize> knownFolderSize(const URL& url) const = 0;

protected:
    ~PaneSelectionFactsHost() = default;
};

// The pane's selection read in the current mode (the list's, or the shown mode's), and the facts
// the status line and the command rules read of it: its sum, where it lies as to the Trash, and
// whether it lies in a read-only copy. The list's are kept until its selection, rows or sizes
// change; another mode's while its selection's revision stays. Also Select All. Main thread only.
class PaneSelectionFacts final : public QObject, public PaneStatusHost {
public:
    PaneSelectionFacts(PaneSelectionFactsHost& host, PaneHost& pane, BrowserPresentations& presentations,
                       const ListingModel& model, const BrowserOrdering& ordering, const CopyProviders& copies);

    // The list the facts are kept for: its selection, rows and sizes changing drop them. The
    // window may destroy the list before the pane goes.
    void keepFor(FileOutlineView& outline);

    // Hands each selected entry to the function in the order shown, without copying them.
    void visit(const std::function<void(const FileEntry&)>& visit) const;
    std::vector<FileEntry> entries() const;
    std::size_t count() const;
    // The selection's count and size; the list's is kept until its selection, rows or sizes change.
    SelectionSum selectionSum() const override;
    // Where the selected items lie as to the Trash; the list's is kept as its sum is.
    SelectionTrash selectionTrash() const;
    // Whether a selected item lies in a read-only copy (a server's, a container's, an archive's);
    // the list's answer is kept as its sum is.
    bool selectionInReadOnlyCopy() const;
    bool isReadOnlyCopy(const URL& url) const;
    // How often the list's selection was summed by a pass over it.
    std::int64_t selectionSummings() const noexcept { return m_selectionSummings; }
    // How often the selection, in any mode, was read item by item.
    std::int64_t selectionWalks() const noexcept { return m_selectionWalks; }
    // Drops the kept sum; with `ifFoldersCount` only when folder sizes are part of it.
    void forgetSelectionSum(bool ifFoldersCount);

    // What was kept of every row's selection with a batch's rows added, for when every row is
    // selected again once the batch is in.
    struct Joined {
        std::optional<SelectionSum> sum;
        std::optional<SelectionTrash> trash;
        std::optional<bool> inCopy;
    };
    Joined join(const ListingUpdate& batch) const;
    void keep(const Joined& joined);
    void selectEveryTopRow();

    // Select All: the list has rows; every item of the current mode gets selected.
    bool canSelectAll() const;
    void selectAll();
    // Every item of the current mode is selected (Select All), told from the selection's ranges.
    bool selectsEveryItem() const;
    // Selects every item of the current mode, scrolled to the first.
    void selectEveryItem(bool scroll);

private:
    // The list's selected nodes in the order shown (group headers left out).
    void visitSelectedNodes(const std::function<void(const FileNode&)>& visit) const;
    const FileCollectionController* shownMode() const;
    bool listShowsSelection() const;
    SelectionSum::FolderSize knownFolderSizes() const;
    // Drops what was kept of another mode's selection once it moved on, or of the list's once
    // another mode shows: true when what is kept may be used.
    bool keepsSelectionFacts() const;

    PaneSelectionFactsHost& m_host;
    PaneHost& m_pane;
    BrowserPresentations& m_presentations;
    const ListingModel& m_model;
    const BrowserOrdering& m_ordering;
    const CopyProviders& m_copies;
    QPointer<FileOutlineView> m_outline;
    // The list's selection summed when first asked after a change: the status line, each toolbar
    // item's rule and the index's reports all read it after every batch of a streaming folder.
    mutable std::optional<SelectionSum> m_selectionSum;
    mutable std::int64_t m_selectionSummings = 0;
    mutable std::optional<SelectionTrash> m_selectionTrash;
    mutable std::optional<bool> m_selectionInCopy;
    // The mode and its selection's revision the two above were read from; none: the list's.
    mutable std::optional<std::pair<const FileCollectionController*, std::int64_t>> m_factsOfMode;
    mutable std::int64_t m_selectionWalks = 0;
};

} // namespace vf
