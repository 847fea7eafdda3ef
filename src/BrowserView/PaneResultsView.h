#pragma once

#include "Browser/PaneResults.h"
#include "Browser/ResultGroup.h"
#include "BrowserView/PaneList.h"
#include "Model/FileEntry.h"
#include "Platform/URL.h"
#include "Prefs/BrowserViewMode.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vf {

class BrowserFiltering;
class BrowserListing;
class BrowserLoading;
class BrowserOrdering;
class BrowserPendingActions;
class BrowserRenaming;
class FileNode;
class FilterPill;
class PaneEmptyState;
class PaneModes;
class PaneItemFacts;
class PaneSorting;

// What showing search results needs from its pane.
class PaneResultsViewHost {
public:
    virtual std::vector<URL> selectedURLs() const = 0;
    virtual void select(const std::vector<URL>& urls, bool scroll) = 0;
    virtual void noteNavigationContextChanged() = 0;
    virtual void cancelPendingActions() = 0;
    virtual BrowserFiltering& filtering() = 0;
    // None before the view is built.
    virtual FilterPill* filterPill() const = 0;
    // The window reads the pane's content, or its selection, again.
    virtual void contentDidChange() = 0;
    virtual void selectionDidChange() = 0;

protected:
    ~PaneResultsViewHost() = default;
};

// Search results in a pane, in place of the folder's listing: matches in the search's order,
// titled groups, or a message. Entering keeps the folder's icon size and makes room for the
// Where column; leaving puts both back. Folders among the results take their localized names
// shortly after they show. Main thread only.
class PaneResultsView final : public QObject {
public:
    struct Parts {
        // The shown mode gets the results, and the grid takes the icon size back.
        PaneModes& modes;
        BrowserPendingActions& pending;
        BrowserLoading& loading;
        BrowserListing& listing;
        BrowserOrdering& ordering;
        // The list's header follows the order in force.
        PaneSorting& sorting;
        const BrowserRenaming& rename;
        PaneItemFacts& facts;
        // What the pane shows over its rows: the empty state for what the listing holds, or a message.
        PaneEmptyState& emptyState;
        PaneList list;
    };

    PaneResultsView(PaneResultsViewHost& host, Parts parts);

    // The mode, tally, icon size and column widths kept while results show.
    PaneResults& record() noexcept { return m_results; }
    const PaneResults& record() const noexcept { return m_results; }

    void enter();
    void leave();
    // What a search gives the pane: matches in the search's order with the number found, or a
    // message instead of results. Both end the folder's loading; loading a folder leaves them.
    void show(const std::vector<FileEntry>& entries, std::int64_t total);
    void showMessage(const QString& symbol, const QString& title, const QString& message);
    // The shown message's texts changed in place; the listing stays as it is.
    void updateMessage(const QString& symbol, const QString& title, const QString& message);
    // Titled groups of results (duplicates) with a summary line for the status.
    void showGroups(const std::vector<ResultGroup>& groups, const QString& summary);

private:
    // The same items again: their rows are updated where they changed, nothing else moves.
    // False when the results hold other items and must be replaced.
    bool updateResultsInPlace(const std::vector<FileEntry>& entries);
    // Enters results anew with the tally: `fill` puts the results in the listing.
    void replaceResults(PaneResults::Tally tally, const std::function<void()>& fill);
    // Dropped when the results changed or were left, or a rename is being edited.
    void localizeResultNames();
    static QCoro::Task<void> localizeNames(QPointer<PaneResultsView> self, std::int64_t generation,
                                           std::vector<std::shared_ptr<FileNode>> nodes);
    void resultNamesLocalized();

    PaneResultsViewHost& m_host;
    Parts m_parts;
    PaneResults m_results;
};

} // namespace vf
