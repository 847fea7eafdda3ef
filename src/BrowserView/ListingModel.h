#pragma once

#include "Browser/BrowserListing.h"
#include "Browser/FileNode.h"
#include "Browser/SpareRoom.h"
#include "Browser/SpliceIn.h"
#include "BrowserView/ShownDates.h"
#include "Dev/GitStatusBadge.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSet>

#include <functional>
#include <optional>
#include <vector>

namespace vf {

// The item model of a pane's list: a snapshot of the listing's visible rows (and of the children
// of read folders), one column per entry of ListColumns. Cheap: the delegate paints, late facts
// (folder sizes, media, tags) come from the hooks, which read caches only. Main thread only.
class ListingModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role { dimmedRole = Qt::UserRole + 1, matchesRole, groupDetailRole, groupHeaderRole, gitBadgeRole };

    // Caches the model asks while answering; every one may stay unset.
    struct Hooks {
        std::function<QIcon(const FileEntry&)> icon;
        // None while the folder's size is unknown (it may start a measurement).
        std::function<std::optional<std::int64_t>(const FileEntry&)> folderSize;
        std::function<bool(const FileEntry&)> canMeasure;
        std::function<QString(const FileEntry&, const QString& column)> mediaText;
        std::function<QStringList(const FileEntry&)> tags;
        // The colours of the item's coloured tags, in order; drawn as dots before the names.
        std::function<std::vector<QColor>(const FileEntry&)> tagColors;
        std::function<bool(const FileEntry&)> isDimmed;   // cut or git-ignored; hidden items always are
        // The item's git state beside its name; none outside a work tree and for clean items.
        std::function<std::optional<GitBadge>(const FileEntry&)> gitBadge;
        // Asked when an expandable folder whose children are unknown is expanded.
        std::function<void(const std::shared_ptr<FileNode>&)> loadChildren;
    };

    explicit ListingModel(QObject* parent = nullptr);

    Hooks& hooks() noexcept { return m_hooks; }
    void setShowsExtensions(bool shows) { m_showsExtensions = shows; }
    // False while a filter is applied or search results are shown: then only group headers expand.
    void setFoldersExpand(bool expand) { m_foldersExpand = expand; }

    const FileNodes& rows() const noexcept { return m_rows; }
    // Replaces every row (a reset).
    void reset(FileNodes rows);
    // Adds rows at the ascending indexes they take among the rows once added: each contiguous
    // run goes in in place, without a reset. Costs one pass over the rows, plus the runs.
    void insert(FileNodes added, const std::vector<int>& positions);
    // The same announced as one layout change: persistent indexes (selection, current row,
    // expanded folders, an open editor) move to the rows they follow. Costs the rows' move and
    // the persistent indexes, not a signal per run; for a view that lays the new rows out itself
    // (OutlineRows::insertAsOneChange).
    void insertAsOneChange(FileNodes added, const std::vector<int>& positions);
    // Lets go of the storage made ahead for more insertions (a read is complete).
    void dropSpareRoom()
    {
        m_rowsRoom.drop();
        m_rowsOut.drop();
        m_kindsRoom.drop();
    }
    // Follows the listing's top-level changes to `rows`: removes and inserts runs of rows in
    // place, moves the rows that stayed when their order changed, and redraws updated ones.
    void apply(const FileNodes& rows, const BrowserListing::Changes& changes);
    // The same rows in another order (a resort): selection, expansion and an open editor stay.
    void reorder(FileNodes rows);
    // The node's children were read: shows them under it when it is in the model.
    void childrenChanged(const std::shared_ptr<FileNode>& node);
    // Redraws the rows of these nodes (a late icon, size or media fact).
    // Every row's cell of the column is to be drawn again (its facts arrived).
    void refreshColumn(int column);
    void refresh(const FileNode* node);
    // Redraws one cell of the node's row (a folder size that arrived).
    void refreshCell(const FileNode* node, int column);

