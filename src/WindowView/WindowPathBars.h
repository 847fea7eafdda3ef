#pragma once

#include "Platform/URL.h"

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace vf {

class BrowserServices;
class Pane;
class PathBar;

// What a window's path bars and pane headers need of its window.
class WindowPathBarsHost {
public:
    virtual bool isClosed() const = 0;
    // The active pane; none while the window is being built or taken down.
    virtual Pane* activePane() const = 0;
    virtual const std::vector<std::unique_ptr<Pane>>& panes() const = 0;
    // Whether a pane is still one of the window's.
    virtual bool holds(const Pane* pane) const = 0;
    // Makes one of the window's panes the active one.
    virtual void activate(Pane& pane) = 0;
    // Shows a folder in a pane (none: the active one), recording history, selecting `select` once listed.
    virtual void showFolder(const URL& folder, Pane* pane, std::optional<URL> select) = 0;
    // The view of the toolbar's "pathBar" item, and showing that item even when the user took it out.
    virtual QWidget* toolbarPathBar() const = 0;
    virtual void revealToolbarPathBar() = 0;
    // The toolbar's location follows the active pane.
    virtual void updateLocation() = 0;

protected:
    ~WindowPathBarsHost() = default;
};

// A window's path bars and pane headers: the window's bar in the toolbar shows the active pane;
// with two panes each pane's header shows its title and, when the preference asks, its own bar.
// Main thread only.
class WindowPathBars final : public QObject {
    Q_OBJECT
public:
    WindowPathBars(WindowPathBarsHost& host, BrowserServices& services);

    // The window's path bar in the toolbar's "pathBar" item, which shows the active pane's
    // location; none while another view stands in that item.
    PathBar* windowPathBar() const;
    // Whether each pane shows its own path bar in its header.
    bool panesShowPathBars() const;
    // A pane's own bar (`pane`) acts for its pane; the window's (none) for whichever pane is active.
    void configurePathBar(PathBar& bar, Pane* pane);
    // The pane headers and every path bar: each pane's own in its header while both panes show
    // their address bar, else the window's.
    void updateHeaders();
    // Headers show with two panes, each titled and marked when active.
    void showHeaderTitles();
    // Go to Folder: the path bar that shows the active pane starts editing.
    void goToFolder();
    // The git root and branch pill of every path bar, from the git store's current answers.
    void updateGitChrome();

private:
    void syncPathBar(PathBar& bar, Pane& pane);
    void updateGitChrome(PathBar& bar, const Pane& pane, const URL& location);

    WindowPathBarsHost& m_host;
    BrowserServices& m_services;
};

} // namespace vf
