#pragma once

#include "Platform/URL.h"
#include "WindowView/WindowPanesHost.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

class BrowserServices;
class CompareController;
class Destination;
class Pane;
class TransferJob;

// What the commands between a window's panes, and adding or removing the second, need of the window.
class WindowDualPaneHost : public virtual WindowPanesHost {
public:
    // A window-modal dialog is open over the window.
    virtual bool hasAttachedSheet() const = 0;
    // Whether a pane is still one of the window's.
    virtual bool holds(const Pane* pane) const = 0;
    // A pane at `folder` beside the others, with the window's callbacks; and taking one out,
    // ending everything it still does.
    virtual Pane& addPane(const URL& folder) = 0;
    virtual void removePane(Pane& pane) = 0;
    // Sends a pane (none: the active one) to a destination, selecting `select` once listed.
    virtual void navigate(const Destination& destination, Pane* pane, std::optional<URL> select, bool recordHistory,
                          bool countVisit) = 0;
    // The toolbar, status and inspector follow the active pane.
    virtual void refreshAll() = 0;
    // The pane headers and every path bar follow their panes.
    virtual void updateHeaders() = 0;
    // The toolbar's items follow the panes.
    virtual void refreshToolbar() = 0;

protected:
    ~WindowDualPaneHost() = default;
};

// What a window does with a second pane: adding and removing it, focus, Copy and Move to Other
// Pane, comparing the two folders, and selecting what an operation made in the active pane. Main
// thread only.
class WindowDualPane final : public QObject {
    Q_OBJECT
public:
    WindowDualPane(WindowDualPaneHost& host, BrowserServices& services);

    // With one pane, adds a second at `folder` (none: the active pane's folder); with two,
    // removes the one that is not active, stopping everything it still does.
    void toggle(std::optional<URL> folder = std::nullopt);
    // The first pane that is not the active one; none with one pane.
    Pane* otherPane() const;
    // Makes the other pane active and gives its list the keyboard focus.
    void focusOtherPane();
    // The two panes' folders, left and right: only with two panes that both show a folder outside
    // every read-only copy, neither folder inside (or equal to) the other.
    struct PaneFolders {
        URL left;
        URL right;
    };
    std::optional<PaneFolders> paneFolders() const;
    // Opens the comparison sheet for the pane folders; none without them, once closed or while
    // the window shows a sheet.
    CompareController* compareWithOtherPane();
    bool canCompareWithOtherPane() const;
    // Where Copy or Move to Other Pane would put the active pane's selection, when it may.
    std::optional<URL> otherPaneTarget() const;
    // Copies or moves the active pane's selection into the other pane's folder through the
    // transfer queue, with undo and the conflict sheet; the other pane selects what the job
    // made. None when nothing started (silently, as the menu item is off then).
    std::shared_ptr<TransferJob> transferToOtherPane(bool move);
    // For an operation that produces items in the active pane's folder: once called with what it
    // made, the pane selects those of them in its folder and reads the folder again, unless the
    // pane moved on or left the window meanwhile.
    std::function<void(const std::vector<URL>&)> selectionAfterOperation();

    // Equal folders, or one inside the other, as their short spellings say.
    static bool nested(const URL& a, const URL& b);

private:
    // Inside a copy of a server, a container or an archive, or another provider's copy.
    bool isReadOnlyCopy(const URL& url) const;

    WindowDualPaneHost& m_host;
    BrowserServices& m_services;
};

} // namespace vf
