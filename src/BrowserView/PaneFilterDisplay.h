#pragma once

#include "Platform/URL.h"
#include "Prefs/BrowserViewMode.h"

#include <QPointer>
#include <QString>

#include <vector>

namespace vf {

class BrowserListing;
class BrowserOrdering;
class FileOutlineView;
class FilterPill;
class ListingModel;
class PaneEmptyState;
class PaneListingApply;
class PaneModes;
class PaneSorting;

// What showing a filter's match needs from its pane.
class PaneFilterDisplayHost {
public:
    virtual std::vector<URL> selectedURLs() const = 0;
    virtual void select(const std::vector<URL>& urls, bool scroll) = 0;
    // None before the view is built.
    virtual FilterPill* filterPill() const = 0;
    // The window reads the pane's content again.
    virtual void contentDidChange() = 0;

protected:
    ~PaneFilterDisplayHost() = default;
};

// Shows the rows a filter match published: the list (or the current mode) gets the matches, the
// first of them selected unless the selection is kept, and the filter's capsule its count. A
// cleared filter gives the rows back their order. Main thread only.
class PaneFilterDisplay final {
public:
    struct Parts {
        // The shown mode gets the rows the filter matched.
        PaneModes& modes;
        const BrowserListing& listing;
        const BrowserOrdering& ordering;
        PaneSorting& sorting;
        ListingModel& model;
        // The pane's own, read when asked: the list is built after this is made.
        const QPointer<FileOutlineView>& outline;
        PaneEmptyState& emptyState;
        // Told while the pane changes the selection itself: that selection is not the user's.
        PaneListingApply& listingApply;
    };

    PaneFilterDisplay(PaneFilterDisplayHost& host, Parts parts);

    void show(const QString& text, bool preservingSelection);

private:
    // Selects the first row that is not a group header and scrolls to it.
    void selectFirstRow();

    PaneFilterDisplayHost& m_host;
    Parts m_parts;
};

} // namespace vf
