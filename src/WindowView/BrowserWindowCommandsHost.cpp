/*
 * Lets the window's commands reach the controller through its accessors, one call for each
 * question, without keeping any state. The parts come back as references to what the controller
 * holds, so a command works on the same navigator, toolbar or search as the rest of the window.
 */
#include "WindowView/BrowserWindowCommandsHost.h"

#include "WindowView/BrowserWindowController.h"
#include "WindowView/WindowPage.h"

namespace vf {

bool BrowserWindowCommandsHost::isClosed() const
{
    return m_window.isClosed();
}

// This is the widget the controller calls its window(); the controller's own page() is a different
// object, from which split() and tabGroup() below are taken.
QWidget* BrowserWindowCommandsHost::page() const
{
    return m_window.window();
}

MainSplitViewController* BrowserWindowCommandsHost::split() const
{
    return m_window.page().split();
}

BrowserTabGroup* BrowserWindowCommandsHost::tabGroup() const
{
    return m_window.page().group();
}

// A reference, so unlike the bars' host, which returns a pointer, this leaves the caller no null
// case to handle.
Pane& BrowserWindowCommandsHost::activePane() const
{
    return m_window.pane();
}

std::size_t BrowserWindowCommandsHost::paneCount() const
{
    return m_window.panes().size();
}

void BrowserWindowCommandsHost::go(const Destination& destination)
{
    m_window.go(destination);
}

void BrowserWindowCommandsHost::newTab()
{
    m_window.newWindowForTab();
}

void BrowserWindowCommandsHost::close()
{
    m_window.close();
}

WindowNavigator& BrowserWindowCommandsHost::navigator() const
{
    return m_window.navigator();
}

WindowDualPane& BrowserWindowCommandsHost::dualPane() const
{
    return m_window.dualPane();
}

WindowPathBars& BrowserWindowCommandsHost::pathBars() const
{
    return m_window.pathBars();
}

WindowToolbarController& BrowserWindowCommandsHost::toolbar() const
{
    return m_window.toolbarController();
}

BrowserWindowSearch& BrowserWindowCommandsHost::search() const
{
    return m_window.search();
}

BrowserWindowPalette& BrowserWindowCommandsHost::palette() const
{
    return m_window.palette();
}

WindowServers& BrowserWindowCommandsHost::servers() const
{
    return m_window.servers();
}

WindowAskVellFiles& BrowserWindowCommandsHost::ask() const
{
    return m_window.ask();
}

} // namespace vf
