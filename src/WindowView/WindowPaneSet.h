#pragma once

#include "Platform/URL.h"

#include <QObject>

#include <cstddef>
#include <memory>
#include <vector>

namespace vf {

class BrowserServices;
class BrowserViewControllerDelegate;
class Pane;
class PaneContainerViewController;

// What keeping a window's panes needs of the window.
class WindowPaneSetHost {
public:
    virtual bool isClosed() const = 0;
    // Shows the panes side by side; none once the window's page is gone.
    virtual PaneContainerViewController* paneContainer() const = 0;
    // The pane's own path bar goes where the window's path bars go.
    virtual void configurePathBar(Pane& pane) = 0;
    // Title, notice bar and headers follow the active pane; the status too.
    virtual void updateChrome() = 0;
    virtual void refreshStatus() = 0;

protected:
    ~WindowPaneSetHost() = default;
};

// A window's panes, left to right, and the active one among them: making one active, adding one
// beside the others and taking one out. Each pane's view answers to the window through `events`.
// Main thread only.
class WindowPaneSet final : public QObject {
    Q_OBJECT
public:
    using Panes = std::vector<std::unique_ptr<Pane>>;

    // Starts with one pane at `first`, the active one; the window's callbacks are installed once
    // it is built (`configure`).
    WindowPaneSet(WindowPaneSetHost& host, BrowserViewControllerDelegate& events, const URL& first,
                  BrowserServices& services);
    ~WindowPaneSet() override;

    // The panes in order, as a read-only range.
    const Panes& all() const noexcept { return m_panes; }
    std::size_t size() const noexcept { return m_panes.size(); }
    const std::unique_ptr<Pane>& operator[](std::size_t index) const noexcept { return m_panes[index]; }
    const std::unique_ptr<Pane>& at(std::size_t index) const { return m_panes.at(index); }
    const std::unique_ptr<Pane>& front() const noexcept { return m_panes.front(); }
    const std::unique_ptr<Pane>& back() const noexcept { return m_panes.back(); }
    Panes::const_iterator begin() const noexcept { return m_panes.begin(); }
    Panes::const_iterator end() const noexcept { return m_panes.end(); }

    // The active pane; none while the window is taken down.
    Pane* active() const noexcept { return m_active; }
    // Whether a pane is one of the window's (still).
    bool owns(const Pane* pane) const;
    // Makes one of the window's panes the active one; nothing for the active pane or a stranger.
    void activate(Pane& pane);
    // Installs the window's callbacks in a pane's views.
    void configure(Pane& pane);
    // A pane at `folder` with the window's callbacks, shown after the others; it lists nothing yet.
    Pane& add(const URL& folder);
    // Takes a pane out of the window, ending everything it still does: its opening, reads,
    // watchers and record read.
    void remove(Pane& pane);
    // Ends each pane's background work, as the window closes.
    void stopAll();
    // The panes take their views out of the page, which goes next.
    void clear();

private:
    WindowPaneSetHost& m_host;
    BrowserViewControllerDelegate& m_events;
    BrowserServices& m_services;
    Panes m_panes;
    Pane* m_active = nullptr;
};

} // namespace vf
