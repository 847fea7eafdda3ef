#pragma once

#include "Records/SavedNavigation.h"
#include "Records/WorkspacePlan.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

class BrowserServices;
class Destination;
class Pane;
class URL;

// What saving and reopening a window need of it.
class WindowSnapshotHost {
public:
    virtual bool isClosed() const = 0;
    // Whether the window still has its page.
    virtual bool hasPage() const = 0;
    // The active pane; none while the window is being built or taken down.
    virtual Pane* activePane() const = 0;
    virtual const std::vector<std::unique_ptr<Pane>>& panes() const = 0;
    // Whether a pane is still one of the window's.
    virtual bool holds(const Pane* pane) const = 0;
    // Makes one of the window's panes the active one.
    virtual void activate(Pane& pane) = 0;
    // Sends a pane back to where it was, without recording history.
    virtual void restore(const Destination& destination, Pane& pane, bool countVisit) = 0;
    // The toolbar's view-mode control follows the active pane.
    virtual void refreshViewMode() = 0;

protected:
    ~WindowSnapshotHost() = default;
};

// A window's state as a workspace or the session stores it, pane by pane (first pane, then the
// second), and how a reopened window takes back its view modes and histories. Main thread only.
class WindowSnapshot final {
public:
    WindowSnapshot(WindowSnapshotHost& host, BrowserServices& services);

    // The workspace the window was opened from; none for other windows.
    std::optional<QString> workspaceName;

    // The folder paths: a waiting pane's waiting folder, a pane in a container copy the home
    // folder; the empty string for a folder whose path text cannot hold.
    QStringList snapshot() const;
    // The view-mode numbers: a waiting pane's recorded mode, else the folder's mode.
    std::vector<qint64> snapshotModes() const;
    // Mount point to server address of the shares that waiting panes wait for.
    std::map<QString, QString> waitingShares() const;
    // Each pane's current destination and the latest entries of its history lists, as saved.
    std::vector<SavedNavigation> snapshotNavigation() const;
    // Applies saved view modes, one per pane (fewer leave the rest alone; unknown numbers are
    // ignored), then focuses the active pane.
    void applyModes(const std::vector<std::optional<qint64>>& modes);
    // A waiting folder came back: the pane goes there (not recorded in its history), in `mode`
    // when that names a mode. Nothing once closed or for a pane the window does not have.
    void navigatePane(qsizetype index, const URL& folder, std::optional<qint64> mode);
    // Gives the reopened window's panes their saved histories and brings back a saved search,
    // recents or duplicates view; focuses the pane that was active.
    void restoreNavigation(const std::vector<WorkspacePlan::Pane>& panes);

private:
    // The pane's view takes the keyboard focus, which makes it the active pane.
    void focusPane(Pane& pane);

    WindowSnapshotHost& m_host;
    BrowserServices& m_services;
};

} // namespace vf
