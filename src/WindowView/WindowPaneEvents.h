#pragma once

#include "BrowserView/BrowserViewControllerDelegate.h"
#include "Platform/URL.h"
#include "WindowView/WindowPanesHost.h"

#include <QObject>

#include <functional>
#include <optional>

namespace vf {

class BrowserServices;
class Destination;
class Pane;

// What answering its panes' views needs of a window.
class WindowPaneEventsHost : public virtual WindowPanesHost {
public:
    // Sends a pane (none: the active one) to a destination, selecting `select` once listed.
    virtual void navigate(const Destination& destination, Pane* pane, std::optional<URL> select, bool recordHistory,
                          bool countVisit) = 0;
    // Title, notice bar and headers follow the active pane.
    virtual void updateChrome() = 0;
    // The pane headers and every path bar follow their panes.
    virtual void updateHeaders() = 0;
    // The toolbar, status and inspector follow the active pane.
    virtual void refreshAll() = 0;
    virtual void refreshStatus() = 0;
    // The notice bar: the active pane's pending opening, else the folder's notice; an archive opening.
    virtual void refreshOpeningNotice() = 0;
    virtual void showOpeningArchive(const std::optional<URL>& archive, std::function<void()> stop) = 0;
    // The inspector opens beside the panes.
    virtual void showInspector() = 0;

protected:
    ~WindowPaneEventsHost() = default;
};

// The window's answers to its panes' views: where they ask to go, where they landed, what they
// select and show. Main thread only.
class WindowPaneEvents final : public QObject, public BrowserViewControllerDelegate {
    Q_OBJECT
public:
    WindowPaneEvents(WindowPaneEventsHost& host, BrowserServices& services);

    // The window's pane whose view is `browser`; none for a stranger's.
    Pane* paneOf(const BrowserViewController& browser) const;

    void browserNavigateTo(BrowserViewController& browser, const URL& folder) override;
    void browserSpringLoadTo(BrowserViewController& browser, const URL& folder, int drag) override;
    void browserLandedAt(BrowserViewController& browser, const URL& landed, const URL& asked) override;
    void browserColumnLocationChanged(BrowserViewController& browser, const URL& folder) override;
    void browserSelectionDidChange(BrowserViewController& browser) override;
    void browserContentDidChange(BrowserViewController& browser) override;
    void browserShowInspector(BrowserViewController& browser) override;
    // The notice over the active pane while an archive it asked for opens, with Stop once it unpacks.
    void browserOpeningArchive(BrowserViewController& browser, const std::optional<URL>& archive,
                               std::function<void()> stop) override;
    void browserReveal(BrowserViewController& browser, const URL& item) override;
    void refreshStatus() override;

private:
    // The pane of a view asking the open window for something, made the active one; none when
    // the window closed or the view is not one of its panes.
    Pane* activateAsking(const BrowserViewController& browser);
    // Reads a pane's folder record; the window follows once it is read.
    void readFolderEntry(Pane& pane, const URL& folder);

    WindowPaneEventsHost& m_host;
    BrowserServices& m_services;
};

} // namespace vf
