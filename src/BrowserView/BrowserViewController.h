#pragma once

#include "Browser/BrowserFiltering.h"
#include "Browser/BrowserListing.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserOrdering.h"
#include "Browser/BrowserPendingActions.h"
#include "Browser/BrowserWatching.h"
#include "Browser/DirectoryReader.h"
#include "BrowserView/ListingModel.h"
#include "Model/ApplicationsFolders.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QStackedLayout;
class QWidget;

namespace vf {

class FileCellDelegate;
class FileOutlineView;
class IconCache;
class Prefs;

// The view of one pane: loads a folder through its read session, applies each listing to the
// list (keeping selection, expansion and scroll position when asked) and shows what a read that
// failed or is slow means. The root widget is built on first use. Main thread only.
class BrowserViewController final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds loadingDelay {150};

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

    BrowserPendingActions pending;

    void load(URL url, std::optional<URL> select = std::nullopt);
    void refresh(bool invalidateCopy);
    void apply(std::vector<FileEntry> entries, bool preservingState, bool fromTop,
               std::optional<BrowserOrdering::Snapshot> sortedBy, bool complete, bool progressive);
    void select(const std::vector<URL>& urls, bool scroll);
    std::vector<URL> selectedURLs() const;
    void loadChildren(const std::shared_ptr<FileNode>& node, std::vector<URL> selecting);

    // The optional columns, in their table order.
    static QStringList optionalColumns();
    void applyColumnVisibility(bool fitName);
    void toggleListColumn(const QString& identifier);
    void fitNameColumn();
    void fitColumnsToWidth();

private:
    void buildView();
    void wireOutlineKeys();
    // Shows the rows a filter match published (the least of the filter's display).
    void showFilter(const QString& text, bool preservingSelection);
    void addColumns();
    void reload(bool scrollToTop, bool invalidateCopy, std::shared_ptr<PaneTask> after);
    void receive(BrowserLoading::Result result, URL asked);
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
    FileOutlineView* m_outline = nullptr;
    QObject* m_viewport = nullptr;   // the outline's viewport, whose resizes refit the columns
    FileCellDelegate* m_delegate = nullptr;
    QWidget* m_emptyView = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyMessage = nullptr;
    EmptyState m_emptyState;
    bool m_isApplyingListing = false;
};

} // namespace vf
