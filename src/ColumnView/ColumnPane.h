#pragma once

#include "Browser/BrowserOrdering.h"
#include "Browser/FileCollectionController.h"
#include "Browser/BrowserWatching.h"
#include "Browser/DirectoryReadSession.h"
#include "ColumnView/ColumnBrowserViews.h"
#include "GridView/FileItemCollection.h"
#include "Views/FileDrop.h"
#include "Views/FileViewTypography.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QLabel;

namespace vf {

class BusyIndicator;
class ColumnBrowserViewController;
class SpringLoader;

// One column of the column browser: the items of one folder in a list that keeps itself current.
// A child column reads its folder through its own read session and watches it; the root column
// is filled by the controller with the pane's listing. A spinner shows only when a first read
// takes longer than 0.15 s; a partial listing shows a status line; a failed read shows why.
// Main thread only.
class ColumnPane final : public QWidget {
public:
    using Order = std::function<bool(const FileEntry&, const FileEntry&)>;

    struct DeferredEntries {
        std::vector<FileEntry> entries;
        std::unordered_map<std::string, std::vector<int>> matches;
        bool partial = false;
    };

    static constexpr int spinnerDelayMs = 150;
    // What a column's key is: its path without one trailing "/".
    static std::string pathKey(const URL& url) { return url.path(); }

    ColumnPane(URL folder, ColumnBrowserViewController& controller);
    ~ColumnPane() override;

    ColumnBrowserViewController* controller() const noexcept { return m_controller; }

    const URL folder;
    bool isRoot = false;
    double width = 230;
    FileViewTypography typography;
    std::optional<int> renamingRow;
    bool suppressSelection = false;

    const std::vector<FileEntry>& entries() const noexcept { return m_items.entries(); }
    const FileItemCollection& items() const noexcept { return m_items; }
    bool isLoaded() const noexcept { return m_isLoaded; }
    bool hasPartialListing() const noexcept { return m_hasPartialListing; }
    ColumnTableView* tableView() const noexcept { return m_table; }
    ColumnCellView* cells() const noexcept { return m_cells; }
    ColumnDividerView* divider() const noexcept { return m_divider; }
    BusyIndicator* spinner() const noexcept { return m_spinner; }
    QLabel* message() const noexcept { return m_message; }
    QLabel* listingStatus() const noexcept { return m_listingStatus; }
    const DirectoryReadSession& directoryReads() const noexcept { return m_reads; }
    const BrowserWatching& watching() const noexcept { return m_watching; }
    const std::optional<URL>& watchedFolder() const noexcept { return m_watchedFolder; }
    const std::unordered_map<std::string, std::vector<int>>& matches() const noexcept { return m_matches; }

    // The first read of a child column, once its watchers are open.
    void load(bool showHidden, Order order, std::optional<BrowserOrdering::Snapshot> sortedBy);
    // Reads the folder again, after the given task when there is one.
    void reload(std::shared_ptr<PaneTask> after);
    void setEntries(std::vector<FileEntry> entries, std::unordered_map<std::string, std::vector<int>> matches,
                    bool partial);
    // Takes the steps of what changed in place of a whole listing; false when it cannot.
    bool applyChanges(const FileCollectionChanges& changes);
    // A rename in this column ended: the listing held meanwhile is applied.
    void applyDeferred();
    // Ends reading and watching; what is still under way delivers nothing.
    void stopBackgroundWork();

    std::vector<FileEntry> selectedEntries() const;
    std::vector<std::string> selectedKeys() const;
    std::optional<int> row(const URL& url) const;
    std::vector<std::optional<int>> rows(const std::vector<URL>& urls) const;
    void select(const std::vector<URL>& urls, bool scroll);
    void selectRow(int row);
    void refreshVisibleRows(const std::optional<std::vector<std::string>>& paths);
    void setRowHeight(int height);

    // The width that shows the longest of the first 2000 names whole.
    double fittingWidth() const;
    // The name of the row was clicked again after the double-click interval.
    void renameClicked(const URL& url);
    SpringLoader& springLoader();

    // Drag and drop over the list (the list forwards them).
    std::vector<URL> dragItems() const;
    Qt::DropAction validateDrop(const FileDrop::DragInfo& info, std::optional<int> row);
    bool acceptDrop(const FileDrop::DragInfo& info, std::optional<int> row);
    void endDrop();

    // "Loaded · 300 items · Loading…", or "… · Listing incomplete" once the read failed.
    static QString statusText(std::size_t count, bool failed);
    // The message of a first read that failed.
    static QString failureText(const std::exception_ptr& error);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Progress;

    std::shared_ptr<PaneTask> watch(const URL& folder);
    void layOut();
    void received(DirectoryReadSession::Outcome outcome, std::optional<BrowserOrdering::Snapshot> sortedBy);
    void receivedBatch(ListingUpdate batch);
    bool insertBatch(const ListingUpdate& batch, bool last);
    bool inOrder(const std::optional<BrowserOrdering::Snapshot>& sortedBy) const;
    void prefetchTags(const std::vector<FileEntry>& rows);
    void takeArrivedFromItems();
    std::vector<FileEntry> sorted(std::vector<FileEntry> rows, const std::optional<BrowserOrdering::Snapshot>& sortedBy) const;
    std::optional<URL> folderAt(std::optional<int> row) const;
    static QCoro::Task<void> rereadWhenWatching(QPointer<ColumnPane> self, std::shared_ptr<PaneTask> opened, URL folder);

    QPointer<ColumnBrowserViewController> m_controller;
    FileItemCollection m_items;
    ColumnTableView* m_table = nullptr;
    ColumnCellView* m_cells = nullptr;
    ColumnDividerView* m_divider = nullptr;
    BusyIndicator* m_spinner = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_listingStatus = nullptr;
    SpringLoader* m_springLoader = nullptr;
    bool m_isLoaded = false;
    bool m_hasPartialListing = false;
    bool m_listingFailed = false;
    bool m_showHidden = false;
    std::unordered_map<std::string, std::vector<int>> m_matches;
    std::optional<DeferredEntries> m_deferred;
    Order m_order;
    std::optional<BrowserOrdering::Snapshot> m_sortedBy;
    DirectoryReadSession m_reads;
    BrowserWatching m_watching;
    std::optional<URL> m_watchedFolder;
    // The listing a progressive read has handed over so far; while m_arrivedShown, it is the one
    // the items show and is kept there alone.
    std::vector<FileEntry> m_arrived;
    bool m_arrivedShown = false;
};

} // namespace vf
