#pragma once

#include "Platform/URL.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace vf {

class BrowserServices;
class CompareController;
class Pane;
class TransferJob;

// What the commands between a window's panes need of the window.
class WindowDualPaneHost {
public:
    virtual bool isClosed() const = 0;
    // The window's page; none once it is gone.
    virtual QWidget* page() const = 0;
    // A window-modal dialog is open over the window.
    virtual bool hasAttachedSheet() const = 0;
    // The active pane; none while the window is being built or taken down.
    virtual Pane* activePane() const = 0;
    virtual const std::vector<std::unique_ptr<Pane>>& panes() const = 0;
    // Whether a pane is still one of the window's.
    virtual bool holds(const Pane* pane) const = 0;
    // Makes one of the window's panes the active one.
    virtual void activate(Pane& pane) = 0;

protected:
    ~WindowDualPaneHost() = default;
};

// What a window does between its panes: focus, Copy and Move to Other Pane, comparing the two
// folders, and selecting what an operation made in the active pane. Main thread only.
class WindowDualPane final : public QObject {
    Q_OBJECT
public:
    WindowDualPane(WindowDualPaneHost& host, BrowserServices& services);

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
