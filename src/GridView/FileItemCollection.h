#pragma once

#include "Browser/FileCollectionController.h"
#include "Model/FileEntry.h"
#include "Views/FileDrop.h"
#include "Views/FileViewKey.h"

#include <functional>
#include <memory>
#include <optional>

#include <QAbstractListModel>
#include <QItemSelectionModel>

#include <vector>

namespace vf {

class CopyProviders;
class FileCollectionViewDelegate;
class SpringLoader;
class UserDefaults;
class SelectionReports;
class FileCollectionController;

// The items of a collection view: one row per entry. A new listing of the same folder that keeps
// the order of the items it shares with the last one is applied as removals and insertions, so
// selection and scroll position stay; anything else reloads. What a pane says changed is taken
// step by step: a step copies its own entries and moves the rows after them, never copying,
// comparing or indexing the entries that stay.
// Blocks of rows, first and last, ascending and merged where they overlap or touch.
std::vector<std::pair<int, int>> mergedRowBlocks(std::vector<std::pair<int, int>> blocks);

class FileItemCollection final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    using Shared = std::shared_ptr<const FileEntry>;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Items drag: a press on one and a move start a drag of the selection, not a rubber band.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const FileEntry& entry(int row) const { return m_entries[std::size_t(row)]; }
    const std::vector<FileEntry>& entries() const noexcept { return m_entries; }
    std::optional<int> row(const URL& url) const;
    // The rows of these items, none for an item not shown. A few items are looked for by name
    // while the row index is out of date: remaking it costs a big folder's every row, at each
    // switch of mode and after each change.
    std::vector<std::optional<int>> rowsOf(const std::vector<URL>& urls) const;
    // How often the row index was made.
    std::size_t indexBuilds() const noexcept { return m_indexBuilds; }

    // Answers whether it reloaded.
    bool apply(std::vector<FileEntry> entries, bool reload);
    // Puts the entries in at the ascending rows they take once inserted.
    void insert(const std::vector<int>& rows, const std::vector<Shared>& entries);
    // Takes out the rows at these ascending indexes.
    void remove(const std::vector<int>& rows);
    // Takes newer reads of the entries at these rows; without entries the rows are only redrawn.
    void update(int first, int last, const std::vector<Shared>& entries);
    // Where a row is after an insertion at these ascending rows, or after a removal of them
    // (none when it was removed itself).
    static int rowAfterInsertion(const std::vector<int>& inserted, int row);
    static std::optional<int> rowAfterRemoval(const std::vector<int>& removed, int row);
    // The same for one step of a folder's changes; an update moves no row.
    static void follow(std::optional<int>& row, const FileCollectionChanges::Step& step);
    // Takes one step of a folder's changes.
    void apply(const FileCollectionChanges::Step& step);
    // How many entries this collection copied, compared or indexed so far: what its changes cost.
    std::size_t entriesTouched() const noexcept { return m_touched; }

    // The folder item at the row, if any.
    std::optional<URL> folderAt(std::optional<int> row) const;
    // What a drag over the view may do: onto the folder item at `row`, which the spring loader is
    // told of, or anywhere else into the pane's folder (drawn as an outline around the view).
    struct DropAnswer {
        Qt::DropAction operation = Qt::IgnoreAction;
        bool ontoItem = false;
    };
    DropAnswer validateDrop(const FileDrop::DragInfo& info, std::optional<int> row, FileCollectionViewDelegate* pane,
                            SpringLoader& springLoader, const CopyProviders& copies) const;

    // The shared answers of the grid and the gallery.
    // The selected items in the view's order.
    std::vector<FileEntry> selectedEntries(const QItemSelectionModel* selection) const;
    // The selected items in row order, read in place.
    void visitSelected(const QItemSelectionModel* selection, const std::function<void(const FileEntry&)>& visit) const;
    // How many items are selected, from the selection's ranges alone.
    std::size_t selectedCount(const QItemSelectionModel* selection) const;
    // Moves `revision` on at every change that can change which items are selected, for as long
    // as `owner` lives: rows that come inside a selected range join it without a word from the
    // selection.
    void countSelectionChanges(const QItemSelectionModel* selection, QObject* owner, std::int64_t& revision) const;
    // How often the selected items were read one by one.
    std::size_t selectionReads() const noexcept { return m_selectionReads; }
    // Ends a drag over the view: no outline, no marked item, no spring loading.
    static void endDrop(QWidget* outline, std::optional<int>* dropTarget, SpringLoader* springLoader);
    // Reports the selection of `controller` to the pane `delegate` answers, once per turn.
    static SelectionReports* reports(FileCollectionController& controller, QObject& owner,
                                     std::function<FileCollectionViewDelegate*()> delegate);
    // What a drag of the selection carries: nothing while a name is edited, and no items of server
    // or container copies until they can be fetched for the receiving side.
    static std::vector<URL> dragItems(const std::vector<FileEntry>& selected, bool renaming, const CopyProviders& copies);
    // Hands dropped files to the pane: onto a folder item, or into its own folder (none).
    static bool drop(FileCollectionViewDelegate* pane, const FileDrop::DragInfo& info, const std::optional<URL>& onto);
    // A key goes to the pane first; Return opens when the pane does not use it.
    static bool handleKey(FileCollectionViewDelegate* pane, const FileViewKey& key, const std::function<void()>& open);
    // The spring loader of a view: `frame` is where a listed folder's item is (none when it is not
    // listed), and a folder that springs open goes to the pane; its settings are read from `settings`.
    static SpringLoader* makeSpringLoader(const UserDefaults& settings, QWidget* viewport,
                                          std::function<std::optional<QRect>(const URL&)> frame,
                                          std::function<FileCollectionViewDelegate*()> pane, QObject* owner);

private:
    bool applyInPlace(std::vector<FileEntry>& entries, std::unordered_map<URL, int>& incoming);
    // Changes the rows through `change` in one step that keeps selection and current item: every
    // persistent index moves to the row `moved` gives, or goes when that is none.
    void relayOut(const std::function<void()>& change, const std::function<std::optional<int>(int)>& moved);
    // The row index, made when first asked after a reload: a listing that grows batch by batch
    // is reloaded many times and looked up rarely meanwhile.
    const std::unordered_map<URL, int>& rows() const;

    std::vector<FileEntry> m_entries;
    mutable std::unordered_map<URL, int> m_rows;
    mutable bool m_rowsStale = false;
    mutable std::size_t m_touched = 0;
    mutable std::size_t m_indexBuilds = 0;
    // Passes over the names since the rows last changed.
    mutable int m_scans = 0;
    mutable std::size_t m_selectionReads = 0;
};

} // namespace vf
