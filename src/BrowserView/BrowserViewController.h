#pragma once

#include "Browser/BrowserFiltering.h"
#include "Browser/BrowserListing.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserOrdering.h"
#include "Browser/BrowserPendingActions.h"
#include "Browser/BrowserRenaming.h"
#include "Browser/BrowserWatching.h"
#include "Browser/DirectoryReader.h"
#include "BrowserView/ListingModel.h"
#include "Model/ApplicationsFolders.h"
#include "Model/CopyProviders.h"
#include "Prefs/SortKey.h"
#include "Views/FileViewKey.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QStackedLayout;
class QWidget;

namespace vf {

class BrowserViewControllerDelegate;
class FileCellDelegate;
class FileOutlineView;
class NameCellField;
class OperationLog;
class PaneTask;
class IconCache;
class Prefs;
class UndoManager;

// The view of one pane: loads a folder through its read session, applies each listing to the
// list (keeping selection, expansion and scroll position when asked) and shows what a read that
// failed or is slow means; renames in place, sorts and opens what the list shows, and reports to
// its window through its delegate. The root widget is built on first use. Main thread only.
class BrowserViewController final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds loadingDelay {150};

    // Opens a document (never a folder) with whatever the system opens it with.
    using FileOpener = std::function<void(const URL&)>;

    // What the pane shows instead of its list (no rows, still loading, a failed read).
    struct EmptyState {
        bool visible = false;
        QString symbol;
        QString title;
        QString message;
        QString button;
        friend bool operator==(const EmptyState&, const EmptyState&) = default;
    };

    // `icons` may be null (no icons, as in tests).
    BrowserViewController(DirectoryReader reader, Prefs& prefs, IconCache* icons = nullptr,
                          ApplicationsFolders applications = ApplicationsFolders::standard(), QObject* parent = nullptr);
    ~BrowserViewController() override;

    QWidget* view();
    FileOutlineView* outline();
    ListingModel& model() noexcept { return *m_model; }
    BrowserListing& listing() noexcept { return m_listing; }
    BrowserLoading& loading() noexcept { return m_loading; }
    BrowserOrdering& ordering() noexcept { return m_ordering; }
    BrowserFiltering& filtering() noexcept { return *m_filtering; }
    BrowserWatching& watching() noexcept { return m_watching; }
    const EmptyState& emptyState() const noexcept { return m_emptyState; }
    bool isApplyingListing() const noexcept { return m_isApplyingListing; }
    BrowserRenaming& inlineRename() noexcept { return m_inlineRename; }
    // Paths of the selection as the last applied listing left it.
    const std::set<std::string>& appliedSelection() const noexcept { return m_appliedSelection; }
    // Moves on whenever the pane's navigation context changes; late work compares it.
    std::int64_t navigationRevision() const noexcept { return m_navigationRevision; }

    BrowserPendingActions pending;

    // The window, held weakly when it is a QObject (otherwise it clears itself before it goes).
    void setDelegate(BrowserViewControllerDelegate* delegate);
    BrowserViewControllerDelegate* delegate() const;

    void noteNavigationContextChanged();
    // Forgets what waits for the next listing (selection, rename, a held listing, an open that
    // waits for a read) and aborts an inline rename.
    void cancelPendingActions();
    // The window closed: reads, watchers, filtering and a waiting open end, and nothing more
    // reaches the window.
    void stopBackgroundWork();

    void load(URL url, std::optional<URL> select = std::nullopt);
    void refresh(bool invalidateCopy);
    // The watched folder changed. A read of it under way is not cut short: one more read follows
    // it (however many changes come meanwhile); otherwise the folder is read again now.
    void folderChanged();
    // Items of the shown folder changed in contents or status: only their rows are read again
    // (off the main thread) and redrawn in place.
    void itemsChanged(const std::vector<URL>& items);
    // Shows a listing: the whole listing, or what a batch of a progressive read adds.
    void apply(ListingUpdate listing, bool preservingState, bool fromTop,
               std::optional<BrowserOrdering::Snapshot> sortedBy, bool complete, bool progressive);
    void select(const std::vector<URL>& urls, bool scroll);
    std::vector<URL> selectedURLs() const;
    std::vector<FileEntry> selectedEntries() const;
    // The status line (counts, selection size, free space, loading state) and the free-space
    // tooltip, computed when asked.
    QString statusText() const;
    std::optional<QString> volumeSpaceDescription() const;
    void loadChildren(const std::shared_ptr<FileNode>& node, std::vector<URL> selecting);

    // Opening: folders go to the window, documents to the file opener. The list's double click
    // and Return open the selection.
    static void openWithSystem(const URL& url);
    void openSelection();
    void open(std::vector<FileEntry> entries, FileOpener fileOpener = &BrowserViewController::openWithSystem);
    // A key the list reports (type-to-filter, Backspace, Escape, Return, Space, Tab); true when used.
    bool handle(const FileViewKey& key);
    std::function<bool()> onTab;

