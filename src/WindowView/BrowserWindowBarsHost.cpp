/*
 * Passes what the bars ask on to the controller and to the parts it holds: the pane set, commands,
 * search, toolbar, notices and servers. It reaches into the controller's members directly and
 * stores no answer, so a bar sees the window's state as it is at the moment of the call. Opening a
 * folder runs through the controller, while notices and server requests go to their own parts.
 * Questions about the sidebar, the notice bar and attached sheets allow for a window that has no
 * page yet.
 */
#include "WindowView/BrowserWindowBarsHost.h"

#include "WindowSheets/SheetPresenter.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/BrowserWindowSearch.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowCommands.h"
#include "WindowView/WindowDualPane.h"
#include "WindowView/WindowPage.h"
#include "WindowView/WindowPaneSet.h"

namespace vf {

bool BrowserWindowBarsHost::isClosed() const
{
    return m_window.m_isClosed;
}

QWidget* BrowserWindowBarsHost::page() const
{
    return m_window.window();
}

// Sheets hang on the tab group's window rather than on the page, so the group is what gets asked
// about. Without a page a null group is passed.
bool BrowserWindowBarsHost::hasAttachedSheet() const
{
    return SheetPresenter::hasAttachedSheet(m_window.m_page ? m_window.m_page->group() : nullptr);
}

Pane* BrowserWindowBarsHost::activePane() const
{
    return m_window.m_panes->active();
}

std::size_t BrowserWindowBarsHost::paneCount() const
{
    return m_window.m_panes->size();
}

const std::vector<std::unique_ptr<Pane>>& BrowserWindowBarsHost::panes() const
{
    return m_window.m_panes->all();
}

bool BrowserWindowBarsHost::holds(const Pane* pane) const
{
    return m_window.m_panes->owns(pane);
}

void BrowserWindowBarsHost::activate(Pane& pane)
{
    m_window.m_panes->activate(pane);
}

CommandResponder* BrowserWindowBarsHost::commandTarget(CommandOwner owner)
{
    return m_window.m_commands->commandTarget(owner);
}

bool BrowserWindowBarsHost::validateCommand(CommandOwner owner, CommandItem& item)
{
    return m_window.m_commands->validateCommand(owner, item);
}

void BrowserWindowBarsHost::toggleDualPane()
{
    m_window.m_dualPane->toggle();
}

// Navigates first and brings the window forward second. showFolder() takes the same route to the
// folder but leaves the window where it is and lets the caller name the pane.
void BrowserWindowBarsHost::reveal(const URL& folder, std::optional<URL> select)
{
    m_window.go(Destination::folder(folder), nullptr, std::move(select));
    m_window.m_page->showWindow();
}

void BrowserWindowBarsHost::showFolder(const URL& folder, Pane* pane, std::optional<URL> select)
{
    m_window.go(Destination::folder(folder), pane, std::move(select));
}

void BrowserWindowBarsHost::showDestination(const Destination& destination)
{
    m_window.go(destination);
}

std::shared_ptr<PaneTask> BrowserWindowBarsHost::openFolder(Pane* pane, std::optional<FolderOpenSession::Notice> notice,
                                                            FolderOpenSession::Operation operation, Failed failed)
{
    return m_window.openFolder(pane, std::move(notice), std::move(operation), std::move(failed));
}

void BrowserWindowBarsHost::openTab(const URL& folder)
{
    m_window.openTab(folder);
}

void BrowserWindowBarsHost::adoptSearchField(QLineEdit* field)
{
    m_window.m_search->adopt(field);
}

// Toggling would close a sidebar that is already open, so the toggle runs only while it is
// collapsed; calling this twice leaves it open.
void BrowserWindowBarsHost::openCollapsedSidebar()
{
    MainSplitViewController* split = m_window.m_page ? m_window.m_page->split() : nullptr;
    if (split && split->isSidebarCollapsed())
        split->toggleSidebar();
}

QWidget* BrowserWindowBarsHost::toolbarPathBar() const
{
    return m_window.m_toolbar->pathBar();
}

void BrowserWindowBarsHost::revealToolbarPathBar()
{
    m_window.m_toolbar->revealPathBar();
}

void BrowserWindowBarsHost::updateLocation()
{
    m_window.m_toolbar->updateLocation();
}

// Null while the window has no page or the page has no split view, so callers must check the
// result.
NoticeBar* BrowserWindowBarsHost::noticeBar() const
{
    MainSplitViewController* split = m_window.m_page ? m_window.m_page->split() : nullptr;
    return split ? split->noticeBar() : nullptr;
}

void BrowserWindowBarsHost::folderNoticeChanged(const URL& folder)
{
    m_window.m_notices->updateNotice(folder);
}

void BrowserWindowBarsHost::reconnect(const RemoteServer& server, const URL& folder)
{
    m_window.m_servers->reconnectSaved(server, folder);
}

void BrowserWindowBarsHost::openServer(const RemoteServer& server)
{
    m_window.m_servers->openServer(server);
}

// Editing goes through connectToServer() with the server's ID, not with a record as openServer()
// and reconnect() do.
void BrowserWindowBarsHost::editServer(const QString& serverID)
{
    m_window.m_servers->connectToServer(serverID);
}

} // namespace vf
