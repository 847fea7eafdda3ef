#pragma once

#include "Platform/URL.h"
#include "Platform/UserFolders.h"
#include "WindowView/BrowserNavigation.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace vf {

class BrowserServices;
class Destination;
class Pane;

// What moving a window's panes around needs of the window: its gestures step through the
// navigator too.
class WindowNavigatorHost : public BrowserNavigationHost {
public:
    // The active pane; none while the window is being built or taken down.
    virtual Pane* activePane() const = 0;
    // Whether a pane is still one of the window's.
    virtual bool holds(const Pane* pane) const = 0;
    // Makes one of the window's panes the active one.
    virtual void activate(Pane& pane) = 0;
    // Sends a pane (none: the active one) to a destination, selecting `select` once listed.
    virtual void visit(const Destination& destination, Pane* pane, std::optional<URL> select, bool recordHistory) = 0;

protected:
    ~WindowNavigatorHost() = default;
};

// The Go commands of a window: history steps (also by gesture and the mouse's extra buttons),
// the enclosing folder and the fixed places. Main thread only.
class WindowNavigator final : public QObject {
    Q_OBJECT
public:
    WindowNavigator(WindowNavigatorHost& host, BrowserServices& services);
    ~WindowNavigator() override;

    // The window's swipe and mouse-button navigation, made on first use.
    BrowserNavigation& gestures();

    // One step back or forward in a pane's history; false (nothing done) when the window is
    // closed, the pane is not the window's or the list of that direction is empty.
    bool navigateHistory(BrowserNavigation::Direction direction, Pane& pane);
    void goBack();
    void goForward();
    // Results go back to their folder; a folder goes to its parent, selecting where it came from.
    void goToEnclosingFolder();
    // Fixed places for the active pane: the home folder; the user's Desktop, Documents or
    // Downloads as the desktop names them (read away from the main thread, and dropped when the
    // pane moves on or another place is asked for first); the applications folder.
    void goHome();
    void goUserFolder(UserFolders::Kind kind);
    void goApplications();
    // The home Trash, made first when the account has none yet.
    void goTrash();

private:
    static QCoro::Task<void> goToTrash(QPointer<WindowNavigator> self, Pane* pane, int revision, std::uint64_t request);
    static QCoro::Task<void> goToUserFolder(QPointer<WindowNavigator> self, Pane* pane, int revision,
                                            std::uint64_t request, UserFolders::Kind kind);

    WindowNavigatorHost& m_host;
    BrowserServices& m_services;
    // Moves on with every fixed place asked for: a user folder read late is dropped.
    std::uint64_t m_placeRequest = 0;
    std::unique_ptr<BrowserNavigation> m_gestures;
};

} // namespace vf
