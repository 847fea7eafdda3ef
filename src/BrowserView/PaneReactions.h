#pragma once

#include "BrowserView/PaneList.h"
#include "Prefs/BrowserViewMode.h"

#include <QObject>

#include <cstddef>

class QWidget;

namespace vf {

class BrowserListing;
class BrowserLoading;
class BrowserOrdering;
class BrowserServices;
class BrowserViewControllerDelegate;
class PaneItemFacts;
class PaneModes;
class PaneQuickLook;
class PaneRereads;
class PaneSelectionFacts;
class PaneSorting;
class Prefs;
struct Notification;

// What the reactions to changes outside a pane need from it.
class PaneReactionsHost {
public:
    // The window reads the pane's content and selection again.
    virtual void contentDidChange() = 0;
    // The folder, or the items a command changed, read again.
    virtual PaneRereads& reads() = 0;
    // The pane's root widget, none before it is built.
    virtual QWidget* builtView() const = 0;
    // The window; none while the pane has none.
    virtual BrowserViewControllerDelegate* delegate() const = 0;
    virtual PaneQuickLook& quickLook() = 0;

protected:
    ~PaneReactionsHost() = default;
};

// How a pane follows what changes outside it: preferences of the list and its appearance, the
// clipboard (cut items draw dimmed), the index, git's status, cloud statuses, and files fetched
// into the copy it shows. Each redraws no more of the pane than the change touches. Main thread only.
class PaneReactions final : public QObject {
public:
    static constexpr char indexDidChangeName[] = "VellFilesIndexDidChange";
    static constexpr char gitStatusDidChangeName[] = "VellFilesGitStatusDidChange";
    static constexpr char cloudStatusChangedName[] = "VellFilesCloudStatusChanged";
    // Posted by the copies of servers and containers after they fetched files, the fetched
    // URLs (a std::vector<URL>) under "urls".
    static constexpr char containerFilesFetchedName[] = "VellFilesContainerFilesFetched";

    // Observes from the start; `facts` takes the cloud statuses and the fetched files' media facts,
    // the index's changes drop the selection's kept sum and resort by size.
    PaneReactions(PaneReactionsHost& host, BrowserServices& services, BrowserListing& listing,
                  BrowserOrdering& ordering, BrowserLoading& loading, PaneModes& modes, PaneItemFacts& facts,
                  PaneSelectionFacts& selection, PaneSorting& sorting, PaneList list);

    // Reads the tags of the listed items again (the window became key).
    void rereadTags();

private:
    void observe();
    // Reads the free space again when the pane is on screen (not within 5 s of the last read).
    void refreshVolumeSpaceIfVisible();
    // Redraws what the current mode shows (the list: its visible rows, minus the one renamed).
    void reloadVisibleCells(bool reconfigure);
    void alternatingRowsChanged();
    void listNamesChanged();
    void appearanceChanged();
    void viewOptionsChanged();
    void prefsChanged();
    // Rows of cut items draw dimmed: the visible rows follow every change of the clipboard.
    void clipboardChanged();
    void indexChanged(const Notification* notification);
    bool selectionAffected() const;
    void gitStatusChanged(const Notification& notification);
    // Files of the copy the pane shows were fetched: their media facts can be read now, and what
    // shows them is drawn again.
    void containerFilesFetched(const Notification& notification);

    PaneReactionsHost& m_host;
    BrowserServices& m_services;
    Prefs& m_prefs;
    BrowserListing& m_listing;
    BrowserOrdering& m_ordering;
    BrowserLoading& m_loading;
    // The shown mode, the columns' restyle, and the grid's icon size.
    PaneModes& m_modes;
    PaneItemFacts& m_facts;
    PaneSelectionFacts& m_selection;
    PaneSorting& m_sorting;
    PaneList m_list;
};

} // namespace vf
