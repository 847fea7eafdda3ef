#pragma once

#include "Platform/URL.h"
#include "WindowView/WindowPanesHost.h"

#include <QObject>

#include <optional>

namespace vf {

class BrowserServices;
class Destination;
class MainSplitViewController;

// What showing the active pane around the panes needs of a window.
class WindowChromeHost : public virtual WindowPanesHost {
public:
    // The split view with the status bar and the inspector; none once the page is gone.
    virtual MainSplitViewController* split() const = 0;
    // The notice over the active pane's folder, no folder notice, and the pending opening's
    // notice, which goes first; false when there is none.
    virtual void updateNotice(const URL& folder) = 0;
    virtual void hideNotice() = 0;
    virtual bool showPendingOpening() = 0;
    // The pane headers and every path bar follow their panes; the headers' titles alone.
    virtual void updateHeaders() = 0;
    virtual void showHeaderTitles() = 0;
    // The sidebar's row, the search field and the scope bar follow a destination of the active pane.
    virtual void highlightSidebar(const Destination& destination) = 0;
    virtual void syncSearch(const Destination& destination) = 0;
    // The toolbar's items follow the active pane.
    virtual void refreshToolbar() = 0;
    // Shows a folder in a pane (none: the active one), recording history, selecting `select` once listed.
    virtual void showFolder(const URL& folder, Pane* pane, std::optional<URL> select) = 0;
    // Shows a folder in the active pane, through an opening when it lies inside a read-only copy.
    virtual void openFolder(const URL& url) = 0;
    // Shows a container's copy in the active pane once it is fetched; beeps when it cannot.
    virtual void openContainer(const QString& id) = 0;

protected:
    ~WindowChromeHost() = default;
};

// What a window shows of its active pane around the panes: the title and represented file, the
// notice bar, the headers, the sidebar's row, the search field and the toolbar; the status bar,
// or each pane's strip with two; the inspector. Main thread only.
class WindowChrome final : public QObject {
    Q_OBJECT
public:
    WindowChrome(WindowChromeHost& host, BrowserServices& services);

    // Brings title, represented file, notice bar and headers up to date with the active pane.
    void updateChrome();
    // Folder display names arrived: the title and headers again.
    void folderNamesRead();
    // With one pane the window's status bar shows the active pane's status; with two each
    // pane's strip shows its own. Nothing once closed.
    void refreshStatus();
    // Hands the active pane's selection to the inspector while it is open.
    void refreshInspector();
    // The view-mode control, status and inspector follow the active pane.
    void refreshAll();

private:
    WindowChromeHost& m_host;
    BrowserServices& m_services;
};

} // namespace vf
