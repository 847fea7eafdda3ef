#pragma once

#include "WindowView/WindowCommands.h"

namespace vf {

class BrowserWindowController;

// The window as its own commands see it; answers their narrow host interface over the window's
// controller. Main thread only.
class BrowserWindowCommandsHost final : public WindowCommandsHost {
public:
    explicit BrowserWindowCommandsHost(BrowserWindowController& window) noexcept : m_window(window) {}

    bool isClosed() const override;
    QWidget* page() const override;
    MainSplitViewController* split() const override;
    BrowserTabGroup* tabGroup() const override;
    Pane& activePane() const override;
    std::size_t paneCount() const override;
    void go(const Destination& destination) override;
    void newTab() override;
    void close() override;
    WindowNavigator& navigator() const override;
    WindowDualPane& dualPane() const override;
    WindowPathBars& pathBars() const override;
    WindowToolbarController& toolbar() const override;
    BrowserWindowSearch& search() const override;
    BrowserWindowPalette& palette() const override;
    WindowServers& servers() const override;
    WindowAskVellFiles& ask() const override;

private:
    BrowserWindowController& m_window;
};

} // namespace vf