    // Inline rename in the list.
    void renameSelection();
    void beginRename(const URL& url);
    void cancelInlineRename();
    // The end of an inline rename: renames the item through the file operations while it is
    // still the item that was edited, then selects it under its new name and reads the folder
    // again. A failure is shown as an alert on the pane's window.
    void renameItem(const URL& url, const std::string& name, UndoManager* undo, const CopyProviders& copies,
                    OperationLog* history);
    // Renames the new item once the listing of `folder` shows it.
    void renameWhenShown(const URL& url, const URL& folder);
    // Applies a listing that arrived during an edit, when it is of the current read; true when applied.
    bool applyHeldListing();

    // Sorting: the single way a new order reaches the pane, and the header following the order.
    void applySort(SortKey key, bool ascending, bool remember);
    void syncSortDescriptor();
    const std::optional<BrowserOrdering::Choice>& initialSort() const noexcept { return m_initialSort; }

    // The optional columns, in their table order.
    static QStringList optionalColumns();
    void applyColumnVisibility(bool fitName);
    void toggleListColumn(const QString& identifier);
    void fitNameColumn();
    void fitColumnsToWidth();
    // Free width goes back to shrunk columns, then to the Name column.
    void growColumns();
    // Runs a fitting rule over the visible columns' widths and applies what changed.
    void refitColumns(void (*fit)(int available, std::vector<int>& widths));

Q_SIGNALS:
    // An inline rename ended with a new name, as bytes: the rename operation takes it from here.
    void renameCommitted(const vf::URL& url, const std::string& name);

private:
    void buildView();
    void wireOutlineKeys();
    // Shows the rows a filter match published (the least of the filter's display).
    void showFilter(const QString& text, bool preservingSelection);
    void addColumns();
    void reload(bool scrollToTop, bool invalidateCopy, std::shared_ptr<PaneTask> after);
    void receive(BrowserLoading::Result result, URL asked);
    void settle(const URL& at, const URL& asked, bool landed);
    static QCoro::Task<void> refreshWhenWatched(QPointer<BrowserViewController> self, std::shared_ptr<PaneTask> ready,
                                                URL folder);
    // After a read delivered its outcome: the read a change asked for meanwhile.
    void readAgainIfChanged();
    void readChangedItems();
    static QCoro::Task<void> readItems(QPointer<BrowserViewController> self, DirectoryReader::ItemsFunction read,
                                       std::vector<URL> items, std::int64_t generation);
    void applyItems(std::vector<std::optional<FileEntry>> entries);
    std::shared_ptr<PaneTask> watch(const URL& url);
    void beginPendingRename();
    static QCoro::Task<void> renameTask(QPointer<BrowserViewController> self, URL url, std::string name,
                                        std::int64_t revision, QPointer<UndoManager> undo, CopyProviders copies,
                                        QPointer<OperationLog> history);
    void editingEnded(QWidget* editor, bool cancelled);
    void sortIndicatorChanged(int section, Qt::SortOrder order);
    void prefsChanged();
    static QCoro::Task<void> openAfterReading(QPointer<BrowserViewController> self, std::shared_ptr<PaneTask> task,
                                              std::vector<FileEntry> entries, std::vector<FileEntry> candidates,
                                              FileOpener fileOpener);
    void dispatchOpen(const std::vector<FileEntry>& entries, const std::vector<FileEntry>& aliasedFolders,
                      const FileOpener& fileOpener);
    void contentDidChange();
    void selectionDidChange();
    void outlineSelectionDidChange();
    void showLoading();
    void showLoadError();
    void updateEmptyState();
    void show(EmptyState state);
    void scrollToTop();
    bool eventFilter(QObject* watched, QEvent* event) override;

    Prefs& m_prefs;
    IconCache* m_icons;
    ApplicationsFolders m_applications;
    BrowserLoading m_loading;
    BrowserWatching m_watching;
    BrowserListing m_listing;
    BrowserOrdering m_ordering;
    ListingModel* m_model;
    std::unique_ptr<BrowserFiltering> m_filtering;
    QPointer<QWidget> m_view;
    // The window may destroy the root widget (and with it these) before the pane goes.
    QPointer<FileOutlineView> m_outline;
    QObject* m_viewport = nullptr;   // the outline's viewport, whose resizes refit the columns
    QPointer<FileCellDelegate> m_cells;
    QWidget* m_emptyView = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyMessage = nullptr;
    EmptyState m_emptyState;
    bool m_isApplyingListing = false;
    bool m_changedWhileReading = false;      // the folder changed after the running read began
    std::map<std::string, URL> m_changedItems;   // by location key, waiting for their read
    bool m_isReadingItems = false;
    std::set<std::string> m_appliedSelection;
    std::int64_t m_navigationRevision = 0;
    BrowserRenaming m_inlineRename;
    std::shared_ptr<NameCellField> m_nameField;
    std::optional<BrowserOrdering::Choice> m_initialSort;
    std::shared_ptr<PaneTask> m_openAction;   // an open waiting for its off-thread check
    BrowserViewControllerDelegate* m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
};

} // namespace vf
