#pragma once

#include "Index/IndexChanges.h"
#include "Platform/URL.h"
#include "Window/RefreshThrottle.h"
#include "WindowView/SearchFilterContext.h"
#include "WindowView/SearchScopeBar.h"
#include "WindowView/WindowPanesHost.h"

#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

class BrowserServices;
class Destination;
class Pane;
class PaneSearch;
class SearchFiltersController;
class SidebarViewController;
struct Notification;

// What searching needs of a window, besides its panes.
class BrowserWindowSearchHost : public virtual WindowPanesHost {
public:
    // Sends a pane (none: the active one) to a destination, selecting `select` once listed.
    virtual void navigate(const Destination& destination, Pane* pane, std::optional<URL> select, bool recordHistory,
                          bool countVisit) = 0;
    // Title, notice bar and headers follow the active pane.
    virtual void updateChrome() = 0;
    // The pane headers and every path bar follow their panes.
    virtual void updateHeaders() = 0;
    virtual void refreshStatus() = 0;
    // Shows the toolbar and puts the item at its end when it is not in it.
    virtual void revealToolbarItem(const QString& identifier) = 0;
    // The window's sidebar; none once it is gone.
    virtual SidebarViewController* sidebar() const = 0;
    // What a filter editor opened now for the pane's search is applied to.
    virtual SearchFilterContext filterContext(const Pane& pane) const = 0;

protected:
    ~BrowserWindowSearchHost() = default;
};

// The window's side of searching: the toolbar's search field turns the active pane into a search
// destination, or filters its folder while the file index has no data yet; the scope bar's
// actions; and searches run again, at most every two seconds, when the index changes. Main
// thread only; made with its window, which it serves.
class BrowserWindowSearch final : public QObject {
public:
    BrowserWindowSearch(BrowserWindowSearchHost& host, BrowserServices& services);
    ~BrowserWindowSearch() override;

    // The pane's search runner, made on first use by `makeSearch`.
    PaneSearch& searchOf(Pane& pane);
    // Makes a pane's search runner.
    std::function<std::unique_ptr<PaneSearch>(Pane&)> makeSearch;

    // The bar above the panes: its actions come here; it shows the active pane's search.
    void adoptScopeBar(SearchScopeBar* bar);
    SearchScopeBar* scopeBar() const noexcept { return m_scopeBar; }
    void syncScopeBar();

    // The toolbar's field: its edits, its keys and its end come here.
    void adopt(QLineEdit* field);
    QLineEdit* field() const noexcept { return m_field; }
    // The field follows the active pane's destination: a search's query, else empty.
    void syncField(const Destination& destination);
    // The Search command: the field takes the keyboard focus with its text selected, shown first
    // when the toolbar or the item was hidden.
    void focusSearch();

    // Every edit of the field, handled at once.
    void controlTextDidChange(QLineEdit* field);
    void searchTextChanged(const QString& text);
    // The active pane leaves its search for the folder it was started from.
    void leaveSearch();
    // The field was emptied or Escape pressed in it: the search ends, or the folder's filter clears.
    void searchFieldDidEndSearching();
    // Keys the field passes on: Down moves to the pane, Return also opens its selection. True
    // when handled.
    enum class FieldCommand { moveDown, insertNewline, other };
    bool doCommand(FieldCommand command);
    // The scope bar: where the shown search looks, whether it matches case, keeping it.
    void changeSearchScope(bool everywhere);
    // Shows the pane's search with another scope and runs it.
    void rescope(Pane& pane, std::optional<URL> scope);
    void setSearchCase(bool matchCase);
    void saveSearch();
    // The filter editor for the active pane's search, below the bar's Filters… button; nothing
    // for any other destination.
    void showFilters(QWidget* anchor);
    SearchFiltersController* filtersEditor() const;
    // Observers of the file index.
    void indexChanged(const Notification* notification);
    void indexPhaseChanged();

    // The index changes not yet handed to the panes' searches.
    const IndexChanges& pendingSearchChanges() const noexcept { return m_pendingSearchChanges; }
    RefreshThrottle& indexRefresh() noexcept { return m_indexRefresh; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshSearches();

    BrowserWindowSearchHost& m_host;
    BrowserServices& m_services;
    QPointer<QLineEdit> m_field;
    QPointer<SearchScopeBar> m_scopeBar;
    QPointer<SearchFiltersController> m_filters;
    IndexChanges m_pendingSearchChanges;
    RefreshThrottle m_indexRefresh;
};

} // namespace vf