    // The top-level rows that can be expanded (folders, group headers), ascending.
    std::vector<int> expandableRows() const;
    // How many times the top-level rows' index was made whole (a count for tests).
    std::size_t rowIndexBuilds() const noexcept { return m_rowIndexBuilds; }
    std::shared_ptr<FileNode> node(const QModelIndex& index) const;
    QModelIndex indexOf(const FileNode* node, int column = 0) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QString text(const FileNode& node, int column) const;
    // What the cells of the columns are made of.
    bool showsExtensions() const noexcept { return m_showsExtensions; }
    QString dateText(const std::optional<FileTime>& date) const { return m_dates.text(date); }
    QString sizeText(const FileEntry& entry) const;
    QString tagsText(const FileEntry& entry) const;
    QString mediaText(const FileEntry& entry, QLatin1String column) const;
    bool isDimmed(const FileEntry& entry) const;

private:
    QVariant tagDots(const std::vector<QColor>& colors) const;
    // A change of the top-level rows made run by run. The rows stay as they were until the last
    // run; in between, the model answers from them and the runs done so far, so no run copies
    // the rows.
    struct Splice {
        bool removing = false;
        std::vector<int> indexes;   // removed: in the rows at the start; inserted: in the rows at the end
        std::vector<int> gaps;      // indexes[k] - k: the rows that stay before the k-th one
        FileNodes added;            // the inserted rows
        QHash<const FileNode*, int> addedAt;
        int split = 0;              // rows below it are as at the end
        int done = 0;               // rows removed or inserted so far
        int last = -1;              // removing: the last index of the runs removed so far
    };
    // A top-level row and whether the node is one.
    struct Place {
        int row = -1;
        bool topLevel = false;
    };

    const FileNodes* childrenOf(const FileNode* node) const;
    bool isExpandable(const FileNode& node) const;
    int rowOf(const FileNode* node) const;
    Place topLevelPlace(const FileNode* node) const;
    int topCount() const;
    const std::shared_ptr<FileNode>& topAt(int row) const;
    // The node's row in m_rows (also while a splice runs); none when it is not a top-level row.
    // The index is made whole when asked after a big change of the rows; after a small one
    // (a rename, a watcher's few items) rows are found through the edits made since.
    std::optional<int> storedRow(const FileNode* node) const;
    // Notes a change of m_rows: insertions at these positions (among the rows after) or removals
    // at these indexes (among the rows before).
    void noteRowEdit(bool removing, const std::vector<int>& rows, const FileNodes* added);
    void dropRowIndex() { m_rowIndexValid = false; }
    void remove(const std::vector<int>& removed);
    // Puts the added rows and their kinds in at their positions.
    void spliceRows(FileNodes added, const std::vector<int>& positions);
    // The node of a valid index, without taking a reference.
    const FileNode* nodeAt(const QModelIndex& index) const;

    // What a row is, kept beside it so that the view can lay out all rows without a node.
    enum RowKind : std::uint8_t { plainRow = 0, folderRow = 1, groupHeaderRow = 2 };
    static std::uint8_t kindOf(const FileNode& node);
    // Whether a top-level row (outside a splice) can be expanded.
    bool isExpandableRow(int row) const;

    FileNodes m_rows;
    std::vector<std::uint8_t> m_kinds;   // of m_rows
    // Their next storage, made ahead while a big folder's batches come in.
    SpareRoom<FileNodes> m_rowsRoom;
    SplicedOut<std::shared_ptr<FileNode>> m_rowsOut;   // what their last splice left behind
    SpareRoom<std::vector<std::uint8_t>> m_kindsRoom;
    std::optional<Splice> m_splice;
    // The shown children of expanded folders (a snapshot, so the listing may change beneath).
    QHash<const FileNode*, FileNodes> m_children;
    // Of m_rows as they were when it was made (on demand), with the edits made since.
    mutable QHash<const FileNode*, int> m_rowIndex;
    mutable bool m_rowIndexValid = false;
    mutable std::size_t m_rowIndexBuilds = 0;
    struct RowEdit {
        bool removing = false;
        std::vector<int> rows;   // removed: indexes before; inserted: positions after
    };
    mutable std::vector<RowEdit> m_rowEdits;
    mutable std::size_t m_rowEditedRows = 0;
    // Rows inserted since the index was made: the edit that put each in and its row then.
    mutable QHash<const FileNode*, std::pair<std::size_t, int>> m_rowsAddedSince;
    QSet<const FileNode*> m_requested;         // folders whose read was asked for
    Hooks m_hooks;
    mutable QHash<QString, QPixmap> m_tagDots;
    mutable ShownDates m_dates;
    bool m_showsExtensions = false;
    bool m_foldersExpand = true;
};

} // namespace vf
